// The file panes' own disk work: renaming an entry with its companions and
// the sync bookkeeping that names it, linking a local folder, and unlinking
// it with the sync clean-up of its tree.

#include "evidence/browser/LocalFileOps.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

using namespace vel;
using namespace vel::evd;

namespace {

class LocalFileOps : public ::testing::Test
{
protected:
    // Opens the shared database and writes five files into the sandbox's D drive. They are a video
    // with its _first.jpg picture, a text file, a file nested two folders deep, and a file under
    // another folder.
    void SetUp() override
    {
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        for (auto f :
             {"/area/a.mp4", "/area/a.mp4_first.jpg", "/area/b.txt", "/area/sub/deep/c.txt", "/other/x.txt"})
            vel::test::Sandbox::WriteHostFile(box.Drive('D') + f, "x");
    }
    void TearDown() override { CEVDSqliteDb::Instance().Close(); }

    // Adds a sync configuration of type 1 for src (and for user, if one is given). Returns the ID
    // that AddConfig leaves in the record.
    int32_t AddConfig(std::u16string_view src, std::u16string_view user = u"")
    {
        EVD_SYNC_CONFIG c;
        c.TYPE = 1;
        c.USER = user;
        c.PLATFORM = u"p";
        c.SRC = src;
        c.DST = u"remote";
        EXPECT_TRUE(CEVDSyncDb::Instance().AddConfig(c));
        return c.ID;
    }
    // A sync document in `dir` listing `file` with a status.
    void SyncEntry(std::u16string_view dir, int32_t cfg, std::u16string_view file, int32_t status,
                   std::u16string_view user = u"")
    {
        // The document's path comes from SyncDescriptionPath over the folder, the user and the
        // configuration.
        CSyncXml doc;
        ASSERT_TRUE(doc.Load(SyncDescriptionPath(dir, user, cfg)));
        EVD_SYNC_ENTRY e;
        e.srcCurName = file;
        e.status = status;
        ASSERT_TRUE(doc.WriteEntry(e));
    }
    // The entry's status in the document, -1 when it lists no such file.
    int32_t SyncStatus(std::u16string_view dir, int32_t cfg, std::u16string_view file,
                       std::u16string_view user = u"")
    {
        CSyncXml doc;
        doc.Load(SyncDescriptionPath(dir, user, cfg));
        EVD_SYNC_ENTRY e;
        return doc.ReadEntry(file, e) ? e.status : -1;
    }
    // The name is the text after the last backslash. With no backslash, rfind gives npos, and npos
    // + 1 wraps to 0, so the whole path becomes the name.
    static LOCAL_FILE_INFO Entry(std::u16string path, int32_t kind)
    {
        LOCAL_FILE_INFO i;
        i.path = path;
        i.name = path.substr(path.rfind(u'\\') + 1);
        i.kind = kind;
        return i;
    }
    // Reads the configuration back; an ID below zero after GetConfig means no such configuration,
    // which is shown as <gone>.
    std::u16string ConfigSrc(int32_t id)
    {
        EVD_SYNC_CONFIG c;
        CEVDSyncDb::Instance().GetConfig(id, c);
        return c.ID < 0 ? u"<gone>" : c.SRC;
    }

    vel::test::Sandbox box;
};

} // namespace

TEST(LocalFileNames, ChecksOfANewName)
{
    // An empty message accepts the name. The other messages cover an empty name, a forbidden
    // character and an invalid name; the invalid-name message covers a reserved device name, a
    // trailing dot and a tab.
    struct Case
    {
        const char16_t* name;
        const char16_t* message;
    } cases[] = {
        {u"报告.docx", u""},
        {u"", u"名称不可为空！"},
        {u"a/b", u"文件名不能包含下列字符 \\/:*?\"<>|"},
        {u"a\"b", u"文件名不能包含下列字符 \\/:*?\"<>|"},
        {u"a|b", u"文件名不能包含下列字符 \\/:*?\"<>|"},
        {u"CON", u"名称不合法！"},
        {u"name.", u"名称不合法！"},
        {u"tab\there", u"名称不合法！"},
    };
    for (auto& c : cases)
        EXPECT_EQ(CheckEntryName(c.name), c.message) << Utf16ToUtf8(c.name);
}

TEST(LocalFileNames, AtOrBelowComparesWholeComponents)
{
    // Paths compare by whole components, ignoring letter case, slash direction and a trailing
    // separator. areal is not below area, an empty folder contains nothing, and a drive root
    // contains its paths.
    struct Case
    {
        const char16_t* path;
        const char16_t* dir;
        bool below;
    } cases[] = {
        {u"D:\\area\\a", u"D:\\area", true},
        {u"D:\\area", u"D:\\area", true},
        {u"d:/AREA/a/b", u"D:\\area\\", true},
        {u"D:\\areal\\a", u"D:\\area", false},
        {u"D:\\area", u"D:\\area\\a", false},
        {u"D:\\x", u"", false},
        {u"D:\\a", u"D:\\", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsAtOrBelow(c.path, c.dir), c.below) << Utf16ToUtf8(c.path) << " in " << Utf16ToUtf8(c.dir);
}

TEST_F(LocalFileOps, RefusedAndSilentRenamesChangeNothing)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* message;
    } cases[] = {
        {u"", u""},                  // ends silently
        {u"   ", u"名称不可为空！"}, // blanks only
        {u"b.txt", u""},             // unchanged
        {u" b.txt ", u""},           // unchanged once trimmed
        {u"a.mp4", u"名称已存在！"},
        {u"A.MP4", u"名称已存在！"}, // the disk ignores letter case
        {u"x?.txt", u"文件名不能包含下列字符 \\/:*?\"<>|"},
    };
    // renamed starts true on each pass, so the check proves a refusal sets it to false. The file
    // also keeps its path, both on disk and in the info.
    for (auto& c : cases) {
        LOCAL_FILE_INFO info = Entry(u"D:\\area\\b.txt", kKindOther);
        bool renamed = true;
        EXPECT_EQ(RenameDiskEntry(info, c.text, renamed), c.message) << Utf16ToUtf8(c.text);
        EXPECT_FALSE(renamed);
        EXPECT_EQ(info.path, u"D:\\area\\b.txt");
        EXPECT_TRUE(fs::Exists(u"D:\\area\\b.txt"));
    }
    // A source that is not on disk gives the permission message.
    LOCAL_FILE_INFO gone = Entry(u"D:\\area\\gone.txt", kKindOther);
    bool renamed = false;
    EXPECT_EQ(RenameDiskEntry(gone, u"g.txt", renamed), u"修改名称失败，权限不足！");
    // A folder entry missing from disk is created under the new name instead.
    LOCAL_FILE_INFO missingFolder = Entry(u"D:\\area\\新建文件夹", kKindFolder);
    EXPECT_EQ(RenameDiskEntry(missingFolder, u"现场", renamed), u"");
    EXPECT_TRUE(renamed && fs::IsDirectory(u"D:\\area\\现场")) << "a folder not on disk yet is made";
}

TEST_F(LocalFileOps, RenamedFileTakesItsCompanionsAndSyncEntries)
{
    // above covers D:\area and withUser covers the whole drive for one user. elsewhere covers
    // D:\other but still has a document inside D:\area.
    int32_t above = AddConfig(u"D:\\area");
    int32_t elsewhere = AddConfig(u"D:\\other");
    int32_t withUser = AddConfig(u"D:\\", u"张三");
    SyncEntry(u"D:\\area", above, u"a.mp4", 1);
    SyncEntry(u"D:\\area", above, u"b.txt", 2);
    SyncEntry(u"D:\\area", withUser, u"a.mp4", 9, u"张三");
    SyncEntry(u"D:\\area", elsewhere, u"a.mp4", 1); // a stray document of a configuration elsewhere

    // The entry at status 1 moves to the new name with status 3, and the info takes that same
    // state.
    LOCAL_FILE_INFO info = Entry(u"D:\\area\\a.mp4", kKindVideo);
    info.syncCfgId = above;
    info.syncState = 1;
    bool renamed = false;
    ASSERT_EQ(RenameDiskEntry(info, u"录像.mp4", renamed), u"");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(info.path, u"D:\\area\\录像.mp4");
    EXPECT_EQ(info.name, u"录像.mp4");
    EXPECT_EQ(info.syncState, 3) << "the row shows its own configuration's state";
    EXPECT_FALSE(info.modified.empty());
    EXPECT_TRUE(fs::Exists(u"D:\\area\\录像.mp4_first.jpg")) << "the first-frame picture follows";
    EXPECT_FALSE(fs::Exists(u"D:\\area\\a.mp4"));

    EXPECT_EQ(SyncStatus(u"D:\\area", above, u"录像.mp4"), 3);
    EXPECT_EQ(SyncStatus(u"D:\\area", above, u"a.mp4"), -1);
    EXPECT_EQ(SyncStatus(u"D:\\area", above, u"b.txt"), 2) << "other entries stay";
    EXPECT_EQ(SyncStatus(u"D:\\area", withUser, u"录像.mp4", u"张三"), 3) << "failed becomes due again";
    EXPECT_EQ(SyncStatus(u"D:\\area", elsewhere, u"a.mp4"), 1) << "a configuration elsewhere is left alone";

    // An entry at status 2 moves to c.txt with its status unchanged.
    LOCAL_FILE_INFO b = Entry(u"D:\\area\\b.txt", kKindOther);
    b.syncCfgId = above;
    b.syncState = 2;
    ASSERT_EQ(RenameDiskEntry(b, u"c.txt", renamed), u"");
    EXPECT_EQ(b.syncState, 2) << "not synchronised stays so";
    EXPECT_EQ(SyncStatus(u"D:\\area", above, u"c.txt"), 2);
}

TEST_F(LocalFileOps, RenamedFolderMovesTheConfigurationsBelowIt)
{
    int32_t sub = AddConfig(u"D:\\area\\sub");
    // deep is stored in upper case yet still moves, so the prefix compare ignores letter case.
    // subway only shares leading characters with sub, not a whole component.
    int32_t deep = AddConfig(u"D:\\AREA\\sub\\deep");
    int32_t sibling = AddConfig(u"D:\\area\\subway");
    int32_t above = AddConfig(u"D:\\area");
    // The folder's info belongs to above, whose own source stays because it contains the renamed
    // folder.
    LOCAL_FILE_INFO info = Entry(u"D:\\area\\sub", kKindFolder);
    info.syncCfgId = above;
    bool renamed = false;
    ASSERT_EQ(RenameDiskEntry(info, u"现场", renamed), u"");
    EXPECT_TRUE(fs::Exists(u"D:\\area\\现场\\deep\\c.txt"));
    EXPECT_EQ(info.syncState, 3) << "a folder counts as synchronising";
    EXPECT_EQ(ConfigSrc(sub), u"D:\\area\\现场");
    EXPECT_EQ(ConfigSrc(deep), u"D:\\area\\现场\\deep");
    EXPECT_EQ(ConfigSrc(sibling), u"D:\\area\\subway") << "a name that merely starts alike stays";
    EXPECT_EQ(ConfigSrc(above), u"D:\\area");
}

TEST_F(LocalFileOps, LinkingRefusesDriveRootsAndAddsAFolderOnce)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    auto links = [&] {
        std::vector<EVD_CFG_HISTORY> h;
        db.ListHistory(kSecLocal, kKeyLocalDir, h, true);
        return h.size();
    };
    // Both spellings of a drive root are refused before anything is stored.
    EXPECT_EQ(LinkLocalFolder(u"C:\\"), u"不可映射磁盘根目录！");
    EXPECT_EQ(LinkLocalFolder(u"d:"), u"不可映射磁盘根目录！");
    EXPECT_EQ(links(), 0u);
    EXPECT_EQ(LinkLocalFolder(u"D:\\area"), u"");
    // A different spelling of D:\area matches the stored link, so the count stays at one.
    EXPECT_EQ(LinkLocalFolder(u"d:/AREA/"), u"") << "already linked";
    EXPECT_EQ(links(), 1u);
    // A store that cannot take the link says so.
    db.Close();
    // With the database closed, storing the link fails and the failure message comes back.
    EXPECT_EQ(LinkLocalFolder(u"D:\\other"), u"添加配置失败！");
}

TEST_F(LocalFileOps, UnlinkingCleansTheSyncBookkeepingOfTheTree)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    ASSERT_EQ(LinkLocalFolder(u"D:\\area"), u"");
    ASSERT_EQ(LinkLocalFolder(u"D:\\other"), u"");
    std::vector<EVD_CFG_HISTORY> links;
    db.ListHistory(kSecLocal, kKeyLocalDir, links, true);
    ASSERT_EQ(links.size(), 2u);

    // drive lies above the linked folder, area and deep lie inside it, and other lies beside it.
    // Each of drive, area and other gets a document in all four folders.
    int32_t drive = AddConfig(u"D:\\");
    int32_t area = AddConfig(u"D:\\area");
    int32_t deep = AddConfig(u"D:\\area\\sub\\deep", u"张三");
    int32_t other = AddConfig(u"D:\\other");
    for (auto dir : {u"D:\\area", u"D:\\area\\sub", u"D:\\area\\sub\\deep", u"D:\\other"}) {
        SyncEntry(dir, drive, u"f", 1);
        SyncEntry(dir, area, u"f", 1);
        SyncEntry(dir, other, u"f", 1);
    }
    SyncEntry(u"D:\\area\\sub\\deep", deep, u"c.txt", 1, u"张三");
    EVD_SYNC_INFO kept;
    kept.CFGID = deep;
    kept.EVDFILEID = 5;
    kept.XML = u"<SyncInfo/>";
    ASSERT_TRUE(sync.AddSyncInfo(kept));

    // Unlinks D:\area, the first of the two listed links.
    ASSERT_TRUE(UnlinkLocalFolder(links[0].VALUE, links[0].ID));

    // Within D:\area's tree, the documents of both drive and area are removed, even drive's, whose
    // source lies above the tree.
    for (auto dir : {u"D:\\area", u"D:\\area\\sub", u"D:\\area\\sub\\deep"}) {
        EXPECT_FALSE(fs::Exists(SyncDescriptionPath(dir, u"", drive))) << Utf16ToUtf8(dir);
        EXPECT_FALSE(fs::Exists(SyncDescriptionPath(dir, u"", area))) << Utf16ToUtf8(dir);
        EXPECT_TRUE(fs::Exists(SyncDescriptionPath(dir, u"", other)))
            << "only the unlinked folder's configurations";
    }
    EXPECT_FALSE(fs::Exists(SyncDescriptionPath(u"D:\\area\\sub\\deep", u"张三", deep)));
    EXPECT_TRUE(fs::Exists(SyncDescriptionPath(u"D:\\other", u"", drive))) << "outside the folder's tree";

    EXPECT_EQ(ConfigSrc(drive), u"D:\\") << "a configuration above the folder stays";
    EXPECT_EQ(ConfigSrc(area), u"<gone>");
    EXPECT_EQ(ConfigSrc(deep), u"<gone>");
    EXPECT_EQ(ConfigSrc(other), u"D:\\other");
    // The deleted configuration's sync-info record for node 5 remains readable.
    EVD_SYNC_INFO still;
    EXPECT_TRUE(sync.GetSyncInfo(deep, 5, still)) << "per-node records stay";

    links.clear();
    db.ListHistory(kSecLocal, kKeyLocalDir, links, true);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].VALUE, u"D:\\other");
}
