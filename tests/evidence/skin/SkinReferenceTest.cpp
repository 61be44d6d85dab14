// The skinned windows with the shipped skin compared with reference
// pictures kept beside this file (reference/<scene>.png): a dialog frame
// in its states, the button skins in theirs, message boxes, the toolbars,
// the slider with and without a skin, and the settings navigator. A
// change of look anywhere in the skin toolkit or the window system's
// drawing shows here as a failing scene with a diff picture; a deliberate
// one is taken over with VEL_UPDATE_REFERENCES=1 (support/ReferenceImage.h).

#include "FrameTestUtil.h"
#include "evidence/skin/ZBButton.h"
#include "evidence/skin/ZBMessageBox.h"
#include "evidence/skin/ZBOptionCtrl.h"
#include "evidence/skin/ZBSlider.h"
#include "evidence/skin/ZBToolBar.h"
#include "platform/gui/Edit.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Static.h"
#include "platform/res/Resources.h"
#include "support/ReferenceImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace vel;
using namespace vel::gui;
using namespace vel::test;
using vel::gui::test::GuiTest;

namespace {

// The pointer is parked here, outside every board and dialog these scenes create, so no control
// draws a hover state unless a scene moves the pointer onto it.
const Point kAway{1200, 760};

// Anti-aliased text may come out a little differently on another machine's
// font stack; a control moved by a pixel or a colour changed does not
// hide within this.
const ImageTolerance kTolerance{32, 0.002, 8};

// Each reference picture is named after its scene and read from the VEL_SKIN_REFERENCES folder.
std::string ReferencePath(const std::string& scene)
{
    return std::string(VEL_SKIN_REFERENCES) + "/" + scene + ".png";
}

// This folder is passed to MatchesReference with each comparison. It also holds the self-reference
// picture that the tolerance test writes.
std::string KeepDir()
{
    return vel::gui::test::SnapshotDir() + "/reference";
}

// A plain window of one colour that hosts controls.
class Board : public Window
{
public:
    // Both the board's paint and the brush handed to child controls use `back`, so controls sit on
    // the same colour. The tolerance test sets it before Create.
    gfx::Color back = gfx::Rgb(255, 255, 255);

protected:
    // Child controls are told to draw transparently over a solid brush of `back`. The brush is
    // kept in a member so the returned pointer stays valid after the call; it is rebuilt on every
    // call.
    gfx::Brush* OnCtlColor(ControlColors& colors, Window*, uint32_t) override
    {
        colors.transparent = true;
        m_brush = gfx::Brush::Solid(back);
        return &m_brush;
    }
    void OnPaint() override
    {
        PaintContext pc(*this);
        pc.Canvas().FillRect(ClientRect(), back);
    }

private:
    gfx::Brush m_brush;
};

// A dialog on a frame skin with a text and two skinned buttons.
class SampleFrame : public ZBDialogFrame
{
public:
    SampleFrame(ZBSkinLoader& loader, std::u16string skin) : m_loader(loader), m_skinName(std::move(skin))
    {
        // The skin is loaded in the constructor, before CreateModeless makes the window. `loader`
        // is held by reference and must outlive the frame.
        LoadSkin(&loader, m_skinName);
    }

protected:
    bool OnInitDialog() override
    {
        Rect c = ClientRect();
        m_text.Create(*this, Rect::FromXYWH(20, 20, c.Width() - 40, 20), kWsVisible, -1,
                      u"边框、标题栏和按钮由皮肤绘制。");
        m_ok = std::make_unique<ZBButton>(&m_loader, u"button_ok_white");
        m_cancel = std::make_unique<ZBButton>(&m_loader, u"button_cancel_white");
        // Both buttons are 86 wide and sit 44 above the client bottom. OK starts at right-200 and
        // Cancel at right-106, which leaves an 8-pixel gap: 200-106-86=8.
        m_ok->Create(*this, Rect::FromXYWH(c.right - 200, c.bottom - 44, 86, 28), kWsVisible | kWsTabStop,
                     kIdOk, u"确定");
        m_cancel->Create(*this, Rect::FromXYWH(c.right - 106, c.bottom - 44, 86, 28), kWsVisible | kWsTabStop,
                         kIdCancel, u"取消");
        return true;
    }

private:
    ZBSkinLoader& m_loader;
    std::u16string m_skinName;
    Static m_text;
    std::unique_ptr<ZBButton> m_ok, m_cancel;
};

class SamplePage : public ZBOptionPage
{
public:
    explicit SamplePage(std::u16string text) : m_textValue(std::move(text)) {}

protected:
    bool OnInitDialog() override
    {
        m_label.Create(*this, Rect::FromXYWH(16, 16, 300, 20), kWsVisible, -1, m_textValue);
        m_edit.Create(*this, Rect::FromXYWH(16, 48, 280, 22), kWsVisible | kWsTabStop, 10, {},
                      kWsExClientEdge);
        m_edit.SetText(u"D:\\Cases");
        return true;
    }

private:
    std::u16string m_textValue;
    Static m_label;
    Edit m_edit;
};

class OptionsDialog : public ZBDialogFrame
{
public:
    explicit OptionsDialog(ZBSkinLoader& loader)
        : ZBDialogFrame(&loader, u"child_domodal"), options(&loader),
          general(u"打开档案库时显示上次浏览的位置。"), storage(u"新建档案保存在以下文件夹中。")
    {
    }
    ZBOptionCtrl options;
    SamplePage general, storage;
    // This holds the tree item of the second page, so Options(true) can find and click its row.
    TreeItem second = 0;

protected:
    bool OnInitDialog() override
    {
        Rect c = ClientRect();
        // The navigator fills the client area less a 10-pixel margin on each side, with control id
        // 500.
        options.Create(Rect::FromXYWH(10, 10, c.Width() - 20, c.Height() - 20), this, 500);
        options.AddPage(u"常规设置", &general);
        second = options.AddPage(u"存储位置", &storage);
        return true;
    }
};

// The button skins in rows, in the states normal, hot, checked and disabled.
struct ButtonBoard
{
    static constexpr const char16_t* kSkins[] = {u"button", u"button_ok_white", u"button_cancel_white"};
    Board board;
    std::vector<std::unique_ptr<ZBButton>> buttons;

    // `shift` moves only the first button of the second row, which lets the tolerance test produce
    // a control moved by a few pixels.
    void Create(ZBSkinLoader& loader, int shift = 0)
    {
        const char16_t* states[] = {u"正常", u"悬停", u"按下", u"禁用"};
        board.Create(nullptr, Rect::FromXYWH(40, 40, 400, 140), kWsPopup | kWsVisible | kWsClipChildren);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) {
                auto b = std::make_unique<ZBButton>(&loader, kSkins[row]);
                // A 94-pixel step is an 86-pixel button plus an 8-pixel gap, so column 3 starts at
                // 14+282=296 and ends at 382, inside the 400-wide board.
                const int x = 14 + col * 94 + (row == 1 && col == 0 ? shift : 0);
                // The ids are 10 + row*4 + col, giving twelve distinct ids from 10 to 21.
                b->Create(board, Rect::FromXYWH(x, 14 + row * 40, 86, 28), kWsVisible, 10 + row * 4 + col,
                          states[col]);
                if (col == 2)
                    b->SetCheck(kBstChecked);
                if (col == 3)
                    b->Enable(false);
                buttons.push_back(std::move(b));
            }
    }
    // The index row*4+col matches the order in which Create pushed the buttons.
    ZBButton& At(int row, int col) { return *buttons[size_t(row * 4 + col)]; }
};

class SkinReference : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The shipped skin comes from this module's resources. The fixture skin is checked too, so
        // a broken fixture fails at setup rather than in a scene.
        ASSERT_TRUE(loader.LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ASSERT_TRUE(sliderSkin.ok);
    }
    gfx::Bitmap Snap(WindowHandle h)
    {
        // The test waits for the UI to go idle so that pending paints finish before the window is
        // captured.
        robot.WaitIdle();
        return Screen::SnapshotWindow(h);
    }

    // A dialog on `skin`; `drive` moves the pointer (nothing: away).
    gfx::Bitmap Frame(const char16_t* skin, gfx::Size size,
                      const std::function<void(SampleFrame&)>& drive = {})
    {
        SampleFrame dlg(loader, skin);
        ui.Call([&] {
            dlg.SetCreateParams(Rect::FromXYWH(60, 60, size.cx, size.cy), kWsPopup | kWsClipChildren, 0,
                                u"设置");
            dlg.CreateModeless(nullptr);
        });
        // The pointer is parked before `drive` so no hover is left over from an earlier scene.
        // After the capture it is parked and released again, so a press made by `drive` does not
        // carry into the next scene.
        robot.MoveTo(kAway);
        if (drive)
            drive(dlg);
        gfx::Bitmap shot = Snap(dlg.Handle());
        robot.MoveTo(kAway);
        robot.Release();
        ui.Call([&] { dlg.Destroy(); });
        return shot;
    }
    Point AnchorPoint(ZBDialogFrame& dlg, int id)
    {
        // The anchor's rectangle is resolved against the window's current size on the UI thread.
        // Its centre is then offset by the window origin to give a screen point.
        return ui.Call([&] {
            const _ZB_ANCHOR* a = dlg.Skin().GetAnchors().Find(id);
            Rect wr = WindowRectOf(dlg.Handle());
            Rect r = ZBResolveRect(a->rect, wr.Width(), wr.Height());
            return Point{wr.left + (r.left + r.right) / 2, wr.top + (r.top + r.bottom) / 2};
        });
    }

    gfx::Bitmap Buttons(int row, int col, bool press)
    {
        ButtonBoard b;
        ui.Call([&] { b.Create(loader); });
        // A negative row means that no button is hovered.
        robot.MoveTo(row < 0 ? kAway : Robot::CenterOf(b.At(row, col).Handle()));
        if (press)
            robot.Press();
        gfx::Bitmap shot = Snap(b.board.Handle());
        if (press) {
            // The pointer leaves the button before the release, so the release lands outside it.
            robot.MoveTo(kAway);
            robot.Release();
        }
        ui.Call([&] { b.board.Destroy(); });
        return shot;
    }

    // The three toolbars on one board; `disabled` greys every anchor of the
    // first; the pointer rests at `at` (board coordinates), pressed or not.
    gfx::Bitmap Toolbars(Point at, bool press, bool disabled = false)
    {
        Board board;
        ZBToolBar bars[] = {{&loader, u"toolbar_opr_case"},
                            {&loader, u"toolbar_opr_file"},
                            {&loader, u"toolbar_opr_localmenu"}};
        const char16_t* titles[] = {u"共 12 个档案", u"共 37 项", u"关联的本地文件夹"};
        ui.Call([&] {
            board.Create(nullptr, Rect::FromXYWH(40, 40, 480, 130), kWsPopup | kWsVisible | kWsClipChildren);
            for (int i = 0; i < 3; ++i) {
                bars[i].Create(board, Rect::FromXYWH(10, 10 + i * 40, 460, 24), 100 + i);
                bars[i].SetTitle(titles[i]);
            }
            if (disabled)
                for (int id = 7; id < 11; ++id)
                    bars[0].ModifyAnchorState(id, 0, 2);
        });
        // `at` is in board coordinates; adding the board's origin of 40,40 turns it into a screen
        // point.
        robot.MoveTo(at.x < 0 ? kAway : Point{40 + at.x, 40 + at.y});
        if (press)
            robot.Press();
        gfx::Bitmap shot = Snap(board.Handle());
        robot.MoveTo(kAway);
        if (press)
            robot.Release();
        ui.Call([&] { board.Destroy(); });
        return shot;
    }

    gfx::Bitmap Slider(ZBSkinLoader& from)
    {
        Board board;
        // The same control draws with whichever loader it is given: the shipped skin gives the
        // "slider-system" scene, and the fixture's own loader gives "slider-skinned".
        ZBSlider slider(&from);
        ui.Call([&] {
            board.Create(nullptr, Rect::FromXYWH(40, 40, 300, 60), kWsPopup | kWsVisible | kWsClipChildren);
            slider.Create(board, Rect::FromXYWH(20, 15, 260, 30), kWsVisible | kTbsNoTicks, 50);
            slider.SetRange(0, 100);
            slider.SetPos(40);
        });
        robot.MoveTo(kAway);
        gfx::Bitmap shot = Snap(board.Handle());
        ui.Call([&] {
            slider.Destroy();
            board.Destroy();
        });
        return shot;
    }

    gfx::Bitmap MessageBoxOf(uint32_t type, std::u16string text)
    {
        std::atomic<int> answer{-100};
        // ShowMessageBox does not return until the box closes, so it is posted to the UI thread.
        // The test then finds the box by its title and closes it with Escape.
        ui.Post([&, type, text] { answer = ZBMessageBox::ShowMessageBox(type, u"提示", 0, text, &loader); });
        robot.MoveTo(kAway);
        robot.WaitIdle();
        WindowHandle box = FindWindowByText(0, u"提示");
        if (!box)
            return {};
        gfx::Bitmap shot = Snap(box);
        robot.Key(kVkEscape);
        robot.WaitIdle();
        return shot;
    }

    gfx::Bitmap Options(bool second)
    {
        OptionsDialog dlg(loader);
        ui.Call([&] {
            dlg.SetCreateParams(Rect::FromXYWH(60, 60, 560, 320), kWsPopup | kWsClipChildren, 0, u"设置");
            dlg.CreateModeless(nullptr);
        });
        robot.MoveTo(kAway);
        robot.WaitIdle();
        if (second) {
            // The row rectangle is in the list's client coordinates; CenterOfClientRect turns it
            // into the screen point to click.
            Rect row = ui.Call([&] { return dlg.options.List().GetItemRect(dlg.second); });
            robot.Click(Robot::CenterOfClientRect(dlg.options.List().Handle(), row));
            robot.MoveTo(kAway);
        }
        gfx::Bitmap shot = Snap(dlg.Handle());
        ui.Call([&] { dlg.Destroy(); });
        return shot;
    }

    ZBSkinLoader loader;
    // This second loader holds only the fixture's slider skin, separate from the shipped one in
    // `loader`.
    FixtureSkin sliderSkin{R"(
    <skin name="zoomslider" class="ZBSlider"><image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <thumb rect="44,0,10,22"/>
      <parts><part name="TopLeft" rect="0,0,3,4"/><part name="Top" rect="3,0,5,4"/><part name="TopRight" rect="8,0,3,4"/></parts>
    </skin>)"};
    UiThread ui;
};

TEST_F(SkinReference, SkinnedWindowsLookAsTheirReferences)
{
    struct Scene
    {
        const char* name;
        std::function<gfx::Bitmap()> take;
    };
    // Each scene's name is also the name of its reference picture and its trace label.
    const Scene scenes[] = {
        {"frame-child_domodal",
         [this] {
             return Frame(u"child_domodal", {420, 240});
         }},
        {"frame-child_domodal-close-hover",
         [this] {
             return Frame(u"child_domodal", {420, 240},
                          [this](SampleFrame& d) { robot.MoveTo(AnchorPoint(d, kZBAnchorClose)); });
         }},
        {"frame-child_domodal-close-pressed",
         [this] {
             return Frame(u"child_domodal", {420, 240}, [this](SampleFrame& d) {
                 robot.MoveTo(AnchorPoint(d, kZBAnchorClose));
                 robot.Press();
             });
         }},
        {"frame-evd_export",
         [this] {
             return Frame(u"evd_export", {520, 300});
         }},
        {"frame-child_resize",
         [this] {
             return Frame(u"child_resize", {420, 240});
         }},
        {"buttons", [this] { return Buttons(-1, 0, false); }},
        {"buttons-hot", [this] { return Buttons(1, 1, false); }},
        {"buttons-pressed", [this] { return Buttons(2, 0, true); }},
        {"toolbars",
         [this] {
             return Toolbars({-1, -1}, false);
         }},
        {"toolbars-hover",
         [this] {
             // The first bar spans board y 10 to 34, so y 10+12 is its middle; x is 44 pixels into
             // the bar.
             return Toolbars({10 + 44, 10 + 12}, false);
         }},
        {"toolbars-pressed",
         [this] {
             // The second bar starts at board y 50, so 50+12 is its middle row; the pointer is
             // pressed there.
             return Toolbars({10 + 130, 50 + 12}, true);
         }},
        {"toolbars-disabled",
         [this] {
             return Toolbars({-1, -1}, false, true);
         }},
        {"slider-system", [this] { return Slider(loader); }},
        {"slider-skinned", [this] { return Slider(sliderSkin.loader); }},
        {"messagebox-0x24", [this] { return MessageBoxOf(0x24, u"要删除所选的档案吗？"); }},
        {"messagebox-0x43", [this] { return MessageBoxOf(0x43, u"档案“盗窃案”已修改，是否保存？"); }},
        {"messagebox-0x30", [this] { return MessageBoxOf(0x30, u"磁盘空间不足。"); }},
        {"messagebox-0x07", [this] { return MessageBoxOf(0x07, u"正在同步档案库，请稍候……"); }},
        {"options-first", [this] { return Options(false); }},
        {"options-second", [this] { return Options(true); }},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        gfx::Bitmap shot = s.take();
        // The test stops on an empty capture instead of comparing it against the reference.
        ASSERT_FALSE(shot.Empty());
        EXPECT_TRUE(MatchesReference(shot, ReferencePath(s.name), KeepDir(), s.name, kTolerance));
    }
}

// The comparison as these scenes use it: a button moved by two pixels or a
// background of another colour fails; a background off by a shade passes.
TEST_F(SkinReference, AMovedControlOrAWrongColourFailsAShadeOffPasses)
{
    // While references are being updated, the comparison would take over any picture, so this
    // check is meaningless.
    if (UpdatingReferences())
        GTEST_SKIP() << "checks the comparison, not the references";
    const std::string ref = KeepDir() + "/self-reference.png";
    std::filesystem::create_directories(KeepDir());
    auto take = [&](int shift, gfx::Color back) {
        ButtonBoard b;
        ui.Call([&] {
            b.board.back = back;
            b.Create(loader, shift);
        });
        robot.MoveTo(kAway);
        gfx::Bitmap shot = Snap(b.board.Handle());
        ui.Call([&] { b.board.Destroy(); });
        return shot;
    };
    {
        // The reference is captured from this machine's unshifted white board on each run. The
        // cases below therefore test only the tolerance, independent of the stored references.
        const std::string png = gfx::EncodeImage(take(0, gfx::Rgb(255, 255, 255)));
        std::ofstream(ref, std::ios::binary | std::ios::trunc).write(png.data(), std::streamsize(png.size()));
    }
    struct Case
    {
        const char* name;
        int shift;
        gfx::Color back;
        bool matches;
    } cases[] = {
        {"self-same", 0, gfx::Rgb(255, 255, 255), true},
        {"self-shade-off", 0, gfx::Rgb(250, 252, 250), true},
        {"self-moved", 2, gfx::Rgb(255, 255, 255), false},
        {"self-wrong-colour", 0, gfx::Rgb(215, 228, 255), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = MatchesReference(take(c.shift, c.back), ref, KeepDir(), c.name, kTolerance);
        // The message from MatchesReference says why a case failed to match as expected.
        EXPECT_EQ(bool(result), c.matches) << result.message();
    }
}

} // namespace
