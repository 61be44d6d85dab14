// The Open and Save dialogs through the exported functions on a real X
// display (a private Xvfb): a host written in C calls the export with an X
// window of its own as the owner, the library chooses its X11 backend by
// itself, and the test answers the dialog with real X input (XTEST) only,
// reading what it checks back from the X server.

#include "DialogHost.h"
#include "platform/base/Strings.h"
#include "platform/gui/Backend.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/ListView.h"
#include "platform/x11/PrivateServer.h"
#include "support/Sandbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

using namespace vel;
using namespace vel::gui;

namespace {

constexpr int kNameEdit = 3007;
constexpr int kComputerList = 11008;

x11::PrivateServer* g_server = nullptr;

// The server outlives every test; the library's connection to it ends with
// the process.
class ServerEnv : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_server = new x11::PrivateServer(1280, 800);
        if (g_server->Ok()) {
            setenv("DISPLAY", g_server->Name().c_str(), 1);
            unsetenv("VEL_BACKEND"); // the library chooses by itself
        }
    }
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new ServerEnv);

// A property of 32-bit items of an X window.
std::vector<unsigned long> Property(Display* x, ::Window w, const char* name, Atom type)
{
    Atom got = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, type, &got, &format, &n, &after,
                           &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data)
        XFree(data);
    return out;
}

class ExportsOnX11 : public gui::test::GuiTest
{
protected:
    void SetUp() override
    {
        if (!g_server || !g_server->Ok())
            GTEST_SKIP() << "Xvfb is not available";
        GuiTest::SetUp();
        std::string d = box.Drive('D');
        for (auto f : {"/work/a.mp4", "/work/b.mp4", "/work/sub/old.mp4"})
            vel::test::Sandbox::WriteHostFile(d + f, "x");
        ASSERT_EQ(Evd_InitLib(), 0);
        x = XOpenDisplay(g_server->Name().c_str());
        ASSERT_TRUE(x);
        // The host program's own window, on its own connection.
        host = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1280, 800, 0, 0, 0x303030);
        XMapWindow(x, host);
        XSync(x, False);
    }
    void TearDown() override
    {
        if (!x)
            return;
        if (running)
            Key(XK_Escape);
        Settle([&] { return !running; });
        XDestroyWindow(x, host);
        XCloseDisplay(x);
        Evd_FiniLib();
        GuiTest::TearDown();
    }

    // Runs the window system and the server until `done` holds (real time:
    // the server is another process); false after five seconds.
    bool Settle(const std::function<bool()>& done = [] { return true; })
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            XSync(x, False);
            robot.WaitIdle();
            XSync(x, False);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void Start(std::function<int32_t()> call, const std::u16string& title)
    {
        running = true;
        ui.Post([this, call] {
            rc = call();
            running = false;
        });
        ASSERT_TRUE(Settle([&] { return (dialog = FindWindowByText(0, title)) != 0; }));
        // Its X window: the one made transient for the host's window.
        ASSERT_TRUE(Settle([&] {
            xwin = 0;
            ::Window root, parent, *children = nullptr;
            unsigned n = 0;
            XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n);
            for (unsigned i = 0; i < n; ++i) {
                ::Window owner = 0;
                XWindowAttributes wa{};
                if (XGetTransientForHint(x, children[i], &owner) && owner == host &&
                    XGetWindowAttributes(x, children[i], &wa) && wa.map_state == IsViewable)
                    xwin = children[i];
            }
            if (children)
                XFree(children);
            return xwin != 0;
        })) << "no X window transient for the host's";
    }
    DIALOG_HOST_REQUEST Request(const char* title, const char* start)
    {
        DIALOG_HOST_REQUEST r{};
        r.owner = reinterpret_cast<EVD_HWND>(uintptr_t(host));
        r.title = title;
        r.startKind = 1;
        r.startId = -1;
        r.startPath = start;
        r.flags = 1;
        r.filter = "Video|*.mp4";
        return r;
    }

    // Real input through the X server.
    void Click(Point p)
    {
        XTestFakeMotionEvent(x, -1, p.x, p.y, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        Settle();
        robot.AdvanceTime(DoubleClickTime() + 1);
    }
    void Key(KeySym sym, KeySym modifier = NoSymbol)
    {
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), False, CurrentTime);
        Settle();
    }
    void Type(const char* lowerAscii)
    {
        for (const char* p = lowerAscii; *p; ++p)
            Key(*p == '.' ? XK_period : KeySym(static_cast<unsigned char>(*p)));
    }

    WindowHandle Child(int id)
    {
        return ui.Call([&] { return FindChild(id); });
    }
    WindowHandle FindChild(int id)
    {
        WindowHandle found = 0;
        std::function<void(gui::Window*)> find = [&](gui::Window* w) {
            for (gui::Window* c : w->Children()) {
                if (!found && c->Id() == id)
                    found = c->Handle();
                find(c);
            }
        };
        if (gui::Window* d = gui::Window::FromHandle(dialog))
            find(d);
        return found;
    }
    Point CloseAnchor()
    {
        // The caption's close box: the top-right corner of the skinned frame.
        Rect wr = ui.Call([&] { return gui::Window::FromHandle(dialog)->WindowRect(); });
        for (int dx = 4; dx < 80; ++dx)
            for (int dy = 4; dy < 30; dy += 2) {
                Point p{wr.right - dx, wr.top + dy};
                if (SendMessageTo(dialog, kWmNcHitTest, 0, PackPoint(p)) == kHtClose)
                    return p;
            }
        ADD_FAILURE() << "no close box on the caption";
        return {};
    }

    vel::test::Sandbox box;
    UiThread ui; // the host's thread, where the export runs its dialog
    Display* x = nullptr;
    ::Window host = 0;
    std::atomic<int32_t> rc{-1};
    std::atomic<bool> running{false};
    WindowHandle dialog = 0;
    ::Window xwin = 0;
};

} // namespace

TEST_F(ExportsOnX11, SaveDialogIsAModalShapedWindowOfTheHostAndReturnsTheTypedName)
{
    EVD_SAVE_RESULT saved{};
    DIALOG_HOST_REQUEST r = Request("Save to the library", "D:\\work\\sub");
    r.defaultName = "clip.mp4";
    Start([&] { return DialogHostSave(&r, &saved); }, u"Save to the library");

    // Its size and place as the window system has them, its shape, and the
    // host's window as its modal owner.
    auto s = DescribeTopLevel(dialog);
    ASSERT_TRUE(s);
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(x, xwin, &wa));
    EXPECT_EQ(Rect::FromXYWH(wa.x, wa.y, wa.width, wa.height), s->rect);
    // The template's 499 x 309 dialog units, the skinned caption above them.
    const Rect client = ui.Call([&] {
        auto* d = dynamic_cast<gui::Dialog*>(gui::Window::FromHandle(dialog));
        return d ? d->MapDialogUnits(Rect{0, 0, 499, 309}) : Rect{};
    });
    EXPECT_NEAR(client.Width(), 748, 8);
    EXPECT_NEAR(client.Height(), 463, 8);
    EXPECT_NEAR(wa.width, client.Width(), 4) << "the frame's borders";
    EXPECT_GT(wa.height, client.Height());
    EXPECT_LE(wa.height, client.Height() + 40) << "a caption band and borders";
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, xwin, ShapeBounding, &count, &ordering);
    gfx::Region shape;
    for (int i = 0; i < count; ++i)
        shape.Union(Rect::FromXYWH(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
    if (rects)
        XFree(rects);
    ASSERT_TRUE(s->region) << "the skinned frame cuts its corners";
    EXPECT_TRUE(shape == *s->region);
    EXPECT_FALSE(shape.Contains(0, 0));
    auto states = Property(x, xwin, "_NET_WM_STATE", XA_ATOM);
    EXPECT_NE(std::find(states.begin(), states.end(), XInternAtom(x, "_NET_WM_STATE_MODAL", False)),
              states.end());
    auto type = Property(x, xwin, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    EXPECT_EQ(type, std::vector<unsigned long>{XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False)});

    // What the server shows is the dialog as the window system composes it.
    std::vector<uint32_t> composed(size_t(wa.width) * size_t(wa.height));
    ASSERT_TRUE(ComposeTopLevel(dialog, Rect{0, 0, wa.width, wa.height}, composed.data(), wa.width));
    XImage* img = XGetImage(x, xwin, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
    ASSERT_TRUE(img);
    int differ = 0, inside = 0;
    for (int y = 0; y < wa.height; ++y)
        for (int px = 0; px < wa.width; ++px) {
            if (!shape.Contains(px, y))
                continue;
            ++inside;
            uint32_t a = composed[size_t(y) * size_t(wa.width) + size_t(px)],
                     b = uint32_t(XGetPixel(img, px, y));
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) {
                    ++differ;
                    break;
                }
        }
    XDestroyImage(img);
    EXPECT_LT(differ, inside / 200) << differ << " of " << inside << " pixels differ";
    x11::SaveScreenshot(g_server->Name().c_str(), 0,
                        gui::test::SnapshotDir() + "/ExportsOnX11.save-dialog.png");

    // A name typed with the keyboard over the selected one, then OK.
    Point edit = Robot::CenterOf(Child(kNameEdit));
    Click(edit);
    Key(XK_a, XK_Control_L);
    Type("scene.7");
    EXPECT_EQ(ui.Call([&] { return gui::Window::FromHandle(FindChild(kNameEdit))->Text(); }), u"scene.7");
    robot.AdvanceTime(200); // the OK button's check
    Click(Robot::CenterOf(Child(kIdOk)));
    ASSERT_TRUE(Settle([&] { return !running; }));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(saved.kind, 1);
    EXPECT_EQ(AnsiToUtf16(saved.folder), u"D:\\work\\sub");
    EXPECT_EQ(AnsiToUtf16(saved.fileName), u"scene.mp4");
    XWindowAttributes after{};
    EXPECT_TRUE(!XGetWindowAttributes(x, xwin, &after) || after.map_state != IsViewable)
        << "the window is gone";
}

TEST_F(ExportsOnX11, TheCaptionsCloseBoxCancelsAndOpenReturnsTheClickedFile)
{
    // Save, ended by the close box on its caption: 1004, the record untouched.
    EVD_SAVE_RESULT saved;
    std::memset(&saved, 0x5A, sizeof saved);
    DIALOG_HOST_REQUEST r = Request("Cancelled save", "D:\\work");
    r.defaultName = "x.mp4";
    Start([&] { return DialogHostSave(&r, &saved); }, u"Cancelled save");
    Click(CloseAnchor());
    ASSERT_TRUE(Settle([&] { return !running; }));
    EXPECT_EQ(rc, 1004);
    EXPECT_EQ(saved.kind, 0x5A5A5A5A);

    // Open: a file clicked in the list, then OK.
    EVD_PATH_ITEM items[4]{};
    int32_t count = -1;
    DIALOG_HOST_REQUEST o = Request("Open a video", "D:\\work");
    Start([&] { return DialogHostOpen(&o, items, 4, &count); }, u"Open a video");
    Point row = ui.Call([&] {
        auto* list = dynamic_cast<ListView*>(gui::Window::FromHandle(FindChild(kComputerList)));
        for (int i = 0; list && i < list->ItemCount(); ++i)
            if (list->GetItemText(i) == u"b.mp4") {
                Rect rr = list->GetItemRect(i);
                return list->ClientToScreen(Point{40, (rr.top + rr.bottom) / 2});
            }
        ADD_FAILURE() << "no row b.mp4";
        return Point{};
    });
    Click(row);
    robot.AdvanceTime(200);
    Click(Robot::CenterOf(Child(kIdOk)));
    ASSERT_TRUE(Settle([&] { return !running; }));
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(AnsiToUtf16(items[0].path), u"D:\\work\\b.mp4");
}
