// Windows: creation and destruction, the tree, messages, icons, styles and
// text, and the free functions that find and check windows by handle.
// Geometry, state and shape are in WindowGeometry.cpp; painting, timers,
// input, scroll bars, observers and the dispatch to typed handlers in
// WindowDispatch.cpp.

#include "Window.h"

#include "Backend.h"
#include "Menu.h"
#include "PrivateMessages.h"
#include "System.h"
#include "SystemLook.h"
#include "WindowInternal.h"
#include "platform/base/LastError.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <set>
#include <sstream>

namespace vel::gui {

using detail::kMaxWindowSide;
using detail::StyleChange;
using detail::System;
using Lock = System::Lock;

namespace {

// Style bits that change the non-client frame; ModifyStyle sends a frame-changed SetPos only when
// one of these flips.
constexpr uint32_t kFrameStyles = kWsCaption | kWsThickFrame | kWsVScroll | kWsHScroll | kWsSysMenu;
// The extended-style bits that ModifyExStyle checks in the same way before sending its
// frame-changed SetPos.
constexpr uint32_t kFrameExStyles = kWsExClientEdge | kWsExStaticEdge | kWsExDlgModalFrame | kWsExToolWindow;

// Keeps the top-left corner and clamps width and height to 0..kMaxWindowSide, so an inverted
// rectangle becomes empty instead of negative. Example: left 10, right 5 gives width clamp(-5) =
// 0, so the result is an empty rectangle at x 10.
Rect Normalised(const Rect& r)
{
    int w = std::clamp(r.right - r.left, 0, kMaxWindowSide),
        h = std::clamp(r.bottom - r.top, 0, kMaxWindowSide);
    return Rect::FromXYWH(r.left, r.top, w, h);
}

// Counts window objects that died while their window still existed. Relaxed ordering is enough
// because it is only a tally read by OrphanedWindowObjects.
std::atomic<size_t> g_orphans{0};

#ifndef NDEBUG
// Debug-only readable class name. It falls back to the mangled name when demangling fails, and to
// "?" for a null type.
std::string ClassNameOf(const std::type_info* type)
{
    if (!type)
        return "?";
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with std::free below.
    // Freeing a null result after a failure is harmless.
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    return name;
}
#endif

void NoteOrphan(const std::type_info* madeAs, WindowHandle h)
{
    // Counted in every build; the message naming the class and handle is printed only without
    // NDEBUG.
    g_orphans.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
    std::fprintf(stderr,
                 "[gui] a %s object died with its window 0x%llx still there: destroy the window before its "
                 "object (the class's own teardown did not run)\n",
                 ClassNameOf(madeAs).c_str(), static_cast<unsigned long long>(h));
#else
    (void)madeAs;
    (void)h;
#endif
}

} // namespace

size_t OrphanedWindowObjects()
{
    return g_orphans.load(std::memory_order_relaxed);
}

// Pushes the guard onto the front of the window's intrusive doubly linked guard list; m_next
// starts as the old head.
WindowGuard::WindowGuard(Window& window) : m_window(&window), m_next(window.m_guards)
{
    if (m_next)
        m_next->m_prev = this;
    window.m_guards = this;
}

WindowGuard::~WindowGuard()
{
    // A null m_window means ~Window already ran, detached every guard and cleared their links, so
    // there is nothing to unlink.
    if (!m_window)
        return;
    // A guard with no predecessor is the head, so the window's head pointer moves on to the next
    // guard.
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_window->m_guards = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
}

Window::Window() = default;

Window::~Window()
{
    if (m_handle) {
        // m_destroying is set by System::DestroyWindow, so this object was deleted by a handler in
        // the middle of that sequence. FinishDestroy unlinks it and clears its state before the
        // members go.
        if (m_destroying) {
            // Deleted by a handler of its own destruction (or of a child's):
            // what that destruction has still to do is done here, while
            // the window part stands.
            System::FinishDestroy(this);
        } else {
            // Inside ~Window the dynamic type is already Window, so derived overrides no longer
            // run. The leftover window is counted as an orphan and destroyed with base behaviour
            // only.
            NoteOrphan(m_madeAs, Handle());
            Destroy();
        }
    }
    // Whatever still runs on this object up the stack learns that it is gone.
    for (WindowGuard* g = m_guards; g;) {
        WindowGuard* next = g->m_next;
        g->m_window = nullptr;
        g->m_prev = g->m_next = nullptr;
        g = next;
    }
    m_guards = nullptr;
}

// --- Creation -------------------------------------------------------------------------

void Window::DestroyInDestructor(const std::type_info& self)
{
    // Does nothing for an object with no window, or one already being destroyed. Otherwise it
    // compares the caller's type with the type recorded at creation.
    if (!m_handle || m_destroying)
        return;
    // A mismatch means the window was made as a more-derived class whose destructor did not
    // destroy it first, so it is reported as an orphan before being destroyed here.
    if (m_madeAs && *m_madeAs != self)
        NoteOrphan(m_madeAs, Handle());
    Destroy();
}

bool Window::CreateChild(Window& parent, const Rect& rect, uint32_t style, int id, std::u16string_view text,
                         uint32_t exStyle)
{
    // A child is an ordinary Create with kWsChild forced on and no extra parameter.
    return Create(&parent, rect, style | kWsChild, exStyle, id, text);
}

bool Window::Create(Window* parent, const Rect& rect, uint32_t style, uint32_t exStyle, int id,
                    std::u16string_view text, void* param)
{
    // An object holds at most one window, so creating again while a handle exists fails without
    // touching anything.
    if (m_handle)
        return false;
    if ((style & kWsChild) && (!parent || !parent->IsWindow())) {
        SetLastError(1406); // a child needs a parent
        return false;
    }
    // The queue is kept as a shared pointer for the post-target table, while m_queue stores only
    // the raw pointer.
    std::shared_ptr<detail::ThreadQueue> queue = System::CurrentQueueShared();
    detail::ThreadQueue* q = queue.get();
    // The show bits are kept aside and stripped from m_style. They are applied through Show at the
    // end, so the window is never visible, maximised or minimised before its create handlers have
    // run.
    const uint32_t showStyles = style & (kWsVisible | kWsMaximize | kWsMinimize);
    {
        Lock lock;
        // The handle, the links in the tree, the handle table, the queue's own map and the post
        // target are all set under one lock. Other threads see either none of them or all of them.
        m_handle = System::NewHandle();
        m_queue = q;
        ++q->windows;
        m_style = style & ~(kWsVisible | kWsMaximize | kWsMinimize);
        m_exStyle = exStyle;
        m_id = id;
        m_text = std::u16string(text);
        m_rect = Normalised(rect);
        m_restore = m_rect;
        m_client = {0, 0, m_rect.Width(), m_rect.Height()};
        m_destroying = false;
        if (style & kWsChild) {
            m_parent = parent;
            // Top-level windows with a parent get that parent's top-level ancestor as their owner
            // and enter the z-order at the top.
            parent->m_children.push_back(this); // new children go to the bottom: z-order is creation order
        } else {
            m_owner = parent ? parent->TopLevel() : nullptr;
            System::InsertTopLevelLocked(this, kInsertTop);
        }
        System::Windows()[m_handle] = this;
        q->own[m_handle] = this;
        System::AddPostTarget(m_handle, queue);
        // A window created layered starts fully opaque.
        if (m_exStyle & kWsExLayered)
            m_alpha = 255;
        VEL_GUI_CHECK_TREE();
    }
    // Taken after construction, so typeid gives the most-derived dynamic type. NoteOrphan and
    // DestroyInDestructor compare against it later.
    m_madeAs = &typeid(*this);
    CreateStruct cs{param, parent, RectInParent(), style, exStyle, id, text};
    // NcCreate returning 0, or a handler destroying the window, aborts creation; a Destroy on an
    // already-gone window just returns false.
    if (!Send(kWmNcCreate, 0, LParam(&cs)) || !IsWindow()) {
        Destroy();
        return false;
    }
    // The client rectangle is recomputed from the frame before the surface is made and the whole
    // client is invalidated, so the first paint draws everything including the frame.
    System::RecalcClient(this);
    {
        Lock lock;
        System::EnsureSurfaceLocked(this);
        m_invalid = gfx::Region(Rect{0, 0, m_client.Width(), m_client.Height()});
        m_erase = true;
        m_ncDirty = true;
        System::MarkDirtyLocked(this);
    }
    // A WM_CREATE handler returning -1 aborts creation; the object can be created again, since
    // ForgetLocalState cleared its handle.
    if (Send(kWmCreate, 0, LParam(&cs)) == -1 || !IsWindow()) {
        Destroy();
        return false;
    }
    // The first size and place, as every window learns them before it shows.
    const Rect placed = RectInParent();
    WindowPos pos{
        m_handle, 0, placed.left, placed.top, placed.Width(), placed.Height(), kSwpNoZOrder | kSwpNoActivate};
    // Sent without z-order or activation flags; a handler may destroy the window here, which makes
    // Create return false.
    Send(kWmWindowPosChanged, 0, LParam(&pos));
    if (!IsWindow())
        return false;
    if (showStyles & kWsMaximize)
        Show(kSwMaximize);
    else if (showStyles & kWsMinimize)
        Show(kSwMinimize);
    else if (showStyles & kWsVisible)
        Show(kSwShow);
    // TopLevelChanged is called for every window created, after any initial Show.
    System::TopLevelChanged(this);
    return IsWindow();
}

bool Window::Destroy()
{
    {
        Lock lock;
        // Returns false when there is no handle or the handle table no longer maps it.
        if (!m_handle || !System::Lookup(m_handle))
            return false;
    }
    // Off the owning thread, destruction runs on the owner through InvokeOnWindowThread. If the
    // owner's queue is already closed, it runs directly on this thread.
    if (!System::OnOwnerThread(this)) {
        bool ok = false;
        WindowHandle h = m_handle;
        detail::ThreadQueue* owner = System::QueueOf(this);
        bool ownerGone;
        {
            Lock lock;
            ownerGone = owner->closed;
        }
        if (ownerGone)
            return System::DestroyWindow(this);
        // ok stays false unless the lambda has run by the time InvokeOnWindowThread returns.
        InvokeOnWindowThread(h, [&] { ok = System::DestroyWindow(this); });
        return ok;
    }
    return System::DestroyWindow(this);
}

namespace {

// Destroys the windows of the handles that are still there, one by one (a
// window's destruction may take another of them along).
void DestroyAll(const std::vector<WindowHandle>& handles)
{
    // Each handle is looked up again under the lock because destroying an earlier window may
    // already have destroyed a later one; those are skipped.
    for (WindowHandle h : handles) {
        Window* w;
        {
            Lock lock;
            w = System::Lookup(h);
        }
        if (w)
            System::DestroyWindow(w);
    }
}

} // namespace

bool detail::System::DestroyWindow(Window* w)
{
    // A nested call made while this window is being destroyed returns true; a window without a
    // handle returns false.
    if (w->m_destroying || !w->m_handle)
        return w->m_destroying;
    w->m_destroying = true;
    const WindowHandle h = w->m_handle;
    // Any handler below may delete the object (see the ownership rule);
    // ~Window then finishes what is left, and this stops touching it.
    WindowGuard alive(*w);

    // Owned pop-ups go first, as they would with their owner.
    std::vector<WindowHandle> owned;
    {
        // Handles are collected under the lock and destroyed outside it, because destruction sends
        // messages.
        Lock lock;
        for (Window* t : TopLevels())
            if (t->m_owner == w)
                owned.push_back(t->m_handle);
    }
    DestroyAll(owned);
    // Each step below may run handlers that delete the object. From then on `alive` is false, and
    // ~Window has already finished the remaining work.
    if (!alive)
        return true;

    // Hand activation, focus and capture on before the window goes.
    bool wasActive, focusInside, captureInside;
    {
        Lock lock;
        auto& in = Input();
        Window* f = Lookup(in.focus);
        Window* c = Lookup(in.capture);
        wasActive = in.active == h;
        focusInside = f && w->IsAncestorOf(f);
        captureInside = c && w->IsAncestorOf(c);
    }
    if (captureInside)
        ReleaseCaptureImpl();
    // Activation passes to the owner when it is alive, visible and enabled; otherwise
    // FirstVisibleTopLevelLocked picks the next window, given w.
    if (wasActive && alive) {
        Window* next = nullptr;
        {
            Lock lock;
            Window* owner = w->m_owner;
            if (owner && owner->m_handle && (owner->m_style & kWsVisible) && !(owner->m_style & kWsDisabled))
                next = owner;
            else
                next = FirstVisibleTopLevelLocked(w);
        }
        ActivateImpl(next, kWaActive);
    }
    if (!alive)
        return true;
    {
        // Focus is read again because activating another window may have moved it.
        Lock lock;
        Window* f = Lookup(Input().focus);
        focusInside = f && w->IsAncestorOf(f);
    }
    if (focusInside)
        SetFocusImpl(nullptr);
    if (!alive)
        return true;

    // WM_DESTROY is sent while the window is still linked and its children exist; WM_NCDESTROY
    // comes only after Unlink has destroyed the children.
    Dispatch(w, kWmDestroy, 0, 0);
    if (!alive)
        return true;
    Unlink(w);
    if (!alive)
        return true;
    Dispatch(w, kWmNcDestroy, 0, 0);
    if (!alive)
        return true;
    ForgetLocalState(w);
    // Inside a dispatch on this window, OnFinalMessage is deferred through m_finalPending;
    // otherwise it runs now and may delete the object.
    if (w->m_dispatchDepth > 0)
        w->m_finalPending = true;
    else
        w->OnFinalMessage(); // may delete w
    return true;
}

void detail::System::Unlink(Window* w)
{
    const WindowHandle h = w->m_handle;
    std::vector<WindowHandle> children;
    {
        Lock lock;
        for (Window* c : w->m_children)
            children.push_back(c->m_handle);
    }
    {
        // Children are destroyed first, so the tree below is gone before this window leaves its
        // parent's list.
        WindowGuard alive(*w);
        DestroyAll(children);
        if (!alive)
            return; // ~Window unlinked it
    }
    // m_unlinked stops a second unlink, as when FinishDestroy runs after DestroyWindow has already
    // unlinked the window.
    if (w->m_unlinked)
        return;
    bool wasTopLevel;
    {
        Lock lock;
        wasTopLevel = !w->m_parent;
        if (w->m_parent) {
            auto& sib = w->m_parent->m_children;
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
        } else {
            auto& tops = TopLevels();
            tops.erase(std::remove(tops.begin(), tops.end(), w), tops.end());
            // Owned top-levels lose their owner pointer, so none is left pointing at the dead
            // window.
            for (Window* t : tops)
                if (t->m_owner == w)
                    t->m_owner = nullptr;
        }
        Windows().erase(h);
        w->m_queue->own.erase(h);
        RemovePostTarget(h);
        KillTimersOfLocked(h);
        ForgetWindowLocked(w);
        // The queue's dirty tally drops only if this window was counted, which keeps the count
        // matched to the flag.
        if (w->m_dirtyCounted) {
            w->m_dirtyCounted = false;
            --w->m_queue->dirty;
        }
        --w->m_queue->windows;
        w->m_unlinked = true;
        VEL_GUI_CHECK_TREE();
    }
    // The backend is told outside the lock.
    if (wasTopLevel)
        BackendRef().OnTopLevelDestroyed(h);
}

void detail::System::ForgetLocalState(Window* w)
{
    Lock lock;
    // With the handle at zero, IsWindow is false and Create accepts the object again. m_destroying
    // and m_unlinked are reset for the same reuse.
    w->m_handle = 0;
    w->m_parent = nullptr;
    w->m_owner = nullptr;
    w->m_children.clear();
    w->m_surface.reset();
    w->m_invalid = gfx::Region();
    w->m_observers.clear();
    w->m_trackLeave = w->m_trackNcLeave = false;
    w->m_destroying = false;
    w->m_unlinked = false;
    NotifyIdleWatchers();
}

void detail::System::FinishDestroy(Window* w)
{
    Unlink(w);
    ForgetLocalState(w);
}

bool Window::IsWindow() const
{
    Lock lock;
    // True only while the handle table still maps this handle to this very object.
    return m_handle && System::Lookup(m_handle) == this;
}

Window* Window::FromHandle(WindowHandle handle)
{
    Lock lock;
    return System::Lookup(handle);
}

void Window::SetClassCursor(CursorRef cursor)
{
    m_classCursor = std::move(cursor);
}
CursorRef Window::ClassCursor() const
{
    return m_classCursor;
}

// --- Messages ---------------------------------------------------------------------------

LResult Window::Send(uint32_t message, WParam wParam, LParam lParam)
{
    // One read of the handle: the window may be destroyed on its thread
    // meanwhile, and then the send finds no window and returns 0.
    WindowHandle h = Handle();
    return h ? SendMessageTo(h, message, wParam, lParam) : 0;
}

bool Window::Post(uint32_t message, WParam wParam, LParam lParam)
{
    WindowHandle h = Handle();
    return h && PostMessageTo(h, message, wParam, lParam);
}

// --- Reflection ----------------------------------------------------------------------------------

bool Window::ReflectToSender(WindowHandle sender, uint32_t message, WParam wParam, LParam lParam,
                             LResult& result)
{
    // Only a direct child is a control of this window; anything else (a
    // menu command, a window that names another as the sender) stays here.
    Window* control = FromHandle(sender);
    // Example: a menu command or a sender that is a grandchild returns false here and is handled
    // by this window itself.
    if (!control || control == this || control->Parent() != this)
        return false;
    ReflectedMessage rm{message, wParam, lParam, 0, false};
    SendRecordTo(sender, ReflectMsg{&rm});
    // Returns false unless a handler in the sender marked the reflected message handled; result is
    // written only on success.
    if (!rm.handled)
        return false;
    result = rm.result;
    return true;
}

// --- Icons -------------------------------------------------------------------------------------

void Window::SetWindowIcon(IconRef icon, bool big)
{
    {
        Lock lock;
        // Slot 1 holds the big icon and slot 0 the small one.
        m_icons[big ? 1 : 0] = std::move(icon);
    }
    InvalidateFrame();
    System::TopLevelChanged(this); // a display shows the icons outside the window too
}

Window::IconRef Window::WindowIcon(bool big) const
{
    Lock lock;
    if (big)
        return m_icons[1];
    // The small icon falls back to the big one when none is set; the big one has no fallback.
    return m_icons[0] ? m_icons[0] : m_icons[1];
}

// --- Tree ----------------------------------------------------------------------------------

Window* Window::Parent() const
{
    Lock lock;
    return m_parent;
}

Window* Window::Owner() const
{
    Lock lock;
    return m_owner;
}

Window* Window::TopLevel() const
{
    Lock lock;
    const Window* w = this;
    // Follows parents only, not owners, so an owned pop-up is its own top level.
    while (w->m_parent)
        w = w->m_parent;
    return const_cast<Window*>(w);
}

std::vector<Window*> Window::Children() const
{
    Lock lock;
    // Returns a copy, so callers can iterate without the lock while children come and go.
    return m_children;
}

Window* Window::ChildById(int id) const
{
    Lock lock;
    // With duplicate ids the first child in the list wins, which is the earliest created.
    for (Window* c : m_children)
        if (c->m_id == id)
            return c;
    return nullptr;
}

bool Window::IsAncestorOf(const Window* other) const
{
    Lock lock;
    for (const Window* w = other; w; w = w->m_parent)
        if (w == this)
            return true;
    return false;
}

// --- Styles, text, font ---------------------------------------------------------------------

uint32_t Window::Style() const
{
    Lock lock;
    return m_style;
}

uint32_t Window::ExStyle() const
{
    Lock lock;
    return m_exStyle;
}

void Window::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (!IsWindow())
        return;
    // Off the owning thread the whole call reruns on the owner through RunOnOwner.
    if (!System::OnOwnerThread(this)) {
        System::RunOnOwner(this, [&] { ModifyStyle(remove, add); });
        return;
    }
    uint32_t old, now;
    {
        Lock lock;
        old = m_style;
        // Removal is applied before addition, so a bit named in both ends up set.
        now = (old & ~remove) | add;
        m_style = now;
    }
    // No WM_STYLECHANGED is sent and nothing is repainted when the style is unchanged.
    if (old == now)
        return;
    StyleChange sc{old, now};
    Send(kWmStyleChanged, WParam(-16), LParam(&sc));
    if ((old ^ now) & kFrameStyles)
        SetPos(0, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if ((old ^ now) & kWsVisible)
        System::TopLevelChanged(this);
}

void Window::ModifyExStyle(uint32_t remove, uint32_t add)
{
    if (!IsWindow())
        return;
    if (!System::OnOwnerThread(this)) {
        System::RunOnOwner(this, [&] { ModifyExStyle(remove, add); });
        return;
    }
    uint32_t old, now;
    {
        Lock lock;
        old = m_exStyle;
        now = (old & ~remove) | add;
        m_exStyle = now;
        // For a top-level window, a change in the topmost bit puts it back in the z-order at the
        // top.
        if ((old ^ now) & kWsExTopmost && !m_parent)
            System::InsertTopLevelLocked(this, kInsertTop);
        // Leaving the layered style resets opacity to full and turns per-pixel alpha off.
        if (!(now & kWsExLayered)) {
            m_alpha = 255;
            m_perPixel = false;
        }
    }
    if (old == now)
        return;
    StyleChange sc{old, now};
    Send(kWmStyleChanged, WParam(-20), LParam(&sc));
    if ((old ^ now) & kFrameExStyles)
        SetPos(0, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if (((old ^ now) & kWsExLayered) && !(now & kWsExLayered))
        Invalidate();
    // Unlike ModifyStyle, any real change to the extended style notifies TopLevelChanged.
    System::TopLevelChanged(this);
}

int Window::Id() const
{
    Lock lock;
    return m_id;
}

void Window::SetId(int id)
{
    Lock lock;
    m_id = id;
}

std::u16string Window::Text() const
{
    Lock lock;
    return m_text;
}

void Window::SetText(std::u16string_view text)
{
    // WM_SETTEXT receives a pointer to a null-terminated copy, which a string_view does not
    // guarantee; the copy lives until the send returns.
    std::u16string copy(text);
    Send(kWmSetText, 0, LParam(copy.c_str()));
}

FontRef Window::Font() const
{
    Lock lock;
    return m_font ? m_font : DefaultFont();
}

void Window::SetFont(FontRef font, bool redraw)
{
    // The address of the local FontRef is passed, so a handler must copy it during the send.
    Send(kWmSetFont, WParam(&font), redraw ? 1 : 0);
}

// --- Free functions ----------------------------------------------------------------------------------------

bool IsWindowHandle(WindowHandle handle)
{
    Lock lock;
    return System::Lookup(handle) != nullptr;
}

WindowHandle WindowFromPoint(Point screen)
{
    Lock lock;
    return System::WindowFromPointLocked(screen);
}

std::u16string WindowText(WindowHandle handle)
{
    Lock lock;
    Window* w = System::Lookup(handle);
    // Text() takes the lock again while this one is held.
    return w ? w->Text() : std::u16string();
}

Rect WindowRectOf(WindowHandle handle)
{
    Lock lock;
    Window* w = System::Lookup(handle);
    return w ? w->WindowRect() : Rect{};
}

bool IsWindowVisible(WindowHandle handle)
{
    Lock lock;
    Window* w = System::Lookup(handle);
    return w && w->IsVisible();
}

bool IsWindowEnabled(WindowHandle handle)
{
    Lock lock;
    Window* w = System::Lookup(handle);
    return w && w->IsEnabled();
}

std::vector<WindowHandle> TopLevelWindows()
{
    Lock lock;
    std::vector<WindowHandle> out;
    for (Window* w : System::TopLevels())
        out.push_back(w->Handle());
    return out;
}

size_t WindowCount()
{
    Lock lock;
    return System::Windows().size();
}

namespace {
WindowHandle FindByText(const std::vector<Window*>& list, std::u16string_view text)
{
    // The search is depth-first, visiting a window before its children and earlier siblings first.
    // It returns 0 when nothing matches.
    for (Window* w : list) {
        if (w->Text() == text)
            return w->Handle();
        if (WindowHandle h = FindByText(w->Children(), text))
            return h;
    }
    return 0;
}
} // namespace

WindowHandle FindWindowByText(WindowHandle parent, std::u16string_view text)
{
    Lock lock;
    // Parent 0 searches every top-level window and all their descendants.
    if (parent == 0)
        return FindByText(System::TopLevels(), text);
    Window* p = System::Lookup(parent);
    return p ? FindByText(p->Children(), text) : 0;
}

std::string CheckWindowTree()
{
    Lock lock;
    std::ostringstream err;
    auto& map = System::Windows();
    std::set<const Window*> seen;
    bool topmostBand = true;
    // Each window must appear only once and be in the handle table under its own handle. Its
    // parent must point back, a listed child must have the child style, and every window must have
    // a queue.
    std::function<bool(const Window*, const Window*)> walk = [&](const Window* w, const Window* parent) {
        if (!seen.insert(w).second) {
            err << "window " << w->Handle() << " is listed twice";
            return false;
        }
        auto it = map.find(w->Handle());
        if (it == map.end() || it->second != w) {
            err << "window " << w->Handle() << " is in the tree but not in the handle table";
            return false;
        }
        if (w->Parent() != parent) {
            err << "window " << w->Handle() << " does not point back at its parent";
            return false;
        }
        if (parent && !(w->Style() & kWsChild)) {
            err << "window " << w->Handle() << " is listed as a child without the child style";
            return false;
        }
        if (!System::QueueOf(w)) {
            err << "window " << w->Handle() << " has no thread";
            return false;
        }
        for (const Window* c : w->Children())
            if (!walk(c, w))
                return false;
        return true;
    };
    for (const Window* t : System::TopLevels()) {
        bool topmost = (t->ExStyle() & kWsExTopmost) != 0;
        // topmostBand stays true only while every earlier top-level was topmost, so a topmost
        // window after a normal one breaks the order.
        if (topmost && !topmostBand) {
            err << "topmost window " << t->Handle() << " stands behind a normal one";
            return err.str();
        }
        topmostBand = topmost;
        if (t->Style() & kWsChild) {
            err << "child window " << t->Handle() << " is listed as top-level";
            return err.str();
        }
        if (!walk(t, nullptr))
            return err.str();
    }
    // Every window seen was found in the table, so equal sizes mean the walk reached every table
    // entry.
    if (seen.size() != map.size()) {
        err << map.size() - seen.size() << " window(s) in the handle table are not in the tree";
        return err.str();
    }
    return {};
}

void detail::System::CheckTree()
{
    std::string e = CheckWindowTree();
    if (!e.empty())
        std::fprintf(stderr, "[gui] window tree broken: %s\n", e.c_str());
    // With NDEBUG the assert is gone, so a broken tree is only reported on stderr.
    assert(e.empty() && "window tree invariant");
}

} // namespace vel::gui
