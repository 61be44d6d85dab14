#pragma once
// Where the windows are shown and where input comes from. The window
// system tells the backend what changed among the top-level windows; a
// display backend mirrors them (an X11 backend maps each top-level window to
// a real window, uploads the composited pixels of its tree on damage, and
// feeds the real pointer and keyboard to InjectInput). The headless backend,
// the default, shows nothing: the screen is composited on demand, and input
// comes from the robot.
//
// Outbound (window system -> backend): the On* calls come from any thread
// with the window system's lock held: a backend records what it must do and
// does it on its own thread, and never calls back into the window system
// from inside them. The few calls that answer something (BeginMoveSize,
// ReadForeignClipboard, SetForeignOwner) come without the lock and may wait
// for the display.
//
// Inbound (display -> window system): what the display reports back goes
// through the functions of namespace `display` below, from the backend's own
// thread. Each is carried to the owner thread of the window it concerns by
// handle and never waits for that thread, so a UI thread that waits for the
// backend (reading another program's clipboard) cannot deadlock with it.

#include "Cursor.h"
#include "Messages.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Region.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::gui {

class DataObject;

class Backend
{
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Shown, hidden, moved, resized, reshaped, re-stacked, retitled, activated.
    virtual void OnTopLevelChanged(WindowHandle topLevel) {}
    virtual void OnTopLevelDestroyed(WindowHandle topLevel) {}
    // Pixels of the window's tree changed (rectangle in its window coordinates).
    virtual void OnSurfaceDamaged(WindowHandle topLevel, const Rect& rect) {}
    virtual void OnCursorChanged(const CursorRef& cursor) {}
    // The capture moved to a window of this top level (0: released); a
    // display grabs its pointer meanwhile, so a drag that leaves the window
    // keeps reporting.
    virtual void OnCaptureChanged(WindowHandle topLevel) {}
    // The process replaced the clipboard's contents: a display offers them
    // to other programs.
    virtual void OnClipboardChanged() {}

    // A window that draws its own frame is being moved (edge 0) or sized
    // (a kWmsz* edge) from its caption or edge, with the button down at
    // `screen`. True when the display's window manager does it (the window
    // system then hears the new place through display::Moved); false runs
    // the window system's own loop.
    virtual bool BeginMoveSize(WindowHandle topLevel, int edge, Point screen) { return false; }
    // Another program's clipboard data in a clipboard format; nullopt when
    // no other program offers it.
    virtual std::optional<std::string> ReadForeignClipboard(uint32_t format) { return std::nullopt; }
    // Makes a top-level window transient for, and modal to, a window of
    // another program named by the display's own id; false when the display
    // has no such window.
    virtual bool SetForeignOwner(WindowHandle topLevel, uintptr_t foreignWindow) { return false; }
    // A drag of this process over no window of it, where the display may
    // have another program: the effect that program answers (at most what
    // `allowed` has; kDropEffectNone when none takes the data). With `drop`
    // the data is dropped there and the effect it performed comes back.
    virtual uint32_t DragToOtherProgram(const std::shared_ptr<DataObject>& data, Point screen,
                                        uint32_t allowed, bool drop)
    {
        return 0;
    }
    // The drag left the other programs, or ended without a drop there.
    virtual void DragToOtherProgramEnded() {}
    // The display's whole screen as it shows now, other programs' windows
    // included (any thread); nullopt where the window system's own screen
    // is all there is.
    virtual std::optional<gfx::Bitmap> GrabDisplay() { return std::nullopt; }
    // Memory for the surface of a top-level window of `width` x `height`
    // that the display reads without a copy (shared with its server; see
    // UploadOwnSurface), all its pixels 0; null: ordinary memory. Called on
    // any thread with the window system's lock held, so it only allocates.
    virtual std::shared_ptr<gfx::PixelMemory> NewSurfaceMemory(int width, int height) { return nullptr; }
    // Waits (real time, without the window system's lock) until what the
    // display had sent when called has reached the window system as input;
    // false when it could not. The robot's wait for an idle UI calls it
    // first, so real input injected into the display counts as sent.
    virtual bool WaitForDisplay(uint32_t timeoutMs) { return true; }
};

class HeadlessBackend : public Backend
{
public:
    const char* Name() const override { return "headless"; }
    void OnTopLevelChanged(WindowHandle) override { ++m_changes; }
    void OnSurfaceDamaged(WindowHandle, const Rect&) override { ++m_damage; }
    // Counters for tests and benchmarks.
    uint64_t Changes() const { return m_changes; }
    uint64_t Damage() const { return m_damage; }

private:
    std::atomic<uint64_t> m_changes{0};
    std::atomic<uint64_t> m_damage{0};
};

// The backend in use (the headless one unless another was set).
Backend& CurrentBackend();
// Replaces the backend; the old one is kept alive until the process ends,
// since a call into it may still be running on another thread.
void SetBackend(std::unique_ptr<Backend> backend);

// Whether a window shown now can be seen or driven by anyone: a display
// backend is in use, or a test or the demo said that it drives the headless
// screen. Code that would otherwise wait on a modal window nobody can see
// (a message box of a library running in a console host) asks this first.
bool ScreenAvailable();
// A test or the demo drives the headless screen (robot input, snapshots).
void SetHeadlessScreenDriven(bool driven);

// What a display needs to know of one top-level window, read at one moment.
struct TopLevelState
{
    Rect rect; // screen coordinates
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::u16string text;
    std::optional<gfx::Region> region; // window coordinates; nullopt: the rectangle
    WindowHandle owner = 0;            // the owner's top-level window
    uint8_t alpha = 255;               // constant alpha of a layered window
    bool perPixel = false;             // shows a per-pixel alpha bitmap
    bool visible = false;
    bool minimized = false;
    bool active = false;
    // The window's icons for the display's task bar and switcher: the large
    // one, and the small one (the large one where it has none); null: none.
    std::shared_ptr<const gfx::Bitmap> bigIcon, smallIcon;
};
// Nullopt when the handle is not a live top-level window.
std::optional<TopLevelState> DescribeTopLevel(WindowHandle topLevel);
// Composites the part `area` (window coordinates, clipped to the window) of
// a top-level window's tree into 32-bit premultiplied pixels, `area`'s
// top-left at `pixels`, rows `stride` pixels apart. Pixels outside the
// window's shape become transparent; a constant layered alpha is left to
// the display. False when the window is gone.
// With `within` (window coordinates), only the pixels inside it are written.
bool ComposeTopLevel(WindowHandle topLevel, const Rect& area, uint32_t* pixels, int stride,
                     const gfx::Region* within = nullptr);
// Where a top-level window's own surface lives in memory from the backend's
// NewSurfaceMemory, the part of `area` (window coordinates) where that
// surface shows as it is (inside the window's shape, no child over it) need
// not be composed: `upload` is called with the memory (the surface's size,
// rows without padding) and that part, while nobody paints the surface, and
// answers whether it sent it. Returns the part sent (empty: compose all).
gfx::Region UploadOwnSurface(
    WindowHandle topLevel, const Rect& area,
    const std::function<bool(gfx::PixelMemory& memory, Size size, const gfx::Region& part)>& upload);

// A key event whose text the display delivers as characters of its own
// (from its input method) carries this bit in lParam, so TranslateMessage
// does not make a second character of it.
inline constexpr uint32_t kKeyTextDelivered = 1u << 25;

namespace display {
// The window manager moved or resized a window (screen coordinates).
void Moved(WindowHandle topLevel, const Rect& rect);
// The window manager asked to close a window (WM_SYSCOMMAND SC_CLOSE).
void CloseRequested(WindowHandle topLevel);
// The window manager minimised or restored a window.
void Minimized(WindowHandle topLevel, bool minimized);
// The display's keyboard focus came to a top-level window of this process,
// or left them all (0).
void FocusChanged(WindowHandle topLevel);
// Text from the input method, one WM_CHAR per UTF-16 unit to the focus.
void Text(std::u16string_view text);
// Another program took the clipboard: the process's own contents go.
void ClipboardTakenByOtherProgram();
// A drag from another program: the drop targets (DragDrop.h) under the
// pointer see enter, over, leave and drop as in a drag inside the process,
// on their windows' threads. Each answer (the effect the target performs,
// kDropEffectNone when there is none) comes back later through `answer`,
// called on that thread, so the display never waits for a UI thread.
void DragOver(std::shared_ptr<DataObject> data, Point screen, uint32_t allowed,
              std::function<void(uint32_t effect)> answer);
void DragLeave();
void Drop(std::shared_ptr<DataObject> data, Point screen, uint32_t allowed,
          std::function<void(uint32_t effect)> answer);
} // namespace display

} // namespace vel::gui
