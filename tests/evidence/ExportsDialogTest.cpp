// The Open and Save dialogs through the exported functions, as a host tool
// uses them: a host written in C calls the export on its own thread, where
// the dialog runs modally over the host's window, while the test drives it
// with the robot on the headless screen and reads the result records.

#include "DialogHost.h"
#include "evidence/browser/BrowserMessages.h"
#include "platform/base/Strings.h"
#include "platform/gui/Backend.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Screen.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace vel;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// Control ids that Child looks up below the dialog: the list RowPoint reads, and the name box
// TypeName types into.
constexpr int kComputerList = 11008;
constexpr int kNameEdit = 3007;

// The request and result records carry ANSI text, so test strings are converted both ways.
std::string Ansi(const std::u16string& s)
{
    return Utf16ToAnsi(s);
}
std::u16string FromAnsi(const char* s)
{
    return AnsiToUtf16(s);
}

// Each test posts a dialog export to the UI thread, where it blocks modally over the owner window.
// Meanwhile the test thread drives the dialog with the robot and reads rc, running and the result
// records.
class ExportsDialog : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        SetHeadlessScreenDriven(true);
        std::string d = box.Drive('D');
        // Five videos at the top of D:\work, and a sub folder holding an old video and a text
        // file. sub2 holds only a hidden file, so it exists as a folder.
        for (auto f : {"/work/a.mp4", "/work/b.mp4", "/work/c.mp4", "/work/d.mp4", "/work/e.mp4",
                       "/work/sub/old.mp4", "/work/sub/notes.txt"})
            vel::test::Sandbox::WriteHostFile(d + f, "x");
        vel::test::Sandbox::WriteHostFile(d + "/work/sub2/.keep", "");
        // The library must be initialised before any dialog export is called.
        ASSERT_EQ(Evd_InitLib(), 0);
        ui.Call([&] { owner.Create(nullptr, {10, 10, 1270, 790}, kWsPopup | kWsVisible, 0, 0, u"宿主"); });
    }
    void TearDown() override
    {
        // A failed assertion can leave a dialog up; Escape ends it, so the posted call returns
        // before the owner window is destroyed and the library is finished.
        if (running)
            robot.Key(kVkEscape);
        robot.WaitIdle();
        ui.Call([&] { owner.Destroy(); });
        SetHeadlessScreenDriven(false);
        Evd_FiniLib();
        GuiTest::TearDown();
    }

    DIALOG_HOST_REQUEST Request(const char* title)
    {
        // Zero-initialised: startKind 0 means no start place, nullResult 0 gives a real result
        // record, and null texts become empty fields through Put.
        DIALOG_HOST_REQUEST r{};
        r.owner = reinterpret_cast<EVD_HWND>(owner.Handle());
        // texts is a deque because push_back there keeps earlier elements in place, so c_str
        // pointers handed to earlier requests stay valid.
        texts.push_back(Ansi(Utf8ToUtf16(title)));
        r.title = texts.back().c_str();
        return r;
    }
    // Keeps an ANSI copy of a text alive for the request.
    const char* Keep16(const std::u16string& s)
    {
        texts.push_back(Ansi(s));
        return texts.back().c_str();
    }

    // Calls `call` on the host thread and waits until its dialog is up.
    void Start(std::function<int32_t()> call, const std::u16string& title)
    {
        // Set before posting, so the test sees the call as running even before the UI thread picks
        // it up.
        running = true;
        rc = -1;
        // rc and running are atomics because the UI thread writes them when the export returns,
        // while the test thread reads them.
        ui.Post([this, call] {
            rc = call();
            running = false;
        });
        robot.WaitIdle();
        // The dialog is found by its title. The assertion prints rc and running, to tell a dialog
        // that never came up from one that ended at once.
        dialog = FindWindowByText(0, title);
        ASSERT_NE(dialog, 0u) << "no dialog " << Utf16ToUtf8(title) << " rc " << rc << " running " << running;
    }
    void StartSave(DIALOG_HOST_REQUEST r)
    {
        // Fields the library leaves alone keep 0x5A bytes, so an untouched kind reads 0x5A5A5A5A,
        // as the cancel case checks.
        std::memset(&saved, 0x5A, sizeof saved);
        // The request is captured by copy, so the posted call owns it; its text pointers point
        // into texts.
        Start([this, r] { return DialogHostSave(&r, &saved); }, FromAnsi(r.title));
    }
    void StartOpen(DIALOG_HOST_REQUEST r, int32_t capacity)
    {
        std::memset(items, 0, sizeof items);
        // -1 shows whether DialogHostOpen wrote a count at all.
        count = -1;
        Start([this, r, capacity] { return DialogHostOpen(&r, items, capacity, &count); }, FromAnsi(r.title));
    }

    // A window anywhere below the dialog, by id.
    WindowHandle Child(int id)
    {
        // Searches the dialog's windows depth first on the UI thread and returns the first with
        // the id, or 0 if none matches or the dialog is gone.
        return ui.Call([&]() -> WindowHandle {
            std::function<WindowHandle(Window*)> find = [&](Window* w) -> WindowHandle {
                for (Window* c : w->Children()) {
                    if (c->Id() == id)
                        return c->Handle();
                    if (WindowHandle h = find(c))
                        return h;
                }
                return 0;
            };
            Window* d = Window::FromHandle(dialog);
            return d ? find(d) : 0;
        });
    }
    bool OkEnabled()
    {
        return ui.Call([&] { return Window::FromHandle(Child(kIdOk))->IsEnabled(); });
    }
    Point RowPoint(const std::u16string& name)
    {
        WindowHandle h = Child(kComputerList);
        return ui.Call([&] {
            auto* list = dynamic_cast<ListView*>(Window::FromHandle(h));
            // Aims 40 pixels into the named row at its vertical middle, in screen coordinates; a
            // missing row fails the test and yields the origin.
            for (int i = 0; list && i < list->ItemCount(); ++i)
                if (list->GetItemText(i) == name) {
                    Rect r = list->GetItemRect(i);
                    return list->ClientToScreen(Point{40, (r.top + r.bottom) / 2});
                }
            ADD_FAILURE() << "no row " << Utf16ToUtf8(name);
            return Point{};
        });
    }
    void CtrlClick(Point p)
    {
        // Holding Control adds the row to the selection instead of replacing it.
        robot.KeyDown(kVkControl);
        robot.Click(p);
        robot.KeyUp(kVkControl);
    }
    void ClickOk()
    {
        robot.AdvanceTime(200);
        robot.Click(Robot::CenterOf(Child(kIdOk)));
    }
    // Types a name into the name box over what is selected there.
    void TypeName(const std::u16string& text, bool replaceAll = true)
    {
        WindowHandle edit = Child(kNameEdit);
        // Ctrl+A selects the whole name, so the typed text replaces it. Typing an empty text would
        // change nothing, so Delete clears the selection instead.
        if (replaceAll) {
            robot.Click(Robot::CenterOf(edit));
            robot.Key('A', kModCtrl);
            if (text.empty())
                robot.Key(kVkDelete);
        }
        robot.Text(text);
    }

    vel::test::Sandbox box;
    UiThread ui;
    Window owner;
    // Holds every text handed to a request, for the whole test.
    std::deque<std::string> texts; // stable addresses for the requests
    WindowHandle dialog = 0;
    std::atomic<int32_t> rc{-1};
    std::atomic<bool> running{false};
    EVD_SAVE_RESULT saved{};
    // Eight slots, so items[2] can show that nothing was written past a capacity of 2.
    EVD_PATH_ITEM items[8]{};
    int32_t count = -1;
};

} // namespace

// Cases run in order in one process. The third case has no start place, so it opens in sub2, where
// the first two saves went. A name without extension gets .mp4 from the first filter entry,
// clip.AVI keeps its own type, and "a.b.txt" has only its last extension replaced.
TEST_F(ExportsDialog, SavesGoWhereTheLastSaveWentWhicheverSeparatorTheHostUses)
{
    struct Case
    {
        const char* what;
        int32_t startKind;
        const char16_t* startPath;
        const char16_t* typed;
        const char16_t* folder;
        const char16_t* name;
    } cases[] = {
        {"the host's folder with slashes", 1, u"D:/work/sub2", u"report", u"D:\\work\\sub2", u"report.mp4"},
        {"the same folder with backslashes", 1, u"D:\\work\\sub2\\", u"clip.AVI", u"D:\\work\\sub2",
         u"clip.AVI"},
        {"no start place: where the last save went", 0, u"", u"a.b.txt", u"D:\\work\\sub2", u"a.b.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DIALOG_HOST_REQUEST r = Request("另存为");
        r.startKind = c.startKind;
        // A start id of -1 goes with a computer path, and the result reports the same -1.
        r.startId = -1;
        r.startPath = Keep16(c.startPath);
        r.flags = 1;
        r.filter = Keep16(u"视频文件|*.mp4;*.avi|所有文件|*.*");
        r.defaultName = Keep16(u"执法记录.mp4");
        StartSave(r);
        EXPECT_EQ(ui.Call([&] { return Window::FromHandle(dialog)->Owner(); }), &owner);
        // The dialog is modal to the host window, which stays disabled until the export returns.
        EXPECT_FALSE(ui.Call([&] { return owner.IsEnabled(); })) << "the host's window waits for the dialog";
        TypeName(c.typed);
        ClickOk();
        ASSERT_FALSE(running);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(ui.Call([&] { return owner.IsEnabled(); }));
        EXPECT_EQ(saved.kind, 1);
        EXPECT_EQ(saved.id, -1);
        EXPECT_EQ(FromAnsi(saved.folder), c.folder);
        EXPECT_EQ(FromAnsi(saved.fileName), c.name);
        EXPECT_EQ(FromAnsi(saved.fileType), u"视频文件");
        // Zero-filled behind the text.
        EXPECT_EQ(saved.fileName[sizeof saved.fileName - 1], 0);
        EXPECT_EQ(saved.folder[std::strlen(saved.folder) + 1], 0);
    }
}

TEST_F(ExportsDialog, OpenTakesFilesOnlyAndNoMoreThanTheCapacity)
{
    DIALOG_HOST_REQUEST r = Request("打开视频");
    r.startKind = 1;
    r.startPath = Keep16(u"D:\\work");
    r.flags = 1;
    r.filter = Keep16(u"Video|*.mp4||*.txt|All|*.*");
    StartOpen(r, 2);
    // Folders only: OK stays disabled through any number of checks.
    robot.Click(RowPoint(u"sub"));
    CtrlClick(RowPoint(u"sub2"));
    robot.AdvanceTime(1000);
    EXPECT_FALSE(OkEnabled());
    // Return does what OK does, and with only folders the dialog stays up.
    robot.Key(kVkReturn);
    EXPECT_TRUE(running) << "OK with only folders keeps the dialog open";
    // Five files and a folder, clicked out of order.
    for (auto name : {u"e.mp4", u"c.mp4", u"a.mp4", u"d.mp4", u"b.mp4"})
        CtrlClick(RowPoint(name));
    robot.AdvanceTime(200);
    EXPECT_TRUE(OkEnabled());
    Keep("ExportsDialog.open-computer");
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(items[i].kind, 1);
        EXPECT_EQ(items[i].id, -1);
        EXPECT_EQ(items[i].isDir, 0);
    }
    EXPECT_EQ(FromAnsi(items[0].path), u"D:\\work\\a.mp4");
    EXPECT_EQ(FromAnsi(items[1].path), u"D:\\work\\b.mp4");
    // StartOpen zeroed every slot, so a kind of 0 in slot 2 means it was never written.
    EXPECT_EQ(items[2].kind, 0) << "nothing beyond the capacity";
}

// Each refused name raises a message box titled 提示 and owned by the dialog. Closing it with Return
// leaves the dialog running for the next name. "old" is refused because sub already holds old.mp4.
TEST_F(ExportsDialog, RefusedNamesShowTheLibrarysMessageAndKeepTheDialog)
{
    DIALOG_HOST_REQUEST r = Request("保存视频");
    r.startKind = 1;
    r.startPath = Keep16(u"D:\\work\\sub");
    r.flags = 1;
    r.filter = Keep16(u"视频文件|*.mp4");
    r.defaultName = Keep16(u"clip.mp4");
    StartSave(r);
    struct Case
    {
        const char* snapshot;
        const char16_t* typed;
    } cases[] = {
        {"ExportsDialog.message-empty", u""},
        {"ExportsDialog.message-characters", u"a:b"},
        {"ExportsDialog.message-exists", u"old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshot);
        TypeName(c.typed);
        ClickOk();
        WindowHandle msgBox = FindWindowByText(0, u"提示");
        ASSERT_NE(msgBox, 0u);
        EXPECT_TRUE(running);
        EXPECT_EQ(ui.Call([&] { return Window::FromHandle(msgBox)->Owner()->Handle(); }), dialog)
            << "the message belongs to the dialog";
        Keep(c.snapshot);
        robot.Key(kVkReturn);
        EXPECT_FALSE(IsWindowHandle(msgBox));
        EXPECT_TRUE(running);
        robot.AdvanceTime(1000);
    }
    // Cancel: 1004, the result as it was.
    robot.Click(Robot::CenterOf(Child(kIdCancel)));
    EXPECT_FALSE(running);
    // Cancel returns 1004 and leaves the 0x5A fill in place, so nothing was written to the result.
    EXPECT_EQ(rc, 1004);
    EXPECT_EQ(saved.kind, 0x5A5A5A5A);
}

TEST_F(ExportsDialog, WithoutAResultRecordOnlyCancelEndsTheDialog)
{
    // Both exports are posted directly, with nullResult set. The dialog shows its own title (浏览 or
    // 保存) rather than the request's. OK does not end it, and only Escape does, returning 1004.
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "save");
        DIALOG_HOST_REQUEST r = Request(open ? "不读的标题" : "也不读");
        r.nullResult = 1;
        r.startKind = 1;
        r.startPath = Keep16(u"D:\\work");
        r.flags = 1;
        r.defaultName = Keep16(u"x.mp4");
        running = true;
        ui.Post([this, r, open] {
            int32_t n = 0;
            rc = open ? DialogHostOpen(&r, items, 8, &n) : DialogHostSave(&r, nullptr);
            running = false;
        });
        robot.WaitIdle();
        dialog = FindWindowByText(0, open ? u"浏览" : u"保存");
        ASSERT_NE(dialog, 0u) << "the request's title is not read";
        EXPECT_TRUE(running) << "up";
        robot.AdvanceTime(1000);
        EXPECT_TRUE(running) << "after the checks";
        robot.Key(kVkReturn);
        EXPECT_TRUE(running) << rc;
        robot.Key(kVkEscape);
        EXPECT_FALSE(running);
        EXPECT_EQ(rc, 1004);
    }
}

namespace {

// Runs a command and returns its whole standard output.
std::string Output(const std::string& command)
{
    // Reads the command's output until end of file; an empty text means popen failed or nothing
    // was printed. pclose's exit status is not checked.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string FirstLine(const std::string& s)
{
    // Without a newline, find gives npos and the whole text is returned.
    return s.substr(0, s.find('\n'));
}

// The same host over a library made by evdhost in its own process, as an
// installation would have it: a root, a case and a folder in it.
class ExportsDialogLibrary : public ExportsDialog
{
protected:
    // evdhost prints the new root's id, then the case's and the folder's ids on their first lines.
    // The matching folder is made on the sandbox's D drive, so the save has a real folder to go
    // into.
    void SetUp() override
    {
        ExportsDialog::SetUp();
        ASSERT_EQ(FirstLine(Output(Evdhost("add-root 'D:\\Cases'"))), "1");
        caseId = std::stoi(FirstLine(Output(Evdhost("new-case 交通事故 '2026-03-01 10:00:00.000'"))));
        folderId = std::stoi(FirstLine(Output(Evdhost("new-folder " + std::to_string(caseId) + " 现场"))));
        std::filesystem::create_directories(box.Root() + "/drive_d/Cases/2026/交通事故/现场");
    }
    static std::string Evdhost(const std::string& args)
    {
        // stderr is discarded, so only the printed ids reach FirstLine.
        return std::string(EVDHOST) + " " + args + " 2>/dev/null";
    }
    std::string Database() const
    {
        // The database evdhost and the library share, under the user's documents on the sandbox's
        // C drive.
        return box.Root() + "/drive_c/Users/" + getenv("USER") +
               "/Documents/VelMediaKit/VelEvidenceDesk/evd.db";
    }
    // What Python's sqlite3 reads from the library's database.
    std::string Sql(const std::string& query) const
    {
        std::string script = box.Root() + "/query.py";
        // Prints each row on its own line, with the values joined by '|'. The query goes inside
        // double quotes, so it can use single quotes but not double ones.
        std::ofstream(script) << "import sqlite3, sys\n"
                              << "db = sqlite3.connect(sys.argv[1])\n"
                              << "for row in db.execute(sys.argv[2]):\n"
                              << "    print('|'.join(str(v) for v in row))\n";
        return Output("python3 '" + script + "' '" + Database() + "' \"" + query + "\"");
    }

    // The visible library list of the dialog.
    WindowHandle LibraryList()
    {
        return ui.Call([&]() -> WindowHandle {
            std::function<WindowHandle(Window*)> find = [&](Window* w) -> WindowHandle {
                for (Window* c : w->Children()) {
                    // The first visible list of that class, depth first, since only the shown
                    // view's list is wanted.
                    if (c->ClassName() == u"CPJListCtrl" && c->IsVisible())
                        return c->Handle();
                    if (WindowHandle h = find(c))
                        return h;
                }
                return 0;
            };
            Window* d = Window::FromHandle(dialog);
            return d ? find(d) : 0;
        });
    }
    // A point on a row's name (rows 62 high under a 22-pixel header).
    Point LibraryRow(int row)
    {
        Rect r = ui.Call([&] { return Window::FromHandle(LibraryList())->WindowRect(); });
        // Row 0 is aimed at top + 1 + 22 + 30 = top + 53, and row 1 at top + 115, 30 pixels in
        // from the left edge.
        return {r.left + 30, r.top + 1 + 22 + 62 * row + 30};
    }
    // Waits until the library list has all its rows and their pictures
    // and has drawn them (the pictures are made on a thread of their own,
    // after the rows).
    void SettleLibraryList()
    {
        WindowHandle list = LibraryList();
        ASSERT_NE(list, 0u);
        // The list answers ListWorkPendingMsg with non-zero while it still has rows or pictures to
        // make. It is polled every few milliseconds, and the test fails after 20 seconds.
        auto pending = [&] { return ui.Call([&] { return SendRecordTo(list, evd::ListWorkPendingMsg{}); }); };
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pending()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the library list never settled";
            robot.WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        robot.WaitIdle();
    }
    // Waits until a row's name is drawn (the list loads on its own thread).
    bool WaitForRow(int row)
    {
        // Up to 1000 tries, 10 ms apart. A 115 by 16 strip to the right of the row point counts as
        // drawn once any pixel is dark: (90, 90, 90) sums to 270, below 300.
        for (int i = 0; i < 1000; ++i) {
            robot.WaitIdle();
            Point p = LibraryRow(row);
            gfx::Bitmap cell = Screen::Composite(Rect{p.x + 25, p.y - 8, p.x + 140, p.y + 8});
            for (int y = 0; y < cell.Height(); ++y)
                for (int x = 0; x < cell.Width(); ++x) {
                    gfx::Color c = gfx::ColorOfPixel(cell.Pixel(x, y));
                    if (gfx::RedOf(c) + gfx::GreenOf(c) + gfx::BlueOf(c) < 3 * 100)
                        return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void ClickTab(const std::u16string& text)
    {
        // The view tabs sit in the caption: 本地档案 from x 160, 我的电脑 from x 278.
        Rect wr = ui.Call([&] { return Window::FromHandle(dialog)->WindowRect(); });
        // 60 pixels into the tab, on the caption's height of 16.
        robot.Click({wr.left + (text == u"本地档案" ? 160 : 278) + 60, wr.top + 16});
    }

    // The ids evdhost printed in SetUp, used as start place, expected result and database keys.
    int32_t caseId = -1, folderId = -1;
};

} // namespace

TEST_F(ExportsDialogLibrary, AVideoToolSavesIntoACaseFilesTheFileAndOpensItAgain)
{
    // 1. Save: the tool points the dialog at the case; the user picks the
    //    folder in it and types a name.
    DIALOG_HOST_REQUEST save = Request("保存视频");
    // Start kind 2 with the case's id opens the library view inside the case, so row 0 is its
    // folder.
    save.startKind = 2;
    save.startId = caseId;
    save.flags = 1;
    save.filter = Keep16(u"视频文件|*.mp4;*.avi|所有文件|*.*");
    save.defaultName = Keep16(u"录像.mp4");
    StartSave(save);
    ASSERT_TRUE(WaitForRow(0));
    SettleLibraryList();
    Keep("ExportsDialog.e2e-save-case");
    robot.Click(LibraryRow(0));
    robot.AdvanceTime(600);
    TypeName(u"现场录像");
    ClickOk();
    ASSERT_FALSE(running);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(saved.kind, 2);
    EXPECT_EQ(saved.id, folderId);
    std::u16string folder = FromAnsi(saved.folder);
    EXPECT_EQ(folder, u"D:\\Cases\\2026\\交通事故\\现场");
    EXPECT_EQ(FromAnsi(saved.fileName), u"现场录像.mp4");
    EXPECT_EQ(FromAnsi(saved.fileType), u"视频文件");

    // 2. The tool writes its file there and files it under the node.
    std::string file = Ansi(folder + u"\\" + FromAnsi(saved.fileName));
    std::ofstream(box.Root() + "/drive_d/Cases/2026/交通事故/现场/现场录像.mp4") << "mp4 data";
    int32_t newId = -1;
    // The file is filed under the folder the save returned; newId receives the library's id for
    // the new record.
    ASSERT_EQ(Evd_AddPathToCase(file.c_str(), -1, saved.id, &newId), 0);

    // 3. Open: the user goes to the library view, into the case and the
    //    folder, and picks the file.
    DIALOG_HOST_REQUEST open = Request("打开视频");
    // No start place is given, so ClickTab has to switch to the library view.
    open.filter = Keep16(u"视频文件|*.mp4");
    StartOpen(open, 4);
    ClickTab(u"本地档案");
    ASSERT_TRUE(WaitForRow(0));
    // Each double-click enters a level and reloads the list, so WaitForRow is needed again before
    // the next row is used.
    robot.DoubleClick(LibraryRow(0)); // the case
    robot.AdvanceTime(600);
    ASSERT_TRUE(WaitForRow(0));
    robot.DoubleClick(LibraryRow(0)); // the folder
    robot.AdvanceTime(600);
    ASSERT_TRUE(WaitForRow(0));
    robot.Click(LibraryRow(0));
    robot.AdvanceTime(200);
    EXPECT_TRUE(OkEnabled());
    SettleLibraryList();
    Keep("ExportsDialog.e2e-open-library");
    ClickOk();
    ASSERT_FALSE(running);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(items[0].kind, 2);
    EXPECT_EQ(items[0].id, newId);
    EXPECT_EQ(FromAnsi(items[0].path), folder + u"\\现场录像.mp4");
    EXPECT_EQ(items[0].isDir, 0);

    // 4. What the library stored, read by another program.
    EXPECT_EQ(
        Sql("SELECT PARENTID, NAME, EVDFILETYPE, SRCPATH FROM FileInfo WHERE ID = " + std::to_string(newId)),
        std::to_string(folderId) + "|现场录像.mp4|2|D:\\Cases\\2026\\交通事故\\现场\\现场录像.mp4\n");
    // Both the open and the save left the folder's id and view 2 as the last place, read back from
    // ConfigInfo in key order.
    EXPECT_EQ(
        Sql("SELECT KEY, VALUE FROM ConfigInfo WHERE SEC = 'SEC_EVD' AND KEY LIKE 'LAST_%' ORDER BY KEY"),
        "LAST_OPEN|" + std::to_string(folderId) + "\nLAST_OPEN_WND|2\nLAST_SAVE|" + std::to_string(folderId) +
            "\nLAST_SAVE_WND|2\n");
}
