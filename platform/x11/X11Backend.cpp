#include "X11Backend.h"

#include "KeyMap.h"
#include "UriList.h"

#include "platform/base/Strings.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/Input.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Window.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>

#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>
#include <future>
#include <poll.h>
#include <unistd.h>
#include <unordered_map>

namespace vel::x11 {

using gui::Point;
using gui::Rect;
using gui::WindowHandle;

namespace {

// Xlib reports protocol errors through one process-wide handler; ours only
// remembers the last one, so a window that vanished under a request does not
// end the host process.
std::atomic<int> g_lastError{0};
int OnXError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code ? e->error_code : 1;
    return 0;
}

constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                            PropertyChangeMask;

// _NET_WM_MOVERESIZE directions by the window system's sizing edge (index).
constexpr long kMoveResizeMove = 8;
long MoveResizeDirection(int edge)
{
    switch (edge) {
    case gui::kWmszLeft:
        return 7;
    case gui::kWmszRight:
        return 3;
    case gui::kWmszTop:
        return 1;
    case gui::kWmszTopLeft:
        return 0;
    case gui::kWmszTopRight:
        return 2;
    case gui::kWmszBottom:
        return 5;
    case gui::kWmszBottomLeft:
        return 6;
    case gui::kWmszBottomRight:
        return 4;
    default:
        return kMoveResizeMove;
    }
}

unsigned FontCursorOf(gui::SystemCursor c)
{
    using gui::SystemCursor;
    switch (c) {
    case SystemCursor::kIBeam:
        return XC_xterm;
    case SystemCursor::kWait:
    case SystemCursor::kAppStarting:
        return XC_watch;
    case SystemCursor::kCross:
        return XC_crosshair;
    case SystemCursor::kHand:
        return XC_hand2;
    case SystemCursor::kHelp:
        return XC_question_arrow;
    case SystemCursor::kSizeWE:
        return XC_sb_h_double_arrow;
    case SystemCursor::kSizeNS:
        return XC_sb_v_double_arrow;
    case SystemCursor::kSizeNWSE:
        return XC_bottom_right_corner;
    case SystemCursor::kSizeNESW:
        return XC_bottom_left_corner;
    case SystemCursor::kSizeAll:
        return XC_fleur;
    case SystemCursor::kNo:
        return XC_X_cursor;
    default:
        return XC_left_ptr;
    }
}

// Whether a top-level window is a popup that never activates (a menu, a
// tooltip, a drop-down list): those bypass the window manager.
bool IsOverrideRedirect(const gui::TopLevelState& s)
{
    return (s.style & gui::kWsPopup) && (s.exStyle & gui::kWsExNoActivate) &&
           (s.exStyle & gui::kWsExToolWindow);
}

} // namespace

// --- Surfaces in shared memory ---------------------------------------------------------------

// Ties the surface memory a backend handed out to that backend while it is
// connected: a surface outliving it (or freed on another thread) asks it to
// detach the segment from the server only while there is one.
struct ShmLink
{
    std::mutex mu;
    std::function<void(unsigned long shmseg)> detach; // empty once disconnected
};

namespace {

// A top-level window's surface as a System V shared memory segment. The
// segment is marked for removal at once (it goes when the last side
// detaches, even if this process dies); the server attaches it on the first
// upload, on the backend thread, which alone touches `seg` and `failed`.
struct ShmMemory final : gfx::PixelMemory
{
    std::shared_ptr<ShmLink> link;
    XShmSegmentInfo seg{};
    bool failed = false; // the server could not attach it: composed instead

    ~ShmMemory() override
    {
        if (seg.shmaddr)
            shmdt(seg.shmaddr); // the server's own attachment keeps its pages meanwhile
        if (!seg.shmseg)
            return;
        std::lock_guard<std::mutex> g(link->mu);
        if (link->detach)
            link->detach(seg.shmseg);
    }

    static std::shared_ptr<ShmMemory> Create(std::shared_ptr<ShmLink> link, int width, int height)
    {
        const size_t count = size_t(width) * size_t(height);
        int id = shmget(IPC_PRIVATE, count * 4, IPC_CREAT | 0600);
        if (id < 0)
            return nullptr;
        void* addr = shmat(id, nullptr, 0);
        shmctl(id, IPC_RMID, nullptr);
        if (addr == reinterpret_cast<void*>(-1))
            return nullptr;
        auto m = std::make_shared<ShmMemory>();
        m->link = std::move(link);
        m->seg.shmid = id;
        m->seg.shmaddr = static_cast<char*>(addr);
        m->seg.readOnly = True;
        m->pixels = static_cast<uint32_t*>(addr);
        m->count = count;
        return m;
    }
};

} // namespace

// --- State of the backend thread -------------------------------------------------------------

struct X11Backend::Impl
{
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    ::Window helper = 0; // unmapped; owns the clipboard, receives conversions
    Visual* visual = nullptr;
    int depth = 24;
    Visual* argbVisual = nullptr;
    Colormap argbColormap = 0;
    GC gc = nullptr;
    GC argbGc = nullptr;
    XIM im = nullptr;
    bool shm = false;
    bool sharedSurfaces = false; // surfaces in shared memory are read in place
    ShmLink* link = nullptr;
    int shapeEvent = 0, shapeError = 0;
    bool hasShape = false;

    struct Atoms
    {
        Atom wmProtocols, wmDeleteWindow, wmState, netWmName, netWmIconName, utf8String, motifHints,
            netWmWindowType, typeNormal, typeDialog, typePopupMenu, typeTooltip, typeDropdown, netWmState,
            stateAbove, stateModal, stateSkipTaskbar, netWmPid, netWmOpacity, netSupported, netMoveResize,
            netWorkArea, clipboard, targets, textPlain, textUriList, string, text, velClip, velDnd, xdndAware,
            xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
            xdndTypeList, xdndActionCopy, incr, gnomeCopied;
    } a{};

    struct Native
    {
        ::Window xwin = 0;
        bool overrideRedirect = false;
        bool argb = false;
        bool mapped = false;
        bool iconic = false;
        Rect rect;
        std::u16string title;
        bool titleSet = false;
        std::optional<gfx::Region> shape;
        bool shapeSet = false;
        WindowHandle owner = 0;
        ::Window transientFor = 0;
        uint8_t alpha = 255;
        bool perPixel = false;
        unsigned long configureSerial = 0; // our last move/resize request
        XIC ic = nullptr;
        // The upload image, the window's size.
        XImage* image = nullptr;
        XShmSegmentInfo seg{};
        bool shmImage = false;
        std::vector<uint32_t> plain;
    };
    std::unordered_map<WindowHandle, Native> windows;
    std::unordered_map<::Window, WindowHandle> byX;
    std::map<WindowHandle, ::Window> foreignOwners;
    std::vector<::Window> stacking; // last restack, front to back
    ::Window grabbed = 0;
    WindowHandle focused = 0;
    bool focusOutPending = false;
    std::unordered_map<const gui::Cursor*, std::pair<gui::CursorRef, Cursor>> cursors;
    Cursor current = 0;
    bool ownClipboard = false;

    // A selection conversion waiting for its SelectionNotify.
    struct Conversion
    {
        std::vector<Atom> targets; // tried in order
        size_t next = 0;
        std::function<void(std::optional<std::string>, Atom)> done;
        std::chrono::steady_clock::time_point deadline;
        Atom selection = 0;
        Time time = CurrentTime;
        bool incremental = false; // the data comes in pieces (INCR)
        std::string received;
    };
    std::map<Atom, Conversion> conversions; // by property

    // Data going to another program in pieces (INCR): each piece is
    // written once the requestor deleted the one before.
    struct Outgoing
    {
        Atom type = 0;
        std::string data;
        size_t sent = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    std::map<std::pair<::Window, Atom>, Outgoing> outgoing; // by requestor and property
    size_t pieceBytes = 0;                                  // what one property write may carry
    std::atomic<uint64_t> pieceTransfers{0};

    // The drag coming in from another program.
    struct Drag
    {
        ::Window source = 0;
        ::Window target = 0;
        bool uriList = false;
        gui::DataObjectRef data; // once the file list has come
        bool fetching = false;
        bool havePosition = false; // a position waits for the data
        Point point;
        bool dropPending = false; // the drop came before the data
        uint64_t generation = 0;  // answers of an older drag are dropped
    } drag;
    uint64_t dragGeneration = 0;

    // A drag of this process over another program's window (we are the
    // source). Guarded by outMu: the UI thread waits for the answers.
    std::mutex outMu;
    std::condition_variable outCv;
    struct OutDrag
    {
        ::Window target = 0;
        std::string uriList;
        bool accepted = false;
        uint64_t statusSeq = 0;
        uint64_t finishSeq = 0;
        bool finishedOk = false;
    } out;

    bool HasXdndAware(::Window w)
    {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        bool yes = XGetWindowProperty(dpy, w, a.xdndAware, 0, 1, False, XA_ATOM, &type, &format, &n, &after,
                                      &data) == Success &&
                   n == 1;
        if (data)
            XFree(data);
        return yes;
    }

    // The window of another program at a root point that takes drops (its
    // top level or, under a window manager's frame, the client inside).
    ::Window ForeignDropTargetAt(Point p)
    {
        ::Window w = root;
        for (int level = 0; level < 8; ++level) {
            ::Window child = 0;
            int x, y;
            if (!XTranslateCoordinates(dpy, root, w, p.x, p.y, &x, &y, &child) || !child)
                return 0;
            if (byX.count(child) || child == helper)
                return 0;
            if (HasXdndAware(child))
                return child;
            w = child;
        }
        return 0;
    }

    Atom Intern(const char* name) { return XInternAtom(dpy, name, False); }

    bool WmSupports(Atom what)
    {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        bool yes = false;
        if (XGetWindowProperty(dpy, root, a.netSupported, 0, 4096, False, XA_ATOM, &type, &format, &n, &after,
                               &data) == Success &&
            data && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < n; ++i)
                yes = yes || atoms[i] == what;
        }
        if (data)
            XFree(data);
        return yes;
    }

    // Whether a window manager runs that moves windows when asked.
    bool WmMoves()
    {
        Atom check = Intern("_NET_SUPPORTING_WM_CHECK");
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        bool present = XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                                          &after, &data) == Success &&
                       data && n == 1;
        if (data)
            XFree(data);
        return present && WmSupports(a.netMoveResize);
    }

    WindowHandle HandleOf(::Window w) const
    {
        auto it = byX.find(w);
        return it == byX.end() ? 0 : it->second;
    }

    void SetUtf8(::Window w, Atom property, const std::string& value)
    {
        XChangeProperty(dpy, w, property, a.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
    }

    void SendClientMessage(::Window to, ::Window about, Atom type, long l0, long l1, long l2, long l3,
                           long l4, long mask = NoEventMask)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = about;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(dpy, to, False, mask, &e);
    }

    void FreeImage(Native& n)
    {
        if (!n.image)
            return;
        if (n.shmImage) {
            XShmDetach(dpy, &n.seg);
            n.image->data = nullptr;
            XDestroyImage(n.image);
            shmdt(n.seg.shmaddr);
        } else {
            n.image->data = nullptr;
            XDestroyImage(n.image);
            n.plain.clear();
            n.plain.shrink_to_fit();
        }
        n.image = nullptr;
        n.shmImage = false;
    }

    // Has the server attach a surface's segment (once); false when it
    // cannot, and then no surface is read in place any more.
    bool Attach(ShmMemory& s)
    {
        if (s.seg.shmseg)
            return true;
        if (s.failed)
            return false;
        g_lastError = 0;
        if (XShmAttach(dpy, &s.seg))
            XSync(dpy, False);
        else
            g_lastError = 1;
        if (g_lastError == 0)
            return true;
        s.failed = true;
        s.seg.shmseg = 0;
        sharedSurfaces = false;
        return false;
    }

    // An image the size of the window, in shared memory when possible.
    bool EnsureImage(Native& n)
    {
        int w = n.rect.Width(), h = n.rect.Height();
        if (w <= 0 || h <= 0)
            return false;
        if (n.image && n.image->width == w && n.image->height == h)
            return true;
        FreeImage(n);
        Visual* v = n.argb ? argbVisual : visual;
        unsigned d = n.argb ? 32 : unsigned(depth);
        if (shm) {
            n.image = XShmCreateImage(dpy, v, d, ZPixmap, nullptr, &n.seg, unsigned(w), unsigned(h));
            if (n.image && n.image->bits_per_pixel == 32) {
                size_t bytes = size_t(n.image->bytes_per_line) * size_t(h);
                n.seg.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
                if (n.seg.shmid >= 0) {
                    n.seg.shmaddr = static_cast<char*>(shmat(n.seg.shmid, nullptr, 0));
                    if (n.seg.shmaddr != reinterpret_cast<char*>(-1)) {
                        n.image->data = n.seg.shmaddr;
                        n.seg.readOnly = False;
                        g_lastError = 0;
                        XShmAttach(dpy, &n.seg);
                        XSync(dpy, False);
                        shmctl(n.seg.shmid, IPC_RMID, nullptr); // freed once both sides detach
                        if (g_lastError == 0) {
                            n.shmImage = true;
                            return true;
                        }
                        shmdt(n.seg.shmaddr);
                    } else {
                        shmctl(n.seg.shmid, IPC_RMID, nullptr);
                    }
                }
            }
            if (n.image) {
                n.image->data = nullptr;
                XDestroyImage(n.image);
                n.image = nullptr;
            }
            shm = false; // the server cannot share memory with us: plain uploads from now on
            sharedSurfaces = false;
        }
        n.plain.assign(size_t(w) * size_t(h), 0);
        n.image = XCreateImage(dpy, v, d, ZPixmap, 0, reinterpret_cast<char*>(n.plain.data()), unsigned(w),
                               unsigned(h), 32, w * 4);
        return n.image != nullptr;
    }
};

// --- Choosing ------------------------------------------------------------------------------------

namespace {
std::mutex g_chooseMu;
bool g_chosen = false;
BackendChoice g_choice = BackendChoice::kNone;
X11Backend* g_x11 = nullptr;
} // namespace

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

// --- Connecting ---------------------------------------------------------------------------------

std::unique_ptr<X11Backend> X11Backend::Connect(const char* displayName, Options options)
{
    XInitThreads();
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return nullptr;
    XSetErrorHandler(OnXError);
    std::unique_ptr<X11Backend> b(new X11Backend);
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
                           "x-special/gnome-copied-files"};
    constexpr int kCount = int(sizeof names / sizeof names[0]);
    static_assert(sizeof(Impl::Atoms) == kCount * sizeof(Atom), "one name per atom");
    XInternAtoms(dpy, const_cast<char**>(names), kCount, False, reinterpret_cast<Atom*>(&m.a));

    int major, minor;
    Bool pixmaps;
    m.shm = options.useShm && XShmQueryVersion(dpy, &major, &minor, &pixmaps);
    // Shared memory needs the server on this machine.
    if (m.shm) {
        const char* name = DisplayString(dpy);
        if (name && name[0] != ':' && std::strncmp(name, "unix:", 5) != 0)
            m.shm = false;
    }
    m.hasShape = XShapeQueryExtension(dpy, &m.shapeEvent, &m.shapeError);
    char cm[32];
    std::snprintf(cm, sizeof cm, "_NET_WM_CM_S%d", m.screen);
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
    m.sharedSurfaces =
        m.shm && options.sharedSurfaces && wholeWords(m.depth) && (!m.argbVisual || wholeWords(32));
    b->m_link = std::make_shared<ShmLink>();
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
    m.helper = XCreateWindow(dpy, m.root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWEventMask, &attrs);

    // The input method binds the locale it is opened in; UTF-8 text comes
    // out of it whatever the process's locale is afterwards.
    std::string saved = std::setlocale(LC_CTYPE, nullptr) ? std::setlocale(LC_CTYPE, nullptr) : "C";
    if (!std::setlocale(LC_CTYPE, "") || std::string(std::setlocale(LC_CTYPE, nullptr)) == "C")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    if (XSupportsLocale()) {
        XSetLocaleModifiers("");
        m.im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        if (!m.im) {
            XSetLocaleModifiers("@im=none");
            m.im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());

    // The desktop is the X screen; the work area is the window manager's.
    gui::Screen::SetScreenSize({DisplayWidth(dpy, m.screen), DisplayHeight(dpy, m.screen)});
    {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, m.root, m.a.netWorkArea, 0, 4, False, XA_CARDINAL, &type, &format, &n,
                               &after, &data) == Success &&
            data && n == 4 && format == 32) {
            auto* l = reinterpret_cast<long*>(data);
            gui::Screen::SetWorkArea(Rect::FromXYWH(int(l[0]), int(l[1]), int(l[2]), int(l[3])));
        } else {
            gui::Screen::SetWorkArea({0, 0, DisplayWidth(dpy, m.screen), DisplayHeight(dpy, m.screen)});
        }
        if (data)
            XFree(data);
    }
    XSync(dpy, False);
    b->m_shm = m.shm;
    b->m_sharedSurfaces = m.sharedSurfaces;
    b->m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    b->m_thread = std::thread([p = b.get()] { p->ThreadMain(); });
    return b;
}

X11Backend::~X11Backend()
{
    Disconnect();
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
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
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
        XCloseDisplay(m_impl->dpy);
        m_impl->dpy = nullptr;
    }
    m_dead = true;
    m_cv.notify_all();
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

// --- Calls from the window system -----------------------------------------------------------

void X11Backend::Wake()
{
    uint64_t one = 1;
    if (m_wakeFd >= 0) [[maybe_unused]]
        auto n = write(m_wakeFd, &one, sizeof one);
}

void X11Backend::OnTopLevelChanged(WindowHandle topLevel)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_changed.insert(topLevel);
    }
    Wake();
}

void X11Backend::OnTopLevelDestroyed(WindowHandle topLevel)
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_destroyed.insert(topLevel);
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
    if (m_dead)
        return false;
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
    return future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

std::optional<gfx::Bitmap> X11Backend::GrabDisplay()
{
    // Shared with the task: it may still run after a wait that timed out.
    auto out = std::make_shared<std::optional<gfx::Bitmap>>();
    RunOnThread(
        [this, out] {
            Impl& m = *m_impl;
            const int w = DisplayWidth(m.dpy, m.screen), h = DisplayHeight(m.dpy, m.screen);
            XImage* img = XGetImage(m.dpy, m.root, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
            if (!img)
                return;
            gfx::Bitmap b(w, h);
            if (img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                img->blue_mask == 0xFF && img->byte_order == LSBFirst) {
                // The usual TrueColor layout is the bitmap's own: copy rows.
                for (int y = 0; y < h; ++y) {
                    const auto* row =
                        reinterpret_cast<const uint32_t*>(img->data + size_t(y) * img->bytes_per_line);
                    uint32_t* to = b.Pixels() + size_t(y) * size_t(w);
                    for (int x = 0; x < w; ++x)
                        to[x] = 0xFF000000u | row[x];
                }
            } else {
                auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
                    if (!mask)
                        return 0;
                    int shift = __builtin_ctzl(mask);
                    unsigned long max = mask >> shift;
                    return uint32_t(((pixel & mask) >> shift) * 255 / max);
                };
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        unsigned long p = XGetPixel(img, x, y);
                        b.SetPixel(x, y,
                                   0xFF000000u | channel(p, img->red_mask) << 16 |
                                       channel(p, img->green_mask) << 8 | channel(p, img->blue_mask));
                    }
            }
            XDestroyImage(img);
            *out = std::move(b);
        },
        5000);
    return std::move(*out);
}

bool X11Backend::Flush(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> g(m_mu);
    uint64_t want = ++m_flushWanted;
    g.unlock();
    Wake();
    g.lock();
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        return m_flushDone >= want || m_dead.load();
    }) && !m_dead;
}

unsigned long X11Backend::NativeWindow(WindowHandle topLevel)
{
    unsigned long x = 0;
    RunOnThread([&] {
        auto it = m_impl->windows.find(topLevel);
        x = it == m_impl->windows.end() ? 0 : it->second.xwin;
    });
    return x;
}

bool X11Backend::BeginMoveSize(WindowHandle topLevel, int edge, Point screen)
{
    auto shared = std::make_shared<bool>(false);
    RunOnThread([this, topLevel, edge, screen, shared] {
        Impl& m = *m_impl;
        auto it = m.windows.find(topLevel);
        if (it == m.windows.end() || !it->second.xwin || it->second.overrideRedirect || !m.WmMoves())
            return;
        // The window manager grabs the pointer itself.
        XUngrabPointer(m.dpy, CurrentTime);
        m.grabbed = 0;
        m.SendClientMessage(m.root, it->second.xwin, m.a.netMoveResize, screen.x, screen.y,
                            MoveResizeDirection(edge), Button1, 1,
                            SubstructureRedirectMask | SubstructureNotifyMask);
        XFlush(m.dpy);
        *shared = true;
    });
    if (*shared) {
        // The release goes to the window manager: the window system hears
        // of it here, so its button state does not stay down.
        gui::InputEvent up;
        up.kind = gui::InputEvent::Kind::kButtonUp;
        up.pt = screen;
        gui::InjectInput(up);
    }
    return *shared;
}

uint32_t X11Backend::DragToOtherProgram(const std::shared_ptr<gui::DataObject>& data, Point screen,
                                        uint32_t allowed, bool drop)
{
    if (!(allowed & gui::kDropEffectCopy) || !data)
        return gui::kDropEffectNone;
    auto files = data->Files();
    std::string list = files ? UriListFromPaths(*files) : std::string();
    if (list.empty())
        return gui::kDropEffectNone;
    Impl& m = *m_impl;
    uint64_t seq = 0;
    bool sent = false;
    RunOnThread([&] {
        std::lock_guard<std::mutex> g(m.outMu);
        seq = drop ? m.out.finishSeq : m.out.statusSeq;
        ::Window target = m.ForeignDropTargetAt(screen);
        if (target != m.out.target) {
            if (m.out.target)
                m.SendClientMessage(m.out.target, m.out.target, m.a.xdndLeave, long(m.helper), 0, 0, 0, 0);
            m.out.target = target;
            m.out.accepted = false;
            if (target) {
                XSetSelectionOwner(m.dpy, m.a.xdndSelection, m.helper, CurrentTime);
                m.SendClientMessage(target, target, m.a.xdndEnter, long(m.helper), 5L << 24,
                                    long(m.a.textUriList), 0, 0);
            }
        }
        m.out.uriList = list;
        if (!target)
            return;
        if (drop) {
            if (!m.out.accepted) {
                m.SendClientMessage(target, target, m.a.xdndLeave, long(m.helper), 0, 0, 0, 0);
                m.out.target = 0;
                XFlush(m.dpy);
                return;
            }
            m.SendClientMessage(target, target, m.a.xdndDrop, long(m.helper), 0, CurrentTime, 0, 0);
            m.out.target = 0;
        } else {
            m.SendClientMessage(target, target, m.a.xdndPosition, long(m.helper), 0,
                                (long(screen.x) << 16) | screen.y, CurrentTime, long(m.a.xdndActionCopy));
        }
        XFlush(m.dpy);
        sent = true;
    });
    if (!sent)
        return gui::kDropEffectNone;
    std::unique_lock<std::mutex> lock(m.outMu);
    const bool answered = m.outCv.wait_for(lock, std::chrono::milliseconds(drop ? 3000 : 500),
                                           [&] { return (drop ? m.out.finishSeq : m.out.statusSeq) != seq; });
    if (drop)
        return answered && m.out.finishedOk ? gui::kDropEffectCopy : gui::kDropEffectNone;
    return m.out.accepted ? gui::kDropEffectCopy : gui::kDropEffectNone;
}

uint64_t X11Backend::PieceTransfers() const
{
    return m_impl->pieceTransfers.load();
}

std::shared_ptr<gfx::PixelMemory> X11Backend::NewSurfaceMemory(int width, int height)
{
    if (!m_sharedSurfaces || width <= 0 || height <= 0)
        return nullptr;
    return ShmMemory::Create(m_link, width, height);
}

void X11Backend::DragToOtherProgramEnded()
{
    Enqueue([this] {
        Impl& m = *m_impl;
        std::lock_guard<std::mutex> g(m.outMu);
        if (m.out.target) {
            m.SendClientMessage(m.out.target, m.out.target, m.a.xdndLeave, long(m.helper), 0, 0, 0, 0);
            m.out.target = 0;
            m.out.accepted = false;
        }
    });
}

bool X11Backend::SetForeignOwner(WindowHandle topLevel, uintptr_t foreignWindow)
{
    auto ok = std::make_shared<bool>(false);
    RunOnThread([this, topLevel, foreignWindow, ok] {
        Impl& m = *m_impl;
        if (!foreignWindow)
            return;
        XWindowAttributes wa;
        g_lastError = 0;
        Status s = XGetWindowAttributes(m.dpy, ::Window(foreignWindow), &wa);
        XSync(m.dpy, False);
        if (!s || g_lastError)
            return;
        m.foreignOwners[topLevel] = ::Window(foreignWindow);
        auto it = m.windows.find(topLevel);
        if (it != m.windows.end() && it->second.xwin) {
            XSetTransientForHint(m.dpy, it->second.xwin, ::Window(foreignWindow));
            it->second.transientFor = ::Window(foreignWindow);
            Atom modal = m.a.stateModal;
            XChangeProperty(m.dpy, it->second.xwin, m.a.netWmState, XA_ATOM, 32, PropModeAppend,
                            reinterpret_cast<unsigned char*>(&modal), 1);
        }
        *ok = true;
    });
    return *ok;
}

std::optional<std::string> X11Backend::ReadForeignClipboard(uint32_t format)
{
    if (format != gui::kCfUnicodeText && format != gui::kCfHDrop)
        return std::nullopt;
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = result->get_future();
    bool started = RunOnThread([this, format, result] {
        Impl& m = *m_impl;
        ::Window owner = XGetSelectionOwner(m.dpy, m.a.clipboard);
        if (owner == None || owner == m.helper) {
            result->set_value(std::nullopt);
            return;
        }
        Impl::Conversion c;
        c.selection = m.a.clipboard;
        if (format == gui::kCfUnicodeText)
            c.targets = {m.a.utf8String, m.a.textPlain, m.a.string};
        else
            c.targets = {m.a.textUriList};
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        c.done = [format, result](std::optional<std::string> bytes, Atom) {
            if (!bytes) {
                result->set_value(std::nullopt);
                return;
            }
            if (format == gui::kCfUnicodeText) {
                std::u16string text = Utf8ToUtf16(*bytes);
                text.push_back(u'\0');
                result->set_value(
                    std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)));
            } else {
                result->set_value(gui::PackFileList(PathsFromUriList(*bytes)));
            }
        };
        XConvertSelection(m.dpy, c.selection, c.targets[0], m.a.velClip, m.helper, CurrentTime);
        XFlush(m.dpy);
        m.conversions[m.a.velClip] = std::move(c);
    });
    // The conversion ends by itself when the owner stops answering (a second
    // for the answer, two between pieces of a large transfer), so a long
    // wait here only ever covers data still coming.
    if (!started || future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// --- The backend thread ---------------------------------------------------------------------------

namespace {

// The backend thread's work on one X event, and on the window system's
// changes, kept apart from the loop.
class Worker
{
public:
    Worker(X11Backend& b, X11Backend::Impl& impl, std::atomic<uint64_t>& uploaded,
           std::atomic<uint64_t>& sharedUploaded)
        : m_b(b), m(impl), m_uploaded(uploaded), m_sharedUploaded(sharedUploaded)
    {
    }

    void HandleEvent(XEvent& e);
    void AfterEvents();
    void Sync(WindowHandle h);
    void Destroy(WindowHandle h);
    void Upload(WindowHandle h, Rect area);
    void Restack();
    void SetCursor(const gui::CursorRef& c);
    void SetCapture(WindowHandle h);
    void TakeClipboard();
    void ExpireConversions();

private:
    void Create(WindowHandle h, X11Backend::Impl::Native& n, const gui::TopLevelState& s);
    void Key(XKeyEvent& e, bool down);
    void Pointer(XEvent& e);
    void ClientMessageEvent(XClientMessageEvent& e);
    void DragStatus(uint64_t generation, uint32_t effect);
    void DragPosition();
    void DragDrop();
    void SelectionRequestEvent(XSelectionRequestEvent& e);
    void SelectionNotifyEvent(XSelectionEvent& e);
    // Writes a selection's data for a requestor, in pieces when large.
    void Reply(::Window requestor, Atom property, Atom type, std::string bytes);
    bool PropertyEvent(XPropertyEvent& e);
    void Finish(std::map<Atom, X11Backend::Impl::Conversion>::iterator it, std::optional<std::string> bytes);
    void ApplyShape(X11Backend::Impl::Native& n, const gui::TopLevelState& s);

    X11Backend& m_b;
    X11Backend::Impl& m;
    std::atomic<uint64_t>& m_uploaded;
    std::atomic<uint64_t>& m_sharedUploaded;
};

void Worker::Create(WindowHandle h, X11Backend::Impl::Native& n, const gui::TopLevelState& s)
{
    n.overrideRedirect = IsOverrideRedirect(s);
    n.argb = m_b.HasCompositor() && m.argbVisual && (s.exStyle & gui::kWsExLayered);
    n.rect = s.rect;
    XSetWindowAttributes a{};
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWBitGravity;
    a.event_mask = kEventMask;
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.override_redirect = n.overrideRedirect ? True : False;
    if (n.argb) {
        a.colormap = m.argbColormap;
        mask |= CWColormap;
    }
    n.xwin = XCreateWindow(m.dpy, m.root, s.rect.left, s.rect.top, unsigned(std::max(1, s.rect.Width())),
                           unsigned(std::max(1, s.rect.Height())), 0, n.argb ? 32 : m.depth, InputOutput,
                           n.argb ? m.argbVisual : m.visual, mask, &a);
    m.byX[n.xwin] = h;
    n.configureSerial = NextRequest(m.dpy);

    Atom protocols[] = {m.a.wmDeleteWindow};
    XSetWMProtocols(m.dpy, n.xwin, protocols, 1);
    // Every frame is the window system's own drawing: no decorations.
    long motif[5] = {2 /* decorations */, 0, 0, 0, 0};
    XChangeProperty(m.dpy, n.xwin, m.a.motifHints, m.a.motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    Atom type = m.a.typeNormal;
    if (n.overrideRedirect)
        type = (s.exStyle & gui::kWsExTransparent) ? m.a.typeTooltip
               : (s.style & gui::kWsVScroll)       ? m.a.typeDropdown
                                                   : m.a.typePopupMenu;
    else if (s.owner)
        type = m.a.typeDialog;
    XChangeProperty(m.dpy, n.xwin, m.a.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    std::vector<Atom> states;
    if (s.exStyle & gui::kWsExTopmost)
        states.push_back(m.a.stateAbove);
    if (s.exStyle & gui::kWsExToolWindow)
        states.push_back(m.a.stateSkipTaskbar);
    auto foreign = m.foreignOwners.find(h);
    if (foreign != m.foreignOwners.end())
        states.push_back(m.a.stateModal);
    if (!states.empty())
        XChangeProperty(m.dpy, n.xwin, m.a.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
    long pid = long(getpid());
    XChangeProperty(m.dpy, n.xwin, m.a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = s.rect.left;
    hints.y = s.rect.top;
    hints.width = s.rect.Width();
    hints.height = s.rect.Height();
    XSetWMNormalHints(m.dpy, n.xwin, &hints);
    XClassHint cls{const_cast<char*>("velmedia"), const_cast<char*>("VelMedia")};
    XSetClassHint(m.dpy, n.xwin, &cls);
    XWMHints wm{};
    wm.flags = InputHint | StateHint;
    wm.input = (s.exStyle & gui::kWsExNoActivate) ? False : True;
    wm.initial_state = NormalState;
    XSetWMHints(m.dpy, n.xwin, &wm);
    long version = 5;
    XChangeProperty(m.dpy, n.xwin, m.a.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    if (foreign != m.foreignOwners.end()) {
        XSetTransientForHint(m.dpy, n.xwin, foreign->second);
        n.transientFor = foreign->second;
    }
    if (m.im && !n.overrideRedirect) {
        n.ic = XCreateIC(m.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, n.xwin,
                         XNFocusWindow, n.xwin, nullptr);
        if (n.ic) {
            long filter = 0;
            XGetICValues(n.ic, XNFilterEvents, &filter, nullptr);
            XSelectInput(m.dpy, n.xwin, kEventMask | filter);
        }
    }
    if (m.current)
        XDefineCursor(m.dpy, n.xwin, m.current);
}

void Worker::ApplyShape(X11Backend::Impl::Native& n, const gui::TopLevelState& s)
{
    if (!m.hasShape)
        return;
    if (n.shapeSet && n.shape == s.region)
        return;
    n.shape = s.region;
    n.shapeSet = true;
    if (!s.region) {
        XShapeCombineMask(m.dpy, n.xwin, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects;
    for (const Rect& r : s.region->Rects())
        rects.push_back({short(r.left), short(r.top), (unsigned short)r.Width(), (unsigned short)r.Height()});
    XShapeCombineRectangles(m.dpy, n.xwin, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                            YXBanded);
}

void Worker::Sync(WindowHandle h)
{
    auto s = gui::DescribeTopLevel(h);
    if (!s) {
        Destroy(h);
        return;
    }
    auto& n = m.windows[h];
    if (!n.xwin) {
        if (!s->visible)
            return;
        Create(h, n, *s);
        Upload(h, Rect{0, 0, s->rect.Width(), s->rect.Height()});
    }
    if (s->rect != n.rect) {
        bool resized = s->rect.Width() != n.rect.Width() || s->rect.Height() != n.rect.Height();
        n.configureSerial = NextRequest(m.dpy);
        XMoveResizeWindow(m.dpy, n.xwin, s->rect.left, s->rect.top, unsigned(std::max(1, s->rect.Width())),
                          unsigned(std::max(1, s->rect.Height())));
        n.rect = s->rect;
        if (resized)
            Upload(h, Rect{0, 0, s->rect.Width(), s->rect.Height()});
    }
    if (!n.titleSet || n.title != s->text) {
        n.title = s->text;
        n.titleSet = true;
        std::string utf8 = Utf16ToUtf8(s->text);
        m.SetUtf8(n.xwin, m.a.netWmName, utf8);
        m.SetUtf8(n.xwin, m.a.netWmIconName, utf8);
        XStoreName(m.dpy, n.xwin, utf8.c_str());
    }
    ApplyShape(n, *s);
    ::Window owner = 0;
    if (auto f = m.foreignOwners.find(h); f != m.foreignOwners.end())
        owner = f->second;
    else if (auto o = m.windows.find(s->owner); s->owner && o != m.windows.end())
        owner = o->second.xwin;
    if (owner != n.transientFor) {
        n.transientFor = owner;
        if (owner)
            XSetTransientForHint(m.dpy, n.xwin, owner);
        else
            XDeleteProperty(m.dpy, n.xwin, XA_WM_TRANSIENT_FOR);
    }
    if (s->alpha != n.alpha) {
        n.alpha = s->alpha;
        if (s->alpha == 255) {
            XDeleteProperty(m.dpy, n.xwin, m.a.netWmOpacity);
        } else {
            unsigned long opacity = 0x01010101ul * s->alpha;
            XChangeProperty(m.dpy, n.xwin, m.a.netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opacity), 1);
        }
    }
    n.perPixel = s->perPixel;
    const bool show = s->visible && !s->minimized;
    if (show && !n.mapped) {
        XMapWindow(m.dpy, n.xwin);
        n.mapped = true;
        n.iconic = false;
    } else if (!s->visible && n.mapped) {
        if (n.overrideRedirect)
            XUnmapWindow(m.dpy, n.xwin);
        else
            XWithdrawWindow(m.dpy, n.xwin, m.screen);
        n.mapped = false;
    } else if (s->visible && s->minimized && n.mapped && !n.iconic) {
        XIconifyWindow(m.dpy, n.xwin, m.screen);
        n.iconic = true;
    } else if (show && n.iconic) {
        XMapRaised(m.dpy, n.xwin);
        n.iconic = false;
    }
    if (s->active && show && !n.overrideRedirect && m.focused != h) {
        // The window system activated it: the display's focus follows.
        XWindowAttributes wa;
        XSync(m.dpy, False);
        if (XGetWindowAttributes(m.dpy, n.xwin, &wa) && wa.map_state == IsViewable) {
            XRaiseWindow(m.dpy, n.xwin);
            XSetInputFocus(m.dpy, n.xwin, RevertToParent, CurrentTime);
            m.focused = h;
        }
    }
}

void Worker::Destroy(WindowHandle h)
{
    auto it = m.windows.find(h);
    if (it == m.windows.end())
        return;
    auto& n = it->second;
    m.FreeImage(n);
    if (n.ic)
        XDestroyIC(n.ic);
    if (n.xwin) {
        if (m.grabbed == n.xwin) {
            XUngrabPointer(m.dpy, CurrentTime);
            m.grabbed = 0;
        }
        XDestroyWindow(m.dpy, n.xwin);
        m.byX.erase(n.xwin);
    }
    if (m.focused == h)
        m.focused = 0;
    m.foreignOwners.erase(h);
    m.windows.erase(it);
}

namespace {
uint64_t PixelCount(const gfx::Region& r)
{
    uint64_t n = 0;
    for (const Rect& x : r.Rects())
        n += uint64_t(x.Width()) * uint64_t(x.Height());
    return n;
}
} // namespace

void Worker::Upload(WindowHandle h, Rect area)
{
    auto it = m.windows.find(h);
    if (it == m.windows.end() || !it->second.xwin)
        return;
    auto& n = it->second;
    area = area.Intersect(Rect{0, 0, n.rect.Width(), n.rect.Height()});
    if (area.IsEmpty())
        return;
    GC gc = m.gc;
    if (n.argb) {
        if (!m.argbGc)
            m.argbGc = XCreateGC(m.dpy, n.xwin, 0, nullptr);
        gc = m.argbGc;
    }
    Visual* visual = n.argb ? m.argbVisual : m.visual;
    const unsigned depth = n.argb ? 32 : unsigned(m.depth);

    // Where the window's own surface shows as it is, the server reads it in
    // place; only the rest (its children) is composed here.
    gfx::Region rest(area);
    if (m.sharedSurfaces && !n.perPixel) {
        gfx::Region sent = gui::UploadOwnSurface(
            h, area, [&](gfx::PixelMemory& memory, gui::Size size, const gfx::Region& part) {
                auto* shm = dynamic_cast<ShmMemory*>(&memory);
                if (!shm || shm->link.get() != m.link || !m.Attach(*shm))
                    return false;
                XImage* img = XShmCreateImage(m.dpy, visual, depth, ZPixmap, shm->seg.shmaddr, &shm->seg,
                                              unsigned(size.cx), unsigned(size.cy));
                if (!img)
                    return false;
                const bool fits = img->bits_per_pixel == 32 && img->bytes_per_line == size.cx * 4;
                if (fits)
                    for (const Rect& r : part.Rects())
                        XShmPutImage(m.dpy, n.xwin, gc, img, r.left, r.top, r.left, r.top,
                                     unsigned(r.Width()), unsigned(r.Height()), False);
                img->data = nullptr;
                XDestroyImage(img);
                if (!fits)
                    return false;
                // The server has read the pixels before anyone paints them again.
                XSync(m.dpy, False);
                return true;
            });
        if (!sent.IsEmpty()) {
            const uint64_t count = PixelCount(sent);
            m_uploaded += count;
            m_sharedUploaded += count;
            rest.Subtract(sent);
        }
    }
    if (rest.IsEmpty() || !m.EnsureImage(n))
        return;
    const Rect bounds = rest.Bounds();
    const int stride = n.image->bytes_per_line / 4;
    auto* pixels = reinterpret_cast<uint32_t*>(n.image->data);
    if (!gui::ComposeTopLevel(h, bounds, pixels + size_t(bounds.top) * size_t(stride) + bounds.left, stride,
                              &rest))
        return;
    if (n.perPixel && !n.argb && m.hasShape) {
        // No compositor: a per-pixel window is cut to its visible pixels.
        gfx::Bitmap whole(n.rect.Width(), n.rect.Height());
        for (int y = 0; y < whole.Height(); ++y)
            std::memcpy(whole.Pixels() + size_t(y) * size_t(whole.Width()),
                        pixels + size_t(y) * size_t(stride), size_t(whole.Width()) * 4);
        gfx::Region shape = gfx::Region::FromAlpha(whole, Rect{0, 0, whole.Width(), whole.Height()});
        std::vector<XRectangle> rects;
        for (const Rect& r : shape.Rects())
            rects.push_back(
                {short(r.left), short(r.top), (unsigned short)r.Width(), (unsigned short)r.Height()});
        XShapeCombineRectangles(m.dpy, n.xwin, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                YXBanded);
        n.shapeSet = false;
    }
    for (const Rect& r : rest.Rects()) {
        if (n.shmImage)
            XShmPutImage(m.dpy, n.xwin, gc, n.image, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                         unsigned(r.Height()), False);
        else
            XPutImage(m.dpy, n.xwin, gc, n.image, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                      unsigned(r.Height()));
    }
    m_uploaded += PixelCount(rest);
}

void Worker::Restack()
{
    std::vector<::Window> order;
    for (WindowHandle h : gui::TopLevelWindows()) {
        auto it = m.windows.find(h);
        if (it != m.windows.end() && it->second.mapped)
            order.push_back(it->second.xwin);
    }
    if (order == m.stacking)
        return;
    m.stacking = order;
    if (order.size() > 1)
        XRestackWindows(m.dpy, order.data(), int(order.size()));
    else if (order.size() == 1)
        XRaiseWindow(m.dpy, order[0]);
}

void Worker::SetCursor(const gui::CursorRef& c)
{
    if (!c)
        return;
    auto found = m.cursors.find(c.get());
    Cursor xc = 0;
    if (found != m.cursors.end()) {
        xc = found->second.second;
    } else {
        if (const gfx::Icon* icon = c->Image(); icon && !icon->image.Empty()) {
            XcursorImage* img = XcursorImageCreate(icon->image.Width(), icon->image.Height());
            if (img) {
                img->xhot = unsigned(std::max(0, icon->hotspot.x));
                img->yhot = unsigned(std::max(0, icon->hotspot.y));
                std::memcpy(img->pixels, icon->image.Pixels(),
                            size_t(icon->image.Width()) * size_t(icon->image.Height()) * 4);
                xc = XcursorImageLoadCursor(m.dpy, img);
                XcursorImageDestroy(img);
            }
        }
        if (!xc)
            xc = XCreateFontCursor(m.dpy, FontCursorOf(c->Kind()));
        m.cursors[c.get()] = {c, xc};
    }
    if (xc == m.current)
        return;
    m.current = xc;
    for (auto& [h, n] : m.windows)
        if (n.xwin)
            XDefineCursor(m.dpy, n.xwin, xc);
}

void Worker::SetCapture(WindowHandle h)
{
    auto it = h ? m.windows.find(h) : m.windows.end();
    ::Window target = it != m.windows.end() ? it->second.xwin : 0;
    if (target == m.grabbed)
        return;
    if (target) {
        // Events over this process's other windows still go to them.
        int r = XGrabPointer(m.dpy, target, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        m.grabbed = r == GrabSuccess ? target : 0;
    } else {
        XUngrabPointer(m.dpy, CurrentTime);
        m.grabbed = 0;
    }
}

void Worker::TakeClipboard()
{
    XSetSelectionOwner(m.dpy, m.a.clipboard, m.helper, CurrentTime);
    m.ownClipboard = XGetSelectionOwner(m.dpy, m.a.clipboard) == m.helper;
}

void Worker::Key(XKeyEvent& e, bool down)
{
    KeySym sym = XLookupKeysym(&e, 0);
    uint32_t vk = VirtualKeyOf(sym);
    std::u16string text;
    if (down) {
        auto h = m.HandleOf(e.window);
        XIC ic = nullptr;
        if (auto it = m.windows.find(h); it != m.windows.end())
            ic = it->second.ic;
        char buf[256];
        KeySym got = 0;
        int n = 0;
        if (ic) {
            Status st = 0;
            n = Xutf8LookupString(ic, &e, buf, int(sizeof buf) - 1, &got, &st);
            if (st == XBufferOverflow)
                n = 0;
            else if (st != XLookupChars && st != XLookupBoth)
                n = 0;
        } else {
            n = XLookupString(&e, buf, int(sizeof buf) - 1, &got, nullptr);
            // Latin-1 from the plain lookup: widen it.
            std::u16string wide;
            for (int i = 0; i < n; ++i)
                wide.push_back(char16_t(static_cast<unsigned char>(buf[i])));
            if (n == 0 && (got & 0xFF000000) == 0x01000000)
                wide = Utf8ToUtf16(Utf16ToUtf8(std::u16string(1, char16_t(got & 0xFFFF))));
            text = wide;
            n = 0;
        }
        if (n > 0)
            text = Utf8ToUtf16(std::string_view(buf, size_t(n)));
    }
    if (vk) {
        gui::InputEvent ev;
        ev.kind = down ? gui::InputEvent::Kind::kKeyDown : gui::InputEvent::Kind::kKeyUp;
        ev.vk = vk;
        ev.textDelivered = true;
        gui::InjectInput(ev);
    }
    if (!text.empty())
        gui::display::Text(text);
}

void Worker::Pointer(XEvent& e)
{
    gui::InputEvent ev;
    switch (e.type) {
    case MotionNotify:
        ev.kind = gui::InputEvent::Kind::kMove;
        ev.pt = {e.xmotion.x_root, e.xmotion.y_root};
        break;
    case ButtonPress:
    case ButtonRelease: {
        ev.pt = {e.xbutton.x_root, e.xbutton.y_root};
        const bool press = e.type == ButtonPress;
        switch (e.xbutton.button) {
        case Button1:
            ev.button = gui::MouseButton::kLeft;
            break;
        case Button2:
            ev.button = gui::MouseButton::kMiddle;
            break;
        case Button3:
            ev.button = gui::MouseButton::kRight;
            break;
        case Button4:
        case Button5:
            if (!press)
                return;
            ev.kind = gui::InputEvent::Kind::kWheel;
            ev.wheelDelta = e.xbutton.button == Button4 ? gui::kWheelDelta : -gui::kWheelDelta;
            gui::InjectInput(ev);
            return;
        default:
            return;
        }
        ev.kind = press ? gui::InputEvent::Kind::kButtonDown : gui::InputEvent::Kind::kButtonUp;
        break;
    }
    default:
        return;
    }
    gui::InjectInput(ev);
}

void Worker::ClientMessageEvent(XClientMessageEvent& e)
{
    const auto& a = m.a;
    WindowHandle h = m.HandleOf(e.window);
    if (e.message_type == a.wmProtocols && Atom(e.data.l[0]) == a.wmDeleteWindow) {
        if (h)
            gui::display::CloseRequested(h);
        return;
    }
    if (e.message_type == a.xdndStatus || e.message_type == a.xdndFinished) {
        std::lock_guard<std::mutex> g(m.outMu);
        if (e.message_type == a.xdndStatus) {
            if (::Window(e.data.l[0]) != m.out.target)
                return;
            m.out.accepted = (e.data.l[1] & 1) != 0;
            ++m.out.statusSeq;
        } else {
            m.out.finishedOk = (e.data.l[1] & 1) != 0;
            ++m.out.finishSeq;
        }
        m.outCv.notify_all();
        return;
    }
    if (e.message_type == a.xdndEnter) {
        if (m.drag.source)
            gui::display::DragLeave();
        m.drag = {};
        m.drag.generation = ++m.dragGeneration;
        m.drag.source = ::Window(e.data.l[0]);
        m.drag.target = e.window;
        std::vector<Atom> types;
        if (e.data.l[1] & 1) {
            Atom type;
            int format;
            unsigned long n = 0, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m.dpy, m.drag.source, a.xdndTypeList, 0, 64, False, XA_ATOM, &type,
                                   &format, &n, &after, &data) == Success &&
                data && format == 32)
                types.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (e.data.l[i])
                    types.push_back(Atom(e.data.l[i]));
        }
        m.drag.uriList = std::find(types.begin(), types.end(), a.textUriList) != types.end();
        if (!m.drag.uriList)
            return;
        // The targets decide on the files themselves, so they come first.
        X11Backend::Impl::Conversion c;
        c.selection = a.xdndSelection;
        c.targets = {a.textUriList};
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        uint64_t generation = m.drag.generation;
        c.done = [this, generation](std::optional<std::string> bytes, Atom) {
            if (m.drag.generation != generation)
                return;
            m.drag.fetching = false;
            auto data = std::make_shared<gui::DataObject>();
            if (bytes)
                data->SetFiles(PathsFromUriList(*bytes));
            m.drag.data = data;
            if (m.drag.havePosition)
                DragPosition();
            if (m.drag.dropPending)
                DragDrop();
        };
        m.drag.fetching = true;
        XConvertSelection(m.dpy, a.xdndSelection, a.textUriList, a.velDnd, m.helper, CurrentTime);
        m.conversions[a.velDnd] = std::move(c);
        return;
    }
    if (e.message_type == a.xdndPosition) {
        if (::Window(e.data.l[0]) != m.drag.source || !m.drag.source)
            return;
        m.drag.point = {int((unsigned long)e.data.l[2] >> 16), int(e.data.l[2] & 0xFFFF)};
        m.drag.havePosition = true;
        if (m.drag.data)
            DragPosition();
        else if (!m.drag.fetching)
            DragStatus(m.drag.generation, gui::kDropEffectNone);
        return;
    }
    if (e.message_type == a.xdndLeave) {
        if (m.drag.source)
            gui::display::DragLeave();
        m.drag = {};
        return;
    }
    if (e.message_type == a.xdndDrop) {
        if (::Window(e.data.l[0]) != m.drag.source || !m.drag.source)
            return;
        if (!m.drag.data && m.drag.fetching) {
            m.drag.dropPending = true;
            return;
        }
        DragDrop();
        return;
    }
}

void Worker::DragStatus(uint64_t generation, uint32_t effect)
{
    if (m.drag.generation != generation || !m.drag.source)
        return;
    const bool accept = effect != gui::kDropEffectNone;
    m.SendClientMessage(m.drag.source, m.drag.source, m.a.xdndStatus, long(m.drag.target),
                        (accept ? 1 : 0) | 2, 0, 0, accept ? long(m.a.xdndActionCopy) : 0);
    XFlush(m.dpy);
}

void Worker::DragPosition()
{
    m.drag.havePosition = false;
    uint64_t generation = m.drag.generation;
    X11Backend* b = &m_b;
    Worker* self = this;
    gui::display::DragOver(
        m.drag.data, m.drag.point, gui::kDropEffectCopy, [b, self, generation](uint32_t effect) {
            b->Enqueue([self, generation, effect] { self->DragStatus(generation, effect); });
        });
}

void Worker::DragDrop()
{
    ::Window source = m.drag.source, target = m.drag.target;
    X11Backend* b = &m_b;
    X11Backend::Impl* mp = &m;
    auto finish = [b, mp, source, target](uint32_t effect) {
        b->Enqueue([mp, source, target, effect] {
            const bool taken = effect != gui::kDropEffectNone;
            mp->SendClientMessage(source, source, mp->a.xdndFinished, long(target), taken ? 1 : 0,
                                  taken ? long(mp->a.xdndActionCopy) : 0, 0, 0);
            XFlush(mp->dpy);
        });
    };
    if (m.drag.data)
        gui::display::Drop(m.drag.data, m.drag.point, gui::kDropEffectCopy, finish);
    else
        finish(gui::kDropEffectNone);
    m.drag = {};
}

void Worker::SelectionRequestEvent(XSelectionRequestEvent& e)
{
    const auto& a = m.a;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = e.requestor;
    reply.xselection.selection = e.selection;
    reply.xselection.target = e.target;
    reply.xselection.time = e.time;
    reply.xselection.property = None;
    Atom property = e.property != None ? e.property : e.target;
    auto text = gui::Clipboard::OwnData(gui::kCfUnicodeText);
    auto files = gui::Clipboard::OwnData(gui::kCfHDrop);
    if (e.selection == a.xdndSelection && (e.target == a.textUriList || e.target == a.targets)) {
        std::lock_guard<std::mutex> g(m.outMu);
        if (e.target == a.targets) {
            Atom t[] = {a.targets, a.textUriList};
            XChangeProperty(m.dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 2);
        } else {
            Reply(e.requestor, property, a.textUriList, m.out.uriList);
        }
        reply.xselection.property = property;
    } else if (e.selection == a.clipboard) {
        if (e.target == a.targets) {
            std::vector<Atom> t = {a.targets};
            if (text)
                t.insert(t.end(), {a.utf8String, a.textPlain, a.string, a.text});
            if (files)
                t.insert(t.end(), {a.textUriList, a.gnomeCopied});
            XChangeProperty(m.dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t.data()), int(t.size()));
            reply.xselection.property = property;
        } else if (text && (e.target == a.utf8String || e.target == a.textPlain || e.target == a.string ||
                            e.target == a.text)) {
            std::u16string t(text->size() / 2, u'\0');
            std::memcpy(t.data(), text->data(), t.size() * 2);
            if (auto nul = t.find(u'\0'); nul != std::u16string::npos)
                t.resize(nul);
            std::string utf8 = Utf16ToUtf8(t);
            Reply(e.requestor, property, e.target == a.text ? a.utf8String : e.target, std::move(utf8));
            reply.xselection.property = property;
        } else if (files && (e.target == a.textUriList || e.target == a.gnomeCopied)) {
            std::string list =
                UriListFromPaths(gui::ParseFileList(*files).value_or(std::vector<std::u16string>{}));
            if (e.target == a.gnomeCopied)
                list = "copy\n" + list;
            Reply(e.requestor, property, e.target, std::move(list));
            reply.xselection.property = property;
        }
    }
    XSendEvent(m.dpy, e.requestor, False, NoEventMask, &reply);
}

void Worker::SelectionNotifyEvent(XSelectionEvent& e)
{
    Atom key = e.property != None ? e.property : 0;
    // A refused conversion names no property: find it by selection.
    auto it = key ? m.conversions.find(key) : m.conversions.end();
    if (it == m.conversions.end())
        for (auto c = m.conversions.begin(); c != m.conversions.end(); ++c)
            if (c->second.selection == e.selection && c->second.next < c->second.targets.size() &&
                c->second.targets[c->second.next] == e.target) {
                it = c;
                break;
            }
    if (it == m.conversions.end())
        return;
    Atom property = it->first;
    auto& c = it->second;
    if (e.property == None) {
        if (++c.next < c.targets.size()) {
            XConvertSelection(m.dpy, c.selection, c.targets[c.next], property, m.helper, c.time);
            return;
        }
        auto done = std::move(c.done);
        m.conversions.erase(it);
        done(std::nullopt, None);
        return;
    }
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> bytes;
    bool incremental = false;
    // Deleting the property answers it; for INCR that asks for the first piece.
    if (XGetWindowProperty(m.dpy, m.helper, property, 0, 0x7FFFFFF, True, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success) {
        if (type == m.a.incr)
            incremental = true;
        else if (format == 8)
            bytes = std::string(reinterpret_cast<char*>(data), n);
    }
    if (data)
        XFree(data);
    if (incremental) {
        c.incremental = true;
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        return;
    }
    Finish(it, std::move(bytes));
}

void Worker::Finish(std::map<Atom, X11Backend::Impl::Conversion>::iterator it,
                    std::optional<std::string> bytes)
{
    auto done = std::move(it->second.done);
    Atom target = it->second.targets[it->second.next];
    m.conversions.erase(it);
    done(std::move(bytes), target);
}

void Worker::Reply(::Window requestor, Atom property, Atom type, std::string bytes)
{
    if (bytes.size() <= m.pieceBytes) {
        XChangeProperty(m.dpy, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        return;
    }
    // Too large for one request: the INCR property names a lower bound of
    // the size, and the pieces follow as the requestor deletes each.
    XSelectInput(m.dpy, requestor, PropertyChangeMask);
    long size = long(bytes.size());
    XChangeProperty(m.dpy, requestor, property, m.a.incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    auto& t = m.outgoing[{requestor, property}];
    t.type = type;
    t.data = std::move(bytes);
    t.sent = 0;
    t.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

// A property changed on the helper (a piece of incoming data) or on a
// requestor's window (it took a piece of outgoing data). True when it was one.
bool Worker::PropertyEvent(XPropertyEvent& e)
{
    const auto now = std::chrono::steady_clock::now();
    if (e.window == m.helper) {
        auto it = m.conversions.find(e.atom);
        if (it == m.conversions.end() || !it->second.incremental || e.state != PropertyNewValue)
            return true;
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(m.dpy, m.helper, e.atom, 0, 0x7FFFFFF, True, AnyPropertyType, &type,
                                     &format, &n, &after, &data) == Success &&
                  (format == 8 || n == 0);
        if (ok && n > 0)
            it->second.received.append(reinterpret_cast<char*>(data), n);
        if (data)
            XFree(data);
        if (!ok) {
            Finish(it, std::nullopt);
        } else if (n == 0) { // the empty piece ends it
            ++m.pieceTransfers;
            std::string all = std::move(it->second.received);
            Finish(it, std::move(all));
        } else {
            it->second.deadline = now + std::chrono::seconds(2);
        }
        return true;
    }
    auto it = m.outgoing.find({e.window, e.atom});
    if (it == m.outgoing.end())
        return false;
    if (e.state != PropertyDelete)
        return true;
    auto& t = it->second;
    const size_t count = std::min(m.pieceBytes, t.data.size() - t.sent);
    XChangeProperty(m.dpy, e.window, e.atom, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data.data() + t.sent), int(count));
    t.sent += count;
    t.deadline = now + std::chrono::seconds(5);
    if (count == 0) { // the empty piece was the last
        ++m.pieceTransfers;
        const ::Window requestor = e.window;
        m.outgoing.erase(it);
        bool more = false;
        for (auto& [key, other] : m.outgoing)
            more = more || key.first == requestor;
        if (!more)
            XSelectInput(m.dpy, requestor, NoEventMask);
    }
    return true;
}

void Worker::ExpireConversions()
{
    auto now = std::chrono::steady_clock::now();
    for (auto it = m.conversions.begin(); it != m.conversions.end();) {
        if (it->second.deadline < now) {
            auto done = std::move(it->second.done);
            it = m.conversions.erase(it);
            done(std::nullopt, None);
        } else {
            ++it;
        }
    }
    // A requestor that stopped taking pieces (or went away) is given up.
    for (auto it = m.outgoing.begin(); it != m.outgoing.end();) {
        if (it->second.deadline < now) {
            const ::Window requestor = it->first.first;
            it = m.outgoing.erase(it);
            bool more = false;
            for (auto& [key, other] : m.outgoing)
                more = more || key.first == requestor;
            if (!more)
                XSelectInput(m.dpy, requestor, NoEventMask);
        } else {
            ++it;
        }
    }
}

void Worker::HandleEvent(XEvent& e)
{
    switch (e.type) {
    case MotionNotify: {
        // Only the latest position of a burst matters.
        XEvent next;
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
        if (!e.xconfigure.send_event) {
            ::Window child;
            XTranslateCoordinates(m.dpy, n.xwin, m.root, 0, 0, &x, &y, &child);
        }
        Rect r = Rect::FromXYWH(x, y, e.xconfigure.width, e.xconfigure.height);
        if (r != n.rect) {
            n.rect = r;
            gui::display::Moved(h, r);
        }
        break;
    }
    case PropertyNotify: {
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
    case FocusIn: {
        if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior)
            break;
        WindowHandle h = m.HandleOf(e.xfocus.window);
        if (!h)
            break;
        m.focusOutPending = false;
        if (auto it = m.windows.find(h); it != m.windows.end() && it->second.ic)
            XSetICFocus(it->second.ic);
        if (m.focused != h) {
            m.focused = h;
            gui::display::FocusChanged(h);
        }
        break;
    }
    case FocusOut:
        if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab ||
            e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer)
            break;
        if (auto it = m.windows.find(m.HandleOf(e.xfocus.window)); it != m.windows.end() && it->second.ic)
            XUnsetICFocus(it->second.ic);
        m.focusOutPending = true;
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
        if (e.xselectionclear.selection == m.a.clipboard && m.ownClipboard) {
            m.ownClipboard = false;
            gui::display::ClipboardTakenByOtherProgram();
        }
        break;
    default:
        break;
    }
}

void Worker::AfterEvents()
{
    if (!m.focusOutPending)
        return;
    m.focusOutPending = false;
    ::Window focus = 0;
    int revert;
    XGetInputFocus(m.dpy, &focus, &revert);
    if (!m.HandleOf(focus) && m.focused) {
        m.focused = 0;
        gui::display::FocusChanged(0);
    }
}

} // namespace

void X11Backend::ThreadMain()
{
    Impl& m = *m_impl;
    Worker w(*this, m, m_uploaded, m_sharedUploaded);
    const int xfd = ConnectionNumber(m.dpy);
    while (!m_stop) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (!XPending(m.dpy))
            poll(fds, 2, 100);
        uint64_t drained;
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
        {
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
            flush = m_flushWanted;
        }

        bool events = false;
        while (XPending(m.dpy)) {
            XEvent e;
            XNextEvent(m.dpy, &e);
            events = true;
            if (XFilterEvent(&e, None))
                continue;
            w.HandleEvent(e);
        }
        w.AfterEvents();
        w.ExpireConversions();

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
        for (auto& t : tasks)
            t();
        // The server has read every image before the next one is composed
        // into the same memory. A turn that sent nothing, or whose last
        // request the server has already answered (an upload straight from
        // a surface waits for that itself), needs no round trip.
        const bool sentSomething = events || !changed.empty() || !destroyed.empty() || !damage.empty() ||
                                   cursorChanged || captureChanged || clipboardChanged || !tasks.empty() ||
                                   !m.conversions.empty();
        if (sentSomething && NextRequest(m.dpy) - 1 != LastKnownRequestProcessed(m.dpy))
            XSync(m.dpy, False);
        m_shm = m.shm; // false once the server refused to share memory
        if (!m.sharedSurfaces)
            m_sharedSurfaces = false;
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_flushDone = std::max(m_flushDone, flush);
        }
        m_cv.notify_all();
    }
}

} // namespace vel::x11
