/*
 * Shows a small topmost popup with a tool's text after the pointer rests over a registered tool (a
 * window handle plus id, with a client rectangle or the whole window). Mouse and key messages
 * passed to RelayEvent pick the current tool and start the initial timer. When it fires, OnTimer
 * checks that the cursor is still over the tool, and ShowTip sizes, places and shows the tip, then
 * starts the auto-pop timer and a 100 ms check timer. Hide stops both, records when the tip went
 * away and sends a pop notification. Create must succeed first: RelayEvent and ShowTip do nothing
 * without a window.
 */
#include "ToolTip.h"

#include "Clock.h"
#include "Input.h"
#include "Paint.h"
#include "Screen.h"
#include "SystemLook.h"

#include <algorithm>

namespace vel::gui {

namespace {
// Timer ids on this window, told apart in OnTimer.
constexpr uintptr_t kInitialTimer = 1;
constexpr uintptr_t kAutoPopTimer = 2;
constexpr uintptr_t kCheckTimer = 3;
// Inner margin in pixels. ShowTip adds it on each side plus a 2-pixel border, and PaintTip insets
// the text by it.
constexpr int kPad = 3;
} // namespace

ToolTip::ToolTip() = default;

// Only tools whose window FromHandle still resolves get the observer removed.
ToolTip::~ToolTip()
{
    for (const Tool& t : m_tools)
        if (t.flags & kTtfSubclass)
            if (Window* w = FromHandle(t.window))
                w->RemoveObserver(this);
}

bool ToolTip::Create(Window* owner)
{
    // The tip is owned by the owner's top-level window. It starts at 10x10 and ShowTip gives it
    // its real size each time it shows.
    Window* top = owner ? owner->TopLevel() : nullptr;
    return Window::Create(top, {0, 0, 10, 10}, kWsPopup | kWsBorder,
                          kWsExTopmost | kWsExToolWindow | kWsExNoActivate | kWsExTransparent);
}

ToolTip::Tool* ToolTip::Find(WindowHandle window, uintptr_t id)
{
    for (Tool& t : m_tools)
        if (t.window == window && t.id == id)
            return &t;
    return nullptr;
}

bool ToolTip::AddTool(Window* window, std::u16string_view text, const Rect& rect, uintptr_t id,
                      uint32_t flags)
{
    if (!window || !window->IsWindow())
        return false;
    WindowHandle h = window->Handle();
    // A second AddTool with the same window and id updates the existing entry instead of adding
    // another, so Find never sees duplicates.
    if (Tool* t = Find(h, id)) {
        t->rect = rect;
        t->text = std::u16string(text);
        t->flags = flags;
    } else {
        m_tools.push_back({h, id, rect, std::u16string(text), flags});
    }
    if (flags & kTtfSubclass)
        window->AddObserver(this);
    return true;
}

bool ToolTip::DelTool(Window* window, uintptr_t id)
{
    if (!window)
        return false;
    WindowHandle h = window->Handle();
    auto it = std::find_if(m_tools.begin(), m_tools.end(),
                           [&](const Tool& t) { return t.window == h && t.id == id; });
    if (it == m_tools.end())
        return false;
    // If the removed tool is the current one, hide its tip and cancel the pending show.
    if (m_hasCur && m_curWindow == h && m_curId == id) {
        Hide();
        m_hasCur = false;
        KillTimer(kInitialTimer);
    }
    bool subclassed = it->flags & kTtfSubclass;
    m_tools.erase(it);
    // One window may carry several subclassed ids, so the observer stays until the last of them is
    // removed.
    if (subclassed && std::none_of(m_tools.begin(), m_tools.end(),
                                   [&](const Tool& t) { return t.window == h && (t.flags & kTtfSubclass); }))
        window->RemoveObserver(this);
    return true;
}

void ToolTip::DelAllTools()
{
    Hide();
    KillTimer(kInitialTimer);
    m_hasCur = false;
    for (const Tool& t : m_tools)
        if (t.flags & kTtfSubclass)
            if (Window* w = FromHandle(t.window))
                w->RemoveObserver(this);
    m_tools.clear();
}

bool ToolTip::SetToolRect(Window* window, uintptr_t id, const Rect& rect)
{
    Tool* t = window ? Find(window->Handle(), id) : nullptr;
    if (!t)
        return false;
    t->rect = rect;
    return true;
}

bool ToolTip::UpdateTipText(Window* window, uintptr_t id, std::u16string_view text)
{
    Tool* t = window ? Find(window->Handle(), id) : nullptr;
    if (!t)
        return false;
    t->text = std::u16string(text);
    // If this tool's tip is on screen, repaint it now. Otherwise the new text is used the next
    // time it shows.
    if (m_shown && m_shownId == id && m_curWindow == t->window) {
        m_shownText = t->text;
        Invalidate();
    }
    return true;
}

void ToolTip::Activate(bool active)
{
    m_active = active;
    if (!active) {
        Hide();
        KillTimer(kInitialTimer);
        m_hasCur = false;
    }
}

void ToolTip::SetDelayTime(int which, uint32_t ms)
{
    switch (which) {
    case kTtdtAutomatic:
        m_initial = ms;
        // For example, 500 ms gives initial 500, reshow 100 and auto-pop 5000.
        m_reshow = ms / 5;
        m_autoPop = ms * 10;
        break;
    case kTtdtReshow:
        m_reshow = ms;
        break;
    case kTtdtAutoPop:
        m_autoPop = ms;
        break;
    case kTtdtInitial:
        m_initial = ms;
        break;
    default:
        break;
    }
}

// kTtdtInitial, kTtdtAutomatic and any unknown value all return the initial delay.
uint32_t ToolTip::DelayTime(int which) const
{
    switch (which) {
    case kTtdtReshow:
        return m_reshow;
    case kTtdtAutoPop:
        return m_autoPop;
    default:
        return m_initial;
    }
}

// Tools are tried in the order they were added, and the first match wins. An id-is-window tool
// matches anywhere on its window, so it shadows later rectangle tools there.
ToolTip::Tool* ToolTip::ToolAt(WindowHandle window, Point client)
{
    for (Tool& t : m_tools) {
        if (t.window != window)
            continue;
        if (t.flags & kTtfIdIsHwnd)
            return &t;
        if (t.rect.Contains(client.x, client.y))
            return &t;
    }
    return nullptr;
}

// Returns an empty rectangle once the tool's window is gone.
Rect ToolTip::ToolScreenRect(const Tool& t) const
{
    Window* w = FromHandle(t.window);
    if (!w)
        return {};
    if (t.flags & kTtfIdIsHwnd)
        return w->WindowRect();
    return w->ClientToScreen(t.rect);
}

bool ToolTip::IsShown() const
{
    return m_shown && IsVisible();
}

void ToolTip::RelayEvent(const Msg& msg)
{
    if (!m_active || !IsWindow())
        return;
    switch (msg.message) {
    case kWmMouseMove:
    case kWmNcMouseMove: {
        Window* w = FromHandle(msg.hwnd);
        if (!w)
            return;
        // Over the non-client area (a caption button of a frame that draws
        // its own) the point comes in screen coordinates; tools there have
        // rectangles outside the client area.
        Point client = msg.message == kWmNcMouseMove ? w->ScreenToClient(UnpackPoint(msg.lParam))
                                                     : UnpackPoint(msg.lParam);
        Tool* t = ToolAt(msg.hwnd, client);
        // Moving within the same tool keeps the running timer instead of restarting it. It also
        // leaves any suppression from a click in place.
        bool same = t && m_hasCur && m_curWindow == t->window && m_curId == t->id;
        if (same)
            return;
        // Read this before Hide, which clears m_shown.
        bool wasShown = m_shown;
        Hide();
        m_suppressed = false;
        if (!t) {
            m_hasCur = false;
            KillTimer(kInitialTimer);
            return;
        }
        m_hasCur = true;
        m_curWindow = t->window;
        m_curId = t->id;
        // A quick move between tools uses the reshow delay. With automatic 500 ms, the window is
        // 5000/10 + 100 = 600 ms after the last hide, and the next tip then waits 100 ms instead
        // of 500.
        bool recently = wasShown || (m_lastHide && ClockNow() - m_lastHide < m_autoPop / 10 + m_reshow);
        SetTimer(kInitialTimer, recently ? m_reshow : m_initial);
        return;
    }
    case kWmMouseLeave:
    case kWmNcMouseLeave:
        if (m_hasCur && msg.hwnd == m_curWindow) {
            Hide();
            m_hasCur = false;
            m_suppressed = false;
            KillTimer(kInitialTimer);
        }
        return;
    // A click, wheel or key hides the tip and suppresses it until the pointer reaches another tool
    // or leaves the window. Suppression is set only when a tool is current.
    case kWmLButtonDown:
    case kWmRButtonDown:
    case kWmMButtonDown:
    case kWmLButtonDblClk:
    case kWmNcLButtonDown:
    case kWmNcRButtonDown:
    case kWmMouseWheel:
    case kWmKeyDown:
    case kWmSysKeyDown:
        Hide();
        KillTimer(kInitialTimer);
        m_suppressed = m_hasCur;
        return;
    default:
        return;
    }
}

void ToolTip::OnTimer(uintptr_t id)
{
    switch (id) {
    case kInitialTimer: {
        // The initial timer fires once: it is stopped before anything else.
        KillTimer(kInitialTimer);
        if (!m_hasCur || m_suppressed || !m_active)
            return;
        Tool* t = Find(m_curWindow, m_curId);
        if (!t)
            return;
        Point cur = CursorPos();
        Rect r = ToolScreenRect(*t);
        Window* under = FromHandle(WindowFromPoint(cur));
        Window* toolWindow = FromHandle(t->window);
        // Show the tip only if the cursor is still inside the tool's screen rectangle and
        // toolWindow->IsAncestorOf accepts the window under the cursor, so a window lying over the
        // tool blocks the tip.
        if (r.Contains(cur.x, cur.y) && under && toolWindow && toolWindow->IsAncestorOf(under))
            ShowTip(*t);
        return;
    }
    case kAutoPopTimer:
        Hide();
        return;
    case kCheckTimer: {
        // Every 100 ms, hide the tip once the cursor has left the tool or the tool no longer
        // exists. This catches leaves that never reached RelayEvent.
        Tool* t = m_hasCur ? Find(m_curWindow, m_curId) : nullptr;
        Point cur = CursorPos();
        if (!t || !ToolScreenRect(*t).Contains(cur.x, cur.y)) {
            Hide();
            m_hasCur = false;
        }
        return;
    }
    default:
        return;
    }
}

void ToolTip::ShowTip(Tool& t)
{
    std::u16string text = t.text;
    Window* toolWindow = FromHandle(t.window);
    // With a text callback, the tool's window is asked synchronously through a kTtnGetDispInfo
    // notification, and its answer in req.text replaces the stored text.
    if (t.flags & kTtfTextCallback) {
        ToolTipTextRequest req;
        req.hdr.hwndFrom = Handle();
        req.hdr.idFrom = t.id;
        req.hdr.code = kTtnGetDispInfo;
        if (toolWindow)
            toolWindow->Send(kWmNotify, WParam(t.id), LParam(&req.hdr));
        text = req.text;
    }
    // Empty text shows nothing and starts no timers.
    if (text.empty() || !IsWindow())
        return;
    const gfx::Font& font = *DefaultFont();
    gfx::Size ts = gfx::Canvas::MeasureText(text, font, gfx::kTextWordBreak | gfx::kTextNoPrefix, m_maxWidth);
    Size screen = Screen::ScreenSize();
    Point cur = CursorPos();
    // For example, text measuring 100x16 gives a 108x24 tip.
    int w = ts.cx + 2 * kPad + 2, h = ts.cy + 2 * kPad + 2;
    // By default the tip goes 20 px below the cursor. With kTtfCenterTip it is centred under the
    // tool's rectangle, 2 px below it.
    int x = cur.x, y = cur.y + 20;
    if (t.flags & kTtfCenterTip) {
        Rect r = ToolScreenRect(t);
        x = (r.left + r.right - w) / 2;
        y = r.bottom + 2;
    }
    // Keep the tip on screen horizontally (at 0 if it is wider than the screen), and flip it above
    // the cursor if it would run off the bottom.
    x = std::clamp(x, 0, std::max(0, screen.cx - w));
    if (y + h > screen.cy)
        y = cur.y - h - 2;
    // The state is set before SetPos so that painting triggered by showing draws this text.
    m_shownText = text;
    m_shownId = t.id;
    m_shown = true;
    SetPos(kInsertTopmost, x, y, w, h, kSwpNoActivate | kSwpShowWindow);
    Invalidate();
    NotifyHeader hdr{Handle(), t.id, kTtnShow};
    if (toolWindow)
        toolWindow->Send(kWmNotify, WParam(t.id), LParam(&hdr));
    SetTimer(kAutoPopTimer, m_autoPop);
    SetTimer(kCheckTimer, 100);
}

void ToolTip::Hide()
{
    // Both timers are stopped even when no tip is shown, so a stale one cannot fire later.
    KillTimer(kAutoPopTimer);
    KillTimer(kCheckTimer);
    if (!m_shown)
        return;
    m_shown = false;
    m_lastHide = ClockNow();
    Show(kSwHide);
    // The pop notice goes to the current tool's window, which is where ShowTip sent the show
    // notice.
    NotifyHeader hdr{Handle(), m_shownId, kTtnPop};
    if (Window* w = FromHandle(m_curWindow))
        w->Send(kWmNotify, WParam(m_shownId), LParam(&hdr));
}

void ToolTip::Pop()
{
    Hide();
}

void ToolTip::OnPaint()
{
    PaintContext pc(*this);
    PaintTip(pc.Canvas(), {ClientRect(), m_shownText});
}

// Fills with the info background and draws the wrapped text inset by kPad, with the same flags
// ShowTip measured with, so the text fits the size chosen there.
void ToolTip::PaintTip(gfx::Canvas& c, const ToolTipState& s)
{
    c.FillRect(s.rect, GetSysColor(SysColor::kInfoBk));
    c.DrawText(s.text, s.rect.Inflate(-kPad, -kPad), *DefaultFont(), GetSysColor(SysColor::kInfoText),
               gfx::kTextWordBreak | gfx::kTextNoPrefix);
}

} // namespace vel::gui
