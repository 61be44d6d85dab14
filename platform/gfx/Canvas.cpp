/*
 * Draws onto a Bitmap through a Cairo image surface over the bitmap's own pixels, with Pango for
 * text. Most operations build a Cairo path in current, origin-translated coordinates and fill,
 * stroke or paint it. Opaque rectangle fills and replacing copies instead write pixels straight
 * into the bitmap when DirectBoxes finds an integer translation and a clip of whole-pixel boxes.
 * Each direct write is bracketed by cairo_surface_flush before and a mark_dirty call after, so
 * Cairo and the bitmap agree. Save and Restore keep m_savedOrigins in step with Cairo's state
 * stack, and the text calls take TextLock and start drawing on first use.
 */
#include "Canvas.h"

#include "Drawing.h"
#include "TextEngine.h"
#include "platform/base/Strings.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <optional>
#include <pango/pangocairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel::gfx {

// Each red, green and blue channel must lie within the inclusive range set by low and high; alpha
// is not compared.
bool ColorKey::Matches(uint32_t argb) const
{
    Color c = ColorOfPixel(argb);
    return RedOf(c) >= RedOf(low) && RedOf(c) <= RedOf(high) && GreenOf(c) >= GreenOf(low) &&
           GreenOf(c) <= GreenOf(high) && BlueOf(c) >= BlueOf(low) && BlueOf(c) <= BlueOf(high);
}

namespace {

// A Cairo surface over a bitmap's pixels. Source bitmaps are only read,
// so handing Cairo a non-const pointer to them is safe.
cairo_surface_t* SurfaceOf(const Bitmap& bitmap)
{
    // Stride is Width * 4 because rows are unpadded. The surface does not own the pixels, so the
    // bitmap must outlive it and keep its buffer.
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.Pixels())), CAIRO_FORMAT_ARGB32,
        bitmap.Width(), bitmap.Height(), bitmap.Width() * 4);
}

// A copy of one block of a bitmap, with the keyed pixels made transparent.
Bitmap CopyBlock(const Bitmap& src, const Rect& r, const ColorKey& key)
{
    // The block is zero-filled first. `r` must lie inside `src`; callers pass an already
    // intersected rectangle.
    Bitmap out(r.Width(), r.Height());
    for (int y = 0; y < r.Height(); ++y) {
        const uint32_t* in = src.Pixels() + size_t(r.top + y) * size_t(src.Width()) + size_t(r.left);
        uint32_t* o = out.Pixels() + size_t(y) * size_t(r.Width());
        // Keyed pixels become 0, which is fully transparent in premultiplied form.
        if (key.Active()) {
            for (int x = 0; x < r.Width(); ++x)
                o[x] = key.Matches(in[x]) ? 0u : in[x];
        } else {
            std::memcpy(o, in, size_t(r.Width()) * 4);
        }
    }
    return out;
}

struct PrefixedText
{
    std::string utf8;
    // -1 while there is no mnemonic.
    int underlineStart = -1, underlineEnd = -1; // byte range of the mnemonic
};

// Removes prefix marks: "&&" becomes "&", and the first lone "&" marks the following character for
// underlining. "Save &As" becomes "Save As" with an underline over bytes 5 to 6; a trailing "&" is
// dropped.
PrefixedText PrepareText(std::u16string_view text, uint32_t flags)
{
    std::u16string t;
    t.reserve(text.size());
    PrefixedText out;
    size_t mnemonic = std::u16string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if ((flags & kTextSingleLine) && (c == u'\r' || c == u'\n')) {
            // CR LF is one break, shown as one space
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            t.push_back(u' ');
            continue;
        }
        if (!(flags & kTextNoPrefix) && c == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                t.push_back(u'&');
                ++i;
            } else if (i + 1 < text.size() && mnemonic == std::u16string::npos) {
                mnemonic = t.size();
            }
            continue;
        }
        t.push_back(c);
    }
    if (mnemonic != std::u16string::npos && mnemonic < t.size()) {
        // A high surrogate takes two units so the underline spans the whole character. Offsets are
        // turned into UTF-8 byte counts because Pango attributes index bytes.
        size_t len = (t[mnemonic] >= 0xD800 && t[mnemonic] < 0xDC00 && mnemonic + 1 < t.size()) ? 2 : 1;
        out.underlineStart = int(Utf16ToUtf8(std::u16string_view(t).substr(0, mnemonic)).size());
        out.underlineEnd =
            out.underlineStart + int(Utf16ToUtf8(std::u16string_view(t).substr(mnemonic, len)).size());
    }
    out.utf8 = Utf16ToUtf8(t);
    return out;
}

// A 1:1 copy of a bitmap's block onto `target` through `cr`: blended by
// its own alpha times `alpha`, or replacing the target's pixels.
void PutBlock(cairo_t* cr, const Bitmap& target, const Bitmap& src, const Rect& srcRect, int x, int y,
              const ColorKey& key, uint8_t alpha, bool replace)
{
    // The source rectangle is cut to the bitmap and the destination moves by the same amount:
    // srcRect.left = -2 with x = 10 gives inner.left 0 and x = 12.
    Rect inner = srcRect.Intersect({0, 0, src.Width(), src.Height()});
    if (inner.IsEmpty())
        return;
    x += inner.left - srcRect.left;
    y += inner.top - srcRect.top;
    // A keyed draw, or one from the canvas's own bitmap, goes through a copy.
    std::optional<Bitmap> copy;
    const Bitmap* from = &src;
    Rect fromRect = inner;
    // A keyed draw copies so the keyed pixels can be blanked; a draw from the target copies so
    // painting does not read pixels it has already overwritten.
    if (key.Active() || &src == &target) {
        copy = CopyBlock(src, inner, key);
        from = &*copy;
        fromRect = {0, 0, inner.Width(), inner.Height()};
    }
    cairo_surface_t* s = SurfaceOf(*from);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, inner.Width(), inner.Height());
    // The clip limits painting to the block, since the source surface can be larger.
    cairo_clip(cr);
    // Replacing instead of blending lets a copy run as a block move.
    if (replace)
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Places the surface so fromRect's top-left lands at (x, y).
    cairo_set_source_surface(cr, s, x - fromRect.left, y - fromRect.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (alpha == 255)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha / 255.0);
    // Undoes the clip and the operator set for this draw.
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

// A layout for the text; the caller holds TextLock and unrefs it.
PangoLayout* BuildLayout(PangoContext* ctx, std::u16string_view text, const Font& font, uint32_t flags,
                         int width)
{
    PrefixedText prepared = PrepareText(text, flags);
    // The caller unrefs the layout. The attribute list is unreffed after it is set, since the
    // layout holds its own reference.
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, font.Description());
    pango_layout_set_text(layout, prepared.utf8.data(), int(prepared.utf8.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.Spec().underline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (prepared.underlineStart >= 0) {
        PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        u->start_index = guint(prepared.underlineStart);
        u->end_index = guint(prepared.underlineEnd);
        pango_attr_list_insert(attrs, u);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (width > 0) {
        if (flags & (kTextEndEllipsis | kTextWordEllipsis | kTextPathEllipsis)) {
            // Pango widths are in Pango units, hence PANGO_SCALE.
            pango_layout_set_width(layout, width * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, (flags & kTextPathEllipsis) ? PANGO_ELLIPSIZE_MIDDLE
                                                                           : PANGO_ELLIPSIZE_END);
            if (!(flags & kTextSingleLine) && (flags & kTextWordBreak))
                pango_layout_set_height(layout, -1000); // wrap, ellipsise what runs out of room
        } else if (!(flags & kTextSingleLine) && (flags & kTextWordBreak)) {
            pango_layout_set_width(layout, width * PANGO_SCALE);
            // Breaks between words, and inside a word only when it cannot fit on a line.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        // Alignment applies only when a width was set; an unset width reads back as -1.
        if (pango_layout_get_width(layout) > 0)
            pango_layout_set_alignment(layout, (flags & kTextCenter)  ? PANGO_ALIGN_CENTER
                                               : (flags & kTextRight) ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT);
    }
    return layout;
}

// A fill this large (a window's background) is written past the caches: its
// memory is seldom cached when a window is painted anew, and a plain store
// would first read every line it writes. Three times faster for a window
// of 1000 x 800 coming from memory; what is drawn over it reads back only
// its own pixels.
constexpr int64_t kStreamFillPixels = 256 * 1024;

// Plain stores run until `from` is 16-byte aligned, then non-temporal stores write four pixels at
// a time, and std::fill does the remainder. Without SSE2 std::fill does the whole range.
void StreamFill(uint32_t* from, uint32_t* to, uint32_t pixel)
{
#if defined(__SSE2__)
    while (from < to && (reinterpret_cast<uintptr_t>(from) & 15) != 0)
        *from++ = pixel;
    const __m128i four = _mm_set1_epi32(int(pixel));
    for (; to - from >= 4; from += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(from), four);
#endif
    std::fill(from, to, pixel);
}

// Orders the streamed stores before anything that reads the pixels.
void StreamFillDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

// Keeps a reference to the target and a surface over its current pixel buffer, so the bitmap must
// outlive the canvas and keep that buffer.
Canvas::Canvas(Bitmap& target) : m_target(target)
{
    m_surface = SurfaceOf(target);
    m_cr = cairo_create(m_surface);
}

// The context is destroyed before the surface, and the flush finishes any pending drawing into the
// bitmap.
Canvas::~Canvas()
{
    cairo_destroy(m_cr);
    cairo_surface_flush(m_surface);
    cairo_surface_destroy(m_surface);
}

void Canvas::Save()
{
    cairo_save(m_cr);
    // Each Save pushes one origin, matching one cairo_save.
    m_savedOrigins.push_back(m_origin);
}

void Canvas::Restore()
{
    // An unmatched Restore does nothing, so Cairo's stack and the origin stack never fall out of
    // step.
    if (m_savedOrigins.empty())
        return;
    cairo_restore(m_cr);
    m_origin = m_savedOrigins.back();
    m_savedOrigins.pop_back();
}

void Canvas::SetOrigin(int x, int y)
{
    // The origin is absolute; the translation is the difference. From (10, 5), SetOrigin(12, 5)
    // translates by (2, 0).
    cairo_translate(m_cr, x - m_origin.x, y - m_origin.y);
    m_origin = {x, y};
}

void Canvas::ClipRect(const Rect& rect)
{
    cairo_new_path(m_cr);
    // An empty rectangle clips everything away through a zero-size rectangle.
    if (rect.IsEmpty())
        cairo_rectangle(m_cr, 0, 0, 0, 0);
    else
        cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(m_cr);
}

void Canvas::ClipRegion(const Region& region)
{
    cairo_new_path(m_cr);
    for (const Rect& r : region.Rects())
        cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    if (region.IsEmpty())
        cairo_rectangle(m_cr, 0, 0, 0, 0);
    cairo_clip(m_cr);
}

void Canvas::ExcludeRect(const Rect& rect)
{
    if (rect.IsEmpty())
        return;
    cairo_new_path(m_cr);
    // The outer rectangle covers the whole bitmap in current coordinates with a one-pixel margin;
    // the even-odd rule makes the second rectangle a hole. The rule goes back to winding because
    // the other fills rely on it.
    cairo_rectangle(m_cr, -m_origin.x - 1, -m_origin.y - 1, Width() + 2.0, Height() + 2.0);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::ResetClip()
{
    cairo_reset_clip(m_cr);
}

void Canvas::Clear(uint32_t argb)
{
    cairo_surface_flush(m_surface);
    // Writes the whole bitmap directly, ignoring clip and origin; flushing first lands pending
    // Cairo drawing, and mark_dirty afterwards makes Cairo drop anything it cached.
    std::fill(m_target.Pixels(), m_target.Pixels() + size_t(Width()) * size_t(Height()), argb);
    cairo_surface_mark_dirty(m_surface);
}

void Canvas::SetColor(Color color, uint8_t alpha)
{
    cairo_set_source_rgba(m_cr, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0,
                          alpha / 255.0);
}

bool Canvas::DirectBoxes(const Rect& rect, std::vector<Rect>& boxes, Point& offset)
{
    // Direct stores stand in only for drawing onto this surface itself (no pushed group) with
    // OVER, which for an opaque colour equals a plain store.
    if (cairo_get_group_target(m_cr) != m_surface || cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER)
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    // Integral and below 1e7, so the int conversion holds the value exactly.
    auto whole = [](double v) { return v == std::floor(v) && std::fabs(v) < 1e7; };
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || !whole(m.x0) || !whole(m.y0))
        return false;
    // Adds to current coordinates to get bitmap coordinates.
    const int dx = int(m.x0), dy = int(m.y0);
    offset = {dx, dy};
    const Rect target = Rect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy}.Intersect(
        {0, 0, Width(), Height()});
    // The clip comes back already cut to the bitmap, in current coordinates.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(m_cr);
    // A clip that cannot be listed as rectangles reports an error status here, and the caller
    // falls back to Cairo.
    bool ok = clip->status == CAIRO_STATUS_SUCCESS;
    boxes.clear();
    for (int i = 0; ok && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clip->rectangles[i];
        if (!whole(c.x) || !whole(c.y) || !whole(c.width) || !whole(c.height)) {
            ok = false;
            break;
        }
        // Each clip box is shifted into bitmap coordinates and cut to the target; empty pieces are
        // dropped.
        Rect part =
            Rect{int(c.x) + dx, int(c.y) + dy, int(c.x + c.width) + dx, int(c.y + c.height) + dy}.Intersect(
                target);
        if (!part.IsEmpty())
            boxes.push_back(part);
    }
    cairo_rectangle_list_destroy(clip);
    // On success `boxes` holds the writable parts in bitmap coordinates.
    return ok;
}

void Canvas::FillRect(const Rect& rect, Color color, uint8_t alpha)
{
    if (rect.IsEmpty() || color == kNoColor)
        return;
    // An opaque fill of whole pixels is a plain store of one pixel value;
    // Cairo's general path took three to four times as long for a window.
    std::vector<Rect> boxes;
    Point offset;
    // Only opaque fills qualify, because the direct path stores without blending.
    if (alpha == 255 && DirectBoxes(rect, boxes, offset)) {
        cairo_surface_flush(m_surface);
        const uint32_t pixel = PixelOf(color);
        for (const Rect& b : boxes) {
            // 1000 x 800 = 800000 pixels meets the 262144 threshold and is streamed; 200 x 200 =
            // 40000 is filled normally.
            const bool large = int64_t(b.Width()) * b.Height() >= kStreamFillPixels;
            for (int y = b.top; y < b.bottom; ++y) {
                uint32_t* row = m_target.Pixels() + size_t(y) * size_t(Width());
                if (large)
                    StreamFill(row + b.left, row + b.right, pixel);
                else
                    std::fill(row + b.left, row + b.right, pixel);
            }
            cairo_surface_mark_dirty_rectangle(m_surface, b.left, b.top, b.Width(), b.Height());
        }
        // One fence after all boxes orders every streamed store.
        StreamFillDone();
        return;
    }
    // Cairo's general path handles blending, transforms and clips that are not whole pixels.
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
    SetColor(color, alpha);
    cairo_fill(m_cr);
}

void Canvas::FillGradientV(const Rect& rect, Color top, Color bottom, uint8_t alpha)
{
    if (rect.IsEmpty() || top == kNoColor || bottom == kNoColor)
        return;
    const int h = rect.Height();
    auto mix = [h](int a, int b, int row) {
        // Rounded linear mix: for h = 3 from 0 to 255 the rows get 0, 128 and 255. The h == 1 case
        // avoids dividing by zero.
        return h == 1 ? a : (a * (h - 1 - row) + b * row + (h - 1) / 2) / (h - 1);
    };
    for (int row = 0; row < h; ++row) {
        Color c = Rgb(mix(RedOf(top), RedOf(bottom), row), mix(GreenOf(top), GreenOf(bottom), row),
                      mix(BlueOf(top), BlueOf(bottom), row));
        // Each row goes through FillRect, so opaque rows can take the direct path.
        FillRect({rect.left, rect.top + row, rect.right, rect.top + row + 1}, c, alpha);
    }
}

void Canvas::FillRect(const Rect& rect, const Brush& brush, Point brushOrigin)
{
    if (rect.IsEmpty() || brush.IsNull())
        return;
    // A brush without a usable pattern falls back to a solid fill in brush.color.
    if (!brush.pattern || brush.pattern->Empty()) {
        FillRect(rect, brush.color);
        return;
    }
    cairo_surface_t* s = SurfaceOf(*brush.pattern);
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
    // The pattern is anchored at brushOrigin and tiled across the rectangle.
    cairo_set_source_surface(m_cr, s, brushOrigin.x, brushOrigin.y);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    cairo_surface_destroy(s);
}

void Canvas::FillRegion(const Region& region, Color color, uint8_t alpha)
{
    if (color == kNoColor)
        return;
    // An empty region adds no rectangles, so the fill paints nothing.
    cairo_new_path(m_cr);
    for (const Rect& r : region.Rects())
        cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    SetColor(color, alpha);
    cairo_fill(m_cr);
}

void Canvas::FrameRect(const Rect& rect, Color color, int thickness, uint8_t alpha)
{
    if (rect.IsEmpty() || thickness <= 0 || color == kNoColor)
        return;
    // Thickness is limited to half of each side, rounded up: a 5 x 3 frame with thickness 4 gets t
    // = 2. The inner hole is added only when both sides exceed 2t, so here the frame is filled
    // solid.
    int t = std::min({thickness, (rect.Width() + 1) / 2, (rect.Height() + 1) / 2});
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
    if (rect.Width() > 2 * t && rect.Height() > 2 * t)
        cairo_rectangle(m_cr, rect.left + t, rect.top + t, rect.Width() - 2 * t, rect.Height() - 2 * t);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetColor(color, alpha);
    cairo_fill(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::Line(Point a, Point b, Color color, int width, uint8_t alpha)
{
    if (color == kNoColor || width <= 0 || a == b)
        return;
    // Extra width goes below or to the right: width 3 covers y - 1 to y + 1, width 2 covers y and
    // y + 1.
    int half = (width - 1) / 2;
    if (a.y == b.y) {
        // The end point is left out in either direction: a.x = 5, b.x = 2 covers columns 3 to 5.
        int x0 = a.x < b.x ? a.x : b.x + 1, x1 = a.x < b.x ? b.x : a.x + 1;
        FillRect({x0, a.y - half, x1, a.y - half + width}, color, alpha);
        return;
    }
    if (a.x == b.x) {
        int y0 = a.y < b.y ? a.y : b.y + 1, y1 = a.y < b.y ? b.y : a.y + 1;
        FillRect({a.x - half, y0, a.x - half + width, y1}, color, alpha);
        return;
    }
    cairo_new_path(m_cr);
    // Diagonal lines are stroked through pixel centres with butt caps.
    cairo_move_to(m_cr, a.x + 0.5, a.y + 0.5);
    cairo_line_to(m_cr, b.x + 0.5, b.y + 0.5);
    cairo_set_line_width(m_cr, width);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    SetColor(color, alpha);
    cairo_stroke(m_cr);
}

void Canvas::Polyline(std::span<const Point> points, Color color, int width, uint8_t alpha)
{
    // Each segment is drawn on its own, so joints are not mitered.
    for (size_t i = 1; i < points.size(); ++i)
        Line(points[i - 1], points[i], color, width, alpha);
}

void Canvas::Polygon(std::span<const Point> points, Color fill, Color outline, uint8_t alpha)
{
    if (points.size() < 3)
        return;
    auto path = [&](double inset) {
        cairo_new_path(m_cr);
        cairo_move_to(m_cr, points[0].x + inset, points[0].y + inset);
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(m_cr, points[i].x + inset, points[i].y + inset);
        cairo_close_path(m_cr);
    };
    if (fill != kNoColor) {
        path(0);
        SetColor(fill, alpha);
        cairo_fill(m_cr);
    }
    if (outline != kNoColor) {
        // The outline follows the same path as the fill, stroked one pixel wide along the vertex
        // coordinates.
        path(0);
        cairo_set_line_width(m_cr, 1);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        SetColor(outline, alpha);
        cairo_stroke(m_cr);
    }
}

void Canvas::Ellipse(const Rect& box, Color fill, Color outline, uint8_t alpha)
{
    if (box.IsEmpty())
        return;
    // The unit circle is drawn under a translate and scale, and the state is restored before
    // stroking so the scale does not distort the line width. The 0.01 floor keeps the scale from
    // reaching zero.
    auto path = [&](double inset) {
        cairo_new_path(m_cr);
        cairo_save(m_cr);
        cairo_translate(m_cr, (box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0);
        cairo_scale(m_cr, std::max(0.01, box.Width() / 2.0 - inset),
                    std::max(0.01, box.Height() / 2.0 - inset));
        cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(m_cr);
    };
    if (fill != kNoColor) {
        path(0);
        SetColor(fill, alpha);
        cairo_fill(m_cr);
    }
    if (outline != kNoColor) {
        // Insetting by half a pixel keeps the one-pixel outline inside the box.
        path(0.5);
        cairo_set_line_width(m_cr, 1);
        SetColor(outline, alpha);
        cairo_stroke(m_cr);
    }
}

void Canvas::RoundRect(const Rect& rect, int radius, Color fill, Color outline, uint8_t alpha)
{
    if (rect.IsEmpty())
        return;
    auto path = [&](double inset) {
        double x0 = rect.left + inset, y0 = rect.top + inset, x1 = rect.right - inset,
               y1 = rect.bottom - inset;
        // Radius shrinks by the inset and is limited to half the shorter side: 20 x 10 with radius
        // 8 gives r = 5.
        double r = std::clamp(double(radius) - inset, 0.0, std::min(x1 - x0, y1 - y0) / 2);
        cairo_new_path(m_cr);
        // Corner arcs run clockwise from the top right, joined by straight edges.
        cairo_arc(m_cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
        cairo_arc(m_cr, x1 - r, y1 - r, r, 0, M_PI / 2);
        cairo_arc(m_cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
        cairo_arc(m_cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(m_cr);
    };
    if (fill != kNoColor) {
        path(0);
        SetColor(fill, alpha);
        cairo_fill(m_cr);
    }
    if (outline != kNoColor) {
        path(0.5);
        cairo_set_line_width(m_cr, 1);
        SetColor(outline, alpha);
        cairo_stroke(m_cr);
    }
}

void Canvas::CopyBitmap(const Bitmap& src, const Rect& srcRect, int x, int y)
{
    // A replacing copy between two bitmaps moves rows of pixels as they are.
    const Rect inner = srcRect.Intersect({0, 0, src.Width(), src.Height()});
    // Where the inside of the source lands (current coordinates).
    const int ix = x + inner.left - srcRect.left, iy = y + inner.top - srcRect.top;
    std::vector<Rect> boxes;
    Point offset;
    // Copies from the target itself, empty sources and destinations that DirectBoxes rejects go
    // through PutBlock with the SOURCE operator instead.
    if (&src == &m_target || inner.IsEmpty() ||
        !DirectBoxes({ix, iy, ix + inner.Width(), iy + inner.Height()}, boxes, offset)) {
        PutBlock(m_cr, m_target, src, srcRect, x, y, {}, 255, true);
        return;
    }
    cairo_surface_flush(m_surface);
    // Source row = inner.top + (row - by): with inner.top 4 and by 10, bitmap row 12 reads source
    // row 6.
    const int bx = ix + offset.x, by = iy + offset.y; // the same in the bitmap
    for (const Rect& b : boxes) {
        for (int row = b.top; row < b.bottom; ++row) {
            const uint32_t* from = src.Pixels() + size_t(inner.top + row - by) * size_t(src.Width()) +
                                   size_t(inner.left + b.left - bx);
            // A plain copy without blending, matching the SOURCE operator of the fallback.
            std::memcpy(m_target.Pixels() + size_t(row) * size_t(Width()) + size_t(b.left), from,
                        size_t(b.Width()) * 4);
        }
        cairo_surface_mark_dirty_rectangle(m_surface, b.left, b.top, b.Width(), b.Height());
    }
}

void Canvas::DrawBitmap(const Bitmap& src, const Rect& srcRect, int x, int y, const ColorKey& key,
                        uint8_t alpha)
{
    // Alpha 0 draws nothing.
    if (alpha != 0)
        PutBlock(m_cr, m_target, src, srcRect, x, y, key, alpha, false);
}

void Canvas::StretchBitmap(const Bitmap& src, const Rect& srcRect, const Rect& dstRect, const ColorKey& key,
                           uint8_t alpha, Filter filter)
{
    if (srcRect.IsEmpty() || dstRect.IsEmpty() || alpha == 0)
        return;
    Rect inner = srcRect.Intersect({0, 0, src.Width(), src.Height()});
    if (inner.IsEmpty())
        return;
    // An unscaled, fully inside source is drawn 1:1.
    if (inner == srcRect && inner.Width() == dstRect.Width() && inner.Height() == dstRect.Height()) {
        DrawBitmap(src, srcRect, dstRect.left, dstRect.top, key, alpha);
        return;
    }
    // Only the part of the target that the inside of the source maps to.
    double sx = double(dstRect.Width()) / srcRect.Width(), sy = double(dstRect.Height()) / srcRect.Height();
    // Only the inside of the source is mapped: srcRect.left -10, width 20, into a destination 40
    // wide gives sx = 2 and dx0 = dst.left + 20.
    double dx0 = dstRect.left + (inner.left - srcRect.left) * sx,
           dy0 = dstRect.top + (inner.top - srcRect.top) * sy;
    double dw = inner.Width() * sx, dh = inner.Height() * sy;
    Bitmap block = CopyBlock(src, inner, key);
    cairo_surface_t* s = SurfaceOf(block);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_matrix_t m;
    // The pattern matrix maps user space to the block: translate by -dx0, then scale by source
    // over destination size, 0.5 when 20 pixels fill 40.
    cairo_matrix_init_scale(&m, inner.Width() / dw, inner.Height() / dh);
    cairo_matrix_translate(&m, -dx0, -dy0);
    cairo_pattern_set_matrix(p, &m);
    // PAD repeats the edge pixels, so bilinear sampling at the border does not fade to
    // transparent.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, filter == Filter::kNearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, dx0, dy0, dw, dh);
    cairo_clip(m_cr);
    cairo_set_source(m_cr, p);
    if (alpha == 255)
        cairo_paint(m_cr);
    else
        cairo_paint_with_alpha(m_cr, alpha / 255.0);
    cairo_restore(m_cr);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(s);
}

Rect Canvas::DrawText(std::u16string_view text, const Rect& rect, const Font& font, Color color,
                      uint32_t flags, uint8_t alpha, Size* whole)
{
    // Nothing is drawn; the result is an empty rectangle at rect's top-left, and `whole` is still
    // measured.
    if (text.empty() || color == kNoColor) {
        if (whole)
            *whole = MeasureText(text, font, flags);
        return {rect.left, rect.top, rect.left, rect.top};
    }
    if (DrawingStartCount() == 0)
        StartDrawing();
    std::lock_guard<std::mutex> lock(detail::TextLock());
    PangoContext* ctx = detail::DrawContext();
    // Brings the shared context in line with this Cairo context's transform and font options
    // before layout.
    pango_cairo_update_context(m_cr, ctx);
    PangoLayout* layout = BuildLayout(ctx, text, font, flags, rect.Width());
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    int w = logical.width, h = logical.height;
    int x = rect.left, y = rect.top;
    bool wrapped = pango_layout_get_width(layout) > 0;
    // Without a width Pango does not align, so alignment is done here: text 40 wide centred in 100
    // starts 30 in.
    if (!wrapped) {
        if (flags & kTextCenter)
            x = rect.left + (rect.Width() - w) / 2;
        else if (flags & kTextRight)
            x = rect.right - w;
    } else {
        // With a width Pango aligns within it, and logical.x is where the text starts.
        x = rect.left + logical.x;
    }
    // Vertical placement applies only to single-line text.
    if (flags & kTextSingleLine) {
        if (flags & kTextVCenter)
            y = rect.top + (rect.Height() - h) / 2;
        else if (flags & kTextBottom)
            y = rect.bottom - h;
    }
    cairo_save(m_cr);
    if (!(flags & kTextNoClip)) {
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
        cairo_clip(m_cr);
    }
    SetColor(color, alpha);
    // Moves so the logical box's corner lands at (x, y); wrapped text starts at rect.left because
    // Pango places it within the width.
    cairo_move_to(m_cr, wrapped ? rect.left : x - logical.x, y - logical.y);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
    if (whole) {
        // A layout without a width limit (or one that cut nothing on a
        // single line) already has the whole text's size; only a cut or
        // wrapped text is laid out again, without the limit.
        if (wrapped && (!(flags & kTextSingleLine) || pango_layout_is_ellipsized(layout))) {
            pango_layout_set_width(layout, -1);
            pango_layout_set_height(layout, -1);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
        }
        *whole = {logical.width, logical.height};
    }
    g_object_unref(layout);
    // The logical size at the chosen position, not cut to rect.
    return {x, y, x + w, y + h};
}

Size Canvas::MeasureText(std::u16string_view text, const Font& font, uint32_t flags, int width)
{
    if (DrawingStartCount() == 0)
        StartDrawing();
    std::lock_guard<std::mutex> lock(detail::TextLock());
    // Empty text measures 0 wide and one line high, from the font metrics.
    if (text.empty()) {
        // The height of one line, as the platform reports for an empty text.
        PangoFontMetrics* m =
            pango_context_get_metrics(detail::MeasureContext(), font.Description(), nullptr);
        int h = m ? PANGO_PIXELS_CEIL(pango_font_metrics_get_height(m)) : 0;
        if (m)
            pango_font_metrics_unref(m);
        return {0, h};
    }
    // Measures in the separate measuring context, which is not synced to any canvas.
    PangoLayout* layout = BuildLayout(detail::MeasureContext(), text, font, flags, width);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {logical.width, logical.height};
}

} // namespace vel::gfx
