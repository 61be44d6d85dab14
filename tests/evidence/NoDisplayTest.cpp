// A host on a machine without a display, with no backend chosen: nothing
// an export does may wait for a window nobody can see.

#include "evidence/EvdExport.h"
#include "support/Sandbox.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Before the first export: no display, nothing chosen.
const bool g_environment = [] {
    // Runs during static initialisation, before any test body calls an export, so the library
    // never sees a display or a chosen backend.
    unsetenv("DISPLAY");
    unsetenv("VEL_BACKEND");
    return true;
}();

double SecondsOf(const std::function<void()>& f)
{
    // steady_clock measures elapsed time unaffected by changes to the wall clock.
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(NoDisplay, DialogsEndAtOnceAndMessagesGoToStandardError)
{
    vel::test::Sandbox box;
    ASSERT_TRUE(g_environment);
    struct Case
    {
        const char* name;
        std::function<int32_t()> call;
    } cases[] = {
        {"open",
         [] {
             EVD_OPEN_PARAM open{};
             EVD_PATH_ITEM items[2]{};
             EVD_OPEN_RESULT result{2, 0, items};
             return Evd_ShowOpenFileDlg(&open, &result);
         }},
        {"save",
         [] {
             EVD_SAVE_PARAM save{};
             EVD_SAVE_RESULT saved{};
             return Evd_ShowSaveFileDlg(&save, &saved);
         }},
    };
    for (const Case& c : cases) {
        int32_t rc = -1;
        ::testing::internal::CaptureStderr();
        // Each dialog must return 1004 in under a second and write exactly one notice to stderr
        // instead of waiting for a window.
        double took = SecondsOf([&] { rc = c.call(); });
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 1004) << c.name;
        EXPECT_LT(took, 1.0) << c.name;
        EXPECT_EQ(err, "[提示] 没有可用的显示，无法打开对话框。\n") << c.name;
    }
    ::testing::internal::CaptureStderr();
    // A plain message also goes straight to stderr without blocking.
    double took = SecondsOf([] { Evd_ShowMsg(2001); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[提示] 源文件不存在！\n");
    EXPECT_LT(took, 1.0);
    // There is no fixture here, so the store is closed by hand.
    Evd_FiniLib();
}
