/*
 * Exercises FolderModel against a small tree on a sandbox drive C: Children lists a folder with
 * filtering and sorting, HasChildFolders answers on demand and caches the answer in the item, and
 * Roots, TypeName, SizeText, TimeText and Icon give the display data. The fixture writes files of
 * known sizes and write times and marks one folder hidden, and every test reads that tree.
 * ListingCount lets a test count directory listings.
 */
#include "platform/shell/FolderModel.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/shell/Shell.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vel::shell {
namespace {

using vel::test::Sandbox;

// C:\tree with folders (one with a sub-folder, one with files only, one
// empty, one hidden) and files of several types and sizes.
class FolderModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        c = box.Drive('C');
        for (auto [path, bytes] : std::vector<std::pair<std::string, size_t>>{
                 {"tree/Zeta/deep/x.txt", 1},
                 {"tree/alpha/only.jpg", 1},
                 {"tree/Beta.jpg", 3000},
                 {"tree/a.JPG", 10},
                 {"tree/c.bmp", 2 * 1024 * 1024},
                 {"tree/d.mp4", 0},
                 {"tree/e.jpgx", 5},
                 {"tree/noext", 7},
                 {"tree/.secret/s.jpg", 1},
             })
            Sandbox::WriteHostFile(c + "/" + path, std::string(bytes, 'x'));
        std::filesystem::create_directories(c + "/tree/empty");
        // .secret is marked hidden, which keeps it out of every listing that does not ask for
        // hidden items.
        fs::SetAttributes(u"C:\\tree\\.secret", fs::kAttrHidden | fs::kAttrDirectory);
        // Distinct times: noext oldest ... a.JPG newest.
        int minute = 0;
        // Each file gets one more minute than the last, starting 24 * 365 * 50 hours after the
        // clock's epoch, giving the order the Modified sort case expects.
        for (const char16_t* f : {u"noext", u"d.mp4", u"c.bmp", u"Beta.jpg", u"e.jpgx", u"a.JPG"})
            fs::SetLastWriteTime(std::u16string(u"C:\\tree\\") + f, WallClock::time_point{} +
                                                                        std::chrono::hours(24 * 365 * 50) +
                                                                        std::chrono::minutes(++minute));
    }
    static std::vector<std::u16string> Names(const std::vector<FolderItem>& items)
    {
        std::vector<std::u16string> out;
        for (auto& i : items)
            out.push_back(i.name);
        return out;
    }
    Sandbox box;
    std::string c;
};

TEST_F(FolderModelTest, FiltersKeepFoldersAndTheListedExtensions)
{
    struct Case
    {
        std::u16string types;
        bool foldersOnly;
        std::vector<std::u16string> names;
    };
    // Folders pass every filter and come first, ordered ignoring case: alpha, empty, Zeta.
    const std::vector<std::u16string> folders{u"alpha", u"empty", u"Zeta"};
    auto with = [&](std::vector<std::u16string> files) {
        auto all = folders;
        all.insert(all.end(), files.begin(), files.end());
        return all;
    };
    // Empty and *.* keep every file; extensions match ignoring case, with or without the leading *
    // or dot and with a trailing semicolon; *.* anywhere in the list wins; .jpgx is not .jpg, .jp
    // matches nothing, and foldersOnly drops all files.
    const Case cases[] = {
        {u"", false, with({u"a.JPG", u"Beta.jpg", u"c.bmp", u"d.mp4", u"e.jpgx", u"noext"})},
        {u"*.*", false, with({u"a.JPG", u"Beta.jpg", u"c.bmp", u"d.mp4", u"e.jpgx", u"noext"})},
        {u"*.jpg;*.bmp", false, with({u"a.JPG", u"Beta.jpg", u"c.bmp"})},
        {u".JPG;.Bmp;", false, with({u"a.JPG", u"Beta.jpg", u"c.bmp"})},
        {u"mp4", false, with({u"d.mp4"})},
        {u"*.jpg;*.*", false, with({u"a.JPG", u"Beta.jpg", u"c.bmp", u"d.mp4", u"e.jpgx", u"noext"})},
        {u"*.jpgx", false, with({u"e.jpgx"})},
        {u"*.jp", false, folders},
        {u"*.jpg", true, folders},
    };
    for (const Case& k : cases) {
        auto items = FolderModel::Children(u"C:\\tree", FolderFilter::FromTypes(k.types, k.foldersOnly));
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(Names(*items), k.names) << Utf16ToUtf8(k.types) << (k.foldersOnly ? " folders only" : "");
    }
    // FromTypes lowers the case and keeps each extension in dot form followed by a semicolon.
    EXPECT_EQ(FolderFilter::FromTypes(u"*.JPG;*.bmp").extensions, u".jpg;.bmp;");
    FolderFilter hidden;
    hidden.showHidden = true;
    // With showHidden set, .secret appears and sorts before alpha.
    EXPECT_EQ(Names(*FolderModel::Children(u"C:\\tree", hidden)).front(), u".secret");
    // A missing path and a file path both give no value rather than an empty list.
    EXPECT_FALSE(FolderModel::Children(u"C:\\missing").has_value());
    EXPECT_FALSE(FolderModel::Children(u"C:\\tree\\a.JPG").has_value());
}

TEST_F(FolderModelTest, SortsFoldersFirstByEachKeyBothWays)
{
    struct Case
    {
        FolderSort sort;
        bool ascending;
        std::vector<std::u16string> names;
    };
    // Sizes in bytes: d.mp4 0, e.jpgx 5, noext 7, a.JPG 10, Beta.jpg 3000, c.bmp 2 MiB; folders
    // stay in name order in the sort's direction, and the two JPG files fall back to name order
    // under the Type sort.
    const Case cases[] = {
        {FolderSort::Name,
         true,
         {u"alpha", u"empty", u"Zeta", u"a.JPG", u"Beta.jpg", u"c.bmp", u"d.mp4", u"e.jpgx", u"noext"}},
        {FolderSort::Name,
         false,
         {u"Zeta", u"empty", u"alpha", u"noext", u"e.jpgx", u"d.mp4", u"c.bmp", u"Beta.jpg", u"a.JPG"}},
        {FolderSort::Size,
         true,
         {u"alpha", u"empty", u"Zeta", u"d.mp4", u"e.jpgx", u"noext", u"a.JPG", u"Beta.jpg", u"c.bmp"}},
        {FolderSort::Size,
         false,
         {u"Zeta", u"empty", u"alpha", u"c.bmp", u"Beta.jpg", u"a.JPG", u"noext", u"e.jpgx", u"d.mp4"}},
        // "BMP 文件" < "JPG 文件" < "JPGX 文件" < "MP4 文件" < "文件"
        {FolderSort::Type,
         true,
         {u"alpha", u"empty", u"Zeta", u"c.bmp", u"a.JPG", u"Beta.jpg", u"e.jpgx", u"d.mp4", u"noext"}},
        {FolderSort::Modified,
         true,
         {u"alpha", u"empty", u"Zeta", u"noext", u"d.mp4", u"c.bmp", u"Beta.jpg", u"e.jpgx", u"a.JPG"}},
    };
    for (const Case& k : cases) {
        auto items = FolderModel::Children(u"C:\\tree", {}, k.sort, k.ascending);
        ASSERT_TRUE(items.has_value());
        std::vector<std::u16string> names = Names(*items);
        // The folders' own write times come from when the test made them, so only their set is
        // checked, put in name order before comparing.
        if (k.sort == FolderSort::Modified) // the folders' own times are the test's
            std::sort(names.begin(), names.begin() + 3,
                      [](auto& a, auto& b) { return CompareIgnoreCase(a, b) < 0; });
        EXPECT_EQ(names, k.names) << int(k.sort) << (k.ascending ? " up" : " down");
    }
}

TEST_F(FolderModelTest, ChildFoldersAreListedOnlyWhenAskedAndRemembered)
{
    uint64_t before = FolderModel::ListingCount();
    // Listing with foldersOnly leaves hasChildFolders unset on every item; the count rises by one
    // for C:\tree alone.
    auto items = *FolderModel::Children(u"C:\\tree", FolderFilter::FromTypes(u"", true));
    EXPECT_EQ(FolderModel::ListingCount(), before + 1) << "one listing for the folder, none for its children";
    for (auto& i : items)
        EXPECT_FALSE(i.hasChildFolders.has_value()) << Utf16ToUtf8(i.name);
    struct Case
    {
        std::u16string name;
        bool has;
    };
    for (const Case& k : {Case{u"Zeta", true}, Case{u"alpha", false}, Case{u"empty", false}}) {
        auto it = std::find_if(items.begin(), items.end(), [&](auto& i) { return i.name == k.name; });
        ASSERT_NE(it, items.end());
        uint64_t n = FolderModel::ListingCount();
        // Two calls, one listing: the first answer is stored in the item's hasChildFolders and the
        // second call reads it.
        EXPECT_EQ(FolderModel::HasChildFolders(*it), k.has) << Utf16ToUtf8(k.name);
        EXPECT_EQ(FolderModel::HasChildFolders(*it), k.has);
        EXPECT_EQ(FolderModel::ListingCount(), n + 1) << "the answer is kept in the item";
        EXPECT_EQ(it->hasChildFolders, std::optional<bool>(k.has));
    }
    // A hidden sub-folder counts only when hidden ones are shown.
    FolderItem tree;
    tree.kind = FolderItemKind::Folder;
    tree.path = u"C:\\tree\\alpha";
    // A fresh item for alpha with a hidden sub-folder: it counts only when the second argument
    // asks for hidden ones, and the reset clears the cached false so the second call lists again.
    std::filesystem::create_directories(c + "/tree/alpha/.h");
    fs::SetAttributes(u"C:\\tree\\alpha\\.h", fs::kAttrHidden | fs::kAttrDirectory);
    EXPECT_FALSE(FolderModel::HasChildFolders(tree));
    tree.hasChildFolders.reset();
    EXPECT_TRUE(FolderModel::HasChildFolders(tree, true));
}

TEST_F(FolderModelTest, RootsTypeNamesSizesAndIcons)
{
    fs::CreateDirectoryChain(DocumentsFolder());
    auto roots = FolderModel::Roots();
    ASSERT_GE(roots.size(), 3u);
    EXPECT_EQ(roots[0].kind, FolderItemKind::KnownFolder);
    EXPECT_EQ(roots[0].path, DocumentsFolder());
    EXPECT_EQ(roots[1].name, u"C:");
    EXPECT_EQ(roots[1].path, u"C:\\");
    EXPECT_EQ(roots.back().path, u"Z:\\") << "the host root comes last";

    auto items = *FolderModel::Children(u"C:\\tree");
    auto find = [&](std::u16string_view n) -> const FolderItem& {
        return *std::find_if(items.begin(), items.end(), [&](auto& i) { return i.name == n; });
    };
    struct Case
    {
        std::u16string name, type, size;
    };
    // Sizes are shown in whole KB, rounded up for any non-zero size: 10 and 7 bytes show 1 KB,
    // 3000 shows 3 KB, 2 MiB shows 2,048 KB, and 0 stays 0 KB; folders show no size.
    const Case cases[] = {
        {u"alpha", u"文件夹", u""},          {u"a.JPG", u"JPG 文件", u"1 KB"},
        {u"Beta.jpg", u"JPG 文件", u"3 KB"}, {u"c.bmp", u"BMP 文件", u"2,048 KB"},
        {u"d.mp4", u"MP4 文件", u"0 KB"},    {u"noext", u"文件", u"1 KB"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(FolderModel::TypeName(find(k.name)), k.type) << Utf16ToUtf8(k.name);
        EXPECT_EQ(FolderModel::SizeText(find(k.name)), k.size) << Utf16ToUtf8(k.name);
    }
    EXPECT_EQ(FolderModel::TypeName(roots[1]), u"本地磁盘");
    // Only the length of the time text is checked.
    EXPECT_EQ(FolderModel::TimeText(find(u"a.JPG")).size(), 16u);
    // Icons come at the requested pixel size.
    EXPECT_EQ(FolderModel::Icon(find(u"alpha"), 16).Width(), 16);
    EXPECT_EQ(FolderModel::Icon(find(u"a.JPG"), 48).Width(), 48);
}

} // namespace
} // namespace vel::shell
