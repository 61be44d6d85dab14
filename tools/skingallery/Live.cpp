// skinlive: the skinned windows running on the headless screen, driven by
// the robot, with a snapshot of each state for people to look at.
//
//   skinlive OUT-DIR
//
// Writes, below OUT-DIR (a host folder, created when missing):
//   frames/<skin>-{normal,hover,pressed,inactive,maximised}.png
//                               every frame skin as a live dialog in each state
//   toolbars-{normal,hover,pressed}.png   every toolbar skin on one window
//   buttons.png                 the button skins in their states, and the slider
//   options-{first,second}.png  the settings navigator with two pages
//   messagebox-<type>.png       message boxes of every type and icon
//   live-sheet.png              all of the above on one page
// The skin is the one embedded in this program (the library's resources),
// loaded through the skin loader as the library loads it. Exit status 0
// when every step did what it should.

#include "evidence/skin/ZBButton.h"
#include "evidence/skin/ZBDialogFrame.h"
#include "evidence/skin/ZBMessageBox.h"
#include "evidence/skin/ZBOptionCtrl.h"
#include "evidence/skin/ZBSlider.h"
#include "evidence/skin/ZBToolBar.h"
#include "platform/base/Strings.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gui/Backend.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Edit.h"
#include "platform/gui/Input.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Static.h"
#include "platform/res/Resources.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace vel;
using namespace vel::gui;
using gfx::Rect;

namespace {

namespace stdfs = std::filesystem;

// Counted by Check; a nonzero count makes main return 1.
int g_failures = 0;

// Prints every step with ok or FAIL and counts each failure. A failure does not stop the run.
void Check(bool ok, const char* what)
{
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++g_failures;
}

// A snapshot kept in memory for the final sheet, with the label that is drawn under it.
struct Shot
{
    std::u16string label;
    gfx::Bitmap bitmap;
};
// Appended to only by Keep; Sheet lays the shots out in this order.
std::vector<Shot> g_shots;

// Writes the PNG, creating its folder (for example OUT-DIR/frames) when missing. It also moves the
// bitmap and label into g_shots, so every file written here reappears on the sheet.
void Keep(const stdfs::path& file, gfx::Bitmap bitmap, std::u16string label)
{
    stdfs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << gfx::EncodeImage(bitmap);
    std::printf("  wrote %s\n", file.string().c_str());
    g_shots.push_back({std::move(label), std::move(bitmap)});
}

// A dialog on a frame skin with a few skinned controls, as the library's
// dialogs look.
class SampleFrame : public ZBDialogFrame
{
public:
    // The frame skin is loaded at construction, before the window exists; SkinLoaded() tells
    // whether that worked.
    SampleFrame(ZBSkinLoader& loader, std::u16string skin) : m_loader(loader), m_skinName(std::move(skin))
    {
        LoadSkin(&loader, m_skinName);
    }

protected:
    // Places a text line and two skinned buttons from the client rectangle. The buttons are 86x28
    // and 44 pixels above the bottom; their left edges sit 200 and 106 pixels from the right edge.
    // That leaves an 8-pixel gap between them and a 20-pixel right margin (106 - 86).
    bool OnInitDialog() override
    {
        Rect c = ClientRect();
        m_text.Create(*this, Rect::FromXYWH(20, 20, c.Width() - 40, 20), kWsVisible, -1,
                      u"皮肤 “" + m_skinName + u"” 的对话框：边框、标题栏和按钮都由皮肤绘制。");
        // The buttons are made here rather than in the constructor, one pair per window, with
        // skins taken from the same loader.
        m_ok = std::make_unique<ZBButton>(&m_loader, u"button_ok_white");
        m_cancel = std::make_unique<ZBButton>(&m_loader, u"button_cancel_white");
        m_ok->Create(*this, Rect::FromXYWH(c.right - 200, c.bottom - 44, 86, 28), kWsVisible | kWsTabStop,
                     kIdOk, u"确定");
        m_cancel->Create(*this, Rect::FromXYWH(c.right - 106, c.bottom - 44, 86, 28), kWsVisible | kWsTabStop,
                         kIdCancel, u"取消");
        return true;
    }

private:
    // Held by reference: the loader must outlive the dialog and its buttons.
    ZBSkinLoader& m_loader;
    std::u16string m_skinName;
    Static m_text;
    std::unique_ptr<ZBButton> m_ok, m_cancel;
};

// A plain white window that hosts controls.
class Board : public Window
{
protected:
    // Child controls draw with a transparent background over a white brush, so their labels sit on
    // the board's white.
    gfx::Brush* OnCtlColor(ControlColors& colors, Window*, uint32_t) override
    {
        colors.transparent = true;
        return &m_white;
    }
    void OnPaint() override
    {
        PaintContext pc(*this);
        pc.Canvas().FillRect(ClientRect(), gfx::Rgb(255, 255, 255));
    }

private:
    gfx::Brush m_white = gfx::Brush::Solid(gfx::Rgb(255, 255, 255));
};

// Integer midpoint, rounded down for positive coordinates: left 10 and right 15 give 12.
Point Center(const Rect& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The centre of an anchor on the screen.
Point AnchorPoint(ZBDialogFrame& dlg, int id)
{
    // Resolves the anchor's rectangle against the window's current size, so the point follows a
    // maximise. The window-relative centre becomes a screen point by adding the window's top-left.
    // `a` is used without a check, so callers test Has(id) first.
    const _ZB_ANCHOR* a = dlg.Skin().GetAnchors().Find(id);
    Rect wr = WindowRectOf(dlg.Handle());
    Rect r = ZBResolveRect(a->rect, wr.Width(), wr.Height());
    return {wr.left + Center(r).x, wr.top + Center(r).y};
}

void Frames(const stdfs::path& out, ZBSkinLoader& loader, UiThread& ui, Robot& robot)
{
    struct FrameCase
    {
        const char16_t* skin;
        const char16_t* title;
        gfx::Size size;
    } frames[] = {
        {u"child_resize", u"复制文件", {480, 300}}, {u"child_domodal", u"设置", {480, 300}},
        {u"evd_export", u"另存为", {640, 400}},     {u"messagebox", u"提示", {360, 150}},
        {u"optionpage", u"常规设置", {360, 200}},
    };
    // Lies off every frame case (the largest ends at 700,460 on the 1024x700 screen). The pointer
    // rests here between snapshots so no anchor shows hover.
    const Point away{1000, 690};
    for (const FrameCase& f : frames) {
        const std::string name = Utf16ToUtf8(f.skin);
        std::printf("The frame skin \"%s\":\n", name.c_str());
        SampleFrame dlg(loader, f.skin);
        Check(dlg.SkinLoaded(), "the skin loads");
        // Window calls run on the UI thread through Call, which waits for the lambda. Only the
        // robot is driven from this thread.
        ui.Call([&] {
            dlg.SetCreateParams(Rect::FromXYWH(60, 60, f.size.cx, f.size.cy), kWsPopup | kWsClipChildren, 0,
                                f.title);
            dlg.CreateModeless(nullptr);
        });
        robot.MoveTo(away);
        const WindowHandle h = dlg.Handle();
        // Waits for idle first, so the snapshot shows the painting that the last input caused.
        auto snap = [&](const char* state) {
            robot.WaitIdle();
            Keep(out / "frames" / (name + "-" + state + ".png"), Screen::SnapshotWindow(h),
                 std::u16string(f.skin) + u" · " + Utf8ToUtf16(state));
        };
        snap("normal");
        // Hover and press states are taken only for skins with a close anchor.
        const bool hasClose = dlg.Skin().GetAnchors().Has(kZBAnchorClose);
        if (hasClose) {
            robot.MoveTo(AnchorPoint(dlg, kZBAnchorClose));
            snap("hover");
            robot.Press();
            snap("pressed");
            Check(dlg.Skin().pointer.drawnPressed == kZBAnchorClose, "Close shows pressed");
            robot.MoveTo(away); // leaving forgets the press
            // The release comes off the button, so it must not close the dialog; the next check
            // needs the handle still valid.
            robot.Release();
            Check(IsWindowHandle(h), "released away from Close: still open");
        }
        if (dlg.Skin().GetAnchors().Has(7)) {
            robot.MoveTo(AnchorPoint(dlg, 7));
            snap("hover-tab");
            robot.MoveTo(away);
        }
        // A second popup takes activation, so the dialog paints its inactive frame. The popup is
        // destroyed and the dialog reactivated before maximising.
        Board other;
        ui.Call([&] {
            other.Create(nullptr, Rect::FromXYWH(700, 500, 200, 120), kWsPopup | kWsVisible | kWsBorder);
            SetActiveWindow(other.Handle());
        });
        snap("inactive");
        ui.Call([&] { other.Destroy(); });
        ui.Call([&] { SetActiveWindow(h); });
        // AnchorPoint resolves the maximise button against the dialog's normal size.
        if (dlg.Skin().GetAnchors().Has(kZBAnchorMaximize))
            robot.Click(AnchorPoint(dlg, kZBAnchorMaximize));
        else
            ui.Call([&] { dlg.Show(kSwMaximize); }); // no button for it: maximised by the program
        Check(ui.Call([&] { return dlg.IsMaximized(); }), "maximised");
        snap("maximised");
        if (dlg.Skin().GetAnchors().Has(kZBAnchorRestore)) {
            robot.MoveTo(AnchorPoint(dlg, kZBAnchorRestore));
            snap("maximised-hover-restore");
        }
        if (hasClose) {
            robot.Click(AnchorPoint(dlg, kZBAnchorClose));
            Check(!IsWindowHandle(h), "Close closes it");
        }
        // Destroy is called in every case, because skins without a close anchor are never closed
        // by a click.
        ui.Call([&] { dlg.Destroy(); });
        robot.MoveTo(away);
    }
}

void Toolbars(const stdfs::path& out, ZBSkinLoader& loader, UiThread& ui, Robot& robot)
{
    std::printf("The toolbars:\n");
    Board board;
    // Three bars, each 24 pixels high on a 40-pixel pitch, with control IDs 100 to 102.
    ZBToolBar bars[] = {
        {&loader, u"toolbar_opr_case"}, {&loader, u"toolbar_opr_file"}, {&loader, u"toolbar_opr_localmenu"}};
    const char16_t* titles[] = {u"共 12 个档案", u"共 37 项", u"关联的本地文件夹"};
    ui.Call([&] {
        board.Create(nullptr, Rect::FromXYWH(40, 40, 600, 150), kWsPopup | kWsVisible | kWsClipChildren);
        for (int i = 0; i < 3; ++i) {
            bars[i].Create(board, Rect::FromXYWH(20, 20 + i * 40, 560, 24), 100 + i);
            bars[i].SetTitle(titles[i]);
        }
    });
    for (auto& b : bars)
        Check(b.Skin().IsLoaded(), "a toolbar skin loads");
    robot.MoveTo({1000, 690});
    robot.WaitIdle();
    Keep(out / "toolbars-normal.png", Screen::SnapshotWindow(board.Handle()), u"toolbars · normal");
    Rect first = WindowRectOf(bars[0].Handle());
    // The offsets 44 and 130 from a bar's left edge aim at the buttons named in the snapshot
    // labels. A skin with other button widths would hover elsewhere.
    robot.MoveTo({first.left + 44, first.top + 12});
    robot.WaitIdle();
    Keep(out / "toolbars-hover.png", Screen::SnapshotWindow(board.Handle()), u"toolbars · hover 新建档案");
    Rect second = WindowRectOf(bars[1].Handle());
    robot.MoveTo({second.left + 130, second.top + 12});
    robot.Press();
    robot.WaitIdle();
    Keep(out / "toolbars-pressed.png", Screen::SnapshotWindow(board.Handle()),
         u"toolbars · pressed 删除指定项");
    // As in Frames, the release comes after the pointer has left the bar.
    robot.MoveTo({1000, 690});
    robot.Release();
    ui.Call([&] { board.Destroy(); });
}

void Buttons(const stdfs::path& out, ZBSkinLoader& loader, UiThread& ui, Robot& robot)
{
    std::printf("The buttons and the slider:\n");
    Board board;
    // A grid of three rows by four columns: each row uses one skin and each column one state.
    // Column 2 is checked and column 3 disabled, and column 1 gets the pointer later. IDs are 10 +
    // row*4 + col, so row 2, column 3 is 21.
    const char16_t* skins[] = {u"button", u"button_ok_white", u"button_cancel_white"};
    const char16_t* states[] = {u"正常", u"悬停", u"按下", u"禁用"};
    std::vector<std::unique_ptr<ZBButton>> buttons;
    std::vector<std::unique_ptr<Static>> labels;
    ZBSlider slider(&loader);
    Static sliderLabel;
    ui.Call([&] {
        board.Create(nullptr, Rect::FromXYWH(40, 40, 520, 200), kWsPopup | kWsVisible | kWsClipChildren);
        for (int row = 0; row < 3; ++row) {
            auto label = std::make_unique<Static>();
            label->Create(board, Rect::FromXYWH(10, 20 + row * 40, 130, 28), kWsVisible | kSsCenterImage, -1,
                          skins[row]);
            labels.push_back(std::move(label));
            for (int col = 0; col < 4; ++col) {
                auto b = std::make_unique<ZBButton>(&loader, skins[row]);
                b->Create(board, Rect::FromXYWH(150 + col * 92, 20 + row * 40, 86, 28), kWsVisible,
                          10 + row * 4 + col, states[col]);
                if (col == 2)
                    b->SetCheck(kBstChecked);
                if (col == 3)
                    b->Enable(false);
                buttons.push_back(std::move(b));
            }
        }
        sliderLabel.Create(board, Rect::FromXYWH(10, 150, 130, 28), kWsVisible | kSsCenterImage, -1,
                           u"滑块（系统外观）");
        slider.Create(board, Rect::FromXYWH(150, 150, 260, 30), kWsVisible | kTbsNoTicks, 50);
        slider.SetRange(0, 100);
        slider.SetPos(40);
    });
    Check(!slider.Skin().IsLoaded(),
          "the shipped skin has no \"zoomslider\": the slider keeps the system look");
    for (int row = 0; row < 3; ++row)
        robot.MoveTo(Robot::CenterOf(buttons[size_t(row * 4 + 1)]->Handle()));
    // Only one can be under the pointer: the last row's hot button shows it.
    robot.WaitIdle();
    Keep(out / "buttons.png", Screen::SnapshotWindow(board.Handle()), u"buttons · 正常 / 悬停 / 按下 / 禁用");
    robot.MoveTo({1000, 690});
    // The slider and buttons are destroyed on the UI thread before the board they were created in.
    ui.Call([&] {
        slider.Destroy();
        buttons.clear();
        board.Destroy();
    });
}

// A settings page with one line of text and an edit field, labelled with the path prompt, that
// shows `m_b`.
class SamplePage : public ZBOptionPage
{
public:
    SamplePage(std::u16string a, std::u16string b) : m_a(std::move(a)), m_b(std::move(b)) {}

protected:
    bool OnInitDialog() override
    {
        m_label1.Create(*this, Rect::FromXYWH(16, 16, 300, 20), kWsVisible, -1, m_a);
        m_label2.Create(*this, Rect::FromXYWH(16, 48, 80, 22), kWsVisible | kSsCenterImage, -1, u"路径：");
        m_edit.Create(*this, Rect::FromXYWH(96, 48, 280, 22), kWsVisible | kWsTabStop, 10, {},
                      kWsExClientEdge);
        m_edit.SetText(m_b);
        return true;
    }

private:
    std::u16string m_a, m_b;
    Static m_label1, m_label2;
    Edit m_edit;
};

class OptionsDialog : public ZBDialogFrame
{
public:
    explicit OptionsDialog(ZBSkinLoader& loader)
        : ZBDialogFrame(&loader, u"child_domodal"), options(&loader),
          general(u"打开档案库时显示上次浏览的位置。", u"D:\\Cases"),
          storage(u"新建档案保存在以下文件夹中。", u"D:\\Cases\\2015")
    {
    }
    // The navigator and its pages are public so Options can check which page shows.
    ZBOptionCtrl options;
    SamplePage general, storage;
    // The tree item of the second page, kept so Options can find its row to click.
    gui::TreeItem second = 0;

protected:
    bool OnInitDialog() override
    {
        Rect c = ClientRect();
        // The navigator fills the client area less a 10-pixel margin on every side.
        options.Create(Rect::FromXYWH(10, 10, c.Width() - 20, c.Height() - 20), this, 500);
        options.AddPage(u"常规设置", &general);
        second = options.AddPage(u"存储位置", &storage);
        return true;
    }
};

void Options(const stdfs::path& out, ZBSkinLoader& loader, UiThread& ui, Robot& robot)
{
    std::printf("The settings navigator with two pages:\n");
    OptionsDialog dlg(loader);
    ui.Call([&] {
        dlg.SetCreateParams(Rect::FromXYWH(60, 60, 620, 360), kWsPopup | kWsClipChildren, 0, u"设置");
        dlg.CreateModeless(nullptr);
    });
    robot.MoveTo({1000, 690});
    robot.WaitIdle();
    Check(dlg.options.CurrentPage() == &dlg.general && dlg.general.IsVisible(),
          "the first page shows at once");
    Keep(out / "options-first.png", Screen::SnapshotWindow(dlg.Handle()), u"options · first page");
    // The row rectangle is read on the UI thread in the list's client coordinates;
    // CenterOfClientRect turns it into a screen point.
    Rect row = ui.Call([&] { return dlg.options.List().GetItemRect(dlg.second); });
    robot.Click(Robot::CenterOfClientRect(dlg.options.List().Handle(), row));
    Check(dlg.options.CurrentPage() == &dlg.storage && !dlg.general.IsVisible(),
          "the second page after a click");
    robot.MoveTo({1000, 690});
    robot.WaitIdle();
    Keep(out / "options-second.png", Screen::SnapshotWindow(dlg.Handle()), u"options · second page");
    ui.Call([&] { dlg.Destroy(); });
}

void MessageBoxes(const stdfs::path& out, ZBSkinLoader& loader, UiThread& ui, Robot& robot)
{
    std::printf("Message boxes of every type and icon:\n");
    struct Case
    {
        // Passed unchanged to ShowMessageBox and used to name the snapshot file.
        uint32_t type;
        const char16_t* text;
    } cases[] = {
        {0x00, u"操作已完成。"},
        {0x10, u"打开数据库失败！"},
        {0x21, u"确定要取消本次导入吗？"},
        {0x32, u"复制“现场.jpeg”时出错：磁盘空间不足。"},
        {0x43, u"档案“盗窃案”已修改，是否保存？"},
        {0x24, u"要删除所选的档案吗？"},
        {0x35, u"无法连接到存储服务器。"},
        {0x16, u"文件正在被其他程序使用。"},
        {0x47, u"正在同步档案库，请稍候……"},
    };
    for (const Case& c : cases) {
        std::atomic<int> answer{-100};
        // ShowMessageBox blocks until it is answered, so it is posted. `answer` stays -100 until
        // it returns.
        ui.Post([&] { answer = ZBMessageBox::ShowMessageBox(c.type, u"提示", 0, c.text, &loader); });
        robot.WaitIdle();
        // The box is found by its title. Each earlier box is already gone, because Escape closed
        // it.
        WindowHandle box = FindWindowByText(0, u"提示");
        char name[32];
        // "%02x" gives, for example, messagebox-0x21.png. Thirty-two bytes hold any of these
        // names.
        std::snprintf(name, sizeof name, "messagebox-0x%02x.png", c.type);
        Check(box != 0, name);
        if (!box)
            continue;
        Keep(out / name, Screen::SnapshotWindow(box), Utf8ToUtf16(name));
        robot.Key(kVkEscape);
        robot.WaitIdle();
        // Escape must close the box and make ShowMessageBox return Cancel.
        Check(answer == kIdCancel, "Escape answers Cancel");
    }
}

// All snapshots on one page, labelled.
gfx::Bitmap Sheet()
{
    // `layout` runs twice: without a canvas to measure the height, then drawing into a bitmap of
    // that height. Both passes therefore place every shot in the same way.
    const int width = 1800, pad = 20;
    const gfx::Font label({u"微软雅黑", 12});
    const gfx::Font heading({u"微软雅黑", 20, gfx::kWeightBold});
    auto layout = [&](gfx::Canvas* c) {
        int x = pad, y = 70, rowHeight = 0;
        if (c)
            c->DrawText(u"档案库皮肤 · 运行中的窗口与控件", {pad, 20, width, 60}, heading,
                        gfx::Rgb(0x33, 0x33, 0x33), gfx::kTextSingleLine);
        for (const Shot& s : g_shots) {
            // Shots are capped at 700 pixels wide and keep their aspect: a 1024x700 maximised
            // frame becomes 700x478. max(1, …) avoids a division by zero for an empty bitmap.
            int w = std::min(s.bitmap.Width(), 700),
                h = s.bitmap.Height() * w / std::max(1, s.bitmap.Width());
            // Wraps to a new row when the shot would pass 1780 pixels; the next row starts 30
            // pixels below the tallest shot, leaving room for the labels.
            if (x + w > width - pad) {
                x = pad;
                y += rowHeight + 30;
                rowHeight = 0;
            }
            if (c) {
                c->StretchBitmap(s.bitmap, {0, 0, s.bitmap.Width(), s.bitmap.Height()},
                                 Rect::FromXYWH(x, y, w, h));
                c->DrawText(s.label, Rect::FromXYWH(x, y + h + 4, w, 20), label, gfx::Rgb(0x4C, 0x60, 0x7A),
                            gfx::kTextSingleLine | gfx::kTextEndEllipsis);
            }
            x += w + pad;
            rowHeight = std::max(rowHeight, h);
        }
        // The height is the last row's bottom plus a 40-pixel margin.
        return y + rowHeight + 40;
    };
    gfx::Bitmap sheet(width, layout(nullptr), 0xFFFFFFFF);
    gfx::Canvas c(sheet);
    layout(&c);
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    // A usage error exits with 2, which sets it apart from a failed step (1).
    if (argc != 2) {
        std::fprintf(stderr, "usage: skinlive OUT-DIR\n");
        return 2;
    }
    const stdfs::path out = argv[1];
    ZBSkinLoader loader;
    if (!loader.LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002)) {
        std::fprintf(stderr, "skinlive: the skin does not load\n");
        return 1;
    }
    // The manual clock, the driven headless screen and its size are set before the robot and the
    // UI thread are made.
    UseManualClock(true);
    SetHeadlessScreenDriven(true);
    // On this 1024x700 screen, the resting point 1000,690 sits in the bottom-right corner.
    Screen::SetScreenSize({1024, 700});
    Robot robot;
    {
        // The UI thread lives only in this block, so it has ended before the sheet is built;
        // g_shots outlives it.
        UiThread ui;
        Frames(out, loader, ui, robot);
        Toolbars(out, loader, ui, robot);
        Buttons(out, loader, ui, robot);
        Options(out, loader, ui, robot);
        MessageBoxes(out, loader, ui, robot);
        robot.WaitIdle();
    }
    gfx::Bitmap sheet = Sheet();
    // The sheet is written directly rather than through Keep, so it is not itself added to
    // g_shots.
    std::ofstream(out / "live-sheet.png", std::ios::binary | std::ios::trunc) << gfx::EncodeImage(sheet);
    std::printf("skinlive: %zu snapshots in %s (sheet: %s)\n", g_shots.size(), out.string().c_str(),
                (out / "live-sheet.png").string().c_str());
    std::printf("%s\n", g_failures ? "Some steps failed." : "Every step did what it should.");
    return g_failures ? 1 : 0;
}
