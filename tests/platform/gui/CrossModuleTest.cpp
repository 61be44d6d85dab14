// One window system per process: a module loaded at run time, built with
// hidden symbols like the suite's deliverables, sees the host's windows,
// runs a modal dialog over one of them, and its dialog is driven by the
// host's robot and shows on the host's screen.

#include "GuiTest.h"

#include "platform/gui/Dialog.h"
#include "platform/gui/Input.h"

#include <dlfcn.h>

namespace vel::gui::test {

namespace {

class HostFrame : public Window
{
public:
    std::u16string_view ClassName() const override { return u"HostFrame"; }
    std::atomic<int> enableChanges{0};

protected:
    void OnEnable(bool) override { ++enableChanges; }
};

std::string ModulePath()
{
    return vel::test::BinaryDir() + "/tests/platform/gui/libtest_gui_modal_module.so";
}

} // namespace

class CrossModuleTest : public GuiTest
{
};

TEST_F(CrossModuleTest, ModuleRunsModalDialogOverHostWindowAndRobotDrivesIt)
{
    void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using RunFn = int (*)(WindowHandle);
    auto run = reinterpret_cast<RunFn>(dlsym(module, "ModuleRunDialog"));
    ASSERT_NE(run, nullptr);
    // Only the one entry point leaves the module: its copies of the
    // platform's static libraries stay inside.
    EXPECT_EQ(dlsym(module, "_ZN3vel3gui6Window10FromHandleEm"),
              dlsym(RTLD_DEFAULT, "_ZN3vel3gui6Window10FromHandleEm"));

    UiThread ui;
    HostFrame frame;
    frame.SetBackground(gfx::Rgb(255, 255, 255));
    ui.Call([&] {
        return frame.Create(nullptr, {100, 100, 700, 500}, kWsOverlappedWindow | kWsVisible, 0, 0,
                            u"宿主窗口");
    });
    robot.WaitIdle();
    // A handle the module does not know gets -1 at once.
    EXPECT_EQ(ui.Call([&] { return run(0x7ffffff1); }), -1);

    int result = 0;
    ui.Post([&] { result = run(frame.Handle()); });
    robot.WaitIdle();
    WindowHandle dlg = FindWindowByText(0, u"模块");
    ASSERT_NE(dlg, 0u) << "the module's dialog is a window of this process's window system";
    EXPECT_FALSE(IsWindowEnabled(frame.Handle())) << "the owner is disabled while the module's dialog runs";
    EXPECT_EQ(GetActiveWindow(), dlg);
    EXPECT_EQ(ui.Call([&] { return Window::FromHandle(dlg)->Owner() == &frame; }), true);
    // Clicks on the disabled owner do nothing; the dialog stays.
    robot.Click(Robot::ClientPoint(frame.Handle(), {20, 20}));
    EXPECT_TRUE(IsWindowHandle(dlg));

    // Both windows on one screen: the dialog over the frame.
    Rect fr = WindowRectOf(frame.Handle()), dr = WindowRectOf(dlg);
    EXPECT_TRUE(fr.Contains(dr.left, dr.top)) << "centred over its owner";
    uint32_t overDialog = Screen::PixelAt({dr.left + dr.Width() / 2, dr.top + 4});
    uint32_t overFrame = Screen::PixelAt({fr.left + 8, fr.bottom - 8});
    EXPECT_NE(overDialog, gfx::PixelOf(Screen::DesktopColor()));
    EXPECT_NE(overFrame, gfx::PixelOf(Screen::DesktopColor()));
    Keep("CrossModule.modal");

    WindowHandle ok = FindWindowByText(dlg, u"确定");
    ASSERT_NE(ok, 0u);
    robot.Click(Robot::CenterOf(ok));
    EXPECT_EQ(result, kIdOk);
    EXPECT_FALSE(IsWindowHandle(dlg));
    EXPECT_TRUE(IsWindowEnabled(frame.Handle())) << "the owner is enabled again after the dialog";
    EXPECT_EQ(frame.enableChanges.load(), 2);
    ui.Call([&] { frame.Destroy(); });
    dlclose(module);
}

} // namespace vel::gui::test
