// evdhost: a command-line host of the evidence library.
//
// Export commands load libEvdExport.so the way the suite's tools do and call
// one exported function; the exit status is its result code (modulo 256;
// the whole code is also written to stderr). Set-up and
// inspection commands (a library root, new cases and folders, the tree) work
// on the store directly, for demos and scripts. Each run does one command.
// Paths and names on the command line and in the output are UTF-8; they are
// converted to the ANSI code page at the library's boundary.

#include "evidence/EvdExport.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdLibrary.h"
#include "evidence/core/EvdThumbnail.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gui/Backend.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

using namespace vel;
using namespace vel::evd;

namespace {

struct Exports
{
    // The dlopen handle; nothing here closes it, so the resolved pointers stay usable until the
    // process exits.
    void* module = nullptr;
    // Each pointer takes its type from the exported declaration through decltype, so a signature
    // change in EvdExport.h changes the pointer type with it.
    decltype(&Evd_InitLib) InitLib;
    decltype(&Evd_FiniLib) FiniLib;
    decltype(&Evd_GetDefaultDir) GetDefaultDir;
    decltype(&Evd_GetParentDir) GetParentDir;
    decltype(&Evd_ShowOpenFileDlg) ShowOpenFileDlg;
    decltype(&Evd_ShowSaveFileDlg) ShowSaveFileDlg;
    decltype(&Evd_QueryPath) QueryPath;
    decltype(&Evd_QueryRelativeName) QueryRelativeName;
    decltype(&Evd_QueryPathRelativeName) QueryPathRelativeName;
    decltype(&Evd_AddPathToCase) AddPathToCase;
    decltype(&Evd_ShowMsg) ShowMsg;
};

// Opens the export library, taken from VEL_EVDEXPORT when set or else from the build's library
// directory, and resolves every entry point. It returns false if the library can't be opened or if
// any symbol is missing. Each missing symbol is reported before the return, so one run lists all
// of them.
bool LoadExports(Exports& e)
{
    std::string path = getenv("VEL_EVDEXPORT") ? getenv("VEL_EVDEXPORT") : VEL_LIB_DIR "/libEvdExport.so";
    // RTLD_NOW resolves the library's undefined symbols at load, so a broken library fails here
    // rather than in the middle of a command; RTLD_LOCAL keeps its symbols out of later global
    // lookups.
    e.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!e.module) {
        fprintf(stderr, "evdhost: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    bool ok = true;
    // Generic lambda: the cast target is fn's own type, so this one helper fills every member
    // whatever its signature.
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(e.module, name));
        if (!fn) {
            fprintf(stderr, "evdhost: %s is not exported\n", name);
            ok = false;
        }
    };
    get(e.InitLib, "Evd_InitLib");
    get(e.FiniLib, "Evd_FiniLib");
    get(e.GetDefaultDir, "Evd_GetDefaultDir");
    get(e.GetParentDir, "Evd_GetParentDir");
    get(e.ShowOpenFileDlg, "Evd_ShowOpenFileDlg");
    get(e.ShowSaveFileDlg, "Evd_ShowSaveFileDlg");
    get(e.QueryPath, "Evd_QueryPath");
    get(e.QueryRelativeName, "Evd_QueryRelativeName");
    get(e.QueryPathRelativeName, "Evd_QueryPathRelativeName");
    get(e.AddPathToCase, "Evd_AddPathToCase");
    get(e.ShowMsg, "Evd_ShowMsg");
    return ok;
}

// Command-line UTF-8 to the ANSI code page the exports take, going through UTF-16.
std::string ToAnsi(const char* utf8)
{
    return Utf16ToAnsi(Utf8ToUtf16(utf8));
}
// The reverse of ToAnsi, used for every path and name the exports hand back before it is printed.
std::string FromAnsi(const char* ansi)
{
    return Utf16ToUtf8(AnsiToUtf16(ansi));
}

// Evd_ShowMsg on the headless screen this host drives: the library's box
// comes up on the window system the host shares with it; the screen is
// kept as a PNG and the box answered with Enter.
int ShowMsgOnScreen(Exports& e, int32_t code, const std::string& png)
{
    // The library chooses its backend from the environment; this command
    // is about the headless screen (unless the caller chose otherwise).
    setenv("VEL_BACKEND", "headless", 0);
    // The driven headless mode and the screen size are set before Evd_InitLib, together with the
    // backend variable, because the library picks its backend when it starts.
    gui::SetHeadlessScreenDriven(true);
    gui::Screen::SetScreenSize({800, 480});
    // The command returns InitLib's code; the message is shown even if InitLib failed.
    int rc = e.InitLib();
    bool shown = false;
    {
        gui::UiThread ui;
        gui::Robot robot;
        std::atomic<bool> returned{false};
        // ShowMsg goes to the UI thread because it does not return until the box is answered;
        // posting it leaves this thread free to snapshot the screen and press Enter. returned
        // records whether the call came back.
        ui.Post([&] {
            e.ShowMsg(code);
            returned = true;
        });
        // Lets the UI thread get the box onto the screen before it is looked for.
        robot.WaitIdle();
        // The box is found by its title text; if there is no such window, the code has no message
        // and no key is sent.
        shown = gui::FindWindowByText(0, u"提示") != 0;
        // The snapshot is taken before Enter, so it shows the box itself.
        gui::Screen::SaveScreen(png);
        if (shown)
            robot.Key(gui::kVkReturn);
        // A second wait gives ShowMsg time to return after Enter, so returned tells whether the
        // answer closed the box.
        robot.WaitIdle();
        printf("%s\n", shown ? (returned ? "shown, answered with Enter" : "shown, still waiting")
                             : "no message for this code");
    }
    // The UiThread's scope has already ended here, so the UI thread is gone before the library
    // shuts down.
    e.FiniLib();
    return rc;
}

int Usage();

// The options of the open and save commands, as a host fills the request.
struct DialogOptions
{
    // Each string is UTF-8 as typed and is converted to ANSI only when it is copied into a
    // request.
    std::string title, filter, type, name;
    // startKind 0 with startId -1 and an empty path means no start was given.
    int32_t startKind = 0, startId = -1;
    std::string startPath;
    bool multi = false, folderOnly = false, nullResult = false;
    // capacity is the number of result entries the open command offers the library, kept in 0..64
    // by the parser.
    int32_t capacity = 8, browseMode = 0;
};

// Parses a[1..], since a[0] is the command word. The flags --multi, --folder and --null-result
// take no value, and every other option needs one. A valued option as the last word, or any
// unknown word, makes it return false, and the caller then prints the usage. Repeats overwrite
// earlier values, and --start and --start-node both set startKind, so the later one wins. For
// example, "--capacity 100" gives 64, "--capacity -3" gives 0, and a non-number gives 0 through
// atoi.
bool ParseDialogOptions(const std::vector<std::string>& a, DialogOptions& o)
{
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& k = a[i];
        // Checked before the valued options: "open --title" has i = 1 and size 2, so hasValue is
        // false and parsing fails.
        bool hasValue = i + 1 < a.size();
        if (k == "--multi")
            o.multi = true;
        else if (k == "--folder")
            o.folderOnly = true;
        else if (k == "--null-result")
            o.nullResult = true;
        else if (!hasValue)
            return false;
        else if (k == "--title")
            o.title = a[++i];
        else if (k == "--filter")
            o.filter = a[++i];
        else if (k == "--type")
            o.type = a[++i];
        else if (k == "--name")
            o.name = a[++i];
        else if (k == "--start") {
            o.startKind = EVD_PATH_FOLDER;
            o.startPath = a[++i];
        } else if (k == "--start-node") {
            o.startKind = EVD_PATH_NODE;
            // atoi yields 0 for a non-numeric id, so a mistyped id starts at node 0 instead of
            // failing.
            o.startId = atoi(a[++i].c_str());
        } else if (k == "--capacity")
            o.capacity = std::clamp(atoi(a[++i].c_str()), 0, 64);
        else if (k == "--browse-mode")
            o.browseMode = atoi(a[++i].c_str());
        else
            return false;
    }
    return true;
}

// Copies the start location into a request. isDir is always 1 because the start is always a
// directory, and with no --start the path is empty.
void FillStart(EVD_PATH_ITEM& start, const DialogOptions& o)
{
    start.kind = o.startKind;
    start.id = o.startId;
    CopyToBuffer(start.path, sizeof start.path, ToAnsi(o.startPath.c_str()));
    start.isDir = 1;
}

// Runs the Open or Save dialog through its export and prints the result
// record: for open the count, then one line per entry (kind, id, isDir,
// path); for save one line (kind, id, folder, type, name), tab-separated.
int RunDialog(Exports& e, const std::vector<std::string>& a)
{
    DialogOptions o;
    // An unknown option prints usage and yields exit status 2.
    if (!ParseDialogOptions(a, o))
        return Usage();
    // Any other word reaching here takes the save branch; main routes only "open" and "save" here.
    if (a[0] == "open") {
        auto p = std::make_unique<EVD_OPEN_PARAM>();
        CopyToBuffer(p->title, sizeof p->title, ToAnsi(o.title.c_str()));
        FillStart(p->start, o);
        // --multi becomes viewFlags 1, and single choice is 0.
        p->viewFlags = o.multi ? 1 : 0;
        CopyToBuffer(p->filter, sizeof p->filter, ToAnsi(o.filter.c_str()));
        CopyToBuffer(p->filterSelected, sizeof p->filterSelected, ToAnsi(o.type.c_str()));
        p->browseMode = o.browseMode;
        // The buffer always has at least one entry, so items.data() is not null even for
        // --capacity 0, while the result record still carries the requested capacity (0 in that
        // case).
        std::vector<EVD_PATH_ITEM> items(size_t(std::max(o.capacity, 1)));
        EVD_OPEN_RESULT r{o.capacity, 0, items.data()};
        // --null-result hands the export a null result pointer. If it still returns 0, the
        // untouched record prints a count of 0.
        int rc = e.ShowOpenFileDlg(p.get(), o.nullResult ? nullptr : &r);
        if (rc == 0) {
            printf("%d\n", r.count);
            // The loop is also bounded by capacity, so a reported count larger than the buffer
            // prints only the entries that fit.
            for (int32_t i = 0; i < r.count && i < o.capacity; ++i)
                printf("%d\t%d\t%d\t%s\n", items[size_t(i)].kind, items[size_t(i)].id, items[size_t(i)].isDir,
                       FromAnsi(items[size_t(i)].path).c_str());
        }
        return rc;
    }
    auto p = std::make_unique<EVD_SAVE_PARAM>();
    CopyToBuffer(p->title, sizeof p->title, ToAnsi(o.title.c_str()));
    FillStart(p->start, o);
    // saveFlags 1 asks for a file, and 0 (--folder) asks for a folder only.
    p->saveFlags = o.folderOnly ? 0 : 1;
    CopyToBuffer(p->filter, sizeof p->filter, ToAnsi(o.filter.c_str()));
    CopyToBuffer(p->filterSelected, sizeof p->filterSelected, ToAnsi(o.type.c_str()));
    CopyToBuffer(p->defaultName, sizeof p->defaultName, ToAnsi(o.name.c_str()));
    p->browseMode = o.browseMode;
    auto r = std::make_unique<EVD_SAVE_RESULT>();
    // The save record is printed only on result 0; otherwise only the exit status tells the
    // outcome.
    int rc = e.ShowSaveFileDlg(p.get(), o.nullResult ? nullptr : r.get());
    if (rc == 0)
        printf("%d\t%d\t%s\t%s\t%s\n", r->kind, r->id, FromAnsi(r->folder).c_str(),
               FromAnsi(r->fileType).c_str(), FromAnsi(r->fileName).c_str());
    return rc;
}

// --- The dialogs on the headless screen, driven by the robot ------------------------

// A walk through the Open and Save dialogs as a video tool and its user
// would go: every view, the type list, a context menu, the messages, a
// save into a case folder that the host then files, and opening it again.
// Each step's screen is kept in OUT as a numbered PNG; the result records
// are printed as the open and save commands print them.
class DialogTour
{
public:
    // out is the directory the numbered snapshots go to, without a trailing slash.
    DialogTour(Exports& e, std::string out) : m_e(e), m_out(std::move(out)) {}

    // Prepares the headless backend, a 1280x800 screen and the manual clock before InitLib. If
    // InitLib fails, its code is returned without FiniLib. Otherwise the UI thread is destroyed
    // before FiniLib, so nothing is still running on it when the library shuts down.
    int Run(int32_t caseId, int32_t folderId)
    {
        setenv("VEL_BACKEND", "headless", 0);
        gui::SetHeadlessScreenDriven(true);
        gui::Screen::SetScreenSize({1280, 800});
        // After this, the tour moves the clock itself with AdvanceTime after the clicks that need
        // time to pass.
        gui::UseManualClock(true);
        if (int rc = m_e.InitLib(); rc != 0)
            return rc;
        // The tour's result is the command's result; FiniLib's code is not used.
        int rc = Tour(caseId, folderId);
        m_ui.reset();
        m_e.FiniLib();
        return rc;
    }

private:
    // Five steps in a fixed order, each depending on the one before. The first save must succeed,
    // because its folder id and name are reused by the filing, the second save and the open. If it
    // fails, the tour returns that code. Later steps only print their results, and the tour
    // returns 0 once it reaches the end.
    int Tour(int32_t caseId, int32_t folderId)
    {
        // 1. Save into a case: the library view at the case.
        auto save = std::make_unique<EVD_SAVE_PARAM>();
        // Put converts the UTF-8 literal into the request's fixed ANSI buffer.
        Put(save->title, "保存视频");
        save->start.kind = EVD_PATH_NODE;
        save->start.id = caseId;
        save->saveFlags = 1;
        Put(save->filter, "视频文件|*.mp4;*.avi|所有文件|*.*");
        Put(save->defaultName, "执法记录.mp4");
        auto saved = std::make_unique<EVD_SAVE_RESULT>();
        // Start posts the export call to the UI thread and then finds the dialog by this title.
        // Every later Child and Row lookup searches under that window, so the title must match the
        // request's title.
        Start([&] { return m_e.ShowSaveFileDlg(save.get(), saved.get()); }, u"保存视频");
        // The list is filled by a loader thread, so the first snapshot waits until row 0 is drawn.
        WaitForRow(0);
        Keep("01-save-library");
        ClickTab(false);
        Keep("02-save-computer");
        ClickTab(true);
        // Control 3006 is found by id inside the dialog; what it opens is kept as the next
        // snapshot and then closed with Escape.
        m_robot.Click(gui::Robot::CenterOf(Child(3006)));
        Keep("03-save-types");
        m_robot.Key(gui::kVkEscape);
        // A right click on the third row opens a context menu for the snapshot; Escape closes it.
        m_robot.Click(Row(2), gui::MouseButton::kRight);
        Keep("04-save-menu");
        m_robot.Key(gui::kVkEscape);
        m_robot.Click(Row(0));
        // Selecting row 0 and advancing 600 ms gives the selection time to settle before names are
        // typed.
        m_robot.AdvanceTime(600);
        // Two names the dialog answers with a message: one with a slash and an empty one. Each
        // message is kept and dismissed with Enter, which leaves the dialog open for the next
        // name.
        for (auto [name, png] : {std::pair{u"a/b", "05-message-characters"}, {u"", "06-message-empty"}}) {
            TypeName(name);
            ClickOk();
            Keep(png);
            m_robot.Key(gui::kVkReturn);
        }
        TypeName(u"现场录像");
        ClickOk();
        // Finish returns the dialog's result, or presses Escape first if the dialog is still open.
        int rc = Finish();
        printf("save: %d\n", rc);
        if (rc != 0)
            return rc;
        printf("%d\t%d\t%s\t%s\t%s\n", saved->kind, saved->id, FromAnsi(saved->folder).c_str(),
               FromAnsi(saved->fileType).c_str(), FromAnsi(saved->fileName).c_str());

        // 2. The host writes its file there and files it.
        std::u16string file = AnsiToUtf16(saved->folder) + u"\\" + AnsiToUtf16(saved->fileName);
        // The host writes the file itself, since the dialog only reports where it should go. A
        // write failure ends the tour with 1.
        if (!fs::WriteFile(file, "mp4 data"))
            return 1;
        int32_t newId = -1;
        // Kind -1 lets the library decide the kind, and the parent is the folder node the dialog
        // returned. The result is printed but does not stop the tour.
        rc = m_e.AddPathToCase(Utf16ToAnsi(file).c_str(), -1, saved->id, &newId);
        printf("add-path: %d, node %d\n", rc, newId);

        // 3. The same name again: never overwritten.
        save->start.id = saved->id;
        Put(save->defaultName, "现场录像.mp4");
        Start([&] { return m_e.ShowSaveFileDlg(save.get(), saved.get()); }, u"保存视频");
        WaitForRow(0);
        ClickOk();
        Keep("07-message-exists");
        m_robot.Key(gui::kVkReturn);
        m_robot.Click(gui::Robot::CenterOf(Child(gui::kIdCancel)));
        printf("save again: %d\n", Finish());

        // 4. Open from the library: the folder lists the new file.
        auto open = std::make_unique<EVD_OPEN_PARAM>();
        Put(open->title, "打开视频");
        open->start.kind = EVD_PATH_NODE;
        // The open starts at the folder id given on the command line, which is expected to be the
        // one the save went into so that the new file is listed.
        open->start.id = folderId;
        open->viewFlags = 1;
        Put(open->filter, "视频文件|*.mp4;*.avi|所有文件|*.*");
        // Four entries on the stack; the record offers the library capacity 4.
        EVD_PATH_ITEM items[4]{};
        EVD_OPEN_RESULT result{4, 0, items};
        Start([&] { return m_e.ShowOpenFileDlg(open.get(), &result); }, u"打开视频");
        WaitForRow(0);
        m_robot.Click(Row(0));
        // 200 ms of manual time lets the click register before the snapshot.
        m_robot.AdvanceTime(200);
        Keep("08-open-library");
        ClickTab(false);
        Keep("09-open-computer");
        ClickTab(true);
        ClickOk();
        rc = Finish();
        printf("open: %d\n", rc);
        if (rc == 0) {
            printf("%d\n", result.count);
            for (int32_t i = 0; i < result.count; ++i)
                printf("%d\t%d\t%d\t%s\n", items[i].kind, items[i].id, items[i].isDir,
                       FromAnsi(items[i].path).c_str());
        }

        // 5. Choosing a folder: folders only.
        auto folder = std::make_unique<EVD_SAVE_PARAM>();
        Put(folder->title, "选择目录");
        folder->start.kind = EVD_PATH_NODE;
        folder->start.id = caseId;
        // saved is reused as the result record; only kind, id and folder are printed for a folder
        // choice.
        Start([&] { return m_e.ShowSaveFileDlg(folder.get(), saved.get()); }, u"选择目录");
        WaitForRow(0);
        m_robot.Click(Row(0));
        m_robot.AdvanceTime(200);
        Keep("10-choose-folder");
        ClickOk();
        rc = Finish();
        printf("choose folder: %d\n", rc);
        if (rc == 0)
            printf("%d\t%d\t%s\n", saved->kind, saved->id, FromAnsi(saved->folder).c_str());
        return 0;
    }

    // N comes from the array type, so the size passed to CopyToBuffer always matches the field.
    template <size_t N> static void Put(char (&field)[N], const char* utf8)
    {
        CopyToBuffer(field, N, ToAnsi(utf8));
    }
    // m_done is cleared before posting. m_rc and m_done are atomics because the UI thread writes
    // them while this thread reads them. m_dialog is 0 if no window with the title exists after
    // the wait.
    void Start(std::function<int32_t()> call, const std::u16string& title)
    {
        m_done = false;
        m_ui->Post([this, call] {
            m_rc = call();
            m_done = true;
        });
        m_robot.WaitIdle();
        m_dialog = gui::FindWindowByText(0, title);
    }
    // If the call has not returned, Escape is sent to dismiss the dialog. A result of -1 means it
    // still had not returned after that.
    int Finish()
    {
        if (!m_done)
            m_robot.Key(gui::kVkEscape);
        m_robot.WaitIdle();
        return m_done ? int(m_rc) : -1;
    }
    // Waits for idle so the snapshot shows the state after the last input.
    void Keep(const char* name)
    {
        m_robot.WaitIdle();
        gui::Screen::SaveScreen(m_out + "/" + name + ".png");
    }
    // Depth-first search of m_dialog's descendants, run on the UI thread through Call, which hands
    // back the handle. It returns the first match in pre-order, or 0 if none matches or the dialog
    // no longer exists. walk is a std::function so that it can call itself.
    gui::WindowHandle Find(const std::function<bool(gui::Window*)>& match)
    {
        return m_ui->Call([&]() -> gui::WindowHandle {
            std::function<gui::WindowHandle(gui::Window*)> walk = [&](gui::Window* w) -> gui::WindowHandle {
                for (gui::Window* c : w->Children()) {
                    if (match(c))
                        return c->Handle();
                    if (gui::WindowHandle h = walk(c))
                        return h;
                }
                return 0;
            };
            gui::Window* d = gui::Window::FromHandle(m_dialog);
            return d ? walk(d) : 0;
        });
    }
    // Finds a control of the dialog by its id.
    gui::WindowHandle Child(int id)
    {
        return Find([id](gui::Window* w) { return w->Id() == id; });
    }
    // A point on a row of the visible library list (rows 62 high under a
    // 22-pixel header), on its picture.
    gui::Point Row(int row)
    {
        // The first visible list of that class is taken, so with two views it is the one on show.
        // If none is found, the empty rect puts the point near the screen origin. Example: row 2
        // of a list whose top is 100 gives y = 100 + 1 + 22 + 124 + 30 = 277.
        gui::WindowHandle list =
            Find([](gui::Window* w) { return w->ClassName() == u"CPJListCtrl" && w->IsVisible(); });
        gui::Rect r = m_ui->Call([&] {
            gui::Window* w = gui::Window::FromHandle(list);
            return w ? w->WindowRect() : gui::Rect{};
        });
        return {r.left + 30, r.top + 1 + 22 + 62 * row + 30};
    }
    // Waits until the list's loader thread has a row drawn.
    void WaitForRow(int row)
    {
        for (int i = 0; i < 1000; ++i) {
            m_robot.WaitIdle();
            gui::Point p = Row(row);
            gfx::Bitmap cell = gui::Screen::Composite(gui::Rect{p.x + 25, p.y - 8, p.x + 140, p.y + 8});
            for (int y = 0; y < cell.Height(); ++y)
                for (int x = 0; x < cell.Width(); ++x) {
                    gfx::Color c = gfx::ColorOfPixel(cell.Pixel(x, y));
                    if (gfx::RedOf(c) + gfx::GreenOf(c) + gfx::BlueOf(c) < 300)
                        return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Clicks 16 pixels below the dialog's top edge, 220 pixels in for the library tab or 338 for
    // the computer tab, then advances 600 ms for the view to switch.
    void ClickTab(bool library)
    {
        gui::Rect wr = m_ui->Call([&] { return gui::Window::FromHandle(m_dialog)->WindowRect(); });
        m_robot.Click({wr.left + (library ? 160 : 278) + 60, wr.top + 16});
        m_robot.AdvanceTime(600);
    }
    // Control 3007 is clicked first so the keys go to it. Ctrl+A selects the existing text, so the
    // typed text or Delete replaces all of it.
    void TypeName(std::u16string_view text)
    {
        m_robot.Click(gui::Robot::CenterOf(Child(3007)));
        m_robot.Key('A', gui::kModCtrl);
        if (text.empty())
            m_robot.Key(gui::kVkDelete);
        else
            m_robot.Text(text);
    }
    void ClickOk()
    {
        // 200 ms of manual time goes by before the click so earlier input has settled.
        m_robot.AdvanceTime(200);
        m_robot.Click(gui::Robot::CenterOf(Child(gui::kIdOk)));
    }

    Exports& m_e;
    std::string m_out;
    // Created with the object, so the UI thread runs from construction; Run resets it before
    // FiniLib.
    std::unique_ptr<gui::UiThread> m_ui = std::make_unique<gui::UiThread>();
    gui::Robot m_robot;
    gui::WindowHandle m_dialog = 0;
    // -1 until a posted call stores its result.
    std::atomic<int32_t> m_rc{-1};
    std::atomic<bool> m_done{false};
};

// Returns 2, the same code as a failed library load; main prints no result line for 2.
int Usage()
{
    fputs("usage: evdhost COMMAND [ARGS]\n"
          "exports (exit status = result code):\n"
          "  init | fini\n"
          "  query-path ID [--current]      disk path of a node\n"
          "  relative-name ID               name relative to its case\n"
          "  logical-name PATH              logical name of a disk path\n"
          "  parent-dir ID                  disk path of a node's parent\n"
          "  default-dir [PATH | --node ID] where to save by default\n"
          "  add-path PATH KIND PARENT_ID   file a path under a node (KIND -1: decide)\n"
          "  show-msg CODE [--screen PNG]   show a result code's message (with --screen: on the\n"
          "                                 headless screen after Evd_InitLib, snapshot kept,\n"
          "                                 answered with Enter)\n"
          "  open [OPTIONS]                 the Open dialog; prints the count, then per entry\n"
          "                                 kind, id, isDir and path (tab-separated)\n"
          "  save [OPTIONS]                 the Save dialog; prints kind, id, folder, type, name\n"
          "  dialog-tour CASE_ID FOLDER_ID OUT  both dialogs on the headless screen driven by the\n"
          "                                 robot (a save into the case, filed, opened again);\n"
          "                                 snapshots in OUT\n"
          "     options: --title T --start PATH | --start-node ID --filter 'desc|*.ext|...'\n"
          "              --type DESC --name NAME (save) --folder (save: choose a folder)\n"
          "              --multi --capacity N (open) --browse-mode N --null-result\n"
          "set-up and inspection:\n"
          "  add-root DIR                   add a library root (made current when none is)\n"
          "  new-case NAME [CREATETIME]     add a case (filed under its year group)\n"
          "  new-folder PARENT_ID NAME      add a folder\n"
          "  tree                           print the library tree\n"
          "  nas [--public DIR] [--person DIR] [--user NAME] [--error CODE]\n"
          "                                 set the NAS areas as a mounter would (SEC_NAS:\n"
          "                                 PUBLIC, PERSON, USERNAME, ERRCODE; CODE decimal or\n"
          "                                 0x hex, \"\" clears); prints the four settings\n"
          "  link-dir DIR                   link a local folder (SEC_LOCAL/LOCAL_DIR)\n"
          "  host-path WINPATH              the host path a Windows path maps to\n"
          "case files:\n"
          "  case-priority DIR [VALUE]      read (or write) a case directory's priority\n"
          "  rename OLD NEW                 rename a file with its companions\n"
          "  list DIR                       a directory as the library lists it\n"
          "  thumbnail FILE BOX OUT.png     write a file's thumbnail\n"
          "  sample-picture OUT W H FORMAT  write a sample picture (png, jpeg, bmp, tiff)\n",
          stderr);
    return 2;
}

// The library is loaded on every export command, even when the arguments turn out to be wrong. A
// command with too few words falls through to usage. buf is passed with its size to each query
// export.
int RunExport(const std::vector<std::string>& a)
{
    Exports e;
    if (!LoadExports(e))
        return 2;
    const std::string& cmd = a[0];
    char buf[1024];
    if (cmd == "init")
        return e.InitLib();
    if (cmd == "fini")
        return e.FiniLib();
    if (cmd == "query-path" && a.size() >= 2) {
        // --current counts only as the third word.
        int rc = e.QueryPath(atoi(a[1].c_str()), a.size() > 2 && a[2] == "--current", buf, sizeof buf);
        if (rc == 0)
            printf("%s\n", FromAnsi(buf).c_str());
        return rc;
    }
    if (cmd == "relative-name" && a.size() >= 2) {
        int rc = e.QueryRelativeName(atoi(a[1].c_str()), buf, sizeof buf);
        if (rc == 0)
            printf("%s\n", FromAnsi(buf).c_str());
        return rc;
    }
    if (cmd == "logical-name" && a.size() >= 2) {
        int rc = e.QueryPathRelativeName(ToAnsi(a[1].c_str()).c_str(), buf, sizeof buf);
        if (rc == 0)
            printf("%s\n", FromAnsi(buf).c_str());
        return rc;
    }
    if (cmd == "parent-dir" && a.size() >= 2) {
        EVD_PATH_ITEM item{};
        int rc = e.GetParentDir(atoi(a[1].c_str()), &item);
        if (rc == 0)
            printf("%d\t%s\n", item.id, FromAnsi(item.path).c_str());
        return rc;
    }
    // With no argument, the request is a folder with id -1 and an empty path. "--node ID" asks
    // from a node, and any other word is taken as a path. The export writes the chosen kind, id
    // and path back into item.
    if (cmd == "default-dir") {
        EVD_PATH_ITEM item{};
        item.kind = EVD_PATH_FOLDER;
        item.id = -1;
        if (a.size() >= 3 && a[1] == "--node") {
            item.kind = EVD_PATH_NODE;
            item.id = atoi(a[2].c_str());
        } else if (a.size() >= 2) {
            CopyToBuffer(item.path, sizeof item.path, ToAnsi(a[1].c_str()));
        }
        int rc = e.GetDefaultDir(&item);
        if (rc == 0)
            printf("%d\t%d\t%s\n", item.kind, item.id, FromAnsi(item.path).c_str());
        return rc;
    }
    if (cmd == "add-path" && a.size() >= 4) {
        int32_t id = -1;
        // KIND and PARENT_ID go through atoi, so a non-number becomes 0.
        int rc = e.AddPathToCase(ToAnsi(a[1].c_str()).c_str(), atoi(a[2].c_str()), atoi(a[3].c_str()), &id);
        if (rc == 0)
            printf("%d\n", id);
        return rc;
    }
    // --screen is recognised only as the third word, followed by the PNG path.
    if (cmd == "show-msg" && a.size() >= 4 && a[2] == "--screen")
        return ShowMsgOnScreen(e, atoi(a[1].c_str()), a[3]);
    if (cmd == "show-msg" && a.size() >= 2) {
        // The command returns 0 whatever the box does; ShowMsg's outcome is not used.
        e.ShowMsg(atoi(a[1].c_str()));
        return 0;
    }
    if (cmd == "open" || cmd == "save")
        return RunDialog(e, a);
    if (cmd == "dialog-tour" && a.size() >= 4)
        return DialogTour(e, a[3]).Run(atoi(a[1].c_str()), atoi(a[2].c_str()));
    return Usage();
}

// Prints the subtree under parent depth-first, two spaces of indent per level, with children
// ordered by SHOWPRIORITY and then NAME. A returned node equal to parent is skipped. Recursion
// stops at depth 64, so a cycle of parent ids cannot recurse without end; nodes deeper than that
// are not printed.
void PrintTree(CEVDSqliteDb& db, int32_t parent, int depth)
{
    EVD_SEARCH_FILTER f;
    f.parentId = parent;
    f.order[0] = {u"SHOWPRIORITY", false};
    f.order[1] = {u"NAME", true};
    std::vector<EVD_FILE_INFO> nodes;
    db.QueryNodes(f, nodes, true);
    for (auto& n : nodes) {
        if (n.ID == parent)
            continue;
        printf("%*s%d  %s  [kind %d, priority %d, level %d, tree %s]\n", depth * 2, "", n.ID,
               Utf16ToUtf8(n.NAME).c_str(), n.EVDFILETYPE, n.SHOWPRIORITY, n.LEVEL,
               Utf16ToUtf8(n.PARENTTREE).c_str());
        if (depth < 64)
            PrintTree(db, n.ID, depth + 1);
    }
}

// Commands that work on files directly, without opening the store.
int RunCaseFiles(const std::vector<std::string>& a)
{
    const std::string& cmd = a[0];
    if (cmd == "sample-picture" && a.size() >= 5) {
        // A recognisable test picture: a sky-to-ground gradient with a door.
        int w = atoi(a[2].c_str()), h = atoi(a[3].c_str());
        // Each side must be between 1 and 8192, or the result is 2.
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
            return 2;
        gfx::Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // t runs from 0 at the top row towards 255 at the bottom. For h = 255, the top is
                // (90, 150, 230) and the last row, t = 254, is (174, 213, 103). Alpha 255 leaves
                // the colour unchanged by Premultiply.
                int t = 255 * y / h;
                b.SetPixel(
                    x, y,
                    gfx::Premultiply(uint8_t(90 + t / 3), uint8_t(150 + t / 4), uint8_t(230 - t / 2), 255));
            }
        // Drawn over the gradient: the lower third as ground, then a door, then a small knob on
        // the door.
        b.FillRect(0, h * 2 / 3, w, h / 3 + 1, 0xFF6B8E5A);
        b.FillRect(w / 3, h / 3, w / 4, h / 3 + h / 10, 0xFF8B5A2B);
        b.FillRect(w / 3 + w / 5, h / 2, w / 40 + 1, h / 40 + 1, 0xFFF0D060);
        return gfx::SaveImageFile(b, Utf8ToUtf16(a[1]), a[4]) ? 0 : 1;
    }
    if (cmd == "case-priority" && a.size() >= 2) {
        std::u16string dir = Utf8ToUtf16(a[1]);
        // With a value given, it is written first. The value read back is printed either way, so
        // the output shows what is stored.
        if (a.size() >= 3 && !WriteCasePriority(dir, u"", atoi(a[2].c_str())))
            return 1;
        printf("%d\n", ReadCasePriority(dir, u""));
        return 0;
    }
    if (cmd == "rename" && a.size() >= 3)
        return CCacheUtil::RenameFile(Utf8ToUtf16(a[1]), Utf8ToUtf16(a[2])) ? 0 : 1;
    if (cmd == "list" && a.size() >= 2) {
        std::u16string dir = Utf8ToUtf16(a[1]);
        // Every entry is printed, with directories marked by a trailing backslash; those
        // IsHiddenCompanion reports are noted instead of being left out.
        for (auto& e : fs::List(fs::Join(dir, u"*.*"))) {
            bool hidden = IsHiddenCompanion(fs::Join(dir, e.name));
            printf("%s%s%s\n", Utf16ToUtf8(e.name).c_str(), e.info.isDirectory ? "\\" : "",
                   hidden ? "    (companion, not listed)" : "");
        }
        return 0;
    }
    if (cmd == "thumbnail" && a.size() >= 4) {
        // BOX is passed through atoi as the thumbnail's size argument.
        auto thumb = Thumbnail(Utf8ToUtf16(a[1]), atoi(a[2].c_str()));
        if (!thumb || !gfx::SaveImageFile(*thumb, Utf8ToUtf16(a[3])))
            return 1;
        printf("%dx%d\n", thumb->Width(), thumb->Height());
        return 0;
    }
    return Usage();
}

// What mounts the NAS areas writes their settings; this stands in for it.
int SetNas(CEVDSqliteDb& db, const std::vector<std::string>& a)
{
    // Maps each option to its key in the NAS section. The same table fixes the order of the
    // printout.
    static const std::pair<const char*, const char16_t*> keys[] = {{"--public", kKeyPublic},
                                                                   {"--person", kKeyPerson},
                                                                   {"--user", kKeyUserName},
                                                                   {"--error", kKeyNasError}};
    // All the writes share one transaction, which is committed only if every write succeeded. An
    // unknown option or a missing value prints usage without committing.
    TransactionHolder tx(db);
    bool ok = tx.Active();
    for (size_t i = 1; ok && i < a.size(); i += 2) {
        const char16_t* key = nullptr;
        for (auto& [option, k] : keys)
            if (a[i] == option)
                key = k;
        if (!key || i + 1 >= a.size())
            return Usage();
        std::u16string value = Utf8ToUtf16(a[i + 1]);
        // An empty value clears the setting. Otherwise strtoll with base 0 accepts decimal, 0x hex
        // and leading-0 octal. The range INT32_MIN..UINT32_MAX admits both signed and unsigned
        // spellings, and the stored form is always signed. For example, 0x80000001 is 2147483649,
        // which becomes -2147483647.
        if (key == kKeyNasError && !value.empty()) {
            char* end = nullptr;
            long long code = strtoll(a[i + 1].c_str(), &end, 0);
            // A non-empty *end means trailing characters after the number.
            if (*end || code < INT32_MIN || code > UINT32_MAX) {
                fprintf(stderr, "evdhost: %s is not a result code\n", a[i + 1].c_str());
                return 2;
            }
            value = ToString16(int32_t(uint32_t(code)));
        }
        ok = db.SetSetting(kSecNas, key, value, false, false);
    }
    if (!ok || !tx.Commit()) {
        fprintf(stderr, "evdhost: the NAS settings could not be stored\n");
        return 1;
    }
    for (auto& [option, key] : keys)
        printf("%s\t%s\n", Utf16ToUtf8(key).c_str(), Utf16ToUtf8(db.GetSetting(kSecNas, key, true)).c_str());
    return 0;
}

// host-path needs nothing, and the case-file commands go to RunCaseFiles. The rest open the store,
// returning 1001 on failure. Every branch after that reaches Teardown.
int RunSetup(const std::vector<std::string>& a)
{
    const std::string& cmd = a[0];
    if (cmd == "host-path" && a.size() >= 2) {
        // Maps the Windows path to a host path without opening the store.
        printf("%s\n", fs::ToHost(Utf8ToUtf16(a[1])).c_str());
        return 0;
    }
    if (cmd != "tree" && cmd != "add-root" && cmd != "new-case" && cmd != "new-folder" && cmd != "nas" &&
        cmd != "link-dir")
        return RunCaseFiles(a);
    if (Initialize() != 0) {
        fprintf(stderr, "evdhost: the library store cannot be opened\n");
        return 1001;
    }
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    int rc = 0;
    if (cmd == "add-root" && a.size() >= 2) {
        std::u16string dir = Utf8ToUtf16(a[1]);
        // The root and, for the first one, the current-root setting are
        // stored together.
        TransactionHolder tx(db);
        bool ok = tx.Active();
        // A directory already stored is not added twice, so repeating the command just reports its
        // id again.
        if (ok && !db.HistoryValueExists(kSecTotal, kKeyCasePath, dir, false))
            ok = db.AddHistory(kSecTotal, kKeyCasePath, dir, false);
        std::vector<EVD_CFG_HISTORY> roots;
        db.ListHistory(kSecTotal, kKeyCasePath, roots, false);
        int32_t id = -1;
        // Matching ignores case, and the last match wins.
        for (auto& r : roots)
            if (EqualsIgnoreCase(r.VALUE, dir))
                id = r.ID;
        // The current-root setting is written only while it is below 1, so only the first root
        // added becomes current.
        if (ok && id >= 1 && db.GetSettingInt(kSecTotal, kKeyCurPath, false) < 1)
            ok = db.SetSetting(kSecTotal, kKeyCurPath, ToString16(id), false, false);
        // Any failure, or a root that was not found after adding it, skips Commit and returns 1.
        if (!ok || id < 1 || !tx.Commit()) {
            fprintf(stderr, "evdhost: the library root could not be stored\n");
            rc = 1;
        } else {
            printf("%d\n", id);
        }
    } else if (cmd == "new-case" && a.size() >= 2) {
        EVD_FILE_INFO c;
        c.EVDFILETYPE = kKindCase;
        // The name is passed through UniqueCaseName before filing; parent -1 is what it is given
        // for a case.
        c.NAME = UniqueCaseName(-1, Utf8ToUtf16(a[1]));
        if (a.size() >= 3)
            c.CREATETIME = Utf8ToUtf16(a[2]);
        std::u16string error;
        // On failure, the error text is not printed; the status 2002 is all the caller sees.
        if (db.AddNode(c, &error, true))
            printf("%d\n", c.ID);
        else
            rc = 2002;
    } else if (cmd == "new-folder" && a.size() >= 3) {
        EVD_FILE_INFO f;
        f.EVDFILETYPE = kKindFolder;
        f.PARENTID = atoi(a[1].c_str());
        // PARENT_ID goes through atoi, and the name is passed through UniqueFolderName for that
        // parent.
        f.NAME = UniqueFolderName(f.PARENTID, Utf8ToUtf16(a[2]));
        std::u16string error;
        if (db.AddNode(f, &error, true))
            printf("%d\n", f.ID);
        else
            rc = 2002;
    } else if (cmd == "tree") {
        // Starts at parent 0 with no indent.
        PrintTree(db, 0, 0);
    } else if (cmd == "nas") {
        rc = SetNas(db, a);
    } else if (cmd == "link-dir" && a.size() >= 2) {
        std::u16string dir = Utf8ToUtf16(a[1]);
        // The directory is added only when not already stored; nothing is printed on success.
        if (!db.HistoryValueExists(kSecLocal, kKeyLocalDir, dir, true) &&
            !db.AddHistory(kSecLocal, kKeyLocalDir, dir, true))
            rc = 1;
    } else {
        rc = Usage();
    }
    Teardown();
    return rc;
}

} // namespace

// Set-up and case-file commands go to RunSetup. Every other word, unknown ones included, goes to
// RunExport, which loads the library before printing usage.
int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::vector<std::string> args(argv + 1, argv + argc);
    static const char* const setup[] = {"add-root",  "new-case",       "new-folder", "tree",
                                        "host-path", "case-priority",  "rename",     "list",
                                        "thumbnail", "sample-picture", "nas",        "link-dir"};
    for (const char* s : setup)
        if (args[0] == s)
            return RunSetup(args);
    int rc = RunExport(args);
    // An exit status holds 8 bits; the full result code goes to stderr.
    if (rc != 0 && rc != 2)
        fprintf(stderr, "evdhost: result %d\n", rc);
    return rc;
}
