// The skinned message box with the shipped skin, driven by the robot: its
// buttons by type and their answers, its size rules, its band, its place
// and the system box it falls back to.

#include "FrameTestUtil.h"
#include "evidence/skin/ZBMessageBox.h"
#include "platform/base/Strings.h"
#include "platform/gui/SystemLook.h"
#include "platform/res/Resources.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vel;
using namespace vel::gui;
using namespace vel::test;
using vel::gui::test::GuiTest;

namespace {

// Expected screen colours: kChildBack is the plain client background and kBand fills the button
// band; the band checks further down compare pixels against exactly these two values.
const gfx::Color kChildBack = gfx::Rgb(246, 249, 250);
const gfx::Color kBand = gfx::Rgb(226, 229, 230);

// Each test loads the shipped skin into its own loader and shows boxes on a separate UI thread,
// while the robot clicks and presses keys from the test thread.
class MessageBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Resource 3002 is the skin document; every Show uses this loader unless another one is
        // passed in.
        ASSERT_TRUE(loader.LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
    }
    void TearDown() override
    {
        // A box a failed test left open.
        if (IsWindowHandle(box))
            robot.Key(kVkEscape);
        // Waiting here lets the Escape be handled and the modal call return before the base class
        // tears down the GUI.
        robot.WaitIdle();
        GuiTest::TearDown();
    }
    // Shows a box on the UI thread and finds it.
    void Show(uint32_t type, std::u16string text, WindowHandle owner = 0, ZBSkinLoader* from = nullptr)
    {
        // The value -100 is not a button id, so if Answer() still returns it, the box never
        // returned.
        result = -100;
        ZBSkinLoader* l = from ? from : &loader;
        // The call is posted rather than made directly because ShowMessageBox stays in its modal
        // loop until the box closes, which would block this thread. The text is captured by value
        // because the lambda runs after Show has returned.
        ui.Post([this, type, text, owner, l] {
            result = ZBMessageBox::ShowMessageBox(type, u"提示", owner, text, l);
        });
        robot.WaitIdle();
        // The box is found by its caption once the UI thread is idle, so box stays 0 if no box
        // appeared.
        box = FindWindowByText(0, u"提示");
    }
    WindowHandle Child(std::u16string_view text) const { return FindWindowByText(box, text); }
    std::vector<std::u16string> ButtonTexts() const
    {
        std::vector<std::u16string> out;
        // Children are read on the UI thread in their child order, which the tests compare against
        // the expected button order. A box that has already closed yields an empty list.
        ui.Call([&] {
            if (Window* w = Window::FromHandle(box))
                for (Window* c : w->Children())
                    out.push_back(c->Text());
        });
        return out;
    }
    int Answer()
    {
        // Idling lets the modal call return and store its answer; result is atomic because the UI
        // thread writes it.
        robot.WaitIdle();
        return result;
    }
    // The colour is read from the screen, so the box must be visible and uncovered. x and y are
    // offsets into the box's window.
    gfx::Color Pixel(int x, int y) const { return ScreenColor(WindowPoint(box, x, y)); }

    ZBSkinLoader loader;
    // It is mutable so that the const helpers ButtonTexts and Pixel can call into it.
    mutable UiThread ui;
    std::atomic<int> result{-100};
    WindowHandle box = 0;
};

TEST_F(MessageBox, ButtonsByTypeAndTheirAnswers)
{
    struct Case
    {
        uint32_t type;
        std::vector<std::pair<std::u16string, int>> buttons;
    } cases[] = {
        {0x00, {{u"确定", 1}}},
        {0x01, {{u"确定", 1}, {u"取消", 2}}},
        {0x12, {{u"中止(&A)", 3}, {u"重试(&R)", 4}, {u"忽略(&I)", 5}}},
        {0x23, {{u"是(&Y)", 6}, {u"否(&N)", 7}, {u"取消", 2}}},
        {0x24, {{u"是(&Y)", 6}, {u"否(&N)", 7}}},
        {0x35, {{u"重试(&R)", 4}, {u"取消", 2}}},
        {0x46, {{u"取消", 2}, {u"重试(&T)", 10}, {u"继续(&C)", 11}}},
    };
    // A fresh box is shown for every button, because clicking a button closes the box. For
    // example, type 0x12 is shown three times, once for each of its three buttons.
    for (const Case& c : cases) {
        for (const auto& [text, id] : c.buttons) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " button " << Utf16ToUtf8(text));
            Show(c.type, u"要删除所选的档案吗？");
            ASSERT_NE(box, 0u);
            std::vector<std::u16string> want;
            for (auto& b : c.buttons)
                want.push_back(b.first);
            // Both the texts and their order must match the table, including the mnemonic markers
            // such as "(&Y)".
            EXPECT_EQ(ButtonTexts(), want);
            if (c.type == 0x24 && id == 6)
                Keep("MessageBox.yes-no-question");
            WindowHandle button = Child(text);
            ASSERT_NE(button, 0u);
            robot.Click(Robot::CenterOf(button));
            // Each click must return that button's id from the table and destroy the box.
            EXPECT_EQ(Answer(), id);
            EXPECT_FALSE(IsWindowHandle(box));
        }
    }
}

TEST_F(MessageBox, CloseAndEscapeAnswerCancel)
{
    // Per the table above, 0x4 has only yes and no buttons, and SizeRules labels 0x7 as having
    // none. Even so, closing the box still answers kIdCancel.
    for (uint32_t type : {0x0u, 0x4u, 0x7u}) {
        SCOPED_TRACE(type);
        Show(type, u"操作已完成。");
        // For a box with r.right = 800 and r.top = 100, the click lands at (779, 112), the middle
        // of the 18 by 18 anchor.
        Rect r = WindowRectOf(box);
        // The Close anchor: "-30,3,18,18".
        robot.Click({r.right - 30 + 9, r.top + 3 + 9});
        EXPECT_EQ(Answer(), kIdCancel);
        // A second box is needed for Escape, because the click closed the first one.
        Show(type, u"操作已完成。");
        robot.Key(kVkEscape);
        EXPECT_EQ(Answer(), kIdCancel);
    }
}

TEST_F(MessageBox, SizeRules)
{
    // The pointer is dereferenced without a check, so the skin must define common_txt. All
    // expected sizes are measured in this font, so they follow the shipped font.
    const gfx::Font& font = *[&] {
        gfx::Font* f = nullptr;
        loader.GetFont(u"common_txt", f);
        return f;
    }();
    auto textWidth = [&](std::u16string_view t) { return gfx::Canvas::MeasureText(t, font).cx; };
    const int lineHeight = gfx::Canvas::MeasureText(u"好", font).cy;
    const std::u16string longText =
        u"文件“现场照片0001.jpg”已经存在于目标文件夹中，是否要用复制的文件替换它？";
    struct Case
    {
        const char* what;
        uint32_t type;
        std::u16string text;
        int width, height;
    } cases[] = {
        {"very short text", 0x0, u"好", 180, lineHeight + 72 + 56},
        {"very short, no buttons", 0x7, u"好", 180, lineHeight + 72},
        {"short, two buttons", 0x1, u"好", 196, lineHeight + 72 + 56},
        {"short, three buttons", 0x3, u"好", 290, lineHeight + 72 + 56},
        {"short with an icon", 0x40, u"好", 180, 108 + 56},
        {"short with an icon, no buttons", 0x47, u"好", 180, 108},
        {"long text", 0x0, longText, textWidth(longText) + 48, lineHeight + 72 + 56},
        {"long text with an icon", 0x30, longText, textWidth(longText) + 96,
         std::max(lineHeight + 72, 108) + 56},
    };
    // Heights in the table are client heights: the text plus 72, plus 56 when there is a button
    // band, and at least 108 for the text part when there is an icon. For example, a 14-pixel line
    // in type 0x0 gives 14 + 72 + 56 = 142, or 169 with the caption. Widths have a floor of 180,
    // rising to 196 with two buttons and 290 with three. Long text takes its measured width plus
    // 48, or plus 96 with an icon.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(c.type, c.text);
        ASSERT_NE(box, 0u);
        Rect r = WindowRectOf(box);
        EXPECT_EQ(r.Width(), c.width);
        EXPECT_EQ(r.Height(), c.height + 27); // the caption comes on top
        // The box is centred on the work area.
        Rect wa = Screen::WorkArea();
        // Halving rounds down, so a tolerance of one pixel absorbs odd sizes.
        EXPECT_NEAR(r.left + r.Width() / 2, wa.left + wa.Width() / 2, 1);
        EXPECT_NEAR(r.top + r.Height() / 2, wa.top + wa.Height() / 2, 1);
        if (c.type == 0x30)
            Keep("MessageBox.long-warning");
        robot.Key(kVkEscape);
        EXPECT_EQ(Answer(), kIdCancel);
    }
}

// The box is a dialog made from a template in memory that has no controls
// (its buttons are made when it initialises), in the system's dialog font.
TEST_F(MessageBox, MadeFromATemplateWithoutControls)
{
    for (uint32_t type : {0x24u, 0x40040u}) {
        SCOPED_TRACE(type);
        Show(type, u"要删除所选的档案吗？");
        ASSERT_NE(box, 0u);
        // The defaults cannot pass: if the box is not a Dialog with a template, items 99 and
        // pointSize -1 fail their checks.
        struct Seen
        {
            bool dialog = false;
            size_t items = 99;
            int pointSize = -1;
            uint32_t style = 0, exStyle = 0;
            std::u16string caption;
        };
        Seen seen = ui.Call([&] {
            Seen out;
            const auto* dlg = dynamic_cast<const Dialog*>(Window::FromHandle(box));
            if (dlg && dlg->Template()) {
                out.dialog = true;
                out.items = dlg->Template()->items.size();
                out.pointSize = dlg->Template()->pointSize;
                out.style = dlg->Template()->style;
                out.exStyle = dlg->Template()->exStyle;
                out.caption = dlg->Template()->caption;
            }
            return out;
        });
        ASSERT_TRUE(seen.dialog);
        EXPECT_EQ(seen.items, 0u);
        EXPECT_EQ(seen.pointSize, 0);
        const uint32_t want = kWsPopup | kWsClipSiblings | kWsClipChildren;
        // Only these bits are required; other style bits may also be set.
        EXPECT_EQ(seen.style & want, want);
        // The box must be topmost exactly when the type carries the 0x40000 bit, which is why
        // 0x40040 is tried alongside 0x24.
        EXPECT_EQ((seen.exStyle & kWsExTopmost) != 0, (type & 0x40000) != 0);
        EXPECT_EQ(seen.caption, u"提示");
        // The children created during initialisation must match the button list that
        // ZBMessageBox::ButtonsOf gives for the type.
        EXPECT_EQ(ButtonTexts().size(), ZBMessageBox::ButtonsOf(type).size());
        robot.Key(kVkEscape);
        EXPECT_EQ(Answer(), kIdCancel);
    }
}

TEST_F(MessageBox, ButtonBandOnlyWithButtons)
{
    struct Case
    {
        uint32_t type;
        bool band;
        size_t children;
    } cases[] = {{0x0, true, 1}, {0x7, false, 0}, {0x47, false, 0}, {0x13, true, 3}};
    // Types 0x7 and 0x47 create no buttons and so get no band; 0x0 and 0x13 create one and three
    // buttons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Show(c.type, u"正在同步档案库，请稍候……");
        Rect r = WindowRectOf(box);
        const int h = r.Height(), w = r.Width();
        EXPECT_EQ(ButtonTexts().size(), c.children);
        // The band: 56 high at the client's bottom, a pixel in from its edges.
        EXPECT_EQ(Pixel(4, h - 10), c.band ? kBand : kChildBack);
        // Row h - 57 is the band's top row and h - 59 lies above it; the row between them is not
        // checked.
        EXPECT_EQ(Pixel(w / 2, h - 57), c.band ? kBand : kChildBack);
        EXPECT_EQ(Pixel(w / 2, h - 59), kChildBack);
        EXPECT_EQ(Pixel(1, h - 10), kChildBack); // the pixel kept free on the left
        if (c.children) {
            // The last button ends 8 pixels from the right edge, 14 above the bottom.
            WindowHandle last = FindWindowByText(box, ButtonTexts().back());
            Rect b = WindowRectOf(last);
            // The box is measured in screen coordinates, like the button, so the offsets are
            // relative to the box's outer edges.
            EXPECT_EQ(b.right, r.right - 8);
            EXPECT_EQ(b.bottom, r.bottom - 14);
            EXPECT_EQ(b.Width(), 86);
            EXPECT_EQ(b.Height(), 28);
        }
        if (c.type == 0x7)
            Keep("MessageBox.no-buttons");
        robot.Key(kVkEscape);
        // The answer is only waited for, not checked; the point is to let the box close before the
        // next case.
        Answer();
    }
}

TEST_F(MessageBox, CentredOnTheOwnerAndTopmostWhenAsked)
{
    Window owner;
    // Windows are created and destroyed on the UI thread that owns them.
    ui.Call([&] { owner.Create(nullptr, Rect::FromXYWH(40, 60, 600, 400), kWsPopup | kWsVisible); });
    Show(0x40040, u"已复制到剪贴板。", owner.Handle());
    Rect r = WindowRectOf(box);
    // The owner sits at (40, 60) and is 600 by 400, so its centre is (340, 260).
    EXPECT_NEAR(r.left + r.Width() / 2, 40 + 300, 1);
    EXPECT_NEAR(r.top + r.Height() / 2, 60 + 200, 1);
    EXPECT_TRUE(ui.Call([&] { return (Window::FromHandle(box)->ExStyle() & kWsExTopmost) != 0; }));
    // The skin's icon is the window's; the information icon stands at (24, caption + 30).
    EXPECT_TRUE(ui.Call([&] { return Window::FromHandle(box)->WindowIcon(true) != nullptr; }));
    // The system information icon is taken at 32 pixels. Three sample points of it must match the
    // screen at the offset (24, 27 + 30) inside the box.
    gfx::Bitmap want = look::SystemIconBitmap(SystemIcon::kInformation, 32);
    for (Point p : {Point{16, 16}, Point{16, 8}, Point{8, 16}})
        EXPECT_EQ(Pixel(24 + p.x, 27 + 30 + p.y), gfx::ColorOfPixel(want.Pixel(p.x, p.y)))
            << p.x << "," << p.y;
    // The owner waits while the box is up.
    EXPECT_FALSE(IsWindowEnabled(owner.Handle()));
    Keep("MessageBox.info-over-owner");
    // Return answers kIdOk from the box's single button.
    robot.Key(kVkReturn);
    EXPECT_EQ(Answer(), kIdOk);
    // Closing the box must enable the owner again; after that, the owner is destroyed on the UI
    // thread.
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    ui.Call([&] { owner.Destroy(); });
}

TEST_F(MessageBox, WithoutALoadedLoaderTheSystemBoxShows)
{
    // This loader has never loaded anything, so ShowMessageBox must fall back to the system box.
    ZBSkinLoader empty;
    Show(0x4, u"皮肤资源加载失败！", 0, &empty);
    ASSERT_NE(box, 0u);
    // The system's own box: a caption of the system's style, its own buttons.
    EXPECT_EQ(ui.Call([&] { return Window::FromHandle(box)->Style() & kWsCaption; }), kWsCaption);
    EXPECT_EQ(ButtonTexts(), (std::vector<std::u16string>{u"是(&Y)", u"否(&N)"}));
    // Child searches the system box just found, and clicking No must answer kIdNo.
    robot.Click(Robot::CenterOf(Child(u"否(&N)")));
    EXPECT_EQ(Answer(), kIdNo);
}

} // namespace
