/*
 * Freezes the display into a bitmap, shows it in a topmost popup covering the screen from the
 * origin, and lets the user draw, move, resize or nudge a rectangle over it. Because the window
 * starts at 0,0 and is as large as the image, client points index the frozen bitmap directly. The
 * mouse handlers step through idle, drawing, selected, moving and resizing modes. Finish encodes
 * the chosen pixels as a JPEG and destroys the window; OnFinalMessage then deletes the object and
 * reports the outcome. The session code below keeps shared parameters behind a mutex and runs
 * every window on one process-wide UI thread, where a new capture abandons the open one without
 * calling its callback.
 */
#include "CCaptureWnd.h"

#include "JpegWriter.h"

#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Input.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>
#include <mutex>

namespace vel::capture {

using gfx::Point;
using gfx::Rect;

namespace {

constexpr int kHandleSize = 7;
constexpr uint8_t kShadeAlpha = 0x78;
// With 31 source pixels at zoom 4 the lens is 124 pixels square.
constexpr int kZoom = 4;
constexpr int kLensSource = 31; // source pixels across the magnifier (odd: a centre pixel)

} // namespace

// Maps a numeric id to one field, clamping to its range, e.g. Set(1, 40) gives a border of 16; ids
// not listed, 7 among them, return false and change nothing.
bool CaptureParams::Set(int id, intptr_t value)
{
    switch (id) {
    case 1:
        borderWidth = int(std::clamp<intptr_t>(value, 1, 16));
        return true;
    case 2:
        drawPointer = value != 0;
        return true;
    case 3:
        magnifierAlpha = uint8_t(std::clamp<intptr_t>(value, 0, 255));
        return true;
    case 4:
        // Only the low 24 bits are kept.
        color = gfx::Color(value) & 0xFFFFFF;
        return true;
    case 5:
        quality255 = int(std::clamp<intptr_t>(value, 3, 255));
        return true;
    case 6:
        magnifier = value != 0;
        return true;
    case 8:
        // A nonzero value is read as a pointer to a NUL-terminated ANSI string; zero clears the
        // hint.
        hint = value ? AnsiToUtf16(reinterpret_cast<const char*>(value)) : std::u16string();
        return true;
    default:
        return false;
    }
}

CCaptureWnd::CCaptureWnd(const CaptureParams& params, std::u16string path, std::function<void(Outcome)> done)
    : m_params(params), m_path(std::move(path)), m_done(std::move(done))
{
    // Asks for double-click messages, which OnLButtonDblClk uses to confirm.
    SetClassStyle(gui::kCsDblClks);
}

// The pointer is painted into the frozen image, so a saved capture contains it. Returns false when
// the grab is empty or the window cannot be made; the caller then owns and deletes the object.
bool CCaptureWnd::Open()
{
    m_frozen = gui::Screen::GrabDisplay();
    if (m_frozen.Empty())
        return false;
    if (m_params.drawPointer) {
        // A plain arrow where the pointer is, as the screen showed it.
        gfx::Canvas canvas(m_frozen);
        Point p = gui::CursorPos();
        // A seven-point arrow about 11 by 18 pixels with its tip on the pointer.
        Point arrow[] = {{p.x, p.y},          {p.x, p.y + 16},     {p.x + 4, p.y + 12}, {p.x + 7, p.y + 18},
                         {p.x + 9, p.y + 17}, {p.x + 6, p.y + 11}, {p.x + 11, p.y + 11}};
        canvas.Polygon(arrow, gfx::Rgb(255, 255, 255), gfx::Rgb(0, 0, 0));
    }
    Rect screen{0, 0, m_frozen.Width(), m_frozen.Height()};
    if (!Create(nullptr, screen, gui::kWsPopup | gui::kWsVisible, gui::kWsExTopmost, 0, m_params.hint))
        return false;
    BringToTop();
    gui::SetActiveWindow(Handle());
    SetFocus();
    // Set here so the magnifier has a position before the first mouse move.
    m_pointer = ScreenToClient(gui::CursorPos());
    return true;
}

// Clearing m_done first means OnFinalMessage reports to no one, and m_finished makes any later
// Finish a no-op.
void CCaptureWnd::Abandon()
{
    m_done = nullptr;
    m_finished = true;
    Destroy();
}

// Edges are clamped to [0, width] because right and bottom are exclusive; with width 1920 a right
// edge of 2000 becomes 1920.
Rect CCaptureWnd::Clamp(Rect r) const
{
    const int w = m_frozen.Width(), h = m_frozen.Height();
    r.left = std::clamp(r.left, 0, w), r.right = std::clamp(r.right, 0, w);
    r.top = std::clamp(r.top, 0, h), r.bottom = std::clamp(r.bottom, 0, h);
    return r;
}

// Handles run clockwise from the top-left: 0 corner, 1 top middle, 2 corner, 3 right middle, 4
// bottom-right, 5 bottom middle, 6 bottom-left, 7 left middle. right-1 centres them on the last
// pixel: selection {10,10,110,60} puts handle 4 at {106,56,113,63}.
Rect CCaptureWnd::HandleRect(int handle) const
{
    const Rect& s = m_sel;
    int xs[3] = {s.left, (s.left + s.right) / 2, s.right - 1};
    int ys[3] = {s.top, (s.top + s.bottom) / 2, s.bottom - 1};
    static const int col[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static const int row[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    int cx = xs[col[handle]], cy = ys[row[handle]];
    return Rect::FromXYWH(cx - kHandleSize / 2, cy - kHandleSize / 2, kHandleSize, kHandleSize);
}

int CCaptureWnd::HandleAt(Point pt) const
{
    if (m_sel.IsEmpty())
        return -1;
    // Hit areas are 11 pixels square; on a tiny selection where they overlap, the lowest index
    // wins.
    for (int i = 0; i < 8; ++i)
        if (HandleRect(i).Inflate(2, 2).Contains(pt.x, pt.y))
            return i;
    return -1;
}

void CCaptureWnd::OnLButtonDown(uint32_t keys, Point pt)
{
    SetCapture();
    m_pointer = pt;
    int handle = HandleAt(pt);
    // Handles are tested before the interior, so a handle lying inside the selection resizes
    // instead of moving it.
    if (m_mode == Mode::kSelected && handle >= 0) {
        m_mode = Mode::kResizing;
        m_handle = handle;
        m_startSel = m_sel;
        m_anchor = pt;
    } else if (m_mode == Mode::kSelected && m_sel.Contains(pt.x, pt.y)) {
        m_mode = Mode::kMoving;
        m_startSel = m_sel;
        m_anchor = pt;
    } else {
        m_mode = Mode::kDrawing;
        m_anchor = pt;
        m_sel = Rect::FromXYWH(pt.x, pt.y, 0, 0);
    }
    Invalidate(false);
}

void CCaptureWnd::OnMouseMove(uint32_t keys, Point pt)
{
    m_pointer = pt;
    switch (m_mode) {
    case Mode::kDrawing:
        // The pixel under the pointer is part of the selection.
        m_sel = Clamp({std::min(m_anchor.x, pt.x), std::min(m_anchor.y, pt.y), std::max(m_anchor.x, pt.x) + 1,
                       std::max(m_anchor.y, pt.y) + 1});
        break;
    case Mode::kMoving: {
        const int w = m_startSel.Width(), h = m_startSel.Height();
        // Moving keeps the size and keeps the whole box on the image.
        int x = std::clamp(m_startSel.left + pt.x - m_anchor.x, 0, m_frozen.Width() - w);
        int y = std::clamp(m_startSel.top + pt.y - m_anchor.y, 0, m_frozen.Height() - h);
        m_sel = Rect::FromXYWH(x, y, w, h);
        break;
    }
    case Mode::kResizing: {
        Rect r = m_startSel;
        const int dx = pt.x - m_anchor.x, dy = pt.y - m_anchor.y;
        // These tables follow the HandleRect numbering.
        static const int xEdge[8] = {-1, 0, 1, 1, 1, 0, -1, -1}; // -1 left, 1 right
        static const int yEdge[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
        if (xEdge[m_handle] < 0)
            r.left += dx;
        if (xEdge[m_handle] > 0)
            r.right += dx;
        if (yEdge[m_handle] < 0)
            r.top += dy;
        if (yEdge[m_handle] > 0)
            r.bottom += dy;
        // Dragging an edge over the opposite one flips the selection.
        m_sel = Clamp({std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom)});
        // A selection collapsed by flipping or clamping keeps at least one pixel each way.
        if (m_sel.Width() < 1)
            m_sel.right = m_sel.left + 1;
        if (m_sel.Height() < 1)
            m_sel.bottom = m_sel.top + 1;
        break;
    }
    default:
        break;
    }
    Invalidate(false);
}

void CCaptureWnd::OnLButtonUp(uint32_t keys, Point pt)
{
    if (HasCapture())
        gui::ReleaseCapture();
    // Only a fresh draw is discarded when small; a finished move or resize always becomes the
    // selection.
    if (m_mode == Mode::kDrawing && (m_sel.Width() < 2 || m_sel.Height() < 2)) {
        // A click without a drag selects nothing.
        m_sel = {};
        m_mode = Mode::kIdle;
    } else if (m_mode != Mode::kIdle) {
        m_mode = Mode::kSelected;
    }
    Invalidate(false);
}

void CCaptureWnd::OnCaptureChanged(gui::Window* newCapture)
{
    // Losing capture in mid-drag, to another window, ends the drag but keeps the selection.
    if (newCapture != this &&
        (m_mode == Mode::kDrawing || m_mode == Mode::kMoving || m_mode == Mode::kResizing))
        m_mode = m_sel.IsEmpty() ? Mode::kIdle : Mode::kSelected;
}

void CCaptureWnd::OnLButtonDblClk(uint32_t keys, Point pt)
{
    if (!m_sel.IsEmpty() && m_sel.Contains(pt.x, pt.y))
        Finish(true);
}

void CCaptureWnd::OnRButtonDown(uint32_t keys, Point pt)
{
    Finish(false);
}

uint32_t CCaptureWnd::OnGetDlgCode()
{
    return 0x0004; // every key, arrows included
}

void CCaptureWnd::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    if (vk == gui::kVkEscape)
        return Finish(false);
    if (vk == gui::kVkReturn) {
        if (!m_sel.IsEmpty())
            Finish(true);
        return;
    }
    if (m_sel.IsEmpty() ||
        (vk != gui::kVkLeft && vk != gui::kVkRight && vk != gui::kVkUp && vk != gui::kVkDown))
        return;
    // Shift gives 10-pixel steps; Ctrl resizes by moving the right or bottom edge, keeping one
    // pixel at least, e.g. Shift+Ctrl+Right takes width 50 to 60. Without Ctrl the box moves at
    // its size and stays on the image.
    const int step = gui::IsKeyDown(gui::kVkShift) ? 10 : 1;
    const int dx = vk == gui::kVkLeft ? -step : vk == gui::kVkRight ? step : 0;
    const int dy = vk == gui::kVkUp ? -step : vk == gui::kVkDown ? step : 0;
    const int w = m_frozen.Width(), h = m_frozen.Height();
    if (gui::IsKeyDown(gui::kVkControl)) {
        m_sel.right = std::clamp(m_sel.right + dx, m_sel.left + 1, w);
        m_sel.bottom = std::clamp(m_sel.bottom + dy, m_sel.top + 1, h);
    } else {
        const int sw = m_sel.Width(), sh = m_sel.Height();
        m_sel = Rect::FromXYWH(std::clamp(m_sel.left + dx, 0, w - sw), std::clamp(m_sel.top + dy, 0, h - sh),
                               sw, sh);
    }
    if (m_mode == Mode::kIdle)
        m_mode = Mode::kSelected;
    Invalidate(false);
}

// Runs once. Confirming encodes the frozen pixels of the selection, not the live screen; a failed
// encode or write removes the file and reports kFailed, and cancelling or an empty selection
// reports kCancelled.
void CCaptureWnd::Finish(bool confirm)
{
    if (m_finished)
        return;
    m_finished = true;
    m_outcome = Outcome::kCancelled;
    if (confirm && !m_sel.IsEmpty()) {
        std::string jpeg;
        bool ok = EncodeJpeg(m_frozen, m_sel, m_params.JpegQuality(), jpeg) && fs::WriteFile(m_path, jpeg);
        if (!ok)
            fs::DeleteFile(m_path); // never leave a half-written picture behind
        m_outcome = ok ? Outcome::kConfirmed : Outcome::kFailed;
    }
    if (HasCapture())
        gui::ReleaseCapture();
    Destroy();
}

void CCaptureWnd::OnFinalMessage()
{
    // The window is gone from the screen before anyone hears of the outcome.
    auto done = std::move(m_done);
    // The callback and outcome are copied out before delete this; a window destroyed without
    // Finish still reports kCancelled.
    Outcome outcome = m_outcome == Outcome::kOpen ? Outcome::kCancelled : m_outcome;
    delete this;
    if (done)
        done(outcome);
}

void CCaptureWnd::OnPaint()
{
    // Layers go frozen image, shade, border and handles, label, then magnifier, so the lens is
    // drawn over everything else.
    gui::PaintContext pc(*this);
    gfx::Canvas& canvas = pc.Canvas();
    const Rect all{0, 0, m_frozen.Width(), m_frozen.Height()};
    canvas.DrawBitmap(m_frozen, all, 0, 0);
    // Shade everything but the selection.
    if (m_sel.IsEmpty()) {
        canvas.FillRect(all, gfx::Rgb(0, 0, 0), kShadeAlpha);
    } else {
        const Rect& s = m_sel;
        // Four strips that do not overlap: full-width bands above and below, and side pieces
        // beside the selection, so no pixel is shaded twice.
        canvas.FillRect({0, 0, all.right, s.top}, gfx::Rgb(0, 0, 0), kShadeAlpha);
        canvas.FillRect({0, s.bottom, all.right, all.bottom}, gfx::Rgb(0, 0, 0), kShadeAlpha);
        canvas.FillRect({0, s.top, s.left, s.bottom}, gfx::Rgb(0, 0, 0), kShadeAlpha);
        canvas.FillRect({s.right, s.top, all.right, s.bottom}, gfx::Rgb(0, 0, 0), kShadeAlpha);
        // The border lies outside the selection, so it never hides a selected pixel.
        const int b = m_params.borderWidth;
        canvas.FrameRect(s.Inflate(b, b), m_params.color, b);
        // Handles stay hidden while a selection is being drawn.
        if (m_mode != Mode::kDrawing)
            for (int i = 0; i < 8; ++i) {
                Rect hr = HandleRect(i);
                canvas.FillRect(hr, m_params.color);
                canvas.FrameRect(hr, gfx::Rgb(255, 255, 255));
            }
    }
    DrawLabel(canvas);
    // The lens shows while idle, drawing or resizing, not while moving or merely selected.
    bool adjusting = m_mode == Mode::kIdle || m_mode == Mode::kDrawing || m_mode == Mode::kResizing;
    if (m_params.magnifier && adjusting && all.Contains(m_pointer.x, m_pointer.y))
        DrawMagnifier(canvas);
}

void CCaptureWnd::DrawLabel(gfx::Canvas& canvas)
{
    gui::FontRef font = gui::DefaultFont();
    std::u16string text;
    Point at;
    // With nothing selected the instructions are centred 24 pixels from the top; otherwise the
    // size text sits at the selection's top-left.
    if (m_sel.IsEmpty()) {
        text = m_params.hint + u"：拖动鼠标选择区域，Enter 或双击确认，Esc 或右键取消";
        at = {m_frozen.Width() / 2, 24};
    } else {
        text = m_params.hint + u" " + ToString16(m_sel.Width()) + u" × " + ToString16(m_sel.Height());
        at = {m_sel.left, m_sel.top};
    }
    gfx::Size size = gfx::Canvas::MeasureText(text, *font);
    Rect box = Rect::FromXYWH(0, 0, size.cx + 12, size.cy + 6);
    if (m_sel.IsEmpty()) {
        box = box.Offset(at.x - box.Width() / 2, at.y);
    } else {
        // Above the selection, or inside it at the top when there is no room.
        int y = at.y - m_params.borderWidth - box.Height() - 2;
        if (y < 0)
            y = at.y + 2;
        // max(0, ...) keeps the clamp range valid when the label is wider than the image.
        int x = std::clamp(at.x, 0, std::max(0, m_frozen.Width() - box.Width()));
        box = box.Offset(x, y);
    }
    canvas.RoundRect(box, 4, gfx::Rgb(32, 32, 32), m_params.color, 220);
    canvas.DrawText(text, box, *font, gfx::Rgb(255, 255, 255),
                    gfx::kTextCenter | gfx::kTextVCenter | gfx::kTextSingleLine);
}

void CCaptureWnd::DrawMagnifier(gfx::Canvas& canvas)
{
    // Pointer at x 1900 on a 1920-wide image: 1900+20+124+2 overflows, so the lens flips to x
    // 1756.
    const int side = kLensSource * kZoom;
    const Point p = m_pointer;
    // Below and right of the pointer, flipped at the screen's edges.
    int x = p.x + 20, y = p.y + 24;
    if (x + side + 2 > m_frozen.Width())
        x = p.x - 20 - side;
    // The vertical flip also leaves room for the 20-pixel info box below the lens.
    if (y + side + 24 > m_frozen.Height())
        y = p.y - 24 - side - 22;
    Rect lens = Rect::FromXYWH(x, y, side, side);
    const uint8_t alpha = m_params.magnifierAlpha;
    canvas.FillRect(lens.Inflate(2, 2), gfx::Rgb(255, 255, 255), alpha);
    const int half = kLensSource / 2;
    // Source pixels off the image are drawn black, so the pointer's pixel stays in the centre cell
    // (index 15) even at the edges.
    for (int sy = 0; sy < kLensSource; ++sy)
        for (int sx = 0; sx < kLensSource; ++sx) {
            int fx = p.x - half + sx, fy = p.y - half + sy;
            gfx::Color c = fx >= 0 && fy >= 0 && fx < m_frozen.Width() && fy < m_frozen.Height()
                               ? gfx::ColorOfPixel(m_frozen.Pixel(fx, fy))
                               : gfx::Rgb(0, 0, 0);
            canvas.FillRect(Rect::FromXYWH(x + sx * kZoom, y + sy * kZoom, kZoom, kZoom), c, alpha);
        }
    // Cross hairs through the centre pixel.
    const int cx = x + half * kZoom, cy = y + half * kZoom;
    canvas.FillRect(Rect::FromXYWH(x, cy + 1, side, 2), m_params.color, alpha);
    canvas.FillRect(Rect::FromXYWH(cx + 1, y, 2, side), m_params.color, alpha);
    canvas.FrameRect(lens.Inflate(1, 1), gfx::Rgb(64, 64, 64));
    gfx::Color under = p.x < m_frozen.Width() && p.y < m_frozen.Height()
                           ? gfx::ColorOfPixel(m_frozen.Pixel(p.x, p.y))
                           : gfx::Rgb(0, 0, 0);
    // Shows the pointer's position and the frozen colour under it in decimal RGB.
    std::u16string info = u"(" + ToString16(p.x) + u", " + ToString16(p.y) + u")  RGB " +
                          ToString16(gfx::RedOf(under)) + u"," + ToString16(gfx::GreenOf(under)) + u"," +
                          ToString16(gfx::BlueOf(under));
    Rect infoBox = Rect::FromXYWH(x - 2, y + side + 3, side + 4, 20);
    canvas.FillRect(infoBox, gfx::Rgb(32, 32, 32), 220);
    canvas.DrawText(info, infoBox, *gui::DefaultFont(), gfx::Rgb(255, 255, 255),
                    gfx::kTextCenter | gfx::kTextVCenter | gfx::kTextSingleLine);
}

// ---- The session --------------------------------------------------------------

namespace {

// Guards g_params and the one-time creation of g_ui.
std::mutex g_mutex;
CaptureParams g_params;
gui::UiThread* g_ui = nullptr; // made on first use, kept for the life of the process
// Read and written only inside lambdas run on the UI thread, so it takes no lock.
CCaptureWnd* g_open = nullptr; // touched on the UI thread only

gui::UiThread& Ui()
{
    std::lock_guard lock(g_mutex);
    if (!g_ui)
        g_ui = new gui::UiThread();
    return *g_ui;
}

} // namespace

// known, when given, reports whether the id was recognised.
void SetParam(int id, intptr_t value, bool* known)
{
    std::lock_guard lock(g_mutex);
    bool ok = g_params.Set(id, value);
    if (known)
        *known = ok;
}

CaptureParams CurrentParams()
{
    std::lock_guard lock(g_mutex);
    return g_params;
}

bool StartCapture(std::u16string path, std::function<void(CCaptureWnd::Outcome)> done)
{
    // A snapshot taken before switching threads; later SetParam calls do not reach this window.
    CaptureParams params = CurrentParams();
    // Call returns the lambda's result, so the caller waits, which lets the lambda capture path
    // and done by reference.
    return Ui().Call([&]() -> bool {
        if (g_open) {
            // The window in progress is destroyed without its callback running.
            g_open->Abandon();
            g_open = nullptr;
        }
        auto* wnd =
            new CCaptureWnd(params, std::move(path), [done = std::move(done)](CCaptureWnd::Outcome o) {
                // g_open is cleared before done runs, so done may start another capture.
                g_open = nullptr;
                done(o);
            });
        if (!wnd->Open()) {
            // A window that failed to open is deleted here and its callback never runs.
            delete wnd;
            return false;
        }
        g_open = wnd;
        return true;
    });
}

gui::WindowHandle OpenWindow()
{
    // 0 when no capture is open; OpenSelection likewise gives an empty rectangle.
    return Ui().Call([]() -> gui::WindowHandle { return g_open ? g_open->Handle() : 0; });
}

gfx::Rect OpenSelection()
{
    return Ui().Call([]() -> gfx::Rect { return g_open ? g_open->Selection() : gfx::Rect{}; });
}

} // namespace vel::capture
