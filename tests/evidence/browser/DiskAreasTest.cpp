// The disk areas of the file panes: locations as path-bar texts, the
// directories of a location below its area, which areas exist, and when the
// online cases are offered at all.

#include "evidence/browser/DiskAreas.h"
#include "evidence/browser/CListCtrlLocalFile.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

using namespace vel;
using namespace vel::evd;

namespace {

// Every test gets a fresh sandbox and an open library store for the NAS settings and linked
// folders.
class DiskAreas : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CEVDSqliteDb::Instance().Open()); }
    void TearDown() override { CEVDSqliteDb::Instance().Close(); }
    // Writes the three NAS settings (public path, personal path and error code) that
    // ReadNasSettings reads back.
    static void Nas(std::u16string_view pub, std::u16string_view person, std::u16string_view err)
    {
        CEVDSqliteDb& db = CEVDSqliteDb::Instance();
        ASSERT_TRUE(db.SetSetting(kSecNas, kKeyPublic, pub, false, true));
        ASSERT_TRUE(db.SetSetting(kSecNas, kKeyPerson, person, false, true));
        ASSERT_TRUE(db.SetSetting(kSecNas, kKeyNasError, err, false, true));
    }
    vel::test::Sandbox box;
};

// Collects only the node texts of a path-bar chain so chains can be compared as lists.
std::vector<std::u16string> Texts(const std::vector<PJ_PATH_NODE>& chain)
{
    std::vector<std::u16string> out;
    for (auto& n : chain)
        out.push_back(n.text);
    return out;
}

} // namespace

// The text is four '|'-separated fields: kind, area, path and name. Here kKindCase prints as 16
// and kAreaNasPublic as 2.
TEST(DiskLocation, TextRoundTripsAndOnlyFourFieldsParse)
{
    DISK_LOCATION l{kKindCase, kAreaNasPublic, u"\\\\nas\\public\\案件甲", u"案件甲"};
    EXPECT_EQ(LocationText(l), u"16|2|\\\\nas\\public\\案件甲|案件甲");
    EXPECT_EQ(ParseLocation(LocationText(l)), l);
    DISK_LOCATION root;
    root.name = u"在线档案";
    // A default location with only a name set also round-trips, so an empty path field is
    // accepted.
    EXPECT_EQ(ParseLocation(LocationText(root)), root) << "a root with an empty path";

    // Rejected inputs are: empty text, three fields, five fields, a non-numeric kind, an empty
    // area, and an area with a trailing '-'. So exactly four fields are required, and both numeric
    // ones must parse whole.
    for (const char16_t* bad :
         {u"", u"1|2|C:\\x", u"1|2|C:\\x|x|y", u"a|2|C:\\x|x", u"1||C:\\x|x", u"1|2-|p|n"})
        EXPECT_FALSE(ParseLocation(bad)) << Utf16ToUtf8(bad);
}

// PartsBelow returns the directories of a path below its area. Either separator, doubled or
// trailing separators, a trailing separator on the area, and a different letter case all give the
// same parts. The area itself, a path outside it, and an empty area give none.
TEST(DiskLocation, DirectoriesBelowTheAreaWhateverTheSeparators)
{
    struct Case
    {
        const char16_t* area;
        const char16_t* path;
        std::vector<std::u16string> parts;
    } cases[] = {
        {u"\\\\nas\\public", u"\\\\nas\\public\\a\\b", {u"a", u"b"}},
        {u"\\\\nas\\public", u"//nas/public/a/b", {u"a", u"b"}},
        {u"\\\\nas\\public", u"\\\\nas\\public\\a//b\\", {u"a", u"b"}},
        {u"\\\\nas\\public\\", u"\\\\NAS\\Public\\a", {u"a"}},
        {u"C:\\Velmora\\Clip", u"C:\\Velmora\\Clip", {}},
        {u"C:\\Velmora\\Clip", u"D:\\other\\a", {}},
        {u"", u"C:\\a", {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(PartsBelow(c.area, c.path), c.parts) << Utf16ToUtf8(c.path);
}

// After the root, each chain node carries a location text. The slash and backslash spellings of
// the same folder give identical data node by node.
TEST(DiskLocation, PathBarChainCarriesEachDirectorysLocation)
{
    DISK_AREA pub{kAreaNasPublic, u"\\\\nas\\public", u"公共档案"};
    DISK_LOCATION slashes{kKindFolder, kAreaNasPublic, u"\\\\nas\\public/案件甲/现场/", u"现场"};
    DISK_LOCATION backslashes{kKindFolder, kAreaNasPublic, u"\\\\nas\\public\\案件甲\\现场", u"现场"};
    auto a = PathBarChain(u"在线档案", &pub, slashes, true);
    auto b = PathBarChain(u"在线档案", &pub, backslashes, true);
    ASSERT_EQ(Texts(a), (std::vector<std::u16string>{u"在线档案", u"公共档案", u"案件甲", u"现场"}));
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].data, b[i].data) << i;

    // The area node has kind kKindNasArea. Its first directory is kKindCase when the last argument
    // is true, and deeper ones are kKindFolder. All paths come back with backslashes.
    auto area = ParseLocation(a[1].data);
    auto caseDir = ParseLocation(a[2].data);
    auto folder = ParseLocation(a[3].data);
    ASSERT_TRUE(area && caseDir && folder);
    EXPECT_EQ(*area, (DISK_LOCATION{kKindNasArea, kAreaNasPublic, u"\\\\nas\\public", u"公共档案"}));
    EXPECT_EQ(*caseDir, (DISK_LOCATION{kKindCase, kAreaNasPublic, u"\\\\nas\\public\\案件甲", u"案件甲"}));
    EXPECT_EQ(*folder,
              (DISK_LOCATION{kKindFolder, kAreaNasPublic, u"\\\\nas\\public\\案件甲\\现场", u"现场"}));

    DISK_AREA clip{kAreaClip, u"C:\\Velmora\\Clip", u"Clip"};
    // With the last argument false, the first directory below the area is a folder, not a case.
    auto platform =
        PathBarChain(u"平台资料", &clip, {kKindFolder, kAreaClip, u"C:\\Velmora\\Clip\\x", u"x"}, false);
    EXPECT_EQ(Texts(platform), (std::vector<std::u16string>{u"平台资料", u"Clip", u"x"}));
    EXPECT_EQ(ParseLocation(platform[2].data)->kind, kKindFolder) << "only online areas hold cases";
    // Without an area the chain is the root node alone.
    EXPECT_EQ(Texts(PathBarChain(u"平台资料", nullptr, {}, false)),
              (std::vector<std::u16string>{u"平台资料"}));
}

// The online cases are offered when the public path is set, or when the error is exactly one of
// the two listed codes. An empty error, 0, and the neighbouring codes do not offer them.
TEST_F(DiskAreas, OnlineCasesOfferedWithAPublicAreaOrAWorkstationFailure)
{
    struct Case
    {
        const char16_t* pub;
        const char16_t* err;
        bool shown;
    } cases[] = {
        {u"", u"", false},         {u"", u"0", false},        {u"\\\\nas\\public", u"", true},
        {u"", u"16777229", true}, // 0x100000D
        {u"", u"16777230", true}, // 0x100000E
        {u"", u"16777228", false}, {u"", u"16777231", false},
    };
    for (auto& c : cases) {
        // The personal path is empty in every case, so only the public path and the error decide.
        Nas(c.pub, u"", c.err);
        EXPECT_EQ(OnlineCasesShown(ReadNasSettings()), c.shown)
            << Utf16ToUtf8(c.pub) << " " << Utf16ToUtf8(c.err);
    }
    Nas(u"\\\\nas\\public", u"", u"0");
    // Both NAS areas are returned even though the personal one has no path.
    auto areas = NasAreas(ReadNasSettings());
    ASSERT_EQ(areas.size(), 2u) << "an area without a path stays listed (not mounted)";
    EXPECT_EQ(areas[0].name, u"公共档案");
    EXPECT_EQ(areas[1].name, u"个人档案");
    EXPECT_TRUE(areas[1].path.empty());
}

// PlatformAreas returns only folders that exist on disk. Clip joins last once it is created.
TEST_F(DiskAreas, PlatformFoldersListedOnlyWhenTheyExist)
{
    auto names = [] {
        std::vector<std::u16string> out;
        for (auto& a : PlatformAreas())
            out.push_back(a.name);
        return out;
    };
    EXPECT_TRUE(names().empty());
    fs::CreateDirectoryChain(u"C:\\Velmora\\Snapshot");
    fs::CreateDirectoryChain(u"C:\\Velmora\\Record");
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Snapshot", u"Record"})) << "no clip folder";
    fs::CreateDirectoryChain(u"C:\\Velmora\\Clip");
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Snapshot", u"Record", u"Clip"}));
}

// My resources comes first at the default directory, then the linked folders in the order added.
// Each linked folder is named by its last component.
TEST_F(DiskAreas, LocalAreasAreMyResourcesThenTheLinkedFolders)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    ASSERT_TRUE(db.AddHistory(kSecLocal, kKeyLocalDir, u"D:\\work\\证据", true));
    ASSERT_TRUE(db.AddHistory(kSecLocal, kKeyLocalDir, u"D:\\photos\\", true));
    auto areas = LocalAreas();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].area, kAreaMyResources);
    EXPECT_EQ(areas[0].path, DefaultDirectory());
    EXPECT_EQ(areas[0].name, u"我的资源");
    EXPECT_EQ(areas[1].name, u"证据");
    EXPECT_EQ(areas[2].name, u"photos") << "a trailing separator does not empty the name";
    // The linked entry keeps the ID of its history record.
    EXPECT_GE(areas[2].historyId, 1);
}

// A drive root is a letter and a colon, optionally followed by one or two separators of either
// kind, with surrounding spaces trimmed. Deeper paths, UNC shares, a digit "drive", a bare letter,
// and a colon followed by a name are refused.
TEST(DiskLocation, DriveRootsAreRecognised)
{
    for (const char16_t* root : {u"C:\\", u"C:", u"d:/", u" E:\\ ", u"C:\\\\"})
        EXPECT_TRUE(IsDriveRoot(root)) << Utf16ToUtf8(root);
    for (const char16_t* other : {u"C:\\a", u"\\\\nas\\share", u"1:\\", u"", u"C", u"C:a"})
        EXPECT_FALSE(IsDriveRoot(other)) << Utf16ToUtf8(other);
}
