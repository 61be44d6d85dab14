/*
 * Checks three shell helpers: CleanupName against a table of raw names, GetDriveSpace with a
 * free-space provider installed, and the MIME and icon-theme lookup behind FileIcon. The
 * ThemeIcons fixture writes a globs2 file, a generic-icons map and solid-colour PNG icons into a
 * sandbox. It then points VEL_MIME_DIR and VEL_ICON_THEMES at them. The centre pixel of a returned
 * icon shows which picture was chosen, and a 0 in the table means it must match the drawn
 * fallback.
 */
#include "platform/shell/ShellInfo.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/shell/ShellIcons.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vel::shell {
namespace {

using vel::test::Sandbox;

TEST(CleanupName, DropsWhatNoNameMayHoldAndRejectsWhatIsLeftUnusable)
{
    struct Case
    {
        std::u16string in;
        std::optional<std::u16string> out;
    };
    // Forbidden and control characters are removed, and blanks at both ends and trailing dots are
    // stripped. A name left empty, a reserved device name with or without an extension, or one
    // over 255 code units gives nullopt. COM0 and CONSOLE are not reserved.
    const Case cases[] = {
        {u"案件 2015", u"案件 2015"},
        {u"a.mp4", u"a.mp4"},
        {u"a:b*c?d\"e<f>g|h", u"abcdefgh"},
        {u"dir\\sub/x", u"dirsubx"},
        {u"  padded  ", u"padded"},
        {u"dots...", u"dots"},
        {u"tab\tand\nnewline", u"tabandnewline"},
        {u".hidden", u".hidden"},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"...", std::nullopt},
        {u"*?", std::nullopt},
        {u"CON", std::nullopt},
        {u"nul.txt", std::nullopt},
        {u"com1", std::nullopt},
        {u"LPT9.doc", std::nullopt},
        {u"COM0", u"COM0"},
        {u"CONSOLE", u"CONSOLE"},
        {std::u16string(255, u'a'), std::u16string(255, u'a')},
        {std::u16string(256, u'a'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanupName(c.in), c.out) << Utf16ToUtf8(c.in);
}

TEST(DriveSpace, TotalFromTheDiskAndFreeThroughTheProvider)
{
    Sandbox box;
    // The provider answers only for C:\\, with 5 GiB. C: reports that figure, while D: falls back
    // to the host's own count.
    fs::SetFreeSpaceProvider([](std::u16string_view root) -> std::optional<uint64_t> {
        if (root == u"C:\\")
            return 5ull << 30;
        return std::nullopt;
    });
    auto c = GetDriveSpace(u"C:\\some\\folder\\file.txt");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->free, 5ull << 30);
    EXPECT_GT(c->total, 0u);
    auto d = GetDriveSpace(u"D:\\");
    ASSERT_TRUE(d.has_value());
    EXPECT_LE(d->free, d->total) << "the host's own figure when the provider has none";
    // Q: has no mapping in the sandbox and a relative path names no drive, so both give nothing.
    EXPECT_FALSE(GetDriveSpace(u"Q:\\x").has_value()) << "an unmapped drive";
    EXPECT_FALSE(GetDriveSpace(u"relative\\x").has_value());
    // Resetting to an empty provider keeps later tests from seeing this one.
    fs::SetFreeSpaceProvider({});
}

// A MIME database and an icon theme of our own, so the lookup is checked
// against known pictures.
class ThemeIcons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string mime = box.Root() + "/mime", theme = box.Root() + "/theme";
        // Lines have the form weight:type:glob with an optional flags field. The upper-case TXT2
        // glob checks case folding. The README pattern is a non-extension glob that the lookup
        // must ignore.
        Sandbox::WriteHostFile(mime + "/globs2", "# comment\n"
                                                 "50:video/mp4:*.mp4\n"
                                                 "50:video/x-matroska:*.mkv\n"
                                                 "50:text/plain:*.txt\n"
                                                 "40:text/plain:*.TXT2\n"
                                                 "50:image/png:*.png:cs\n"
                                                 "50:text/x-readme:README*\n");
        // Maps Matroska video to a generic icon name. The theme holds that name but no
        // Matroska-specific icon.
        Sandbox::WriteHostFile(mime + "/generic-icons", "video/x-matroska:video-x-generic\n");
        for (int size : {16, 32, 48}) {
            Put(theme, size, "video-mp4", 0xFF0000FF);
            Put(theme, size, "video-x-generic", 0xFF00FF00);
        }
        // With image-png present only at 16, a 32-pixel request for a PNG is drawn, not taken from
        // another size.
        Put(theme, 16, "image-png", 0xFFFF0000); // only at 16
        setenv("VEL_MIME_DIR", mime.c_str(), 1);
        // The first theme folder does not exist, so the search must skip it and go on to the next.
        setenv("VEL_ICON_THEMES", ("/nonexistent:" + theme).c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VEL_MIME_DIR");
        setenv("VEL_ICON_THEMES", "", 1);
    }
    // Writes a solid-colour PNG at theme/NxN/mimetypes/name.png.
    static void Put(const std::string& theme, int size, const std::string& name, uint32_t color)
    {
        std::string dir = theme + "/" + std::to_string(size) + "x" + std::to_string(size) + "/mimetypes/";
        Sandbox::WriteHostFile(dir + name + ".png", gfx::EncodeImage(gfx::Bitmap(size, size, color)));
    }
    Sandbox box;
};

TEST_F(ThemeIcons, ThemeWhereTheTypeHasAnIconElseDrawn)
{
    EXPECT_EQ(MimeTypeOf(u"C:\\a.MP4"), "video/mp4");
    EXPECT_EQ(MimeTypeOf(u"b.txt2"), "text/plain") << "globs compare in lower case";
    EXPECT_EQ(MimeTypeOf(u"README"), "") << "only extension globs are used";
    EXPECT_EQ(MimeTypeOf(u"noext"), "");
    struct Case
    {
        std::u16string file;
        int size;
        uint32_t centre; // 0: drawn
    };
    const Case cases[] = {
        {u"a.mp4", 16, 0xFF0000FF}, {u"a.mp4", 32, 0xFF0000FF},
        {u"a.mp4", 48, 0xFF0000FF}, {u"b.mkv", 32, 0xFF00FF00}, // its generic icon
        {u"c.png", 16, 0xFFFF0000}, {u"c.png", 32, 0},
        {u"d.txt", 32, 0}, // text-plain and text-x-generic are missing
        {u"e.unknown", 32, 0},
    };
    for (const Case& c : cases) {
        const gfx::Bitmap& icon = FileIcon(c.file, false, c.size);
        ASSERT_EQ(icon.Width(), c.size) << Utf16ToUtf8(c.file);
        if (c.centre)
            EXPECT_EQ(icon.Pixel(c.size / 2, c.size / 2), c.centre) << Utf16ToUtf8(c.file) << " @" << c.size;
        else
            EXPECT_EQ(icon.Pixel(c.size / 2, c.size / 2),
                      DrawnIcon(IconKindOf(c.file), c.size).Pixel(c.size / 2, c.size / 2))
                << Utf16ToUtf8(c.file) << " @" << c.size;
    }
    // Without a theme every icon is drawn again.
    setenv("VEL_ICON_THEMES", "", 1);
    EXPECT_EQ(FileIcon(u"a.mp4", false, 16).Pixel(8, 8), DrawnIcon(IconKind::Video, 16).Pixel(8, 8));
    EXPECT_EQ(ProgramIcon(u"C:\\x.exe", 16).Pixel(8, 8), DrawnIcon(IconKind::Program, 16).Pixel(8, 8));
}

} // namespace
} // namespace vel::shell
