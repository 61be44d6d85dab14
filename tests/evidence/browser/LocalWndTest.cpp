// The library window on a small library, driven by the robot: the
// navigation column, the offline cases pane with its path bar, toolbars,
// keys and context menus, the rename rules, drops and pastes handed to the
// copy engine, set on top, the work case and the marked picture.

#include "evidence/browser/CLocalCaseTopToolbarWnd.h"
#include "evidence/browser/CLocalCaseWnd.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/CopyData.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/Menu.h"
#include "platform/res/Resources.h"
#include "tests/evidence/browser/PaneFixture.h"
#include "tests/evidence/core/FaultVfs.h"
#include "tests/evidence/core/LibraryNodes.h"

#include "platform/gui/GuiTest.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// The window the library window lives in (the dialog in real use): it
// records the double-clicks the library window reports.
class Host : public Window
{
public:
    std::vector<std::pair<uintptr_t, uint32_t>> notes;

protected:
    bool OnNotify(WParam, NotifyHeader& h, LResult& r) override
    {
        notes.emplace_back(h.idFrom, h.code);
        r = 0;
        return true;
    }
};

class LocalWnd : public vel::evd::test::PaneFixture
{
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        box.Drive('D');
        if (withRoot)
            vel::evd::test::SetLibraryRoot(u"D:\\VelCaseLib");
        caseA = Add(0, u"交通事故", kKindCase, u"2026-03-01 08:00:00.000");
        caseB = Add(0, u"盗窃案", kKindCase, u"2026-03-02 08:00:00.000");
        folder = Add(caseA, u"现场照片", kKindFolder);
        video = Add(caseA, u"执法视频.mp4", kKindVideo);
        picture = Add(folder, u"现场.jpg", kKindPicture);
        if (withRoot) {
            WriteFile(video, "video");
            WriteFile(picture, "picture");
        }
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            ASSERT_TRUE(wnd.Create({0, 0, kRect.Width(), kRect.Height()}, &host, 0));
        });
        Settle();
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        CEVDSqliteDb::Instance().Close();
        PaneFixture::TearDown();
    }
    int32_t Add(int32_t parent, const std::u16string& name, int32_t kind, const std::u16string& created = {})
    {
        return vel::evd::test::AddLibraryNode(parent, name, kind, created);
    }
    void WriteFile(int32_t id, const std::string& bytes)
    {
        ASSERT_TRUE(vel::evd::test::WriteNodeFile(id, bytes));
    }
    EVD_FILE_INFO Node(int32_t id)
    {
        EVD_FILE_INFO n;
        CEVDSqliteDb::Instance().GetNode(id, n, true);
        return n;
    }
    CLocalCaseWnd& Pane() { return *wnd.CasePane(); }
    CListCtrlCase& List() { return Pane().CaseList(); }
    void Settle() { SettleList(List()); }
    std::vector<std::u16string> Names() { return ColumnOf(List()); }
    int RowOf(int32_t id)
    {
        return ui.Call([&] { return List().FindRowByNodeId(id); });
    }
    void ClickRow(int32_t id)
    {
        int row = RowOf(id);
        ASSERT_GE(row, 0);
        robot.Click(RowPoint(row));
        robot.AdvanceTime(600); // no double-click with the next click
    }
    void GoTo(int32_t node)
    {
        ui.Call([&] { Pane().GoTo(node); });
        Settle();
    }
    std::vector<std::u16string> PathTexts() { return PathTextsOf(Pane()); }

    bool withRoot = true;
    Host host;
    CLocalWnd wnd;
    int32_t caseA = -1, caseB = -1, folder = -1, video = -1, picture = -1;
};

} // namespace

TEST_F(LocalWnd, OpensOnTheCaseListWithItsNavigationColumn)
{
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"盗窃案", u"交通事故"})) << "the newest case first";
    EXPECT_EQ(PathTexts(), (std::vector<std::u16string>{u"离线档案"}));
    ui.Call([&] {
        CLocalOptionTree& tree = wnd.Tree();
        // Without online cases: offline cases, local files, platform resources.
        ASSERT_EQ(tree.GetCount(), 3);
        TreeItem item = tree.GetRootItem();
        EXPECT_EQ(tree.GetItemText(item), u"离线档案");
        EXPECT_EQ(tree.GetItemText(tree.GetNextSiblingItem(item)), u"本地资料");
        EXPECT_EQ(tree.GetItemHeight(), 32);
        EXPECT_EQ(tree.GetSelectedItem(), item);
        EXPECT_EQ(tree.RectInParent(), (Rect{0, 40, 180, kRect.Height()}));
        EXPECT_EQ(Pane().RectInParent(), (Rect{180, 0, kRect.Width(), kRect.Height()}));
        EXPECT_TRUE(Pane().IsVisible());
        EXPECT_EQ(Pane().ShownNode(), 0);
        EXPECT_EQ(Pane().Band()->ShownBars(), uint32_t(CLocalCaseTopToolbarWnd::kCaseBar));
        Rect search = Pane().SearchBox().RectInParent();
        EXPECT_EQ(search.Height(), 26);
        EXPECT_EQ(search.right, kRect.Width() - 180 - 2);
        EXPECT_EQ(search.Width(), 300);
    });
    // The header band and the selected row, by their colours.
    auto at = [](int x, int y) {
        return gfx::ColorOfPixel(Screen::PixelAt({kRect.left + x, kRect.top + y}));
    };
    EXPECT_EQ(at(150, 5), gfx::Rgb(0xEB, 0xF3, 0xFA)) << "header band";
    EXPECT_EQ(at(150, 39), gfx::Rgb(0xB9, 0xCF, 0xDF)) << "its bottom line";
    EXPECT_EQ(at(170, 40 + 16), gfx::Rgb(0xC5, 0xE0, 0xF8)) << "the selected tree row";
    EXPECT_EQ(at(170, 40 + 32 + 16), gfx::Rgb(0xEB, 0xF3, 0xFA)) << "the column below the rows";
    Keep("LocalWnd.case_root");
}

TEST_F(LocalWnd, KeysGoInAndOutAndBackspaceStopsAtTheRoot)
{
    uint32_t generation = ui.Call([&] { return List().Generation(); });
    ClickRow(caseA);
    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), 0);
    EXPECT_EQ(ui.Call([&] { return List().Generation(); }), generation) << "no reload at the root";

    robot.Key(kVkReturn); // the case clicked above
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
    EXPECT_EQ(ui.Call([&] { return Pane().Band()->ShownBars(); }),
              uint32_t(CLocalCaseTopToolbarWnd::kFileBar));
    ClickRow(folder);
    robot.Key(kVkReturn);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), folder) << "Enter on a folder goes into it";
    EXPECT_EQ(ui.Call([&] { return Pane().CurrentCase(); }), caseA);
    EXPECT_EQ(PathTexts(), (std::vector<std::u16string>{u"离线档案", u"交通事故", u"现场照片"}));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"现场.jpg"}));
    Keep("LocalWnd.inside_a_folder");

    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
    int row = RowOf(folder);
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{row})
        << "the folder come from is selected";
    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), 0) << "a case's parent is the root level";

    // The path bar's elements carry their node ids.
    GoTo(folder);
    Rect first = ui.Call([&] { return Pane().PathBar().Node(1)->rect; });
    Point at = Robot::ClientPoint(Pane().PathBar().Handle(), {(first.left + first.right) / 2, 13});
    robot.Click(at);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
}

TEST_F(LocalWnd, DoubleClicksOpenLevelsOrTellTheOpenDialog)
{
    int32_t gone = Add(caseA, u"笔录.doc", kKindOther);
    GoTo(caseA);
    ui.Call([&] { wnd.SetOpenMode(true); });
    robot.DoubleClick(RowPoint(RowOf(video)));
    robot.AdvanceTime(600);
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0], (std::pair<uintptr_t, uint32_t>{11004, kNmDblClk}));
    robot.DoubleClick(RowPoint(RowOf(gone)));
    robot.AdvanceTime(600);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"源文件不存在！"});
    EXPECT_EQ(host.notes.size(), 1u);
    robot.DoubleClick(RowPoint(RowOf(folder)));
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), folder);
}

TEST_F(LocalWnd, SelectedEntriesComeInTheOrderTheRowsWereSelected)
{
    int32_t second = Add(caseA, u"笔录.doc", kKindOther);
    GoTo(caseA);
    // Row order: the folder, then the files by name; clicked backwards.
    ClickRow(second);
    for (int32_t id : {video, folder}) {
        robot.KeyDown(kVkControl);
        ClickRow(id);
        robot.KeyUp(kVkControl);
    }
    auto entries = ui.Call([&] { return wnd.SelectedEntries(); });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].nodeId, second);
    EXPECT_EQ(entries[1].nodeId, video);
    EXPECT_EQ(entries[1].kind, kKindVideo);
    EXPECT_EQ(entries[1].path, NodePath(video, false, true));
    EXPECT_EQ(entries[2].nodeId, folder);
    EXPECT_TRUE(entries[2].IsFolder());
    // A band or Shift range selects at once: row order within it.
    robot.Click(RowPoint(RowOf(folder)));
    robot.AdvanceTime(600);
    robot.KeyDown(kVkShift);
    robot.Click(RowPoint(RowOf(second)));
    robot.KeyUp(kVkShift);
    robot.AdvanceTime(600);
    std::vector<int32_t> ids;
    for (auto& e : ui.Call([&] { return wnd.SelectedEntries(); }))
        ids.push_back(e.nodeId);
    std::vector<int32_t> rows = ui.Call([&] {
        std::vector<int32_t> out;
        for (int row : List().GetSelectedItems())
            out.push_back(List().Record(row)->ID);
        return out;
    });
    EXPECT_EQ(ids, rows);
}

TEST_F(LocalWnd, RightClickOnTheEmptyRootOffersOnlyRefresh)
{
    robot.Click({kRect.left + 600, kRect.top + 500}, MouseButton::kRight);
    ASSERT_FALSE(OpenMenuWindows().empty()) << "the menu is open";
    Keep("LocalWnd.case_menu_empty_root");
    auto menu = ui.Call([&] { return Pane().LastMenu(); });
    ASSERT_TRUE(menu);
    EXPECT_EQ(Items(*menu), (std::vector<std::u16string>{u"-打开(&O)", u"-重命名(&M)", u"刷新(&E)",
                                                         u"-置顶(&T)", u"-取消置顶(&U)"}));
    // Choosing refresh reloads the list.
    uint32_t generation = ui.Call([&] { return List().Generation(); });
    auto popups = OpenMenuWindows();
    Rect refresh = MenuItemScreenRect(popups[0], 2);
    robot.Click({(refresh.left + refresh.right) / 2, (refresh.top + refresh.bottom) / 2});
    Settle();
    EXPECT_TRUE(OpenMenuWindows().empty());
    EXPECT_GT(ui.Call([&] { return List().Generation(); }), generation);
}

TEST_F(LocalWnd, MenusFollowTheSelection)
{
    int32_t topCase = Add(0, u"置顶档案", kKindCase, u"2026-01-01 08:00:00.000");
    EVD_FILE_INFO top = Node(topCase);
    top.SHOWPRIORITY = 300;
    CEVDSqliteDb::Instance().UpdateNode(top, nullptr, true);
    auto& db = CEVDSqliteDb::Instance();
    struct Case
    {
        const char* what;
        int32_t node; // shown
        std::vector<int32_t*> selected;
        int32_t workCase;
        std::vector<std::u16string> items;
    } cases[] = {
        {"one case",
         0,
         {&caseA},
         -1,
         {u"打开(&O)", u"重命名(&M)", u"刷新(&E)", u"置顶(&T)", u"-取消置顶(&U)", u"设置为工作档案(&W)",
          u"-取消工作档案(&X)"}},
        {"the work case",
         0,
         {&caseA},
         caseA,
         {u"打开(&O)", u"重命名(&M)", u"刷新(&E)", u"置顶(&T)", u"-取消置顶(&U)", u"-设置为工作档案(&W)",
          u"取消工作档案(&X)"}},
        {"a case on top and another",
         0,
         {&caseB, &topCase},
         -1,
         {u"打开(&O)", u"重命名(&M)", u"刷新(&E)", u"置顶(&T)", u"取消置顶(&U)"}},
        {"only a case on top",
         0,
         {&topCase},
         -1,
         {u"打开(&O)", u"重命名(&M)", u"刷新(&E)", u"-置顶(&T)", u"取消置顶(&U)", u"设置为工作档案(&W)",
          u"-取消工作档案(&X)"}},
        {"nothing inside a case",
         caseA,
         {},
         -1,
         {u"-打开(&O)", u"-重命名(&M)", u"刷新(&E)", u"-复制(&C)", u"粘贴(&P)"}},
        {"a file inside a case",
         caseA,
         {&video},
         -1,
         {u"打开(&O)", u"重命名(&M)", u"刷新(&E)", u"复制(&C)", u"粘贴(&P)"}},
    };
    for (auto& c : cases) {
        db.SetSetting(kSecEvd, kKeyWorkCase, ToString16(c.workCase), false, true);
        GoTo(c.node);
        ui.Call([&] {
            for (int32_t* id : c.selected)
                List().SetItemState(List().FindRowByNodeId(*id), kPJStateSelected);
        });
        auto menu = ui.Call([&] { return Pane().BuildContextMenu(); });
        ASSERT_TRUE(menu) << c.what;
        EXPECT_EQ(Items(*menu), c.items) << c.what;
    }
}

TEST_F(LocalWnd, ToolbarStatesFollowTheSelectionOnTheTimer)
{
    auto states = [&] {
        return ui.Call([&] {
            std::vector<bool> out;
            ZBToolBar* bar = Pane().Band()->ShownBars() == CLocalCaseTopToolbarWnd::kCaseBar
                                 ? Pane().CaseToolbar()
                                 : Pane().FileToolbar();
            for (int id = 7; id <= 10; ++id)
                if (bar->AnchorState(id) & kZBAnchorVisible)
                    out.push_back((bar->AnchorState(id) & kZBAnchorEnabled) != 0);
            return out;
        });
    };
    struct Case
    {
        const char* what;
        int32_t node;
        int32_t* selected;
        std::vector<bool> enabled; // create, delete, totop/add, untop
    } cases[] = {
        {"root, nothing", 0, nullptr, {true, false, false, false}},
        {"root, a case", 0, &caseA, {true, true, true, true}},
        {"case, nothing", caseA, nullptr, {true, false, true}},
        {"case, a file", caseA, &video, {true, true, true}},
    };
    for (auto& c : cases) {
        GoTo(c.node);
        if (c.selected) {
            ui.Call([&] { List().SetItemState(List().FindRowByNodeId(*c.selected), kPJStateSelected); });
            robot.AdvanceTime(500); // timer 1
        }
        EXPECT_EQ(states(), c.enabled) << c.what;
    }
}

TEST_F(LocalWnd, RenameChecksInOrderAndNamesTheFirstRefusal)
{
    int32_t alpha = Add(0, u"Alpha", kKindCase, u"2026-04-01 08:00:00.000");
    std::u16string caseDir = NodePath(caseA, false, true);
    fs::CreateDirectoryChain(caseDir + u"\\现场照片");
    ASSERT_TRUE(fs::WriteFile(caseDir + u"\\clash", "x"));
    // The longest name that keeps the folder's path below 256 characters.
    int allowed = 256 - 1 - int(caseDir.size() + 1);
    ASSERT_GT(allowed, 1);
    std::u16string tooLong(size_t(allowed + 1), u'x');
    // A node whose folder alone is 255 characters long: no name fits.
    int32_t outer = Add(caseA, std::u16string(120, u'a'), kKindFolder);
    int32_t inner = Add(outer, std::u16string(size_t(255 - int(caseDir.size()) - 122), u'b'), kKindFolder);
    int32_t deep = Add(inner, u"x", kKindFolder);
    ASSERT_EQ(NodePath(inner, false, true).size(), 255u);
    // A folder whose directory is yet to be made, where a file is in the way.
    int32_t blocked = Add(caseA, u"文件挡路", kKindFolder);
    ASSERT_TRUE(fs::WriteFile(NodePath(blocked, false, true), "x"));
    int32_t unmade = Add(blocked, u"未建", kKindFolder);
    struct Case
    {
        int32_t* node;
        std::u16string text;
        std::u16string message;
        std::u16string nameAfter;
    } cases[] = {
        {&folder, u"", u"", u"现场照片"},
        {&folder, u"   ", u"名称不可为空！", u"现场照片"},
        {&folder, u"a/b", u"文件名不能包含下列字符 \\/:*?\"<>|", u"现场照片"},
        {&folder, u"a|b", u"文件名不能包含下列字符 \\/:*?\"<>|", u"现场照片"},
        {&folder, u"CON", u"名称不合法！", u"现场照片"},
        {&folder, u"trailing.", u"名称不合法！", u"现场照片"},
        {&alpha, u"ALPHA", u"", u"Alpha"},
        {&caseA, u"盗窃案", u"档案名重复！", u"交通事故"},
        {&caseA, u" 盗窃案 ", u"档案名重复！", u"交通事故"},
        {&folder, u"执法视频.mp4", u"名称重复！", u"现场照片"},
        {&folder, u"clash", u"名称重复！", u"现场照片"},
        {&folder, tooLong, Format16(u"路径过长，建议名称不超过%d字符！", allowed), u"现场照片"},
        {&deep, u"y", u"路径过长，超过系统最大支持长度256字符！", u"x"},
        {&unmade, u"新建成", u"创建文件夹失败！", u"未建"},
    };
    for (auto& c : cases) {
        std::u16string message = ui.Call([&] { return Pane().RenameNode(*c.node, c.text); });
        EXPECT_EQ(message, c.message) << Utf16ToUtf8(c.text);
        EXPECT_EQ(Node(*c.node).NAME, c.nameAfter) << Utf16ToUtf8(c.text);
    }
    EXPECT_TRUE(fs::IsDirectory(caseDir + u"\\现场照片")) << "no refusal touched the disk";

    // At the limit the rename goes through, on disk and in the store.
    std::u16string longest(size_t(allowed), u'y');
    EXPECT_EQ(ui.Call([&] { return Pane().RenameNode(folder, longest); }), u"");
    EXPECT_EQ(Node(folder).NAME, longest);
    EXPECT_TRUE(fs::IsDirectory(caseDir + u"\\" + longest));
    EXPECT_FALSE(fs::Exists(caseDir + u"\\现场照片"));
    EXPECT_TRUE(fs::Exists(caseDir + u"\\" + longest + u"\\现场.jpg")) << "the folder's files moved with it";
}

TEST_F(LocalWnd, RenameInPlaceShowsTheRefusalAndKeepsTheRow)
{
    ClickRow(caseA);
    robot.Key(kVkF2);
    robot.AdvanceTime(100);
    ASSERT_TRUE(ui.Call([&] { return List().IsEditing(); }));
    robot.Key('A', kModCtrl);
    robot.Text(u"盗窃案");
    robot.Key(kVkReturn);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"档案名重复！"});
    EXPECT_FALSE(ui.Call([&] { return List().IsEditing(); }));
    EXPECT_EQ(Node(caseA).NAME, u"交通事故");
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"盗窃案", u"交通事故"}));

    // A good name renames the case, its directory and the row, in place.
    std::u16string oldDir = NodePath(caseA, false, true);
    ClickRow(caseA);
    robot.Key(kVkF2);
    robot.AdvanceTime(100);
    robot.Key('A', kModCtrl);
    robot.Text(u"交通事故二");
    robot.Key(kVkReturn);
    EXPECT_EQ(Node(caseA).NAME, u"交通事故二");
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"交通事故二", u"盗窃案"})) << "modified now: the newest";
    EXPECT_FALSE(fs::Exists(oldDir));
    EXPECT_TRUE(fs::Exists(NodePath(video, false, true)));
}

TEST_F(LocalWnd, RenameOfANodeDeletedMeanwhileReturnsToTheRoot)
{
    GoTo(folder);
    ASSERT_TRUE(CEVDSqliteDb::Instance().DeleteNode(caseA, true));
    EXPECT_EQ(ui.Call([&] { return Pane().RenameNode(caseA, u"新名"); }), u"档案已被删除！");
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), 0);
}

TEST(LocalTaskCodes, SourceTargetAndMove)
{
    struct Case
    {
        LOCAL_DROP_SOURCE source;
        bool disk;
        bool move;
        int code;
    } cases[] = {
        {kDropFromOutside, false, false, 11},  {kDropFromOutside, true, false, 12},
        {kDropFromOutside, false, true, 11},   {kDropFromOutside, true, true, 12},
        {kDropFromDiskList, false, false, 13}, {kDropFromDiskList, true, false, 14},
        {kDropFromCaseList, false, false, 15}, {kDropFromCaseList, true, false, 16},
        {kDropFromDiskList, false, true, 23},  {kDropFromDiskList, true, true, 24},
        {kDropFromCaseList, false, true, 25},  {kDropFromCaseList, true, true, 26},
    };
    for (auto& c : cases)
        EXPECT_EQ(TaskCodeFor(c.source, c.disk, c.move), c.code) << c.source << c.disk << c.move;
}

TEST_F(LocalWnd, DraggedRowsMoveCopyWithCtrlAndStayOnThemselves)
{
    GoTo(caseA);
    int row = RowOf(folder);
    ClickRow(folder);
    // Onto itself: nothing at all.
    robot.Drag(RowPoint(row), RowPoint(row, 330)); // another column: no second click on the name
    robot.AdvanceTime(600);
    Settle();
    EXPECT_TRUE(Tasks().empty());
    // Onto the empty area of the list: a move of the node into the case shown.
    Point empty{kRect.left + 600, kRect.top + 500};
    robot.Drag(RowPoint(row), empty);
    robot.AdvanceTime(600);
    Settle();
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 25);
    ASSERT_EQ(tasks[0].nodes.size(), 1u);
    EXPECT_EQ(tasks[0].nodes[0].ID, folder);
    EXPECT_EQ(tasks[0].targetNode, caseA);
    // With Ctrl held: a copy.
    ClearRecords();
    ASSERT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{RowOf(folder)})
        << "the reload after the task keeps the selection";
    // Ctrl goes down once the drag runs (a Ctrl press on a row toggles it).
    Point from = RowPoint(RowOf(folder));
    robot.MoveTo(from);
    robot.Press();
    robot.MoveTo({from.x + 20, from.y + 20});
    robot.KeyDown(kVkControl);
    robot.MoveTo(empty);
    robot.Release();
    robot.KeyUp(kVkControl);
    robot.AdvanceTime(600);
    Settle();
    tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 15);
}

TEST_F(LocalWnd, PastesAfterCutMoveAndFilesFromOutsideAreCopied)
{
    GoTo(caseA);
    ClickRow(video);
    robot.Key('X', kModCtrl);
    GoTo(folder);
    robot.Click({kRect.left + 600, kRect.top + 500});
    robot.Key('V', kModCtrl);
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 25) << "a paste after a cut moves";
    ASSERT_EQ(tasks[0].nodes.size(), 1u);
    EXPECT_EQ(tasks[0].nodes[0].ID, video);
    EXPECT_EQ(tasks[0].targetNode, folder);

    // Files another program put on the clipboard: copied in from disk.
    ClearRecords();
    ui.Call([&] {
        Clipboard::Open(0);
        Clipboard::Empty();
        Clipboard::SetData(kCfHDrop, PackFileList({u"D:\\外部\\a.mp4"}));
        Clipboard::Close();
    });
    robot.Key('V', kModCtrl);
    tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 11);
    EXPECT_EQ(tasks[0].paths, std::vector<std::u16string>{u"D:\\外部\\a.mp4"});
    EXPECT_EQ(tasks[0].targetNode, folder);
}

TEST_F(LocalWnd, DeleteAndAddGoToTheCopyEngine)
{
    int32_t mine = CEVDSqliteDb::Instance().MyResourcesRoot().ID;
    ClickRow(caseB);
    robot.Key(kVkDelete);
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 31);
    ASSERT_EQ(tasks[0].nodes.size(), 1u);
    EXPECT_EQ(tasks[0].nodes[0].ID, caseB);
    EXPECT_NE(tasks[0].nodes[0].ID, mine);
    // Adding at the root level does nothing.
    ClearRecords();
    ui.Call([&] { Pane().AddFiles(); });
    EXPECT_TRUE(Tasks().empty());
}

TEST_F(LocalWnd, SetOnTopAndTheWorkCase)
{
    auto& db = CEVDSqliteDb::Instance();
    ClickRow(caseA);
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdTop, 0); });
    Settle();
    EXPECT_EQ(Node(caseA).SHOWPRIORITY, 300);
    EXPECT_EQ(Names().front(), u"交通事故") << "a case on top comes first";
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{0}) << "still selected";
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdUntop, 0); });
    Settle();
    EXPECT_EQ(Node(caseA).SHOWPRIORITY, 100);
    Add(0, u"诈骗案", kKindCase);
    ui.Call([&] { Pane().Reload(); });
    Settle();
    auto ids = [&] {
        return ui.Call([&] {
            std::vector<int32_t> out;
            for (int i = 0; i < List().GetItemCount(); ++i)
                out.push_back(List().Record(i)->ID);
            return out;
        });
    };
    const std::vector<int32_t> base = ids();
    ASSERT_EQ(base.size(), 3u);

    // The work case goes to the top at once (no reload), still selected.
    ClickRow(base[2]);
    uint32_t generation = ui.Call([&] { return List().Generation(); });
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdWorkSet, 0); });
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyWorkCase, true), ToString16(base[2]));
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyWorkCaseSet, true), u"evd");
    EXPECT_EQ(ui.Call([&] { return List().WorkCaseId(); }), base[2]) << "drawn bold";
    EXPECT_EQ(ids(), (std::vector<int32_t>{base[2], base[0], base[1]}));
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{0});
    EXPECT_EQ(ui.Call([&] { return List().Generation(); }), generation);
    Keep("LocalWnd.work_case");
    // Another one takes its place; the one before goes back to its own.
    ClickRow(base[1]);
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdWorkSet, 0); });
    const std::vector<int32_t> second{base[1], base[0], base[2]};
    EXPECT_EQ(ids(), second);
    ui.Call([&] { Pane().Reload(); });
    Settle();
    EXPECT_EQ(ids(), second) << "as a load sorts them";
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdWorkCancel, 0); });
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyWorkCase, true), u"-1");
    EXPECT_EQ(ui.Call([&] { return List().WorkCaseId(); }), -1);
    EXPECT_EQ(ids(), base);

    // A case deleted behind the list's back is named, nothing else changes.
    ClickRow(caseB);
    ASSERT_TRUE(db.DeleteNode(caseB, true));
    ui.Call([&] { Pane().SetOnTop(true); });
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"盗窃案 已被删除！"});
}

TEST_F(LocalWnd, ANewCaseNeedsALibraryRoot)
{
    ui.Call([&] { Pane().NewEntry(); });
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(ui.Call([&] { return List().IsEditing(); })) << "the new case is renamed at once";
    ui.Call([&] { List().EndEditing(true); });
    auto& db = CEVDSqliteDb::Instance();
    std::vector<EVD_CFG_HISTORY> roots;
    db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
    for (auto& r : roots)
        db.DeleteHistory(r.ID, true);
    ui.Call([&] { Pane().NewEntry(); });
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"无可用档案库空间!"});
}

TEST_F(LocalWnd, TheMarkedPictureIsTakenIntoTheFolderShown)
{
    const std::u16string merged = u"D:\\PicNoteTool\\MergeImage\\";
    fs::CreateDirectoryChain(merged);
    ASSERT_TRUE(fs::WriteFile(merged + u"标注.jpg", "marked"));
    ASSERT_TRUE(fs::WriteFile(merged + u"标注.xml", "<Mark/>"));
    fs::CreateDirectoryChain(u"D:\\其他");
    ASSERT_TRUE(fs::WriteFile(u"D:\\其他\\标注.jpg", "elsewhere"));
    GoTo(folder);
    std::u16string dir = NodePath(folder, false, true);
    struct Case
    {
        const char* what;
        std::u16string src;
        int ret;
        bool taken;
    } cases[] = {
        {"a failed marking", merged + u"标注.jpg", 1, false},
        {"a picture outside the merge folder", u"D:\\其他\\标注.jpg", 0, false},
        {"a picture that is gone", merged + u"没有.jpg", 0, false},
        {"the marked picture", u"\"" + merged + u"标注.jpg\"", 0, true},
    };
    uint64_t target = ProcessHandleOf(Pane().Handle());
    for (auto& c : cases) {
        std::string xml = Utf16ToAnsi(
            Format16(u"<PicNote><SrcFile>%s</SrcFile><Ret>%d</Ret></PicNote>", c.src.c_str(), c.ret));
        auto answer = SendCopyData(target, 0, 0, xml);
        ASSERT_TRUE(answer) << c.what;
        Settle();
        EXPECT_EQ(fs::Exists(dir + u"\\标注.jpg"), c.taken) << c.what;
    }
    EXPECT_EQ(fs::ReadFile(dir + u"\\标注.jpg").value_or(""), "marked");
    EXPECT_TRUE(fs::Exists(dir + u"\\标注.xml")) << "with its mark file";
    EVD_FILE_INFO node;
    EXPECT_TRUE(CEVDSqliteDb::Instance().FindChildByName(folder, u"标注.jpg", node, true));
    EXPECT_EQ(node.EVDFILETYPE, kKindPicture);
    EXPECT_NE(RowOf(node.ID), -1);
}

TEST_F(LocalWnd, AClickOnTheTreeReturnsThePaneToItsRootWithin500Ms)
{
    auto TreeRow = [](int i) { return Point{kRect.left + 60, kRect.top + 40 + 32 * i + 16}; };
    auto First = [&]() -> CLocalCaseWnd& { return Pane(); };
    auto& two = wnd;
    ASSERT_EQ(ui.Call([&] {
        return wnd.Tree().GetItemText(wnd.Tree().GetNextSiblingItem(wnd.Tree().GetRootItem()));
    }),
              u"本地资料");
    ui.Call([&] { First().GoTo(folder); });
    robot.Click(TreeRow(1));
    EXPECT_EQ(ui.Call([&] { return two.CurrentPane()->Id(); }), CLocalWnd::kPaneFiles);
    EXPECT_FALSE(ui.Call([&] { return First().IsVisible(); })) << "the pane shown before hides";
    EXPECT_EQ(ui.Call([&] { return First().ShownNode(); }), folder) << "and keeps its place";
    Keep("LocalWnd.local_files_pane");

    // Keyboard selection 499 ms after the click: a click's selection.
    robot.AdvanceTime(499);
    robot.Key(kVkUp);
    EXPECT_EQ(ui.Call([&] { return two.CurrentPane(); }), &First());
    EXPECT_EQ(ui.Call([&] { return First().ShownNode(); }), 0);

    // 500 ms after the click it is the keyboard's: the place stays.
    ui.Call([&] { First().GoTo(folder); });
    robot.Click(TreeRow(1));
    robot.AdvanceTime(500);
    robot.Key(kVkUp);
    EXPECT_EQ(ui.Call([&] { return two.CurrentPane(); }), &First());
    EXPECT_EQ(ui.Call([&] { return First().ShownNode(); }), folder);

    // A plain click on the other pane's item and back: the root again.
    robot.Click(TreeRow(1));
    robot.Click(TreeRow(0));
    EXPECT_EQ(ui.Call([&] { return First().ShownNode(); }), 0);
}

TEST_F(LocalWnd, ThePictureMarkingCommandLineOfThePane)
{
    std::u16string pic = u"D:\\图\\a.jpg";
    fs::CreateDirectoryChain(u"D:\\图");
    ASSERT_TRUE(fs::WriteFile(pic, "p"));
    std::u16string tool = u"\"" + CListCtrlBase::ToolPath(kToolPicMark) + u"\" ";
    EXPECT_EQ(CLocalCaseWnd::PicMarkCommandLine(pic, 0x1A2B),
              tool + u"-T -sf \"D:\\图\\a.jpg\" -dx \"D:\\图\\a.xml\" -h 0x1a2b")
        << "one blank before -h";
    ASSERT_TRUE(fs::WriteFile(u"D:\\图\\a.xml", "<m/>"));
    EXPECT_EQ(CLocalCaseWnd::PicMarkCommandLine(pic, 0x1A2B),
              tool + u"-T -sf \"D:\\图\\a.jpg\" -sx \"D:\\图\\a.xml\" -dx \"D:\\图\\a.xml\" -h 0x1a2b");
}

TEST_F(LocalWnd, ToolsFromTheMenuNameWhatIsMissing)
{
    // No tool is installed where this test runs.
    struct Case
    {
        int32_t level;
        std::vector<int32_t*> rows;
        uint32_t command;
        std::vector<std::u16string> messages;
    } cases[] = {
        {caseA, {&folder, &video}, CLocalBaseWnd::kCmdPlay, {u"未安装视频播放工具！"}},
        {caseA, {&video}, CLocalBaseWnd::kCmdConvert, {u"未安装视频转码工具！"}},
        {caseA, {&folder}, CLocalBaseWnd::kCmdEdit, {}}, // no video selected: nothing
        {folder, {&picture}, CLocalBaseWnd::kCmdPicMark, {u"未安装图片标注工具！"}},
        {folder, {&picture}, CLocalBaseWnd::kCmdSizeMeasure, {}}, // measures videos
    };
    for (auto& c : cases) {
        GoTo(c.level);
        ClearRecords();
        ClickRow(*c.rows[0]);
        for (size_t i = 1; i < c.rows.size(); ++i) {
            robot.KeyDown(kVkControl);
            ClickRow(*c.rows[i]);
            robot.KeyUp(kVkControl);
        }
        ui.Call([&] { Pane().Send(kWmCommand, WParam(c.command), 0); });
        EXPECT_EQ(Messages(), c.messages) << c.command;
    }
    // The picture gone from the disk is said before the missing tool.
    ASSERT_TRUE(fs::DeleteFile(NodePath(picture, false, true)));
    ClearRecords();
    ui.Call([&] { Pane().Send(kWmCommand, WParam(CLocalBaseWnd::kCmdPicMark), 0); });
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"文件已被删除！"});
}

TEST_F(LocalWnd, DeletingRunsTheEnginesTaskWindowAndReloads)
{
    SetLocalTaskRunner({}); // the real engine
    GoTo(caseA);
    std::u16string file = NodePath(video, false, true);
    ASSERT_TRUE(fs::Exists(file));
    ClickRow(video);
    ui.Post([&] { Pane().DeleteSelection(); });
    WindowHandle dlg = 0;
    for (int i = 0; i < 2000 && !dlg; ++i) {
        robot.WaitIdle();
        dlg = FindWindowByText(0, u"删除");
        if (!dlg)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(dlg, 0u) << "the task window opens";
    // A delete waits for its start button.
    WindowHandle start = 0;
    for (int i = 0; i < 2000 && !start; ++i) {
        robot.AdvanceTime(100);
        start = FindWindowByText(dlg, u"开 始");
        if (!start || !IsWindowEnabled(start)) {
            start = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_NE(start, 0u);
    Keep("LocalWnd.delete_task");
    robot.Click(Robot::CenterOf(start));
    for (int i = 0; i < 2000 && IsWindowHandle(dlg); ++i) {
        robot.AdvanceTime(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(IsWindowHandle(dlg)) << "closes by itself after a good run";
    Settle();
    EXPECT_FALSE(fs::Exists(file));
    EVD_FILE_INFO gone;
    EXPECT_FALSE(CEVDSqliteDb::Instance().GetNode(video, gone, true));
    EXPECT_EQ(RowOf(video), -1) << "the list reloaded";
}

TEST_F(LocalWnd, ARenamedFileUnderASyncConfigurationAsksForANewTransfer)
{
    auto& sync = CEVDSyncDb::Instance();
    std::u16string caseDir = NodePath(caseA, false, true);
    EVD_SYNC_CONFIG config{-1, 1, u"operator", u"platform", caseDir, u"\\\\nas\\public"};
    ASSERT_TRUE(sync.AddConfig(config));
    struct Case
    {
        int32_t status;
        int32_t after;
    } cases[] = {{1, 3}, {9, 3}, {2, 2}, {3, 3}};
    int round = 0;
    for (auto& c : cases) {
        EVD_SYNC_ENTRY entry;
        entry.srcCurName = Node(video).NAME;
        entry.status = c.status;
        EVD_SYNC_INFO info{-1, config.ID, video, CSyncXml::EntryText(entry)};
        EVD_SYNC_INFO old;
        if (sync.GetSyncInfo(config.ID, video, old) && old.ID >= 0)
            ASSERT_TRUE(sync.UpdateSyncInfo(old.ID, info.XML));
        else
            ASSERT_TRUE(sync.AddSyncInfo(info));
        GoTo(caseA);
        std::u16string name = Format16(u"视频%d.mp4", ++round);
        ASSERT_EQ(ui.Call([&] { return Pane().RenameNode(video, name); }), u"");
        EXPECT_TRUE(fs::Exists(caseDir + u"\\" + name)) << "the file itself is renamed";
        EVD_SYNC_INFO now;
        ASSERT_TRUE(sync.GetSyncInfo(config.ID, video, now));
        std::string bytes = Utf16ToUtf8(u"<Sync>" + now.XML + u"</Sync>");
        CSyncXml doc;
        ASSERT_TRUE(doc.LoadBuffer(bytes.data(), bytes.size()));
        EVD_SYNC_ENTRY read;
        ASSERT_TRUE(CSyncXml::ReadEntry(doc.Document()->FindChild(u"SyncInfo"), read));
        EXPECT_EQ(read.status, c.after) << c.status;
        EXPECT_EQ(ui.Call([&] { return List().Record(List().FindRowByNodeId(video))->syncState; }), c.after);
    }
    // A node without a sync record shows "not synchronised".
    GoTo(caseA);
    ASSERT_EQ(ui.Call([&] { return Pane().RenameNode(folder, u"照片"); }), u"");
    EXPECT_EQ(ui.Call([&] { return List().Record(List().FindRowByNodeId(folder))->syncState; }), 2);
}

TEST_F(LocalWnd, AStoreFailureUndoesTheDiskRename)
{
    auto& db = CEVDSqliteDb::Instance();
    GoTo(caseA);
    std::u16string caseDir = NodePath(caseA, false, true);
    fs::CreateDirectoryChain(caseDir + u"\\现场照片");
    ui.Call([&] { host.Destroy(); }); // no list reads the store meanwhile
    db.Close();
    {
        evd::test::FaultVfs vfs;
        ASSERT_TRUE(db.Open());
        CLocalCaseWnd lone;
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            lone.Create(host, {0, 0, kRect.Width(), kRect.Height()}, true);
        });
        vfs.Arm(1, true);
        std::u16string message = ui.Call([&] { return lone.RenameNode(folder, u"新照片"); });
        EXPECT_TRUE(vfs.Fired());
        vfs.Disarm();
        EXPECT_FALSE(message.empty()) << "the store's error is shown";
        EXPECT_TRUE(fs::IsDirectory(caseDir + u"\\现场照片")) << "the disk rename is undone";
        EXPECT_FALSE(fs::Exists(caseDir + u"\\新照片"));
        ui.Call([&] { host.Destroy(); });
        db.Close();
    }
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(Node(folder).NAME, u"现场照片");
}

TEST_F(LocalWnd, TheSearchBoxSearchesTheSubtreeAndItsResetListsAgain)
{
    GoTo(caseA);
    ui.Call([&] { Pane().SearchBox().EditCtrl().SetFocus(); });
    robot.Text(u"现*jpg");
    Settle();
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"现场.jpg"}) << "the picture inside the folder";
    EXPECT_TRUE(ui.Call([&] { return Pane().SearchBox().SearchActive(); }));
    // Keys typed into the search box stay there.
    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
    Rect clear = ui.Call([&] { return Pane().SearchBox().SearchButtonRect(); });
    robot.Click(Robot::CenterOfClientRect(Pane().SearchBox().Handle(), clear));
    Settle();
    EXPECT_FALSE(ui.Call([&] { return Pane().SearchBox().SearchActive(); }));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"现场照片", u"执法视频.mp4"}));

    // At the root level the search covers the whole library, not just cases.
    GoTo(0);
    ui.Call([&] { Pane().SearchBox().EditCtrl().SetFocus(); });
    robot.Text(u"现场");
    Settle();
    auto found = Names();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::u16string>{u"现场.jpg", u"现场照片"}));
}

namespace {

// A pane that takes locations (the disk panes do).
class LocationPane : public CLocalCaseWnd
{
public:
    std::vector<DISK_LOCATION> opened;
    void OpenLocation(const DISK_LOCATION& location) override { opened.push_back(location); }
};

} // namespace

TEST_F(LocalWnd, TheLocationNotificationFromItsSenderOpensTheLocation)
{
    LocationPane pane;
    ui.Call([&] { pane.Create(host, {0, 0, 400, 300}); });
    auto location = ParseLocation(u"1|1|D:\\资料\\2026|2026");
    ASSERT_TRUE(location);
    struct Case
    {
        uintptr_t from;
        uint32_t code;
        size_t opened;
    } cases[] = {{11012, 0x405, 1}, {11011, 0x405, 1}, {11012, 0x404, 1}, {11012, 0x405, 2}};
    for (auto& c : cases) {
        ui.Call([&] {
            LOCAL_LOCATION_NOTIFY nm;
            nm.hdr = {0, c.from, c.code};
            nm.location = &*location;
            pane.Send(kWmNotify, c.from, LParam(&nm.hdr));
        });
        EXPECT_EQ(pane.opened.size(), c.opened) << c.from << " " << c.code;
    }
    EXPECT_EQ(pane.opened.back(), *location);
    ui.Call([&] { pane.Destroy(); });
}

TEST_F(LocalWnd, TheToolbarsCreateCasesAndFoldersThatAreRenamedAtOnce)
{
    // The case toolbar at the root level: a new case.
    Point create{kRect.left + 180 + 6 + 40, kRect.top + 26 + 2 + 12};
    robot.Click(create);
    EXPECT_TRUE(ui.Call([&] { return List().IsEditing(); }));
    EXPECT_EQ(ui.Call([&] { return List().Editor().Text(); }), u"新建档案");
    robot.Key(kVkEscape);
    EVD_SEARCH_FILTER cases;
    cases.kind = kKindCase;
    cases.exactName = u"新建档案";
    std::vector<EVD_FILE_INFO> found;
    CEVDSqliteDb::Instance().QueryNodes(cases, found, true);
    EXPECT_EQ(found.size(), 1u);

    // The file toolbar inside a case: a folder, then a second with a free name.
    GoTo(caseA);
    for (const char16_t* name : {u"新建文件夹", u"新建文件夹(1)"}) {
        robot.Click(create);
        EXPECT_TRUE(ui.Call([&] { return List().IsEditing(); }));
        EXPECT_EQ(ui.Call([&] { return List().Editor().Text(); }), name);
        robot.Key(kVkEscape);
        EVD_FILE_INFO n;
        EXPECT_TRUE(CEVDSqliteDb::Instance().FindChildByName(caseA, name, n, true));
        EXPECT_EQ(n.EVDFILETYPE, kKindFolder);
        robot.AdvanceTime(600);
    }
    Keep("LocalWnd.new_folder");
}

TEST_F(LocalWnd, AddingFilesPicksSeveralAndImportsThemIntoTheNodeShown)
{
    fs::CreateDirectoryChain(u"D:\\外部");
    ASSERT_TRUE(fs::WriteFile(u"D:\\外部\\a.mp4", "a"));
    ASSERT_TRUE(fs::WriteFile(u"D:\\外部\\b.jpg", "b"));
    GoTo(folder);
    ui.Post([&] { Pane().AddFiles(); });
    WindowHandle dlg = 0;
    for (int i = 0; i < 2000 && !dlg; ++i) {
        robot.WaitIdle();
        dlg = FindWindowByText(0, u"打开");
        if (!dlg)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(dlg, 0u) << "the file-open dialog shows";
    ui.Call([&] {
        auto* open = dynamic_cast<FileOpenDialog*>(Window::FromHandle(dlg));
        ASSERT_NE(open, nullptr);
        open->NameEdit().SetText(u"\"D:\\外部\\a.mp4\" \"D:\\外部\\b.jpg\"");
        open->NameEdit().SetFocus();
    });
    robot.Key(kVkReturn);
    for (int i = 0; i < 2000 && IsWindowHandle(dlg); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Settle();
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 11);
    EXPECT_EQ(tasks[0].paths, (std::vector<std::u16string>{u"D:\\外部\\a.mp4", u"D:\\外部\\b.jpg"}));
    EXPECT_EQ(tasks[0].targetNode, folder);
}

namespace {

// Another program's window that drags a file list when pressed.
class OutsideSource : public Window
{
protected:
    void OnMouseMove(uint32_t keys, Point) override
    {
        if (!(keys & kMkLButton) || started)
            return;
        started = true;
        auto data = std::make_shared<DataObject>();
        data->SetFiles({u"D:\\外部\\a.mp4"});
        DoDragDrop(Handle(), data, kDropEffectCopy | kDropEffectMove);
    }
    bool started = false;
};

} // namespace

TEST_F(LocalWnd, FilesDroppedFromOutsideAreAlwaysCopiedIntoThePlaceShown)
{
    OutsideSource source;
    ui.Call([&] { source.Create(nullptr, Rect{1100, 100, 1200, 200}, kWsPopup | kWsVisible); });
    robot.MoveTo({1150, 150});
    robot.Press();
    robot.MoveTo({1160, 160}); // the drag starts over the source, without Ctrl
    robot.MoveTo({kRect.left + 600, kRect.top + 400});
    robot.MoveTo({kRect.left + 610, kRect.top + 410});
    robot.Release();
    Settle();
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 11) << "a copy, not a move";
    EXPECT_EQ(tasks[0].paths, std::vector<std::u16string>{u"D:\\外部\\a.mp4"});
    EXPECT_EQ(tasks[0].targetNode, 0) << "at the root level: the library top, where they become cases";
    ui.Call([&] { source.Destroy(); });
}
