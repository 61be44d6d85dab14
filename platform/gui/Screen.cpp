/*
 * Composites the virtual screen from window surfaces. Under the system lock, each visible
 * top-level window becomes a Group of Items: one surface per window in its tree, each with a clip
 * in the group's coordinates. Drawing happens afterwards with only each surface's own mutex held.
 * Draw blends a group straight onto the target, or goes through a temporary layer when the
 * window's constant alpha is below 255. ComposeTopLevel and UploadOwnSurface give the backend one
 * top-level window's pixels. The same code keeps the screen and work-area sizes and the current
 * backend, and passes damage and top-level changes on to that backend.
 */
#include "Screen.h"

#include "Backend.h"
#include "System.h"
#include "SystemLook.h"

#include "platform/gfx/ImageCodec.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vel::gui {

using detail::System;
using Lock = System::Lock;

namespace {

Size g_screen{1280, 800};
// The default work area leaves 40 pixels at the bottom, as SetScreenSize does.
Rect g_work{0, 0, 1280, 760};

struct Item
{
    // Shared ownership keeps the surface alive while it is drawn after the system lock is
    // released.
    std::shared_ptr<detail::Surface> surface;
    Point origin;     // where the surface's top-left lands (group coordinates)
    gfx::Region clip; // group coordinates
};

struct Group
{
    std::vector<Item> items;
    Point offset; // where the group's top-left lands in the target
    Size size;
    uint8_t alpha = 255;
};

// Multiplies each of the four 8-bit channels by a/255 with rounding. (t + (t>>8)) >> 8 divides t
// by 255: c=255 and a=128 give t=32768, 32768+128=32896, and 32896>>8=128.
inline uint32_t Scale(uint32_t px, uint32_t a)
{
    auto ch = [a](uint32_t c) {
        uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return ch(px >> 24) << 24 | ch((px >> 16) & 0xFF) << 16 | ch((px >> 8) & 0xFF) << 8 | ch(px & 0xFF);
}

// Where pixels go: a bitmap or a display's image buffer.
struct Target
{
    uint32_t* pixels;
    // The stride counts pixels, not bytes; TargetOf uses the bitmap's width as its stride.
    int width, height, stride;
};

Target TargetOf(gfx::Bitmap& b)
{
    return {b.Pixels(), b.Width(), b.Height(), b.Width()};
}

// True when every pixel of the span is opaque (a loop the compiler can widen).
inline bool AllOpaque(const uint32_t* s, int n)
{
    // ANDing all the pixels leaves the top byte at 0xFF only when every alpha byte is 0xFF. An
    // empty span counts as opaque.
    uint32_t all = 0xFF000000u;
    for (int i = 0; i < n; ++i)
        all &= s[i];
    return (all >> 24) == 0xFF;
}

// Premultiplied "over" of `src` (its top-left at `origin` in `dst`) within
// `clip` (dst coordinates), with a constant alpha on top.
void Blend(const Target& dst, const gfx::Bitmap& src, Point origin, const gfx::Region& clip, uint8_t alpha)
{
    Rect bounds = Rect{0, 0, dst.width, dst.height}.Intersect(
        Rect::FromXYWH(origin.x, origin.y, src.Width(), src.Height()));
    if (bounds.IsEmpty())
        return;
    for (Rect r : clip.Rects()) {
        r = r.Intersect(bounds);
        for (int y = r.top; y < r.bottom; ++y) {
            uint32_t* d = dst.pixels + size_t(y) * size_t(dst.stride);
            // Shifted back by origin.x, so s[x] is the source pixel under target column x.
            const uint32_t* s = src.Pixels() + size_t(y - origin.y) * size_t(src.Width()) - origin.x;
            // A whole opaque row with no constant alpha is copied as it is.
            if (alpha == 255 && AllOpaque(s + r.left, r.Width())) {
                std::memcpy(d + r.left, s + r.left, size_t(r.Width()) * sizeof(uint32_t));
                continue;
            }
            for (int x = r.left; x < r.right; ++x) {
                // Premultiplied over: d = p + d·(255−a)/255. An opaque pixel replaces d, and a
                // fully transparent pixel leaves d as it was.
                uint32_t p = alpha == 255 ? s[x] : Scale(s[x], alpha);
                uint32_t a = p >> 24;
                if (a == 255)
                    d[x] = p;
                else if (a != 0)
                    d[x] = p + Scale(d[x], 255 - a);
            }
        }
    }
}

void Blend(gfx::Bitmap& dst, const gfx::Bitmap& src, Point origin, const gfx::Region& clip, uint8_t alpha)
{
    Blend(TargetOf(dst), src, origin, clip, alpha);
}

// Pre-order walk: the window's own surface is pushed first, then the visible children in reverse
// Children() order, each clipped to its parent's client area and shape. Because later items are
// drawn over earlier ones, every child lands above its parent.
void CollectTree(const Window* w, Point origin, const gfx::Region& clip, std::vector<Item>& out, bool root)
{
    Rect wr = Rect::FromXYWH(origin.x, origin.y, w->RectInParent().Width(), w->RectInParent().Height());
    gfx::Region c = clip;
    c.Intersect(wr);
    // The shape is in window coordinates, so it is moved by origin before it clips.
    if (auto shape = w->Region()) {
        gfx::Region s = *shape;
        s.Offset(origin.x, origin.y);
        c.Intersect(s);
    }
    if (c.IsEmpty())
        return;
    if (auto surface = System::SurfaceOf(w))
        out.push_back({surface, origin, c});
    if (w->IsPerPixelLayered())
        return; // such a window shows its bitmap only
    Rect client = w->ClientRectInWindow().Offset(origin.x, origin.y);
    gfx::Region cc = c;
    cc.Intersect(client);
    if (cc.IsEmpty())
        return;
    auto children = w->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Window* child = *it;
        if (!(child->Style() & kWsVisible))
            continue;
        Rect cr = child->RectInParent();
        // A child's origin is the parent's client top-left plus the child's rectangle in its
        // parent.
        CollectTree(child, {client.left + cr.left, client.top + cr.top}, cc, out, false);
    }
}

// The items are in window coordinates (the window's top-left at 0,0), and offset places the whole
// group in the target. The clip starts as the full window rectangle.
Group GroupOf(const Window* w, Point offset)
{
    Group g;
    Rect r = w->RectInParent();
    g.offset = offset;
    g.size = {r.Width(), r.Height()};
    g.alpha = (w->ExStyle() & kWsExLayered) ? w->LayeredAlpha() : 255;
    CollectTree(w, {0, 0}, gfx::Region(Rect{0, 0, r.Width(), r.Height()}), g.items, true);
    return g;
}

// With a constant alpha, the items are first composed into a transparent layer the size of the
// window, and that layer is blended once. This way overlapping parts of the tree do not show
// through each other, as they would if each item were faded on its own.
void Draw(gfx::Bitmap& target, const Group& g)
{
    if (g.alpha == 255) {
        for (const Item& it : g.items) {
            std::lock_guard<std::recursive_mutex> lock(it.surface->mu);
            gfx::Region clip = it.clip;
            clip.Offset(g.offset.x, g.offset.y);
            Blend(target, it.surface->bitmap, {it.origin.x + g.offset.x, it.origin.y + g.offset.y}, clip,
                  255);
        }
        return;
    }
    // A fully transparent or empty window draws nothing.
    if (g.alpha == 0 || g.size.cx <= 0 || g.size.cy <= 0)
        return;
    gfx::Bitmap layer(g.size.cx, g.size.cy, 0);
    for (const Item& it : g.items) {
        std::lock_guard<std::recursive_mutex> lock(it.surface->mu);
        Blend(layer, it.surface->bitmap, it.origin, it.clip, 255);
    }
    Blend(target, layer, g.offset, gfx::Region(Rect{0, 0, target.Width(), target.Height()}), g.alpha);
}

} // namespace

std::shared_ptr<detail::Surface> detail::System::SurfaceOf(const Window* w)
{
    Lock lock;
    return w->m_surface;
}

Size Screen::ScreenSize()
{
    Lock lock;
    return g_screen;
}

void Screen::SetScreenSize(Size size)
{
    Lock lock;
    // Clamped to at least 1×1, and the work area is reset: 1024×768 gives a work area of
    // {0,0,1024,728}, and any height of 41 or less leaves a work area 1 pixel high.
    g_screen = {std::max(size.cx, 1), std::max(size.cy, 1)};
    g_work = {0, 0, g_screen.cx, std::max(1, g_screen.cy - 40)};
}

Rect Screen::WorkArea()
{
    Lock lock;
    return g_work;
}

void Screen::SetWorkArea(const Rect& area)
{
    Lock lock;
    // The work area is cut to the current screen.
    g_work = area.Intersect({0, 0, g_screen.cx, g_screen.cy});
}

gfx::Color Screen::DesktopColor()
{
    return GetSysColor(SysColor::kDesktop);
}

gfx::Bitmap Screen::GrabDisplay()
{
    // The backend's grab is used only when it returns a non-empty bitmap.
    if (auto grabbed = System::BackendRef().GrabDisplay(); grabbed && !grabbed->Empty())
        return std::move(*grabbed);
    return Composite();
}

gfx::Bitmap Screen::Composite()
{
    return Composite(Rect{0, 0, ScreenSize().cx, ScreenSize().cy});
}

gfx::Bitmap Screen::Composite(const Rect& area)
{
    std::vector<Group> groups;
    {
        Lock lock;
        auto& tops = System::TopLevels();
        // Walked in reverse, so each later group is drawn over the ones before it.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            const Window* t = *it;
            uint32_t s = t->Style();
            if (!(s & kWsVisible) || (s & kWsMinimize))
                continue;
            Rect r = t->RectInParent();
            // The offset is relative to the area, so area.left lands on column 0 of the result.
            groups.push_back(GroupOf(t, {r.left - area.left, r.top - area.top}));
        }
    }
    // Negative area sizes give an empty bitmap; the background is the desktop colour.
    gfx::Bitmap out(std::max(area.Width(), 0), std::max(area.Height(), 0), gfx::PixelOf(DesktopColor()));
    for (const Group& g : groups)
        Draw(out, g);
    return out;
}

gfx::Bitmap Screen::SnapshotWindow(WindowHandle window)
{
    // An unknown handle gives an empty bitmap. A child window ignores alpha, and pixels outside
    // the shape stay 0.
    Group g;
    {
        Lock lock;
        Window* w = System::Lookup(window);
        if (!w)
            return {};
        g = GroupOf(w, {0, 0});
        if (w->IsChild())
            g.alpha = 255;
    }
    gfx::Bitmap out(g.size.cx, g.size.cy, 0);
    Draw(out, g);
    return out;
}

uint32_t Screen::PixelAt(Point p)
{
    // Composites just the one pixel instead of the whole screen.
    gfx::Bitmap b = Composite(Rect{p.x, p.y, p.x + 1, p.y + 1});
    return b.Empty() ? 0 : b.Pixel(0, 0);
}

bool Screen::SavePng(const gfx::Bitmap& bitmap, const std::string& hostPath)
{
    // Fails on an empty bitmap or a failed encode. A failure to create the directory is not
    // reported itself; it shows up when the stream fails.
    if (bitmap.Empty())
        return false;
    std::string bytes = gfx::EncodeImage(bitmap, "png");
    if (bytes.empty())
        return false;
    std::error_code ec;
    std::filesystem::path p(hostPath);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

bool Screen::SaveScreen(const std::string& hostPath)
{
    return SavePng(Composite(), hostPath);
}

bool Screen::SaveWindow(WindowHandle window, const std::string& hostPath)
{
    return SavePng(SnapshotWindow(window), hostPath);
}

// Writes one top-level window into the caller's buffer. Both area and within are in window
// coordinates and are moved so that area's top-left becomes pixel 0. Unknown and child windows
// give false; an empty area gives true with nothing written.
bool ComposeTopLevel(WindowHandle window, const Rect& area, uint32_t* pixels, int stride,
                     const gfx::Region* within)
{
    Group g;
    {
        Lock lock;
        Window* w = System::Lookup(window);
        if (!w || w->IsChild())
            return false;
        g = GroupOf(w, {-area.left, -area.top});
    }
    Target t{pixels, area.Width(), area.Height(), stride};
    if (t.width <= 0 || t.height <= 0)
        return true;
    // Everything below in target coordinates.
    gfx::Region limit(Rect{0, 0, t.width, t.height});
    if (within) {
        gfx::Region in = *within;
        in.Offset(-area.left, -area.top);
        limit.Intersect(in);
    }
    // The window's own surface is copied as it is (nothing lies below it);
    // what it does not cover is cleared; the children are blended over it.
    gfx::Region uncovered = limit;
    for (size_t i = 0; i < g.items.size(); ++i) {
        const Item& it = g.items[i];
        std::lock_guard<std::recursive_mutex> lock(it.surface->mu);
        gfx::Region clip = it.clip;
        clip.Offset(g.offset.x, g.offset.y);
        clip.Intersect(limit);
        const Point origin{it.origin.x + g.offset.x, it.origin.y + g.offset.y};
        // The first item is copied rather than blended; every later item is blended over what is
        // already there.
        if (i > 0) {
            Blend(t, it.surface->bitmap, origin, clip, 255);
            continue;
        }
        const gfx::Bitmap& src = it.surface->bitmap;
        // The copy is also cut to the source bitmap, because memcpy does no clipping of its own.
        clip.Intersect(Rect::FromXYWH(origin.x, origin.y, src.Width(), src.Height()));
        for (const Rect& r : clip.Rects())
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(pixels + size_t(y) * size_t(stride) + r.left,
                            src.Pixels() + size_t(y - origin.y) * size_t(src.Width()) + (r.left - origin.x),
                            size_t(r.Width()) * sizeof(uint32_t));
        // Only the copied part leaves the uncovered region; what remains is cleared to transparent
        // below.
        uncovered.Subtract(clip);
    }
    for (const Rect& r : uncovered.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            std::memset(pixels + size_t(y) * size_t(stride) + r.left, 0,
                        size_t(r.Width()) * sizeof(uint32_t));
    return true;
}

// Hands the backend the part of the window's own bitmap that lies within area and that no child
// covers. It returns that region, or an empty one when the window is a child or per-pixel layered,
// when nothing is left, or when the upload fails.
gfx::Region UploadOwnSurface(WindowHandle window, const Rect& area,
                             const std::function<bool(gfx::PixelMemory&, Size, const gfx::Region&)>& upload)
{
    Group g;
    std::shared_ptr<detail::Surface> own;
    {
        Lock lock;
        Window* w = System::Lookup(window);
        if (!w || w->IsChild() || w->IsPerPixelLayered())
            return {};
        own = System::SurfaceOf(w);
        g = GroupOf(w, {0, 0});
    }
    // The first item must be the window's own surface at 0,0, so that bitmap coordinates equal
    // window coordinates.
    if (!own || g.items.empty() || g.items[0].surface != own || g.items[0].origin != Point{0, 0})
        return {};
    gfx::Region part = g.items[0].clip;
    part.Intersect(area);
    // Children's clips are removed because those pixels come from other surfaces.
    for (size_t i = 1; i < g.items.size() && !part.IsEmpty(); ++i)
        part.Subtract(g.items[i].clip);
    if (part.IsEmpty())
        return {};
    // Held through the upload so the bitmap is not repainted while it is copied.
    std::lock_guard<std::recursive_mutex> lock(own->mu);
    const gfx::Bitmap& b = own->bitmap;
    const auto& memory = b.Memory();
    if (!memory)
        return {};
    part.Intersect(Rect{0, 0, b.Width(), b.Height()});
    if (part.IsEmpty() || !upload(*memory, Size{b.Width(), b.Height()}, part))
        return {};
    return part;
}

// --- Backend -----------------------------------------------------------------------------------

namespace {
Backend* g_backend = nullptr;
// Every backend ever set, kept until the process ends: a call into an old
// one may still be running on another thread.
std::vector<std::unique_ptr<Backend>>& Backends()
{
    // Allocated with new and never deleted, so the list also escapes destruction at exit.
    static auto* all = new std::vector<std::unique_ptr<Backend>>;
    return *all;
}
} // namespace

Backend& CurrentBackend()
{
    Lock lock;
    // The first use installs a headless backend.
    if (!g_backend) {
        Backends().push_back(std::make_unique<HeadlessBackend>());
        g_backend = Backends().back().get();
    }
    return *g_backend;
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    Lock lock;
    // A null backend is ignored, and the current backend stays.
    if (!backend)
        return;
    Backends().push_back(std::move(backend));
    g_backend = Backends().back().get();
}

namespace {
std::atomic<bool> g_headlessDriven{false};
}

bool ScreenAvailable()
{
    Backend& b = CurrentBackend();
    // True for any backend that is not headless, or for a headless one once
    // SetHeadlessScreenDriven(true) has been called.
    return !dynamic_cast<HeadlessBackend*>(&b) || g_headlessDriven.load();
}

void SetHeadlessScreenDriven(bool driven)
{
    g_headlessDriven = driven;
}

Backend& detail::System::BackendRef()
{
    return CurrentBackend();
}

void detail::System::SurfaceDamaged(Window* w, const Rect& rect)
{
    Lock lock;
    // A window without a handle reports nothing.
    if (!w->m_handle)
        return;
    const Window* top = w;
    Point o{0, 0};
    // Converts the rectangle to top-level window coordinates: a child at (5,5) in a parent whose
    // client area starts at (2,20) adds (7,25), and so on up the tree.
    while (top->m_parent) {
        o.x += top->m_rect.left + top->m_parent->m_client.left;
        o.y += top->m_rect.top + top->m_parent->m_client.top;
        top = top->m_parent;
    }
    BackendRef().OnSurfaceDamaged(top->m_handle, rect.Offset(o.x, o.y));
}

void detail::System::TopLevelChanged(Window* w)
{
    Lock lock;
    if (!w->m_handle)
        return;
    const Window* top = w;
    while (top->m_parent)
        top = top->m_parent;
    BackendRef().OnTopLevelChanged(top->m_handle);
}

} // namespace vel::gui
