// Pixels to the server: a top-level window's own surface read in place from
// shared memory, the rest composed into an upload image (MIT-SHM or plain);
// and the whole screen read back.

#include "X11Impl.h"

#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstring>

namespace vel::x11 {

namespace {

uint64_t PixelCount(const gfx::Region& r)
{
    uint64_t n = 0;
    for (const Rect& x : r.Rects())
        n += uint64_t(x.Width()) * uint64_t(x.Height());
    return n;
}

} // namespace

void X11Backend::Impl::FreeImage(Native& n)
{
    if (!n.image)
        return;
    // The pixel memory does not belong to Xlib, so data is cleared before XDestroyImage to keep it
    // from being freed there. A shared segment is detached by the server first, then in this
    // process.
    if (n.shmImage) {
        XShmDetach(dpy, &n.seg);
        n.image->data = nullptr;
        XDestroyImage(n.image);
        shmdt(n.seg.shmaddr);
    } else {
        n.image->data = nullptr;
        XDestroyImage(n.image);
        // The plain buffer's storage is released, not just emptied.
        n.plain.clear();
        n.plain.shrink_to_fit();
    }
    n.image = nullptr;
    n.shmImage = false;
}

// Has the server attach a surface's segment (once); false when it
// cannot, and then no surface is read in place any more.
bool X11Backend::Impl::Attach(ShmMemory& s)
{
    // XShmAttach assigns shmseg, so a nonzero value marks a segment that is already attached; a
    // segment that failed is never tried again.
    if (s.seg.shmseg)
        return true;
    if (s.failed)
        return false;
    g_lastError = 0;
    // The sync makes any server error from the attach arrive before g_lastError is checked.
    if (XShmAttach(dpy, &s.seg))
        XSync(dpy, False);
    else
        g_lastError = 1;
    if (g_lastError == 0)
        return true;
    s.failed = true;
    s.seg.shmseg = 0;
    // One refusal turns off reading surfaces in place for every window.
    sharedSurfaces = false;
    return false;
}

// An image the size of the window, in shared memory when possible.
bool X11Backend::Impl::EnsureImage(Native& n)
{
    int w = n.rect.Width(), h = n.rect.Height();
    if (w <= 0 || h <= 0)
        return false;
    // An image of the same size is reused; any change of size frees it and builds a new one.
    if (n.image && n.image->width == w && n.image->height == h)
        return true;
    FreeImage(n);
    // ARGB windows need the 32-bit visual and depth; all other windows use the screen's.
    Visual* v = n.argb ? argbVisual : visual;
    unsigned d = n.argb ? 32 : unsigned(depth);
    if (shm) {
        n.image = XShmCreateImage(dpy, v, d, ZPixmap, nullptr, &n.seg, unsigned(w), unsigned(h));
        // Only a 32-bit-per-pixel image is used. The segment's size comes from the server's row
        // length, not from width x 4.
        if (n.image && n.image->bits_per_pixel == 32) {
            size_t bytes = size_t(n.image->bytes_per_line) * size_t(h);
            n.seg.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (n.seg.shmid >= 0) {
                n.seg.shmaddr = static_cast<char*>(shmat(n.seg.shmid, nullptr, 0));
                // shmat reports failure with (char*)-1, not with null.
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
        // Every failure in the shared path ends here, and the image header is freed without its
        // data.
        if (n.image) {
            n.image->data = nullptr;
            XDestroyImage(n.image);
            n.image = nullptr;
        }
        shm = false; // the server cannot share memory with us: plain uploads from now on
        sharedSurfaces = false;
    }
    // In the plain fallback each row is w*4 bytes, e.g. width 100 gives 400-byte rows.
    n.plain.assign(size_t(w) * size_t(h), 0);
    n.image = XCreateImage(dpy, v, d, ZPixmap, 0, reinterpret_cast<char*>(n.plain.data()), unsigned(w),
                           unsigned(h), 32, w * 4);
    return n.image != nullptr;
}

std::shared_ptr<gfx::PixelMemory> X11Backend::NewSurfaceMemory(int width, int height)
{
    // Null when sharing is off (also after any failed attach) or when the size is empty.
    if (!m_sharedSurfaces || width <= 0 || height <= 0)
        return nullptr;
    return ShmMemory::Create(m_link, width, height);
}

std::optional<gfx::Bitmap> X11Backend::GrabDisplay()
{
    // Shared with the task: it may still run after a wait that timed out.
    auto out = std::make_shared<std::optional<gfx::Bitmap>>();
    RunOnThread(
        [this, out] {
            Impl& m = *m_impl;
            const int w = DisplayWidth(m.dpy, m.screen), h = DisplayHeight(m.dpy, m.screen);
            // Reads the whole root window in the server's own pixel format.
            XImage* img = XGetImage(m.dpy, m.root, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
            // On failure out stays empty, so the call returns nullopt.
            if (!img)
                return;
            gfx::Bitmap b(w, h);
            // The fast path is taken when pixels are 0x00RRGGBB words in little-endian order;
            // alpha is set to opaque.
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
                // In the generic path each channel's field is scaled to 0-255. For a red mask of
                // 0xF800 the shift is 11 and max is 31, so a field of 16 becomes 16*255/31 = 131.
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

namespace detail {

void Worker::Upload(WindowHandle h, Rect area)
{
    auto it = m.windows.find(h);
    if (it == m.windows.end() || !it->second.xwin)
        return;
    auto& n = it->second;
    // The area is clipped to the window, so nothing outside it is sent.
    area = area.Intersect(Rect{0, 0, n.rect.Width(), n.rect.Height()});
    if (area.IsEmpty())
        return;
    GC gc = m.gc;
    // An ARGB window has depth 32, and a GC must match the depth of the drawable it draws to, so a
    // second GC is created on the first such upload.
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
                // The callback answers false for memory that is not shared, belongs to another
                // link, or cannot be attached.
                if (!shm || shm->link.get() != m.link || !m.Attach(*shm))
                    return false;
                XImage* img = XShmCreateImage(m.dpy, visual, depth, ZPixmap, shm->seg.shmaddr, &shm->seg,
                                              unsigned(size.cx), unsigned(size.cy));
                if (!img)
                    return false;
                // Only a surface at 32 bits per pixel whose rows are exactly width*4 bytes matches
                // the image; otherwise nothing is put and false is returned.
                const bool fits = img->bits_per_pixel == 32 && img->bytes_per_line == size.cx * 4;
                if (fits)
                    for (const Rect& r : part.Rects())
                        XShmPutImage(m.dpy, n.xwin, gc, img, r.left, r.top, r.left, r.top,
                                     unsigned(r.Width()), unsigned(r.Height()), False);
                // The header is freed without its data, which belongs to the surface.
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
            // Pixels read in place are added to both totals and removed from what is composed
            // here.
            rest.Subtract(sent);
        }
    }
    if (rest.IsEmpty() || !m.EnsureImage(n))
        return;
    const Rect bounds = rest.Bounds();
    // The stride is in pixels (bytes per row divided by 4), and composing starts at the top-left
    // corner of the bounds within the image.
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
        // ShapeSet replaces the window's bounding shape with the rectangles of its non-transparent
        // pixels.
        XShapeCombineRectangles(m.dpy, n.xwin, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                YXBanded);
        n.shapeSet = false;
    }
    for (const Rect& r : rest.Rects()) {
        // Each remaining rect is put with the call that matches how the image was made, shared or
        // plain.
        if (n.shmImage)
            XShmPutImage(m.dpy, n.xwin, gc, n.image, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                         unsigned(r.Height()), False);
        else
            XPutImage(m.dpy, n.xwin, gc, n.image, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                      unsigned(r.Height()));
    }
    // Only the composed pixels are counted here; pixels read in place were counted above.
    m_uploaded += PixelCount(rest);
}

} // namespace detail

} // namespace vel::x11
