// The X11 backend object: choosing a backend at start, connecting to the
// display, the window system's calls (recorded, then done on the backend
// thread), and that thread's loop with its dispatch of X events.

#include "X11Impl.h"

#include "platform/gui/Screen.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <poll.h>
#include <set>
#include <unistd.h>

namespace vel::x11 {

int OnXError(Display*, XErrorEvent* e)
{
    // A code of 0 is stored as 1, so a recorded error never reads as 0.
    g_lastError = e->error_code ? e->error_code : 1;
    return 0;
}

namespace {

// Xlib's handler for a broken connection is process-wide, and the one it
// starts with ends the process. Ours only reports the break of a backend's
// own connection (whose own exit handler then stops that backend) and
// leaves every other connection of the process to the handler before it.
std::mutex g_ioMu;
// The connections of this code's backends, added and removed by WatchConnection and checked by
// OnIoError.
std::set<Display*> g_ourDisplays;
// The handler installed before ours, captured the first time WatchConnection installs OnIoError.
XIOErrorHandler g_previousIoHandler = nullptr;
bool g_ioHandlerSet = false;

int OnIoError(Display* dpy)
{
    XIOErrorHandler previous;
    {
        std::lock_guard<std::mutex> g(g_ioMu);
        previous = g_previousIoHandler;
        if (g_ourDisplays.count(dpy)) {
            std::fprintf(stderr, "X connection to %s broken: the display backend stops.\n",
                         DisplayString(dpy));
            return 0;
        }
    }
    // The previous handler is called outside the lock, so a handler that ends the process does not
    // do so while holding g_ioMu.
    return previous ? previous(dpy) : 0;
}

void WatchConnection(Display* dpy, bool watch)
{
    std::lock_guard<std::mutex> g(g_ioMu);
    if (!watch) {
        // Removing a connection leaves OnIoError installed; for that display it then only forwards
        // to the previous handler.
        g_ourDisplays.erase(dpy);
        return;
    }
    if (!g_ioHandlerSet) {
        // Another copy of this backend in the process (a library beside its
        // host) chains the same way: each handles its own connections.
        g_previousIoHandler = XSetIOErrorHandler(OnIoError);
        g_ioHandlerSet = true;
    }
    g_ourDisplays.insert(dpy);
}

} // namespace

// --- Choosing --------------------------------------------------------------------------------------

namespace {
std::mutex g_chooseMu;
bool g_chosen = false;
BackendChoice g_choice = BackendChoice::kNone;
X11Backend* g_x11 = nullptr;
} // namespace

// Decides once per process under g_chooseMu, and later calls return the first answer. VEL_BACKEND
// "headless" or "none" is taken as given. Any other value, or none, tries X11 on $DISPLAY and
// falls back to kNone when DISPLAY is empty or the connection fails.
BackendChoice ChooseBackend()
{
    std::lock_guard<std::mutex> g(g_chooseMu);
    if (g_chosen)
        return g_choice;
    g_chosen = true;
    const char* env = std::getenv("VEL_BACKEND");
    std::string want = env ? env : "";
    if (want == "headless") {
        g_choice = BackendChoice::kHeadless;
        gui::SetHeadlessScreenDriven(true); // whoever chose it drives it
    } else if (want == "none") {
        g_choice = BackendChoice::kNone;
    } else {
        const char* display = std::getenv("DISPLAY");
        std::unique_ptr<X11Backend> b;
        if (display && *display)
            b = X11Backend::Connect(display);
        if (b) {
            // g_x11 keeps a plain pointer for CurrentX11Backend while ownership moves to the
            // window system through SetBackend.
            g_x11 = b.get();
            gui::SetBackend(std::move(b));
            g_choice = BackendChoice::kX11;
        } else {
            g_choice = BackendChoice::kNone;
        }
    }
    return g_choice;
}

X11Backend* CurrentX11Backend()
{
    std::lock_guard<std::mutex> g(g_chooseMu);
    return g_x11;
}

// --- Connecting ------------------------------------------------------------------------------------

std::unique_ptr<X11Backend> X11Backend::Connect(const char* displayName, Options options)
{
    // XInitThreads comes before any other Xlib call, as Xlib requires for a display used from more
    // than one thread.
    XInitThreads();
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return nullptr;
    // The error handler is process-wide; OnXError only records the code, so a failed request does
    // not end the process the way Xlib's default handler does.
    XSetErrorHandler(OnXError);
    std::unique_ptr<X11Backend> b(new X11Backend);
    // The exit handler gets the backend's address before Impl exists; DisplayLost only sets flags
    // and notifies, so it needs nothing from Impl.
    XSetIOErrorExitHandler(dpy, &X11Backend::DisplayLost, b.get());
    WatchConnection(dpy, true);
    b->m_impl = std::make_unique<Impl>();
    Impl& m = *b->m_impl;
    m.dpy = dpy;
    m.screen = DefaultScreen(dpy);
    m.root = RootWindow(dpy, m.screen);
    m.visual = DefaultVisual(dpy, m.screen);
    m.depth = DefaultDepth(dpy, m.screen);

    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_STATE",
                           "_NET_WM_NAME",
                           "_NET_WM_ICON_NAME",
                           "UTF8_STRING",
                           "_MOTIF_WM_HINTS",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_MODAL",
                           "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_PID",
                           "_NET_WM_WINDOW_OPACITY",
                           "_NET_SUPPORTED",
                           "_NET_WM_MOVERESIZE",
                           "_NET_WORKAREA",
                           "CLIPBOARD",
                           "TARGETS",
                           "text/plain;charset=utf-8",
                           "text/uri-list",
                           "STRING",
                           "TEXT",
                           "VEL_CLIPBOARD",
                           "VEL_DROP",
                           "XdndAware",
                           "XdndEnter",
                           "XdndPosition",
                           "XdndStatus",
                           "XdndLeave",
                           "XdndDrop",
                           "XdndFinished",
                           "XdndSelection",
                           "XdndTypeList",
                           "XdndActionCopy",
                           "INCR",
                           "x-special/gnome-copied-files",
                           "_NET_WM_ICON"};
    constexpr int kCount = int(sizeof names / sizeof names[0]);
    // The names are interned in one request straight into Impl::Atoms, so their order must match
    // that struct's fields; the static_assert catches a count that differs.
    static_assert(sizeof(Impl::Atoms) == kCount * sizeof(Atom), "one name per atom");
    XInternAtoms(dpy, const_cast<char**>(names), kCount, False, reinterpret_cast<Atom*>(&m.a));

    int major, minor;
    Bool pixmaps;
    m.shm = options.useShm && XShmQueryVersion(dpy, &major, &minor, &pixmaps);
    // Shared memory needs the server on this machine.
    if (m.shm) {
        const char* name = DisplayString(dpy);
        // A name such as ":0" or "unix:0" is local; a name such as "host:0" or "localhost:10.0"
        // turns shared memory off.
        if (name && name[0] != ':' && std::strncmp(name, "unix:", 5) != 0)
            m.shm = false;
    }
    m.hasShape = XShapeQueryExtension(dpy, &m.shapeEvent, &m.shapeError);
    char cm[32];
    std::snprintf(cm, sizeof cm, "_NET_WM_CM_S%d", m.screen);
    // A compositing manager counts as present when the selection _NET_WM_CM_S<screen> has an
    // owner, and only if a 32-bit TrueColor visual exists as well.
    b->m_compositor = XGetSelectionOwner(dpy, XInternAtom(dpy, cm, False)) != None;
    XVisualInfo vi;
    if (XMatchVisualInfo(dpy, m.screen, 32, TrueColor, &vi)) {
        m.argbVisual = vi.visual;
        m.argbColormap = XCreateColormap(dpy, m.root, vi.visual, AllocNone);
    } else {
        b->m_compositor = false;
    }
    m.gc = XCreateGC(dpy, m.root, 0, nullptr);
    // Selection data larger than a plain request goes in pieces of this size.
    m.pieceBytes = size_t(std::max(4096L, XMaxRequestSize(dpy) * 4 - 1024));

    // Surfaces are read in place where the server's images have the
    // surfaces' layout: 32 bits a pixel, rows without padding.
    auto wholeWords = [dpy](int depth) {
        // A depth missing from the server's pixmap formats counts as not having 32 bits per pixel.
        int n = 0;
        bool yes = false;
        if (XPixmapFormatValues* f = XListPixmapFormats(dpy, &n)) {
            for (int i = 0; i < n; ++i)
                if (f[i].depth == depth)
                    yes = f[i].bits_per_pixel == 32;
            XFree(f);
        }
        return yes;
    };
    // Shared surfaces need shared memory, the option, and 32 bits per pixel at the default depth;
    // when an ARGB visual exists, depth 32 must have them too.
    m.sharedSurfaces =
        m.shm && options.sharedSurfaces && wholeWords(m.depth) && (!m.argbVisual || wholeWords(32));
    b->m_link = std::make_shared<ShmLink>();
    // A detach is queued through Enqueue so that XShmDetach runs on the backend thread; Disconnect
    // clears this function under the link's mutex.
    b->m_link->detach = [p = b.get()](unsigned long shmseg) {
        p->Enqueue([p, shmseg] {
            XShmSegmentInfo seg{};
            seg.shmseg = shmseg;
            XShmDetach(p->m_impl->dpy, &seg);
        });
    };
    m.link = b->m_link.get();

    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    // A 1x1 input-only window placed off-screen at (-10,-10) that selects only property changes.
    m.helper = XCreateWindow(dpy, m.root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWEventMask, &attrs);

    m.im = OpenInputMethod(dpy);

    // The desktop is the X screen; the work area is the window manager's.
    gui::Screen::SetScreenSize({DisplayWidth(dpy, m.screen), DisplayHeight(dpy, m.screen)});
    {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        // Only the first four values of _NET_WORKAREA are read, as x, y, width and height; Xlib
        // returns 32-bit properties as an array of long.
        if (XGetWindowProperty(dpy, m.root, m.a.netWorkArea, 0, 4, False, XA_CARDINAL, &type, &format, &n,
                               &after, &data) == Success &&
            data && n == 4 && format == 32) {
            auto* l = reinterpret_cast<long*>(data);
            gui::Screen::SetWorkArea(Rect::FromXYWH(int(l[0]), int(l[1]), int(l[2]), int(l[3])));
        } else {
            // Without a usable _NET_WORKAREA the work area is the whole screen.
            gui::Screen::SetWorkArea({0, 0, DisplayWidth(dpy, m.screen), DisplayHeight(dpy, m.screen)});
        }
        if (data)
            XFree(data);
    }
    // XSync has the server process the setup requests, with any error recorded, before the backend
    // thread starts using the connection.
    XSync(dpy, False);
    b->m_shm = m.shm;
    b->m_sharedSurfaces = m.sharedSurfaces;
    b->m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread starts last, once every field it reads has been set.
    b->m_thread = std::thread([p = b.get()] { p->ThreadMain(); });
    return b;
}

X11Backend::~X11Backend()
{
    Disconnect();
}

void X11Backend::DisplayLost(::_XDisplay*, void* backend)
{
    // Called on the thread whose X call found the connection broken (the
    // backend thread); the X calls after it return at once, and the loop
    // ends. A host that loads the library keeps running; its windows stay on
    // the window system.
    auto* b = static_cast<X11Backend*>(backend);
    // m_stop ends ThreadMain's loop; m_dead makes RunOnThread refuse tasks and makes a waiting
    // Flush return false.
    b->m_lost = true;
    b->m_dead = true;
    b->m_stop = true;
    {
        std::lock_guard<std::mutex> g(b->m_mu); // no waiter between its check and its wait
    }
    b->m_cv.notify_all();
}

void X11Backend::Disconnect()
{
    if (m_link) {
        // Surfaces that outlive the connection were detached by its end.
        std::lock_guard<std::mutex> g(m_link->mu);
        m_link->detach = nullptr;
    }
    m_sharedSurfaces = false;
    m_stop = true;
    Wake();
    // The join is skipped when Disconnect runs on the backend thread itself, since a thread cannot
    // join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    if (m_impl && m_impl->dpy && m_lost) {
        // Xlib's state of a broken connection cannot be trusted (closing it
        // may wait forever on its internal lock): only the socket is closed,
        // and what Xlib holds for it stays until the process ends.
        WatchConnection(m_impl->dpy, false);
        close(ConnectionNumber(m_impl->dpy));
        m_impl->windows.clear();
        m_impl->dpy = nullptr;
    }
    // A connection that ended normally is taken down in this order: the windows' images and input
    // contexts, the input method, the cursors, and then the connection. It leaves the watch list
    // before XCloseDisplay, so OnIoError never sees a closed Display.
    if (m_impl && m_impl->dpy) {
        for (auto& [h, n] : m_impl->windows) {
            m_impl->FreeImage(n);
            if (n.ic)
                XDestroyIC(n.ic);
        }
        m_impl->windows.clear();
        if (m_impl->im)
            XCloseIM(m_impl->im);
        for (auto& [key, cursor] : m_impl->cursors)
            XFreeCursor(m_impl->dpy, cursor.second);
        m_impl->cursors.clear();
        WatchConnection(m_impl->dpy, false);
        XCloseDisplay(m_impl->dpy);
        m_impl->dpy = nullptr;
    }
    // m_dead and the notify release any Flush still waiting; the wake descriptor is closed after
    // the join above.
    m_dead = true;
    m_cv.notify_all();
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

// --- Calls from the window system ------------------------------------------------------------------

void X11Backend::Wake()
{
    uint64_t one = 1;
    // The eventfd counter adds up, so several wakes before the thread reads it cost one turn; the
    // write's result is ignored.
    if (m_wakeFd >= 0) [[maybe_unused]]
        auto n = write(m_wakeFd, &one, sizeof one);
}

void X11Backend::OnTopLevelChanged(WindowHandle topLevel)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        // A set, so many changes to one top-level before the next turn lead to a single Sync.
        m_changed.insert(topLevel);
    }
    Wake();
}

void X11Backend::OnTopLevelDestroyed(WindowHandle topLevel)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_destroyed.insert(topLevel);
        // The window's pending changes and damage are dropped, so the next turn neither syncs nor
        // uploads a window it destroys.
        m_changed.erase(topLevel);
        m_damage.erase(topLevel);
    }
    Wake();
}

void X11Backend::OnSurfaceDamaged(WindowHandle topLevel, const Rect& rect)
{
    if (rect.IsEmpty())
        return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Damage is kept as one rectangle per top-level, and later rectangles are merged into it
        // with Union.
        auto [it, fresh] = m_damage.emplace(topLevel, rect);
        if (!fresh)
            it->second = it->second.Union(rect);
    }
    Wake();
}

void X11Backend::OnCursorChanged(const gui::CursorRef& cursor)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Only the latest cursor is kept, and the next turn applies it once.
        m_cursor = cursor;
        m_cursorChanged = true;
    }
    Wake();
}

void X11Backend::OnCaptureChanged(WindowHandle topLevel)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_capture = topLevel;
        m_captureChanged = true;
    }
    Wake();
}

void X11Backend::OnClipboardChanged()
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_clipboardChanged = true;
    }
    Wake();
}

void X11Backend::Enqueue(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_tasks.push_back(std::move(task));
    }
    Wake();
}

bool X11Backend::RunOnThread(std::function<void()> task, uint32_t timeoutMs)
{
    // A dead backend never runs tasks, so the call fails at once instead of waiting out the
    // time-out.
    if (m_dead)
        return false;
    // On the backend thread the task runs inline; queuing it and waiting would block the very
    // thread that has to run it.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        task();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_tasks.push_back([task = std::move(task), done] {
            task();
            done->set_value();
        });
    }
    Wake();
    // Returns false on a time-out; the promise is shared, so it outlives this call if the task
    // runs later.
    return future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

bool X11Backend::Flush(uint32_t timeoutMs, bool roundTrip)
{
    std::unique_lock<std::mutex> g(m_mu);
    // Each call takes a ticket. ThreadMain copies m_flushWanted when a turn starts and sets
    // m_flushDone to that value when the turn ends, so with want = 5 the wait ends after the first
    // turn that saw ticket 5 has done its work.
    uint64_t want = ++m_flushWanted;
    // A round trip asked for by any caller before the next turn is kept until that turn uses it.
    m_roundTripWanted = m_roundTripWanted || roundTrip;
    g.unlock();
    Wake();
    g.lock();
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        return m_flushDone >= want || m_dead.load();
    }) && !m_dead;
}

unsigned long X11Backend::NativeWindow(WindowHandle topLevel)
{
    // Stays 0 when the handle has no X window or the task could not run.
    unsigned long x = 0;
    RunOnThread([&] {
        auto it = m_impl->windows.find(topLevel);
        x = it == m_impl->windows.end() ? 0 : it->second.xwin;
    });
    return x;
}

// --- The backend thread ----------------------------------------------------------------------------

namespace detail {

void Worker::ClientMessageEvent(XClientMessageEvent& e)
{
    const auto& a = m.a;
    WindowHandle h = m.HandleOf(e.window);
    // WM_DELETE_WINDOW from the window manager becomes a close request; any other client message
    // goes to XdndMessage.
    if (e.message_type == a.wmProtocols && Atom(e.data.l[0]) == a.wmDeleteWindow) {
        if (h)
            gui::display::CloseRequested(h);
        return;
    }
    XdndMessage(e);
}

void Worker::HandleEvent(XEvent& e)
{
    switch (e.type) {
    case MotionNotify: {
        // Only the latest position of a burst matters.
        XEvent next;
        // XCheckTypedEvent takes MotionNotify events of every window, so the last one queued is
        // handled even when it belongs to another window.
        while (XCheckTypedEvent(m.dpy, MotionNotify, &next))
            e = next;
        Pointer(e);
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        Pointer(e);
        break;
    case KeyPress:
    case KeyRelease:
        Key(e.xkey, e.type == KeyPress);
        break;
    case Expose: {
        WindowHandle h = m.HandleOf(e.xexpose.window);
        if (h)
            Upload(h, Rect::FromXYWH(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height));
        break;
    }
    case ConfigureNotify: {
        WindowHandle h = m.HandleOf(e.xconfigure.window);
        auto it = m.windows.find(h);
        if (!h || it == m.windows.end())
            break;
        auto& n = it->second;
        if (e.xconfigure.serial < n.configureSerial || n.overrideRedirect)
            break; // our own request is still on its way
        int x = e.xconfigure.x, y = e.xconfigure.y;
        // A real event gives the position relative to the parent, which can be a window manager's
        // frame, so it is translated to root coordinates; a synthetic one sent by the window
        // manager already carries root coordinates.
        if (!e.xconfigure.send_event) {
            ::Window child;
            XTranslateCoordinates(m.dpy, n.xwin, m.root, 0, 0, &x, &y, &child);
        }
        Rect r = Rect::FromXYWH(x, y, e.xconfigure.width, e.xconfigure.height);
        // Moved is reported only when the rectangle differs from the one last recorded.
        if (r != n.rect) {
            n.rect = r;
            gui::display::Moved(h, r);
        }
        break;
    }
    case PropertyNotify: {
        // PropertyEvent sees every property change first; when it returns true the change is not
        // looked at further.
        if (PropertyEvent(e.xproperty))
            break;
        WindowHandle h = m.HandleOf(e.xproperty.window);
        if (!h || e.xproperty.atom != m.a.wmState)
            break;
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m.dpy, e.xproperty.window, m.a.wmState, 0, 2, False, m.a.wmState, &type,
                               &format, &n, &after, &data) == Success &&
            data && n >= 1) {
            // WM_STATE's first value is the state, and IconicState means minimized; only a change
            // of that state is reported.
            bool iconic = reinterpret_cast<long*>(data)[0] == IconicState;
            auto& nat = m.windows[h];
            if (iconic != nat.iconic) {
                nat.iconic = iconic;
                gui::display::Minimized(h, iconic);
            }
        }
        if (data)
            XFree(data);
        break;
    }
    case FocusIn:
    case FocusOut:
        Focus(e.xfocus);
        break;
    case ClientMessage:
        ClientMessageEvent(e.xclient);
        break;
    case SelectionRequest:
        SelectionRequestEvent(e.xselectionrequest);
        break;
    case SelectionNotify:
        SelectionNotifyEvent(e.xselection);
        break;
    case SelectionClear:
        // Only the loss of a CLIPBOARD selection this backend believed it owned is reported.
        if (e.xselectionclear.selection == m.a.clipboard && m.ownClipboard) {
            m.ownClipboard = false;
            gui::display::ClipboardTakenByOtherProgram();
        }
        break;
    default:
        break;
    }
}

} // namespace detail

void X11Backend::ThreadMain()
{
    Impl& m = *m_impl;
    detail::Worker w(*this, m, m_uploaded, m_sharedUploaded);
    const int xfd = ConnectionNumber(m.dpy);
    while (!m_stop) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // Xlib may already hold events in its queue that the socket would not show, so poll runs
        // only when XPending finds none. Its 100 ms limit lets m_stop be checked even without a
        // wake.
        if (!XPending(m.dpy))
            poll(fds, 2, 100);
        uint64_t drained;
        // The eventfd is non-blocking, so once the counter is 0 the read fails and the loop ends.
        while (read(m_wakeFd, &drained, sizeof drained) > 0) {
        }
        if (m_stop)
            break;

        std::set<WindowHandle> changed, destroyed;
        std::map<WindowHandle, Rect> damage;
        std::vector<std::function<void()>> tasks;
        gui::CursorRef cursor;
        bool cursorChanged, captureChanged, clipboardChanged;
        WindowHandle capture;
        uint64_t flush;
        bool roundTrip;
        {
            // Everything recorded by the window system's calls is taken in one locked swap, so
            // callers are not blocked while X requests are made; anything recorded later waits for
            // the next turn.
            std::lock_guard<std::mutex> g(m_mu);
            changed.swap(m_changed);
            destroyed.swap(m_destroyed);
            damage.swap(m_damage);
            tasks.swap(m_tasks);
            cursor = m_cursor;
            cursorChanged = m_cursorChanged;
            captureChanged = m_captureChanged;
            clipboardChanged = m_clipboardChanged;
            capture = m_capture;
            m_cursorChanged = m_captureChanged = m_clipboardChanged = false;
            // The flush ticket is read along with the rest, so m_flushDone later covers only
            // requests recorded before this turn.
            flush = m_flushWanted;
            roundTrip = m_roundTripWanted;
            m_roundTripWanted = false;
        }

        if (roundTrip)
            XSync(m.dpy, False); // the events sent before it are queued now
        bool events = false;
        while (XPending(m.dpy)) {
            XEvent e;
            XNextEvent(m.dpy, &e);
            events = true;
            // XFilterEvent gives the input method first pick, and events it consumes are not
            // handled here.
            if (XFilterEvent(&e, None))
                continue;
            w.HandleEvent(e);
        }
        w.AfterEvents();
        w.ExpireConversions();

        // Destroys are done first, then syncs, then one Restack if either happened; damage of a
        // window destroyed in this turn is skipped.
        for (WindowHandle h : destroyed)
            w.Destroy(h);
        for (WindowHandle h : changed)
            w.Sync(h);
        if (!changed.empty() || !destroyed.empty())
            w.Restack();
        for (auto& [h, r] : damage)
            if (!destroyed.count(h))
                w.Upload(h, r);
        if (cursorChanged)
            w.SetCursor(cursor);
        if (captureChanged)
            w.SetCapture(capture);
        if (clipboardChanged)
            w.TakeClipboard();
        // Queued tasks run after the recorded changes, so a task sees the windows as this turn
        // left them.
        for (auto& t : tasks)
            t();
        // The server has read every image before the next one is composed
        // into the same memory. A turn that sent nothing, or whose last
        // request the server has already answered (an upload straight from
        // a surface waits for that itself), needs no round trip.
        const bool sentSomething = events || !changed.empty() || !destroyed.empty() || !damage.empty() ||
                                   cursorChanged || captureChanged || clipboardChanged || !tasks.empty() ||
                                   !m.conversions.empty();
        // NextRequest minus 1 is the last request sent; when the server has already processed it
        // there is nothing to wait for.
        if (sentSomething && NextRequest(m.dpy) - 1 != LastKnownRequestProcessed(m.dpy))
            XSync(m.dpy, False);
        m_shm = m.shm; // false once the server refused to share memory
        // m_sharedSurfaces only ever goes from true to false here, once Impl has turned shared
        // surfaces off.
        if (!m.sharedSurfaces)
            m_sharedSurfaces = false;
        {
            std::lock_guard<std::mutex> g(m_mu);
            // max keeps m_flushDone from ever going back.
            m_flushDone = std::max(m_flushDone, flush);
        }
        m_cv.notify_all();
    }
}

} // namespace vel::x11
