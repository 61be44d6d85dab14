// The selection window on a real X display (a private Xvfb): the frozen
// image is the display's screen, so another program's window is in the
// picture, which the window system's own screen never holds.
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/JpegDecode.h"
#include "platform/gui/Backend.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/screencapture/CCaptureWnd.h"
#include "platform/x11/PrivateServer.h"
#include "platform/x11/X11Backend.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>

using namespace vel;
using namespace vel::gui;

namespace {

TEST(CaptureOnX11, ThePictureHoldsAnotherProgramsWindow)
{
    vel::test::Sandbox sandbox;
    x11::PrivateServer server(640, 480);
    // Without an Xvfb binary the private display cannot start and the test is skipped.
    if (!server.Ok())
        GTEST_SKIP() << "Xvfb is not available";
    gui::Screen::SetScreenSize({640, 480});
    auto connected = x11::X11Backend::Connect(server.Name().c_str());
    ASSERT_TRUE(connected);
    // The raw pointer is kept for Flush and Disconnect after ownership moves into SetBackend.
    x11::X11Backend* backend = connected.get();
    SetBackend(std::move(connected));

    // Another program: a window of its own connection, a plain colour.
    Display* other = XOpenDisplay(server.Name().c_str());
    ASSERT_TRUE(other);
    XSetWindowAttributes attributes{};
    // override_redirect keeps any window manager from placing or decorating the window, so it sits
    // exactly at 100,80 with size 200 x 120.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xC03020;
    ::Window foreign =
        XCreateWindow(other, DefaultRootWindow(other), 100, 80, 200, 120, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(other, foreign);
    XSync(other, False);
    // Pixel 150,120 lies inside that window: the display grab holds its colour while the composite
    // of our own windows does not.
    EXPECT_EQ(gui::Screen::GrabDisplay().Pixel(150, 120) & 0xFFFFFF, 0xC03020u);
    EXPECT_NE(gui::Screen::Composite().Pixel(150, 120) & 0xFFFFFF, 0xC03020u); // not a window of ours

    std::string path = sandbox.Root() + "/x11.jpg";
    std::atomic<int> confirmed{0};
    ASSERT_TRUE(capture::StartCapture(Utf8ToUtf16(path), [&](capture::CCaptureWnd::Outcome o) {
        confirmed += o == capture::CCaptureWnd::Outcome::kConfirmed;
    }));
    Robot robot;
    robot.WaitIdle();
    backend->Flush();
    // The area 120,100 to 219,159 is 100 x 60 and lies wholly inside the foreign window, so every
    // pixel of the picture should be its colour.
    robot.Drag({120, 100}, {219, 159});
    robot.WaitIdle();
    backend->Flush();
    x11::SaveScreenshot(server.Name().c_str(), 0, vel::test::BinaryDir() + "/gui-snapshots/CaptureOnX11.png");
    robot.Key(kVkReturn);
    EXPECT_EQ(confirmed, 1);

    auto bytes = fs::ReadFile(Utf8ToUtf16(path));
    ASSERT_TRUE(bytes);
    auto picture = gfx::DecodeJpegScaled(*bytes, 0);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), 100);
    ASSERT_EQ(picture->Height(), 60);
    double sum = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t p = picture->Pixel(x, y);
            sum += std::abs(int((p >> 16) & 255) - 0xC0) + std::abs(int((p >> 8) & 255) - 0x30) +
                   std::abs(int(p & 255) - 0x20);
        }
    // Average per-channel distance from the window's colour; JPEG loss is allowed a mean under 4.
    EXPECT_LT(sum / (3 * 100 * 60), 4.0);

    // The headless backend is put back before the X connection is closed.
    SetBackend(std::make_unique<HeadlessBackend>());
    backend->Disconnect();
    XCloseDisplay(other);
}

} // namespace
