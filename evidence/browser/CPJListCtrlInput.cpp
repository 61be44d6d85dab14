// CPJListCtrl: the pointer (press, move, release, modes, rubber band, column
// resize, cursor) and the keyboard (wrapping moves, page keys, Ctrl
// shortcuts, copy).

#include "CPJListCtrl.h"

#include "platform/gui/Clipboard.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Input.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

// --- Mouse ---------------------------------------------------------------------------------

void CPJListCtrl::OnLButtonDown(uint32_t keys, Point pt)
{
    // Focus is taken and any edit in progress ends before the press state is recorded, so the edit
    // cannot outlive the selection change below.
    SetFocus();
    EndEdit();
    m_pressPoint = pt;
    // Ctrl and Shift count only when multiple selection is allowed; with single selection a
    // modified click acts like a plain one.
    m_pressCtrl = !m_singleSelection && (keys & kMkControl) != 0;
    m_pressShift = !m_singleSelection && (keys & kMkShift) != 0;
    PJHitInfo hit = HitTest(pt);
    m_pressRow = hit.row;
    m_pressCol = hit.col;
    // m_clickCol keeps the last column pressed, in the header or a row, and Copy reads it; a press
    // beyond every column leaves it unchanged.
    if (hit.col >= 0)
        m_clickCol = hit.col;
    // A press only arms a mode in m_pending; OnMouseMove promotes it to m_active once the pointer
    // moves.
    m_active = Mode::kNone;

    if (hit.row == kPJHitHeader) {
        // A header press arms a resize only on a divider; otherwise nothing is armed and
        // OnLButtonUp decides whether to sort.
        m_pending = hit.onDivider ? Mode::kColumnResize : Mode::kNone;
        return;
    }
    auto* item = Item(hit.row);
    // A press on empty space or an unselected row arms a rubber band, and a press on a selected
    // row arms a drag; single selection never bands.
    m_pending = !item || !(item->state & kPJStateSelected) ? Mode::kRubberBand : Mode::kDrag;
    if (m_singleSelection && m_pending == Mode::kRubberBand)
        m_pending = Mode::kNone;
    if (!item) {
        // A click on empty space clears the selection unless Ctrl is held.
        if (!m_pressCtrl)
            ClearStateExcept(kPJStateSelected, -1);
        return;
    }
    int focused = GetFocusedItem();
    // Shift selects the inclusive range between the focused row and the clicked one and deselects
    // every other row; e.g. focus 7 and click 3 select rows 3 to 7. Each changed row is noted and
    // repainted only if it is on screen.
    if (m_pressShift && focused >= 0) {
        int lo = std::min(focused, hit.row), hi = std::max(focused, hit.row);
        for (int i = 0; i < GetItemCount(); ++i) {
            auto& r = *m_rows[size_t(i)];
            int want = (i >= lo && i <= hi) ? (r.state | kPJStateSelected) : (r.state & ~kPJStateSelected);
            if (want != r.state) {
                r.state = want;
                NoteSelection(r);
                if (r.visible)
                    InvalidateRect(r.rect, false);
            }
        }
        SetItemState(hit.row, item->state | kPJStateFocused);
    } else if (m_pressCtrl) {
        SetItemState(hit.row, item->state | kPJStateFocused);
    } else if (!(item->state & kPJStateSelected)) {
        SelectAndFocus(hit.row);
    } else {
        SetItemState(hit.row, item->state | kPJStateFocused);
    }
    ValidateState();
}

void CPJListCtrl::OnMouseMove(uint32_t keys, Point pt)
{
    // A mode starts only with the left button held, once the pointer has left the exact press
    // point, and only while no mode is active.
    if ((keys & kMkLButton) && m_pending != Mode::kNone && m_active == Mode::kNone && pt != m_pressPoint) {
        m_active = m_pending;
        m_pending = Mode::kNone;
        if (m_active == Mode::kColumnResize || m_active == Mode::kRubberBand)
            SetCapture();
        else if (m_active == Mode::kDrag) {
            m_active = Mode::kNone;
            BeginDrag();
        }
    }
    if (m_active == Mode::kColumnResize) {
        ApplyColumnResize(pt);
        return;
    }
    if (m_active == Mode::kRubberBand) {
        UpdateRubberBand(pt);
        return;
    }
    PJHitInfo hit = HitTest(pt);
    // -3 marks no hovered row for every point off the rows, the header included, and matches the
    // reset value in OnMouseLeave.
    int row = hit.row >= 0 ? hit.row : -3;
    int col = hit.row >= 0 ? hit.col : -3;
    if (row != m_hoverRow || col != m_hoverCol) {
        int old = m_hoverRow;
        m_hoverRow = row;
        m_hoverCol = col;
        // The old and the new hovered row are both repainted so the hover background follows the
        // pointer; rows not on screen are skipped.
        if (auto* o = Item(old); o && o->visible)
            InvalidateRect(o->rect, false);
        if (auto* n = Item(row); n && n->visible)
            InvalidateRect(n->rect, false);
        UpdateToolTipTool(row, col);
    }
    // Leave tracking is armed once per entry; OnMouseLeave clears the flag so the next move arms
    // it again.
    if (!m_trackingLeave) {
        TrackMouseLeave();
        m_trackingLeave = true;
    }
    if (row >= 0 && !HasFocus())
        SetFocus();
}

void CPJListCtrl::OnMouseLeave()
{
    m_trackingLeave = false;
    // While a mode is active the hover highlight stays until the mode ends.
    if (m_active != Mode::kNone)
        return;
    if (auto* o = Item(m_hoverRow); o && o->visible)
        InvalidateRect(o->rect, false);
    m_hoverRow = m_hoverCol = -3;
}

void CPJListCtrl::ApplyColumnResize(Point pt)
{
    if (!GetColumn(m_pressCol))
        return;
    auto& c = m_cols[size_t(m_pressCol)];
    // The right edge moves to the pointer: width 80, right edge 200 and pointer at 230 give 80 +
    // (230 - 199) = 111, never below minWidth. c.right comes from the last header paint.
    int width = c.width + (pt.x - (c.right - 1));
    c.width = std::max(width, c.minWidth);
    // Layout refreshes the horizontal range for the new total width, and Update repaints at once
    // so the column follows the pointer.
    Layout();
    RedrawList();
    Update();
}

void CPJListCtrl::UpdateRubberBand(Point pt)
{
    // The previous band is rebuilt so the area it covered is repainted together with the new one;
    // the +1 makes the right and bottom edges inclusive.
    Rect old = Rect{std::min(m_pressPoint.x, m_bandEnd.x), std::min(m_pressPoint.y, m_bandEnd.y),
                    std::max(m_pressPoint.x, m_bandEnd.x) + 1, std::max(m_pressPoint.y, m_bandEnd.y) + 1};
    m_bandEnd = pt;
    Rect band{std::min(m_pressPoint.x, pt.x), std::min(m_pressPoint.y, pt.y),
              std::max(m_pressPoint.x, pt.x) + 1, std::max(m_pressPoint.y, pt.y) + 1};
    RubberBandHitTest(band);
    // The 2-pixel inflation covers the band's frame.
    InvalidateRect(old.Union(band).Inflate(2, 2), false);
}

void CPJListCtrl::RubberBandHitTest(const Rect& band)
{
    // The selection is rebuilt on every move, so rows the band leaves lose their selection again.
    ClearStateExcept(kPJStateSelected, -1);
    // Only vertical overlap counts, and a band starting right of the last column selects nothing.
    if (m_cols.empty() || band.left > m_cols.back().right)
        return;
    // Only rows drawn by the last paint have valid rects, so rows scrolled out of view are never
    // caught by the band.
    for (int r = m_firstDrawn; r >= 0 && r <= m_lastDrawn && r < GetItemCount(); ++r) {
        auto& item = *m_rows[size_t(r)];
        if (item.rect.top < band.bottom && item.rect.bottom > band.top && !(item.state & kPJStateSelected)) {
            item.state |= kPJStateSelected;
            NoteSelection(item);
            InvalidateRect(item.rect, false);
        }
    }
}

void CPJListCtrl::EndActiveMode()
{
    Mode was = m_active;
    m_active = Mode::kNone;
    // A finished band is erased by redrawing the whole list.
    if (was == Mode::kRubberBand)
        RedrawList();
    if (HasCapture())
        ReleaseCapture();
}

void CPJListCtrl::OnLButtonUp(uint32_t keys, Point pt)
{
    Mode was = m_active;
    // An armed mode that never started is dropped on release.
    m_pending = Mode::kNone;
    if (was == Mode::kRubberBand) {
        EndActiveMode();
        return;
    }
    if (was == Mode::kColumnResize) {
        ApplyColumnResize(pt);
        EndActiveMode();
        return;
    }
    PJHitInfo hit = HitTest(pt);
    if (m_pressRow == kPJHitHeader) {
        // A header click sorts only when press and release fall on the same column's label, not on
        // a divider.
        if (hit.row == kPJHitHeader && !hit.onDivider && hit.col >= 0 && hit.col == m_pressCol)
            SortByColumn(hit.col);
        return;
    }
    auto* item = Item(m_pressRow);
    if (!item)
        return;
    if (m_pressCtrl) {
        // Ctrl toggles the pressed row's selection; Shift applied its range at press time, so
        // nothing happens here; a plain release selects and focuses only the pressed row.
        SetItemState(m_pressRow, item->state ^ kPJStateSelected);
    } else if (!m_pressShift) {
        SelectAndFocus(m_pressRow);
    }
    ValidateState();
}

void CPJListCtrl::OnLButtonDblClk(uint32_t keys, Point pt)
{
    PJHitInfo hit = HitTest(pt);
    if (hit.row == kPJHitHeader && hit.onDivider && GetColumn(hit.col)) {
        // Double-clicking a divider fits the column to the widest text recorded while painting, or
        // to minWidth when none was recorded.
        int fit = ColumnContentWidth(hit.col);
        auto& c = m_cols[size_t(hit.col)];
        c.width = fit > 0 ? std::max(fit, c.minWidth) : c.minWidth;
        Relayout();
    }
}

void CPJListCtrl::OnRButtonDown(uint32_t keys, Point pt)
{
    if (HasCapture())
        ReleaseCapture();
    // A right press cancels any armed or active left-button mode.
    m_active = m_pending = Mode::kNone;
    PJHitInfo hit = HitTest(pt);
    if (auto* item = Item(hit.row)) {
        // A right click on a selected row keeps the whole selection, and on an unselected row it
        // selects that row alone; below the rows it clears the selection, and on the header it
        // leaves it.
        if (!(item->state & kPJStateSelected))
            SelectAndFocus(hit.row);
    } else if (hit.row == kPJHitNoRow) {
        ClearStateExcept(kPJStateSelected, -1);
    }
}

void CPJListCtrl::OnRButtonUp(uint32_t keys, Point pt)
{
    Window::OnRButtonUp(keys, pt);
}

void CPJListCtrl::OnCaptureChanged(Window* newCapture)
{
    // Losing capture to another window ends a resize or band and repaints the list, which removes
    // the band.
    if (newCapture != this && m_active != Mode::kNone && m_active != Mode::kDrag) {
        m_active = Mode::kNone;
        RedrawList();
    }
}

bool CPJListCtrl::OnSetCursor(Window* window, int hit, uint32_t message)
{
    if (window == this && hit == kHtClient) {
        Point pt = ScreenToClient(CursorPos());
        PJHitInfo h = HitTest(pt);
        // The resize cursor shows during a resize even when the pointer strays from the divider,
        // and otherwise over any header divider.
        bool resize = m_active == Mode::kColumnResize || (h.row == kPJHitHeader && h.onDivider);
        CursorRef cursor = resize ? m_resizeCursor : Cursor::System(SystemCursor::kArrow);
        SetClassCursor(cursor);
        SetCursor(cursor);
        return true;
    }
    return Window::OnSetCursor(window, hit, message);
}

// --- Keyboard -------------------------------------------------------------------------------

uint32_t CPJListCtrl::OnGetDlgCode()
{
    // Arrows, Tab and characters are requested so dialog navigation does not take them from the
    // list.
    return kDlgcWantArrows | kDlgcWantTab | kDlgcWantChars;
}

bool CPJListCtrl::PreTranslateMessage(Msg& msg)
{
    // Only key-downs aimed at this window are filtered; true consumes the message before normal
    // translation.
    if (msg.message == kWmKeyDown && msg.hwnd == Handle())
        return FilterKeyDown(uint32_t(msg.wParam));
    return false;
}

bool CPJListCtrl::FilterKeyDown(uint32_t vk)
{
    if (IsKeyDown(kVkControl) && (vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X'))
        return CtrlShortcut(vk);
    switch (vk) {
    case kVkTab:
    case kVkUp:
    case kVkDown:
    case kVkHome:
    case kVkEnd:
    case kVkPrior:
    case kVkNext:
        // Navigation keys go straight to OnKeyDown so they reach the list before dialog handling.
        OnKeyDown(vk, 1, 0);
        return true;
    default:
        return false;
    }
}

bool CPJListCtrl::CtrlShortcut(uint32_t vk)
{
    switch (vk) {
    case 'A':
        SelectAll();
        return true;
    case 'C':
        Copy();
        return true;
    case 'V':
        Paste();
        return true;
    case 'X':
        Cut();
        return true;
    default:
        return false;
    }
}

void CPJListCtrl::Copy()
{
    int row = GetFocusedItem();
    // The focused row's text in the last clicked column is copied; with no focus, or before any
    // column was clicked, nothing happens.
    if (row < 0 || m_clickCol < 0)
        return;
    // A clipboard held open elsewhere leaves it as it was.
    Clipboard::SetText(GetItemText(row, m_clickCol), Handle());
}

void CPJListCtrl::SelectByKey(int row)
{
    // Rows out of range are ignored.
    if (!Item(row))
        return;
    SelectAndFocus(row);
    EnsureVisible(row);
}

void CPJListCtrl::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    int n = GetItemCount();
    if (n == 0)
        return;
    int focused = GetFocusedItem();
    switch (vk) {
    case kVkTab:
    case kVkDown:
        // Down and Tab wrap from the last row to the first and start at row 0 with no focus; e.g.
        // n = 5 and focus 4 go to 0.
        SelectByKey(focused < 0 || focused + 1 >= n ? 0 : focused + 1);
        break;
    case kVkUp:
        // Up wraps from row 0, or from no focus, to the last row.
        SelectByKey(focused <= 0 ? n - 1 : focused - 1);
        break;
    case kVkHome:
        ScrollVertTo(0);
        SelectByKey(0);
        break;
    case kVkEnd:
        SelectByKey(n - 1);
        break;
    case kVkPrior:
        // Page keys scroll a page first, then select the fully shown row at the new view's top
        // (Page Up) or bottom (Page Down).
        OnVScroll(kSbPageUp, 0, nullptr);
        SelectByKey(FirstFullyVisibleRow());
        break;
    case kVkNext:
        OnVScroll(kSbPageDown, 0, nullptr);
        SelectByKey(LastFullyVisibleRow());
        break;
    default:
        break;
    }
}

} // namespace vel::evd
