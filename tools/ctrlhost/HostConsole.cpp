/*
 * Builds a full-screen sample desktop and carries out the operator's console commands. ShowDesktop
 * starts a UI thread the first time, then opens the desktop window on that thread. The destructor
 * destroys the window on the same thread, and only if a thread was started. Command splits a line
 * into words. It answers "screen" and "snapshot" at once. For "robot" actions it checks every
 * number before calling the robot, then waits for idle and prints "done". Every failure prints
 * exactly one "error" line instead.
 */
#include "HostConsole.h"

#include "platform/gfx/Canvas.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/gui/SystemLook.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

namespace vel::ctrlhost {

using gfx::Rect;

namespace {

// Paints the wallpaper into an opaque bitmap of w by h: a vertical gradient, a sun, hills, three
// panels of title and text lines, and a fake camera view in the third panel. Only the gradient,
// sun and hills scale with w and h; panel and camera coordinates are fixed pixels.
gfx::Bitmap DesktopPicture(int w, int h)
{
    gfx::Bitmap b(w, h, 0xFF000000);
    gfx::Canvas c(b);
    c.FillGradientV({0, 0, w, h}, gfx::Rgb(28, 64, 104), gfx::Rgb(120, 170, 200));
    // Hills and a sun, so every area of the wallpaper looks different.
    c.Ellipse(Rect::FromXYWH(w - 260, 60, 140, 140), gfx::Rgb(255, 196, 80));
    // Hills sit w/5 apart, start 120 px left of their slot, and every other one is 40 px lower;
    // for w=1920 the left edges are -120, 264, 648, 1032 and 1416, each 640 wide.
    for (int i = 0; i < 5; ++i)
        c.Ellipse(Rect::FromXYWH(i * w / 5 - 120, h - 260 + (i % 2) * 40, w / 3, 420),
                  gfx::Rgb(40 + i * 18, 110 + i * 12, 60 + i * 6));
    auto font = gui::DefaultFont();
    struct Panel
    {
        Rect r;
        const char16_t* title;
        gfx::Color accent;
        std::vector<const char16_t*> lines;
    };
    const Panel panels[] = {
        {Rect::FromXYWH(60, 60, 420, 260),
         u"巡检记录 · Patrol log",
         gfx::Rgb(46, 125, 50),
         {u"08:00  东门岗 正常", u"08:30  停车场 B2 车辆违停", u"09:10  仓库 3 号门 已上锁",
          u"09:45  监控室 交接班"}},
        {Rect::FromXYWH(540, 120, 360, 220),
         u"告警 · Alarms",
         gfx::Rgb(198, 40, 40),
         {u"[高] 周界 12 号 越界", u"[中] 摄像机 07 视频丢失", u"[低] 硬盘 2 使用率 91%"}},
        {Rect::FromXYWH(200, 380, 460, 200), u"摄像机 07 · Camera 07", gfx::Rgb(21, 101, 192), {}},
    };
    for (const Panel& p : panels) {
        // A black rounded rect offset by (4,5) goes down first, so the panel drawn over it leaves
        // only its lower-right rim showing as a shadow.
        c.RoundRect(p.r.Offset(4, 5), 8, gfx::Rgb(0, 0, 0), gfx::kNoColor, 70);
        c.RoundRect(p.r, 8, gfx::Rgb(248, 249, 251), gfx::Rgb(160, 170, 185));
        c.FillRect({p.r.left + 1, p.r.top + 1, p.r.right - 1, p.r.top + 30}, p.accent);
        c.DrawText(p.title, {p.r.left + 12, p.r.top, p.r.right, p.r.top + 31}, *font, gfx::Rgb(255, 255, 255),
                   gfx::kTextVCenter | gfx::kTextSingleLine);
        // Text lines start 42 px below the panel top, just under the 30 px title bar, and step by
        // 28 px; the camera panel has none.
        int y = p.r.top + 42;
        for (const char16_t* line : p.lines) {
            c.DrawText(line, {p.r.left + 14, y, p.r.right - 8, y + 22}, *font, gfx::Rgb(30, 40, 52),
                       gfx::kTextVCenter | gfx::kTextSingleLine);
            y += 28;
        }
    }
    // The camera panel shows a "picture": stripes and a moving-object box.
    Rect view{212, 422, 648, 570};
    // This rect lies inside the camera panel (200..660 by 380..580), below its title bar.
    c.FillGradientV(view, gfx::Rgb(70, 80, 90), gfx::Rgb(150, 150, 140));
    // Yellow stripes 12 px wide every 24 px along the bottom 40 px of the view.
    for (int x = view.left; x < view.right; x += 24)
        c.FillRect({x, view.bottom - 40, x + 12, view.bottom}, gfx::Rgb(230, 220, 90));
    c.FrameRect(Rect::FromXYWH(420, 470, 90, 60), gfx::Rgb(255, 60, 60), 3);
    c.DrawText(u"2026-12-13 05:30:00  CAM07", Rect::FromXYWH(220, 428, 300, 20), *font,
               gfx::Rgb(255, 255, 255), gfx::kTextSingleLine);
    return b;
}

class DesktopWindow : public gui::Window
{
public:
    std::u16string_view ClassName() const override { return u"VelSampleDesktop"; }
    // Renders the picture at the current screen size before Create, so the first paint already has
    // it. Like Destroy, it is called only through the UI thread's Call.
    bool Open()
    {
        gfx::Size size = gui::Screen::ScreenSize();
        m_picture = DesktopPicture(size.cx, size.cy);
        return Create(nullptr, {0, 0, size.cx, size.cy}, gui::kWsPopup | gui::kWsVisible);
    }

protected:
    // Skipping the erase is enough because OnPaint covers the whole window with the bitmap.
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnPaint() override
    {
        gui::PaintContext pc(*this);
        pc.Canvas().DrawBitmap(m_picture, {0, 0, m_picture.Width(), m_picture.Height()}, 0, 0);
    }
    // The desktop stays at the bottom whatever is clicked.
    int OnMouseActivate(gui::Window*, int, uint32_t) override { return gui::kMaNoActivate; }

private:
    gfx::Bitmap m_picture;
};

} // namespace

// ui is made on the first ShowDesktop; desktop is a member here but is created and destroyed only
// on ui.
struct HostConsole::Impl
{
    std::unique_ptr<gui::UiThread> ui;
    DesktopWindow desktop;
    gui::Robot robot;
};

HostConsole::HostConsole() : m(std::make_unique<Impl>()) {}

HostConsole::~HostConsole()
{
    // Without a UI thread, ShowDesktop never ran and no window exists to destroy.
    if (m->ui)
        m->ui->Call([&] { m->desktop.Destroy(); });
}

void HostConsole::ShowDesktop()
{
    if (!m->ui)
        m->ui = std::make_unique<gui::UiThread>();
    m->ui->Call([&] { m->desktop.Open(); });
    // Returns only once the UI threads are idle, so the desktop is on screen.
    m->robot.WaitIdle();
}

void HostConsole::Command(const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    // Answers "error <whole line>: <why>", one line per failed command.
    auto fail = [&](const std::string& why) { printf("error %s: %s\n", line.c_str(), why.c_str()); };
    if (verb == "screen") {
        gfx::Size s = gui::Screen::ScreenSize();
        printf("screen %d %d\n", s.cx, s.cy);
        return;
    }
    if (verb == "snapshot") {
        std::string path;
        words >> path;
        // A missing path and a failed save give the same answer.
        if (path.empty() || !gui::Screen::SaveScreen(path))
            return fail("cannot write the snapshot");
        printf("done %s\n", line.c_str());
        return;
    }
    if (verb != "robot")
        return fail("unknown command");
    std::string action;
    words >> action;
    std::vector<std::string> rest;
    for (std::string w; words >> w;)
        rest.push_back(w);
    // Accepts only a whole decimal word in -100000..100000; "12px", a missing word or 200000
    // fails, and the action then falls through to "bad robot command".
    auto number = [&](size_t i, int& out) {
        if (i >= rest.size())
            return false;
        char* end = nullptr;
        long v = strtol(rest[i].c_str(), &end, 10);
        if (!end || *end || v < -100000 || v > 100000)
            return false;
        out = int(v);
        return true;
    };
    int x1, y1, x2, y2;
    if (action == "move" && number(0, x1) && number(1, y1)) {
        m->robot.MoveTo({x1, y1});
    } else if (action == "click" && number(0, x1) && number(1, y1)) {
        // Any third word other than "right" gives a left click.
        bool right = rest.size() > 2 && rest[2] == "right";
        m->robot.Click({x1, y1}, right ? gui::MouseButton::kRight : gui::MouseButton::kLeft);
    } else if (action == "dblclick" && number(0, x1) && number(1, y1)) {
        m->robot.DoubleClick({x1, y1});
    } else if (action == "drag" && number(0, x1) && number(1, y1) && number(2, x2) && number(3, y2)) {
        m->robot.Drag({x1, y1}, {x2, y2});
    } else if (action == "key" && !rest.empty()) {
        static const std::map<std::string, uint32_t> keys = {
            {"Return", gui::kVkReturn}, {"Escape", gui::kVkEscape}, {"Left", gui::kVkLeft},
            {"Right", gui::kVkRight},   {"Up", gui::kVkUp},         {"Down", gui::kVkDown},
        };
        auto key = keys.find(rest[0]);
        if (key == keys.end())
            return fail("unknown key");
        uint32_t mods = 0;
        // Modifier words other than "shift" and "ctrl" add 0, so they are ignored rather than
        // rejected.
        for (size_t i = 1; i < rest.size(); ++i)
            mods |= rest[i] == "shift" ? gui::kModShift : rest[i] == "ctrl" ? gui::kModCtrl : 0;
        m->robot.Key(key->second, mods);
    } else {
        return fail("bad robot command");
    }
    // Only a successful robot action reaches this wait, so its "done" comes after its effect
    // shows.
    m->robot.WaitIdle();
    printf("done %s\n", line.c_str());
}

} // namespace vel::ctrlhost
