// x11demo: the window system's windows as real X windows. On the display
// in $DISPLAY (or, without one, a private Xvfb when it is installed) it
// opens a dialog that draws its own frame and the control gallery, types
// into the gallery with real X input (XTEST), then has the evidence
// library's Save and Open dialogs come up through its exports over an X
// window of this program (as a host tool's window owns them), answers them
// with real X input too, and keeps screenshots read back from the X server:
//
//   x11demo --out DIR
//
// Exit status 0 when every step did what it should; 0 with a note when
// there is no display at all (the demo then stays headless).

#include "tools/uigallery/Gallery.h"

#include "evidence/EvdExport.h"

#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clock.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/x11/PrivateServer.h"
#include "platform/x11/X11Backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace vel;
using namespace vel::gui;

namespace {

// Counts failed checks. main turns a nonzero count into exit status 1.
int g_failures = 0;

// Prints one result line per step and counts each failure.
void Check(bool ok, const char* what)
{
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++g_failures;
}

// A dialog that draws its own frame: caption band, close box, rounded corners.
class FramedDialog : public gui::Window
{
public:
    // Height in pixels of the caption band. The hit test and the paint both use it.
    static constexpr int kCaption = 30;
    // A 20-pixel square whose right edge is 8 pixels in from the client area's right edge and
    // whose top is 5 pixels down, inside the 30-pixel caption.
    Rect CloseBox() const { return Rect::FromXYWH(ClientRect().right - 28, 5, 20, 20); }

protected:
    // Points in the caption band report as caption, so the window system moves the window when it
    // is dragged there. The close box is excluded so that clicks on it reach OnLButtonUp.
    int OnNcHitTest(Point screen) override
    {
        Point p = ScreenToClient(screen);
        return p.y < kCaption && !CloseBox().Contains(p.x, p.y) ? kHtCaption : kHtClient;
    }
    // Paints the whole client area itself: background, caption with title, close box, a fixed
    // label and two button-like rectangles. The rectangles are only drawn and react to nothing.
    // Both are 28 pixels tall and end 16 pixels above the bottom edge.
    void OnPaint() override
    {
        PaintContext pc(*this);
        auto& c = pc.Canvas();
        Rect all = ClientRect();
        c.FillRect(all, gfx::Rgb(240, 243, 248));
        c.FillRect(Rect{0, 0, all.right, kCaption}, gfx::Rgb(28, 78, 150));
        c.DrawText(Text(), Rect{12, 0, all.right - 50, kCaption}, *gui::Window::Font(),
                   gfx::Rgb(255, 255, 255), gfx::kTextSingleLine | gfx::kTextVCenter);
        c.FillRect(CloseBox(), gfx::Rgb(200, 64, 52));
        c.DrawText(u"文件名：案件现场_001.mp4", Rect{20, 60, all.right - 20, 90}, *gui::Window::Font(),
                   gfx::Rgb(30, 30, 30), gfx::kTextSingleLine | gfx::kTextVCenter);
        const Rect save{all.right - 190, all.bottom - 44, all.right - 110, all.bottom - 16};
        const Rect cancel{all.right - 100, all.bottom - 44, all.right - 20, all.bottom - 16};
        const uint32_t centred = gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextCenter;
        c.FillRect(save, gfx::Rgb(28, 78, 150));
        c.DrawText(u"保存", save, *gui::Window::Font(), gfx::Rgb(255, 255, 255), centred);
        c.FillRect(cancel, gfx::Rgb(190, 196, 206));
        c.DrawText(u"取消", cancel, *gui::Window::Font(), gfx::Rgb(30, 30, 30), centred);
    }
    // Returning true skips the separate background erase, because OnPaint already fills every
    // pixel.
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    // The window closes on the button release inside the close box, not on the press.
    void OnLButtonUp(uint32_t, Point p) override
    {
        if (CloseBox().Contains(p.x, p.y))
            Destroy();
    }
};

// Cuts a four-row staircase from each corner. Rows 0 to 3 lose 4, 3, 2 and 1 pixels at each end,
// at both the top and the bottom. For 420 by 220, row 0 keeps x from 4 to 416.
gfx::Region Rounded(int w, int h)
{
    gfx::Region r(Rect{0, 0, w, h});
    for (int i = 0; i < 4; ++i) {
        int cut = 4 - i;
        r.Subtract(Rect{0, i, cut, i + 1});
        r.Subtract(Rect{w - cut, i, w, i + 1});
        r.Subtract(Rect{0, h - 1 - i, cut, h - i});
        r.Subtract(Rect{w - cut, h - 1 - i, w, h - i});
    }
    return r;
}

// Real input through the X server.
void ClickAt(Display* x, Point p)
{
    // Screen -1 means the current screen. XSync sends the fake events and waits for the server, so
    // they have been processed before the caller settles.
    XTestFakeMotionEvent(x, -1, p.x, p.y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
}
void TypeAscii(Display* x, const char* text)
{
    KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
    for (const char* p = text; *p; ++p) {
        // Space and period have their own keysyms. Any other character is used as its own keysym,
        // which holds for ASCII letters and digits. Only uppercase letters are sent with Shift
        // held.
        KeySym sym = *p == ' ' ? XK_space : *p == '.' ? XK_period : KeySym(static_cast<unsigned char>(*p));
        KeyCode code = XKeysymToKeycode(x, sym);
        bool upper = *p >= 'A' && *p <= 'Z';
        if (upper)
            XTestFakeKeyEvent(x, shift, True, CurrentTime);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        if (upper)
            XTestFakeKeyEvent(x, shift, False, CurrentTime);
    }
    XSync(x, False);
}
void KeyWith(Display* x, KeySym modifier, KeySym sym)
{
    // Holds the modifier, taps the key, then releases the modifier, as in Ctrl+A.
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), False, CurrentTime);
    XSync(x, False);
}

// Runs the window system and the server until `done` holds (real time: the
// server is another process); false after ten seconds.
bool SettleUntil(Display* x, const std::function<bool()>& done)
{
    // Each round syncs with the server, lets the window system finish its pending work, syncs
    // again, and then tests the condition. Rounds are 10 ms apart in real time, because the X
    // server runs in another process.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Robot robot;
    for (;;) {
        XSync(x, False);
        robot.WaitIdle(); // the display's input in, the windows' pixels out
        XSync(x, False);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The mapped X window made transient for `owner` (0: none yet).
::Window TransientFor(Display* x, ::Window owner)
{
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned n = 0;
    // Lists the root's direct children, the top-level windows. When several match, the last one
    // listed wins. The child array comes from Xlib and must be freed with XFree.
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        ::Window t = 0;
        XWindowAttributes wa{};
        if (XGetTransientForHint(x, children[i], &t) && t == owner &&
            XGetWindowAttributes(x, children[i], &wa) && wa.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// A window anywhere below `top`, by control id.
WindowHandle ChildById(WindowHandle top, int id)
{
    // A depth-first search. It goes through std::function because a lambda cannot name itself to
    // recurse. The result is 0 when no window matches or when top is not a window of this program.
    std::function<WindowHandle(gui::Window*)> find = [&](gui::Window* w) -> WindowHandle {
        for (gui::Window* c : w->Children()) {
            if (c->Id() == id)
                return c->Handle();
            if (WindowHandle h = find(c))
                return h;
        }
        return 0;
    };
    gui::Window* w = gui::Window::FromHandle(top);
    return w ? find(w) : 0;
}

// Converts to the ANSI encoding and copies it into the fixed-size field. snprintf truncates to the
// field's size and always adds the terminating NUL.
void PutAnsi(char* field, size_t size, const std::u16string& text)
{
    std::string ansi = Utf16ToAnsi(text);
    std::snprintf(field, size, "%s", ansi.c_str());
}

// The library's Save and Open dialogs through its exports, owned by an X
// window of this program as a host tool's window would own them. The
// library connects to the display by itself.
void LibraryDialogs(Display* x, const std::string& display,
                    const std::function<void(const char*, unsigned long)>& shot)
{
    // Control ids of the name edit in the library's Save dialog and of the computer list in its
    // Open dialog.
    constexpr int kNameEdit = 3007, kComputerList = 11008;
    // The library connects to the display by itself, so it must see this display in the
    // environment and no VEL_BACKEND override.
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("VEL_BACKEND");
    const int sw = DisplayWidth(x, DefaultScreen(x)), sh = DisplayHeight(x, DefaultScreen(x));
    ::Window host =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, unsigned(sw), unsigned(sh), 0, 0, 0x2E3440);
    XStoreName(x, host, "Host tool");
    XMapWindow(x, host);
    XSync(x, False);
    if (Evd_InitLib() != 0) {
        Check(false, "the evidence library starts");
        return;
    }
    EVD_SAVE_PARAM save{};
    PutAnsi(save.title, sizeof save.title, u"保存执法视频");
    Evd_GetDefaultDir(&save.start);
    save.saveFlags = 1;
    PutAnsi(save.filter, sizeof save.filter, u"视频文件|*.mp4;*.avi|所有文件|*.*");
    PutAnsi(save.defaultName, sizeof save.defaultName, u"执法记录仪_0001.mp4");
    save.owner = reinterpret_cast<EVD_HWND>(uintptr_t(host));
    EVD_SAVE_RESULT result{};
    // Shared between the UI thread, which runs the modal call, and this thread, which polls for
    // its end.
    std::atomic<int32_t> rc{-1};
    std::atomic<bool> running{true};
    UiThread ui;
    // Posted rather than called, because the modal dialog blocks the UI thread until it closes.
    // This thread must stay free to send input and take screenshots.
    ui.Post([&] {
        rc = Evd_ShowSaveFileDlg(&save, &result);
        running = false;
    });
    WindowHandle dlg = 0;
    ::Window xwin = 0;
    Check(SettleUntil(
              x,
              [&] { return (dlg = FindWindowByText(0, u"保存执法视频")) && (xwin = TransientFor(x, host)); }),
          "Evd_ShowSaveFileDlg shows the dialog as an X window transient for the host's window");
    if (!xwin)
        return;
    XWindowAttributes wa{};
    XGetWindowAttributes(x, xwin, &wa);
    std::printf("  the Save dialog: %d x %d at (%d, %d)\n", wa.width, wa.height, wa.x, wa.y);
    shot("x11-save-dialog-screen.png", 0);
    shot("x11-save-dialog-window.png", xwin);
    // Ctrl+A selects the default name so the typed text replaces it.
    ClickAt(x, Robot::CenterOf(ChildById(dlg, kNameEdit)));
    KeyWith(x, XK_Control_L, XK_a);
    TypeAscii(x, "scene 12");
    // The manual clock moves only when advanced. Advancing it 200 ms lets the dialog's timed check
    // run, and one settle round then applies the result.
    Robot().AdvanceTime(200); // the OK button's check
    SettleUntil(x, [] { return true; });
    shot("x11-save-dialog-typed.png", xwin);
    ClickAt(x, Robot::CenterOf(ChildById(dlg, kIdOk)));
    Check(SettleUntil(x, [&] { return !running; }) && rc == 0,
          "OK, pressed through the X server, ends it with 0");
    std::printf("  result: folder %s, name %s, type %s\n", Utf16ToUtf8(AnsiToUtf16(result.folder)).c_str(),
                Utf16ToUtf8(AnsiToUtf16(result.fileName)).c_str(),
                Utf16ToUtf8(AnsiToUtf16(result.fileType)).c_str());
    // Only "scene 12" was typed; the ".mp4" comes from the selected file type.
    Check(AnsiToUtf16(result.fileName) == u"scene 12.mp4",
          "the typed name came back with the type's extension");
    // The host writes its file where the dialog said.
    std::ofstream(fs::ToHost(AnsiToUtf16(result.folder) + u"\\" + AnsiToUtf16(result.fileName))) << "video";

    EVD_OPEN_PARAM open{};
    PutAnsi(open.title, sizeof open.title, u"打开执法视频");
    open.start = save.start;
    PutAnsi(open.filter, sizeof open.filter, u"视频文件|*.mp4;*.avi");
    open.owner = save.owner;
    EVD_PATH_ITEM items[4]{};
    // Gives the library room for up to 4 chosen paths; it reports how many it filled in count.
    EVD_OPEN_RESULT opened{4, 0, items};
    running = true;
    ui.Post([&] {
        rc = Evd_ShowOpenFileDlg(&open, &opened);
        running = false;
    });
    Check(SettleUntil(
              x,
              [&] { return (dlg = FindWindowByText(0, u"打开执法视频")) && (xwin = TransientFor(x, host)); }),
          "Evd_ShowOpenFileDlg shows the Open dialog over the host's window");
    shot("x11-open-dialog-screen.png", 0);
    // The saved file, clicked in the list, then OK.
    auto* list = dynamic_cast<ListView*>(gui::Window::FromHandle(ChildById(dlg, kComputerList)));
    // Finds the row by its text; if several rows match, the last one is used.
    int row = -1;
    for (int i = 0; list && i < list->ItemCount(); ++i)
        if (list->GetItemText(i) == u"scene 12.mp4")
            row = i;
    Check(row >= 0, "the Open dialog lists the file the host saved");
    if (row >= 0) {
        Rect r = list->GetItemRect(row);
        // Clicks 40 pixels in from the list's left edge, on the row's vertical centre, converted
        // to screen coordinates for XTest.
        ClickAt(x, list->ClientToScreen(Point{40, (r.top + r.bottom) / 2}));
        Robot().AdvanceTime(200);
        SettleUntil(x, [] { return true; });
        shot("x11-open-dialog-chosen.png", xwin);
        ClickAt(x, Robot::CenterOf(ChildById(dlg, kIdOk)));
    } else {
        // Without the file's row there is nothing to choose, so Escape is sent instead of OK.
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), False, CurrentTime);
    }
    Check(SettleUntil(x, [&] { return !running; }) && rc == 0 && opened.count == 1,
          "OK returns the chosen file");
    std::printf("  opened: %s\n", Utf16ToUtf8(AnsiToUtf16(items[0].path)).c_str());
    // The library is shut down only after both dialogs have returned. Then the host window is
    // destroyed.
    Evd_FiniLib();
    XDestroyWindow(x, host);
    XSync(x, False);
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = "x11demo-out";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: x11demo [--out DIR]\n");
            return 2;
        }
    }
    std::unique_ptr<x11::PrivateServer> server;
    std::string display;
    // A set, non-empty DISPLAY is used as it is. Otherwise a private 1024 by 700 Xvfb is started,
    // and if that fails the program exits 0 because there is nothing to show.
    if (const char* env = std::getenv("DISPLAY"); env && *env) {
        display = env;
        std::printf("Showing real windows on the display %s.\n", env);
    } else {
        server = std::make_unique<x11::PrivateServer>(1024, 700);
        if (!server->Ok()) {
            std::printf("No display and no Xvfb: the windows stay on the headless screen.\n");
            return 0;
        }
        display = server->Name();
        std::printf("No display set: a private Xvfb on %s stands in for the desktop.\n", display.c_str());
    }
    auto connected = x11::X11Backend::Connect(display.c_str());
    if (!connected) {
        std::printf("The display %s cannot be reached.\n", display.c_str());
        return 1;
    }
    // A raw pointer is kept before ownership moves into SetBackend, so the backend can still be
    // flushed, queried and disconnected later.
    x11::X11Backend* backend = connected.get();
    SetBackend(std::move(connected));
    // With the manual clock, timers fire only when the program advances time, so runs do not
    // depend on real delays.
    UseManualClock(true);
    // A second Xlib connection, used only for XTest input, sync and window queries.
    Display* x = XOpenDisplay(display.c_str());
    // Three flush-and-idle rounds, so work produced by one round is handled in the next before the
    // final flush and sync.
    auto settle = [&] {
        XSync(x, False);
        for (int i = 0; i < 3; ++i) {
            backend->Flush();
            WaitUntilIdle();
        }
        backend->Flush();
        XSync(x, False);
    };
    // A window of 0 captures the whole screen.
    auto shot = [&](const char* name, unsigned long window = 0) {
        std::string path = dir + "/" + name;
        bool ok = x11::SaveScreenshot(display.c_str(), window, path);
        std::printf("  wrote %s%s\n", path.c_str(), ok ? " (read back from the X server)" : " (failed)");
    };
    std::printf("MIT-SHM uploads: %s; compositing manager: %s\n", backend->UsesShm() ? "yes" : "no",
                backend->HasCompositor() ? "yes" : "no");
    {
        UiThread ui;
        FramedDialog dlg;
        std::printf("A dialog that draws its own frame, as a shaped, undecorated X window:\n");
        ui.Call([&] {
            // A popup with no frame, so the window draws everything itself. The region set next
            // gives it its rounded shape.
            dlg.Create(nullptr, Rect::FromXYWH(120, 90, 420, 220), kWsPopup, 0, 0, u"保存到档案库");
            dlg.SetRegion(Rounded(420, 220));
            dlg.Show(kSwShow);
            dlg.Update();
        });
        settle();
        Check(backend->NativeWindow(dlg.Handle()) != 0, "it has an X window");
        shot("x11-dialog-screen.png");
        // Dragged by its caption with real X input.
        XTestFakeMotionEvent(x, -1, 300, 100, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        for (int i = 1; i <= 6; ++i) {
            XTestFakeMotionEvent(x, -1, 300 + 25 * i, 100 + 15 * i, CurrentTime);
            settle();
        }
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        settle();
        Check(dlg.WindowRect().left == 270 && dlg.WindowRect().top == 180, "a drag on its caption moved it");
        shot("x11-dialog-moved.png");
        // The close box's centre, converted from client to screen coordinates.
        Point close = Robot::CenterOfClientRect(dlg.Handle(), dlg.CloseBox());
        ClickAt(x, close);
        settle();
        Check(!IsWindowHandle(dlg.Handle()), "a click on its close box ended it");
    }
    {
        std::printf("The control gallery as a real window, typed into through the X server:\n");
        UiThread ui;
        gallery::GalleryDialog gal;
        int result = -1;
        // DoModal blocks the UI thread, so it is posted. result keeps -1 until the dialog ends.
        ui.Post([&] { result = gal.DoModal(nullptr); });
        settle();
        Point name = Robot::CenterOf(gal.name.Handle());
        ClickAt(x, name);
        settle();
        TypeAscii(x, "Case 42");
        settle();
        Check(gal.name.Text() == u"Case 42", "the typed text reached the edit");
        shot("x11-gallery-screen.png");
        shot("x11-gallery-window.png", backend->NativeWindow(gal.Handle()));
        Robot robot;
        // OK is clicked through the window system's own input, not through XTest.
        robot.Click(Robot::CenterOf(gal.ok.Handle()));
        robot.WaitIdle();
        settle();
        Check(result == kIdOk, "the gallery ended with OK");
    }
    // The headless backend is installed before the X backend disconnects, so this program's
    // windows stop using X. The library then opens its own connection.
    SetBackend(std::make_unique<HeadlessBackend>());
    backend->Disconnect();
    std::printf("The library's Save and Open dialogs through its exports, owned by a host's X window:\n");
    LibraryDialogs(x, display, [&](const char* name, unsigned long window) { shot(name, window); });
    XCloseDisplay(x);
    std::printf("%s\n", g_failures ? "Some steps failed." : "Every step did what it should.");
    return g_failures ? 1 : 0;
}
