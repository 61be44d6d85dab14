#pragma once
// The X11 backend's private parts, shared by its source files: the state the
// backend thread owns (Impl) and the Worker that does that thread's work.
//
//   X11Backend.cpp     the backend object: choosing, connecting, the window
//                      system's calls, the thread's loop and event dispatch
//   X11Windows.cpp     the X windows: creation, properties, shapes, stacking,
//                      cursors, capture, the window manager's move and size
//   X11Surfaces.cpp    pixels: upload images, shared memory, reading back
//   X11Input.cpp       keyboard with the input method, pointer, focus
//   X11Selections.cpp  the clipboard with other programs (INCR both ways)
//   X11Dnd.cpp         drag and drop with other programs (XDND both ways)

#include "X11Backend.h"

#include "platform/gui/DragDrop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <unordered_map>

namespace vel::x11 {

using gui::Point;
using gui::Rect;
using gui::WindowHandle;

// Xlib reports protocol errors through one process-wide handler; ours only
// remembers the last one, so a window that vanished under a request does not
// end the host process.
inline std::atomic<int> g_lastError{0};
int OnXError(Display*, XErrorEvent* e);

constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                            PropertyChangeMask;

// --- Surfaces in shared memory ---------------------------------------------------------------------

// Ties the surface memory a backend handed out to that backend while it is
// connected: a surface outliving it (or freed on another thread) asks it to
// detach the segment from the server only while there is one.
struct ShmLink
{
    std::mutex mu;
    std::function<void(unsigned long shmseg)> detach; // empty once disconnected
};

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

// --- State of the backend thread -------------------------------------------------------------------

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
            xdndTypeList, xdndActionCopy, incr, gnomeCopied, netWmIcon;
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
        // The icons last published (_NET_WM_ICON); compared by identity,
        // since the window system's icons never change in place.
        std::shared_ptr<const gfx::Bitmap> bigIcon, smallIcon;
        bool iconsSet = false;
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

    Atom Intern(const char* name) { return XInternAtom(dpy, name, False); }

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

    // Windows (X11Windows.cpp): whether the window manager supports a
    // feature, and whether one runs that moves windows when asked.
    bool WmSupports(Atom what);
    bool WmMoves();

    // Upload images (X11Surfaces.cpp). Attach has the server attach a
    // surface's segment (once); false when it cannot, and then no surface
    // is read in place any more. EnsureImage makes an image the size of the
    // window, in shared memory when possible.
    void FreeImage(Native& n);
    bool Attach(ShmMemory& s);
    bool EnsureImage(Native& n);

    // Drops (X11Dnd.cpp): the window of another program at a root point that
    // takes drops (its top level or, under a window manager's frame, the
    // client inside).
    bool HasXdndAware(::Window w);
    ::Window ForeignDropTargetAt(Point p);
};

// The input method for the display, opened in a UTF-8 locale (X11Input.cpp);
// null when the display has none.
XIM OpenInputMethod(Display* dpy);

namespace detail {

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
    void Focus(XFocusChangeEvent& e);
    void XdndMessage(XClientMessageEvent& e);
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
    void ApplyIcons(X11Backend::Impl::Native& n, const gui::TopLevelState& s);

    X11Backend& m_b;
    X11Backend::Impl& m;
    std::atomic<uint64_t>& m_uploaded;
    std::atomic<uint64_t>& m_sharedUploaded;
};

} // namespace detail

} // namespace vel::x11
