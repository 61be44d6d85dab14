// Input routing: raw events in one queue, handed to the thread of the window
// they reach when that thread reads its messages; focus, activation,
// capture, mouse-leave tracking and the cursor.

#include "Input.h"

#include "Backend.h"
#include "Clock.h"
#include "Cursor.h"
#include "System.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace vel::gui {

using detail::System;
using Lock = System::Lock;

namespace {

bool IsPointer(InputEvent::Kind k)
{
    // Move, press, release and wheel are routed by where the pointer is (or by capture); every
    // other kind goes to the focus or active window.
    return k == InputEvent::Kind::kMove || k == InputEvent::Kind::kButtonDown ||
           k == InputEvent::Kind::kButtonUp || k == InputEvent::Kind::kWheel;
}

uint32_t ButtonVk(MouseButton b)
{
    switch (b) {
    case MouseButton::kLeft:
        return kVkLButton;
    case MouseButton::kRight:
        return kVkRButton;
    case MouseButton::kMiddle:
        return kVkMButton;
    }
    return kVkLButton;
}

// Maps a button to its press message in the client or non-client range; the up and double-click
// messages are derived from this by fixed offsets, so all three ranges depend on it.
uint32_t DownMessage(MouseButton b, bool nc)
{
    switch (b) {
    case MouseButton::kLeft:
        return nc ? kWmNcLButtonDown : kWmLButtonDown;
    case MouseButton::kRight:
        return nc ? kWmNcRButtonDown : kWmRButtonDown;
    case MouseButton::kMiddle:
        return nc ? kWmNcLButtonDown + 6 : kWmMButtonDown;
    }
    return kWmLButtonDown;
}

// Down, up and double-click follow each other in both number ranges.
uint32_t UpMessage(MouseButton b, bool nc)
{
    return DownMessage(b, nc) + 1;
}
uint32_t DblClkMessage(MouseButton b, bool nc)
{
    return DownMessage(b, nc) + 2;
}

void ApplyKeyState(detail::InputState& in, const InputEvent& ev) VEL_REQUIRES(detail::SystemMutex())
{
    using K = InputEvent::Kind;
    // A key's byte keeps the held state in bit 0x80 and a toggle in bit 1; the toggle flips only
    // on a press that starts from up, so held-key repeats do not flip it. Two separate presses of
    // a key give toggle 1, then 0.
    auto down = [&](uint32_t vk) {
        uint8_t& k = in.keys[vk & 0xFF];
        if (!(k & 0x80))
            k ^= 1;
        k |= 0x80;
    };
    // Release clears only the held bit and leaves the toggle as it is.
    auto up = [&](uint32_t vk) { in.keys[vk & 0xFF] &= uint8_t(~0x80); };
    switch (ev.kind) {
    case K::kKeyDown:
        down(ev.vk);
        break;
    case K::kKeyUp:
        up(ev.vk);
        break;
    case K::kButtonDown:
        down(ButtonVk(ev.button));
        break;
    case K::kButtonUp:
        up(ButtonVk(ev.button));
        break;
    default:
        break;
    }
    // Every pointer event also moves the recorded cursor position, even when no window takes the
    // event.
    if (IsPointer(ev.kind))
        System::SetCursorLocked(ev.pt);
}

// Tests a screen point against the window rectangle first, then against the window's region if it
// has one; the region is tested in coordinates relative to the window's top-left corner, so a
// point at screen (110, 40) in a window at (100, 30) is tested at (10, 10).
bool ContainsLocked(Window* w, Point screen)
{
    Rect wr = w->WindowRect();
    if (!wr.Contains(screen.x, screen.y))
        return false;
    Point local{screen.x - wr.left, screen.y - wr.top};
    if (auto rg = w->Region(); rg && !rg->Contains(local.x, local.y))
        return false;
    return true;
}

} // namespace

// --- Routing -------------------------------------------------------------------------------

WindowHandle detail::System::WindowFromPointLocked(Point pt, const std::vector<WindowHandle>* skip)
{
    // Windows listed in skip are passed over, which lets RouteInput look beneath windows that
    // answer hit-testing as transparent.
    auto skipped = [&](const Window* w) {
        return skip && std::find(skip->begin(), skip->end(), w->m_handle) != skip->end();
    };
    // The first top-level in TopLevels order that is visible, not minimized, not transparent and
    // contains the point wins; later ones are not considered.
    for (Window* t : TopLevels()) {
        if (!(t->m_style & kWsVisible) || (t->m_style & kWsMinimize) || (t->m_exStyle & kWsExTransparent) ||
            skipped(t) || !ContainsLocked(t, pt))
            continue;
        if (t->m_perPixel && t->m_surface) {
            // Fully transparent pixels of a per-pixel layered window let the pointer through.
            Point o = WindowOriginOnScreenLocked(t);
            // The surface lock is only tried: if it is busy, or the point falls outside the
            // bitmap, the window counts as hit rather than blocking here.
            std::unique_lock<std::recursive_mutex> g(t->m_surface->mu, std::try_to_lock);
            const gfx::Bitmap& b = t->m_surface->bitmap;
            int x = pt.x - o.x, y = pt.y - o.y;
            if (g.owns_lock() && x >= 0 && y >= 0 && x < b.Width() && y < b.Height() &&
                (b.Pixel(x, y) >> 24) == 0)
                continue;
        }
        Window* w = t;
        // Descends into children while the point stays in the current window's client area; the
        // first child that qualifies is taken. A disabled child stops the descent at its parent,
        // so the parent receives the input.
        for (;;) {
            if (w->m_style & kWsDisabled)
                break;
            Point co = ClientOriginOnScreenLocked(w);
            Rect client = w->m_client.Offset(co.x - w->m_client.left, co.y - w->m_client.top);
            if (!client.Contains(pt.x, pt.y))
                break;
            Window* next = nullptr;
            for (Window* c : w->m_children) {
                if (!(c->m_style & kWsVisible) || (c->m_exStyle & kWsExTransparent) || skipped(c) ||
                    !ContainsLocked(c, pt))
                    continue;
                next = c;
                break;
            }
            if (!next || (next->m_style & kWsDisabled))
                break;
            w = next;
        }
        // A disabled top-level is still returned here; RouteInput is what refuses its pointer
        // input.
        return w->m_handle;
    }
    return 0;
}

detail::ThreadQueue* detail::System::InputTargetLocked(WindowHandle* target)
{
    auto& in = Input();
    // Only looks at the front event and does not pop it; RouteInput pops it after checking the
    // caller owns the target.
    if (in.raw.empty())
        return nullptr;
    const InputEvent& ev = in.raw.front().first;
    WindowHandle h;
    if (IsPointer(ev.kind))
        h = in.capture ? in.capture : WindowFromPointLocked(ev.pt);
    else
        h = in.focus ? in.focus : in.active;
    Window* w = Lookup(h);
    // Returns null when the target is gone or its thread's queue is closed, and SettleInputLocked
    // then drops the event.
    if (!w || !w->m_queue || w->m_queue->closed)
        return nullptr;
    *target = h;
    return w->m_queue;
}

void detail::System::SettleInputLocked()
{
    auto& in = Input();
    // Drops front events that nobody can take until one has a taker, then wakes only that queue
    // and stops; the dropped events still update key and cursor state, and the hover is cleared,
    // so GetKeyState stays consistent.
    while (!in.raw.empty()) {
        WindowHandle h = 0;
        ThreadQueue* q = InputTargetLocked(&h);
        if (q) {
            Wake(q);
            return;
        }
        // Nobody takes it: the state still follows it.
        InputEvent ev = in.raw.front().first;
        in.raw.pop_front();
        ApplyKeyState(in, ev);
        if (IsPointer(ev.kind))
            UpdateHoverLocked(0, false);
    }
}

void detail::System::UpdateHoverLocked(WindowHandle now, bool nonClient)
{
    auto& in = Input();
    // Leave notices are one-shot: one is posted only if the old window asked to track that kind of
    // leave, and the flag is cleared so another request is needed.
    if (in.hover == now && in.hoverNonClient == nonClient)
        return;
    if (Window* old = Lookup(in.hover)) {
        if (!in.hoverNonClient && old->m_trackLeave) {
            old->m_trackLeave = false;
            PostMessageTo(in.hover, kWmMouseLeave);
        }
        if (in.hoverNonClient && old->m_trackNcLeave) {
            old->m_trackNcLeave = false;
            PostMessageTo(in.hover, kWmNcMouseLeave);
        }
    }
    in.hover = now;
    in.hoverNonClient = nonClient;
}

uint32_t detail::System::KeyFlagsLocked()
{
    auto& k = Input().keys;
    uint32_t f = 0;
    if (k[kVkLButton] & 0x80)
        f |= kMkLButton;
    if (k[kVkRButton] & 0x80)
        f |= kMkRButton;
    if (k[kVkMButton] & 0x80)
        f |= kMkMButton;
    if (k[kVkShift] & 0x80)
        f |= kMkShift;
    if (k[kVkControl] & 0x80)
        f |= kMkControl;
    return f;
}

// Called by a thread reading its messages; returns false (leaving the event queued) unless the
// front event belongs to a window on the calling thread's queue.
bool detail::System::RouteInput(Msg& out)
{
    using K = InputEvent::Kind;
    Lock lock;
    ThreadQueue* me = ExistingCurrentQueue();
    WindowHandle target = 0;
    auto& in = Input();
    if (in.raw.empty() || InputTargetLocked(&target) != me)
        return false;
    // Named copies rather than a structured binding: the lambdas below use
    // them, and clang before 16 cannot capture structured bindings.
    InputEvent ev = in.raw.front().first;
    const uint32_t time = in.raw.front().second;
    in.raw.pop_front();
    // Read before ApplyKeyState so it holds the key's state before this event, which becomes the
    // repeat bit of a key-down.
    const bool wasDown = (in.keys[ev.vk & 0xFF] & 0x80) != 0;
    ApplyKeyState(in, ev);
    // The next event may belong to another thread; waking it here keeps input flowing in order
    // across threads.
    SettleInputLocked(); // wake whoever takes the next event
    out = Msg{};
    out.time = time;
    out.pt = in.cursor;

    if (!IsPointer(ev.kind)) {
        const bool alt = (in.keys[kVkMenu] & 0x80) != 0;
        out.hwnd = target;
        if (ev.kind == K::kChar) {
            out.message = kWmChar;
            out.wParam = ev.ch;
            out.lParam = 1;
        } else if (ev.kind == K::kKeyDown) {
            // Alt held, F10, or the Alt key itself turns the key message into its system form; bit
            // 29 marks Alt held and bit 30 marks a key that was already down.
            out.message = (alt || ev.vk == kVkF10 || ev.vk == kVkMenu) ? kWmSysKeyDown : kWmKeyDown;
            out.wParam = ev.vk;
            out.lParam = LParam(1u | (alt ? 1u << 29 : 0u) | (wasDown ? 1u << 30 : 0u) |
                                (ev.textDelivered ? kKeyTextDelivered : 0u));
        } else {
            out.message = (alt || ev.vk == kVkF10 || ev.vk == kVkMenu) ? kWmSysKeyUp : kWmKeyUp;
            out.wParam = ev.vk;
            // A key-up always sets bits 30 and 31, and bit 29 when Alt is held.
            out.lParam = LParam(1u | (alt ? 1u << 29 : 0u) | 3u << 30);
        }
        return true;
    }

    const bool captured = in.capture != 0;
    WindowHandle h = target;
    // The lock is released around every SendMessageTo, because handlers run code that takes the
    // lock again.
    lock.unlock();
    int hit = kHtClient;
    if (!captured) {
        std::vector<WindowHandle> skip;
        // Walks down through at most 8 windows that hit-test as transparent; if the window beneath
        // belongs to another thread, the event is dropped rather than handed on, since it has
        // already been popped.
        for (;;) {
            hit = int(SendMessageTo(h, kWmNcHitTest, 0, PackPoint(ev.pt)));
            if (hit != kHtTransparent || skip.size() >= 8)
                break;
            skip.push_back(h);
            lock.lock();
            h = WindowFromPointLocked(ev.pt, &skip);
            Window* w = Lookup(h);
            bool mine = w && w->m_queue == me;
            lock.unlock();
            if (!mine) {
                h = 0;
                break;
            }
        }
        // A pointer event with no window under it, or one over nowhere, returns false and clears
        // the hover.
        if (h == 0 || hit == kHtNowhere || hit == kHtTransparent) {
            Lock again;
            UpdateHoverLocked(0, false);
            return false;
        }
    }
    const bool nc = hit != kHtClient;
    lock.lock();
    UpdateHoverLocked(h, nc);
    const uint32_t mk = KeyFlagsLocked();
    Window* w = Lookup(h);
    if (!w)
        return false;
    const Point co = ClientOriginOnScreenLocked(w);
    const Point client{ev.pt.x - co.x, ev.pt.y - co.y};
    const uint32_t classStyle = w->m_classStyle;
    lock.unlock();

    if (!captured) {
        // A window disabled under a modal one takes no pointer input; a
        // press brings the modal window forward instead.
        Window* top = w->TopLevel();
        // When the top-level is disabled, a press activates the first visible, enabled top-level
        // it owns, and every pointer event is then discarded.
        if (!top->IsEnabled()) {
            if (ev.kind == K::kButtonDown) {
                Window* popup = nullptr;
                {
                    Lock l2;
                    for (Window* t : TopLevels())
                        if (t->m_owner == top && (t->m_style & kWsVisible) && !(t->m_style & kWsDisabled)) {
                            popup = t;
                            break;
                        }
                }
                if (popup)
                    ActivateImpl(popup, kWaActive);
            }
            Lock l2;
            UpdateHoverLocked(0, false);
            return false;
        }
    }
    out.hwnd = h;
    // Client messages carry key flags and a client-relative point; non-client messages carry the
    // hit code and the screen point.
    auto fill = [&](uint32_t message) {
        out.message = message;
        if (nc) {
            out.wParam = WParam(hit);
            out.lParam = PackPoint(ev.pt);
        } else {
            out.wParam = mk;
            out.lParam = PackPoint(client);
        }
    };
    switch (ev.kind) {
    case K::kMove:
        // The cursor shape is asked for before each move, except under capture, where the
        // capturing window keeps control of it.
        if (!captured)
            SendMessageTo(h, kWmSetCursor, h, MakeLParam(hit, kWmMouseMove));
        fill(nc ? kWmNcMouseMove : kWmMouseMove);
        // The handlers called above may destroy the window, so the message is only delivered while
        // the handle is still valid.
        return IsWindowHandle(h);
    case K::kButtonDown: {
        const uint32_t down = DownMessage(ev.button, nc);
        if (!captured) {
            Window* top = w->TopLevel();
            // Only a press on an inactive, activatable top-level asks for mouse activation; an
            // eating answer, or the window dying, swallows the press.
            if (GetActiveWindow() != top->Handle() && !(top->ExStyle() & kWsExNoActivate)) {
                int ma = int(SendMessageTo(h, kWmMouseActivate, top->Handle(), MakeLParam(hit, down)));
                if (ma == kMaActivate || ma == kMaActivateAndEat)
                    ActivateImpl(top, kWaClickActive);
                if (ma == kMaActivateAndEat || ma == kMaNoActivateAndEat || !IsWindowHandle(h))
                    return false;
            }
            SendMessageTo(h, kWmSetCursor, h, MakeLParam(hit, down));
        }
        uint32_t message = down;
        {
            Lock l2;
            auto& click = Input().lastClick;
            Size dbl = DoubleClickSize();
            // A press becomes a double click when the window takes double clicks (non-client
            // always does), the previous press was the same button on the same window, at most 500
            // ms earlier and within half of the 4x4 box on each axis; a press at (100, 50)
            // followed 300 ms later by one at (102, 51) qualifies. The record is then reset, so a
            // third press counts as a new single click.
            bool wantsDbl = nc || (classStyle & kCsDblClks);
            if (wantsDbl && click.hwnd == h && click.message == down &&
                time - click.time <= DoubleClickTime() && std::abs(ev.pt.x - click.pt.x) <= dbl.cx / 2 &&
                std::abs(ev.pt.y - click.pt.y) <= dbl.cy / 2) {
                message = DblClkMessage(ev.button, nc);
                click = {};
            } else {
                click = {h, down, time, ev.pt};
            }
        }
        fill(message);
        return IsWindowHandle(h);
    }
    case K::kButtonUp:
        fill(UpMessage(ev.button, nc));
        return true;
    case K::kWheel:
        out.message = kWmMouseWheel;
        // Wheel messages carry the key flags and the delta in wParam, with the screen point (not
        // the client point) in lParam.
        out.wParam = MakeWParam(int(mk), ev.wheelDelta);
        out.lParam = PackPoint(ev.pt);
        return true;
    default:
        return false;
    }
}

// --- Focus, activation, capture --------------------------------------------------------------

void detail::System::ActivateImpl(Window* top, int how)
{
    WindowHandle old, now = top ? top->Handle() : 0;
    Window* oldW;
    {
        Lock lock;
        auto& in = Input();
        if (top && !Lookup(now))
            return;
        old = in.active;
        if (top)
            InsertTopLevelLocked(top, kInsertTop);
        if (old == now)
            return;
        oldW = Lookup(old);
        // Remembers which of the old window's descendants had focus, in m_lastFocus.
        if (oldW) {
            Window* f = Lookup(in.focus);
            if (f && oldW->IsAncestorOf(f))
                oldW->m_lastFocus = in.focus;
        }
        in.active = now;
        if (top)
            BackendRef().OnTopLevelChanged(now);
    }
    // Messages are sent after the lock is released, deactivation before activation; the new window
    // is only told if it survived the old one's handlers.
    if (oldW) {
        SendMessageTo(old, kWmNcActivate, 0, 0);
        SendMessageTo(old, kWmActivate, MakeWParam(kWaInactive, oldW->IsMinimized() ? 1 : 0), LParam(now));
    }
    if (top && IsWindowHandle(now)) {
        SendMessageTo(now, kWmNcActivate, 1, 0);
        SendMessageTo(now, kWmActivate, MakeWParam(how, top->IsMinimized() ? 1 : 0), LParam(old));
    }
    // Deactivating to no window clears the focus only if it lay inside the window that lost
    // activation.
    if (!top) {
        bool focusInOld;
        {
            Lock lock;
            Window* f = Lookup(Input().focus);
            focusInOld = f && oldW && oldW->IsAncestorOf(f);
        }
        if (focusInOld)
            SetFocusImpl(nullptr);
    }
}

void detail::System::SetFocusImpl(Window* w)
{
    if (w) {
        if (!w->IsWindow())
            return;
        // A window that is disabled, or lies in a disabled window (the owner
        // of a modal dialog), takes no focus: its own timers must not pull
        // the keys away from the dialog over it.
        for (Window* up = w; up; up = up->IsChild() ? up->Parent() : nullptr)
            if (!up->IsEnabled())
                return;
        Window* top = w->TopLevel();
        // Focusing a window first activates its top-level; activation handlers may destroy the
        // window, hence the second check.
        if (GetActiveWindow() != top->Handle() && !(top->ExStyle() & kWsExNoActivate))
            ActivateImpl(top, kWaActive);
        if (!w->IsWindow())
            return;
    }
    WindowHandle old, now = w ? w->Handle() : 0;
    {
        Lock lock;
        old = Input().focus;
        // Focusing the window that already has focus sends nothing.
        if (old == now)
            return;
        Input().focus = now;
    }
    if (old && IsWindowHandle(old))
        SendMessageTo(old, kWmKillFocus, now, 0);
    // WM_SETFOCUS is skipped if a kill-focus handler has already moved the focus elsewhere.
    if (now && GetFocusWindow() == now)
        SendMessageTo(now, kWmSetFocus, old, 0);
}

void detail::System::SetCaptureImpl(Window* w)
{
    WindowHandle old;
    {
        Lock lock;
        old = Input().capture;
        Input().capture = w->m_handle;
        // The hover follows the capturing window, and the backend is told which top-level holds
        // the capture.
        UpdateHoverLocked(w->m_handle, false);
        const Window* top = w;
        while (top->m_parent)
            top = top->m_parent;
        BackendRef().OnCaptureChanged(top->m_handle);
    }
    // Setting capture to the window that already holds it sends no WM_CAPTURECHANGED.
    if (old && old != w->m_handle)
        SendMessageTo(old, kWmCaptureChanged, 0, LParam(w->m_handle));
}

void detail::System::ReleaseCaptureImpl()
{
    WindowHandle old;
    Point at;
    {
        Lock lock;
        old = Input().capture;
        Input().capture = 0;
        at = Input().cursor;
        if (old)
            BackendRef().OnCaptureChanged(0);
    }
    if (!old)
        return;
    SendMessageTo(old, kWmCaptureChanged, 0, 0);
    // The pointer may now be over another window: let a move tell.
    InputEvent ev;
    ev.kind = InputEvent::Kind::kMove;
    ev.pt = at;
    // A synthetic move at the last cursor position lets the window now under the pointer get hover
    // and cursor updates without the pointer moving.
    InjectInput(ev);
}

// Clears every routing reference to a window being destroyed, including the last click, so a new
// window with a reused handle cannot inherit a double click.
void detail::System::ForgetWindowLocked(Window* w)
{
    auto& in = Input();
    WindowHandle h = w->m_handle;
    if (in.focus == h)
        in.focus = 0;
    if (in.active == h)
        in.active = 0;
    if (in.capture == h)
        in.capture = 0;
    if (in.hover == h)
        in.hover = 0;
    if (in.lastClick.hwnd == h)
        in.lastClick = {};
}

// --- Public functions ----------------------------------------------------------------------------

void InjectInput(const InputEvent& event)
{
    Lock lock;
    // Each event is stamped with MessageTime() as it enters; double clicks are timed from these
    // stamps, not from delivery.
    System::Input().raw.emplace_back(event, MessageTime());
    System::SettleInputLocked();
    System::NotifyIdleWatchers();
}

size_t PendingInputCount()
{
    Lock lock;
    return System::Input().raw.size();
}

int16_t GetKeyState(uint32_t vk)
{
    Lock lock;
    uint8_t k = System::Input().keys[vk & 0xFF];
    // Packs the held bit as 0x8000 and the toggle as bit 1, matching the state kept by
    // ApplyKeyState.
    return int16_t(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

bool IsKeyDown(uint32_t vk)
{
    return (GetKeyState(vk) & 0x8000) != 0;
}

Point CursorPos()
{
    Lock lock;
    return System::Input().cursor;
}

WindowHandle GetFocusWindow()
{
    Lock lock;
    return System::Input().focus;
}

WindowHandle GetActiveWindow()
{
    Lock lock;
    return System::Input().active;
}

WindowHandle GetCaptureWindow()
{
    Lock lock;
    return System::Input().capture;
}

void SetFocusWindow(WindowHandle window)
{
    if (window == 0) {
        System::SetFocusImpl(nullptr);
        return;
    }
    Window* w = Window::FromHandle(window);
    if (!w)
        return;
    // Focus changes run on the window's owner thread; the handle is checked again there because
    // the window may be destroyed before the call runs.
    System::RunOnOwner(w, [w, window] {
        if (IsWindowHandle(window))
            System::SetFocusImpl(w);
    });
}

bool SetActiveWindow(WindowHandle window)
{
    Window* w = Window::FromHandle(window);
    // Only top-level windows can be activated; children are refused with false.
    if (!w || w->IsChild())
        return false;
    return System::RunOnOwner(w, [w, window] {
        if (IsWindowHandle(window))
            System::ActivateImpl(w, kWaActive);
    });
}

bool ReleaseCapture()
{
    System::ReleaseCaptureImpl();
    return true;
}

uint32_t DoubleClickTime()
{
    return 500;
}
Size DoubleClickSize()
{
    return {4, 4};
}
uint32_t HoverTime()
{
    return 400;
}

// --- Cursors -----------------------------------------------------------------------------------------

CursorRef Cursor::System(SystemCursor kind)
{
    // One shared cursor per system kind, built once on first use; kind must be no greater than
    // kAppStarting.
    static CursorRef all[int(SystemCursor::kAppStarting) + 1];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i <= int(SystemCursor::kAppStarting); ++i)
            all[i] = std::make_shared<Cursor>(SystemCursor(i), nullptr);
    });
    return all[int(kind)];
}

CursorRef Cursor::FromIcon(gfx::Icon icon)
{
    return std::make_shared<Cursor>(SystemCursor::kArrow, std::make_shared<gfx::Icon>(std::move(icon)));
}

CursorRef LoadCursorResource(res::Module module, uint32_t id)
{
    static std::mutex mu;
    // Loaded cursors are cached by module and id, so repeated loads return the same object;
    // lookups that fail are not cached and are retried on each call.
    static auto* cache = new std::map<std::pair<res::Module, uint32_t>, CursorRef>;
    // A null module means the main module, and the key is built afterwards, so both forms share
    // one cache entry.
    if (!module)
        module = res::MainModule();
    std::lock_guard<std::mutex> g(mu);
    auto key = std::make_pair(module, id);
    if (auto it = cache->find(key); it != cache->end())
        return it->second;
    auto bytes = res::Find(module, "cursor", id);
    if (!bytes)
        return nullptr;
    auto icon =
        gfx::DecodeIcon(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!icon)
        return nullptr;
    CursorRef c = Cursor::FromIcon(std::move(*icon));
    (*cache)[key] = c;
    return c;
}

CursorRef CurrentCursor()
{
    Lock lock;
    CursorRef c = System::Input().cursorShape;
    // No shape set means the arrow.
    return c ? c : Cursor::System(SystemCursor::kArrow);
}

CursorRef SetCursor(CursorRef cursor)
{
    Lock lock;
    CursorRef prev = System::Input().cursorShape;
    // The previous shape is reported as the arrow when none was set, and the backend is only told
    // when the shape object changes.
    if (!prev)
        prev = Cursor::System(SystemCursor::kArrow);
    System::Input().cursorShape = cursor;
    if (cursor != prev)
        System::BackendRef().OnCursorChanged(cursor ? cursor : Cursor::System(SystemCursor::kArrow));
    return prev;
}

} // namespace vel::gui
