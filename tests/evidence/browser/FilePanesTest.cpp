// The disk panes of the library window on a sandbox, driven by the robot:
// the online cases on NAS areas the host tool points at folders under the
// UNC root, the platform resources, and the local files with their links.
// The NAS settings are written the way a mounter would, through evdhost.

#include "evidence/browser/CLocalCaseTopToolbarWnd.h"
#include "evidence/browser/CLocalFileWnd.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/browser/CNetCaseWnd.h"
#include "evidence/browser/CPlatformResWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdSearchFilter.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Menu.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"
#include "tests/evidence/browser/PaneFixture.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// Runs an evdhost set-up command; its exit status.
int Host(const std::string& args)
{
    // Shell output is discarded; only the command's status is returned, and callers expect 0.
    return vel::test::RunCommand(std::string(EVDHOST) + " " + args + " >/dev/null 2>&1");
}

// Before the store is opened, SetUp builds three trees. The first is an NAS public area with two
// cases and a text file under the sandbox's unc directory. The second is Snapshot and Record
// platform folders on C, with no Clip. The third is a work folder on D with a report and a
// subfolder.
class FilePanes : public vel::evd::test::PaneFixture
{
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        std::string unc = box.Root() + "/unc";
        for (auto f : {"/nas/public/案件甲/现场/a.jpg", "/nas/public/案件甲/笔录.txt",
                       "/nas/public/案件乙/b.mp4", "/nas/public/readme.txt"})
            vel::test::Sandbox::WriteHostFile(unc + f, "x");
        std::string c = box.Drive('C');
        vel::test::Sandbox::WriteHostFile(c + "/Velmora/Snapshot/s1.jpg", "x");
        vel::test::Sandbox::WriteHostFile(c + "/Velmora/Record/r1.mp4", "x");
        std::string d = box.Drive('D');
        vel::test::Sandbox::WriteHostFile(d + "/work/报告.txt", "x");
        vel::test::Sandbox::WriteHostFile(d + "/work/现场/c.txt", "x");
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
    }
    void TearDown() override
    {
        // Destroys the host only when Open ran and the test has not destroyed it already; tests
        // that destroy it clear `created`.
        if (created)
            ui.Call([&] { host.Destroy(); });
        CEVDSqliteDb::Instance().Close();
        PaneFixture::TearDown();
    }
    // The library window with online cases allowed.
    void Open(int mode = CLocalWnd::kModeNetCases)
    {
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            wnd = std::make_unique<CLocalWnd>();
            ASSERT_TRUE(wnd->Create({0, 0, kRect.Width(), kRect.Height()}, &host, mode));
        });
        created = true;
        robot.WaitIdle();
    }
    // The public area at \\nas\public, no personal area, the workstation
    // connection failure recorded.
    void MountPublic()
    {
        // Sets user 张三 and leaves the personal path empty.
        ASSERT_EQ(Host("nas --public '\\\\nas\\public' --person '' --user 张三 --error 0x100000D"), 0);
    }
    // Each pane ID used here is cast to the shared file-pane base.
    CLocalFileBaseWnd& Pane(int id) { return *static_cast<CLocalFileBaseWnd*>(wnd->Pane(id)); }
    CNetCaseWnd& Net() { return static_cast<CNetCaseWnd&>(Pane(CLocalWnd::kPaneNetCases)); }
    // Selects the pane, then waits until its list has loaded.
    void Show(int id)
    {
        ui.Call([&] { wnd->SelectPane(id); });
        Settle(id);
    }
    void Settle(int id) { SettleList(Pane(id).FileList()); }
    std::vector<std::u16string> Column(int id, int col = 0) { return ColumnOf(Pane(id).FileList(), col); }
    std::vector<std::u16string> PathTexts(int id) { return PathTextsOf(Pane(id)); }
    // The location text behind each path-bar node, used to show two spellings of a path lead to
    // the same data.
    std::vector<std::u16string> PathData(int id)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < Pane(id).PathBar().NodeCount(); ++i)
                out.push_back(Pane(id).PathBar().Node(i)->data);
            return out;
        });
    }
    std::vector<std::u16string> TreeLabels() { return TreeLabelsOf(*wnd); }
    // Returns -1 when no row has the name; callers assert on it.
    int RowOf(int id, std::u16string_view name)
    {
        auto names = Column(id);
        auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : int(it - names.begin());
    }
    // Rows are clicked further into their name than the case list's.
    static Point RowPoint(int row, int dx = 120) { return PaneFixture::RowPoint(row, dx); }
    void ClickRow(int id, std::u16string_view name)
    {
        int row = RowOf(id, name);
        ASSERT_GE(row, 0) << Utf16ToUtf8(name);
        robot.Click(RowPoint(row));
        // Time advances after each click. Two ClickRow calls on the same row therefore arrive as
        // separate slow clicks, which start a rename, rather than a double click.
        robot.AdvanceTime(600);
    }
    void OpenRow(int id, std::u16string_view name)
    {
        int row = RowOf(id, name);
        ASSERT_GE(row, 0) << Utf16ToUtf8(name);
        // A double click opens the row, and the pane is waited on since opening loads a new
        // listing.
        robot.DoubleClick(RowPoint(row));
        robot.AdvanceTime(600);
        Settle(id);
    }
    void Command(int id, uint32_t command)
    {
        // Sends the command straight to the pane, as a menu or toolbar would, then waits for its
        // list.
        ui.Call([&] { Pane(id).Send(kWmCommand, WParam(command), 0); });
        Settle(id);
    }
    std::u16string Setting(const char16_t* sec, const char16_t* key)
    {
        return CEVDSqliteDb::Instance().GetSetting(sec, key, true);
    }

    Window host;
    std::unique_ptr<CLocalWnd> wnd;
    bool created = false;
};

} // namespace

// The online cases appear in the tree with a public area or either of two error codes. Mode 0
// never has them, even with a public area.
TEST_F(FilePanes, OnlineCasesInTheTreeOnlyWithAPublicAreaOrAWorkstationFailure)
{
    struct Case
    {
        const char* settings;
        int mode;
        std::vector<std::u16string> tree;
    } cases[] = {
        {"--public '' --error ''", CLocalWnd::kModeNetCases, {u"离线档案", u"本地资料", u"平台资料"}},
        {"--public '' --error 0x100000D",
         CLocalWnd::kModeNetCases,
         {u"离线档案", u"在线档案", u"本地资料", u"平台资料"}},
        {"--public '' --error 0x100000E",
         CLocalWnd::kModeNetCases,
         {u"离线档案", u"在线档案", u"本地资料", u"平台资料"}},
        {"--public '' --error 0x100000C", CLocalWnd::kModeNetCases, {u"离线档案", u"本地资料", u"平台资料"}},
        {"--public '\\\\nas\\public' --error ''",
         CLocalWnd::kModeNetCases,
         {u"离线档案", u"在线档案", u"本地资料", u"平台资料"}},
        {"--public '\\\\nas\\public' --error ''", 0, {u"离线档案", u"本地资料", u"平台资料"}},
    };
    for (auto& c : cases) {
        // The NAS settings are rewritten through the host tool before each fresh window, and the
        // window is destroyed after each case.
        ASSERT_EQ(Host(std::string("nas ") + c.settings), 0);
        Open(c.mode);
        EXPECT_EQ(TreeLabels(), c.tree) << c.settings << " mode " << c.mode;
        EXPECT_EQ(wnd->Pane(CLocalWnd::kPaneNetCases) != nullptr, c.mode != 0);
        if (c.tree.size() == 4)
            Keep("FilePanes.tree_with_online_cases");
        ui.Call([&] { host.Destroy(); });
        created = false;
    }
}

// An open window re-reads the NAS settings on a timer, so a mount made later offers the pane after
// kTreeCheckMs.
TEST_F(FilePanes, TheTreeFollowsTheNasSettingsWrittenWhileItIsOpen)
{
    const std::vector<std::u16string> without{u"离线档案", u"本地资料", u"平台资料"};
    const std::vector<std::u16string> with{u"离线档案", u"在线档案", u"本地资料", u"平台资料"};
    ASSERT_EQ(Host("nas --public '' --error ''"), 0);
    Open();
    EXPECT_EQ(TreeLabels(), without);
    // A mount while the window is open: the next check offers the pane.
    MountPublic();
    robot.AdvanceTime(CLocalWnd::kTreeCheckMs);
    EXPECT_EQ(TreeLabels(), with) << "checked again on the window's timer";
    // Clicking the online item selects its pane and reads the root again, now with the public
    // area's path.
    robot.Click({kRect.left + 60, kRect.top + 40 + 32 + 16}); // its item: the root, read again
    Settle(CLocalWnd::kPaneNetCases);
    EXPECT_EQ(ui.Call([&] { return wnd->CurrentPane(); }), wnd->Pane(CLocalWnd::kPaneNetCases));
    EXPECT_EQ(Column(CLocalWnd::kPaneNetCases), (std::vector<std::u16string>{u"公共档案", u"个人档案"}));
    EXPECT_EQ(ui.Call([&] { return Net().FileList().Info(0)->path; }), u"\\\\nas\\public")
        << "the public area mounted now";

    // Unmounted while the online root is shown: its refresh withdraws the
    // pane at once and the offline cases take its place.
    ASSERT_EQ(Host("nas --public '' --error ''"), 0);
    // A refresh of the online root notices the unmount at once and moves to the offline cases,
    // with the tree selection following.
    Command(CLocalWnd::kPaneNetCases, CLocalBaseWnd::kCmdRefresh);
    EXPECT_EQ(TreeLabels(), without) << "before any timer";
    EXPECT_EQ(ui.Call([&] { return wnd->CurrentPane(); }), wnd->Pane(CLocalWnd::kPaneCases));
    EXPECT_EQ(ui.Call([&] { return wnd->Tree().GetItemText(wnd->Tree().GetSelectedItem()); }), u"离线档案");
    EXPECT_FALSE(ui.Call([&] { return Net().IsVisible(); }));

    // A workstation failure recorded later offers it again, in its place.
    ASSERT_EQ(Host("nas --public '' --error 0x100000E"), 0);
    // The pane comes back on the next timer but does not take over the pane being shown.
    robot.AdvanceTime(CLocalWnd::kTreeCheckMs);
    EXPECT_EQ(TreeLabels(), with);
    EXPECT_EQ(ui.Call([&] { return wnd->CurrentPane(); }), wnd->Pane(CLocalWnd::kPaneCases))
        << "the pane shown stays";
}

TEST_F(FilePanes, OnlineRootShowsBothAreasWithTheMountFailureAsTooltip)
{
    MountPublic();
    Open();
    Show(CLocalWnd::kPaneNetCases);
    CNetCaseWnd& net = Net();
    // The panes' texts are their class names, and the online list's control ID is 10002.
    EXPECT_EQ(ui.Call([&] { return net.Text(); }), u"CNetCaseWnd");
    EXPECT_EQ(ui.Call([&] { return wnd->Pane(CLocalWnd::kPanePlatform)->Text(); }), u"CPlatformResWnd");
    EXPECT_EQ(ui.Call([&] { return net.FileList().Id(); }), 10002);
    EXPECT_EQ(Column(CLocalWnd::kPaneNetCases), (std::vector<std::u16string>{u"公共档案", u"个人档案"}))
        << "both areas, the personal one not mounted";
    EXPECT_EQ(PathTexts(CLocalWnd::kPaneNetCases), (std::vector<std::u16string>{u"在线档案"}));
    ZBToolBar* caseBar = net.CaseToolbar();
    // At the online root only the case bar is shown, with anchors 7 to 10 disabled and no context
    // menu.
    EXPECT_EQ(ui.Call([&] { return net.Band()->ShownBars(); }), uint32_t(CLocalCaseTopToolbarWnd::kCaseBar));
    for (int anchor : {7, 8, 9, 10})
        EXPECT_FALSE(Enabled(caseBar, anchor)) << "nothing to do at the root, anchor " << anchor;
    EXPECT_FALSE(ui.Call([&] { return net.BuildContextMenu().has_value(); })) << "no menu at the root";

    // Hovering the unmounted personal row shows the recorded failure. Double-clicking it leaves
    // the pane at its root.
    int person = RowOf(CLocalWnd::kPaneNetCases, u"个人档案");
    robot.MoveTo(RowPoint(person, 100));
    robot.MoveTo(RowPoint(person, 102));
    robot.AdvanceTime(1000);
    EXPECT_EQ(ui.Call([&] { return net.FileList().ToolTipCtrl().ShownText(); }),
              u"挂载失败，原因:连接档案工作站失败！");
    Keep("FilePanes.online_root");
    OpenRow(CLocalWnd::kPaneNetCases, u"个人档案");
    EXPECT_TRUE(ui.Call([&] { return net.AtRoot(); })) << "an area that is not mounted does not open";
}

TEST_F(FilePanes, OnlineAreaListsCasesAndTheToolbarsFollowTheLevel)
{
    MountPublic();
    Open();
    Show(CLocalWnd::kPaneNetCases);
    const int id = CLocalWnd::kPaneNetCases;
    CNetCaseWnd& net = Net();
    OpenRow(id, u"公共档案");
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"在线档案", u"公共档案"}));
    // At the top of the public area the two case directories are cases and readme.txt is a
    // document.
    EXPECT_EQ(Column(id, 1), (std::vector<std::u16string>{u"档案", u"档案", u"文档"}));
    ZBToolBar* caseBar = net.CaseToolbar();
    EXPECT_TRUE(Enabled(caseBar, 7));
    // Anchor 7 is enabled without a selection; anchors 9 and 10 wait for a case to be selected.
    EXPECT_FALSE(Enabled(caseBar, 9)) << "totop needs a case";
    ClickRow(id, u"案件乙");
    robot.AdvanceTime(600);
    EXPECT_TRUE(Enabled(caseBar, 9));
    EXPECT_TRUE(Enabled(caseBar, 10));
    // With nothing selected at the top of an area the menu is the cases'
    // one, with only 刷新(&E) enabled.
    robot.Click({kRect.left + 400, kRect.top + 560}); // below the rows
    auto menu = ui.Call([&] { return net.BuildContextMenu(); });
    ASSERT_TRUE(menu);
    ASSERT_NE(menu->Find(CLocalBaseWnd::kCmdCaseOpen), nullptr) << "操作档案";
    for (int i = 0; i < menu->Count(); ++i) {
        const MenuItem* item = menu->ItemAt(i);
        if (!item->IsSeparator()) {
            EXPECT_EQ(item->IsEnabled(), item->id == CLocalBaseWnd::kCmdRefresh) << Utf16ToUtf8(item->text);
        }
    }

    OpenRow(id, u"案件甲");
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"在线档案", u"公共档案", u"案件甲"}));
    // Inside a case the file bar replaces the case bar and directories are folders.
    EXPECT_EQ(ui.Call([&] { return net.Band()->ShownBars(); }), uint32_t(CLocalCaseTopToolbarWnd::kFileBar));
    EXPECT_EQ(Column(id, 1), (std::vector<std::u16string>{u"文件夹", u"文档"})) << "below the top, folders";
    OpenRow(id, u"现场");
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"a.jpg"}));
    Keep("FilePanes.online_folder");
    // Backspace goes up one level and selects the folder it came from.
    robot.Key(kVkBack);
    Settle(id);
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"在线档案", u"公共档案", u"案件甲"}));
    EXPECT_EQ(ui.Call([&] { return net.FileList().GetSelectedItems(); }), std::vector<int>{0})
        << "the folder left is selected";
    // Two more Backspaces reach the root: case, then area, then root.
    robot.Key(kVkBack);
    robot.Key(kVkBack);
    Settle(id);
    EXPECT_TRUE(ui.Call([&] { return net.AtRoot(); }));
    robot.Key(kVkBack);
    Settle(id);
    EXPECT_TRUE(ui.Call([&] { return net.AtRoot(); })) << "Backspace at the root does nothing";
}

TEST_F(FilePanes, ALocationWithSlashesGivesTheSamePathAsWithBackslashes)
{
    MountPublic();
    Open();
    Show(CLocalWnd::kPaneNetCases);
    const int id = CLocalWnd::kPaneNetCases;
    std::vector<std::vector<std::u16string>> data;
    // The same folder is sent as an open-location notification in both spellings, and each gives
    // the same path bar and data.
    for (const char16_t* path : {u"\\\\nas\\public\\案件甲\\现场", u"//nas/public/案件甲/现场/"}) {
        DISK_LOCATION at{kKindFolder, kAreaNasPublic, path, u"现场"};
        ui.Call([&] {
            LOCAL_LOCATION_NOTIFY nm;
            // The header names the location sender and the open-location code, the form the pane
            // accepts in a notification.
            nm.hdr = {0, uintptr_t(CLocalBaseWnd::kLocationSenderId), CLocalBaseWnd::kNmOpenLocation};
            nm.location = &at;
            Net().Send(kWmNotify, WParam(CLocalBaseWnd::kLocationSenderId), LParam(&nm.hdr));
        });
        Settle(id);
        EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"在线档案", u"公共档案", u"案件甲", u"现场"}));
        EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"a.jpg"}));
        data.push_back(PathData(id));
    }
    EXPECT_EQ(data[0], data[1]);
    // An element goes back to its place.
    ui.Call([&] {
        PJ_PATH_NODE node = *Net().PathBar().Node(2);
        // Clicking the case's path-bar node returns the pane to that level.
        Net().OnPathClick(node);
    });
    Settle(id);
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"在线档案", u"公共档案", u"案件甲"}));
    // A location outside its area, or in a directory that is not there,
    // returns the pane to its root.
    for (DISK_LOCATION bad : {DISK_LOCATION{kKindFolder, kAreaNasPublic, u"D:\\work", u"work"},
                              DISK_LOCATION{kKindFolder, kAreaNasPublic, u"\\\\nas\\public\\无此目录", u"x"},
                              DISK_LOCATION{kKindFolder, kAreaClip, u"\\\\nas\\public", u"x"}}) {
        ui.Call([&] { Net().OpenLocation(bad); });
        Settle(id);
        EXPECT_TRUE(ui.Call([&] { return Net().AtRoot(); })) << Utf16ToUtf8(bad.path);
        ui.Call([&] {
            Net().OpenLocation(DISK_LOCATION{kKindNasArea, kAreaNasPublic, u"\\\\nas\\public", u"公共档案"});
        });
        Settle(id);
        EXPECT_FALSE(ui.Call([&] { return Net().AtRoot(); }));
    }
}

TEST_F(FilePanes, SetOnTopWritesThePriorityIntoTheCaseDescription)
{
    MountPublic();
    Open();
    Show(CLocalWnd::kPaneNetCases);
    const int id = CLocalWnd::kPaneNetCases;
    OpenRow(id, u"公共档案");
    ClickRow(id, u"案件乙");
    // Clicks the toolbar's set-on-top button for the selected case.
    robot.Click({kRect.left + CLocalWnd::kColumnWidth + 6 + 152 + 30, kRect.top + 26 + 2 + 12}); // totop
    Settle(id);
    // Setting on top writes priority 300 into the case description kept per NAS user, and the case
    // sorts first. Undoing it writes 100.
    EXPECT_EQ(ReadCasePriority(u"\\\\nas\\public\\案件乙", u"张三"), 300);
    EXPECT_TRUE(fs::Exists(u"\\\\nas\\public\\案件乙\\.evd\\张三\\case.xml")) << "per NAS user";
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"案件乙", u"案件甲", u"readme.txt"}))
        << "on top first";
    Keep("FilePanes.online_case_on_top");
    ClickRow(id, u"案件乙");
    Command(id, CLocalBaseWnd::kCmdUntop);
    EXPECT_EQ(ReadCasePriority(u"\\\\nas\\public\\案件乙", u"张三"), 100);
    auto doc = ZBXMLElement::LoadFile(u"\\\\nas\\public\\案件乙\\.evd\\张三\\case.xml");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->FindChild(u"SHOWPRIORITY")->GetText(), u"100");
}

TEST_F(FilePanes, WorkCaseInANasAreaAndItsFailureOnAnAreaThatCannotBeWritten)
{
    MountPublic();
    // The library looks for a NAS work case of the user only while the
    // personal area is mounted.
    fs::CreateDirectoryChain(u"\\\\nas\\person");
    // The personal area is mounted as well, since the NAS work case is looked for only while it is
    // mounted.
    ASSERT_EQ(Host("nas --person '\\\\nas\\person'"), 0);
    Open();
    Show(CLocalWnd::kPaneNetCases);
    const int id = CLocalWnd::kPaneNetCases;
    OpenRow(id, u"公共档案");
    // The work case moves to the top at once; a rename begun on its row (a
    // second slow click) ends rather than stay over the row taking its place.
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"案件乙", u"案件甲", u"readme.txt"}));
    // Two slow clicks on the same row start a rename, which the work-case command must end.
    ClickRow(id, u"案件甲");
    ClickRow(id, u"案件甲");
    ASSERT_TRUE(ui.Call([&] { return Net().FileList().IsEditing(); }));
    Command(id, CLocalBaseWnd::kCmdWorkSet);
    EXPECT_FALSE(ui.Call([&] { return Net().FileList().IsEditing(); }));
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"案件甲", u"案件乙", u"readme.txt"}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Setting(kSecEvd, kKeyWorkCaseSet), u"net");
    EXPECT_EQ(ui.Call([&] { return Net().FileList().WorkCasePath(); }), u"\\\\nas\\public\\案件甲");
    std::u16string dir;
    int32_t workId = -1;
    // The library finds the NAS work case with ID 0 and its directory on the share.
    ASSERT_TRUE(WorkCase(dir, workId)) << "the library finds the NAS work case";
    EXPECT_EQ(dir, u"\\\\nas\\public\\案件甲");
    EXPECT_EQ(workId, 0);
    auto menu = ui.Call([&] { return Net().BuildContextMenu(); });
    ASSERT_TRUE(menu);
    // On the work case, the menu disables set and enables cancel.
    ASSERT_TRUE(menu->Find(CLocalBaseWnd::kCmdWorkSet) && menu->Find(CLocalBaseWnd::kCmdWorkCancel));
    EXPECT_FALSE(menu->Find(CLocalBaseWnd::kCmdWorkSet)->IsEnabled()) << "already the work case";
    EXPECT_TRUE(menu->Find(CLocalBaseWnd::kCmdWorkCancel)->IsEnabled());
    Keep("FilePanes.online_work_case");

    // Another case whose mark cannot be written: refused, nothing changes.
    ASSERT_FALSE(MakeCompanionDirectory(u"\\\\nas\\public\\案件乙", u"张三").empty());
    ASSERT_TRUE(fs::WriteFile(WorkCaseMarkPath(u"\\\\nas\\public\\案件乙", u"张三"), "<workcase/>"));
    ASSERT_TRUE(fs::SetAttributes(WorkCaseMarkPath(u"\\\\nas\\public\\案件乙", u"张三"), fs::kAttrReadOnly));
    ClickRow(id, u"案件乙");
    Command(id, CLocalBaseWnd::kCmdWorkSet);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"设置失败，请确认改路径是否可写！"});
    // The refusal leaves case 甲 as the work case.
    EXPECT_EQ(ui.Call([&] { return Net().FileList().WorkCasePath(); }), u"\\\\nas\\public\\案件甲");
    Keep("FilePanes.online_work_case_refused");

    ClearRecords();
    ClickRow(id, u"案件甲");
    // Cancelling clears the setting, the list's work-case path, and the mark on the share.
    Command(id, CLocalBaseWnd::kCmdWorkCancel);
    EXPECT_EQ(Setting(kSecEvd, kKeyWorkCaseSet), u"");
    EXPECT_EQ(ui.Call([&] { return Net().FileList().WorkCasePath(); }), u"");
    EXPECT_EQ(FindWorkCaseIn(u"\\\\nas\\public", u"张三"), u"");
}

TEST_F(FilePanes, PlatformRootListsOnlyTheFoldersThatExist)
{
    // In mode 0 the platform root lists the existing folders. Anchors 7 and 9 and the search box
    // stay off until a folder is opened.
    Open(0);
    Show(CLocalWnd::kPanePlatform);
    const int id = CLocalWnd::kPanePlatform;
    CLocalFileBaseWnd& pane = Pane(id);
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"Snapshot", u"Record"})) << "no clip folder";
    ZBToolBar* bar = pane.FileToolbar();
    EXPECT_FALSE(Enabled(bar, 7));
    EXPECT_FALSE(Enabled(bar, 9));
    EXPECT_FALSE(ui.Call([&] { return pane.SearchBox().IsEnabled(); }));
    Keep("FilePanes.platform_root");
    OpenRow(id, u"Snapshot");
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"平台资料", u"Snapshot"}));
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"s1.jpg"}));
    EXPECT_TRUE(Enabled(bar, 7));
    EXPECT_TRUE(Enabled(bar, 9));
    EXPECT_TRUE(ui.Call([&] { return pane.SearchBox().IsEnabled(); }));

    // Clip made while the pane is open appears after GoRoot reads the root again.
    fs::CreateDirectoryChain(u"C:\\Velmora\\Clip");
    ui.Call([&] { pane.GoRoot(); });
    Settle(id);
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"Snapshot", u"Record", u"Clip"}));
}

TEST_F(FilePanes, LinkingAndUnlinkingLocalFolders)
{
    Open(0);
    Show(CLocalWnd::kPaneFiles);
    const int id = CLocalWnd::kPaneFiles;
    auto& pane = static_cast<CLocalFileWnd&>(Pane(id));
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"我的资源"}));
    // Through the folder picker: a drive root is refused, a folder linked.
    struct Case
    {
        const char16_t* pick;
        std::vector<std::u16string> messages;
        std::vector<std::u16string> rows;
    } cases[] = {
        {u"C:\\", {u"不可映射磁盘根目录！"}, {u"我的资源"}},
        {u"D:\\work", {}, {u"我的资源", u"work"}},
        {u"D:\\work", {}, {u"我的资源", u"work"}}, // once only
    };
    for (auto& c : cases) {
        ClearRecords();
        // Posted rather than called, so the test thread is free to drive the folder picker while
        // it is open.
        ui.Post([&] { pane.LinkFolder(); });
        robot.WaitIdle();
        WindowHandle picker = FindWindowByText(0, CLocalFileWnd::kPickerTitle);
        ASSERT_NE(picker, 0u) << "the folder picker";
        auto* dlg = static_cast<FolderBrowseDialog*>(Window::FromHandle(picker));
        ASSERT_TRUE(ui.Call([&] { return dlg->SelectPath(c.pick); }));
        if (c.messages.empty())
            Keep("FilePanes.link_picker");
        robot.Key(kVkReturn);
        Settle(id);
        EXPECT_EQ(Messages(), c.messages) << Utf16ToUtf8(c.pick);
        EXPECT_EQ(Column(id), c.rows) << Utf16ToUtf8(c.pick);
    }
    ZBToolBar* link = ui.Call([&] { return &pane.Band()->LinkBar()->Bar(); });
    // Anchor 8 of the link bar needs a linked folder selected.
    EXPECT_FALSE(Enabled(link, 8)) << "nothing linked selected";
    ClickRow(id, u"work");
    robot.AdvanceTime(600);
    EXPECT_TRUE(Enabled(link, 8));
    Keep("FilePanes.local_root");
    OpenRow(id, u"work");
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"本地资料", u"work"}));
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"现场", u"报告.txt"}));
    ui.Call([&] { pane.GoRoot(); });
    Settle(id);
    ClickRow(id, u"work");
    ui.Call([&] { pane.UnlinkSelected(); });
    Settle(id);
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"我的资源"}));
    // Unlinking removes only the row; the folder stays on disk.
    EXPECT_TRUE(fs::Exists(u"D:\\work\\报告.txt")) << "unlinking leaves the folder on disk";
}

TEST_F(FilePanes, DiskEntriesRenameDeleteAddAndNewFolder)
{
    // The work folder is linked through the host tool, and a sync configuration records its report
    // as done.
    ASSERT_EQ(Host("link-dir 'D:\\work'"), 0);
    // The folder is synchronised; its report has been taken up.
    EVD_SYNC_CONFIG config{-1, 1, u"", u"p", u"D:\\work", u"remote"};
    ASSERT_TRUE(CEVDSyncDb::Instance().AddConfig(config));
    {
        CSyncXml doc;
        ASSERT_TRUE(doc.Load(SyncDescriptionPath(u"D:\\work", u"", config.ID)));
        EVD_SYNC_ENTRY e;
        e.srcCurName = u"报告.txt";
        e.status = 1;
        ASSERT_TRUE(doc.WriteEntry(e));
    }
    Open(0);
    Show(CLocalWnd::kPaneFiles);
    const int id = CLocalWnd::kPaneFiles;
    CLocalFileBaseWnd& pane = Pane(id);
    ClickRow(id, u"work");
    robot.Key(kVkDelete);
    // Delete on a linked folder at the local root queues no task.
    EXPECT_TRUE(Tasks().empty()) << "a linked folder is never deleted from here";
    ui.Call([&] { pane.AddFiles(); });
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"当前目录不允许添加文件"});
    OpenRow(id, u"work");

    // Rename in place: F2, type, Enter.
    ClickRow(id, u"报告.txt");
    robot.Key(kVkF2);
    robot.AdvanceTime(600);
    robot.Key('A', kModCtrl);
    robot.Text(u"现场");
    robot.Key(kVkReturn);
    Settle(id);
    EXPECT_EQ(Messages().back(), u"名称已存在！");
    EXPECT_TRUE(fs::Exists(u"D:\\work\\报告.txt"));
    ClickRow(id, u"报告.txt");
    robot.Key(kVkF2);
    robot.AdvanceTime(600);
    robot.Key('A', kModCtrl);
    robot.Text(u"结论.txt");
    robot.Key(kVkReturn);
    Settle(id);
    EXPECT_TRUE(fs::Exists(u"D:\\work\\结论.txt"));
    EXPECT_FALSE(fs::Exists(u"D:\\work\\报告.txt"));
    int renamedRow = RowOf(id, u"结论.txt");
    ASSERT_NE(renamedRow, -1);
    // A renamed synchronised file gets state 3, and its description entry moves to the new name.
    EXPECT_EQ(ui.Call([&] { return pane.FileList().Info(renamedRow)->syncState; }), 3)
        << "a synchronised file renamed is due again";
    CSyncXml doc;
    doc.Load(SyncDescriptionPath(u"D:\\work", u"", config.ID));
    EVD_SYNC_ENTRY entry;
    EXPECT_TRUE(doc.ReadEntry(u"结论.txt", entry));
    Keep("FilePanes.renamed_synchronised_file");

    ClearRecords();
    ClickRow(id, u"结论.txt");
    robot.Key(kVkDelete);
    // Delete queues one task with code 32 naming the file.
    auto t = Tasks();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].code, 32);
    ASSERT_EQ(t[0].entries.size(), 1u);
    EXPECT_EQ(t[0].entries[0].path, u"D:\\work\\结论.txt");

    // Each NewFolder makes a directory at once. Escape ends the edit with the default name, so the
    // second folder gets (1).
    for (const char16_t* expected : {u"新建文件夹", u"新建文件夹(1)"}) {
        ui.Call([&] { pane.NewFolder(); });
        robot.AdvanceTime(600);
        robot.Key(kVkEscape);
        EXPECT_TRUE(fs::IsDirectory(std::u16string(u"D:\\work\\") + expected)) << Utf16ToUtf8(expected);
    }
}

TEST_F(FilePanes, SearchingADiskPaneCoversItsTree)
{
    MountPublic();
    Open();
    Show(CLocalWnd::kPaneNetCases);
    const int id = CLocalWnd::kPaneNetCases;
    // At the root a search covers every area; a folder found opens in its area.
    ui.Call([&] { Net().OnSearchChanged({}, u"现场"); });
    Settle(id);
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"现场"}));
    OpenRow(id, u"现场");
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"在线档案", u"公共档案", u"案件甲", u"现场"}));
    ui.Call([&] { Net().GoRoot(); });
    Settle(id);
    OpenRow(id, u"公共档案");
    // A search returns 1 while searching and 0 when both text and tags are cleared.
    LResult searching = ui.Call([&] { return Net().OnSearchChanged({}, u"a*jpg"); });
    Settle(id);
    EXPECT_EQ(searching, 1);
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"a.jpg"}));
    std::vector<PJ_SEARCH_SETTING> video;
    // A kind tag alone filters the area to videos.
    SetSearchTag(video, kSearchTitleKind, kSearchVideo, kSearchVideo);
    ui.Call([&] { Net().OnSearchChanged(video, u""); });
    Settle(id);
    EXPECT_EQ(Column(id), (std::vector<std::u16string>{u"b.mp4"}));
    EXPECT_EQ(ui.Call([&] { return Net().OnSearchChanged({}, u""); }), 0);
    Settle(id);
    EXPECT_EQ(Column(id).size(), 3u) << "back to the area's top";
}

TEST_F(FilePanes, DropsIntoADiskPaneAndItsMenusAndKeys)
{
    ASSERT_EQ(Host("link-dir 'D:\\work'"), 0);
    Open(0);
    Show(CLocalWnd::kPaneFiles);
    const int id = CLocalWnd::kPaneFiles;
    CLocalFileBaseWnd& pane = Pane(id);
    std::vector<std::u16string> outside{u"C:\\Velmora\\Snapshot\\s1.jpg"};
    // Files dropped at the local root are refused with a message and no task.
    ui.Call([&] { pane.HandleFiles(outside, false, false, -1); });
    EXPECT_TRUE(Tasks().empty()) << "no directory at the root";
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"当前目录不允许添加文件"});

    // Enter on a folder goes into it.
    ClickRow(id, u"work");
    robot.Key(kVkReturn);
    Settle(id);
    EXPECT_EQ(PathTexts(id), (std::vector<std::u16string>{u"本地资料", u"work"}));
    ClearRecords();
    ui.Call([&] { pane.HandleFiles(outside, false, false, -1); });
    auto t = Tasks();
    ASSERT_EQ(t.size(), 1u);
    // In a folder, the drop queues a task with code 12, the folder, and the dropped paths.
    EXPECT_EQ(t[0].code, 12) << "outside files are copied into a disk folder";
    EXPECT_EQ(t[0].targetFolder, u"D:\\work");
    EXPECT_EQ(t[0].paths, outside);

    // Nothing selected in a folder: the files' menu with open, rename and
    // copy disabled, and no entry of the removed commands.
    robot.Click({kRect.left + 400, kRect.top + 560});
    auto menu = ui.Call([&] { return pane.BuildContextMenu(); });
    ASSERT_TRUE(menu);
    ASSERT_NE(menu->Find(CLocalBaseWnd::kCmdFileOpen), nullptr) << "操作文件";
    for (uint32_t off : {CLocalBaseWnd::kCmdFileOpen, CLocalBaseWnd::kCmdFileRename, CLocalBaseWnd::kCmdCopy})
        EXPECT_FALSE(menu->Find(off)->IsEnabled()) << off;
    EXPECT_TRUE(menu->Find(CLocalBaseWnd::kCmdPaste)->IsEnabled()) << "a directory is shown";
    for (uint32_t gone :
         {CLocalBaseWnd::kCmdNewFolder, CLocalBaseWnd::kCmdFileDelete, CLocalBaseWnd::kCmdPlay})
        EXPECT_EQ(menu->Find(gone), nullptr) << gone;
}

TEST_F(FilePanes, NewEntriesAtTheTopOfAnOnlineAreaAreCases)
{
    MountPublic();
    Open();
    Show(CLocalWnd::kPaneNetCases);
    const int id = CLocalWnd::kPaneNetCases;
    // At the online root NewEntry makes nothing and shows no message. At an area's top it makes a
    // case directory, and inside a case NewFolder makes a folder.
    ui.Call([&] { Net().NewEntry(); });
    EXPECT_TRUE(Messages().empty()) << "nothing is made at the root";
    OpenRow(id, u"公共档案");
    ui.Call([&] { Net().NewEntry(); });
    robot.AdvanceTime(600);
    robot.Key(kVkEscape);
    EXPECT_TRUE(fs::IsDirectory(u"\\\\nas\\public\\新建档案"));
    OpenRow(id, u"案件甲");
    ui.Call([&] { Net().NewFolder(); });
    robot.AdvanceTime(600);
    robot.Key(kVkEscape);
    EXPECT_TRUE(fs::IsDirectory(u"\\\\nas\\public\\案件甲\\新建文件夹")) << "folders inside a case";
}
