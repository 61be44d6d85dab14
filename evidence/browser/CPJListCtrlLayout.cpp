// CPJListCtrl: layout and geometry (row tops, the inner and row areas,
// freezing), hit testing, and scrolling (bars, wheel, keeping a row or a
// column in view).

#include "CPJListCtrl.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

// Pixels on either side of a column's right edge that count as its divider.
constexpr int kDividerSlop = 3;
// Pixels scrolled per wheel notch.
constexpr int kWheelStep = 100;
// Pixels scrolled per horizontal line step.
constexpr int kHLineStep = 50;

} // namespace

// --- Layout and geometry -------------------------------------------------------------

Rect CPJListCtrl::InnerRect() const
{
    // The inner rect leaves out the one-pixel frame painted around the client area.
    return ClientRect().Inflate(-1, -1);
}

Rect CPJListCtrl::RowArea() const
{
    Rect inner = InnerRect();
    // Rows start below the header band; min keeps the area empty instead of inverted when the
    // window is shorter than the header.
    inner.top = std::min(inner.bottom, inner.top + RowHeight(-1));
    return inner;
}

int CPJListCtrl::RowHeight(int row) const
{
    // Row -1 stands for the header, so RowHeight(-1) is the header band's height.
    if (row == -1)
        return m_headerHeight;
    auto* item = Item(row);
    // Rows without a height of their own, and rows out of range, use the default height.
    return item && item->height > 0 ? item->height : m_defaultRowHeight;
}

const std::vector<int>& CPJListCtrl::Tops() const
{
    // Offsets are cached and rebuilt only when m_topsDirty is set, so anything that changes row
    // heights or the gap must set it. The extra last entry is the total: two rows of 20 with a gap
    // of 1 give {0, 21, 42}.
    if (m_topsDirty) {
        m_tops.resize(m_rows.size() + 1);
        int y = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_tops[i] = y;
            y += RowHeight(int(i)) + RowGap();
        }
        m_tops[m_rows.size()] = y;
        m_topsDirty = false;
    }
    return m_tops;
}

int CPJListCtrl::RowTop(int row) const
{
    const auto& tops = Tops();
    // The row is clamped to 0..count, so a row past the end yields the total height.
    return tops[size_t(std::clamp(row, 0, GetItemCount()))];
}

int CPJListCtrl::TotalRowsHeight() const
{
    return Tops().back();
}

int CPJListCtrl::RowAtOffset(int y) const
{
    // Row r spans tops[r] .. tops[r+1] - gap; the first whose next top lies
    // beyond y is the one reaching below it.
    const auto& tops = Tops();
    // With tops {0, 21, 42}, y = 25 finds 42 at index 2 and returns row 1; a y past the total
    // returns the row count.
    auto it = std::upper_bound(tops.begin() + 1, tops.end(), y);
    return int(it - tops.begin()) - 1;
}

void CPJListCtrl::SetGridLines(bool vertical, bool horizontal, bool filler)
{
    m_vGrid = vertical;
    m_hGrid = horizontal;
    m_filler = filler;
    // Offsets include RowGap(), so they are marked stale.
    m_topsDirty = true;
    Relayout();
}

void CPJListCtrl::Layout()
{
    Rect inner = InnerRect();
    // Under 10 pixels inside, the old scroll ranges stay.
    if (inner.Width() < 10 || inner.Height() < 10)
        return;
    int hRange = 0;
    // Each column counts at least 2 pixels, the same minimum used when painting.
    for (auto& c : m_cols)
        hRange += std::max(2, c.width);
    // The header plus the rows, or the held height if larger, so a list being reloaded keeps its
    // scroll range.
    int vRange = RowHeight(-1) + std::max(TotalRowsHeight(), m_heldRowsHeight);
    // Ranges run 0..total-1 with the page equal to the inner size.
    SetScrollInfo(kSbHorz, {0, std::max(0, hRange - 1), unsigned(inner.Width()), 0, 0});
    SetScrollInfo(kSbVert, {0, std::max(0, vRange - 1), unsigned(inner.Height()), 0, 0});
}

void CPJListCtrl::Relayout()
{
    // Nothing is laid out while frozen or without a window; the unfreeze calls catch up.
    if (!IsWindow() || m_freeze > 0)
        return;
    Layout();
    RedrawList();
}

void CPJListCtrl::RedrawList()
{
    if (IsWindow() && m_freeze <= 0)
        Invalidate(false);
}

void CPJListCtrl::UnfreezeLayout()
{
    // Freezing is not counted down: unfreezing drops every level at once.
    m_freeze = 0;
    Relayout();
}

void CPJListCtrl::HoldRowsHeight()
{
    // The held height only grows until released, so clearing the rows keeps the old range.
    m_heldRowsHeight = std::max(m_heldRowsHeight, TotalRowsHeight());
}

void CPJListCtrl::ReleaseRowsHeight()
{
    m_heldRowsHeight = 0;
    // A scroll bar that goes now changes the client size, which repaints.
    if (IsWindow() && m_freeze <= 0)
        Layout();
}

void CPJListCtrl::UnfreezeLayoutRowsReplaced()
{
    m_freeze = 0;
    if (!IsWindow())
        return;
    Layout();
    // When the shown header was never wholly painted or differs from the current one, everything
    // is repainted; otherwise only the rows below the band.
    if (!m_shownHeader || *m_shownHeader != CurrentHeaderLook()) {
        RedrawList();
        return;
    }
    InvalidateRect(RowsRegion(*m_shownHeader), false);
}

bool CPJListCtrl::UnfreezeLayoutAfterAdding(int firstAdded)
{
    m_freeze = 0;
    if (!IsWindow())
        return false;
    // Layout puts both scroll positions back to the start.
    bool scrolled = GetScrollPos(kSbVert) != 0 || GetScrollPos(kSbHorz) != 0;
    Layout();
    Rect area = RowArea();
    int top = area.top + RowTop(firstAdded) - GetScrollPos(kSbVert);
    // After a reset scroll position, or when the added rows start the list, the whole list is
    // repainted; otherwise only from the first added row down, and nothing (false) when that row
    // lies below the view.
    if (scrolled || firstAdded <= 0) {
        RedrawList();
        return true;
    }
    if (top >= area.bottom)
        return false;
    InvalidateRect({area.left, std::max(area.top, top), area.right, area.bottom}, false);
    return true;
}

void CPJListCtrl::OnSize(int, int, int)
{
    Relayout();
}

PJHitInfo CPJListCtrl::HitTest(Point pt) const
{
    PJHitInfo hit;
    // Outside the client area the default hit info is returned; inside, the row is kPJHitNoRow
    // unless the header or a row is found.
    if (!ClientRect().Contains(pt.x, pt.y))
        return hit;
    hit.row = kPJHitNoRow;
    // The header band spans y from 2 to its height; column right edges come from the last header
    // paint.
    if (pt.y >= 2 && pt.y < RowHeight(-1)) {
        hit.row = kPJHitHeader;
        // A divider wins over the cell it borders, so the resize takes the
        // column whose edge it is.
        for (int i = 0; i < GetColumnCount(); ++i) {
            int right = m_cols[size_t(i)].right;
            if (pt.x >= right - kDividerSlop && pt.x <= right + kDividerSlop) {
                hit.col = i;
                hit.onDivider = true;
                return hit;
            }
        }
        // Off a divider, the cell is the first column whose edge minus the slop lies at or right
        // of the point, matching the divider zones.
        for (int i = 0; i < GetColumnCount(); ++i)
            if (m_cols[size_t(i)].right - kDividerSlop >= pt.x) {
                hit.col = i;
                break;
            }
        return hit;
    }
    // Only rows drawn in the last paint can be hit; before any paint none are.
    if (m_firstDrawn < 0)
        return hit;
    for (int r = m_firstDrawn; r <= m_lastDrawn && r < GetItemCount(); ++r) {
        const Rect& rc = m_rows[size_t(r)]->rect;
        if (pt.y >= rc.top && pt.y < rc.bottom) {
            hit.row = r;
            // A point right of the last column hits the row with no column set.
            for (int i = 0; i < GetColumnCount(); ++i)
                if (m_cols[size_t(i)].right >= pt.x) {
                    hit.col = i;
                    break;
                }
            break;
        }
    }
    return hit;
}

// --- Scrolling ---------------------------------------------------------------------------

void CPJListCtrl::ScrollVertTo(int pos)
{
    ScrollInfo si = GetScrollInfo(kSbVert);
    // The largest position is max - page + 1: range 0..999 with a page of 300 allows 0..700.
    int maxPos = std::max(0, si.max - int(si.page) + 1);
    pos = std::clamp(pos, 0, maxPos);
    if (pos != si.pos) {
        SetScrollPos(kSbVert, pos);
        RedrawList();
    }
}

void CPJListCtrl::ScrollHorzTo(int pos)
{
    ScrollInfo si = GetScrollInfo(kSbHorz);
    int maxPos = std::max(0, si.max - int(si.page) + 1);
    pos = std::clamp(pos, 0, maxPos);
    if (pos != si.pos) {
        SetScrollPos(kSbHorz, pos);
        RedrawList();
    }
}

bool CPJListCtrl::EnsureVisible(int row)
{
    if (!Item(row))
        return false;
    int visible = RowArea().Height();
    int top = RowTop(row);
    int bottom = top + RowHeight(row);
    int pos = GetScrollPos(kSbVert);
    if (top < pos)
        ScrollVertTo(top);
    else if (bottom > pos + visible)
        ScrollVertTo(bottom - visible);
    return true;
}

bool CPJListCtrl::EnsureColumnVisible(int col)
{
    if (!GetColumn(col))
        return false;
    int left = 0;
    // The left edge is summed with the same 2-pixel minimum as painting.
    for (int i = 0; i < col; ++i)
        left += std::max(2, m_cols[size_t(i)].width);
    int right = left + std::max(2, m_cols[size_t(col)].width);
    int width = InnerRect().Width();
    int pos = GetScrollPos(kSbHorz);
    if (left < pos)
        ScrollHorzTo(left);
    else if (right > pos + width)
        ScrollHorzTo(right - width);
    return true;
}

void CPJListCtrl::OnVScroll(int code, int pos, Window*)
{
    EndEdit();
    int cur = GetScrollPos(kSbVert);
    int visible = RowArea().Height();
    switch (code) {
    case kSbLineUp: {
        // The previous row's top to the top.
        int r = RowAtOffset(cur - 1);
        if (cur > 0 && r < GetItemCount())
            ScrollVertTo(RowTop(r));
        break;
    }
    case kSbLineDown: {
        // The next row not wholly shown to the bottom.
        int r = RowAtOffset(cur + visible);
        if (r < GetItemCount() && RowTop(r) + RowHeight(r) <= cur + visible)
            ++r;
        if (r < GetItemCount())
            ScrollVertTo(RowTop(r) + RowHeight(r) - visible);
        break;
    }
    case kSbPageUp:
    case kSbPageDown: {
        // The page is counted in rows from the first fully visible one: how many rows, each with
        // the gap, fit in the visible height, at least 1; the 100000 cap bounds the loop.
        int fit = 0, used = 0;
        for (int r = std::max(0, FirstFullyVisibleRow()); r < GetItemCount() && fit < 100000; ++r) {
            used += RowHeight(r) + RowGap();
            if (used > visible)
                break;
            ++fit;
        }
        fit = std::max(1, fit);
        int first = FirstFullyVisibleRow();
        if (first < 0)
            first = 0;
        // With first 10 and fit 8, Page Down targets row 18 and Page Up row 2, clamped to the
        // list.
        int target = code == kSbPageUp ? std::max(0, first - fit) : std::min(GetItemCount() - 1, first + fit);
        ScrollVertTo(RowTop(target));
        break;
    }
    case kSbThumbTrack:
    case kSbThumbPosition:
        ScrollVertTo(pos);
        break;
    default:
        break;
    }
}

void CPJListCtrl::OnHScroll(int code, int pos, Window*)
{
    EndEdit();
    int cur = GetScrollPos(kSbHorz);
    int page = InnerRect().Width();
    switch (code) {
    case kSbLineUp:
        ScrollHorzTo(cur - kHLineStep);
        break;
    case kSbLineDown:
        ScrollHorzTo(cur + kHLineStep);
        break;
    case kSbPageUp:
        ScrollHorzTo(cur - page);
        break;
    case kSbPageDown:
        ScrollHorzTo(cur + page);
        break;
    case kSbThumbTrack:
    case kSbThumbPosition:
        ScrollHorzTo(pos);
        break;
    default:
        break;
    }
}

bool CPJListCtrl::OnMouseWheel(uint32_t, int delta, Point)
{
    EndEdit();
    ScrollInfo si = GetScrollInfo(kSbVert);
    // Nothing scrolls when the whole range fits in one page.
    if (si.max - si.min + 1 <= int(si.page))
        return true; // everything fits
    // A partial notch from a fine-grained wheel still moves one step in its direction; two notches
    // scroll 200 pixels.
    int notches = delta / kWheelDelta;
    if (notches == 0)
        notches = delta > 0 ? 1 : -1;
    ScrollVertTo(si.pos - notches * kWheelStep);
    return true;
}

int CPJListCtrl::FirstFullyVisibleRow() const
{
    int pos = GetScrollPos(kSbVert);
    const auto& tops = Tops();
    // The first row whose top is at or below the scroll position; the total is excluded, so a
    // position past every top gives the last row, and an empty list gives -1.
    auto it = std::lower_bound(tops.begin(), tops.end() - 1, pos);
    int r = int(it - tops.begin());
    return r < GetItemCount() ? r : GetItemCount() - 1;
}

int CPJListCtrl::LastFullyVisibleRow() const
{
    int pos = GetScrollPos(kSbVert);
    int visible = RowArea().Height();
    int first = FirstFullyVisibleRow();
    int last = -1;
    for (int r = std::max(0, first); r < GetItemCount(); ++r) {
        if (RowTop(r) + RowHeight(r) > pos + visible)
            break;
        last = r;
    }
    // When no row fits wholly, the first fully visible row is returned.
    return last >= 0 ? last : first;
}

} // namespace vel::evd
