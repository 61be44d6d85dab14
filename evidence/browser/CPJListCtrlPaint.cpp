// CPJListCtrl painting. Everything is drawn into the window's surface: a
// bitmap of its own that the display receives whole, composed once a paint
// has ended (a paint holds the surface), so it never shows a half-drawn
// list and a second bitmap in between would only add a copy. Order:
// background and frame, header band and cells, rows (or the empty-list
// painting), filler lines, and last the rubber band blended over the rows.
// A paint draws only the part of the window that is to be repainted (a row
// whose hover or selection changed, rows just added below the others); the
// rest keeps what it shows. When a load replaces the rows, the picture of
// the window with its rows' area cleared is made off screen while the
// rows are read, and the first rows are drawn on it before it takes the
// window's place in one step (see PrepareReplacedRows).

#include "CPJListCtrl.h"

#include "platform/gui/Paint.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

constexpr int kCellTextInset = 10;
constexpr uintptr_t kClearFrameTimer = 0x3A3;
constexpr int kRowCorner = 5;

} // namespace

void CPJListCtrl::OnPaint()
{
    bool framed = false;
    {
        PaintContext pc(*this);
        m_paintArea = pc.Bounds().Intersect(ClientRect());
        framed = PaintPreparedFrame(pc.Bounds());
        if (!framed && !m_paintArea.IsEmpty()) {
            gfx::Canvas& canvas = pc.Canvas();
            canvas.Save();
            canvas.ClipRect(m_paintArea);
            PaintAll(canvas);
            canvas.Restore();
        }
    }
    // The prepared picture takes the window's place once the paint has let
    // go of the surface; should that fail, the window is painted as usual.
    if (framed) {
        if (ExchangeSurface(m_frame))
            SetTimer(kClearFrameTimer, 0);
        else
            Invalidate(false);
    }

    if (m_deferredEdit) {
        m_deferredEdit = false;
        SendRecord(*this, ListFocusChangedMsg{Handle(), Id()});
    }
}

void CPJListCtrl::PrepareReplacedRows()
{
    m_frameReady = false;
    if (!IsWindow() || !m_shownHeader || *m_shownHeader != CurrentHeaderLook())
        return;
    // What is taken from the window must be painted already: nothing
    // waits to be painted outside the rows' area (scroll bars included).
    const Rect rowsInClient = RowsRegion(*m_shownHeader);
    const gfx::Region pending = InvalidRegion();
    if (NeedsPaint() && (pending.IsEmpty() || pending.Bounds().Intersect(rowsInClient) != pending.Bounds()))
        return;
    if (!FrameFitsWindow()) {
        Rect window = WindowRect();
        m_frame = gfx::Bitmap(window.Width(), window.Height());
    }
    m_frameHeader = *m_shownHeader;
    m_frameClient = ClientRectInWindow();
    m_frameScroll[0] = GetScrollInfo(kSbHorz);
    m_frameScroll[1] = GetScrollInfo(kSbVert);
    // What stays (the non-client parts, the header band) is taken from the
    // window; the rows' area is cleared.
    Rect rows = RowsRegion(m_frameHeader).Offset(m_frameClient.left, m_frameClient.top);
    const Rect parts[] = {{0, 0, m_frame.Width(), rows.top},
                          {0, rows.top, rows.left, rows.bottom},
                          {rows.right, rows.top, m_frame.Width(), rows.bottom},
                          {0, rows.bottom, m_frame.Width(), m_frame.Height()}};
    for (const Rect& part : parts)
        if (!part.IsEmpty() && !CopyFromSurface(m_frame, part))
            return;
    if (!m_frameCleared || m_clearedHeader != m_frameHeader || m_clearedClient != m_frameClient)
        ClearFrameRows();
    m_frameCleared = false; // rows go on it now
    m_frameReady = true;
}

void CPJListCtrl::ClearFrameRows()
{
    KillTimer(kClearFrameTimer);
    if (!IsWindow() || !FrameFitsWindow())
        return;
    m_clearedHeader = CurrentHeaderLook();
    m_clearedClient = ClientRectInWindow();
    gfx::Canvas canvas(m_frame);
    canvas.SetOrigin(m_clearedClient.left, m_clearedClient.top);
    m_paintArea = RowsRegion(m_clearedHeader);
    canvas.ClipRect(m_paintArea);
    EraseBackground(canvas);
    m_frameCleared = true;
}

void CPJListCtrl::OnTimer(uintptr_t id)
{
    if (id == kClearFrameTimer)
        ClearFrameRows();
    else
        Window::OnTimer(id);
}

bool CPJListCtrl::FrameFitsWindow() const
{
    Rect window = WindowRect();
    return m_frame.Width() == window.Width() && m_frame.Height() == window.Height();
}

Rect CPJListCtrl::RowsRegion(const HeaderLook& look) const
{
    Rect client = ClientRect();
    return {client.left, look.band.bottom, client.right, client.bottom};
}

bool CPJListCtrl::PaintPreparedFrame(const Rect& area)
{
    if (!m_frameReady)
        return false;
    m_frameReady = false;
    // The prepared picture serves a paint within the rows' area while the
    // parts taken from the window (header band, scroll bars, size) are as
    // they were; the whole rows' area is drawn on it.
    Rect rows = RowsRegion(m_frameHeader);
    if (area.IsEmpty() || area.Intersect(rows) != area || ClientRectInWindow() != m_frameClient ||
        !FrameFitsWindow() || CurrentHeaderLook() != m_frameHeader ||
        GetScrollInfo(kSbHorz) != m_frameScroll[0] || GetScrollInfo(kSbVert) != m_frameScroll[1])
        return false;
    gfx::Canvas canvas(m_frame);
    canvas.SetOrigin(m_frameClient.left, m_frameClient.top);
    m_paintArea = rows;
    canvas.ClipRect(m_paintArea);
    // The background is there; the header's part of the rows' area is its
    // grid lines.
    PaintHeader(canvas);
    PaintContent(canvas);
    return true;
}

void CPJListCtrl::PaintAll(gfx::Canvas& canvas)
{
    EraseBackground(canvas);
    PaintHeader(canvas);
    PaintContent(canvas);
}

void CPJListCtrl::PaintContent(gfx::Canvas& canvas)
{
    if (m_rows.empty()) {
        m_firstDrawn = m_lastDrawn = m_focusDrawn = -1;
        m_selDrawn.clear();
        PaintEmptyList(canvas);
    } else {
        PaintRows(canvas);
    }
    if (m_active == Mode::kRubberBand) {
        Rect band{std::min(m_pressPoint.x, m_bandEnd.x), std::min(m_pressPoint.y, m_bandEnd.y),
                  std::max(m_pressPoint.x, m_bandEnd.x) + 1, std::max(m_pressPoint.y, m_bandEnd.y) + 1};
        PaintRubberBand(canvas, band.Intersect(RowArea()));
    }
    ValidateState();
}

bool CPJListCtrl::EraseBackground(gfx::Canvas& canvas)
{
    PaintBackground(canvas);
    return true;
}

void CPJListCtrl::PaintBackground(gfx::Canvas& canvas)
{
    Rect client = ClientRect();
    canvas.FillRect(client, m_colors.background);
    DrawFrame(canvas, client, 1, m_colors.frame, 0);
}

void CPJListCtrl::DrawFrame(gfx::Canvas& canvas, const Rect& rect, int width, gfx::Color color, int inset)
{
    // Four bars; `inset` shortens each so the corners stay open.
    canvas.FillRect({rect.left + inset, rect.top, rect.right - inset, rect.top + width}, color);
    canvas.FillRect({rect.left + inset, rect.bottom - width, rect.right - inset, rect.bottom}, color);
    canvas.FillRect({rect.left, rect.top + inset, rect.left + width, rect.bottom - inset}, color);
    canvas.FillRect({rect.right - width, rect.top + inset, rect.right, rect.bottom - inset}, color);
}

CPJListCtrl::HeaderLook CPJListCtrl::CurrentHeaderLook() const
{
    Rect inner = InnerRect();
    HeaderLook look;
    look.band = {inner.left, inner.top, inner.right, std::min(inner.bottom, inner.top + RowHeight(-1))};
    look.gridBottom = m_vGrid ? inner.bottom : look.band.bottom;
    look.scroll = GetScrollPos(kSbHorz);
    look.sortCol = m_sortCol;
    look.sortAsc = m_sortAsc;
    look.font = m_font.get();
    look.colors = m_colors;
    for (const auto& c : m_cols)
        look.columns.emplace_back(c.title, c.width);
    return look;
}

void CPJListCtrl::PaintHeader(gfx::Canvas& canvas)
{
    Rect inner = InnerRect();
    Rect band{inner.left, inner.top, inner.right, std::min(inner.bottom, inner.top + RowHeight(-1))};
    if (band.Intersect(m_paintArea) == band)
        m_shownHeader = CurrentHeaderLook();
    else if (InPaintArea(band) && m_shownHeader && *m_shownHeader != CurrentHeaderLook())
        m_shownHeader.reset(); // partly drawn anew
    const int gridBottom = m_vGrid ? inner.bottom : band.bottom;
    canvas.FillRect(band, m_colors.headerFill);
    canvas.Line({band.left, band.bottom - 1}, {band.right, band.bottom - 1}, m_colors.frame);
    canvas.Save();
    canvas.ClipRect(inner);
    int x = inner.left - GetScrollPos(kSbHorz);
    for (int i = 0; i < GetColumnCount(); ++i) {
        auto& c = m_cols[size_t(i)];
        int w = std::max(2, c.width);
        Rect cell{x, band.top, x + w, band.bottom - 1};
        c.right = cell.right;
        c.visible = cell.right > inner.left && cell.left < inner.right ? 1 : 0;
        // A cell's separator lines run down through the rows with the grid.
        if (c.visible && InPaintArea({cell.left, cell.top, cell.right, gridBottom}))
            PaintHeaderCell(canvas, i, cell);
        x += w;
    }
    canvas.Restore();
}

void CPJListCtrl::PaintHeaderCell(gfx::Canvas& canvas, int col, const Rect& rect)
{
    auto& c = m_cols[size_t(col)];
    if (InPaintArea(rect)) {
        Rect text{rect.left + kCellTextInset, rect.top, rect.right - kCellTextInset, rect.bottom};
        gfx::Size whole;
        canvas.DrawText(c.title, text, *m_font, m_colors.headerText,
                        gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis,
                        255, &whole);
        NoteColumnContentWidth(col, whole.cx);
        if (col == m_sortCol)
            PaintSortMark(canvas, col, rect);
    }
    int bottom = m_vGrid ? InnerRect().bottom : rect.bottom;
    canvas.Line({rect.right - 2, rect.top}, {rect.right - 2, bottom}, m_colors.headerSeparator1);
    canvas.Line({rect.right - 1, rect.top}, {rect.right - 1, bottom}, m_colors.headerSeparator2);
}

void CPJListCtrl::PaintSortMark(gfx::Canvas& canvas, int, const Rect& rect)
{
    // An 8-pixel triangle whose apex stands 14 pixels left of the right edge.
    int apex = rect.right - 14;
    int mid = (rect.top + rect.bottom) / 2;
    Point pts[3];
    if (m_sortAsc) {
        pts[0] = {apex, mid - 2};
        pts[1] = {apex - 4, mid + 2};
        pts[2] = {apex + 4, mid + 2};
    } else {
        pts[0] = {apex - 4, mid - 2};
        pts[1] = {apex + 4, mid - 2};
        pts[2] = {apex, mid + 2};
    }
    canvas.Polygon(pts, m_colors.sortMark, m_colors.sortMark);
}

void CPJListCtrl::PaintRows(gfx::Canvas& canvas)
{
    Rect area = RowArea();
    int vpos = GetScrollPos(kSbVert);
    // Rows drawn last time that may not be drawn now.
    for (int r = std::max(0, m_firstDrawn); r >= 0 && r <= m_lastDrawn && r < GetItemCount(); ++r) {
        m_rows[size_t(r)]->visible = 0;
        m_rows[size_t(r)]->rect = {};
    }
    m_firstDrawn = m_lastDrawn = m_focusDrawn = -1;
    m_selDrawn.clear();
    canvas.Save();
    canvas.ClipRect(area);
    // Only the rows that reach into the area are visited, so the cost of a
    // paint does not grow with the list.
    int gap = RowGap();
    int r = RowAtOffset(vpos);
    int y = area.top - vpos + RowTop(r);
    for (; r < GetItemCount() && y < area.bottom; ++r) {
        auto& item = *m_rows[size_t(r)];
        int h = RowHeight(r);
        Rect rect{area.left, y, area.right, y + h};
        item.visible = 1;
        item.rect = rect;
        if (m_firstDrawn < 0)
            m_firstDrawn = r;
        m_lastDrawn = r;
        // A row outside the part being repainted keeps what it shows.
        if (InPaintArea(rect))
            PaintRow(canvas, r, rect);
        if (item.state & kPJStateSelected)
            m_selDrawn.push_back(r);
        if (item.state & kPJStateFocused)
            m_focusDrawn = r;
        y += h + gap;
    }
    if (m_filler && r >= GetItemCount()) {
        for (int fy = y; fy < area.bottom; fy += m_defaultRowHeight + gap) {
            int line = fy + m_defaultRowHeight;
            canvas.Line({area.left, line}, {area.right, line}, m_colors.rowSeparator);
            if (m_hGrid)
                canvas.Line({area.left, line + 1}, {area.right, line + 1}, m_colors.rowSeparatorLow);
        }
    }
    canvas.Restore();
}

void CPJListCtrl::PaintEmptyList(gfx::Canvas& canvas)
{
    if (!m_filler)
        return;
    Rect area = RowArea();
    int gap = RowGap();
    for (int fy = area.top; fy < area.bottom; fy += m_defaultRowHeight + gap) {
        int line = fy + m_defaultRowHeight;
        canvas.Line({area.left, line}, {area.right, line}, m_colors.rowSeparator);
        if (m_hGrid)
            canvas.Line({area.left, line + 1}, {area.right, line + 1}, m_colors.rowSeparatorLow);
    }
}

void CPJListCtrl::PaintRow(gfx::Canvas& canvas, int row, const Rect& rect)
{
    PaintRowBackground(canvas, row, rect);
    int x = InnerRect().left - GetScrollPos(kSbHorz);
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = std::max(2, m_cols[size_t(i)].width);
        Rect cell{x, rect.top, x + w, rect.bottom};
        if (cell.right > rect.left && cell.left < rect.right) {
            canvas.Save();
            canvas.ClipRect(cell);
            PaintCell(canvas, row, i, cell);
            canvas.Restore();
        }
        x += w;
    }
    canvas.Line({rect.left, rect.bottom}, {rect.right, rect.bottom}, m_colors.rowSeparator);
    if (m_hGrid)
        canvas.Line({rect.left, rect.bottom + 1}, {rect.right, rect.bottom + 1}, m_colors.rowSeparatorLow);
}

void CPJListCtrl::PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect)
{
    const auto& item = *m_rows[size_t(row)];
    Rect box = rect.Inflate(-1, 0);
    if (item.state & kPJStateSelected)
        canvas.RoundRect(box, kRowCorner, m_colors.selectedFill, m_colors.selectedFrame);
    else if (row == m_hoverRow)
        canvas.RoundRect(box, kRowCorner, m_colors.hoverFill, m_colors.hoverFrame);
    else if (item.state & kPJStateFocused)
        canvas.RoundRect(box, kRowCorner, m_colors.background, m_colors.focusFrame);
}

void CPJListCtrl::PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect)
{
    const auto& c = m_cols[size_t(col)];
    const auto& item = *m_rows[size_t(row)];
    auto it = item.cells.find(c.key);
    if (it == item.cells.end() || it->second.text.empty())
        return;
    const std::u16string& text = it->second.text;
    Rect box{rect.left + kCellTextInset, rect.top, rect.right - kCellTextInset, rect.bottom};
    uint32_t flags = c.format ? c.format : gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis;
    gfx::Size whole;
    canvas.DrawText(text, box, *m_font, m_colors.cellText, flags | gfx::kTextNoPrefix, 255, &whole);
    NoteColumnContentWidth(col, whole.cx);
}

void CPJListCtrl::PaintRubberBand(gfx::Canvas& canvas, const Rect& band)
{
    if (band.IsEmpty())
        return;
    canvas.FillRect(band, m_colors.bandFill, m_colors.bandAlpha);
    canvas.FrameRect(band, m_colors.bandFrame, 1, m_colors.bandAlpha);
}

int CPJListCtrl::ColumnContentWidth(int col) const
{
    auto* c = GetColumn(col);
    return c ? c->contentWidth : 0;
}

void CPJListCtrl::NoteColumnContentWidth(int col, int textWidth)
{
    // The text's width plus the insets on both sides is what the column
    // needs to show it whole.
    auto& c = m_cols[size_t(col)];
    c.contentWidth = std::max(c.contentWidth, textWidth + 2 * kCellTextInset);
}

} // namespace vel::evd
