/*
 * Drives the UI the way a test does. Each pointer, key and text action is built as an InputEvent
 * and injected, and when m_wait is set it is followed by a wait until the windows and the display
 * are idle. AdvanceTime moves a manual clock forward one due timer at a time, letting each timer's
 * effects settle before time moves on. UiThread runs a message loop on a thread of its own,
 * publishes that thread's id before its constructor returns, and destroys that thread's top-level
 * windows on the thread itself before joining it.
 */
#include "Robot.h"

#include "Backend.h"

#include "Clock.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace vel::gui {

void Robot::Inject(const InputEvent& e)
{
    InjectInput(e);
    Step();
}

void Robot::Step()
{
    if (m_wait)
        WaitIdle();
}

// A timeout clears m_allIdle and prints the queue description to stderr. The result is still
// returned, so the caller decides whether to go on.
bool Robot::WaitIdle(uint32_t timeoutMs)
{
    // Input the display had sent reaches the windows first; what they
    // painted meanwhile reaches the display last.
    CurrentBackend().WaitForDisplay(timeoutMs);
    bool ok = WaitUntilIdle(timeoutMs);
    CurrentBackend().WaitForDisplay(timeoutMs);
    if (!ok) {
        m_allIdle = false;
        std::fprintf(stderr, "[robot] the UI did not become idle within %u ms\n%s", timeoutMs,
                     DescribeQueues().c_str());
    }
    return ok;
}

void Robot::MoveTo(Point screen)
{
    InputEvent e;
    e.kind = InputEvent::Kind::kMove;
    e.pt = screen;
    Inject(e);
}

void Robot::Press(MouseButton button)
{
    InputEvent e;
    e.kind = InputEvent::Kind::kButtonDown;
    e.pt = CursorPos();
    e.button = button;
    Inject(e);
}

void Robot::Release(MouseButton button)
{
    InputEvent e;
    e.kind = InputEvent::Kind::kButtonUp;
    e.pt = CursorPos();
    e.button = button;
    Inject(e);
}

// The press and release carry `screen` itself, whereas Press and Release read CursorPos().
void Robot::Click(Point screen, MouseButton button)
{
    MoveTo(screen);
    InputEvent e;
    e.pt = screen;
    e.button = button;
    e.kind = InputEvent::Kind::kButtonDown;
    Inject(e);
    e.kind = InputEvent::Kind::kButtonUp;
    Inject(e);
}

// Two full clicks at the same point, each with Click's default button.
void Robot::DoubleClick(Point screen)
{
    Click(screen);
    Click(screen);
}

void Robot::Drag(Point from, Point to, int steps, MouseButton button)
{
    MoveTo(from);
    InputEvent e;
    e.pt = from;
    e.button = button;
    e.kind = InputEvent::Kind::kButtonDown;
    Inject(e);
    // Clamped so the divisions below are never by zero. From (0,0) to (10,5) with 2 steps, the
    // moves land at (5,2) and then (10,5), since integer division truncates; the last move always
    // lands exactly on `to`.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        InputEvent m;
        m.kind = InputEvent::Kind::kMove;
        m.pt = {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        Inject(m);
    }
    e.pt = to;
    e.kind = InputEvent::Kind::kButtonUp;
    Inject(e);
}

void Robot::Wheel(Point screen, int notches)
{
    MoveTo(screen);
    InputEvent e;
    e.kind = InputEvent::Kind::kWheel;
    e.pt = screen;
    // Negative notches give a negative delta.
    e.wheelDelta = notches * kWheelDelta;
    Inject(e);
}

void Robot::KeyDown(uint32_t vk)
{
    InputEvent e;
    e.kind = InputEvent::Kind::kKeyDown;
    e.vk = vk;
    Inject(e);
}

void Robot::KeyUp(uint32_t vk)
{
    InputEvent e;
    e.kind = InputEvent::Kind::kKeyUp;
    e.vk = vk;
    Inject(e);
}

void Robot::Key(uint32_t vk, uint32_t modifiers)
{
    // Modifiers go down in the order Ctrl, Shift, Alt and come up in the reverse order, so they
    // nest around the key.
    if (modifiers & kModCtrl)
        KeyDown(kVkControl);
    if (modifiers & kModShift)
        KeyDown(kVkShift);
    if (modifiers & kModAlt)
        KeyDown(kVkMenu);
    KeyDown(vk);
    KeyUp(vk);
    if (modifiers & kModAlt)
        KeyUp(kVkMenu);
    if (modifiers & kModShift)
        KeyUp(kVkShift);
    if (modifiers & kModCtrl)
        KeyUp(kVkControl);
}

void Robot::Text(std::u16string_view text)
{
    // One kChar event per UTF-16 unit, so a surrogate pair is sent as two events. No key down or
    // key up events are sent.
    for (char16_t c : text) {
        InputEvent e;
        e.kind = InputEvent::Kind::kChar;
        e.ch = c;
        Inject(e);
    }
}

void Robot::AdvanceTime(uint32_t ms)
{
    // Without a manual clock the call returns at once, without waiting for idle.
    if (!IsManualClock())
        return;
    WaitIdle();
    const uint64_t target = ClockNow() + ms;
    // With a target of now+100 and timers due at +30 and +70, the clock advances 30, waits,
    // advances 40, waits, and the last 30 is added after the loop.
    for (;;) {
        uint64_t next = NextTimerDue();
        uint64_t now = ClockNow();
        // A zero from NextTimerDue ends the loop the same way as a timer due past the target.
        if (next == 0 || next > target)
            break;
        if (next <= now) {
            // Due and still not handled after waiting: its thread does not
            // read messages. Time goes on without it.
            break;
        }
        AdvanceClock(next - now);
        WaitIdle();
    }
    // Adds the time left after the last timer, or the whole of ms when no timer was due.
    if (ClockNow() < target)
        AdvanceClock(target - ClockNow());
    WaitIdle();
}

Point Robot::CenterOf(WindowHandle window)
{
    Rect r = WindowRectOf(window);
    // Integer midpoint: left 10 and right 21 give 15.
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

Point Robot::ClientPoint(WindowHandle window, Point client)
{
    Window* w = Window::FromHandle(window);
    // A handle with no Window gives the point back unchanged.
    return w ? w->ClientToScreen(client) : client;
}

Point Robot::CenterOfClientRect(WindowHandle window, const Rect& r)
{
    return ClientPoint(window, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// --- UiThread --------------------------------------------------------------------------------

UiThread::UiThread()
{
    // The constructor blocks on these until the new thread has stored m_id, so Post and the
    // destructor never see an unset id.
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    m_thread = std::thread([&] {
        ThreadId id = CurrentThreadId();
        {
            // Notified under the lock: the waiter owns the condition and
            // ends it as soon as it sees `ready`.
            std::lock_guard<std::mutex> g(m);
            m_id = id;
            ready = true;
            cv.notify_all();
        }
        RunMessageLoop();
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return ready; });
}

UiThread::~UiThread()
{
    ThreadId id = m_id;
    // Runs on the UI thread itself: it destroys that thread's top-level windows, then posts quit
    // so that RunMessageLoop returns and the join below can finish.
    InvokeOnThread(id, [id] {
        for (WindowHandle h : TopLevelWindows())
            if (WindowThread(h) == id)
                if (Window* w = Window::FromHandle(h))
                    w->Destroy();
        PostQuitMessage(0);
    });
    m_thread.join();
}

void UiThread::Post(std::function<void()> f)
{
    // Queues f for the thread whose id the constructor published.
    PostTask(m_id, std::move(f));
}

} // namespace vel::gui
