// x11demo: the window system's windows as real X windows. On the display
// in $DISPLAY (or, without one, a private Xvfb when it is installed) it
// opens a dialog that draws its own frame and the control gallery, types
// into the gallery with real X input (XTEST), and keeps screenshots read
// back from the X server:
//
//   x11demo --out DIR
//
// Exit status 0 when every step did what it should; 0 with a note when
// there is no display at all (the demo then stays headless).

#include "tools/uigallery/Gallery.h"

#include "platform/base/Strings.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/x11/PrivateServer.h"
#include "platform/x11/X11Backend.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace vel;
using namespace vel::gui;

namespace {

int g_failures = 0;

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
    static constexpr int kCaption = 30;
    Rect CloseBox() const { return Rect::FromXYWH(ClientRect().right - 28, 5, 20, 20); }

protected:
    int OnNcHitTest(Point screen) override
    {
        Point p = ScreenToClient(screen);
        return p.y < kCaption && !CloseBox().Contains(p.x, p.y) ? kHtCaption : kHtClient;
    }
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
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnLButtonUp(uint32_t, Point p) override
    {
        if (CloseBox().Contains(p.x, p.y))
            Destroy();
    }
};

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
    x11::X11Backend* backend = connected.get();
    SetBackend(std::move(connected));
    UseManualClock(true);
    Display* x = XOpenDisplay(display.c_str());
    auto settle = [&] {
        XSync(x, False);
        for (int i = 0; i < 3; ++i) {
            backend->Flush();
            WaitUntilIdle();
        }
        backend->Flush();
        XSync(x, False);
    };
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
        Point close = Robot::CenterOfClientRect(dlg.Handle(), dlg.CloseBox());
        XTestFakeMotionEvent(x, -1, close.x, close.y, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        settle();
        Check(!IsWindowHandle(dlg.Handle()), "a click on its close box ended it");
    }
    {
        std::printf("The control gallery as a real window, typed into through the X server:\n");
        UiThread ui;
        gallery::GalleryDialog gal;
        int result = -1;
        ui.Post([&] { result = gal.DoModal(nullptr); });
        settle();
        Point name = Robot::CenterOf(gal.name.Handle());
        XTestFakeMotionEvent(x, -1, name.x, name.y, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        settle();
        for (const char* p = "Case 42"; *p; ++p) {
            KeySym sym = *p == ' ' ? XK_space : KeySym(static_cast<unsigned char>(*p));
            KeyCode code = XKeysymToKeycode(x, sym);
            bool upper = *p >= 'A' && *p <= 'Z';
            KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
            if (upper)
                XTestFakeKeyEvent(x, shift, True, CurrentTime);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
            if (upper)
                XTestFakeKeyEvent(x, shift, False, CurrentTime);
        }
        settle();
        Check(gal.name.Text() == u"Case 42", "the typed text reached the edit");
        shot("x11-gallery-screen.png");
        shot("x11-gallery-window.png", backend->NativeWindow(gal.Handle()));
        Robot robot;
        robot.Click(Robot::CenterOf(gal.ok.Handle()));
        robot.WaitIdle();
        settle();
        Check(result == kIdOk, "the gallery ended with OK");
    }
    XCloseDisplay(x);
    SetBackend(std::make_unique<HeadlessBackend>());
    backend->Disconnect();
    std::printf("%s\n", g_failures ? "Some steps failed." : "Every step did what it should.");
    return g_failures ? 1 : 0;
}
