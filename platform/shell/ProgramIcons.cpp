/*
 * Rebuilds the first icon group in a PE image's resources as a standalone icon file. Image::Open
 * walks the MZ and PE headers to the resource data directory and the section table. ToOffset maps
 * virtual addresses to file offsets through that table, and Entries, OfType and FirstLanguage
 * descend the resource tree by type, name and language. FirstIconOfProgramImage matches each
 * member of the first group-icon resource by id against the icon resources, then writes a header,
 * one 16-byte entry per member it found, and the member images in the same order. Every read goes
 * through Reader, so truncated or damaged bytes give nullopt instead of an out-of-range read.
 */
#include "ProgramIcons.h"

#include <cstdint>
#include <vector>

namespace vel::shell {

namespace {

// Resource type 3 holds single icon images, and type 14 holds the group directories that list them
// by id.
constexpr uint32_t kRtIcon = 3;
constexpr uint32_t kRtGroupIcon = 14;
// These caps bound the loops driven by counts read from the file, so a forged count cannot make
// them run for long.
constexpr size_t kMaxIconsInGroup = 64;
constexpr size_t kMaxDirectoryEntries = 4096;

// Little-endian reads that fail instead of reading past the end.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool U16(size_t at, uint32_t& out) const { return Read(at, 2, out); }
    bool U32(size_t at, uint32_t& out) const { return Read(at, 4, out); }
    // The check is written as a subtraction so that at + n cannot overflow. For example, with 10
    // bytes, at 8 and n 4 fails because 4 > 2.
    bool Has(size_t at, size_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
    std::string_view Slice(size_t at, size_t n) const { return m_bytes.substr(at, n); }

private:
    bool Read(size_t at, size_t n, uint32_t& out) const
    {
        if (!Has(at, n))
            return false;
        out = 0;
        for (size_t i = 0; i < n; ++i)
            out |= uint32_t(uint8_t(m_bytes[at + i])) << (8 * i);
        return true;
    }
    std::string_view m_bytes;
};

struct Section
{
    uint32_t va = 0, size = 0, raw = 0, rawSize = 0;
};

class Image
{
public:
    explicit Image(std::string_view bytes) : r(bytes) {}

    bool Open()
    {
        uint32_t mz = 0, peAt = 0, sig = 0, sections = 0, optSize = 0, magic = 0;
        // The image must start with "MZ" (0x5A4D) and hold the PE header offset at 0x3C. That
        // header must begin with "PE\0\0", which reads as 0x4550.
        if (!r.U16(0, mz) || mz != 0x5A4D || !r.U32(0x3C, peAt) || !r.U32(peAt, sig) || sig != 0x4550)
            return false;
        // The COFF header follows the 4-byte signature. The section count is at +2, the optional
        // header size at +16, and the optional header itself at +20.
        size_t coff = size_t(peAt) + 4;
        if (!r.U16(coff + 2, sections) || !r.U16(coff + 16, optSize))
            return false;
        size_t opt = coff + 20;
        if (!r.U16(opt, magic))
            return false;
        size_t dirs = 0, countAt = 0;
        // 0x10B marks a 32-bit optional header and 0x20B a 64-bit one. The data directories start
        // 16 bytes further into the 64-bit header because its size fields are wider there.
        if (magic == 0x10B) {
            countAt = opt + 92;
            dirs = opt + 96;
        } else if (magic == 0x20B) {
            countAt = opt + 108;
            dirs = opt + 112;
        } else {
            return false;
        }
        uint32_t count = 0;
        // The resource directory is data directory 2. The directory count must reach 3, and the
        // first three 8-byte entries must lie inside the declared optional header.
        if (!r.U32(countAt, count) || count < 3 || dirs + 3 * 8 > opt + optSize)
            return false;
        uint32_t resourceSize = 0;
        if (!r.U32(dirs + 2 * 8, m_resourceRva) || !r.U32(dirs + 2 * 8 + 4, resourceSize) ||
            m_resourceRva == 0)
            return false;
        size_t table = opt + optSize;
        // The section table follows the optional header, with 40-byte entries: virtual size at +8,
        // address at +12, raw size at +16 and raw offset at +20. At most 96 sections are read.
        for (uint32_t i = 0; i < sections && i < 96; ++i) {
            Section s;
            size_t at = table + size_t(i) * 40;
            if (!r.U32(at + 8, s.size) || !r.U32(at + 12, s.va) || !r.U32(at + 16, s.rawSize) ||
                !r.U32(at + 20, s.raw))
                return false;
            m_sections.push_back(s);
        }
        // The root resource directory header is 16 bytes. Its file offset becomes m_resourceBase,
        // the base for every directory offset used later.
        return ToOffset(m_resourceRva, 16, m_resourceBase);
    }

    // The file offset of `n` bytes at a relative virtual address.
    bool ToOffset(uint32_t rva, size_t n, size_t& out) const
    {
        for (const Section& s : m_sections) {
            // Only what the file holds of the section can be read.
            if (rva >= s.va && uint64_t(rva) - s.va + n <= s.rawSize) {
                out = size_t(s.raw) + (rva - s.va);
                return r.Has(out, n);
            }
        }
        return false;
    }

    // The entries of the resource directory at `offset` (inside the
    // resource section): (id or name flag, target) in file order.
    bool Entries(size_t offset, std::vector<std::pair<uint32_t, uint32_t>>& out) const
    {
        uint32_t named = 0, ids = 0;
        size_t at = m_resourceBase + offset;
        // A directory holds its named-entry count at +12 and its id-entry count at +14, followed
        // by 8-byte entries from +16, named ones first.
        if (!r.U16(at + 12, named) || !r.U16(at + 14, ids) || named + ids > kMaxDirectoryEntries)
            return false;
        out.clear();
        for (uint32_t i = 0; i < named + ids; ++i) {
            uint32_t name = 0, target = 0;
            if (!r.U32(at + 16 + size_t(i) * 8, name) || !r.U32(at + 20 + size_t(i) * 8, target))
                return false;
            out.push_back({name, target});
        }
        return true;
    }

    // The data of the first language of the resource whose directory entry
    // points at `target` (a name level's subdirectory).
    std::optional<std::string_view> FirstLanguage(uint32_t target) const
    {
        // The high bit of a target marks a subdirectory. A name level has to point at its language
        // directory.
        if (!(target & 0x80000000u))
            return std::nullopt;
        std::vector<std::pair<uint32_t, uint32_t>> langs;
        // The first language entry must be a leaf, meaning its high bit is clear. It points at a
        // data entry holding an rva and then a size, and that rva is mapped through the sections
        // again.
        if (!Entries(target & 0x7FFFFFFFu, langs) || langs.empty() || (langs[0].second & 0x80000000u))
            return std::nullopt;
        size_t entry = m_resourceBase + langs[0].second;
        uint32_t rva = 0, size = 0;
        if (!r.U32(entry, rva) || !r.U32(entry + 4, size))
            return std::nullopt;
        size_t at = 0;
        if (!ToOffset(rva, size, at))
            return std::nullopt;
        return r.Slice(at, size);
    }

    // The name-level directory of a resource type.
    std::optional<std::vector<std::pair<uint32_t, uint32_t>>> OfType(uint32_t type) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> types, names;
        if (!Entries(0, types))
            return std::nullopt;
        // A high bit on an id marks a name string, so only numeric type ids match. The type entry
        // must also lead to a subdirectory.
        for (auto& [id, target] : types)
            if (!(id & 0x80000000u) && id == type && (target & 0x80000000u) &&
                Entries(target & 0x7FFFFFFFu, names))
                return names;
        return std::nullopt;
    }

    Reader r;

private:
    uint32_t m_resourceRva = 0;
    size_t m_resourceBase = 0;
    std::vector<Section> m_sections;
};

// Writes the low n bytes of v in little-endian order.
void Put(std::string& out, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

std::optional<std::string> FirstIconOfProgramImage(std::string_view bytes)
{
    Image image(bytes);
    if (!image.Open())
        return std::nullopt;
    auto groups = image.OfType(kRtGroupIcon);
    auto icons = image.OfType(kRtIcon);
    // The group directory must hold at least one group, and the icon directory must exist for the
    // members to be found.
    if (!groups || groups->empty() || !icons)
        return std::nullopt;
    auto group = image.FirstLanguage(groups->front().second);
    if (!group)
        return std::nullopt;
    Reader g(*group);
    uint32_t reserved = 0, type = 0, count = 0;
    // The group header is reserved, then type (1 for icons), then member count. Member entries are
    // 14 bytes each, starting at offset 6.
    if (!g.U16(0, reserved) || !g.U16(2, type) || !g.U16(4, count) || type != 1 || count == 0 ||
        count > kMaxIconsInGroup)
        return std::nullopt;
    struct Picked
    {
        uint32_t width, height, colors, planes, bits;
        std::string_view data;
    };
    std::vector<Picked> picked;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = 6 + size_t(i) * 14;
        uint32_t w = 0, h = 0, colors = 0, planes = 0, bits = 0, id = 0, ignored = 0;
        // Planes are at +4, bits at +6 and the declared byte size at +8; the byte size is ignored
        // in favour of the resource's real size. The member's icon id is at +12.
        if (!g.Has(at, 14) || !g.U16(at + 4, planes) || !g.U16(at + 6, bits) || !g.U32(at + 8, ignored) ||
            !g.U16(at + 12, id))
            return std::nullopt;
        g.U16(at, w); // width and height are single bytes; the next byte is masked off below
        g.U16(at + 2, colors);
        // A read at 0x2020 gives width 32 and height 32. Colors keeps only the low byte of its
        // read, because the next byte is reserved.
        h = (w >> 8) & 0xFF;
        w &= 0xFF;
        colors &= 0xFF;
        std::optional<std::string_view> data;
        for (auto& [iconId, target] : *icons)
            if (!(iconId & 0x80000000u) && iconId == id) {
                data = image.FirstLanguage(target);
                break;
            }
        if (!data || data->empty())
            continue; // a member the file does not hold: the rest still make an icon
        picked.push_back({w, h, colors, planes, bits, *data});
    }
    if (picked.empty())
        return std::nullopt;
    // The file header is reserved 0, type 1, then the number of members actually found.
    std::string ico;
    Put(ico, 0, 2);
    Put(ico, 1, 2);
    Put(ico, uint32_t(picked.size()), 2);
    // Image data starts after the 6-byte header and the 16-byte entries. With two members, the
    // first starts at 38 and the second at 38 plus the first member's size.
    uint32_t offset = uint32_t(6 + 16 * picked.size());
    for (const Picked& p : picked) {
        Put(ico, p.width, 1);
        Put(ico, p.height, 1);
        Put(ico, p.colors, 1);
        Put(ico, 0, 1);
        Put(ico, p.planes, 2);
        Put(ico, p.bits, 2);
        Put(ico, uint32_t(p.data.size()), 4);
        Put(ico, offset, 4);
        offset += uint32_t(p.data.size());
    }
    // The images are appended in the order their offsets were assigned above.
    for (const Picked& p : picked)
        ico.append(p.data);
    return ico;
}

} // namespace vel::shell
