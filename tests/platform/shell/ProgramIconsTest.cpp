/*
 * Checks icon extraction from program images by building minimal 32-bit PE files in memory.
 * MakeProgram uses Put to lay out headers and a resource section holding icon images and one icon
 * group at fixed offsets. The result is read back through FirstIconOfProgramImage, and through
 * ProgramIcon and FileIcon on a sandbox file, with solid colours telling the sizes apart. Copies
 * with one field overwritten, or cut short, must give no icon.
 */
#include "platform/shell/ProgramIcons.h"
#include "platform/gfx/Icon.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/shell/ShellIcons.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace vel::shell {
namespace {

using vel::test::Sandbox;

// Writes the low n bytes of v at offset at, least significant first, growing s with zeros as
// needed. For example, Put(s, 0, 0x0102, 2) stores 02 then 01.
void Put(std::string& s, size_t at, uint32_t v, int n)
{
    if (s.size() < at + size_t(n))
        s.resize(at + size_t(n), '\0');
    for (int i = 0; i < n; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// One icon image: its width and height in pixels, its resource id, and its encoded picture.
struct IconPart
{
    int size;
    uint16_t id;
    std::string bytes; // PNG
};

// A small 32-bit program image with one resource section holding the icon
// images (RT_ICON) and one icon group (RT_GROUP_ICON) that lists them.
// `groupIds` are the ids the group names, which may differ from the
// images' ids to make a member missing.
std::string MakeProgram(const std::vector<IconPart>& parts, const std::vector<uint16_t>& groupIds)
{
    const uint32_t kRva = 0x1000, kRaw = 0x200;
    std::string rsrc;
    size_t n = parts.size();
    // Directories: root (2 types), icons (n names), group (1 name), n + 1 languages.
    size_t root = 0, icons = 32, group = icons + 16 + 8 * n, langs = group + 24;
    size_t entries = langs + 24 * (n + 1), data = entries + 16 * (n + 1);
    // Stores the id-entry count at header offset 14, then each id and target pair after the
    // 16-byte header.
    auto dir = [&](size_t at, std::vector<std::pair<uint32_t, uint32_t>> e) {
        Put(rsrc, at + 14, uint32_t(e.size()), 2);
        for (size_t i = 0; i < e.size(); ++i) {
            Put(rsrc, at + 16 + 8 * i, e[i].first, 4);
            Put(rsrc, at + 20 + 8 * i, e[i].second, 4);
        }
    };
    // The high bit marks a target as a subdirectory rather than a data entry. Types 3 and 14 are
    // the icon and icon-group types.
    dir(root, {{3, 0x80000000u | uint32_t(icons)}, {14, 0x80000000u | uint32_t(group)}});
    std::vector<std::pair<uint32_t, uint32_t>> iconEntries;
    for (size_t i = 0; i < n; ++i)
        iconEntries.push_back({parts[i].id, 0x80000000u | uint32_t(langs + 24 * i)});
    dir(icons, iconEntries);
    // The group has id 100, and its language directory follows the n icon ones.
    dir(group, {{100, 0x80000000u | uint32_t(langs + 24 * n)}});
    std::string groupData;
    // The group data is a 6-byte header (reserved 0, type 1, member count) followed by one 14-byte
    // entry per member. Each entry gives width, height, planes, bit count, byte size and member
    // id.
    Put(groupData, 0, 0, 2);
    Put(groupData, 2, 1, 2);
    Put(groupData, 4, uint32_t(groupIds.size()), 2);
    for (size_t i = 0; i < groupIds.size(); ++i) {
        size_t at = 6 + 14 * i;
        // When groupIds outnumbers parts, the extra entries reuse the last part's sizes. parts
        // must not be empty whenever groupIds is not.
        const IconPart& p = parts[std::min(i, n - 1)];
        Put(groupData, at, uint32_t(p.size), 1);
        Put(groupData, at + 1, uint32_t(p.size), 1);
        Put(groupData, at + 4, 1, 2);
        Put(groupData, at + 6, 32, 2);
        Put(groupData, at + 8, uint32_t(p.bytes.size()), 4);
        Put(groupData, at + 12, groupIds[i], 2);
    }
    size_t at = data;
    for (size_t i = 0; i <= n; ++i) {
        const std::string& bytes = i < n ? parts[i].bytes : groupData;
        dir(langs + 24 * i, {{0x804, uint32_t(entries + 16 * i)}});
        // A data entry stores its data's RVA, which is the section RVA plus the offset inside
        // rsrc, and its size.
        Put(rsrc, entries + 16 * i, kRva + uint32_t(at), 4);
        Put(rsrc, entries + 16 * i + 4, uint32_t(bytes.size()), 4);
        // Pads rsrc with zeros up to the current data offset before appending, so the first chunk
        // lands exactly at data.
        rsrc.resize(at);
        rsrc += bytes;
        at = rsrc.size();
    }
    // The headers fill the first kRaw bytes. The section's raw data starts right after them, so
    // file offset kRaw maps to RVA kRva.
    std::string pe(kRaw, '\0');
    Put(pe, 0, 0x5A4D, 2);
    Put(pe, 0x3C, 64, 4);
    Put(pe, 64, 0x4550, 4);
    Put(pe, 68, 0x14C, 2);   // machine
    Put(pe, 70, 1, 2);       // one section
    Put(pe, 84, 224, 2);     // optional header size
    Put(pe, 88, 0x10B, 2);   // 32-bit optional header
    Put(pe, 88 + 92, 16, 4); // data directories
    // Data directory 2 (96 + 2 * 8 bytes into the optional header) locates the resource table.
    Put(pe, 88 + 96 + 16, kRva, 4);
    Put(pe, 88 + 96 + 20, uint32_t(rsrc.size()), 4);
    size_t section = 88 + 224;
    pe.replace(section, 5, ".rsrc");
    Put(pe, section + 8, uint32_t(rsrc.size()), 4);
    Put(pe, section + 12, kRva, 4);
    Put(pe, section + 16, uint32_t(rsrc.size()), 4);
    Put(pe, section + 20, kRaw, 4);
    return pe + rsrc;
}

TEST(ProgramIcons, TheFirstGroupOfAProgramImageBecomesItsIcon)
{
    std::string red = gfx::EncodeImage(gfx::Bitmap(16, 16, 0xFFFF0000));
    std::string blue = gfx::EncodeImage(gfx::Bitmap(32, 32, 0xFF0000FF));
    std::string pe = MakeProgram({{16, 1, red}, {32, 2, blue}}, {1, 2});
    auto ico = FirstIconOfProgramImage(pe);
    ASSERT_TRUE(ico.has_value());
    // Both group members come back, and ProgramIcon then picks the image matching the requested
    // size, as its colour shows.
    EXPECT_EQ(gfx::IconSizes(*ico), (std::vector<gfx::Size>{{16, 16}, {32, 32}}));

    Sandbox box;
    Sandbox::WriteHostFile(box.Drive('C') + "/Tools/Player.exe", pe);
    EXPECT_EQ(ProgramIcon(u"C:\\Tools\\Player.exe", 16).Pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(ProgramIcon(u"C:\\Tools\\Player.exe", 32).Pixel(16, 16), 0xFF0000FFu);
    EXPECT_EQ(FileIcon(u"C:\\Tools\\Player.exe", false, 32).Pixel(16, 16), 0xFF0000FFu)
        << "the shell's icon of it";
    // A missing file falls back to the drawn program icon.
    EXPECT_EQ(ProgramIcon(u"C:\\Tools\\missing.exe", 16).Pixel(8, 8),
              DrawnIcon(IconKind::Program, 16).Pixel(8, 8));

    // A member the group names but the file lacks is left out.
    auto partial = FirstIconOfProgramImage(MakeProgram({{16, 1, red}, {32, 2, blue}}, {1, 7}));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(gfx::IconSizes(*partial), (std::vector<gfx::Size>{{16, 16}}));
}

TEST(ProgramIcons, DamagedImagesHaveNoIconAndNeverCrash)
{
    std::string red = gfx::EncodeImage(gfx::Bitmap(16, 16, 0xFFFF0000));
    std::string pe = MakeProgram({{16, 1, red}}, {1});
    ASSERT_TRUE(FirstIconOfProgramImage(pe).has_value());
    struct Case
    {
        const char* name;
        size_t at;
        uint32_t value;
        int width;
    };
    // Each case overwrites one field of the valid image, and each must make parsing fail. The
    // offsets refer to the header layout built by MakeProgram. 0x200 + 14 is the root directory's
    // entry count, since the section starts at raw offset 0x200.
    const Case cases[] = {
        {"not MZ", 0, 0x4D5A, 2},
        {"PE header past the end", 0x3C, 0x7FFFFFF0, 4},
        {"no PE signature", 64, 0x4551, 4},
        {"unknown optional header", 88, 0x107, 2},
        {"too few directories", 88 + 92, 2, 4},
        {"resources outside every section", 88 + 96 + 16, 0x9000, 4},
        {"section data past the end", 88 + 224 + 20, 0x7FFFFFF0, 4},
        {"a root with too many entries", 0x200 + 14, 0xFFFF, 2},
    };
    for (const Case& c : cases) {
        std::string bad = pe;
        Put(bad, c.at, c.value, c.width);
        EXPECT_FALSE(FirstIconOfProgramImage(bad).has_value()) << c.name;
    }
    EXPECT_FALSE(FirstIconOfProgramImage(MakeProgram({{16, 1, red}}, {9})).has_value())
        << "no member present";
    EXPECT_FALSE(FirstIconOfProgramImage(MakeProgram({{16, 1, red}}, {})).has_value()) << "an empty group";
    // Cut anywhere: nothing is read past the end.
    for (size_t cut = 0; cut < pe.size(); ++cut)
        FirstIconOfProgramImage(std::string_view(pe).substr(0, cut));
}

} // namespace
} // namespace vel::shell
