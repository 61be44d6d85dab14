#pragma once
// Internal to platform/gui: the process-wide state of the window system and
// the operations the public classes share.
//
// Locking, decided once for the whole window system:
// - One lock (recursive) guards the window tree, every queue's sent
//   messages, timers and counters, and the input state; handlers never run
//   with it held, and a thread waits on its queue only at lock depth one.
// - That lock is a checked capability as well (SystemMutex(), taken only
//   through the scoped System::Lock): what it guards is marked
//   VEL_GUARDED_BY(SystemMutex()), and a function that expects it held
//   (the ...Locked ones) VEL_REQUIRES(SystemMutex()), so clang's
//   -Wthread-safety proves each touch holds it. Why: the lock is taken in
//   some hundred places and dropped around every handler; a forgotten lock
//   is a data race that shows only under load, while the analysis finds it
//   at compile time. Data read on purpose without it (a thread's own
//   windows, counters mirrored into atomics) is left unmarked and says why.
// - A queue's posted messages have a lock of their own (postMu), so that
//   posting from another thread does not take the window system's lock: the
//   poster finds the queue through the post-target table (its own
//   reader/writer lock), pushes under postMu and takes the window system's
//   lock only to wake a reader that sleeps. Order: the window system's lock
//   may be held when postMu is taken, never the other way round.
// - The posted messages' lock is a checked capability (ThreadSafety.h):
//   clang's -Wthread-safety proves every touch of them holds it (the test
//   command runs that analysis over the window system).
// - A reader announces that it sleeps (sleeping, under postMu) after its
//   last look at the posted messages and before it waits, so a post either
//   is seen by that look or wakes the wait. Waking is a counter and a futex
//   (wakeSeq), not a condition on the lock: a waker needs no lock, and the
//   woken reader does not wait for the waker to let go of one.
// - The reader takes posted messages without the window system's lock
//   while nothing was sent to it (incomingCount), since posted messages come
//   right after sent ones; it finds their windows in its own table (own),
//   which only it reads without the lock.

#include "Input.h"
#include "MessageLoop.h"
#include "ThreadSafety.h"
#include "Window.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vel::gui {
class Backend;
}

namespace vel::gui::detail {

// The window system's one lock, as the analysis names it. Take it only
// through System::Lock.
RecursiveMutex& SystemMutex();

// A window's retained pixels, the size of the window rectangle. Painting
// holds `mu`; the compositor takes it to read.
struct Surface
{
    std::recursive_mutex mu;
    gfx::Bitmap bitmap;
};

struct SentItem
{
    WindowHandle hwnd = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::function<void()> task; // a task instead of a message
    LResult result = 0;
    bool done = false;
    ThreadQueue* sender = nullptr;
};

struct PostedItem
{
    Msg msg;
    DropHandler dropped = nullptr;
    std::function<void()> task;
};

struct Timer
{
    WindowHandle hwnd = 0;
    uintptr_t id = 0;
    uint32_t period = 0;
    uint64_t due = 0;
    uint64_t seq = 0;
};

struct ThreadQueue
{
    ThreadId id = 0;
    // The reader's wake-up: a counter moved on by every wake, waited on
    // without any lock (a futex), so that waking a reader never makes it
    // queue behind the waker for the window system's lock.
    std::atomic<uint32_t> wakeSeq{0};
    std::atomic<uint32_t> wakeWaiters{0};
    std::deque<std::shared_ptr<SentItem>> incoming VEL_GUARDED_BY(SystemMutex());
    // incoming.size(), written with the window system's lock held, so that
    // the reader learns without the lock whether anything was sent.
    std::atomic<size_t> incomingCount{0};
    Mutex postMu;
    // Vectors rather than deques: the reader swaps them and keeps their
    // capacity, so a steady stream of posts allocates nothing.
    std::vector<PostedItem> posted VEL_GUARDED_BY(postMu);
    // Taken from `posted` in one go; read from drainedHead on; touched by
    // the reading thread only.
    std::vector<PostedItem> drained;
    size_t drainedHead = 0;
    std::atomic<size_t> drainedCount{0};          // drained.size(), for other threads' looks
    bool sleeping VEL_GUARDED_BY(postMu) = false; // the reader waits for work
    std::vector<Timer> timers VEL_GUARDED_BY(SystemMutex());
    bool quit VEL_GUARDED_BY(SystemMutex()) = false;
    int quitCode VEL_GUARDED_BY(SystemMutex()) = 0;
    bool waiting VEL_GUARDED_BY(SystemMutex()) = false; // blocked reading messages with nothing to do
    int readers VEL_GUARDED_BY(SystemMutex()) = 0;      // GetMessage / WaitMessage calls in progress
    int windows VEL_GUARDED_BY(SystemMutex()) = 0;      // live windows of the thread
    int sending VEL_GUARDED_BY(SystemMutex()) = 0;      // sends to other threads in progress
    int dirty VEL_GUARDED_BY(SystemMutex()) = 0;        // windows of the thread with something to paint
    bool closed = false;                                // the thread has ended (set under both locks)
    // The thread reads messages (a UI thread): set once, with the lock held,
    // by the thread itself, which alone reads it without the lock.
    bool loop = false;
    // The thread's live windows by handle, so that its reader finds a
    // message's window without the lock: changed with the lock held, by
    // the thread itself (or, once it has ended, by whoever destroys what it
    // left), read by the thread without it.
    std::unordered_map<WindowHandle, Window*> own;
};

struct InputState
{
    std::deque<std::pair<InputEvent, uint32_t>> raw; // event, time
    Point cursor;
    uint8_t keys[256] = {}; // bit 0x80 down, 1 toggled
    WindowHandle capture = 0;
    WindowHandle focus = 0;
    WindowHandle active = 0;
    WindowHandle hover = 0; // window under the pointer at the last move
    bool hoverNonClient = false;
    struct Click
    {
        WindowHandle hwnd = 0;
        uint32_t message = 0;
        uint32_t time = 0;
        Point pt;
    } lastClick;
    CursorRef cursorShape;
};

class System
{
public:
    // --- Lock ---------------------------------------------------------------
    class VEL_SCOPED_CAPABILITY Lock
    {
    public:
        Lock() VEL_ACQUIRE(SystemMutex());
        ~Lock() VEL_RELEASE();
        Lock(const Lock&) = delete;
        void lock() VEL_ACQUIRE();
        void unlock() VEL_RELEASE();
        // unlock() and lock() for a function handed the caller's Lock (a
        // wait, a handler run under a send): the analysis then sees the
        // window system's mutex itself go and come back.
        void Suspend() VEL_RELEASE(SystemMutex());
        void Resume() VEL_ACQUIRE(SystemMutex());

    private:
        bool m_held = false;
    };
    static int LockDepth();
    // The queue's wake counter, read before the last look at whatever the
    // caller waits for.
    static uint32_t WakeSeq(ThreadQueue* q);
    // Waits until the queue is woken after `seen` was read (lock held
    // once; released while it waits), or until `deadline` (steady ms, 0
    // none). False on time-out. Without `seen`, the counter is read here,
    // which is right when everything waited for changes under the lock.
    static bool WaitOn(ThreadQueue* q, Lock& lock, uint64_t realDeadlineMs) VEL_REQUIRES(SystemMutex());
    static bool WaitOn(ThreadQueue* q, Lock& lock, uint64_t realDeadlineMs, uint32_t seen)
        VEL_REQUIRES(SystemMutex());

    // --- Windows ------------------------------------------------------------
    static Window* Lookup(WindowHandle h) VEL_REQUIRES(SystemMutex());
    // A live window of the calling thread, found without the lock (null:
    // gone, or another thread's).
    static Window* LookupOwn(WindowHandle h);
    static ThreadQueue* QueueOf(const Window* w) { return w->m_queue; }
    static bool TimerLiveLocked(ThreadQueue* q, WindowHandle h, uintptr_t id) VEL_REQUIRES(SystemMutex());
    static WindowHandle NewHandle() VEL_REQUIRES(SystemMutex());
    static std::vector<Window*>& TopLevels() VEL_REQUIRES(SystemMutex());
    static std::unordered_map<WindowHandle, Window*>& Windows() VEL_REQUIRES(SystemMutex());
    static bool DestroyWindow(Window* w);
    // The second half of a destruction: the children go, then the window
    // leaves the tree and the handle table (lock not held).
    static void Unlink(Window* w);
    // The object's own fields once the window is gone.
    static void ForgetLocalState(Window* w);
    // Finishes a destruction whose object dies part-way (~Window).
    static void FinishDestroy(Window* w);
    static MinMaxInfo MinMaxOf(Window* w);
    static void CheckTree(); // asserts the invariants in debug builds

    // --- Queues -------------------------------------------------------------
    static ThreadQueue* CurrentQueue(); // creates it
    static ThreadQueue* ExistingCurrentQueue();
    static ThreadQueue* QueueById(ThreadId id) VEL_REQUIRES(SystemMutex());
    static std::shared_ptr<ThreadQueue> CurrentQueueShared();
    // The post-target table: the queue of a live window, found without the
    // window system's lock.
    static void AddPostTarget(WindowHandle h, std::shared_ptr<ThreadQueue> q);
    static void RemovePostTarget(WindowHandle h);
    static std::shared_ptr<ThreadQueue> PostTarget(WindowHandle h);
    // PostTarget through a per-thread cache of the last answer; the queue
    // stays valid until this thread's next call.
    static ThreadQueue* PostTargetOf(WindowHandle h);
    // Queues a posted item; false when the queue has closed. Wakes a
    // sleeping reader. (Lock not held, or held: either works.)
    static bool PushPosted(ThreadQueue* q, PostedItem item);
    // (Lock held.)
    static bool HasPosted(ThreadQueue* q);
    static size_t PostedCount(ThreadQueue* q);
    // The reader's side (its own queue, lock held or not): refills the
    // drained batch from the posted messages when it is used up; true when
    // a posted item is there to take.
    static bool RefillDrained(ThreadQueue* q);
    static PostedItem TakeDrained(ThreadQueue* q);
    static void RunPostedTask(PostedItem& item);
    // The pointer position as last routed, readable without the lock.
    static Point CursorSnapshot();
    static void SetCursorLocked(Point p) VEL_REQUIRES(SystemMutex());
    static std::vector<std::shared_ptr<ThreadQueue>>& Queues() VEL_REQUIRES(SystemMutex());
    static bool OnOwnerThread(const Window* w);
    // Runs `fn` on the window's thread (directly when already there).
    static bool RunOnOwner(const Window* w, const std::function<void()>& fn);
    static void Wake(ThreadQueue* q);
    static void WakeAll();
    static void NotifyIdleWatchers();

    // Sends: the core of every send (lock not held by the caller).
    static LResult Send(WindowHandle h, uint32_t message, WParam wParam, LParam lParam, int64_t timeoutMs,
                        bool* ok);
    // Handles one message sent to this thread by another, if any (lock held
    // once; released while it runs). True when one was handled.
    static bool HandleOneIncoming(ThreadQueue* q, Lock& lock) VEL_REQUIRES(SystemMutex());
    // Finishes every pending send and drops posted messages (thread end).
    static void CloseQueue(ThreadQueue* q);
    static void DropPosted(PostedItem& item);

    // --- Message retrieval ---------------------------------------------------
    enum class Fetch
    {
        kMessage,
        kQuit,
        kNothing,
    };
    // One step of GetMessage/PeekMessage: handles sent messages and
    // returns the next message (lock not held).
    static Fetch FetchNext(Msg& out, bool remove);
    static bool HasWorkLocked(ThreadQueue* q) VEL_REQUIRES(SystemMutex());
    static Window* FindPaintableLocked(ThreadQueue* q) VEL_REQUIRES(SystemMutex());
    static Timer* DueTimerLocked(ThreadQueue* q, uint64_t now) VEL_REQUIRES(SystemMutex());
    static uint64_t NextDueLocked(ThreadQueue* q) VEL_REQUIRES(SystemMutex());
    static void KillTimersOfLocked(WindowHandle h) VEL_REQUIRES(SystemMutex());

    // --- Input ---------------------------------------------------------------
    static InputState& Input() VEL_REQUIRES(SystemMutex());
    // The thread the head raw event goes to (null: nobody; it is dropped).
    static ThreadQueue* InputTargetLocked(WindowHandle* target) VEL_REQUIRES(SystemMutex());
    // Drops raw events nobody can take and wakes the thread of the head.
    static void SettleInputLocked() VEL_REQUIRES(SystemMutex());
    // Routes the head raw event on this thread; true when it produced `out`.
    static bool RouteInput(Msg& out);
    static WindowHandle WindowFromPointLocked(Point screen, const std::vector<WindowHandle>* skip = nullptr)
        VEL_REQUIRES(SystemMutex());
    static void SetFocusImpl(Window* w);
    static void ActivateImpl(Window* top, int how);
    static void SetCaptureImpl(Window* w);
    static void ReleaseCaptureImpl();
    static void ForgetWindowLocked(Window* w) VEL_REQUIRES(SystemMutex()); // clears input references
    static void UpdateHoverLocked(WindowHandle now, bool nonClient) VEL_REQUIRES(SystemMutex());
    static uint32_t KeyFlagsLocked() VEL_REQUIRES(SystemMutex());

    // --- Geometry and frame ----------------------------------------------------
    static Point ClientOriginOnScreenLocked(const Window* w) VEL_REQUIRES(SystemMutex());
    static Point WindowOriginOnScreenLocked(const Window* w) VEL_REQUIRES(SystemMutex());
    static void RecalcClient(Window* w); // sends WM_NCCALCSIZE (lock not held)
    static void EnsureSurfaceLocked(Window* w) VEL_REQUIRES(SystemMutex());
    static void UpdateScrollShownLocked(Window* w, bool* frameChanged) VEL_REQUIRES(SystemMutex());
    static Window* FirstVisibleTopLevelLocked(const Window* except) VEL_REQUIRES(SystemMutex());
    static void InsertTopLevelLocked(Window* w, WindowHandle after) VEL_REQUIRES(SystemMutex());

    // Dispatch of one message to one window on its thread (lock not held):
    // observers, WindowProc, the final message after WM_NCDESTROY.
    static LResult Dispatch(Window* w, uint32_t message, WParam wParam, LParam lParam);
    static void MarkDirtyLocked(Window* w) VEL_REQUIRES(SystemMutex());

    // --- Display ------------------------------------------------------------------
    static Backend& BackendRef();
    static std::shared_ptr<Surface> SurfaceOf(const Window* w);
    static void SurfaceDamaged(Window* w, const Rect& windowRect);
    static void TopLevelChanged(Window* w);
};

#ifndef NDEBUG
#define VEL_GUI_CHECK_TREE() ::vel::gui::detail::System::CheckTree()
#else
#define VEL_GUI_CHECK_TREE() ((void)0)
#endif

} // namespace vel::gui::detail
