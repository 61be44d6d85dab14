// The library window on a small library, driven by the robot: the
// navigation column, the offline cases pane with its path bar, toolbars,
// keys and context menus, the rename rules, the search box and locations
// opened from elsewhere. What it hands to the copy engine, set on top, the
// work case, the marked picture and the tools are in
// LocalWndCommandsTest.cpp.

#include "evidence/browser/CLocalCaseTopToolbarWnd.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Menu.h"
#include "tests/evidence/browser/LocalWndFixture.h"
#include "tests/evidence/core/FaultVfs.h"

#include <algorithm>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;
using vel::evd::test::LocalWnd;

TEST_F(LocalWnd, OpensOnTheCaseListWithItsNavigationColumn)
{
    // The root level lists cases newest first: caseB, created a day after caseA, comes first.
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
        // The tree sits under a 40-pixel header band and is 180 pixels wide; the pane takes the
        // rest of the width and the full height.
        EXPECT_EQ(tree.RectInParent(), (Rect{0, 40, 180, kRect.Height()}));
        EXPECT_EQ(Pane().RectInParent(), (Rect{180, 0, kRect.Width(), kRect.Height()}));
        EXPECT_TRUE(Pane().IsVisible());
        EXPECT_EQ(Pane().ShownNode(), 0);
        // At the root level the band shows only the case bar.
        EXPECT_EQ(Pane().Band()->ShownBars(), uint32_t(CLocalCaseTopToolbarWnd::kCaseBar));
        Rect search = Pane().SearchBox().RectInParent();
        EXPECT_EQ(search.Height(), 26);
        // The search box is 300 pixels wide, 26 high, and ends 2 pixels inside the pane's right
        // edge.
        EXPECT_EQ(search.right, kRect.Width() - 180 - 2);
        EXPECT_EQ(search.Width(), 300);
    });
    // The header band and the selected row, by their colours.
    auto at = [](int x, int y) {
        // Reads a screen pixel at an offset from the window's top-left corner.
        return gfx::ColorOfPixel(Screen::PixelAt({kRect.left + x, kRect.top + y}));
    };
    EXPECT_EQ(at(150, 5), gfx::Rgb(0xEB, 0xF3, 0xFA)) << "header band";
    EXPECT_EQ(at(150, 39), gfx::Rgb(0xB9, 0xCF, 0xDF)) << "its bottom line";
    // Tree rows are 32 high and start at y 40, so y 56 is the middle of the selected first row.
    EXPECT_EQ(at(170, 40 + 16), gfx::Rgb(0xC5, 0xE0, 0xF8)) << "the selected tree row";
    EXPECT_EQ(at(170, 40 + 32 + 16), gfx::Rgb(0xEB, 0xF3, 0xFA)) << "the column below the rows";
    Keep("LocalWnd.case_root");
}

TEST_F(LocalWnd, KeysGoInAndOutAndBackspaceStopsAtTheRoot)
{
    // Generation counts reloads and shows below that Backspace at the root reloads nothing.
    uint32_t generation = ui.Call([&] { return List().Generation(); });
    ClickRow(caseA);
    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), 0);
    EXPECT_EQ(ui.Call([&] { return List().Generation(); }), generation) << "no reload at the root";

    // Enter opens the row selected by the earlier click, and the band switches to the file bar.
    robot.Key(kVkReturn); // the case clicked above
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
    EXPECT_EQ(ui.Call([&] { return Pane().Band()->ShownBars(); }),
              uint32_t(CLocalCaseTopToolbarWnd::kFileBar));
    ClickRow(folder);
    robot.Key(kVkReturn);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), folder) << "Enter on a folder goes into it";
    // Inside the folder the current case is still caseA, and the path bar shows root, case and
    // folder.
    EXPECT_EQ(ui.Call([&] { return Pane().CurrentCase(); }), caseA);
    EXPECT_EQ(PathTexts(), (std::vector<std::u16string>{u"离线档案", u"交通事故", u"现场照片"}));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"现场.jpg"}));
    Keep("LocalWnd.inside_a_folder");

    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
    int row = RowOf(folder);
    // Going up selects the row of the folder just left.
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{row})
        << "the folder come from is selected";
    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), 0) << "a case's parent is the root level";

    // The path bar's elements carry their node ids.
    GoTo(folder);
    // Path bar element 1 is caseA. A click at its middle, 13 pixels down, goes to that level.
    Rect first = ui.Call([&] { return Pane().PathBar().Node(1)->rect; });
    Point at = Robot::ClientPoint(Pane().PathBar().Handle(), {(first.left + first.right) / 2, 13});
    robot.Click(at);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
}

TEST_F(LocalWnd, DoubleClicksOpenLevelsOrTellTheOpenDialog)
{
    // No file is written for this node, so its double-click meets a missing source.
    int32_t gone = Add(caseA, u"笔录.doc", kKindOther);
    GoTo(caseA);
    // In open mode a double-click on a file is not opened. The host is notified instead, recording
    // control id 11004 and kNmDblClk.
    ui.Call([&] { wnd.SetOpenMode(true); });
    robot.DoubleClick(RowPoint(RowOf(video)));
    robot.AdvanceTime(600);
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0], (std::pair<uintptr_t, uint32_t>{11004, kNmDblClk}));
    // The missing file gives the source-missing message and adds no notification.
    robot.DoubleClick(RowPoint(RowOf(gone)));
    robot.AdvanceTime(600);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"源文件不存在！"});
    EXPECT_EQ(host.notes.size(), 1u);
    // A folder is still entered on double-click, even in open mode.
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
    // A right-click on the blank root area, with nothing selected.
    robot.Click({kRect.left + 600, kRect.top + 500}, MouseButton::kRight);
    ASSERT_FALSE(OpenMenuWindows().empty()) << "the menu is open";
    Keep("LocalWnd.case_menu_empty_root");
    auto menu = ui.Call([&] { return Pane().LastMenu(); });
    ASSERT_TRUE(menu);
    // Items marks unavailable entries with a leading '-', so refresh is the only entry that can be
    // chosen here.
    EXPECT_EQ(Items(*menu), (std::vector<std::u16string>{u"-打开(&O)", u"-重命名(&M)", u"刷新(&E)",
                                                         u"-置顶(&T)", u"-取消置顶(&U)"}));
    // Choosing refresh reloads the list.
    uint32_t generation = ui.Call([&] { return List().Generation(); });
    auto popups = OpenMenuWindows();
    // Entry 2 of the first open popup is refresh; a click at its centre closes the menu and raises
    // Generation.
    Rect refresh = MenuItemScreenRect(popups[0], 2);
    robot.Click({(refresh.left + refresh.right) / 2, (refresh.top + refresh.bottom) / 2});
    Settle();
    EXPECT_TRUE(OpenMenuWindows().empty());
    EXPECT_GT(ui.Call([&] { return List().Generation(); }), generation);
}

TEST_F(LocalWnd, MenusFollowTheSelection)
{
    // A case created before the others, lifted to SHOWPRIORITY 300 so it counts as on top.
    int32_t topCase = Add(0, u"置顶档案", kKindCase, u"2026-01-01 08:00:00.000");
    EVD_FILE_INFO top = Node(topCase);
    top.SHOWPRIORITY = 300;
    CEVDSqliteDb::Instance().UpdateNode(top, nullptr, true);
    auto& db = CEVDSqliteDb::Instance();
    // With caseB and topCase both selected, top and untop are both offered and the work-case items
    // are left out. With one case selected, the work-case items appear and the stored work-case id
    // decides which of them is offered.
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
        // Each case first stores its work-case id, -1 for none, before the menu is built.
        db.SetSetting(kSecEvd, kKeyWorkCase, ToString16(c.workCase), false, true);
        GoTo(c.node);
        ui.Call([&] {
            // Rows are selected directly, without clicks, so the menu reflects only the listed
            // selection.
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
            // Walks anchors 7 to 10 in id order and keeps the enabled flag of each visible one.
            // The file bar shows only three of them, hence three flags for the case levels.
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
            // States follow the selection only when the pane's timer fires, so the selected cases
            // advance 500 ms first.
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
    // caseDir plus a backslash, 120 a's, another backslash and inner's b's adds up to exactly 255
    // characters, so no child name of inner can fit.
    int32_t inner = Add(outer, std::u16string(size_t(255 - int(caseDir.size()) - 122), u'b'), kKindFolder);
    int32_t deep = Add(inner, u"x", kKindFolder);
    ASSERT_EQ(NodePath(inner, false, true).size(), 255u);
    // A folder whose directory is yet to be made, where a file is in the way.
    int32_t blocked = Add(caseA, u"文件挡路", kKindFolder);
    // A file sits where blocked's directory would be, so creating unmade's directory during its
    // rename fails.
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
    // Each refusal returns its message and leaves the name unchanged. Blank text returns no
    // message and changes nothing, and so does a change of letter case only (ALPHA for Alpha).
    // Surrounding blanks are trimmed before the duplicate check.
    for (auto& c : cases) {
        std::u16string message = ui.Call([&] { return Pane().RenameNode(*c.node, c.text); });
        EXPECT_EQ(message, c.message) << Utf16ToUtf8(c.text);
        EXPECT_EQ(Node(*c.node).NAME, c.nameAfter) << Utf16ToUtf8(c.text);
    }
    EXPECT_TRUE(fs::IsDirectory(caseDir + u"\\现场照片")) << "no refusal touched the disk";

    // At the limit the rename goes through, on disk and in the store.
    std::u16string longest(size_t(allowed), u'y');
    // At exactly allowed characters the rename passes, moving the directory and its files.
    EXPECT_EQ(ui.Call([&] { return Pane().RenameNode(folder, longest); }), u"");
    EXPECT_EQ(Node(folder).NAME, longest);
    EXPECT_TRUE(fs::IsDirectory(caseDir + u"\\" + longest));
    EXPECT_FALSE(fs::Exists(caseDir + u"\\现场照片"));
    EXPECT_TRUE(fs::Exists(caseDir + u"\\" + longest + u"\\现场.jpg")) << "the folder's files moved with it";
}

TEST_F(LocalWnd, RenameInPlaceShowsTheRefusalAndKeepsTheRow)
{
    ClickRow(caseA);
    // F2 opens the editor, Ctrl+A selects its text and typing replaces it.
    robot.Key(kVkF2);
    robot.AdvanceTime(100);
    ASSERT_TRUE(ui.Call([&] { return List().IsEditing(); }));
    robot.Key('A', kModCtrl);
    robot.Text(u"盗窃案");
    robot.Key(kVkReturn);
    // The duplicate case name is refused with its message, the editor closes, and the rows stay as
    // they were.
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
    // caseA is deleted from the store while its folder is shown. The rename reports the case
    // deleted, and the pane falls back to the root.
    ASSERT_TRUE(CEVDSqliteDb::Instance().DeleteNode(caseA, true));
    EXPECT_EQ(ui.Call([&] { return Pane().RenameNode(caseA, u"新名"); }), u"档案已被删除！");
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), 0);
}

TEST_F(LocalWnd, AClickOnTheTreeReturnsThePaneToItsRootWithin500Ms)
{
    // Centre of tree row i: rows 32 high under the 40-pixel header.
    auto TreeRow = [](int i) { return Point{kRect.left + 60, kRect.top + 40 + 32 * i + 16}; };
    auto First = [&]() -> CLocalCaseWnd& { return Pane(); };
    auto& two = wnd;
    ASSERT_EQ(ui.Call([&] {
        return wnd.Tree().GetItemText(wnd.Tree().GetNextSiblingItem(wnd.Tree().GetRootItem()));
    }),
              u"本地资料");
    ui.Call([&] { First().GoTo(folder); });
    // A click on row 1 switches to the files pane. The case pane hides but keeps showing folder.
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
    // At 500 ms the same key is a keyboard selection, and the case pane keeps its place.
    robot.AdvanceTime(500);
    robot.Key(kVkUp);
    EXPECT_EQ(ui.Call([&] { return two.CurrentPane(); }), &First());
    EXPECT_EQ(ui.Call([&] { return First().ShownNode(); }), folder);

    // A plain click on the other pane's item and back: the root again.
    robot.Click(TreeRow(1));
    robot.Click(TreeRow(0));
    EXPECT_EQ(ui.Call([&] { return First().ShownNode(); }), 0);
}

TEST_F(LocalWnd, ARenamedFileUnderASyncConfigurationAsksForANewTransfer)
{
    auto& sync = CEVDSyncDb::Instance();
    std::u16string caseDir = NodePath(caseA, false, true);
    // A sync configuration whose local side is caseA's directory, so the video falls under it.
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
        // From the second round on, the video already has a record, which is updated in place
        // instead of being added again.
        if (sync.GetSyncInfo(config.ID, video, old) && old.ID >= 0)
            ASSERT_TRUE(sync.UpdateSyncInfo(old.ID, info.XML));
        else
            ASSERT_TRUE(sync.AddSyncInfo(info));
        GoTo(caseA);
        // A new name each round, so every rename really changes the file.
        std::u16string name = Format16(u"视频%d.mp4", ++round);
        ASSERT_EQ(ui.Call([&] { return Pane().RenameNode(video, name); }), u"");
        EXPECT_TRUE(fs::Exists(caseDir + u"\\" + name)) << "the file itself is renamed";
        EVD_SYNC_INFO now;
        ASSERT_TRUE(sync.GetSyncInfo(config.ID, video, now));
        // The stored XML is a fragment; wrapping it in a Sync element lets CSyncXml parse it as a
        // document.
        std::string bytes = Utf16ToUtf8(u"<Sync>" + now.XML + u"</Sync>");
        CSyncXml doc;
        ASSERT_TRUE(doc.LoadBuffer(bytes.data(), bytes.size()));
        EVD_SYNC_ENTRY read;
        ASSERT_TRUE(CSyncXml::ReadEntry(doc.Document()->FindChild(u"SyncInfo"), read));
        EXPECT_EQ(read.status, c.after) << c.status;
        // The list row's syncState shows the same status right after the rename.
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
    // The store is closed so the next Open goes through the FaultVfs set up inside the block.
    db.Close();
    {
        evd::test::FaultVfs vfs;
        ASSERT_TRUE(db.Open());
        CLocalCaseWnd lone;
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            // A lone case pane under the recreated host uses the store opened through the fault
            // layer.
            lone.Create(host, {0, 0, kRect.Width(), kRect.Height()}, true);
        });
        // The armed fault fires during the rename; Fired confirms the store's write hit it.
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
    // Reopened without the fault layer, the store still holds the old name.
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(Node(folder).NAME, u"现场照片");
}

TEST_F(LocalWnd, TheSearchBoxSearchesTheSubtreeAndItsResetListsAgain)
{
    GoTo(caseA);
    ui.Call([&] { Pane().SearchBox().EditCtrl().SetFocus(); });
    // The wildcard pattern finds the picture inside the folder, so the search covers the subtree
    // of the node shown.
    robot.Text(u"现*jpg");
    Settle();
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"现场.jpg"}) << "the picture inside the folder";
    EXPECT_TRUE(ui.Call([&] { return Pane().SearchBox().SearchActive(); }));
    // Keys typed into the search box stay there.
    robot.Key(kVkBack);
    Settle();
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseA);
    Rect clear = ui.Call([&] { return Pane().SearchBox().SearchButtonRect(); });
    // Clicking the box's button while a search is active ends the search and lists caseA's
    // children again.
    robot.Click(Robot::CenterOfClientRect(Pane().SearchBox().Handle(), clear));
    Settle();
    EXPECT_FALSE(ui.Call([&] { return Pane().SearchBox().SearchActive(); }));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"现场照片", u"执法视频.mp4"}));

    // At the root level the search covers the whole library, not just cases.
    GoTo(0);
    ui.Call([&] { Pane().SearchBox().EditCtrl().SetFocus(); });
    robot.Text(u"现场");
    Settle();
    // The order of the results is not fixed, so they are sorted before the comparison.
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
    // Records each location instead of opening it, so the test can count the calls.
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
            // The sender's id travels both in WParam and in the header's idFrom.
            pane.Send(kWmNotify, c.from, LParam(&nm.hdr));
        });
        EXPECT_EQ(pane.opened.size(), c.opened) << c.from << " " << c.code;
    }
    EXPECT_EQ(pane.opened.back(), *location);
    ui.Call([&] { pane.Destroy(); });
}
