// The settings dialog driven as an operator drives it: the link of the
// path page opens the system's folder picker, a folder is chosen there and
// confirmed; what is stored, the notice and its colour are checked. Then
// clearing the sync settings, the layout of the pages, and the dialog the
// library opens by itself when it finds no library folder for new data.

#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdSettingsDialog.h"
#include "evidence/core/EvdTree.h"
#include "evidence/dialogs/CDlgConfig.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Input.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"

#include "platform/gui/GuiTest.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

std::vector<std::u16string> LibraryFolders()
{
    std::vector<EVD_CFG_HISTORY> rows;
    CEVDSqliteDb::Instance().ListHistory(u"TOTAL", u"CASE_PATH", rows, true);
    std::vector<std::u16string> out;
    for (auto& r : rows)
        out.push_back(r.VALUE);
    return out;
}

Point Centre(const Rect& screen)
{
    return {(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
}

// Whether some pixel of a screen area is close to a colour (text is drawn
// with smoothed edges, so its core pixels carry the colour).
bool AreaShows(const Rect& screen, gfx::Color colour)
{
    gfx::Bitmap b = Screen::Composite(screen);
    int r = gfx::RedOf(colour), g = gfx::GreenOf(colour), bl = gfx::BlueOf(colour);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            uint32_t p = b.Pixel(x, y);
            int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
            if (std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - bl) < 24)
                return true;
        }
    return false;
}

class ConfigDialog : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        ASSERT_TRUE(CEVDSyncDb::Instance().Open());
        box->Drive('D');
        box->Drive('E');
        fs::SetFreeSpaceProvider([](std::u16string_view) -> std::optional<uint64_t> { return 200 * kGiB; });
        SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            questions.push_back(r.text);
            return answer;
        });
    }
    void TearDown() override
    {
        CloseDialog();
        SetSettingsDialogRunner({});
        SetMessageBoxPresenter({});
        fs::SetFreeSpaceProvider({});
        CEVDSyncDb::Instance().Close();
        CEVDSqliteDb::Instance().Close();
        GuiTest::TearDown();
        box.reset();
    }

    void Open()
    {
        dlg = std::make_unique<CDlgConfig>();
        ui.Post([this] { result = dlg->DoModal(nullptr); });
        robot.WaitIdle();
        ASSERT_TRUE(ui.Call([&] { return dlg->IsModalRunning(); }));
    }
    void CloseDialog()
    {
        if (dlg && ui.Call([&] { return dlg->IsModalRunning(); })) {
            ui.Call([&] { dlg->EndDialog(gui::kIdCancel); });
            robot.WaitIdle();
        }
    }
    void ClickLink(CDlgOptionPage& page)
    {
        Rect link = ui.Call([&] { return page.Link().ClientToScreen(page.Link().LinkRect(0)); });
        ASSERT_FALSE(link.IsEmpty());
        robot.Click(Centre(link));
    }
    // The folder picker is up: choose `folder` in its tree and confirm
    // with Enter, as a person does (or Escape when `folder` is empty).
    void Choose(std::u16string_view folder)
    {
        bool picked = ui.Call([&] {
            auto* picker = dynamic_cast<FolderBrowseDialog*>(Window::FromHandle(GetActiveWindow()));
            return picker && (folder.empty() || picker->SelectPath(folder));
        });
        ASSERT_TRUE(picked) << Utf16ToUtf8(folder);
        robot.Key(folder.empty() ? kVkEscape : kVkReturn);
    }
    Rect NoticeOnScreen(CDlgOptionPage& page)
    {
        return ui.Call([&] { return page.ClientToScreen(page.NoticeRect()); });
    }
    void ClearFolders()
    {
        std::vector<EVD_CFG_HISTORY> rows;
        CEVDSqliteDb::Instance().ListHistory(u"TOTAL", u"CASE_PATH", rows, true);
        for (auto& r : rows)
            CEVDSqliteDb::Instance().DeleteHistory(r.ID, true);
    }
    void AddFolder(const std::u16string& dir)
    {
        ASSERT_TRUE(CEVDSqliteDb::Instance().AddHistory(u"TOTAL", u"CASE_PATH", dir, true));
    }
    static void MakeDir(const std::u16string& dir)
    {
        ASSERT_TRUE(fs::DirectoryChainOk(fs::CreateDirectoryChain(dir)));
    }

    std::unique_ptr<vel::test::Sandbox> box = std::make_unique<vel::test::Sandbox>();
    UiThread ui;
    std::unique_ptr<CDlgConfig> dlg;
    std::atomic<int> result{-2};
    std::vector<std::u16string> questions;
    int answer = evd::kIdYes;
};

} // namespace

TEST(ConfigDialogPaths, Normalising)
{
    struct Case
    {
        std::u16string chosen, stored;
    } cases[] = {
        {u"D:\\Evidence", u"D:\\Evidence\\VelCaseLib"},
        {u"D:\\Evidence\\velcaselib", u"D:\\Evidence\\velcaselib"},
        {u"D:\\Evidence/VELCASELIB", u"D:\\Evidence/VELCASELIB"},
        {u"D:\\", u"D:\\VelCaseLib"}, // a drive root: no doubled separator
        {u"D:\\a\\\\b\\", u"D:\\a\\b\\VelCaseLib"},
        {u"D:\\MyVelCaseLib", u"D:\\MyVelCaseLib\\VelCaseLib"},
        {u"\\\\nas\\share", u"\\\\nas\\share\\VelCaseLib"}, // a network path keeps its start
    };
    for (auto& c : cases)
        EXPECT_EQ(CDlgOptionPagePath::NormaliseLibraryPath(c.chosen), c.stored) << Utf16ToUtf8(c.chosen);
}

// Each row: library folders configured before, the folder chosen in the
// picker, what is stored afterwards and the notice (empty: the grey hint).
TEST_F(ConfigDialog, AddingALibraryFolderThroughThePicker)
{
    const std::u16string dir89 = u"D:\\" + std::u16string(40, u'a') + u"\\" + std::u16string(45, u'b');
    const std::u16string dir90 = u"D:\\" + std::u16string(40, u'a') + u"\\" + std::u16string(46, u'b');
    ASSERT_EQ(dir89.size() + 11, 100u);
    struct Case
    {
        const char* what;
        std::vector<std::u16string> before;
        std::u16string chosen;
        std::vector<std::u16string> after;
        std::u16string notice;
    } cases[] = {
        {"the library folder is appended", {}, u"D:\\Evidence", {u"D:\\Evidence\\VelCaseLib"}, u""},
        {"a library folder already", {}, u"D:\\Evidence\\velcaselib", {u"D:\\Evidence\\velcaselib"}, u""},
        {"another drive",
         {u"D:\\VelCaseLib"},
         u"E:\\Cases",
         {u"D:\\VelCaseLib", u"E:\\Cases\\VelCaseLib"},
         u""},
        {"one library folder per drive",
         {u"d:\\VelCaseLib"},
         u"D:\\Evidence",
         {u"d:\\VelCaseLib"},
         u"D 磁盘已配置档案库！"},
        {"100 characters", {}, dir89, {dir89 + u"\\VelCaseLib"}, u""},
        {"101 characters", {}, dir90, {}, u"路径过长，不利于后续使用！"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFolders();
        for (auto& b : c.before)
            AddFolder(b);
        MakeDir(c.chosen);
        Open();
        CDlgOptionPagePath& page = dlg->PathPage();
        ClickLink(page);
        Choose(c.chosen);
        EXPECT_EQ(LibraryFolders(), c.after);
        EXPECT_EQ(ui.Call([&] { return page.Notice(); }), c.notice);
        EXPECT_EQ(ui.Call([&] { return page.PathList().GetItemCount(); }), int(c.after.size()));
        // A refusal in red, else the grey hint; the dialog stays open.
        Rect notice = NoticeOnScreen(page);
        EXPECT_EQ(AreaShows(notice, gfx::Rgb(222, 0, 0)), !c.notice.empty());
        EXPECT_EQ(AreaShows(notice, gfx::Rgb(102, 102, 102)), c.notice.empty());
        EXPECT_TRUE(ui.Call([&] { return dlg->IsModalRunning(); }));
        if (std::string(c.what) == "one library folder per drive")
            Keep("ConfigDialog.SecondFolderOnDriveD");
        CloseDialog();
    }
}

TEST_F(ConfigDialog, CancellingThePickerStoresNothingAndClearsTheNotice)
{
    AddFolder(u"D:\\VelCaseLib");
    MakeDir(u"D:\\Other");
    Open();
    CDlgOptionPagePath& page = dlg->PathPage();
    ClickLink(page);
    Choose(u"D:\\Other");
    ASSERT_EQ(ui.Call([&] { return page.Notice(); }), u"D 磁盘已配置档案库！");
    ClickLink(page);
    Choose(u"");
    EXPECT_EQ(ui.Call([&] { return page.Notice(); }), u"");
    EXPECT_EQ(LibraryFolders(), std::vector<std::u16string>{u"D:\\VelCaseLib"});
    EXPECT_TRUE(AreaShows(NoticeOnScreen(page), gfx::Rgb(102, 102, 102)));
}

TEST_F(ConfigDialog, AStoreThatRefusesTheFolderSaysSo)
{
    MakeDir(u"D:\\Evidence");
    Open();
    CDlgOptionPagePath& page = dlg->PathPage();
    // The store cannot write any more (its connection is gone).
    CEVDSqliteDb::Instance().Close();
    ClickLink(page);
    Choose(u"D:\\Evidence");
    EXPECT_EQ(ui.Call([&] { return page.Notice(); }), u"配置失败！");
    ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
    EXPECT_TRUE(LibraryFolders().empty());
}

TEST_F(ConfigDialog, ClearingSyncSettings)
{
    // An empty list asks nothing.
    Open();
    CDlgOptionPageSync& page = dlg->SyncPage();
    ui.Call([&] { page.RunAction(); });
    EXPECT_TRUE(questions.empty());
    CloseDialog();

    auto& sync = CEVDSyncDb::Instance();
    EVD_SYNC_CONFIG nas{-1, 1, u"operator", u"platform", u"D:\\VelCaseLib", u"\\\\nas\\public"};
    EVD_SYNC_CONFIG platform{-1, 2, u"operator", u"platform", u"D:\\Cases", u"平台存储"};
    ASSERT_TRUE(sync.AddConfig(nas));
    ASSERT_TRUE(sync.AddConfig(platform));
    EVD_SYNC_INFO info{-1, platform.ID, 7, u"<sync/>"};
    ASSERT_TRUE(sync.AddSyncInfo(info));

    // Refused: nothing changes.
    answer = evd::kIdNo;
    Open();
    ASSERT_EQ(ui.Call([&] { return dlg->SyncPage().SyncList().GetItemCount(); }), 2);
    ui.Call([&] { dlg->SyncPage().RunAction(); });
    ASSERT_EQ(questions, std::vector<std::u16string>{u"您将取消所有同步设置，是否继续？"});
    std::vector<EVD_SYNC_CONFIG> left;
    sync.AllConfigs(left);
    EXPECT_EQ(left.size(), 2u);

    // Confirmed: every setting goes, a platform sync with its file records.
    answer = evd::kIdYes;
    ui.Call([&] { dlg->SyncPage().RunAction(); });
    std::vector<EVD_SYNC_CONFIG> after;
    sync.AllConfigs(after);
    EXPECT_TRUE(after.empty());
    EVD_SYNC_INFO gone;
    EXPECT_FALSE(sync.GetSyncInfo(platform.ID, 7, gone) && gone.ID >= 0);
    EXPECT_EQ(ui.Call([&] { return dlg->SyncPage().SyncList().GetItemCount(); }), 0);
}

TEST_F(ConfigDialog, PagesLayOutListLinkAndNotice)
{
    AddFolder(u"D:\\VelCaseLib");
    EVD_SYNC_CONFIG nas{-1, 1, u"operator", u"platform", u"D:\\VelCaseLib", u"\\\\nas\\public"};
    ASSERT_TRUE(CEVDSyncDb::Instance().AddConfig(nas));
    Open();
    EXPECT_EQ(ui.Call([&] { return dlg->Text(); }), u"参数设置");
    // The path page shows first.
    EXPECT_TRUE(ui.Call([&] { return dlg->PathPage().IsVisible() && !dlg->SyncPage().IsVisible(); }));
    for (CDlgOptionPage* page :
         {static_cast<CDlgOptionPage*>(&dlg->PathPage()), static_cast<CDlgOptionPage*>(&dlg->SyncPage())}) {
        ui.Call([&] {
            Rect client = page->ClientRect();
            Window* list = page->ChildById(99);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->RectInParent(), (Rect{0, 0, client.Width(), client.Height() - 24}));
            Rect link = page->Link().RectInParent();
            EXPECT_EQ(link.right, client.Width() - 4);
            EXPECT_EQ(link.bottom, client.Height() - 4);
            EXPECT_EQ(page->NoticeRect(), (Rect{4, client.Height() - 24, link.left, client.Height()}));
        });
    }
    EXPECT_EQ(ui.Call([&] { return dlg->PathPage().ShownNotice(); }),
              u"提示：系统将在磁盘保留1G空间不使用。");
    EXPECT_EQ(ui.Call([&] { return dlg->SyncPage().ShownNotice(); }), u"提示：删除后同步将停止。");
    EXPECT_TRUE(AreaShows(NoticeOnScreen(dlg->PathPage()), gfx::Rgb(102, 102, 102)));
    Keep("ConfigDialog.PathPage");

    // OK applies both pages and closes.
    Rect ok = ui.Call([&] { return dlg->Item(gui::kIdOk)->WindowRect(); });
    robot.Click(Centre(ok));
    EXPECT_FALSE(ui.Call([&] { return dlg->IsModalRunning(); }));
    EXPECT_EQ(result, gui::kIdOk);
}

TEST_F(ConfigDialog, DeletingALibraryFolderReachesTheDialog)
{
    AddFolder(u"D:\\VelCaseLib");
    MakeDir(u"D:\\Other");
    int32_t id = ui.Call([] {
        std::vector<EVD_CFG_HISTORY> rows;
        CEVDSqliteDb::Instance().ListHistory(u"TOTAL", u"CASE_PATH", rows, true);
        return rows.at(0).ID;
    });
    Open();
    CDlgOptionPagePath& page = dlg->PathPage();
    ClickLink(page);
    Choose(u"D:\\Other");
    ASSERT_FALSE(ui.Call([&] { return page.Notice(); }).empty());
    // Focus the row, then its delete button, answered Yes.
    // The first row: below the 22-pixel header, 24 pixels high.
    Rect list = ui.Call([&] { return page.PathList().WindowRect(); });
    robot.Click({list.left + 60, list.top + 1 + 22 + 12});
    robot.AdvanceTime(1000);
    Rect del = ui.Call([&] { return page.PathList().ClientToScreen(page.PathList().DeleteButtonRect()); });
    ASSERT_FALSE(del.IsEmpty());
    robot.Click(Centre(del));
    EXPECT_EQ(ui.Call([&] { return dlg->DeletedPathIds(); }), std::vector<int32_t>{id});
    EXPECT_TRUE(LibraryFolders().empty());
    // The refusal named a drive that holds no library folder any more.
    EXPECT_EQ(ui.Call([&] { return page.Notice(); }), u"");
}

// The library opens the dialog by itself when it finds no library folder
// for new data, once, and searches again.
TEST_F(ConfigDialog, OpenedByTheLibraryWhenNoFolderIsUsable)
{
    std::atomic<int> runs{0};
    SetSettingsDialogRunner([&](uintptr_t owner) {
        ++runs;
        CDlgConfig::Run(owner);
    });
    struct Case
    {
        const char* what;
        std::u16string chosen; // empty: the operator closes the dialog without adding one
        std::u16string root;
    } cases[] = {
        {"a folder is added", u"D:\\Evidence", u"D:\\Evidence\\VelCaseLib"},
        {"nothing is added", u"", u""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFolders();
        runs = 0;
        std::atomic<bool> done{false};
        std::u16string root;
        int32_t rootId = -1;
        ui.Post([&] {
            root = CurrentLibraryRoot(-1, rootId);
            done = true;
        });
        robot.WaitIdle();
        ASSERT_EQ(runs, 1);
        ASSERT_FALSE(done);
        auto* shown =
            ui.Call([] { return dynamic_cast<CDlgConfig*>(Window::FromHandle(GetActiveWindow())); });
        ASSERT_NE(shown, nullptr);
        if (!c.chosen.empty()) {
            MakeDir(c.chosen);
            ClickLink(shown->PathPage());
            Choose(c.chosen);
        }
        Rect ok = ui.Call([&] { return shown->Item(gui::kIdOk)->WindowRect(); });
        robot.Click(Centre(ok));
        ASSERT_TRUE(done);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(root, c.root);
        if (!c.root.empty()) {
            EXPECT_GE(rootId, 1);
            EXPECT_EQ(CEVDSqliteDb::Instance().GetSettingInt(u"TOTAL", u"CUR_PATH", true), rootId);
            // With a usable folder the library asks no more.
            int32_t again = -1;
            EXPECT_EQ(ui.Call([&] { return CurrentLibraryRoot(-1, again); }), c.root);
            EXPECT_EQ(runs, 1);
        }
    }

    // A worker nobody answers (the copy engine's) finds none and goes on.
    ClearFolders();
    runs = 0;
    std::u16string root = u"?";
    std::thread worker([&] {
        NoLibraryRootPrompt noPrompt;
        int32_t id = -1;
        root = CurrentLibraryRoot(-1, id);
    });
    worker.join();
    EXPECT_EQ(root, u"");
    EXPECT_EQ(runs, 0);
}
