// The X11 backend on a private Xvfb, driven with real X input through XTEST:
// windows appear as real X windows of the right size and shape with the
// composited pixels, and what the X server reports (pointer, keys, the
// window manager's requests, the clipboard, drops) reaches the windows.

#include "platform/x11/X11Backend.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/Edit.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Paint.h"
#include "platform/x11/PrivateServer.h"
#include "platform/x11/UriList.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace vel;
using namespace vel::gui;
using vel::gui::test::R;
using vel::x11::PrivateServer;
using vel::x11::X11Backend;

namespace {

PrivateServer* g_server = nullptr;
std::atomic<int> g_lastErrorForTest{0};

// A dialog that draws its own frame, as the skinned dialogs do: a caption
// band that drags the window, a close box, rounded corners cut by a shape.
class FramedDialog : public gui::Window
{
public:
    static constexpr int kCaption = 28;
    std::atomic<bool> closed{false};

    ~FramedDialog() override { DestroyInDestructor(typeid(FramedDialog)); }

    Rect CloseBox() const { return R(ClientRect().right - 26, 4, 20, 20); }
    static gfx::Region Shape(int w, int h)
    {
        gfx::Region r(Rect{0, 0, w, h});
        for (auto [dx, dy, cw] : {std::tuple{0, 0, 3}, std::tuple{0, 1, 1}, std::tuple{0, 2, 1}}) {
            r.Subtract(R(dx, dy, cw, 1));
            r.Subtract(R(w - dx - cw, dy, cw, 1));
            r.Subtract(R(dx, h - 1 - dy, cw, 1));
            r.Subtract(R(w - dx - cw, h - 1 - dy, cw, 1));
        }
        return r;
    }

protected:
    int OnNcHitTest(Point screen) override
    {
        Point p = ScreenToClient(screen);
        if (CloseBox().Contains(p.x, p.y))
            return kHtClient;
        return p.y < kCaption ? kHtCaption : kHtClient;
    }
    void OnPaint() override
    {
        PaintContext pc(*this);
        auto& c = pc.Canvas();
        Rect all = ClientRect();
        c.FillRect(all, gfx::Rgb(236, 240, 246));
        c.FillRect(R(0, 0, all.Width(), kCaption), gfx::Rgb(32, 84, 160));
        c.DrawText(Text(), R(10, 0, all.Width() - 50, kCaption), *gui::Window::Font(),
                   gfx::Rgb(255, 255, 255), gfx::kTextSingleLine | gfx::kTextVCenter);
        c.FillRect(CloseBox(), gfx::Rgb(200, 60, 50));
        c.FillRect(R(20, 150, 120, 40), gfx::Rgb(250, 200, 40));
    }
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnLButtonUp(uint32_t, Point p) override
    {
        if (CloseBox().Contains(p.x, p.y)) {
            closed = true;
            Destroy();
        }
    }
    bool OnMessage(uint32_t message, WParam wp, LParam, LResult& result) override
    {
        if (message == kWmCommand) {
            lastCommand = uint32_t(wp & 0xFFFF);
            return true;
        }
        return false;
    }

public:
    std::atomic<uint32_t> lastCommand{0};
};

// A pane whose drop target takes file lists and keeps the last one.
class DropPane : public gui::Window, public DropTarget
{
public:
    std::mutex mu;
    std::vector<std::u16string> files;
    Point at;
    int drops = 0;
    int enters = 0;

protected:
    int OnCreate(const CreateStruct&) override
    {
        RegisterDropTarget(Handle(), this);
        return 0;
    }
    void OnDestroy() override { RevokeDropTarget(Handle()); }
    void OnPaint() override
    {
        PaintContext pc(*this);
        pc.Canvas().FillRect(ClientRect(), gfx::Rgb(255, 255, 255));
    }
    uint32_t OnDragEnter(const DataObject& data, const DragInfo& info) override
    {
        std::lock_guard<std::mutex> g(mu);
        ++enters;
        return data.Files() && !data.Files()->empty() ? kDropEffectCopy : kDropEffectNone;
    }
    uint32_t OnDragOver(const DragInfo&) override { return kDropEffectCopy; }
    void OnDragLeave() override {}
    uint32_t OnDrop(const DataObjectRef& data, const DragInfo& info) override
    {
        std::lock_guard<std::mutex> g(mu);
        files = data->Files().value_or(std::vector<std::u16string>{});
        at = ScreenToClient(info.screen);
        ++drops;
        return kDropEffectCopy;
    }
};

// The output of a shell command.
std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace

// Ends the private server once every test is done (each test disconnects
// its backend first, so no connection sees the server go).
class ServerEnd : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};
const auto* g_serverEnd = ::testing::AddGlobalTestEnvironment(new ServerEnd);

class X11 : public gui::test::GuiTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!g_server)
            g_server = new PrivateServer(1280, 800); // ended after the last test (ServerEnd)
        if (g_server->Ok())
            setenv("DISPLAY", g_server->Name().c_str(), 1);
    }

    virtual X11Backend::Options BackendOptions() const { return {}; }

    void SetUp() override
    {
        if (!g_server->Ok())
            GTEST_SKIP() << "Xvfb is not available";
        gui::test::GuiTest::SetUp();
        auto b = X11Backend::Connect(g_server->Name().c_str(), BackendOptions());
        ASSERT_TRUE(b);
        backend = b.get();
        SetBackend(std::move(b));
        x = XOpenDisplay(g_server->Name().c_str());
        ASSERT_TRUE(x);
        ui = std::make_unique<UiThread>();
    }

    void TearDown() override
    {
        if (!backend)
            return;
        ui.reset();
        backend->Flush();
        gui::test::GuiTest::TearDown();
        SetBackend(std::make_unique<HeadlessBackend>());
        backend->Disconnect();
        if (x)
            XCloseDisplay(x);
    }

    // Lets the X server, the backend and the UI thread catch up with each other.
    void Settle()
    {
        XSync(x, False);
        for (int i = 0; i < 3; ++i) {
            backend->Flush();
            robot.WaitIdle();
        }
        backend->Flush();
        XSync(x, False);
    }
    // Waits (real time: another process is involved) until `done` holds.
    bool Eventually(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Settle();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Real input through the X server.
    void MoveTo(Point p)
    {
        XTestFakeMotionEvent(x, -1, p.x, p.y, CurrentTime);
        Settle();
    }
    void Button(bool down, unsigned button = 1)
    {
        XTestFakeButtonEvent(x, button, down ? True : False, CurrentTime);
        Settle();
    }
    void ClickAt(Point p)
    {
        MoveTo(p);
        Button(true);
        Button(false);
        robot.AdvanceTime(DoubleClickTime() + 1); // the next click is a click again
    }
    void Type(const std::string& ascii)
    {
        KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
        for (char ch : ascii) {
            KeySym sym = ch == ' ' ? XK_space : KeySym(static_cast<unsigned char>(ch));
            KeyCode code = XKeysymToKeycode(x, sym);
            bool shifted = XkbKeycodeToKeysymCompat(code, 0) != sym;
            if (shifted)
                XTestFakeKeyEvent(x, shift, True, CurrentTime);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent(x, shift, False, CurrentTime);
        }
        Settle();
    }
    KeySym XkbKeycodeToKeysymCompat(KeyCode code, int level)
    {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(x, code, 1, &per);
        KeySym s = syms && per > level ? syms[level] : NoSymbol;
        if (syms)
            XFree(syms);
        return s;
    }

    // Creates the framed dialog on the UI thread, shown and painted.
    ::Window OpenDialog(FramedDialog& dlg, const Rect& at = R(200, 150, 360, 240))
    {
        ui->Call([&] {
            dlg.Create(nullptr, at, kWsPopup, 0, 0, u"证据导出 Export");
            dlg.SetRegion(FramedDialog::Shape(at.Width(), at.Height()));
            dlg.Show(kSwShow);
            dlg.Update();
        });
        Settle();
        return ::Window(backend->NativeWindow(dlg.Handle()));
    }

    XWindowAttributes Attributes(::Window w)
    {
        XWindowAttributes wa{};
        XGetWindowAttributes(x, w, &wa);
        return wa;
    }

    X11Backend* backend = nullptr;
    Display* x = nullptr;
    std::unique_ptr<UiThread> ui;
};

TEST_F(X11, SelfFramedDialogIsAnUndecoratedShapedWindowOfItsSize)
{
    FramedDialog dlg;
    ::Window w = OpenDialog(dlg);
    ASSERT_NE(w, 0u);
    XWindowAttributes wa = Attributes(w);
    EXPECT_EQ(wa.map_state, IsViewable);
    EXPECT_EQ(wa.override_redirect, False);
    EXPECT_EQ(R(wa.x, wa.y, wa.width, wa.height), R(200, 150, 360, 240));

    // The shape is the window's region, rectangle for rectangle.
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, w, ShapeBounding, &count, &ordering);
    gfx::Region shape;
    for (int i = 0; i < count; ++i)
        shape.Union(R(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
    if (rects)
        XFree(rects);
    EXPECT_TRUE(shape == FramedDialog::Shape(360, 240));
    EXPECT_FALSE(shape.Contains(0, 0));
    EXPECT_TRUE(shape.Contains(3, 0));

    // Undecorated, titled in UTF-8, a normal window.
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    Atom motif = XInternAtom(x, "_MOTIF_WM_HINTS", False);
    ASSERT_EQ(XGetWindowProperty(x, w, motif, 0, 5, False, motif, &type, &format, &n, &after, &data),
              Success);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[0] & 2, 2);
    EXPECT_EQ(reinterpret_cast<long*>(data)[2], 0);
    XFree(data);
    Atom name = XInternAtom(x, "_NET_WM_NAME", False);
    ASSERT_EQ(XGetWindowProperty(x, w, name, 0, 256, False, XInternAtom(x, "UTF8_STRING", False), &type,
                                 &format, &n, &after, &data),
              Success);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "证据导出 Export");
    XFree(data);

    // Hidden and shown again, retitled, moved by the program: the X window follows.
    ui->Call([&] { dlg.Show(kSwHide); });
    Settle();
    EXPECT_EQ(Attributes(w).map_state, IsUnmapped);
    ui->Call([&] {
        dlg.SetText(u"改名");
        dlg.Show(kSwShow);
        dlg.SetPos(0, 240, 180, 300, 200, kSwpNoZOrder);
    });
    ASSERT_TRUE(Eventually([&] {
        XWindowAttributes now = Attributes(w);
        return now.map_state == IsViewable && R(now.x, now.y, now.width, now.height) == R(240, 180, 300, 200);
    }));
    Keep("x11-dialog");
}

// How pixels travel: read in place from the window's surface in shared
// memory, copied into a shared image first, or sent in the request.
enum class Upload
{
    kInPlace,
    kSharedImage,
    kPlain
};

// A child pane over part of the dialog, half transparent at its left end so
// the dialog shows through (blended, never read in place).
class Swatch : public gui::Window
{
protected:
    void OnPaint() override
    {
        PaintContext pc(*this);
        Rect all = ClientRect();
        pc.Canvas().FillRect(all, gfx::Rgb(30, 160, 90));
        pc.Canvas().FillRect(R(0, 0, 10, all.Height()), gfx::Rgb(255, 255, 255), 128);
    }
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
};

class X11Pixels : public X11, public ::testing::WithParamInterface<Upload>
{
protected:
    X11Backend::Options BackendOptions() const override
    {
        X11Backend::Options o;
        o.useShm = GetParam() != Upload::kPlain;
        o.sharedSurfaces = GetParam() == Upload::kInPlace;
        return o;
    }

    // Pixels of the X window (inside the dialog's shape) that differ from
    // the headless composition of the window by more than rounding.
    int PixelsOff(::Window w, const FramedDialog& dlg, int width, int height)
    {
        gfx::Bitmap expected = gui::Screen::SnapshotWindow(dlg.Handle());
        EXPECT_EQ(expected.Width(), width);
        EXPECT_EQ(expected.Height(), height);
        XImage* img = XGetImage(x, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img || expected.Width() != width || expected.Height() != height)
            return -1;
        gfx::Region shape = FramedDialog::Shape(width, height);
        int off = 0;
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx) {
                if (!shape.Contains(xx, yy))
                    continue;
                uint32_t got = uint32_t(XGetPixel(img, xx, yy)), want = expected.Pixel(xx, yy);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 2) {
                        ++off;
                        break;
                    }
            }
        XDestroyImage(img);
        return off;
    }
};

TEST_P(X11Pixels, ServerPixelsMatchTheHeadlessComposition)
{
    EXPECT_EQ(backend->UsesShm(), GetParam() != Upload::kPlain);
    FramedDialog dlg;
    Swatch swatch;
    ::Window w = OpenDialog(dlg);
    ASSERT_NE(w, 0u);
    ui->Call([&] {
        swatch.Create(&dlg, R(200, 60, 80, 50), kWsChild | kWsVisible);
        dlg.Update();
    });
    Settle();
    EXPECT_EQ(PixelsOff(w, dlg, 360, 240), 0);

    // A repaint of one part reaches the server as damage, read in place
    // where the dialog's own surface shows; the child's part is composed.
    const uint64_t before = backend->UploadedPixels(), inPlace = backend->SharedSurfacePixels();
    ui->Call([&] {
        dlg.InvalidateRect(R(20, 150, 120, 40));
        dlg.InvalidateRect(R(180, 40, 60, 60)); // half over the child
        dlg.Update();
    });
    Settle();
    const uint64_t sent = backend->UploadedPixels() - before, read = backend->SharedSurfacePixels() - inPlace;
    EXPECT_GT(sent, 0u);
    EXPECT_LE(sent, uint64_t(360 * 240));
    if (GetParam() == Upload::kInPlace) {
        EXPECT_GT(read, 0u);
        EXPECT_LT(read, sent); // the child's pixels were not the dialog's surface
    } else {
        EXPECT_EQ(read, 0u);
    }
    EXPECT_EQ(PixelsOff(w, dlg, 360, 240), 0);

    // Resized: a new surface (in new shared memory), painted and shown whole.
    ui->Call([&] {
        dlg.SetPos(0, 0, 0, 420, 300, kSwpNoMove | kSwpNoZOrder);
        dlg.SetRegion(FramedDialog::Shape(420, 300));
        dlg.Update();
    });
    ASSERT_TRUE(Eventually([&] {
        XWindowAttributes wa = Attributes(w);
        return wa.width == 420 && wa.height == 300;
    }));
    EXPECT_EQ(PixelsOff(w, dlg, 420, 300), 0);
}

INSTANTIATE_TEST_SUITE_P(Upload, X11Pixels,
                         ::testing::Values(Upload::kInPlace, Upload::kSharedImage, Upload::kPlain),
                         [](const ::testing::TestParamInfo<Upload>& p) {
                             return std::string(p.param == Upload::kInPlace       ? "InPlace"
                                                : p.param == Upload::kSharedImage ? "SharedImage"
                                                                                  : "Plain");
                         });

TEST_F(X11, PerPixelWindowWithoutCompositorIsCutToItsVisiblePixels)
{
    ASSERT_FALSE(backend->HasCompositor()); // a bare Xvfb runs none
    // A round badge: opaque inside a circle, transparent around it.
    gfx::Bitmap badge(64, 64, 0);
    for (int yy = 0; yy < 64; ++yy)
        for (int xx = 0; xx < 64; ++xx)
            if ((xx - 32) * (xx - 32) + (yy - 32) * (yy - 32) < 30 * 30)
                badge.SetPixel(xx, yy, 0xFF2050A0u);
    FramedDialog w;
    ui->Call([&] {
        w.Create(nullptr, R(500, 400, 64, 64), kWsPopup, kWsExLayered);
        w.UpdateLayered(badge, 255);
        w.Show(kSwShow);
    });
    Settle();
    ::Window xw = ::Window(backend->NativeWindow(w.Handle()));
    ASSERT_NE(xw, 0u);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, xw, ShapeBounding, &count, &ordering);
    gfx::Region shape;
    for (int i = 0; i < count; ++i)
        shape.Union(R(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
    if (rects)
        XFree(rects);
    EXPECT_TRUE(shape == gfx::Region::FromAlpha(badge, R(0, 0, 64, 64)));
    EXPECT_TRUE(shape.Contains(32, 32));
    EXPECT_FALSE(shape.Contains(0, 0));
}

TEST_F(X11, ClickOnTheCloseBoxEndsTheDialog)
{
    FramedDialog dlg;
    ::Window w = OpenDialog(dlg);
    ASSERT_NE(w, 0u);
    Point box = Robot::CenterOfClientRect(dlg.Handle(), dlg.CloseBox());
    ClickAt(box);
    EXPECT_TRUE(Eventually([&] { return dlg.closed.load() && !IsWindowHandle(dlg.Handle()); }));
    // Its X window is gone with it.
    g_lastErrorForTest = 0;
    XSetErrorHandler([](Display*, XErrorEvent*) {
        g_lastErrorForTest = 1;
        return 0;
    });
    XWindowAttributes wa;
    XGetWindowAttributes(x, w, &wa);
    XSync(x, False);
    EXPECT_EQ(g_lastErrorForTest, 1);
}

TEST_F(X11, TypedKeysReachTheEditOnce)
{
    Edit edit; // declared first: the dialog takes its window along
    FramedDialog dlg;
    OpenDialog(dlg);
    ui->Call([&] {
        edit.CreateChild(dlg, R(20, 60, 220, 24), kWsVisible | kWsBorder | kEsAutoHScroll, 100);
        dlg.Update();
    });
    Settle();
    ClickAt(Robot::CenterOf(edit.Handle()));
    ASSERT_TRUE(Eventually([&] { return GetFocusWindow() == edit.Handle(); }));
    Type("Hello, X11");
    EXPECT_TRUE(Eventually([&] { return edit.Text() == u"Hello, X11"; })) << Utf16ToUtf8(edit.Text());
    // Keys without text still arrive as keys: Backspace edits.
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_BackSpace), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_BackSpace), False, CurrentTime);
    EXPECT_TRUE(Eventually([&] { return edit.Text() == u"Hello, X1"; })) << Utf16ToUtf8(edit.Text());
}

TEST_F(X11, DragOnTheCaptionMovesTheWindow)
{
    FramedDialog dlg;
    ::Window w = OpenDialog(dlg);
    ASSERT_NE(w, 0u);
    Point from{300, 160};
    MoveTo(from);
    Button(true);
    for (int i = 1; i <= 5; ++i)
        MoveTo({from.x + 20 * i, from.y + 12 * i});
    Button(false);
    EXPECT_TRUE(Eventually([&] { return dlg.WindowRect() == R(300, 210, 360, 240); }))
        << dlg.WindowRect().left << "," << dlg.WindowRect().top;
    EXPECT_TRUE(Eventually([&] {
        XWindowAttributes wa = Attributes(w);
        return wa.x == 300 && wa.y == 210;
    }));
    // The pointer was grabbed for the drag and is free again.
    EXPECT_EQ(GetCaptureWindow(), 0u);
}

TEST_F(X11, MenuIsOverrideRedirectAndItsCommandArrives)
{
    FramedDialog dlg;
    OpenDialog(dlg);
    std::atomic<uint32_t> chosen{0};
    ui->Post([&] {
        Menu m;
        m.Append(0, 501, u"打开(&O)");
        m.Append(0, 502, u"重命名(&R)");
        m.Append(0, 503, u"刷新");
        chosen = TrackPopupMenu(m, kTpmReturnCmd, {260, 220}, &dlg);
    });
    std::vector<WindowHandle> menus;
    ASSERT_TRUE(Eventually([&] {
        menus = OpenMenuWindows();
        return !menus.empty() && backend->NativeWindow(menus[0]) != 0;
    }));
    ::Window mw = ::Window(backend->NativeWindow(menus[0]));
    EXPECT_TRUE(Eventually([&] { return Attributes(mw).map_state == IsViewable; }));
    EXPECT_EQ(Attributes(mw).override_redirect, True);
    Rect item = MenuItemScreenRect(menus[0], 1);
    ClickAt({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    EXPECT_TRUE(Eventually([&] { return chosen.load() == 502u; })) << chosen.load();
    EXPECT_TRUE(Eventually([&] { return OpenMenuWindows().empty(); }));
}

TEST_F(X11, ClipboardTextRoundTripsWithAnotherProgram)
{
    if (std::system("command -v xclip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xclip is not installed";
    // Another program's text comes in...
    ASSERT_EQ(std::system("printf '案件 42 from xclip' | xclip -selection clipboard -i"), 0);
    std::optional<std::u16string> got;
    EXPECT_TRUE(Eventually([&] {
        got = Clipboard::GetText();
        return got.has_value();
    }));
    EXPECT_EQ(got.value_or(u""), u"案件 42 from xclip");
    // ...and this process's text goes out (xclip loses the selection and ends).
    ASSERT_TRUE(Clipboard::SetText(u"现场照片 3"));
    Settle();
    EXPECT_EQ(Capture("timeout 5 xclip -selection clipboard -o"), "现场照片 3");
    EXPECT_EQ(Clipboard::GetText().value_or(u""), u"现场照片 3");
    // File lists go out as a uri-list.
    ASSERT_TRUE(Clipboard::Open(0));
    Clipboard::Empty();
    Clipboard::SetData(kCfHDrop, PackFileList({fs::FromHost("/tmp/a b.mp4"), fs::FromHost("/tmp/c.jpg")}));
    Clipboard::Close();
    Settle();
    EXPECT_EQ(Capture("timeout 5 xclip -selection clipboard -o -t text/uri-list"),
              "file:///tmp/a%20b.mp4\r\nfile:///tmp/c.jpg\r\n");
}

TEST_F(X11, LargeClipboardDataGoesInPiecesBothWays)
{
    if (std::system("command -v xclip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xclip is not installed";
    // Several times what one request carries (and more than xclip sends at
    // once), multi-byte characters split across pieces.
    std::string big;
    for (int i = 0; big.size() < 1500000; ++i)
        big += "第" + std::to_string(i) + "行 现场照片 evidence line\n";
    ASSERT_GT(big.size(), size_t(XMaxRequestSize(x)) * 4);

    // This process's text to xclip.
    uint64_t pieces = backend->PieceTransfers();
    ASSERT_TRUE(Clipboard::SetText(Utf8ToUtf16(big)));
    Settle();
    std::string out = Capture("timeout 30 xclip -selection clipboard -o");
    EXPECT_TRUE(out == big) << out.size() << " bytes of " << big.size();
    EXPECT_EQ(backend->PieceTransfers(), pieces + 1);

    // xclip's text to this process.
    char path[] = "/tmp/vel-x11-clip-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, big.data(), big.size()), ssize_t(big.size()));
    close(fd);
    ASSERT_EQ(std::system(("xclip -selection clipboard -i < " + std::string(path)).c_str()), 0);
    unlink(path);
    std::optional<std::u16string> got;
    EXPECT_TRUE(Eventually(
        [&] {
            got = Clipboard::GetText();
            return got.has_value();
        },
        20000));
    EXPECT_TRUE(got == Utf8ToUtf16(big)) << (got ? got->size() : 0) << " units";
    // Whether xclip offers this in pieces is its own choice (a server with
    // big requests lets it send everything at once), so only the text is
    // checked in this direction; our own outgoing side is counted above.

    // A long file list to xclip as a uri-list.
    std::vector<std::u16string> files;
    for (int i = 0; i < 12000; ++i)
        files.push_back(fs::FromHost("/tmp/case 7/证据 " + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(Clipboard::Open(0));
    Clipboard::Empty();
    Clipboard::SetData(kCfHDrop, PackFileList(files));
    Clipboard::Close();
    Settle();
    pieces = backend->PieceTransfers();
    std::string list = Capture("timeout 30 xclip -selection clipboard -o -t text/uri-list");
    EXPECT_GT(list.size(), size_t(XMaxRequestSize(x)) * 4);
    EXPECT_TRUE(list == x11::UriListFromPaths(files)) << list.size() << " bytes";
    EXPECT_EQ(backend->PieceTransfers(), pieces + 1);
}

TEST_F(X11, FilesDroppedByAnotherProgramReachTheDropTarget)
{
    DropPane pane; // declared first: the dialog takes its window along
    FramedDialog dlg;
    OpenDialog(dlg);
    ui->Call([&] {
        pane.CreateChild(dlg, R(180, 60, 160, 160), kWsVisible, 200);
        dlg.Update();
    });
    Settle();
    Point over = Robot::CenterOf(pane.Handle());
    std::string cmd = std::string(XDND_SOURCE) + " " + std::to_string(over.x) + " " + std::to_string(over.y) +
                      " 'file:///tmp/case%2042/a%20b.mp4\r\n# "
                      "comment\r\nhttp://example.invalid/x\r\nfile:///etc/hostname\r\n'";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(pane.mu);
        return pane.drops == 1;
    }));
    {
        std::lock_guard<std::mutex> g(pane.mu);
        EXPECT_EQ(pane.files, (std::vector<std::u16string>{fs::FromHost("/tmp/case 42/a b.mp4"),
                                                           fs::FromHost("/etc/hostname")}));
        EXPECT_EQ(pane.at, (Point{80, 80}));
    }
    // The caption takes no files: the source is told so and nothing arrives.
    cmd = std::string(XDND_SOURCE) + " 260 160 'file:///tmp/x.mp4\r\n'";
    rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    Settle();
    std::lock_guard<std::mutex> g(pane.mu);
    EXPECT_EQ(pane.drops, 1);
}

// Starts a drag of two files when pressed.
class DragSourcePane : public gui::Window
{
public:
    std::atomic<bool> done{false};
    DragResult result;

protected:
    void OnPaint() override
    {
        PaintContext pc(*this);
        pc.Canvas().FillRect(ClientRect(), gfx::Rgb(120, 200, 120));
    }
    void OnLButtonDown(uint32_t, Point) override
    {
        auto data = std::make_shared<DataObject>();
        data->SetFiles({fs::FromHost("/tmp/case 42/a b.mp4"), fs::FromHost("/tmp/c.jpg")});
        result = DoDragDrop(Handle(), data, kDropEffectCopy);
        done = true;
    }
};

TEST_F(X11, RowsDraggedOutReachAnotherProgramAsAUriList)
{
    DragSourcePane pane; // declared first: the dialog takes its window along
    FramedDialog dlg;
    OpenDialog(dlg);
    ui->Call([&] {
        pane.CreateChild(dlg, R(20, 60, 100, 100), kWsVisible, 300);
        dlg.Update();
    });
    Settle();
    FILE* target = popen((std::string(XDND_TARGET) + " 800 300 200 200").c_str(), "r");
    ASSERT_TRUE(target);
    char line[4096] = {};
    ASSERT_TRUE(fgets(line, sizeof line, target));
    EXPECT_STREQ(line, "ready\n");
    Point from = Robot::CenterOf(pane.Handle());
    MoveTo(from);
    Button(true);
    for (int i = 1; i <= 8; ++i)
        MoveTo({from.x + (900 - from.x) * i / 8, from.y + (400 - from.y) * i / 8});
    Button(false);
    EXPECT_TRUE(Eventually([&] { return pane.done.load(); }));
    EXPECT_TRUE(pane.result.dropped);
    EXPECT_EQ(pane.result.effect, kDropEffectCopy);
    std::string list;
    while (fgets(line, sizeof line, target))
        list += line;
    EXPECT_EQ(pclose(target), 0);
    EXPECT_EQ(list, "file:///tmp/case%2042/a%20b.mp4\r\nfile:///tmp/c.jpg\r\n");
}

TEST_F(X11, WindowManagerRequestsReachTheWindow)
{
    FramedDialog dlg, other;
    ::Window w = OpenDialog(dlg);
    ::Window w2 = OpenDialog(other, R(700, 100, 200, 150));
    ASSERT_NE(w, 0u);
    ASSERT_NE(w2, 0u);
    // Moved and resized from outside, as a window manager does.
    XMoveResizeWindow(x, w, 100, 120, 400, 260);
    EXPECT_TRUE(Eventually([&] { return dlg.WindowRect() == R(100, 120, 400, 260); }));
    // Focus given to a window makes it the active one.
    XSetInputFocus(x, w2, RevertToParent, CurrentTime);
    EXPECT_TRUE(Eventually([&] { return GetActiveWindow() == other.Handle(); }));
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    EXPECT_TRUE(Eventually([&] { return GetActiveWindow() == dlg.Handle(); }));
    // Focus that leaves for another program deactivates.
    ::Window stranger = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(x, stranger);
    XSync(x, False);
    XSetInputFocus(x, stranger, RevertToParent, CurrentTime);
    EXPECT_TRUE(Eventually([&] { return GetActiveWindow() == 0; }));
    // The close button of a window manager's frame.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w2;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    XSendEvent(x, w2, False, NoEventMask, &e);
    EXPECT_TRUE(Eventually([&] { return !IsWindowHandle(other.Handle()); }));
    XDestroyWindow(x, stranger);
}

TEST_F(X11, DialogOfAnotherProgramsWindowIsTransientForIt)
{
    ::Window host = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 300, 200, 0, 0, 0);
    XMapWindow(x, host);
    XSync(x, False);
    FramedDialog dlg;
    ui->Call([&] { dlg.Create(nullptr, R(50, 50, 200, 120), kWsPopup, 0, 0, u"另存为"); });
    EXPECT_TRUE(backend->SetForeignOwner(dlg.Handle(), host));
    EXPECT_FALSE(backend->SetForeignOwner(dlg.Handle(), 0x7ffffff)); // no such window
    ui->Call([&] { dlg.Show(kSwShow); });
    Settle();
    ::Window w = ::Window(backend->NativeWindow(dlg.Handle()));
    ASSERT_NE(w, 0u);
    ::Window transient = 0;
    ASSERT_TRUE(XGetTransientForHint(x, w, &transient));
    EXPECT_EQ(transient, host);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM, &type, &format,
                       &n, &after, &data);
    std::vector<Atom> states(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
    if (data)
        XFree(data);
    EXPECT_NE(std::find(states.begin(), states.end(), XInternAtom(x, "_NET_WM_STATE_MODAL", False)),
              states.end());
    XDestroyWindow(x, host);
}

TEST_F(X11, WindowIconsArePublishedAsStraightArgbAndFollowChanges)
{
    FramedDialog dlg;
    ::Window w = OpenDialog(dlg);
    ASSERT_NE(w, 0u);
    const Atom netWmIcon = XInternAtom(x, "_NET_WM_ICON", False);
    // The property as (width, height, first pixel) per image; nullopt when absent.
    auto published = [&]() -> std::optional<std::vector<std::array<unsigned long, 3>>> {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, w, netWmIcon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data);
        if (!data || type != XA_CARDINAL)
            return std::nullopt;
        std::vector<std::array<unsigned long, 3>> images;
        auto* l = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i + 2 < n;) {
            unsigned long width = l[i], height = l[i + 1];
            images.push_back({width, height, l[i + 2] & 0xFFFFFFFFul}); // Xlib widens with the sign
            i += 2 + width * height;
            EXPECT_LE(i, n) << "an image runs past the property";
        }
        XFree(data);
        return images;
    };
    auto icon = [](int width, int height, uint32_t premultiplied) {
        return std::make_shared<const gfx::Bitmap>(width, height, premultiplied);
    };
    EXPECT_EQ(published(), std::nullopt) << "no icon, no property";

    using Images = std::vector<std::array<unsigned long, 3>>;
    auto halfRed = icon(32, 32, 0x80800000); // premultiplied red at half alpha
    auto blue = icon(16, 16, 0xFF0000FF);
    struct Step
    {
        const char* what;
        gui::Window::IconRef big, small;
        std::optional<Images> expected;
    } steps[] = {
        {"a large icon stands for both, alpha made straight", halfRed, nullptr, Images{{32, 32, 0x80FF0000}}},
        {"the small one first, then the large", halfRed, blue,
         Images{{16, 16, 0xFF0000FF}, {32, 32, 0x80FF0000}}},
        {"a changed icon replaces the property", icon(48, 48, 0xFF00FF00), blue,
         Images{{16, 16, 0xFF0000FF}, {48, 48, 0xFF00FF00}}},
        {"a huge icon is scaled down to what a task bar uses", icon(512, 384, 0xFF00FF00), nullptr,
         Images{{256, 192, 0xFF00FF00}}},
        {"fully transparent pixels stay zero", icon(8, 8, 0), nullptr, Images{{8, 8, 0}}},
        {"no icons: the property goes", nullptr, nullptr, std::nullopt},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ui->Call([&] {
            dlg.SetWindowIcon(s.big, true);
            dlg.SetWindowIcon(s.small, false);
        });
        Settle();
        EXPECT_EQ(published(), s.expected);
    }
}

// A host process that loaded the library outlives its display: when the X
// server goes away, the backend stops instead of Xlib ending the process.
TEST(X11Lost, TheServerEndingStopsTheBackendNotTheProcess)
{
    auto server = std::make_unique<PrivateServer>(320, 200);
    if (!server->Ok())
        GTEST_SKIP() << "Xvfb is not available";
    auto b = X11Backend::Connect(server->Name().c_str());
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Flush());
    server.reset(); // the server ends
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (b->Connected() && std::chrono::steady_clock::now() < end)
        b->Flush(100);
    EXPECT_FALSE(b->Connected());
    EXPECT_FALSE(b->Flush(100));
    EXPECT_EQ(b->NativeWindow(1), 0u);
    b->Disconnect();
}
