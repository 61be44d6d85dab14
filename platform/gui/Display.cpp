// The inbound half of a display backend: what the display reports back,
// carried to the owner thread of each window by handle, never waiting for
// it; and the read-only view of top-level windows a display mirrors.

#include "Backend.h"
#include "Clipboard.h"
#include "Input.h"
#include "MessageLoop.h"
#include "System.h"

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

// The window under the point that takes dropped files, or 0.
WindowHandle DropTargetAt(Point screen)
{
    Lock lock;
    Window* w = System::Lookup(System::WindowFromPointLocked(screen));
    while (w && !(w->ExStyle() & kWsExAcceptFiles))
        w = w->IsChild() ? w->Parent() : nullptr;
    return w ? w->Handle() : 0;
}

} // namespace

namespace display {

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

bool AcceptsFiles(Point screen)
{
    return DropTargetAt(screen) != 0;
}

bool DropFiles(Point screen, std::vector<std::u16string> files)
{
    WindowHandle target = DropTargetAt(screen);
    if (!target || files.empty())
        return false;
    auto* record = new DroppedFiles;
    {
        Lock lock;
        Window* w = System::Lookup(target);
        record->point = w ? w->ScreenToClient(screen) : screen;
    }
    record->files = std::move(files);
    std::unique_ptr<DroppedFiles> owned(record);
    return PostTask(WindowThread(target), [target, owned = std::shared_ptr<DroppedFiles>(std::move(owned))] {
        SendMessageTo(target, kWmDropFiles, WParam(owned.get()), 0);
    });
}

} // namespace display

} // namespace vel::gui
