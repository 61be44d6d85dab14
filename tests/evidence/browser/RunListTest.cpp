// The task list: percentages and fractions, the bar of a finished and of a
// failed entry, check boxes and check-all, the loading notice, error
// tooltips, and the location link handing the file to the file manager.

#include "evidence/browser/CListCtrlRun.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/res/Resources.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// Screen rectangle of the host and of the list, which fills it; list-relative rects are shifted by
// its left and top.
constexpr Rect kRect{100, 100, 700, 400};

class RunList : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            // The result is kept and checked after the call, on the test thread, where ASSERT can
            // end the test.
            created = list.Create(host, {0, 0, kRect.Width(), kRect.Height()});
        });
        ASSERT_TRUE(created);
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        GuiTest::TearDown();
    }
    // The list stores the entry's address and writes back into it (checkRect, linkRect, checked),
    // so each entry must outlive its row. Waiting for idle lets the row be painted before the test
    // reads pixels or rects.
    int Add(RUN_LIST_ITEM& e)
    {
        int row = ui.Call([&] { return list.AddEntry(&e); });
        robot.WaitIdle();
        return row;
    }
    // Row r (height 40, gap 2) starts at 1 + 22 + 42 r.
    Point RowCenter(int row, int x) const { return {kRect.left + x, kRect.top + 1 + 22 + 42 * row + 20}; }
    // Colour of the screen pixel at p, so these checks see exactly what was painted.
    gfx::Color ColorAt(Point p) const { return gfx::ColorOfPixel(Screen::PixelAt(p)); }

    UiThread ui;
    Window host;
    CListCtrlRun list;
    bool created = false;
};

} // namespace

// At most one decimal is kept and a trailing ".0" is dropped. 0.455 gives "45.5%"; 0.9999 gives
// 99.99, which rounds to 100.0 and shows as "100%"; 0.0004 shows "0%".
TEST(RunListText, PercentagesDropATrailingZeroDecimal)
{
    struct Case
    {
        double fraction;
        std::u16string text;
    } cases[] = {{0, u"0%"},        {0.5, u"50%"}, {0.455, u"45.5%"},
                 {0.9999, u"100%"}, {1, u"100%"},  {0.0004, u"0%"}};
    for (auto& c : cases)
        EXPECT_EQ(CListCtrlRun::PercentText(c.fraction), c.text) << c.fraction;
}

// "OK" is 1 and an empty status is -1, whatever the counts. Otherwise the files done plus the
// current file's share of bytes, over all files: (2 + 50/100) / 5 = 0.5. With no bytes the share
// counts as 0, so an error status at 1 of 4 gives 0.25, and 3 of 3 gives 1.0.
TEST(RunListText, FractionCountsFilesAndTheCurrentFilesBytes)
{
    struct Case
    {
        std::u16string status;
        int64_t filesDone, filesAll, bytesDone, bytesAll;
        double fraction;
    } cases[] = {
        {u"OK", 0, 0, 0, 0, 1.0},
        {u"", 0, 0, 0, 0, -1.0},
        {u"ING", 2, 5, 50, 100, 0.5},
        {u"ING", 0, 1, 1, 4, 0.25},
        {u"磁盘空间不足！", 1, 4, 0, 0, 0.25},
        {u"ING", 3, 3, 0, 0, 1.0},
    };
    for (auto& c : cases) {
        RUN_LIST_ITEM e;
        e.status = c.status;
        e.filesDone = c.filesDone;
        e.filesAll = c.filesAll;
        e.bytesDone = c.bytesDone;
        e.bytesAll = c.bytesAll;
        EXPECT_DOUBLE_EQ(CListCtrlRun::Fraction(e), c.fraction);
    }
}

TEST_F(RunList, AFinishedEntryShowsAFullGreenBarAndAFailedOneOrange)
{
    auto done = RUN_LIST_ITEM::Make(2, u"a.mp4", u"D:\\x\\a.mp4", u"1 MB", u"D:\\x");
    auto failed = RUN_LIST_ITEM::Make(4, u"b.jpg", u"D:\\x\\b.jpg", u"1 KB", u"D:\\x");
    auto waiting = RUN_LIST_ITEM::Make(1, u"c", u"D:\\x\\c", u"", u"D:\\x");
    Add(done);
    Add(failed);
    Add(waiting);
    // The arguments are status, files done, files in all, bytes done and bytes in all, as in
    // Fraction. Done is 1; failed is 1/4 = 0.25.
    list.UpdateEntry(&done, u"OK", 1, 1, 0, 0);
    list.UpdateEntry(&failed, u"磁盘空间不足！", 1, 4, 0, 0);
    robot.WaitIdle();
    // Column "大小" spans x 201..401 of the list; its bar 211..391, 16
    // pixels high, centred in a row of one file and in the upper half of a
    // row of several.
    int y0 = kRect.top + 1 + 22 + 20, y1 = kRect.top + 1 + 22 + 42 + 12;
    // y0 is the middle of row 0 (20 of its 40); y1 is 12 into row 1, its upper half.
    EXPECT_EQ(ColorAt({kRect.left + 250, y0}), gfx::Rgb(0x94, 0xC5, 0x16)) << "green core";
    EXPECT_EQ(ColorAt({kRect.left + 386, y0}), gfx::Rgb(0x94, 0xC5, 0x16)) << "the core reaches the end";
    // The failed bar fills a quarter of 211..391: 180 / 4 = 45 pixels, up to about x 256. So x 230
    // is orange and x 380 is still white.
    EXPECT_EQ(ColorAt({kRect.left + 230, y1}), gfx::Rgb(0xFF, 0x74, 0x00)) << "an error bar is orange";
    EXPECT_EQ(ColorAt({kRect.left + 380, y1}), gfx::Rgb(0xFF, 0xFF, 0xFF)) << "only up to the fraction";
    // The waiting entry was never updated, so its size cell shows only the list background.
    EXPECT_EQ(ColorAt({kRect.left + 300, RowCenter(2, 0).y}), list.Colors().background)
        << "no bar before it runs";
    Keep("RunList.finished_and_failed");

    // The failed entry's tooltip is its error.
    robot.MoveTo(RowCenter(1, 450));
    // Two moves at x 450 and 452, past the size column, so the pointer is seen moving inside row
    // 1; the second of time covers the tooltip's delay.
    robot.MoveTo(RowCenter(1, 452));
    robot.AdvanceTime(1000);
    EXPECT_EQ(ui.Call([&] { return list.ToolTipCtrl().ShownText(); }), u"磁盘空间不足！");
}

TEST_F(RunList, CheckBoxesToggleOneEntryOrAll)
{
    auto a = RUN_LIST_ITEM::Make(2, u"a.mp4");
    auto b = RUN_LIST_ITEM::Make(2, u"b.mp4");
    auto c = RUN_LIST_ITEM::Make(2, u"c.mp4");
    Add(a);
    Add(b);
    Add(c);
    // Entries start checked, so three added give three checked.
    EXPECT_EQ(list.CheckedCount(), 3);
    Rect box = ui.Call([&] { return b.checkRect; });
    // The check rect is list-relative; the click lands 4 pixels inside its corner.
    robot.Click({kRect.left + box.left + 4, kRect.top + box.top + 4});
    EXPECT_FALSE(b.checked);
    EXPECT_EQ(list.CheckedCount(), 2);
    robot.AdvanceTime(1000);
    Rect all = ui.Call([&] { return list.CheckAllRect(); });
    robot.Click({kRect.left + all.left + 4, kRect.top + all.top + 4});
    EXPECT_EQ(list.CheckedCount(), 3) << "with some unchecked, check-all checks every entry";
    robot.AdvanceTime(1000);
    // With every entry checked, check-all unchecks them all.
    robot.Click({kRect.left + all.left + 4, kRect.top + all.top + 4});
    EXPECT_EQ(list.CheckedCount(), 0);
    EXPECT_EQ(ui.Call([&] { return list.SortColumn(); }), -1) << "the check-all box is no sort click";
}

TEST_F(RunList, AnEmptyLoadingListSaysSo)
{
    // With loading set and no entries, the notice must put some pixel other than the background
    // into a 200 by 20 band. The break leaves the inner loop, and `!text` stops the outer one.
    ui.Call([&] { list.SetLoading(true); });
    robot.WaitIdle();
    // Text pixels lie in the band 20 pixels below the header, near the centre.
    bool text = false;
    for (int x = kRect.left + 200; x < kRect.left + 400 && !text; ++x)
        for (int y = kRect.top + 1 + 22 + 20; y < kRect.top + 1 + 22 + 40; ++y)
            if (ColorAt({x, y}) != list.Colors().background) {
                text = true;
                break;
            }
    EXPECT_TRUE(text);
    Keep("RunList.loading");
}

TEST_F(RunList, TheLocationLinkShowsTheFileSelected)
{
    vel::test::Sandbox box;
    std::string dump = box.Root() + "/dump.bin";
    // The third argument 1 overwrites any value already set. The open command becomes a helper
    // that writes its arguments to `dump`.
    setenv("VEL_ARGDUMP", dump.c_str(), 1);
    setenv("VEL_OPEN_COMMAND", (vel::test::BinaryDir() + "/tests/platform/shell/vel_test_argdump").c_str(),
           1);
    // The bus address points at a socket that does not exist, so no file manager answers on the
    // bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + box.Root() + "/no-bus").c_str(), 1);
    // Puts a real file under the sandbox's D drive, where the entry's location points.
    vel::test::Sandbox::WriteHostFile(box.Drive('D') + "/案件/a.mp4", "v");

    auto e = RUN_LIST_ITEM::Make(2, u"a.mp4", u"D:\\\\案件\\\\a.mp4", u"1 B", u"D:\\案件");
    Add(e);
    Rect link = ui.Call([&] { return e.linkRect; });
    ASSERT_FALSE(link.IsEmpty());
    robot.Click({kRect.left + link.left + 2, kRect.top + link.top + 2});

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The open happens outside the test's thread, so this polls up to 20 seconds for the dump file
    // before reading all of it.
    while (!std::filesystem::exists(dump) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(dump, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a file manager on the bus the folder of the file opens.
    EXPECT_NE(all.find(box.Drive('D') + "/案件"), std::string::npos) << all;
    // The variables are cleared so later tests in the process see the normal open command and bus.
    unsetenv("VEL_ARGDUMP");
    unsetenv("VEL_OPEN_COMMAND");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
