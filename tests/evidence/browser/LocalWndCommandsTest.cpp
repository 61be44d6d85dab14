// The library window's commands, driven by the robot: drops and pastes
// handed to the copy engine, delete and add, set on top and the work case,
// new cases and folders, the marked picture and the tools from the menu.

#include "platform/fs/FileSystem.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/CopyData.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/Menu.h"
#include "platform/res/Resources.h"
#include "tests/evidence/browser/LocalWndFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;
using vel::evd::test::LocalWnd;

// Checks TaskCodeFor against a full table. Drops from outside give 11 or 12 by the disk flag
// alone, whatever the move flag says. Drops from the disk list or the case list add 10 when
// moving: kDropFromCaseList with disk false gives 15 as a copy and 25 as a move.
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
    // The streamed source, disk and move values name the row that failed.
    for (auto& c : cases)
        EXPECT_EQ(TaskCodeFor(c.source, c.disk, c.move), c.code) << c.source << c.disk << c.move;
}

// A drag of the selected folder row onto itself must start no task. A drop on the list's blank
// area records one move task (code 25) of that node into caseA. The same drop with Ctrl held
// records a copy (code 15).
TEST_F(LocalWnd, DraggedRowsMoveCopyWithCtrlAndStayOnThemselves)
{
    GoTo(caseA);
    int row = RowOf(folder);
    ClickRow(folder);
    // Onto itself: nothing at all.
    robot.Drag(RowPoint(row), RowPoint(row, 330)); // another column: no second click on the name
    // Advancing 600 ms lets the double-click interval pass, so the next press is not read as a
    // second click on the same row.
    robot.AdvanceTime(600);
    Settle();
    EXPECT_TRUE(Tasks().empty());
    // Onto the empty area of the list: a move of the node into the case shown.
    Point empty{kRect.left + 600, kRect.top + 500};
    // The drop point lies below caseA's two rows, so no row is under it and the target is the node
    // shown.
    robot.Drag(RowPoint(row), empty);
    robot.AdvanceTime(600);
    Settle();
    // Tasks() lists what the pane handed to the copy engine; nodes are the sources and targetNode
    // the destination.
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].code, 25);
    ASSERT_EQ(tasks[0].nodes.size(), 1u);
    EXPECT_EQ(tasks[0].nodes[0].ID, folder);
    EXPECT_EQ(tasks[0].targetNode, caseA);
    // With Ctrl held: a copy.
    ClearRecords();
    // The move reloads the list. The folder must still be the only selected row, or the Ctrl drag
    // below would carry a different selection.
    ASSERT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{RowOf(folder)})
        << "the reload after the task keeps the selection";
    // Ctrl goes down once the drag runs (a Ctrl press on a row toggles it).
    Point from = RowPoint(RowOf(folder));
    robot.MoveTo(from);
    robot.Press();
    // The 20-pixel move starts the drag before Ctrl goes down, so the Ctrl press cannot toggle the
    // row's selection.
    robot.MoveTo({from.x + 20, from.y + 20});
    robot.KeyDown(kVkControl);
    robot.MoveTo(empty);
    robot.Release();
    robot.KeyUp(kVkControl);
    robot.AdvanceTime(600);
    Settle();
    tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    // Code 15 is the table's case-list copy into a non-disk target, the copy counterpart of the 25
    // above.
    EXPECT_EQ(tasks[0].code, 15);
}

TEST_F(LocalWnd, PastesAfterCutMoveAndFilesFromOutsideAreCopied)
{
    GoTo(caseA);
    ClickRow(video);
    // Ctrl+X marks the video as cut, which turns the later paste into a move rather than a copy.
    robot.Key('X', kModCtrl);
    GoTo(folder);
    // The click on the blank area leaves no row selected, so the paste goes into the folder shown.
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
    // The clipboard is replaced on the UI thread by a file-drop list, as another program would put
    // it there. This also drops the earlier cut.
    ui.Call([&] {
        Clipboard::Open(0);
        Clipboard::Empty();
        Clipboard::SetData(kCfHDrop, PackFileList({u"D:\\外部\\a.mp4"}));
        Clipboard::Close();
    });
    robot.Key('V', kModCtrl);
    tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    // Outside files always come in as code 11 (copy from outside), whatever was cut before.
    EXPECT_EQ(tasks[0].code, 11);
    EXPECT_EQ(tasks[0].paths, std::vector<std::u16string>{u"D:\\外部\\a.mp4"});
    EXPECT_EQ(tasks[0].targetNode, folder);
}

TEST_F(LocalWnd, DeleteAndAddGoToTheCopyEngine)
{
    // The own-resources root's id is compared with the deleted node below, so the delete task
    // carries only the clicked case.
    int32_t mine = CEVDSqliteDb::Instance().MyResourcesRoot().ID;
    ClickRow(caseB);
    robot.Key(kVkDelete);
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    // Code 31 is the delete task, holding only the one selected node.
    EXPECT_EQ(tasks[0].code, 31);
    ASSERT_EQ(tasks[0].nodes.size(), 1u);
    EXPECT_EQ(tasks[0].nodes[0].ID, caseB);
    EXPECT_NE(tasks[0].nodes[0].ID, mine);
    // Adding at the root level does nothing.
    ClearRecords();
    // At the root level, where the pane shows node 0, AddFiles hands nothing to the engine.
    ui.Call([&] { Pane().AddFiles(); });
    EXPECT_TRUE(Tasks().empty());
}

TEST_F(LocalWnd, SetOnTopAndTheWorkCase)
{
    auto& db = CEVDSqliteDb::Instance();
    ClickRow(caseA);
    // kCmdTop acts on the selected row. It raises caseA's SHOWPRIORITY to 300, the reload sorts
    // caseA first, and the selection follows it to row 0.
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdTop, 0); });
    Settle();
    EXPECT_EQ(Node(caseA).SHOWPRIORITY, 300);
    EXPECT_EQ(Names().front(), u"交通事故") << "a case on top comes first";
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems(); }), std::vector<int>{0}) << "still selected";
    // kCmdUntop sets SHOWPRIORITY back to 100.
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdUntop, 0); });
    Settle();
    EXPECT_EQ(Node(caseA).SHOWPRIORITY, 100);
    // A third root-level case gives the work case rows to jump over; the reload brings it into the
    // list.
    Add(0, u"诈骗案", kKindCase);
    ui.Call([&] { Pane().Reload(); });
    Settle();
    // Reads the node id of every row in display order, on the UI thread.
    auto ids = [&] {
        return ui.Call([&] {
            std::vector<int32_t> out;
            for (int i = 0; i < List().GetItemCount(); ++i)
                out.push_back(List().Record(i)->ID);
            return out;
        });
    };
    // base is the plain load order of the three cases; every reorder below is compared against it.
    const std::vector<int32_t> base = ids();
    ASSERT_EQ(base.size(), 3u);

    // The work case goes to the top at once (no reload), still selected.
    ClickRow(base[2]);
    // Generation counts list reloads. An unchanged value after the command shows the rows were
    // moved in place, not reloaded.
    uint32_t generation = ui.Call([&] { return List().Generation(); });
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdWorkSet, 0); });
    // The setting holds the work case's id as text, plus a second setting with the marker u"evd".
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyWorkCase, true), ToString16(base[2]));
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyWorkCaseSet, true), u"evd");
    EXPECT_EQ(ui.Call([&] { return List().WorkCaseId(); }), base[2]) << "drawn bold";
    // Only the work case moves to row 0; the other rows keep their relative order, giving
    // {base[2], base[0], base[1]}.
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
    // A full reload gives the same order, so the in-place reorder agrees with how a load sorts.
    EXPECT_EQ(ids(), second) << "as a load sorts them";
    // Cancelling stores "-1", clears the bold mark and brings back the plain order base, still
    // without a reload.
    ui.Call([&] { Pane().Send(kWmCommand, CLocalBaseWnd::kCmdWorkCancel, 0); });
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyWorkCase, true), u"-1");
    EXPECT_EQ(ui.Call([&] { return List().WorkCaseId(); }), -1);
    EXPECT_EQ(ids(), base);

    // A case deleted behind the list's back is named, nothing else changes.
    ClickRow(caseB);
    // caseB is removed from the store directly, so its row stays in the list while the node no
    // longer exists.
    ASSERT_TRUE(db.DeleteNode(caseB, true));
    ui.Call([&] { Pane().SetOnTop(true); });
    // Only one message appears, naming caseB as deleted.
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"盗窃案 已被删除！"});
}

TEST_F(LocalWnd, ANewCaseNeedsALibraryRoot)
{
    // With a library root configured, NewEntry creates a case and opens the in-place editor on it,
    // without any message.
    ui.Call([&] { Pane().NewEntry(); });
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(ui.Call([&] { return List().IsEditing(); })) << "the new case is renamed at once";
    // Ending the edit first leaves the list idle before the roots disappear.
    ui.Call([&] { List().EndEditing(true); });
    auto& db = CEVDSqliteDb::Instance();
    // Every case-path history entry is deleted, leaving no library root to create a case under.
    std::vector<EVD_CFG_HISTORY> roots;
    db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
    for (auto& r : roots)
        db.DeleteHistory(r.ID, true);
    // With no root left, NewEntry shows only the no-library-space message.
    ui.Call([&] { Pane().NewEntry(); });
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"无可用档案库空间!"});
}

TEST_F(LocalWnd, TheMarkedPictureIsTakenIntoTheFolderShown)
{
    // The merge folder is where the marking tool leaves its result. The outside copy and the
    // missing name test the two ways a source is refused.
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
    // The pane's window handle is the target for SendCopyData, the way a separate marking process
    // would answer.
    uint64_t target = ProcessHandleOf(Pane().Handle());
    for (auto& c : cases) {
        // Each case's SrcFile and Ret go into the XML, built as UTF-16 and converted to the ANSI
        // code page before sending.
        std::string xml = Utf16ToAnsi(
            Format16(u"<PicNote><SrcFile>%s</SrcFile><Ret>%d</Ret></PicNote>", c.src.c_str(), c.ret));
        auto answer = SendCopyData(target, 0, 0, xml);
        ASSERT_TRUE(answer) << c.what;
        Settle();
        // The cases run in order and only the last one takes the picture, so the earlier ones
        // never find a copy in dir. The quoted path in that case is still accepted.
        EXPECT_EQ(fs::Exists(dir + u"\\标注.jpg"), c.taken) << c.what;
    }
    // The copy has the merge folder's bytes, not those of the copy outside it.
    EXPECT_EQ(fs::ReadFile(dir + u"\\标注.jpg").value_or(""), "marked");
    EXPECT_TRUE(fs::Exists(dir + u"\\标注.xml")) << "with its mark file";
    EVD_FILE_INFO node;
    // The taken picture is also added to the store as a picture child of the folder, and it shows
    // as a row.
    EXPECT_TRUE(CEVDSqliteDb::Instance().FindChildByName(folder, u"标注.jpg", node, true));
    EXPECT_EQ(node.EVDFILETYPE, kKindPicture);
    EXPECT_NE(RowOf(node.ID), -1);
}

TEST_F(LocalWnd, ThePictureMarkingCommandLineOfThePane)
{
    std::u16string pic = u"D:\\图\\a.jpg";
    fs::CreateDirectoryChain(u"D:\\图");
    ASSERT_TRUE(fs::WriteFile(pic, "p"));
    // The tool's path is quoted and followed by one blank, ahead of the arguments.
    std::u16string tool = u"\"" + CListCtrlBase::ToolPath(kToolPicMark) + u"\" ";
    // With no XML beside the picture, only -dx names the XML to write. The handle goes out as
    // lowercase hex after -h, so 0x1A2B becomes 0x1a2b.
    EXPECT_EQ(CLocalCaseWnd::PicMarkCommandLine(pic, 0x1A2B),
              tool + u"-T -sf \"D:\\图\\a.jpg\" -dx \"D:\\图\\a.xml\" -h 0x1a2b")
        << "one blank before -h";
    ASSERT_TRUE(fs::WriteFile(u"D:\\图\\a.xml", "<m/>"));
    // Once a.xml exists it is passed as -sx too, before -dx.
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
    // For each case the level is shown, the first row is clicked and the rest are Ctrl-clicked,
    // then the command is sent. Messages() must match exactly, so an empty list means no message
    // at all.
    for (auto& c : cases) {
        GoTo(c.level);
        ClearRecords();
        ClickRow(*c.rows[0]);
        for (size_t i = 1; i < c.rows.size(); ++i) {
            robot.KeyDown(kVkControl);
            ClickRow(*c.rows[i]);
            robot.KeyUp(kVkControl);
        }
        // The command id goes out in WParam, as a chosen menu item would send it.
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
    // An empty runner restores the real engine, so the delete actually runs and opens its task
    // window.
    SetLocalTaskRunner({}); // the real engine
    GoTo(caseA);
    std::u16string file = NodePath(video, false, true);
    ASSERT_TRUE(fs::Exists(file));
    ClickRow(video);
    // Posted, so the test thread stays free to search for the task window while DeleteSelection
    // runs on the UI thread.
    ui.Post([&] { Pane().DeleteSelection(); });
    WindowHandle dlg = 0;
    // Polls up to 2000 times, 5 ms apart, for a top-level window with the delete title.
    for (int i = 0; i < 2000 && !dlg; ++i) {
        robot.WaitIdle();
        dlg = FindWindowByText(0, u"删除");
        if (!dlg)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(dlg, 0u) << "the task window opens";
    // A delete waits for its start button.
    WindowHandle start = 0;
    // The start button counts only once it exists and is enabled; AdvanceTime(100) drives the
    // window's timers between looks.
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
    // After the click, the window must go away by itself within the polling limit.
    for (int i = 0; i < 2000 && IsWindowHandle(dlg); ++i) {
        robot.AdvanceTime(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(IsWindowHandle(dlg)) << "closes by itself after a good run";
    Settle();
    EXPECT_FALSE(fs::Exists(file));
    EVD_FILE_INFO gone;
    // The node is gone from the store and the file from disk, and the reload drops the row.
    EXPECT_FALSE(CEVDSqliteDb::Instance().GetNode(video, gone, true));
    EXPECT_EQ(RowOf(video), -1) << "the list reloaded";
}

TEST_F(LocalWnd, TheToolbarsCreateCasesAndFoldersThatAreRenamedAtOnce)
{
    // The case toolbar at the root level: a new case.
    Point create{kRect.left + 180 + 6 + 40, kRect.top + 26 + 2 + 12};
    robot.Click(create);
    EXPECT_TRUE(ui.Call([&] { return List().IsEditing(); }));
    EXPECT_EQ(ui.Call([&] { return List().Editor().Text(); }), u"新建档案");
    // Escape ends the rename, but the case it created stays, so exactly one case with that name is
    // found.
    robot.Key(kVkEscape);
    EVD_SEARCH_FILTER cases;
    cases.kind = kKindCase;
    cases.exactName = u"新建档案";
    std::vector<EVD_FILE_INFO> found;
    CEVDSqliteDb::Instance().QueryNodes(cases, found, true);
    EXPECT_EQ(found.size(), 1u);

    // The file toolbar inside a case: a folder, then a second with a free name.
    GoTo(caseA);
    // Two clicks inside caseA: the second folder gets the first free name, with (1) appended.
    for (const char16_t* name : {u"新建文件夹", u"新建文件夹(1)"}) {
        robot.Click(create);
        EXPECT_TRUE(ui.Call([&] { return List().IsEditing(); }));
        EXPECT_EQ(ui.Call([&] { return List().Editor().Text(); }), name);
        robot.Key(kVkEscape);
        EVD_FILE_INFO n;
        EXPECT_TRUE(CEVDSqliteDb::Instance().FindChildByName(caseA, name, n, true));
        EXPECT_EQ(n.EVDFILETYPE, kKindFolder);
        // Advancing 600 ms keeps the next click on the button from counting as a double-click.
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
    // Posted, because the test must find and fill the file-open dialog while AddFiles waits on it.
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
        // The dialog is found by its title and reached as a FileOpenDialog. Two quoted paths in
        // its name box select both files.
        auto* open = dynamic_cast<FileOpenDialog*>(Window::FromHandle(dlg));
        ASSERT_NE(open, nullptr);
        open->NameEdit().SetText(u"\"D:\\外部\\a.mp4\" \"D:\\外部\\b.jpg\"");
        open->NameEdit().SetFocus();
    });
    robot.Key(kVkReturn);
    // Waits until the dialog window is gone, so the pane has had the chosen files back.
    for (int i = 0; i < 2000 && IsWindowHandle(dlg); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Settle();
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    // Both paths, in the order typed, arrive as one copy-from-outside task into the folder shown.
    EXPECT_EQ(tasks[0].code, 11);
    EXPECT_EQ(tasks[0].paths, (std::vector<std::u16string>{u"D:\\外部\\a.mp4", u"D:\\外部\\b.jpg"}));
    EXPECT_EQ(tasks[0].targetNode, folder);
}

namespace {

// Another program's window that drags a file list when pressed.
class OutsideSource : public Window
{
protected:
    // Starts a drag only on the first move with the left button held; started keeps later moves
    // from starting a second one.
    void OnMouseMove(uint32_t keys, Point) override
    {
        if (!(keys & kMkLButton) || started)
            return;
        started = true;
        auto data = std::make_shared<DataObject>();
        data->SetFiles({u"D:\\外部\\a.mp4"});
        // Both copy and move are offered, so the choice of copy is the drop target's own.
        DoDragDrop(Handle(), data, kDropEffectCopy | kDropEffectMove);
    }
    bool started = false;
};

} // namespace

TEST_F(LocalWnd, FilesDroppedFromOutsideAreAlwaysCopiedIntoThePlaceShown)
{
    OutsideSource source;
    // The source sits to the right of the library window, so the drag starts outside the pane.
    ui.Call([&] { source.Create(nullptr, Rect{1100, 100, 1200, 200}, kWsPopup | kWsVisible); });
    robot.MoveTo({1150, 150});
    robot.Press();
    robot.MoveTo({1160, 160}); // the drag starts over the source, without Ctrl
    // Two moves over the list give the drop target a position to settle on before the release.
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
