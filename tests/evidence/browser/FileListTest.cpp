// The disk list: a directory's listing without the library's companions,
// cases at the top of an area, the disk naming rule of new folders, NAS
// area rows with their mount-failure tooltip, and pending sync records that
// leave with their rows.

#include "evidence/browser/CListCtrlLocalFile.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

constexpr Rect kRect{60, 60, 760, 460};

class FileList : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        std::string d = box.Drive('D');
        // a.mp4_first.jpg and the .evd directories are the companions the listing must hide.
        for (auto f : {"/area/a.mp4", "/area/a.mp4_first.jpg", "/area/b.txt", "/area/.evd/case.xml",
                       "/area/新建文件夹/x.txt", "/area/案件甲/.evd/u/case.xml"})
            vel::test::Sandbox::WriteHostFile(d + f, "x");
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            ASSERT_TRUE(list.Create(host, {0, 0, kRect.Width(), kRect.Height()}, 1400));
        });
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        CEVDSqliteDb::Instance().Close();
        GuiTest::TearDown();
    }
    // Sets the directory and whether its top-level directories are cases, loads it, and waits for
    // the list to settle.
    void LoadDir(std::u16string_view dir, bool cases = false)
    {
        ui.Call([&] {
            list.SetDirectory(dir, cases);
            list.Load();
        });
        Settle();
    }
    // Repeats idle waits around a short sleep until the list's detail work is done and its load
    // has finished, or 20 seconds pass. The sleep between the two waits gives work posted from
    // outside the UI thread time to arrive, and the final sleep and wait let the last update
    // paint.
    void Settle()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            robot.WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            robot.WaitIdle();
        } while ((list.DetailBusy() || !list.LoadFinished()) && std::chrono::steady_clock::now() < until);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        robot.WaitIdle();
    }
    // Reads every row's text in one column on the UI thread.
    std::vector<std::u16string> Column(int col)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < list.GetItemCount(); ++i)
                out.push_back(list.GetItemText(i, col));
            return out;
        });
    }

    vel::test::Sandbox box;
    UiThread ui;
    Window host;
    CListCtrlLocalFile list;
};

} // namespace

TEST_F(FileList, ListsTheDirectoryWithoutCompanions)
{
    LoadDir(u"D:\\area");
    // Folders come before files, and the companions hidden by the listing leave four rows.
    EXPECT_EQ(Column(0), (std::vector<std::u16string>{u"新建文件夹", u"案件甲", u"a.mp4", u"b.txt"}));
    EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"文件夹", u"文件夹", u"视频", u"文档"}));
    // Row 2 is a.mp4, written as one byte.
    EXPECT_EQ(Column(2)[2], u"1 B");
    LoadDir(u"D:\\area", true);
    // Loading the same directory with the cases flag turns its top-level directories into cases.
    EXPECT_EQ(Column(1)[0], u"档案") << "at the top of an area directories are cases";
    Keep("FileList.area");
}

TEST_F(FileList, NewFoldersFollowTheDiskNamingRule)
{
    // With no directory loaded, NewFolder refuses with a message. On success it returns an empty
    // string.
    EXPECT_EQ(ui.Call([&] { return list.NewFolder(); }), u"当前目录不允许新建文件夹！");
    LoadDir(u"D:\\area");
    EXPECT_EQ(ui.Call([&] { return list.NewFolder(); }), u"");
    // 新建文件夹 already exists, so the first new folder gets the suffix (1).
    EXPECT_TRUE(fs::IsDirectory(u"D:\\area\\新建文件夹(1)"));
    // Ends the in-place edit of the new row before the next NewFolder.
    ui.Call([&] { list.EndEditing(true); });
    EXPECT_EQ(ui.Call([&] { return list.NewFolder(); }), u"");
    EXPECT_TRUE(fs::IsDirectory(u"D:\\area\\新建文件夹(2)"));
    struct Case
    {
        std::u16string name, ext, expected;
    } cases[] = {{u"新建文件夹", u"", u"新建文件夹(3)"},
                 {u"b.txt", u"", u"b.txt(1)"},
                 {u"b.txt", u".bak", u"b.txt.bak"},
                 {u"c", u"", u"c"}};
    for (auto& c : cases)
        EXPECT_EQ(CListCtrlLocalFile::FreeName(u"D:\\area", c.name, c.ext), c.expected)
            << Utf16ToUtf8(c.name);
    // A directory under a 250-character name leaves too little room for a new folder, so NewFolder
    // refuses with a message.
    std::u16string deep = u"D:\\" + std::u16string(250, u'x');
    fs::CreateDirectoryChain(deep);
    LoadDir(deep);
    EXPECT_EQ(ui.Call([&] { return list.NewFolder(); }), u"当前路径过长，无法继续创建文件夹！");
}

TEST_F(FileList, NasAreasShowTheirMountStateAndPendingSyncsLeaveWithTheirRows)
{
    // The recorded NAS error is the one the personal row's tooltip reports.
    CEVDSqliteDb::Instance().SetSetting(kSecNas, u"ERRCODE", u"16777229", false, true); // 0x100000D
    LOCAL_FILE_INFO pub, person;
    // Area rows are set directly, not loaded from disk. The personal one has no path.
    pub.kind = person.kind = kKindNasArea;
    pub.area = 2;
    pub.name = u"公共档案";
    pub.path = u"\\\\nas\\public";
    person.area = 3;
    person.name = u"个人档案";
    ui.Call([&] {
        list.SetAreaRows({pub, person});
        list.Load();
    });
    Settle();
    auto names = Column(0);
    ASSERT_EQ(names.size(), 2u);
    // The test does not assume an order; the personal row is located by name.
    int personRow = names[0] == u"个人档案" ? 0 : 1;
    EXPECT_EQ(names[1 - personRow], u"公共档案");
    // The rename is refused whichever area row 0 is.
    EXPECT_FALSE(ui.Call([&] { return list.BeginEdit(0, 0, false); })) << "an area row is never renamed";
    // Two moves a pixel apart let the list see a hover before time advances. Rows here are 62
    // pixels high, so row 1's point is y = 60 + 1 + 22 + 62 + 30 = 175.
    robot.MoveTo({kRect.left + 100, kRect.top + 1 + 22 + 62 * personRow + 30});
    robot.MoveTo({kRect.left + 102, kRect.top + 1 + 22 + 62 * personRow + 30});
    robot.AdvanceTime(1000);
    std::u16string tip = ui.Call([&] { return list.ToolTipCtrl().ShownText(); });
    EXPECT_TRUE(tip.starts_with(u"挂载失败，原因:")) << Utf16ToUtf8(tip);
    Keep("FileList.nas_areas");

    LoadDir(u"D:\\area");
    LOCAL_FILE_INFO pending;
    pending.path = u"D:\\area\\b.txt";
    ui.Call([&] {
        // A pending sync record for b.txt is added to the loaded list.
        list.AddPendingSync(pending);
        EXPECT_EQ(list.PendingSyncCount(), 1u);
        // The path is given in another letter case. The row and its pending record still leave
        // together.
        list.RemoveRowByPath(u"D:\\AREA\\b.txt");
        EXPECT_EQ(list.PendingSyncCount(), 0u);
        EXPECT_EQ(list.FindRowByPath(u"D:\\area\\b.txt"), -1);
    });
}

TEST_F(FileList, RowsCarryTheSyncStateTheirDirectorysDocumentGives)
{
    EVD_SYNC_CONFIG outer{-1, 1, u"", u"p", u"D:\\", u"remote"};
    EVD_SYNC_CONFIG own{-1, 1, u"张三", u"p", u"D:\\area", u"remote"};
    ASSERT_TRUE(CEVDSyncDb::Instance().AddConfig(outer));
    ASSERT_TRUE(CEVDSyncDb::Instance().AddConfig(own));
    CSyncXml doc;
    // The description document of the area's own configuration, for user 张三, is where row states
    // come from.
    ASSERT_TRUE(doc.Load(SyncDescriptionPath(u"D:\\area", u"张三", own.ID)));
    EVD_SYNC_ENTRY done, failed;
    // A done entry (status 1) is written under the upper-case name, and a failed entry (status 9)
    // carries its error text.
    done.srcCurName = u"A.MP4"; // names compare without regard to case
    done.status = 1;
    failed.srcCurName = u"b.txt";
    failed.status = 9;
    failed.err = u"网络中断";
    ASSERT_TRUE(doc.WriteEntry(done));
    ASSERT_TRUE(doc.WriteEntry(failed));
    // c.txt has no entry in the document. It shows state 2, while the folder shows 0.
    vel::test::Sandbox::WriteHostFile(box.Drive('D') + "/area/c.txt", "x");

    LoadDir(u"D:\\area");
    struct Want
    {
        const char16_t* name;
        int32_t state;
    } want[] = {{u"新建文件夹", 0}, {u"a.mp4", 1}, {u"b.txt", 9}, {u"c.txt", 2}};
    for (auto& w : want)
        ui.Call([&] {
            const LOCAL_FILE_INFO* info =
                list.Info(list.FindRowByPath(std::u16string(u"D:\\area\\") + w.name));
            ASSERT_TRUE(info) << Utf16ToUtf8(w.name);
            EXPECT_EQ(info->syncState, w.state) << Utf16ToUtf8(w.name);
            EXPECT_EQ(info->syncCfgId, own.ID) << "the nearest configuration is the row's";
        });
    int row = ui.Call([&] { return list.FindRowByPath(u"D:\\area\\b.txt"); });
    robot.MoveTo({kRect.left + 100, kRect.top + 1 + 22 + 62 * row + 30});
    robot.MoveTo({kRect.left + 102, kRect.top + 1 + 22 + 62 * row + 30});
    robot.AdvanceTime(1000);
    // A failed row's tooltip carries the entry's error text.
    EXPECT_EQ(ui.Call([&] { return list.ToolTipCtrl().ShownText(); }), u"同步失败：网络中断");
    Keep("FileList.sync_badges");
}
