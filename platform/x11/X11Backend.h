#pragma once
// The X11 display backend: the window system's top-level windows as real
// X windows, and the display's input, window manager, clipboard and file
// drops fed back into the window system.
//
// Each visible top-level window gets one X window, always undecorated
// (Motif hints), because the window system draws every frame itself;
// popups that never activate (menus, tooltips, drop-down lists) are
// override-redirect. Shapes go through the Shape extension; pixels are
// composited from the window's tree on damage and uploaded through MIT-SHM,
// or a plain image upload where shared memory is not available. A layered
// window gets a 32-bit ARGB visual when a compositing manager runs (else a
// per-pixel window is shaped by its alpha). Titles are UTF-8 properties; an
// owner makes the window transient for the owner's X window.
//
// Threads: one backend thread owns the X connection and does everything X.
// The window system's calls (any thread, its lock held) only record what
// changed and wake that thread; the calls that answer something (moving by
// the window manager, another program's clipboard, a foreign owner) hand a
// task to it and wait for the answer, never with the window system's lock.
// What the display reports goes back through gui::display, which never
// waits for a UI thread. Lock order: window system lock, then m_mu; the
// backend thread takes the window system's lock only without m_mu held.
//
//   pending changes --(wake)--> backend thread: X events in, then
//   windows synced, damage composited and uploaded, XSync, Flush waiters told

#include "platform/gui/Backend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace vel::x11 {

struct X11Options
{
    bool useShm = true; // false: plain uploads only
    // Top-level windows' surfaces in memory shared with the server, which
    // then reads them without a copy (with useShm only).
    bool sharedSurfaces = true;
};

struct ShmLink;

class X11Backend final : public gui::Backend
{
public:
    using Options = X11Options;
    // Connects to the display (null: $DISPLAY) and starts the backend
    // thread; null when the display cannot be reached.
    static std::unique_ptr<X11Backend> Connect(const char* displayName = nullptr, Options options = {});
    ~X11Backend() override;
    // Ends the backend thread and closes the connection (its X windows go
    // with it); what the window system reports afterwards is ignored.
    void Disconnect();

    const char* Name() const override { return "x11"; }
    void OnTopLevelChanged(gui::WindowHandle topLevel) override;
    void OnTopLevelDestroyed(gui::WindowHandle topLevel) override;
    void OnSurfaceDamaged(gui::WindowHandle topLevel, const gui::Rect& rect) override;
    void OnCursorChanged(const gui::CursorRef& cursor) override;
    void OnCaptureChanged(gui::WindowHandle topLevel) override;
    void OnClipboardChanged() override;
    bool BeginMoveSize(gui::WindowHandle topLevel, int edge, gui::Point screen) override;
    std::optional<std::string> ReadForeignClipboard(uint32_t format) override;
    bool SetForeignOwner(gui::WindowHandle topLevel, uintptr_t foreignWindow) override;
    uint32_t DragToOtherProgram(const std::shared_ptr<gui::DataObject>& data, gui::Point screen,
                                uint32_t allowed, bool drop) override;
    void DragToOtherProgramEnded() override;
    std::optional<gfx::Bitmap> GrabDisplay() override;
    std::shared_ptr<gfx::PixelMemory> NewSurfaceMemory(int width, int height) override;

    // Waits (real time) until everything reported so far has reached the X
    // server; false on time-out or when the connection is gone.
    // With `roundTrip`, also every event the server sent before the call
    // has been handled (input injected into the window system).
    bool Flush(uint32_t timeoutMs = 5000, bool roundTrip = false);
    bool WaitForDisplay(uint32_t timeoutMs) override { return Flush(timeoutMs, true); }
    // The X window of a top-level window (0: none yet).
    unsigned long NativeWindow(gui::WindowHandle topLevel);
    // Whether pixels go through shared memory, and whether a compositing
    // manager runs.
    bool UsesShm() const { return m_shm; }
    bool HasCompositor() const { return m_compositor; }
    // Pixels uploaded so far, and how many of them the server read straight
    // from a window's surface.
    uint64_t UploadedPixels() const { return m_uploaded.load(); }
    uint64_t SharedSurfacePixels() const { return m_sharedUploaded.load(); }
    // Selection transfers to or from other programs that went in pieces
    // (INCR, for data larger than one request), so far.
    uint64_t PieceTransfers() const;
    bool Connected() const { return !m_dead.load(); }

    // Runs `task` on the backend thread later (any thread; never waits).
    void Enqueue(std::function<void()> task);

    struct Impl;

private:
    X11Backend() = default;
    void Wake();
    // Xlib's handler for a connection that broke (the server ended): where
    // Xlib would end the whole process, the backend only stops.
    static void DisplayLost(::_XDisplay* dpy, void* backend);
    // Runs `task` on the backend thread and waits for it.
    bool RunOnThread(std::function<void()> task, uint32_t timeoutMs = 2000);
    void ThreadMain();

    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_shm{false};
    std::atomic<bool> m_sharedSurfaces{false};
    std::shared_ptr<ShmLink> m_link;
    bool m_compositor = false;
    std::atomic<uint64_t> m_uploaded{0};
    std::atomic<uint64_t> m_sharedUploaded{0};
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_lost{false}; // the connection broke: no X call may touch it again

    // Pending work, guarded by m_mu.
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::set<gui::WindowHandle> m_changed;
    std::set<gui::WindowHandle> m_destroyed;
    std::map<gui::WindowHandle, gui::Rect> m_damage;
    gui::CursorRef m_cursor;
    bool m_cursorChanged = false;
    gui::WindowHandle m_capture = 0;
    bool m_captureChanged = false;
    bool m_clipboardChanged = false;
    std::vector<std::function<void()>> m_tasks;
    uint64_t m_flushWanted = 0;
    bool m_roundTripWanted = false;
    uint64_t m_flushDone = 0;
};

// How this process shows its windows, chosen once at start from
// VEL_BACKEND (headless, x11 or none) and the display.
enum class BackendChoice
{
    kHeadless, // the headless screen, driven by a test, the demo or the robot
    kX11,      // real windows on the X display
    kNone,     // no display and nothing chosen: nothing may wait for a user
};
// Chooses and installs the backend on the first call; later calls return
// the same choice. Unset VEL_BACKEND: X11 when $DISPLAY is reachable, else
// none. VEL_BACKEND=x11 without a reachable display is none too.
BackendChoice ChooseBackend();
// The X11 backend in use, or null.
X11Backend* CurrentX11Backend();

} // namespace vel::x11
