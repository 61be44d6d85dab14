// The inbound half of a display backend: what the display reports back,
// carried to the owner thread of each window by handle, never waiting for
// it; and the read-only view of top-level windows a display mirrors.

#include "Backend.h"
#include "Clipboard.h"
#include "DragDrop.h"
#include "Input.h"
#include "MessageLoop.h"
#include "System.h"

#include <mutex>
#include <utility>

namespace vel::gui {

using detail::System;
using Lock = System::Lock;

std::optional<TopLevelState> DescribeTopLevel(WindowHandle topLevel)
{
    Lock lock;
    Window* w = System::Lookup(topLevel);
    if (!w || w->IsChild())
        return std::nullopt;
    TopLevelState s;
    s.rect = w->WindowRect();
    s.style = w->Style();
    s.exStyle = w->ExStyle();
    s.text = w->Text();
    s.region = w->Region();
    if (Window* o = w->Owner())
        s.owner = o->TopLevel()->Handle();
    s.alpha = (s.exStyle & kWsExLayered) ? w->LayeredAlpha() : 255;
    s.perPixel = w->IsPerPixelLayered();
    s.visible = (s.style & kWsVisible) != 0;
    s.minimized = (s.style & kWsMinimize) != 0;
    s.active = System::Input().active == topLevel;
    s.bigIcon = w->WindowIcon(true);
    s.smallIcon = w->WindowIcon(false);
    return s;
}

namespace {

// Runs `task` on the window's thread, later, if the window still lives then.
void Later(WindowHandle h, std::function<void(Window&)> task)
{
    ThreadId thread = WindowThread(h);
    if (!thread)
        return;
    PostTask(thread, [h, task = std::move(task)] {
        if (Window* w = Window::FromHandle(h))
            task(*w);
    });
}

// The target window of the drag from another program now under way.
std::mutex g_dragMu;
WindowHandle g_dragTarget = 0;

DragInfo ExternalInfo(Point screen, uint32_t allowed)
{
    DragInfo info;
    info.keyState = kMkLButton;
    info.screen = screen;
    info.allowed = allowed;
    info.suggested = (allowed & kDropEffectCopy) ? kDropEffectCopy : (allowed & kDropEffectMove);
    return info;
}

// Tells the target of a window, on its thread, that the drag left it.
void LeaveTarget(WindowHandle window)
{
    if (!window)
        return;
    if (ThreadId t = WindowThread(window))
        PostTask(t, [window] {
            if (DropTarget* target = IsWindowHandle(window) ? DropTargetOf(window) : nullptr)
                target->OnDragLeave();
        });
}

// Runs the drag's step for the point on the thread of the window under it:
// finds the target, enters it when it is new (leaving the old one), then
// `step` gives the answer.
void AtPoint(Point screen, std::function<uint32_t(DropTarget&, bool entered)> step,
             std::function<void(uint32_t)> answer, bool last)
{
    WindowHandle under = WindowFromPoint(screen);
    ThreadId thread = under ? WindowThread(under) : 0;
    auto none = [&] {
        WindowHandle old;
        {
            std::lock_guard<std::mutex> g(g_dragMu);
            old = std::exchange(g_dragTarget, 0);
        }
        LeaveTarget(old);
        answer(kDropEffectNone);
    };
    if (!thread) {
        none();
        return;
    }
    bool posted = PostTask(thread, [under, step, answer, last] {
        WindowHandle now = DropTargetWindowFor(under);
        WindowHandle old;
        {
            std::lock_guard<std::mutex> g(g_dragMu);
            old = std::exchange(g_dragTarget, last ? 0 : now);
        }
        if (old && old != now)
            LeaveTarget(old);
        DropTarget* target = now ? DropTargetOf(now) : nullptr;
        answer(target ? step(*target, old != now) : kDropEffectNone);
    });
    if (!posted)
        none();
}

} // namespace

namespace display {

void DragOver(DataObjectRef data, Point screen, uint32_t allowed, std::function<void(uint32_t)> answer)
{
    AtPoint(
        screen,
        [data, screen, allowed](DropTarget& t, bool entered) {
            DragInfo info = ExternalInfo(screen, allowed);
            return (entered ? t.OnDragEnter(*data, info) : t.OnDragOver(info)) & allowed;
        },
        std::move(answer), false);
}

void DragLeave()
{
    WindowHandle old;
    {
        std::lock_guard<std::mutex> g(g_dragMu);
        old = std::exchange(g_dragTarget, 0);
    }
    LeaveTarget(old);
}

void Drop(DataObjectRef data, Point screen, uint32_t allowed, std::function<void(uint32_t)> answer)
{
    AtPoint(
        screen,
        [data, screen, allowed](DropTarget& t, bool entered) -> uint32_t {
            DragInfo info = ExternalInfo(screen, allowed);
            if (entered && (t.OnDragEnter(*data, info) & allowed) == kDropEffectNone) {
                t.OnDragLeave();
                return kDropEffectNone;
            }
            return t.OnDrop(data, info) & allowed;
        },
        std::move(answer), true);
}

void Moved(WindowHandle topLevel, const Rect& rect)
{
    Later(topLevel, [rect](Window& w) {
        if (w.WindowRect() != rect && !w.IsMinimized())
            w.SetPos(0, rect.left, rect.top, rect.Width(), rect.Height(), kSwpNoZOrder | kSwpNoActivate);
    });
}

void CloseRequested(WindowHandle topLevel)
{
    PostMessageTo(topLevel, kWmSysCommand, kScClose, 0);
}

void Minimized(WindowHandle topLevel, bool minimized)
{
    Later(topLevel, [minimized](Window& w) {
        if (w.IsMinimized() != minimized)
            w.Show(minimized ? kSwMinimize : kSwRestore);
    });
}

void FocusChanged(WindowHandle topLevel)
{
    if (topLevel) {
        Later(topLevel, [](Window& w) {
            if (GetActiveWindow() != w.Handle() && w.IsEnabled())
                System::ActivateImpl(&w, kWaActive);
        });
        return;
    }
    WindowHandle active = GetActiveWindow();
    if (active)
        Later(active, [](Window& w) {
            if (GetActiveWindow() == w.Handle())
                System::ActivateImpl(nullptr, kWaInactive);
        });
}

void Text(std::u16string_view text)
{
    for (char16_t ch : text) {
        InputEvent e;
        e.kind = InputEvent::Kind::kChar;
        e.ch = ch;
        InjectInput(e);
    }
}

void ClipboardTakenByOtherProgram()
{
    Clipboard::ForgetOwnContents();
}

} // namespace display

} // namespace vel::gui
