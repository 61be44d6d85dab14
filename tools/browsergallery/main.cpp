// The library browser's controls, running on the headless screen and driven
// by the robot the way an operator would use them, with a snapshot of each
// state: the list control, the path bar, the search box with its menus, the
// shell view, the task list, the settings lists, the case and file lists on
// a small library (icons, thumbnails, badges, selection, hover, rubber band,
// rename editor, preview popup), and the library window with its panes,
// menus, messages and task window, and its disk panes on the areas the demo
// points at sandbox folders; with --section config, the settings dialog
// with its two pages instead.
//
//   browsergallery --snapshots DIR [--section config]
//
// Runs in the sandbox the environment names (drives, Documents, locks);
// it files a few folders and files there to show.

#include "evidence/browser/CListCtrlCase.h"
#include "evidence/browser/CListCtrlLocalFile.h"
#include "evidence/browser/CListCtrlPathCfg.h"
#include "evidence/browser/CListCtrlRun.h"
#include "evidence/browser/CListCtrlSyncCfg.h"
#include "evidence/browser/CLocalCaseWnd.h"
#include "evidence/browser/CLocalFileBaseWnd.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/browser/CPJListCtrl.h"
#include "evidence/browser/CPJPathCtrl.h"
#include "evidence/browser/CPJSearchCtrl.h"
#include "evidence/browser/CShellWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdTree.h"
#include "evidence/dialogs/CDlgConfig.h"
#include "platform/base/Strings.h"
#include "platform/base/Time.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gui/Backend.h"
#include "platform/gui/Clock.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Input.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "tools/galleryutil/GalleryUtil.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using vel::gallery::Fail;
using vel::gallery::Snap;

namespace {

// A bare popup that hosts each control under test: it paints a light background under the control
// and answers the search box's change message the way a pane would, so the controls run without a
// real pane around them.
class Frame : public Window
{
protected:
    // Filling the whole client rectangle and returning true tells the base window the background
    // is done, so nothing else erases it before the control paints.
    bool OnEraseBkgnd(gfx::Canvas& c) override
    {
        c.FillRect(ClientRect(), gfx::Rgb(0xEE, 0xF3, 0xF8));
        return true;
    }
    // Every message but the search-change one returns false, leaving it to the default handling.
    bool OnMessage(uint32_t m, WParam, LParam, LResult& r) override
    {
        // Answers the search box as a pane does: searching while anything is set.
        if (m == UM_SEARCH_CHANGED) {
            r = 1;
            return true;
        }
        return false;
    }
};

// A seven-row, four-column list: a Shift range selection with the pointer over a later row, then a
// header click to sort and a rubber band held open for the second snapshot.
void ListControl(UiThread& ui, Robot& robot)
{
    Frame host;
    CPJListCtrl list;
    // The area is in screen coordinates; the child gets the same size at client origin 0,0, so a
    // screen point is the area's corner plus the control's own offset.
    const Rect area{40, 40, 700, 440};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        list.Create(host, {0, 0, area.Width(), area.Height()}, 1);
        list.InsertColumn(0, u"名称", 0, 140, 240);
        list.InsertColumn(1, u"类型", 0, 40, 90);
        list.InsertColumn(2, u"大小", 0, 40, 110);
        list.InsertColumn(3, u"修改时间", 0, 40, 170);
        const char16_t* names[] = {u"2026年 巡逻记录", u"现场照片_0412.jpg", u"执法视频_01.mp4",
                                   u"询问笔录.docx",   u"执法视频_02.mp4",   u"现场照片_0413.jpg",
                                   u"证据清单.xlsx"};
        const char16_t* kinds[] = {u"文件夹", u"图片", u"视频", u"文档", u"视频", u"图片", u"文档"};
        const char16_t* sizes[] = {u"", u"1.5 MB", u"824 MB", u"36 KB", u"1.1 GB", u"2 MB", u"12 KB"};
        // The count of seven matches each of the three arrays; rows are written by index right
        // after their insert, so row i carries names[i], kinds[i] and sizes[i] until the sort.
        for (int i = 0; i < 7; ++i) {
            list.InsertItem(-1, 0, names[i]);
            list.SetItemText(i, 1, kinds[i]);
            list.SetItemText(i, 2, sizes[i]);
            // The day runs from 3 to 9, and the minute is 11 * i mod 60; for i = 6 that is 66 mod
            // 60 = 6, so every minute stays below 60.
            list.SetItemText(i, 3, Format16(u"2026-12-%02d 10:%02d:00", 3 + i, 11 * i % 60));
        }
    });
    // Row y is the area top, a 1-pixel border, a 32-pixel header, 52 pixels a row and 25 into it;
    // row 1 gives 40 + 1 + 32 + 52 + 25 = 150.
    robot.Click({area.left + 80, area.top + 1 + 32 + 52 * 1 + 25});
    // A second on the manual clock between clicks keeps two clicks from pairing into a double
    // click.
    robot.AdvanceTime(1000);
    // With Shift held, the click on row 3 stretches the selection from row 1 over rows 1 to 3.
    robot.KeyDown(kVkShift);
    robot.Click({area.left + 80, area.top + 1 + 32 + 52 * 3 + 25});
    robot.KeyUp(kVkShift);
    // The pointer is left on row 5 so the snapshot shows its hover state next to the selection.
    robot.MoveTo({area.left + 300, area.top + 1 + 32 + 52 * 5 + 25});
    Snap("list_selection_and_hover", area);
    robot.AdvanceTime(1000);
    // The y of 16 is the middle of the 32-pixel header, inside the name column.
    robot.Click({area.left + 60, area.top + 16}); // sort by name
    robot.AdvanceTime(1000);
    // The press starts at x 560, to the right of the text in row 0, so moving away draws a band
    // rather than picking up a row.
    robot.MoveTo({area.left + 560, area.top + 1 + 32 + 52 * 0 + 10});
    robot.Press();
    robot.MoveTo({area.left + 520, area.top + 1 + 32 + 52 * 2 + 30});
    robot.MoveTo({area.left + 480, area.top + 1 + 32 + 52 * 3 + 30});
    // The snapshot is taken while the button is still down, so the band is still on screen; the
    // release comes after it.
    Snap("list_sorted_rubber_band", area);
    robot.Release();
    // Host and list are locals of this function, so the windows are destroyed on the UI thread
    // before they go out of scope.
    ui.Call([&] { host.Destroy(); });
}

// Six nodes, two of them very long, overflow a 560-pixel bar: a snapshot of the start, then four
// clicks on the right scroll button and the pointer over the last node shown.
void PathBar(UiThread& ui, Robot& robot)
{
    Frame host;
    CPJPathCtrl bar;
    const Rect area{40, 40, 560, 66};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        bar.Create(host, {0, 0, area.Width(), area.Height()});
        for (auto t : {u"全部目录", u"2026", u"城东分局二〇二六年十二月交通事故现场勘查记录", u"现场照片",
                       u"第一组补充材料（含证人询问录音与影像资料）", u"最后一级"})
            bar.AppendNode(t, u"");
    });
    Snap("pathbar_long_chain", area);
    // The scroll button's rectangle is in the bar's client coordinates; y 13 is half of the bar's
    // height of 66 - 40 = 26.
    Rect right = ui.Call([&] { return bar.ScrollButtonRect(true); });
    for (int i = 0; i < 4; ++i) {
        robot.Click({area.left + (right.left + right.right) / 2, area.top + 13});
        robot.AdvanceTime(1000);
    }
    // The node rectangle is also client-relative; 10 pixels in from its left edge puts the pointer
    // on the node for the hover look.
    robot.MoveTo({area.left + (bar.Node(bar.LastShown())->rect.left + 10), area.top + 13});
    Snap("pathbar_scrolled_to_the_end", area);
    ui.Call([&] { host.Destroy(); });
}

// The search box empty with its cue, then with two menu options set and typed text, then with its
// settings menu and sub-menu open.
void SearchBox(UiThread& ui, Robot& robot)
{
    Frame host;
    CPJSearchCtrl box;
    const Rect area{40, 40, 440, 66};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        box.Create(host, {0, 0, area.Width(), area.Height()});
    });
    // Snapshots take 20 pixels on each side of the box (20..460 around 40..440) so its frame is
    // whole.
    Snap("search_empty_with_cue", {20, 20, 460, 92});
    ui.Call([&] {
        // Both commands are applied directly, as if picked from the box's menu, before the edit
        // gets focus for the robot's typing.
        box.ApplyMenuCommand(33103);
        box.ApplyMenuCommand(33204);
        box.EditCtrl().SetFocus();
    });
    robot.Text(u"巡逻*视频");
    Snap("search_tags_and_text", {20, 20, 460, 92});
    Rect set = ui.Call([&] { return box.SettingButtonRect(); });
    robot.Click({area.left + (set.left + set.right) / 2, area.top + (set.top + set.bottom) / 2});
    // The first open menu is the settings menu; clicking its first item opens that item's sub-menu
    // for the snapshot.
    auto menus = OpenMenuWindows();
    if (!menus.empty()) {
        Rect sub = MenuItemScreenRect(menus[0], 0);
        robot.Click({(sub.left + sub.right) / 2, (sub.top + sub.bottom) / 2});
    }
    // This snapshot is taller, down to 300, so the dropped menus fit in it.
    Snap("search_setting_menu_open", {20, 20, 460, 300});
    // Escape closes the sub-menu, then the menu, as an operator would.
    for (int i = 0; i < 3 && !OpenMenuWindows().empty(); ++i)
        robot.Key(kVkEscape);
    ui.Call([&] { host.Destroy(); });
}

// Files in a D: folder and a subfolder, shown by the shell view in open-file mode with a filter of
// .jpg and .bmp, after an 80-pixel horizontal drag inside the view.
void ShellView(UiThread& ui, Robot& robot)
{
    for (auto f : {u"D:\\现场照片\\IMG_0412.jpg", u"D:\\现场照片\\IMG_0413.jpg", u"D:\\现场照片\\说明.txt",
                   u"D:\\现场照片\\补充\\IMG_0500.bmp", u"D:\\视频\\执法视频_01.mp4"}) {
        // Creating the chain from the file's parent also makes the nested subfolder, before each
        // four-byte file is written.
        fs::CreateDirectoryChain(fs::RemoveLastComponent(f));
        fs::WriteFile(f, "demo");
    }
    Frame host;
    CShellWnd view;
    const Rect area{40, 40, 940, 520};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        view.Create(host, {0, 0, area.Width(), area.Height()}, u"D:\\现场照片", CShellWnd::kModeOpenFile);
        view.SetTypeFilter(u".jpg;.bmp");
    });
    robot.Drag({area.left + 200, area.top + 200}, {area.left + 280, area.top + 200});
    Snap("shell_view_jpg_bmp_filter", area);
    ui.Call([&] { host.Destroy(); });
}

// Four task rows, three of them then given a running, a done and a failed state with an error
// text, with the pointer over the failed row.
void TaskList(UiThread& ui, Robot& robot)
{
    Frame host;
    CListCtrlRun list;
    const Rect area{40, 40, 700, 300};
    // AddEntry takes pointers to these entries, so the array must outlive the list; both are
    // locals here, and the host is destroyed first.
    RUN_LIST_ITEM items[] = {
        RUN_LIST_ITEM::Make(16, u"交通事故案件", u"D:\\VelCaseLib\\2026\\交通事故案件", u"1.2 GB",
                            u"D:\\VelCaseLib\\2026"),
        RUN_LIST_ITEM::Make(2, u"执法视频_01.mp4", u"D:\\视频\\执法视频_01.mp4", u"824 MB", u"D:\\视频"),
        RUN_LIST_ITEM::Make(4, u"现场照片_0412.jpg", u"D:\\现场照片\\IMG_0412.jpg", u"1.5 MB",
                            u"D:\\现场照片"),
        RUN_LIST_ITEM::Make(8, u"询问笔录.docx", u"D:\\文档\\询问笔录.docx", u"36 KB", u"D:\\文档"),
    };
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        list.Create(host, {0, 0, area.Width(), area.Height()});
        for (auto& e : items)
            list.AddEntry(&e);
    });
    list.UpdateEntry(&items[0], u"ING", 7, 12, 30, 100);
    list.UpdateEntry(&items[1], u"OK", 1, 1, 0, 0);
    list.UpdateEntry(&items[2], u"磁盘空间不足！", 0, 1, 512, 1536);
    // Waiting for idle lets the UI thread paint the updated states before the pointer moves.
    robot.WaitIdle();
    // This list has a 22-pixel header and 42-pixel rows; row 2 gives 40 + 1 + 22 + 84 + 20 = 167.
    robot.MoveTo({area.left + 300, area.top + 1 + 22 + 42 * 2 + 20});
    Snap("task_list_running_done_failed", area);
    ui.Call([&] { host.Destroy(); });
}

// Opens both store singletons; the sync store is only opened once the library store has opened,
// and a failure is reported through Fail so the caller can skip its section.
bool OpenStores()
{
    if (CEVDSqliteDb::Instance().Open() && CEVDSyncDb::Instance().Open())
        return true;
    Fail("the library store did not open\n");
    return false;
}

// The library-folder list and the sync list of the settings pages, loaded from the stores, with
// the first path row clicked.
void SettingsLists(UiThread& ui, Robot& robot)
{
    if (!OpenStores())
        return;
    auto& db = CEVDSqliteDb::Instance();
    fs::CreateDirectoryChain(u"D:\\VelCaseLib");
    // Each root is only added when it is not already in the history, so a second run in the same
    // sandbox does not list it twice.
    for (auto p : {u"D:\\VelCaseLib", u"Q:\\VelCaseLib"})
        if (!db.HistoryValueExists(u"TOTAL", u"CASE_PATH", p, true))
            db.AddHistory(u"TOTAL", u"CASE_PATH", p, true);
    std::vector<EVD_CFG_HISTORY> roots;
    db.ListHistory(u"TOTAL", u"CASE_PATH", roots, true);
    // A current path below 1 is taken as unset and is pointed at the ID of the first listed root.
    if (!roots.empty() && db.GetSettingInt(u"TOTAL", u"CUR_PATH", true) < 1)
        db.SetSetting(u"TOTAL", u"CUR_PATH", ToString16(roots.front().ID), false, true);
    EVD_SYNC_CONFIG a{-1, 1, u"operator", u"platform", u"D:\\VelCaseLib", u"\\\\nas\\public"};
    EVD_SYNC_CONFIG b{-1, 2, u"operator", u"platform", u"D:\\已移走的目录", u"平台存储"};
    CEVDSyncDb::Instance().AddConfig(a);
    CEVDSyncDb::Instance().AddConfig(b);

    Frame host;
    CListCtrlPathCfg paths;
    CListCtrlSyncCfg syncs;
    const Rect area{40, 40, 400, 360};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        // The two lists are stacked inside the host, at 10..150 and 170..310, in client
        // coordinates.
        paths.Create(host, {10, 10, 350, 150});
        syncs.Create(host, {10, 170, 350, 310});
        paths.Reload();
        syncs.Reload();
    });
    // The click lands 10 pixels into the path list, past its 1-pixel border and 22-pixel header,
    // 12 pixels down its first row.
    robot.Click({area.left + 10 + 60, area.top + 10 + 1 + 22 + 12});
    Snap("settings_paths_and_syncs", area);
    ui.Call([&] { host.Destroy(); });
}

// A picture that looks like a photo at thumbnail size: sky, ground and a
// sun, in colours varied by `seed`.
std::string DemoPhoto(int seed, int w = 640, int h = 480)
{
    // Stripes are 4 pixels high; for h = 480 the sky fills y 0..287 (three fifths) and the ground
    // the rest.
    gfx::Bitmap b(w, h, 0xFF000000u);
    {
        gfx::Canvas c(b);
        // Sky blue is 200 - (seed * 20 mod 60), since * and % share precedence left to right; seed
        // 1 gives 200 - 20 = 180.
        for (int y = 0; y < h * 3 / 5; y += 4)
            c.FillRect({0, y, w, y + 4}, gfx::Rgb(60 + y * 120 / h, 110 + y * 100 / h, 200 - seed * 20 % 60));
        for (int y = h * 3 / 5; y < h; y += 4)
            c.FillRect({0, y, w, y + 4}, gfx::Rgb(70 + seed * 30 % 90, 120 - (y - h / 2) * 40 / h, 60));
        // The sun has radius h / 8 = 60 and centre x w / 4 + (seed * 97 mod w / 2); seed 1 gives
        // 160 + 97 = 257.
        int r = h / 8, cx = w / 4 + seed * 97 % (w / 2), cy = h / 4;
        for (int dy = -r; dy <= r; ++dy) {
            // Each row of the disc spans twice the half-width sqrt(r² - dy²), so a stack of
            // one-pixel spans draws a filled circle.
            int dx = int(std::sqrt(double(r * r - dy * dy)));
            c.FillRect({cx - dx, cy + dy, cx + dx, cy + dy + 1}, gfx::Rgb(250, 220, 90));
        }
        // The brown block spans x 256..384 and y 240..384 at the default size.
        c.FillRect({w / 2 - w / 10, h / 2, w / 2 + w / 10, h * 4 / 5}, gfx::Rgb(150, 60, 50));
    }
    // The canvas sits in its own block, so it is gone before the bitmap is encoded; the result is
    // the JPEG bytes, which callers write straight into files.
    return gfx::EncodeImage(b, "jpeg");
}

// Rows of both lists: 62 pixels below a 22-pixel header.
Point RowPoint(const Rect& area, int row, int x)
{
    // Thirty pixels into a 62-pixel row is near its middle; row 2 gives 40 + 1 + 22 + 124 + 30 =
    // 217.
    return {area.left + x, area.top + 1 + 22 + 62 * row + 30};
}

// Waits while the list is still loading rows or details, up to 20 seconds of wall time, then gives
// up quietly; the last sleep and idle wait let the final rows paint.
template <class List> void Settle(Robot& robot, List& list)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        robot.WaitIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        robot.WaitIdle();
    } while ((list.DetailBusy() || !list.LoadFinished()) && std::chrono::steady_clock::now() < until);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    robot.WaitIdle();
}

// A case list with a way for the gallery to set a row's sync badge the way a pane does.
class GalleryCaseList : public CListCtrlCase
{
public:
    // Gives a listed row the sync state a pane would give it.
    void SetSync(int32_t id, int32_t state, std::u16string error = {})
    {
        // Rows are found by node ID because sorting decides where a node lands; a node that is not
        // listed is skipped.
        int row = FindRowByNodeId(id);
        if (row < 0)
            return;
        // A copy of the row's record is changed and handed back, so AddOrRefreshRow replaces the
        // existing row rather than adding one.
        auto r = std::make_unique<CASE_LIST_RECORD>();
        r->info = *Record(row);
        r->info.syncState = state;
        r->info.syncCfgId = 1;
        r->info.syncError = std::move(error);
        AddOrRefreshRow(std::move(r));
    }
};

// Adds a node to the library store and returns n.ID as it stands after the store's AddNode, which
// callers use as the new node's ID; priority 0 and an empty creation time are the defaults.
int32_t AddNode(int32_t parent, const std::u16string& name, int32_t kind, int32_t priority = 0,
                const std::u16string& created = {})
{
    EVD_FILE_INFO n;
    n.NAME = name;
    n.PARENTID = parent;
    n.EVDFILETYPE = kind;
    n.SHOWPRIORITY = priority;
    n.CREATETIME = created;
    CEVDSqliteDb::Instance().AddNode(n, nullptr, true);
    return n.ID;
}

void WriteNodeFile(int32_t id, const std::string& bytes)
{
    // The node's file path comes from NodePath, and its folders are created first so the write has
    // a place to go.
    std::u16string path = NodePath(id, false, true);
    fs::CreateDirectoryChain(fs::RemoveLastComponent(path));
    fs::WriteFile(path, bytes);
    // The node as the library files it: the file's time and size, so that
    // the list finds nothing changed (and keeps a video's first frame).
    EVD_FILE_INFO n;
    auto st = fs::Stat(path);
    // When the stat or the node lookup fails, the file stays written but the node keeps its old
    // time and size.
    if (st && CEVDSqliteDb::Instance().GetNode(id, n, true)) {
        n.MODIFYTIME = LocalTimestamp16(st->lastWrite);
        n.FILESIZE = int64_t(st->size);
        CEVDSqliteDb::Instance().UpdateNode(n, nullptr, true);
    }
}

// The case list: the cases of a year (the work case bold, one on top, a
// selection of two, the pointer over a third), the files of a case
// (thumbnails, shell icons, sync badges, the focused video's tool buttons),
// the rubber band, the rename editor and the preview popup.
void CaseList(UiThread& ui, Robot& robot)
{
    if (!OpenStores())
        return;
    auto& db = CEVDSqliteDb::Instance();
    fs::CreateDirectoryChain(u"D:\\VelCaseLib");
    // The root is registered only once, and the current-path setting is pointed at the history
    // entry whose value is this root.
    if (!db.HistoryValueExists(kSecTotal, kKeyCasePath, u"D:\\VelCaseLib", true))
        db.AddHistory(kSecTotal, kKeyCasePath, u"D:\\VelCaseLib", true);
    std::vector<EVD_CFG_HISTORY> roots;
    db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
    for (auto& r : roots)
        if (r.VALUE == u"D:\\VelCaseLib")
            db.SetSetting(kSecTotal, kKeyCurPath, ToString16(r.ID), false, true);

    // Cases are added under parent 0, yet the accident case is read back to learn its parent,
    // which the first filter uses as the year to list.
    const int32_t accident = AddNode(0, u"环城路追尾事故", kKindCase, 0, u"2026-03-01 08:00:00.000");
    // The priority of 300, where the others have 0, is what puts this case on top.
    AddNode(0, u"夜间巡逻记录", kKindCase, 300, u"2026-03-04 21:30:00.000");
    AddNode(0, u"仓库盗窃案", kKindCase, 0, u"2026-05-12 10:15:00.000");
    AddNode(0, u"群众来访登记", kKindCase, 0, u"2026-07-20 14:00:00.000");
    db.SetSetting(kSecEvd, kKeyWorkCase, ToString16(accident), false, true);
    EVD_FILE_INFO acc;
    db.GetNode(accident, acc, true);
    const int32_t year = acc.PARENTID;

    AddNode(accident, u"补充材料", kKindFolder);
    const int32_t video1 = AddNode(accident, u"执法视频_01.mp4", kKindVideo);
    const int32_t video2 = AddNode(accident, u"执法视频_02.mp4", kKindVideo);
    const int32_t photo1 = AddNode(accident, u"现场照片_0412.jpg", kKindPicture);
    const int32_t photo2 = AddNode(accident, u"现场照片_0413.jpg", kKindPicture);
    const int32_t record = AddNode(accident, u"询问笔录.docx", kKindOther);
    const int32_t list = AddNode(accident, u"证据清单.xlsx", kKindOther);
    // The sizes give the list a spread to show: 3 << 20 = 3145728 bytes, 1536, 36 * 1024 = 36864,
    // and 1023, one byte under 1024.
    WriteNodeFile(video1, std::string(3 << 20, 'v'));
    WriteNodeFile(video2, std::string(1536, 'v'));
    // Only the first video gets a picture next to it, with "_first.jpg" added to its path.
    fs::WriteFile(NodePath(video1, false, true) + u"_first.jpg", DemoPhoto(5));
    WriteNodeFile(photo1, DemoPhoto(1));
    WriteNodeFile(photo2, DemoPhoto(2));
    WriteNodeFile(record, std::string(36 * 1024, 'd'));
    WriteNodeFile(list, std::string(1023, 'x'));

    Frame host;
    GalleryCaseList cases;
    const Rect area{40, 40, 800, 580};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        cases.Create(host, {0, 0, area.Width(), area.Height()}, 1300);
        EVD_SEARCH_FILTER f;
        // Rows are ordered by SHOWPRIORITY and then by EVDFILETYPE, with the two direction flags
        // set apart.
        f.parentId = year;
        f.order[0] = {u"SHOWPRIORITY", false};
        f.order[1] = {u"EVDFILETYPE", true};
        cases.SetQueryFilter(f);
        cases.Load();
    });
    Settle(robot, cases);
    robot.Click(RowPoint(area, 1, 420));
    robot.AdvanceTime(1000);
    // Ctrl adds row 2 to row 1, giving a selection of two, and the pointer then rests on row 3.
    robot.KeyDown(kVkControl);
    robot.Click(RowPoint(area, 2, 420));
    robot.KeyUp(kVkControl);
    robot.AdvanceTime(1000);
    robot.MoveTo(RowPoint(area, 3, 500));
    Snap("case_list_cases_work_case_top_selection_hover", area);

    // The files of the work case.
    ui.Call([&] {
        EVD_SEARCH_FILTER f;
        f.parentId = accident;
        f.order[0] = {u"SHOWPRIORITY", false};
        f.order[1] = {u"EVDFILETYPE", true};
        cases.SetQueryFilter(f);
        cases.Load();
    });
    Settle(robot, cases);
    ui.Call([&] {
        // Badges are set after the load settles; a load still running could rebuild the rows and
        // drop them.
        cases.SetSync(video1, 1);
        cases.SetSync(photo1, 3);
        cases.SetSync(record, 9, u"网络中断");
    });
    robot.AdvanceTime(1000);
    // Row numbers are looked up after the load, since the sort decides them.
    int videoRow = ui.Call([&] { return cases.FindRowByNodeId(video1); });
    int photoRow = ui.Call([&] { return cases.FindRowByNodeId(photo2); });
    robot.Click(RowPoint(area, photoRow, 420));
    robot.AdvanceTime(1000);
    robot.KeyDown(kVkControl);
    // Clicked last, the video holds focus while the picture stays selected.
    robot.Click(RowPoint(area, videoRow, 420)); // the video focused: its tool buttons show
    robot.KeyUp(kVkControl);
    robot.AdvanceTime(1000);
    int recordRow = ui.Call([&] { return cases.FindRowByNodeId(record); });
    // Moving twice, two pixels apart, makes a move inside the badge area, and the second on the
    // clock lets the tooltip come up.
    robot.MoveTo(RowPoint(area, recordRow, 60));
    robot.MoveTo(RowPoint(area, recordRow, 62));
    robot.AdvanceTime(1000); // the sync failure's tooltip
    Snap("case_list_files_thumbnails_badges_tools", area);

    // The player's button: the tool installed under InstallPath starts with
    // the file (the demo's stand-in logs it).
    Rect player = ui.Call([&] { return cases.ToolButtonRect(kToolPlayer); });
    if (!player.IsEmpty())
        robot.Click(
            {area.left + (player.left + player.right) / 2, area.top + (player.top + player.bottom) / 2});
    robot.AdvanceTime(1000);

    // The rubber band from the empty space below the rows.
    int rows = ui.Call([&] { return cases.GetItemCount(); });
    // With seven rows the band starts at 40 + 1 + 22 + 434 + 40 = 537, below the last row and
    // inside the 580 bottom.
    robot.MoveTo({area.left + 700, area.top + 1 + 22 + 62 * rows + 40});
    robot.Press();
    robot.MoveTo({area.left + 600, area.top + 1 + 22 + 62 * (rows - 2) + 40});
    // The band ends at 40 + 1 + 22 + 248 + 20 = 331 when there are seven rows, with rows - 3 = 4.
    robot.MoveTo({area.left + 380, area.top + 1 + 22 + 62 * (rows - 3) + 20});
    Snap("case_list_rubber_band", area);
    robot.Release();
    robot.AdvanceTime(1000);

    // A slow second click on a name opens the rename editor.
    int listRow = ui.Call([&] { return cases.FindRowByNodeId(list); });
    // Both clicks hit the name column at x 150; a second apart they count as a slow second click,
    // not a double click, and 250 ms lets the editor come up.
    robot.Click(RowPoint(area, listRow, 150));
    robot.AdvanceTime(1000);
    robot.Click(RowPoint(area, listRow, 150));
    robot.AdvanceTime(250);
    Snap("case_list_rename_editor", area);
    // Escape leaves the rename editor without renaming.
    robot.Key(kVkEscape);
    robot.AdvanceTime(1000);

    // Resting on a picture's thumbnail shows the preview.
    int photoRow1 = ui.Call([&] { return cases.FindRowByNodeId(photo1); });
    Rect icon = ui.Call([&] {
        // Cell 0's data holds the thumbnail's rectangle; without it the rectangle is empty and the
        // point falls on the area's corner.
        auto* pic = static_cast<LIST_ROW_PICTURE*>(cases.GetCellData(photoRow1, 0));
        return pic ? pic->iconRect : Rect{};
    });
    Point on{area.left + (icon.left + icon.right) / 2, area.top + (icon.top + icon.bottom) / 2};
    robot.MoveTo(on);
    // A one-pixel move after landing starts the hover, and 400 ms on the clock lets the preview
    // open.
    robot.MoveTo({on.x + 1, on.y});
    robot.AdvanceTime(400);
    // The snapshot reaches 360 pixels past the list so the popup beside it is taken in.
    Snap("case_list_preview_popup", {area.left, area.top, area.right + 360, area.bottom});
    // Moving outside the list closes the preview before the host is destroyed.
    robot.MoveTo({area.right + 100, area.top + 10});
    robot.AdvanceTime(1000);
    ui.Call([&] { host.Destroy(); });
}

// The file list: a disk directory (thumbnails of photos and of a video's
// first frame, shell icons, sizes), a selection and the pointer over a row,
// the rename editor, the preview, and the NAS areas with a mount failure.
void FileList(UiThread& ui, Robot& robot)
{
    if (!OpenStores())
        return;
    const std::u16string dir = u"D:\\现场资料";
    fs::CreateDirectoryChain(dir + u"\\第二批");
    // The three pictures are IMG_0501 to IMG_0503, each drawn with its own seed.
    for (int i = 0; i < 3; ++i)
        fs::WriteFile(Format16(u"%s\\IMG_%04d.jpg", dir.c_str(), 501 + i), DemoPhoto(7 + i));
    // A 2 << 20 = 2097152-byte video with its first-frame picture beside it, a text file and a 150
    // * 1024 = 153600-byte archive.
    fs::WriteFile(dir + u"\\执法记录仪_0930.mp4", std::string(2 << 20, 'v'));
    fs::WriteFile(dir + u"\\执法记录仪_0930.mp4_first.jpg", DemoPhoto(11));
    fs::WriteFile(dir + u"\\情况说明.txt", "text");
    fs::WriteFile(dir + u"\\存档.zip", std::string(150 * 1024, 'z'));

    Frame host;
    CListCtrlLocalFile files;
    const Rect area{40, 40, 800, 580};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        files.Create(host, {0, 0, area.Width(), area.Height()}, 1400);
        files.SetDirectory(dir);
        files.Load();
    });
    Settle(robot, files);
    // Rows are clicked by position, as the list orders them, not by file name.
    robot.Click(RowPoint(area, 1, 420));
    robot.AdvanceTime(1000);
    robot.KeyDown(kVkShift);
    robot.Click(RowPoint(area, 3, 420));
    robot.KeyUp(kVkShift);
    robot.AdvanceTime(1000);
    robot.MoveTo(RowPoint(area, 5, 500));
    Snap("file_list_directory_selection_hover", area);

    robot.Click(RowPoint(area, 6, 150));
    robot.AdvanceTime(1000);
    robot.Click(RowPoint(area, 6, 150));
    robot.AdvanceTime(250);
    Snap("file_list_rename_editor", area);
    robot.Key(kVkEscape);
    robot.AdvanceTime(1000);

    Rect icon = ui.Call([&] {
        auto* pic = static_cast<LIST_ROW_PICTURE*>(files.GetCellData(2, 0));
        return pic ? pic->iconRect : Rect{};
    });
    Point on{area.left + (icon.left + icon.right) / 2, area.top + (icon.top + icon.bottom) / 2};
    robot.MoveTo(on);
    robot.MoveTo({on.x + 1, on.y});
    robot.AdvanceTime(400);
    Snap("file_list_preview_popup", {area.left, area.top, area.right + 360, area.bottom});
    robot.MoveTo({area.right + 100, area.top + 10});
    robot.AdvanceTime(1000);

    // The NAS areas: the personal one failed to mount.
    CEVDSqliteDb::Instance().SetSetting(kSecNas, u"ERRCODE", u"16777229", false, true);
    // The personal area has no path; the error-code setting written before it is what the list is
    // given for that area.
    LOCAL_FILE_INFO pub, person;
    pub.kind = person.kind = kKindNasArea;
    pub.area = 2;
    pub.name = u"公共档案";
    pub.path = u"\\\\nas\\public";
    person.area = 3;
    person.name = u"个人档案";
    ui.Call([&] {
        // SetAreaRows replaces the folder's rows, and Load refills the list from them.
        files.SetAreaRows({pub, person});
        files.Load();
    });
    Settle(robot, files);
    // A two-pixel move over row 0 triggers its hover, and a second on the clock lets it show.
    robot.MoveTo(RowPoint(area, 0, 100));
    robot.MoveTo(RowPoint(area, 0, 102));
    robot.AdvanceTime(1000);
    // Only the top 200 pixels are taken, enough for the header and the area rows.
    Snap("file_list_nas_areas_mount_failed", {area.left, area.top, area.right, area.top + 200});
    ui.Call([&] { host.Destroy(); });
}

// Integer midpoint: {10, 20, 31, 41} gives {20, 30}.
Point CentreOf(const Rect& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The settings dialog as an operator meets it: the library folders with
// the grey hint, the folder picker the link opens, the red notice of a
// refused folder (a second one on drive D), and the sync settings page.
void SettingsDialog(UiThread& ui, Robot& robot)
{
    // The settings dialog, run modally on the UI thread while the robot drives it from this
    // thread.
    if (!OpenStores())
        return;
    auto& db = CEVDSqliteDb::Instance();
    fs::CreateDirectoryChain(u"D:\\VelCaseLib");
    fs::CreateDirectoryChain(u"D:\\案件材料\\二〇二六");
    fs::CreateDirectoryChain(u"C:\\Evidence");
    for (auto p : {u"D:\\VelCaseLib", u"C:\\Evidence\\VelCaseLib"})
        if (!db.HistoryValueExists(u"TOTAL", u"CASE_PATH", p, true))
            db.AddHistory(u"TOTAL", u"CASE_PATH", p, true);
    std::vector<EVD_SYNC_CONFIG> configs;
    CEVDSyncDb::Instance().AllConfigs(configs);
    // Sync configs are only added to an empty store, so earlier sections or runs do not double
    // them.
    if (configs.empty()) {
        EVD_SYNC_CONFIG a{-1, 1, u"operator", u"platform", u"D:\\VelCaseLib", u"\\\\nas\\public"};
        EVD_SYNC_CONFIG b{-1, 2, u"operator", u"platform", u"D:\\已移走的目录", u"平台存储"};
        CEVDSyncDb::Instance().AddConfig(a);
        CEVDSyncDb::Instance().AddConfig(b);
    }

    CDlgConfig dlg;
    // DoModal blocks the UI thread until the dialog closes, so it is posted rather than called,
    // and the robot carries on meanwhile.
    ui.Post([&] { dlg.DoModal(nullptr); });
    robot.WaitIdle();
    if (!ui.Call([&] { return dlg.IsModalRunning(); })) {
        Fail("the settings dialog did not open\n");
        return;
    }
    // The capture reaches 12 pixels past the dialog on each side.
    Rect area = ui.Call([&] { return dlg.WindowRect().Inflate(12, 12); });
    Snap("config_path_page", area);

    // The link opens the folder picker; the operator picks a second
    // folder on drive D, which the page refuses.
    CDlgOptionPagePath& paths = dlg.PathPage();
    // The link's first rectangle is in the link control's client coordinates and is turned into a
    // screen point for the click.
    Rect link = ui.Call([&] { return paths.Link().ClientToScreen(paths.Link().LinkRect(0)); });
    robot.Click(CentreOf(link));
    bool picked = ui.Call([&] {
        // The picker is found as the active window; if it is not a folder dialog, or the path is
        // not taken, Escape closes it rather than Return.
        auto* picker = dynamic_cast<FolderBrowseDialog*>(Window::FromHandle(GetActiveWindow()));
        return picker && picker->SelectPath(u"D:\\案件材料\\二〇二六");
    });
    // The picker is taken over the whole 1280 by 800 screen, since it is not inside the dialog.
    Snap("config_folder_picker", {0, 0, 1280, 800});
    if (picked)
        robot.Key(kVkReturn);
    else
        robot.Key(kVkEscape);
    // The pointer goes to the dialog's corner so no hover covers the notice in the snapshot.
    robot.MoveTo({area.left + 4, area.top + 4});
    Snap("config_path_refused", area);

    // The sync settings page, picked in the tree.
    Rect item = ui.Call([&] {
        ZBOptionList& tree = dlg.Options().List();
        gui::TreeItem group = tree.GetRootItem();
        // The root's first child's next sibling is the second page in the tree, which the snapshot
        // takes as the sync page.
        gui::TreeItem second = tree.GetNextSiblingItem(tree.GetChildItem(group));
        return tree.ClientToScreen(tree.GetItemRect(second));
    });
    robot.Click(CentreOf(item));
    Rect row = ui.Call([&] { return dlg.SyncPage().SyncList().WindowRect(); });
    robot.Click({row.left + 60, row.top + 1 + 22 + 12});
    Snap("config_sync_page", area);
    // The modal loop must end, and the idle wait let it unwind, before dlg goes out of scope at
    // return.
    ui.Call([&] { dlg.EndDialog(gui::kIdCancel); });
    robot.WaitIdle();
}

// Waits (moving the manual clock) until a window with this text shows.
WindowHandle WaitForWindow(Robot& robot, std::u16string_view text, WindowHandle parent = 0)
{
    // At most 400 rounds of 50 ms on the clock, 20 seconds in all, with 5 ms of real sleep each
    // round for other threads; on failure it returns 0.
    for (int i = 0; i < 400; ++i) {
        robot.AdvanceTime(50);
        if (WindowHandle h = FindWindowByText(parent, text); h && IsWindowVisible(h))
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Fail("no window \"%s\" showed\n", Utf16ToUtf8(text).c_str());
    return 0;
}

// Lets the panes' loader threads deliver their rows.
void Settle(Robot& robot)
{
    // Ten rounds of an idle wait and 20 ms of sleep, so at least 200 ms of real time.
    for (int i = 0; i < 10; ++i) {
        robot.WaitIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The library window on a few stored cases: a case list with its menus, inside a case with a
// file's menu, a refused rename in a message box, and a delete that opens the task window.
void LibraryWindow(UiThread& ui, Robot& robot)
{
    auto& db = CEVDSqliteDb::Instance();
    // File nodes get files of 1000 + (997 * ID mod 5000) bytes, 1000 to 5999; ID 3 gives 1000 +
    // 2991 = 3991.
    auto add = [&](int32_t parent, const char16_t* name, int32_t kind, const char16_t* created = u"") {
        EVD_FILE_INFO n;
        n.PARENTID = parent;
        n.NAME = name;
        n.EVDFILETYPE = kind;
        n.CREATETIME = created;
        db.AddNode(n, nullptr, true);
        if (IsFileKind(kind)) {
            std::u16string path = NodePath(n.ID, false, true);
            fs::CreateDirectoryChain(fs::RemoveLastComponent(path));
            fs::WriteFile(path, std::string(size_t(1000 + 997 * n.ID % 5000), 'x'));
        }
        return n.ID;
    };
    int32_t accident = add(0, u"城东交通事故", kKindCase, u"2026-11-02 09:30:00.000");
    int32_t theft = add(0, u"夜市盗窃案", kKindCase, u"2026-11-20 14:00:00.000");
    add(0, u"巡逻记录", kKindCase, u"2026-10-05 08:00:00.000");
    EVD_FILE_INFO top;
    // Raising the theft case's priority to 300 after it is added puts it on top of the list.
    if (db.GetNode(theft, top, true)) {
        top.SHOWPRIORITY = 300;
        db.UpdateNode(top, nullptr, true);
    }
    int32_t photos = add(accident, u"现场照片", kKindFolder);
    add(accident, u"执法视频_01.mp4", kKindVideo);
    add(accident, u"询问笔录.docx", kKindOther);
    add(photos, u"IMG_0412.jpg", kKindPicture);
    db.SetSetting(u"SEC_EVD", u"WORK_CASE", ToString16(accident), false, true);

    Frame host;
    CLocalWnd wnd;
    const Rect area{40, 40, 1000, 600};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        wnd.Create({0, 0, area.Width(), area.Height()}, &host, 0);
    });
    Settle(robot);
    CLocalCaseWnd& pane = *wnd.CasePane();
    auto rowPoint = [&](int row) {
        // Rows sit 26 + 33 pixels lower in the window than in a bare list; row 1 gives 40 + 26 +
        // 33 + 1 + 22 + 62 + 30 = 214.
        return Point{area.left + CLocalWnd::kColumnWidth + 80, area.top + 26 + 33 + 1 + 22 + 62 * row + 30};
    };
    robot.Click(rowPoint(1));
    robot.AdvanceTime(600);
    Snap("library_cases_work_case_and_top", area);

    // The empty root area: only refresh is offered.
    robot.Click({area.left + 600, area.top + 330}, MouseButton::kRight);
    Snap("library_case_menu_empty_root", area);
    robot.Key(kVkEscape);
    robot.Click(rowPoint(1), MouseButton::kRight);
    Snap("library_case_menu_work_case", area);
    robot.Key(kVkEscape);

    // Into the case, a file's menu.
    robot.DoubleClick(rowPoint(ui.Call([&] { return pane.CaseList().FindRowByNodeId(accident); })));
    robot.AdvanceTime(600);
    Settle(robot);
    robot.Click(rowPoint(1));
    robot.AdvanceTime(600);
    robot.Click(rowPoint(1), MouseButton::kRight);
    Snap("library_inside_case_file_menu", area);
    robot.Key(kVkEscape);

    // A rename refused: the skinned message.
    SetMessageBoxPresenter({});
    SetHeadlessScreenDriven(true);
    // Posted, since the message blocks the UI thread until the operator answers it.
    ui.Post([&] { CLocalBaseWnd::ShowMessage(pane.RenameNode(photos, u"执法视频_01.mp4")); });
    if (WaitForWindow(robot, u"提示")) {
        Snap("library_rename_refused", area);
        robot.Key(kVkReturn);
    }
    // From here on, message boxes are answered "no" without showing.
    SetMessageBoxPresenter([](const MessageBoxRequest&) { return evd::kIdNo; });

    // Delete goes to the engine's task window, which waits for its start.
    robot.Click(rowPoint(1));
    robot.AdvanceTime(600);
    // The delete runs a modal window on the UI thread, so it too is posted.
    ui.Post([&] { pane.DeleteSelection(); });
    if (WindowHandle dlg = WaitForWindow(robot, u"删除")) {
        // The rows are listed on the engine's worker; then start is enabled.
        WindowHandle start = WaitForWindow(robot, u"开 始", dlg);
        // The start button is polled for up to 400 rounds of 50 ms on the clock while the rows are
        // listed.
        for (int i = 0; i < 400 && start && !IsWindowEnabled(start); ++i) {
            robot.AdvanceTime(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Snap("library_delete_task_window", {area.left, area.top, area.right + 40, area.bottom});
        robot.Key(kVkEscape);
        // Up to 200 rounds of 50 ms, ten seconds on the clock, for the window to close after
        // Escape.
        for (int i = 0; i < 200 && IsWindowHandle(dlg); ++i)
            robot.AdvanceTime(50);
        // The window must be gone before the library window is: the pane
        // that runs it modally carries on after it.
        if (IsWindowHandle(dlg)) {
            std::printf("  (the task window did not close on Escape; cancelled)\n");
            // A cancel command is posted as a last resort, since the window must close before the
            // host does.
            PostMessageTo(dlg, kWmCommand, WParam(gui::kIdCancel), 0);
            for (int i = 0; i < 200 && IsWindowHandle(dlg); ++i)
                robot.AdvanceTime(50);
        }
    }
    Settle(robot);
    ui.Call([&] { host.Destroy(); });
}

// Waits until a disk pane's list has all its rows and pictures.
void SettleList(Robot& robot, CListCtrlLocalFile& list)
{
    // Up to 2000 rounds with 5 ms of sleep, at least ten seconds of real time, before going on
    // with whatever the list holds.
    for (int i = 0; i < 2000; ++i) {
        robot.WaitIdle();
        if (list.LoadFinished() && !list.DetailBusy())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    robot.WaitIdle();
}

// The disk panes of the library window on the areas the demo's host tool
// pointed at sandbox folders (evdhost nas, link-dir): online cases with a
// mounted public area and a personal one that failed, platform folders,
// linked local folders.
void FilePanes(UiThread& ui, Robot& robot)
{
    // The window is created in the net-cases mode, and each pane is selected and settled before
    // its snapshot.
    Frame host;
    CLocalWnd wnd;
    const Rect area{40, 40, 1000, 600};
    ui.Call([&] {
        host.Create(nullptr, area, kWsPopup | kWsVisible);
        wnd.Create({0, 0, area.Width(), area.Height()}, &host, CLocalWnd::kModeNetCases);
    });
    // Panes are cast to the disk-pane type; pane IDs pick which one.
    auto pane = [&](int id) { return static_cast<CLocalFileBaseWnd*>(wnd.Pane(id)); };
    auto rowPoint = [&](int row) {
        return Point{area.left + CLocalWnd::kColumnWidth + 120, area.top + 26 + 33 + 1 + 22 + 62 * row + 30};
    };
    // Searches the first column's text on the UI thread and returns -1 when no row matches.
    auto rowOf = [&](CLocalFileBaseWnd* p, std::u16string_view name) {
        return ui.Call([&] {
            for (int i = 0; i < p->FileList().GetItemCount(); ++i)
                if (p->FileList().GetItemText(i, 0) == name)
                    return i;
            return -1;
        });
    };
    // A missing row is reported and skipped; otherwise the row is opened by double click and the
    // list allowed to fill.
    auto open = [&](CLocalFileBaseWnd* p, std::u16string_view name) {
        int row = rowOf(p, name);
        if (row < 0) {
            Fail("no row %s\n", Utf16ToUtf8(name).c_str());
            return;
        }
        robot.DoubleClick(rowPoint(row));
        robot.AdvanceTime(600);
        SettleList(robot, p->FileList());
    };

    // The online pane is only driven when it exists and can be selected; the else branch only
    // notes its absence.
    if (CLocalFileBaseWnd* net = pane(CLocalWnd::kPaneNetCases);
        net && ui.Call([&] { return wnd.SelectPane(CLocalWnd::kPaneNetCases); })) {
        SettleList(robot, net->FileList());
        int person = rowOf(net, u"个人档案");
        if (person >= 0) {
            robot.MoveTo(rowPoint(person));
            // Moving two pixels over the personal area's row brings up its hover and failure
            // tooltip.
            robot.MoveTo({rowPoint(person).x + 2, rowPoint(person).y});
            robot.AdvanceTime(1000);
        }
        Snap("panes_online_root_mount_failure", area);
        open(net, u"公共档案");
        int row = rowOf(net, u"盗窃案");
        if (row >= 0) {
            robot.Click(rowPoint(row));
            robot.AdvanceTime(600);
            // The on-top and work-case changes are made on the UI thread, acting on the selected
            // row.
            ui.Call([&] { net->SetOnTop(true); });
            SettleList(robot, net->FileList());
        }
        row = rowOf(net, u"交通事故");
        if (row >= 0) {
            // The context menu of a case (a right click selects the row).
            robot.Click(rowPoint(row), MouseButton::kRight);
            robot.WaitIdle();
            Snap("panes_online_area_case_menu", area);
            robot.Key(kVkEscape);
            robot.WaitIdle();
            ui.Call([&] { net->SetWorkCase(true); });
            robot.WaitIdle();
            Snap("panes_online_area_work_case", area);
        }
        open(net, u"交通事故");
        Snap("panes_online_case", area);
    } else {
        std::printf("  (no online cases: the NAS settings call for none)\n");
    }

    CLocalFileBaseWnd* platform = pane(CLocalWnd::kPanePlatform);
    // The platform pane is opened at its root, then into its Snapshot folder.
    ui.Call([&] { wnd.SelectPane(CLocalWnd::kPanePlatform); });
    SettleList(robot, platform->FileList());
    Snap("panes_platform_root", area);
    open(platform, u"Snapshot");
    Snap("panes_platform_snapshots", area);

    CLocalFileBaseWnd* files = pane(CLocalWnd::kPaneFiles);
    // The local-files pane is shown at its root only.
    ui.Call([&] { wnd.SelectPane(CLocalWnd::kPaneFiles); });
    SettleList(robot, files->FileList());
    Snap("panes_local_root", area);
    ui.Call([&] { host.Destroy(); });
}

} // namespace

int main(int argc, char** argv)
{
    // By default message boxes are answered "no", so shown boxes do not stall the run.
    gallery::GallerySetup setup;
    setup.usage = "browsergallery --snapshots DIR [--section config]";
    setup.messageBoxAnswer = evd::kIdNo;
    return gallery::RunGallery(argc, argv, setup, [](UiThread& ui, Robot& robot, const std::string& section) {
        // The config section runs only the settings dialog; any other value runs every other
        // section in the order below, each on the same sandbox and stores.
        if (section == "config") {
            SettingsDialog(ui, robot);
            return;
        }
        ListControl(ui, robot);
        PathBar(ui, robot);
        SearchBox(ui, robot);
        ShellView(ui, robot);
        TaskList(ui, robot);
        SettingsLists(ui, robot);
        LibraryWindow(ui, robot);
        FilePanes(ui, robot);
        CaseList(ui, robot);
        FileList(ui, robot);
    });
}
