/*
 * Exercises the sync database singleton and the per-folder sync XML document against the store
 * fixture. Config builds a configuration whose destination is derived from its source, and Srcs
 * sorts sources so that lookups can be compared whatever order the store returns rows in. The
 * tests show the sync store following the library store's open state, configurations matched on
 * whole path components, sync info removed along with a configuration on request, result codes
 * mapped to text, and entries round-tripped through the XML file on disk. Each store test starts
 * with the sync store already open, as the first test checks.
 */
#include "StoreFixture.h"

#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdSyncResult.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

using namespace vel;
using namespace vel::evd;
using vel::evd::test::StoreTest;

namespace {

// Every configuration is type 1; DST is the source with "remote:" in front, so D:\A gets
// remote:D:\A and each destination stays distinct.
EVD_SYNC_CONFIG Config(const std::u16string& src, const std::u16string& user = u"op",
                       const std::u16string& platform = u"P1")
{
    EVD_SYNC_CONFIG c;
    c.TYPE = 1;
    c.USER = user;
    c.PLATFORM = platform;
    c.SRC = src;
    c.DST = u"remote:" + src;
    return c;
}

std::vector<std::u16string> Srcs(const std::vector<EVD_SYNC_CONFIG>& v)
{
    std::vector<std::u16string> out;
    for (auto& c : v)
        out.push_back(c.SRC);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Closing the library store also closes the sync store and leaves a backup of its file in the
// library data folder; reopening the library store reopens the sync store.
TEST_F(StoreTest, SyncStoreOpensAndClosesWithTheLibraryStore)
{
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    EXPECT_TRUE(sync.IsOpen());
    db.Close();
    EXPECT_FALSE(sync.IsOpen());
    EXPECT_TRUE(fs::Exists(LibraryDataFolder() + u"\\evd_sync.db.bak"));
    ASSERT_TRUE(db.Open());
    EXPECT_TRUE(sync.IsOpen());
}

TEST_F(StoreTest, CoveringConfigurationsAreTheDirectoryAndBelowIt)
{
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    // The list mixes the directory itself, a true child, a descendant in different case, two
    // siblings that only share leading characters, and the parent.
    for (auto src : {u"D:\\Cases\\A", u"D:\\Cases\\A\\sub", u"D:\\Cases\\AB", u"D:\\Cases\\a\\deeper\\x",
                     u"D:\\Cases\\A_", u"D:\\Cases"}) {
        EVD_SYNC_CONFIG c = Config(src);
        ASSERT_TRUE(sync.AddConfig(c));
    }
    std::vector<EVD_SYNC_CONFIG> found;
    // Coverage is by whole path component and ignores case, so a\deeper\x counts under A, while
    // the parent D:\Cases is not returned.
    ASSERT_TRUE(sync.ConfigsCovering(u"D:\\Cases\\A", found));
    EXPECT_EQ(Srcs(found), (std::vector<std::u16string>{u"D:\\Cases\\A", u"D:\\Cases\\A\\sub",
                                                        u"D:\\Cases\\a\\deeper\\x"}))
        << "AB and A_ merely start with the same letters";
    found.clear();
    // Only A_ comes back and AB does not, so the underscore matches only itself.
    ASSERT_TRUE(sync.ConfigsCovering(u"D:\\Cases\\A_", found));
    EXPECT_EQ(Srcs(found), (std::vector<std::u16string>{u"D:\\Cases\\A_"}));

    EVD_SYNC_CONFIG one;
    // The lowercase path still finds the AB configuration, so this lookup ignores case as well.
    ASSERT_TRUE(sync.ConfigOfPath(u"d:\\cases\\ab", one));
    EXPECT_EQ(one.SRC, u"D:\\Cases\\AB");
    EXPECT_FALSE(sync.ConfigOfPath(u"D:\\None", one));
    // A failed lookup leaves the output with ID -1 instead of keeping the previous result.
    EXPECT_EQ(one.ID, -1);
    found.clear();
    // The platform compares without case, so p1 finds all six configurations stored under P1.
    ASSERT_TRUE(sync.ConfigsOfUser(u"op", u"p1", found));
    EXPECT_EQ(found.size(), 6u);
}

TEST_F(StoreTest, DeletingAConfigurationWithTheFlagRemovesItsInfoFirst)
{
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    EVD_SYNC_CONFIG a = Config(u"D:\\A"), b = Config(u"D:\\B");
    ASSERT_TRUE(sync.AddConfig(a));
    ASSERT_TRUE(sync.AddConfig(b));
    for (int file = 1; file <= 3; ++file) {
        EVD_SYNC_INFO ia{-1, a.ID, file, u"<SyncInfo id=\"a\"/>"}, ib{-1, b.ID, file, u"<SyncInfo/>"};
        ASSERT_TRUE(sync.AddSyncInfo(ia));
        ASSERT_TRUE(sync.AddSyncInfo(ib));
    }
    // With the flag set, a's three SyncInfo rows go with it, and b's three rows are untouched.
    ASSERT_TRUE(sync.DeleteConfig(a.ID, true));
    EVD_SYNC_CONFIG got;
    EXPECT_FALSE(sync.GetConfig(a.ID, got));
    EXPECT_EQ(sync.Scalar(u"SELECT COUNT(*) FROM SyncInfo WHERE CFGID = ?", {int64_t(a.ID)}).ValueOr(-1), 0);
    EXPECT_EQ(sync.Scalar(u"SELECT COUNT(*) FROM SyncInfo WHERE CFGID = ?", {int64_t(b.ID)}).ValueOr(-1), 3);
    ASSERT_TRUE(sync.DeleteConfig(b.ID, false));
    EXPECT_EQ(sync.Scalar(u"SELECT COUNT(*) FROM SyncInfo").ValueOr(-1), 3)
        << "without the flag the rows stay";

    EVD_SYNC_INFO info;
    // b's rows outlived b's deletion, so they can still be fetched by b's old ID.
    ASSERT_TRUE(sync.GetSyncInfo(b.ID, 2, info));
    // The apostrophe and quotes in the new XML must come back unchanged.
    ASSERT_TRUE(sync.UpdateSyncInfo(info.ID, u"<SyncInfo err=\"it's\"/>"));
    ASSERT_TRUE(sync.GetSyncInfo(b.ID, 2, info));
    EXPECT_EQ(info.XML, u"<SyncInfo err=\"it's\"/>");
    // A file number with no row makes the lookup return false.
    EXPECT_FALSE(sync.GetSyncInfo(b.ID, 99, info));

    EVD_SYNC_CONFIG c = Config(u"D:\\C");
    ASSERT_TRUE(sync.AddConfig(c));
    c.PLATFORM = u"P2";
    c.SRC = u"D:\\C2";
    ASSERT_TRUE(sync.UpdateConfig(c));
    ASSERT_TRUE(sync.GetConfig(c.ID, got));
    EXPECT_EQ(got.PLATFORM, u"P2");
    EXPECT_EQ(got.SRC, u"D:\\C2");
    // An ID of 0 matches no row, so the update reports failure.
    c.ID = 0;
    EXPECT_FALSE(sync.UpdateConfig(c));
}

TEST(SyncResultText, EveryGroupInOrder)
{
    struct Case
    {
        int32_t code;
        std::u16string text;
    } cases[] = {
        {0, u"执行成功!"},
        {-1, u"执行失败!"},
        {1001, u"内存不足!"},
        {1004, u"拒绝防问!"},
        {1023, u"用户取消操作!"},
        {1024, u"没有找到关联的应用程序!"},
        {1025, u"未知错误"},
        {1000, u"未知错误"},
        {0x1000001, u"未知错误"},
        {0x1000002, u"打开Internet失败!"},
        {0x100000d, u"连接档案工作站失败！"},
        {0x100000e, u"连接档案工作站失败，不允许一个用户使用一个以上用户名与档案工作站连接。关闭档案工作站的"
                    u"所有资源，重新登录！"},
        {0x100000f, u"未知错误"},
        {0x1000064, u"获取请求中的参数异常！"},
        {0x1000075, u"资源不存在，操作失败！"},
        {0x1000096, u"文件ID已存在，请重新设置ID值！"},
        {0x100009d, u"文件上传中出现异常！"},
        {0x10000c8, u"无更多可用授权存储空间！"},
        {0x10000ce, u"nvr错误需查看错误码"},
        {0x10000fa, u"没有相关用户信息！"},
        {0x10000fe, u"token值错误！"},
        {0x2000001, u"没有找到匹配的解码库!"},
        {0x200000e, u"视频格式不支持在线播放！"},
        {0x200000f, u"未知错误"},
        {0x3000001, u"选择文件失败!"},
        {0x3000002, u"打开文件选择对话!"},
        {0x4000001, u"执行失败!"},
        {INT32_MIN, u"未知错误"},
    };
    // The table sits the generic unknown text next to known codes in each group, such as 1025 and
    // 0x100000f, and INT32_MIN checks that an extreme value also falls back to it.
    for (auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(SyncResultText(c.code)), Utf16ToUtf8(c.text)) << std::hex << c.code;
}

TEST_F(StoreTest, SyncDocumentEntriesByIdAndByName)
{
    // With an empty middle argument the path is the folder's .evd subfolder plus Sync_<id>.xml, so
    // D:\Cases\c and 7 give D:\Cases\c\.evd\Sync_7.xml.
    std::u16string path = SyncDescriptionPath(u"D:\\Cases\\c", u"", 7);
    EXPECT_EQ(path, u"D:\\Cases\\c\\.evd\\Sync_7.xml");
    CSyncXml doc;
    ASSERT_TRUE(doc.Load(path)) << "a missing file starts empty";
    EVD_SYNC_ENTRY e;
    e.srcCurName = u"a.mp4";
    e.id = u"P-1";
    e.status = 3;
    e.err = u"<quoted> & \"odd\"";
    e.lastSync.fileSize = int64_t(5) << 32;
    e.lastSync.md5 = u"abc";
    e.markLast.fileId = u"M1";
    // WriteEntry saves at once: the file exists afterwards and carries the hidden attribute.
    ASSERT_TRUE(doc.WriteEntry(e));
    EXPECT_TRUE(fs::Exists(path));
    EXPECT_TRUE(fs::GetAttributes(path) & fs::kAttrHidden);

    // The same platform id under a new local name updates in place.
    e.srcCurName = u"renamed.mp4";
    e.status = 1;
    ASSERT_TRUE(doc.WriteEntry(e));
    EVD_SYNC_ENTRY other;
    other.srcCurName = u"b.jpg";
    other.id = u"P-2";
    ASSERT_TRUE(doc.WriteEntry(other));

    CSyncXml again;
    ASSERT_TRUE(again.Load(path));
    // Three writes leave two entries, because the second write matched id P-1 and replaced that
    // entry.
    ASSERT_EQ(again.Document()->GetChildren().size(), 2u);
    EVD_SYNC_ENTRY read;
    // The old local name is gone, and the lookup by name ignores case.
    EXPECT_FALSE(again.ReadEntry(u"a.mp4", read));
    ASSERT_TRUE(again.ReadEntry(u"RENAMED.MP4", read));
    EXPECT_EQ(read.id, u"P-1");
    EXPECT_EQ(read.status, 1);
    // Markup characters in the error text and a file size above 32 bits both survive the save and
    // reload.
    EXPECT_EQ(read.err, u"<quoted> & \"odd\"");
    EXPECT_EQ(read.lastSync.fileSize, int64_t(5) << 32);
    EXPECT_EQ(read.markLast.fileId, u"M1");
    EXPECT_NE(again.FindById(u"P-1")->FindChild(u"ProtoPic"), nullptr);
    // An empty name finds no entry.
    EXPECT_EQ(again.FindByName(u""), nullptr);

    // EntryText renders a single entry; parsing that text and reading it with the static ReadEntry
    // gives the entry back without any document.
    std::u16string text = CSyncXml::EntryText(read);
    auto alone = ZBXMLElement::ParseText(text);
    ASSERT_NE(alone, nullptr);
    EVD_SYNC_ENTRY back;
    ASSERT_TRUE(CSyncXml::ReadEntry(alone.get(), back));
    EXPECT_EQ(back.srcCurName, u"renamed.mp4");
}

TEST_F(StoreTest, UnreadableSyncDocumentStartsEmptyAndIsOnlyReplacedOnSave)
{
    std::u16string path = u"D:\\c\\.evd\\Sync_1.xml";
    ASSERT_EQ(fs::CreateDirectoryChain(u"D:\\c\\.evd"), 0u);
    // The file is cut off in the middle of an element, so it cannot be parsed.
    ASSERT_TRUE(fs::WriteFile(path, "<Sync><SyncInfo id='x'"));
    CSyncXml doc;
    // Load still succeeds, with an empty document, and the broken file stays as it was until
    // something is saved.
    ASSERT_TRUE(doc.Load(path));
    EXPECT_TRUE(doc.Document()->GetChildren().empty());
    EXPECT_EQ(*fs::ReadFile(path), "<Sync><SyncInfo id='x'") << "loading never writes";
}
