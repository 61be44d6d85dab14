// Evd_ShowMsg through the exported function, on the headless screen a test
// drives: the library's message box comes up on the one window system the
// host and the library share, skinned once the library has initialised.

#include "evidence/EvdExport.h"
#include "platform/gui/Backend.h"
#include "platform/gui/GuiTest.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vel;
using namespace vel::gui;

namespace {

class ExportsMessageBox : public vel::gui::test::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        SetHeadlessScreenDriven(true);
    }
    void TearDown() override
    {
        SetHeadlessScreenDriven(false);
        Evd_FiniLib();
        GuiTest::TearDown();
    }
    vel::test::Sandbox sandbox;
    UiThread ui;
};

TEST_F(ExportsMessageBox, ShowMsgShowsTheBoxOnTheScreen)
{
    struct Case
    {
        const char* what;
        bool initialise;
        int32_t code;
        bool shows;
        bool skinned; // the skin's own frame (no system caption)
    } cases[] = {
        {"before the library initialised: the system's box", false, 1003, true, false},
        {"a code without text", true, 2003, false, false},
        {"after initialisation: the skinned box", true, 2004, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.initialise) {
            ASSERT_EQ(Evd_InitLib(), 0);
        }
        std::atomic<bool> returned{false};
        ui.Post([&] {
            Evd_ShowMsg(c.code);
            returned = true;
        });
        robot.WaitIdle();
        WindowHandle box = FindWindowByText(0, u"提示");
        EXPECT_EQ(box != 0, c.shows);
        if (!box) {
            EXPECT_TRUE(returned);
            continue;
        }
        EXPECT_FALSE(returned); // the call waits for the answer
        EXPECT_EQ(ui.Call([&] { return (Window::FromHandle(box)->Style() & kWsCaption) == kWsCaption; }),
                  !c.skinned);
        // On top of other windows.
        EXPECT_TRUE(ui.Call([&] { return (Window::FromHandle(box)->ExStyle() & kWsExTopmost) != 0; }));
        if (c.skinned)
            Keep("ExportsMessageBox.ShowMsg");
        robot.Key(kVkReturn);
        EXPECT_TRUE(returned);
        EXPECT_FALSE(IsWindowHandle(box));
    }
}

} // namespace
