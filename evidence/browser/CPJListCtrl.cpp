// CPJListCtrl: creation, rows and cells, selection, sorting, tooltips, the
// drop target and the state checks. Layout, hit testing and scrolling live
// in CPJListCtrlLayout.cpp, painting in CPJListCtrlPaint.cpp, the mouse and
// the keyboard in CPJListCtrlInput.cpp.

#include "CPJListCtrl.h"
#include "PJFonts.h"

#include "platform/base/Strings.h"
#include "platform/gfx/Icon.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Input.h"
#include "platform/res/Resources.h"

#include <algorithm>
#include <cassert>

namespace vel::evd {

using namespace gui;

namespace {

constexpr uint32_t kResizeCursorId = 3003;

} // namespace

PJLISTCTRL_DATA_ITEM::~PJLISTCTRL_DATA_ITEM()
{
    // Each cell's data and then the row's own data are handed to the free callback stored with
    // them; data without a callback is left alone.
    for (auto& [key, cell] : cells)
        if (cell.freeData && cell.data)
            cell.freeData(cell.data);
    if (freeData && data)
        freeData(data);
}

CPJListCtrl::CPJListCtrl()
{
    // Both fonts are taken once, at construction.
    m_font = ListFont(false);
    m_boldFont = ListFont(true);
}

CPJListCtrl::~CPJListCtrl()
{
    // The window goes while this class is still whole, so its destroy
    // handler frees the rows with their callbacks. A derived list that
    // keeps threads stops them in BeforeDestroy, and destroys the window in
    // its own destructor so that its override still runs.
    if (IsWindow())
        Destroy();
}

FontRef CPJListCtrl::ListFont(bool bold)
{
    return PJFont(bold);
}

bool CPJListCtrl::Create(Window& parent, const Rect& rect, int id, bool dropTarget)
{
    // Stored before CreateChild because OnCreate, which runs inside it, reads it to decide whether
    // to register for drops.
    m_dropTarget = dropTarget;
    // Double-click messages need this class style.
    SetClassStyle(kCsDblClks);
    return CreateChild(parent, rect, kWsChild | kWsVisible | kWsHScroll | kWsVScroll | kWsTabStop, id,
                       u"CPJListCtrl");
}

int CPJListCtrl::OnCreate(const CreateStruct& cs)
{
    SetBackground(m_colors.background);
    // The resize cursor comes from this module's cursor resource when that is found and decodes;
    // otherwise the system's west-east sizing cursor is used.
    if (auto bytes = res::Find(VEL_RES_THIS_MODULE(), "cursor", kResizeCursorId)) {
        if (auto icon = gfx::DecodeIcon({reinterpret_cast<const char*>(bytes->data()), bytes->size()}))
            m_resizeCursor = Cursor::FromIcon(std::move(*icon));
    }
    if (!m_resizeCursor)
        m_resizeCursor = Cursor::System(SystemCursor::kSizeWE);
    // Both scroll bars start with empty settings.
    SetScrollInfo(kSbHorz, {});
    SetScrollInfo(kSbVert, {});
    // Tooltips work only if the tip window was created; UpdateToolTipTool checks for it before
    // each use.
    if (m_tip.Create(this))
        m_tip.Activate(true);
    if (m_dropTarget)
        RegisterDropTarget(Handle(), &m_oleTarget);
    return 0;
}

void CPJListCtrl::OnDestroy()
{
    // Drops are revoked before the rows go, and BeforeDestroy runs before they are freed, so a
    // derived list can stop anything that still reads them.
    if (m_dropTarget)
        RevokeDropTarget(Handle());
    BeforeDestroy();
    DeleteAllItems();
    m_cols.clear();
    if (m_tip.IsWindow())
        m_tip.Destroy();
}

// --- Records ---------------------------------------------------------------------

const PJLISTCTRL_DATA_COL* CPJListCtrl::GetColumn(int col) const
{
    // Null for any index outside the columns; every cell accessor below relies on this for its
    // bounds check.
    return col >= 0 && col < GetColumnCount() ? &m_cols[size_t(col)] : nullptr;
}

PJLISTCTRL_DATA_ITEM* CPJListCtrl::Item(int row)
{
    return row >= 0 && row < GetItemCount() ? m_rows[size_t(row)].get() : nullptr;
}

const PJLISTCTRL_DATA_ITEM* CPJListCtrl::Item(int row) const
{
    return row >= 0 && row < GetItemCount() ? m_rows[size_t(row)].get() : nullptr;
}

const PJLISTCTRL_DATA_ITEM* CPJListCtrl::GetItem(int row) const
{
    return Item(row);
}

int CPJListCtrl::InsertColumn(int index, std::u16string_view title, uint32_t format, int minWidth, int width)
{
    if (index < 0 || index > GetColumnCount())
        return -1;
    PJLISTCTRL_DATA_COL col;
    col.title = title;
    col.minWidth = std::max(0, minWidth);
    // A width below the minimum is raised to it, and a negative minimum counts as 0. For example,
    // minWidth 40 with width 20 gives width 40, while defaultWidth stays 20.
    col.width = std::max(width, col.minWidth);
    col.defaultWidth = width;
    col.format = format;
    // Cells are stored by this key rather than by position, so inserting a column later does not
    // shift the texts already in the rows; keys only grow, so no two columns share one.
    col.key = m_nextKey++;
    m_cols.insert(m_cols.begin() + index, std::move(col));
    Relayout();
    return index;
}

bool CPJListCtrl::SetColumnWidth(int col, int width)
{
    if (!GetColumn(col))
        return false;
    m_cols[size_t(col)].width = std::max(width, m_cols[size_t(col)].minWidth);
    Relayout();
    return true;
}

int CPJListCtrl::GetColumnWidth(int col) const
{
    auto* c = GetColumn(col);
    return c ? c->width : -1;
}

void CPJListCtrl::InsertRow(int index, std::unique_ptr<PJLISTCTRL_DATA_ITEM> row)
{
    // Callers pass an index already checked by InsertIndex or SortedPlaceOf.
    m_rows.insert(m_rows.begin() + index, std::move(row));
    m_topsDirty = true;
    // Indices found at the last paint shift with the rows after them.
    auto shift = [index](int& i) {
        if (i >= index)
            ++i;
    };
    shift(m_firstDrawn);
    shift(m_lastDrawn);
    shift(m_focusDrawn);
    if (m_hoverRow >= 0)
        shift(m_hoverRow);
    for (int& s : m_selDrawn)
        shift(s);
    // Keeps the last drawn index inside the rows, as CheckState demands.
    if (m_lastDrawn >= GetItemCount())
        m_lastDrawn = GetItemCount() - 1;
}

int CPJListCtrl::InsertIndex(int index) const
{
    // No columns means there is no first cell to write, so nothing can be inserted.
    if (m_cols.empty())
        return -1;
    // -1 appends; any other index must lie in 0..count, and count itself also appends.
    if (index == -1)
        return GetItemCount();
    return index < 0 || index > GetItemCount() ? -1 : index;
}

std::unique_ptr<PJLISTCTRL_DATA_ITEM> CPJListCtrl::NewRow(int height, void* data, PJFreeFunc freeData) const
{
    auto row = std::make_unique<PJLISTCTRL_DATA_ITEM>();
    row->height = height;
    row->data = data;
    row->freeData = freeData;
    // One cell per column is expected, hence the reserve.
    row->cells.reserve(m_cols.size());
    return row;
}

int CPJListCtrl::AddRow(int index, std::unique_ptr<PJLISTCTRL_DATA_ITEM> row)
{
    InsertRow(index, std::move(row));
    // Layout and the state check follow every single insertion.
    Relayout();
    ValidateState();
    return index;
}

int CPJListCtrl::InsertItem(int index, int height, std::u16string_view text)
{
    index = InsertIndex(index);
    if (index < 0)
        return -1;
    auto row = NewRow(height, nullptr, nullptr);
    // Only the first column's cell gets text; the other cells are created when first written.
    row->cells[m_cols[0].key].text = text;
    return AddRow(index, std::move(row));
}

int CPJListCtrl::InsertItemTexts(int index, int height, std::span<std::u16string> texts, void* data,
                                 PJFreeFunc freeData)
{
    index = InsertIndex(index);
    if (index < 0)
        return -1;
    auto row = NewRow(height, data, freeData);
    // The strings are moved out of the caller's span. Texts beyond the last column are ignored,
    // and missing texts leave their cells absent.
    for (size_t i = 0; i < texts.size() && i < m_cols.size(); ++i)
        row->cells[m_cols[i].key].text = std::move(texts[i]);
    return AddRow(index, std::move(row));
}

int CPJListCtrl::SortedPlaceOf(const PJLISTCTRL_DATA_ITEM& row, int skip) const
{
    // An unset or out-of-range sort column falls back to the first column.
    int col = m_sortCol >= 0 && m_sortCol < GetColumnCount() ? m_sortCol : 0;
    // With skip set, the row at skip is left out of the search, so the answer is a place among the
    // rows without it.
    int lo = 0, hi = GetItemCount() - (skip >= 0 ? 1 : 0);
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int probe = mid;
        // Probes at or after the skipped row shift one further. For example, four rows with skip 1
        // give probes 0, 2 and 3 for mid 0, 1 and 2.
        if (skip >= 0 && probe >= skip)
            ++probe;
        int c = CompareRows(*m_rows[size_t(probe)], row, col);
        if (!m_sortAsc)
            c = -c;
        // Rows that compare equal count as before the new row, so it lands after its equals.
        if (c <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int CPJListCtrl::InsertItemSorted(int height, const std::vector<std::u16string>& texts, void* data,
                                  PJFreeFunc freeData)
{
    if (m_cols.empty())
        return -1;
    auto row = NewRow(height, data, freeData);
    for (size_t i = 0; i < texts.size() && i < m_cols.size(); ++i)
        row->cells[m_cols[i].key].text = texts[i];
    // -1 means no row is skipped, since the new row is not in the list yet.
    int index = SortedPlaceOf(*row, -1);
    return AddRow(index, std::move(row));
}

int CPJListCtrl::MoveItemToSortedPlace(int row)
{
    if (!Item(row))
        return -1;
    // The place is counted without the row itself, which is exactly the index to insert at once it
    // has been erased.
    int place = SortedPlaceOf(*m_rows[size_t(row)], row);
    if (place != row) {
        auto moved = std::move(m_rows[size_t(row)]);
        m_rows.erase(m_rows.begin() + row);
        m_rows.insert(m_rows.begin() + place, std::move(moved));
        m_topsDirty = true;
        // The rows between moved by one; what was found at the last paint
        // is stale until the next one.
        m_firstDrawn = m_lastDrawn = m_focusDrawn = -1;
        m_selDrawn.clear();
        m_hoverRow = -3;
    }
    Relayout();
    // EnsureVisible is called for the row's place even when the row stayed put.
    EnsureVisible(place);
    ValidateState();
    return place;
}

bool CPJListCtrl::DeleteItem(int row, bool resetState)
{
    if (!Item(row))
        return false;
    m_rows.erase(m_rows.begin() + row);
    m_topsDirty = true;
    // With resetState, what the last paint found is forgotten. Otherwise each index is adjusted:
    // the deleted row becomes -1 and later rows move up by one.
    if (resetState) {
        m_firstDrawn = m_lastDrawn = m_focusDrawn = -1;
        m_selDrawn.clear();
    } else {
        auto fix = [row](int& i) {
            if (i == row)
                i = -1;
            else if (i > row)
                --i;
        };
        fix(m_firstDrawn);
        fix(m_lastDrawn);
        fix(m_focusDrawn);
        std::erase(m_selDrawn, row);
        for (int& s : m_selDrawn)
            if (s > row)
                --s;
    }
    // The hover marker follows the same rule, except that it resets to -3, its no-row value.
    if (m_hoverRow == row)
        m_hoverRow = -3;
    else if (m_hoverRow > row)
        --m_hoverRow;
    // A press index that now lies past the last row is reset.
    if (m_pressRow >= GetItemCount())
        m_pressRow = kPJHitNoRow;
    Relayout();
    ValidateState();
    return true;
}

void CPJListCtrl::DeleteAllItems()
{
    DetachAllItems().clear();
}

std::vector<std::unique_ptr<PJLISTCTRL_DATA_ITEM>> CPJListCtrl::DetachAllItems()
{
    // The rows are handed to the caller, who decides when their free callbacks run; DeleteAllItems
    // drops them at once.
    std::vector<std::unique_ptr<PJLISTCTRL_DATA_ITEM>> rows = std::move(m_rows);
    // The moved-from vector is cleared so that the list is surely empty.
    m_rows.clear();
    m_topsDirty = true;
    m_firstDrawn = m_lastDrawn = m_focusDrawn = -1;
    m_selDrawn.clear();
    m_hoverRow = m_hoverCol = -3;
    m_pressRow = kPJHitNoRow;
    // Layout is skipped when no window exists.
    if (IsWindow())
        Relayout();
    return rows;
}

bool CPJListCtrl::SetItemData(int row, void* data, PJFreeFunc freeData)
{
    auto* item = Item(row);
    if (!item)
        return false;
    // The old data is freed only when a different pointer replaces it, so setting the same data
    // again does not free it.
    if (item->data && item->freeData && item->data != data)
        item->freeData(item->data);
    item->data = data;
    item->freeData = freeData;
    return true;
}

void* CPJListCtrl::GetItemData(int row) const
{
    auto* item = Item(row);
    return item ? item->data : nullptr;
}

bool CPJListCtrl::SetItemText(int row, int col, std::u16string_view text)
{
    auto* item = Item(row);
    auto* c = GetColumn(col);
    if (!item || !c)
        return false;
    auto& cell = item->cells[c->key];
    // Only a real change repaints, and only for a visible row.
    if (cell.text != text) {
        cell.text = text;
        if (item->visible)
            InvalidateRect(item->rect, false);
    }
    return true;
}

std::u16string CPJListCtrl::GetItemText(int row, int col) const
{
    auto* item = Item(row);
    auto* c = GetColumn(col);
    if (!item || !c)
        return {};
    auto it = item->cells.find(c->key);
    // A cell that was never written reads as empty text.
    return it == item->cells.end() ? std::u16string() : it->second.text;
}

bool CPJListCtrl::SetCellData(int row, int col, void* data, PJFreeFunc freeData)
{
    auto* item = Item(row);
    auto* c = GetColumn(col);
    if (!item || !c)
        return false;
    auto& cell = item->cells[c->key];
    // As with row data, old cell data is freed with its own callback only when another pointer
    // replaces it.
    if (cell.data && cell.freeData && cell.data != data)
        cell.freeData(cell.data);
    cell.data = data;
    cell.freeData = freeData;
    return true;
}

void* CPJListCtrl::GetCellData(int row, int col) const
{
    auto* item = Item(row);
    auto* c = GetColumn(col);
    if (!item || !c)
        return nullptr;
    auto it = item->cells.find(c->key);
    return it == item->cells.end() ? nullptr : it->second.data;
}

int CPJListCtrl::GetItemHeight(int row) const
{
    return Item(row) ? RowHeight(row) : -1;
}

// --- Selection -----------------------------------------------------------------------

int CPJListCtrl::GetItemState(int row) const
{
    auto* item = Item(row);
    return item ? item->state : -1;
}

bool CPJListCtrl::SetItemState(int row, int state)
{
    auto* item = Item(row);
    if (!item)
        return false;
    int oldFocus = GetFocusedItem();
    // Giving this row the focus first takes it from every other row, so at most one row is
    // focused.
    if (state & kPJStateFocused)
        ClearStateExcept(kPJStateFocused, row);
    if (item->state != state) {
        item->state = state;
        if (item->visible)
            InvalidateRect(item->rect, false);
    }
    // NoteSelection runs even when the state did not change.
    NoteSelection(*item);
    int newFocus = GetFocusedItem();
    // FocusRowChanged hears only a real move of the focus, with the old and new indices (-1 for
    // none).
    if (newFocus != oldFocus)
        FocusRowChanged(oldFocus, newFocus);
    ValidateState();
    return true;
}

void CPJListCtrl::ClearStateExcept(int bits, int except)
{
    for (int i = 0; i < GetItemCount(); ++i) {
        if (i == except)
            continue;
        auto& item = *m_rows[size_t(i)];
        if (item.state & bits) {
            item.state &= ~bits;
            NoteSelection(item);
            if (item.visible)
                InvalidateRect(item.rect, false);
        }
    }
}

bool CPJListCtrl::SelectAndFocus(int row)
{
    if (!Item(row))
        return false;
    // Every other row loses both focus and selection, leaving this row as the only one selected.
    ClearStateExcept(kPJStateFocused | kPJStateSelected, row);
    SetItemState(row, kPJStateFocused | kPJStateSelected);
    return true;
}

std::vector<int> CPJListCtrl::GetSelectedItems() const
{
    std::vector<int> out;
    for (int i = 0; i < GetItemCount(); ++i)
        if (m_rows[size_t(i)]->state & kPJStateSelected)
            out.push_back(i);
    return out;
}

std::vector<int> CPJListCtrl::GetSelectedItemsInSelectionOrder() const
{
    std::vector<int> out = GetSelectedItems();
    // The sort is stable, so rows with equal selectedOrder keep their row order.
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
        return m_rows[size_t(a)]->selectedOrder < m_rows[size_t(b)]->selectedOrder;
    });
    return out;
}

int CPJListCtrl::GetFocusedItem() const
{
    // The row found at the last paint is the usual answer; a change since
    // then is found by looking.
    if (m_focusDrawn >= 0 && m_focusDrawn < GetItemCount() &&
        (m_rows[size_t(m_focusDrawn)]->state & kPJStateFocused))
        return m_focusDrawn;
    // A fallback scan for when the focus moved since the last paint; -1 when no row has it.
    for (int i = 0; i < GetItemCount(); ++i)
        if (m_rows[size_t(i)]->state & kPJStateFocused)
            return i;
    return -1;
}

void CPJListCtrl::SelectAll()
{
    // Ignored in single-selection mode.
    if (m_singleSelection)
        return;
    for (auto& row : m_rows) {
        row->state |= kPJStateSelected;
        NoteSelection(*row);
    }
    RedrawList();
}

// --- Sorting ------------------------------------------------------------------------------

void CPJListCtrl::SetSortState(int col, bool ascending)
{
    m_sortCol = col;
    // Stored as 1 or 0.
    m_sortAsc = ascending ? 1 : 0;
    RedrawList();
}

int CPJListCtrl::CompareRows(const PJLISTCTRL_DATA_ITEM& a, const PJLISTCTRL_DATA_ITEM& b, int col) const
{
    auto* c = GetColumn(col);
    if (!c)
        return 0;
    auto text = [&](const PJLISTCTRL_DATA_ITEM& item) -> std::u16string_view {
        auto it = item.cells.find(c->key);
        // A missing cell compares as empty text.
        return it == item.cells.end() ? std::u16string_view() : std::u16string_view(it->second.text);
    };
    return CompareIgnoreCase(text(a), text(b));
}

void CPJListCtrl::QuickSort(int lo, int hi, int col)
{
    // The pivot is the first row of the range; equal rows stay on its left.
    while (lo < hi) {
        const PJLISTCTRL_DATA_ITEM& pivot = *m_rows[size_t(lo)];
        int store = lo;
        for (int i = lo + 1; i <= hi; ++i) {
            int c = CompareRows(*m_rows[size_t(i)], pivot, col);
            if (!m_sortAsc)
                c = -c;
            // Rows below the pivot in the sort direction are swapped into the front part; store
            // ends on the last of them.
            if (c < 0)
                std::swap(m_rows[size_t(++store)], m_rows[size_t(i)]);
        }
        // The pivot moves to store, with every row that compared below it before it and all others
        // after it.
        std::swap(m_rows[size_t(lo)], m_rows[size_t(store)]);
        // Recurse into the smaller side, loop on the larger, so a sorted
        // input cannot exhaust the stack.
        if (store - lo < hi - store) {
            QuickSort(lo, store - 1, col);
            lo = store + 1;
        } else {
            QuickSort(store + 1, hi, col);
            hi = store - 1;
        }
    }
}

void CPJListCtrl::SortByColumn(int col)
{
    if (!GetColumn(col))
        return;
    // A new column sorts ascending and the same column again flips the direction. For example, two
    // clicks on column 2 give ascending, then descending.
    bool ascending = col != m_sortCol ? true : !m_sortAsc;
    SetSortState(col, ascending);
    // m_freeze is held at 1 while the rows are reordered.
    m_freeze = 1;
    QuickSort(0, GetItemCount() - 1, col);
    m_topsDirty = true;
    // Every row position may have changed, so the indices from the last paint are dropped.
    m_firstDrawn = m_lastDrawn = m_focusDrawn = -1;
    m_selDrawn.clear();
    m_hoverRow = -3;
    m_freeze = 0;
    Layout();
    int focused = GetFocusedItem();
    // EnsureVisible is asked for the focused row's new index.
    if (focused >= 0)
        EnsureVisible(focused);
    RedrawList();
    ValidateState();
}

// --- Messages ---------------------------------------------------------------------------------

void CPJListCtrl::RequestDeferredEdit()
{
    // The edit is not started here; the flag and the invalidate defer it.
    m_deferredEdit = true;
    Invalidate(false);
}

bool CPJListCtrl::OnMessage(uint32_t message, WParam wParam, LParam lParam, LResult& result)
{
    if (message == ListFocusChangedMsg::kMessage &&
        ListFocusChangedMsg::Unpack(wParam, lParam).list == Handle()) {
        DeferredBeginEdit();
        result = 0;
        return true;
    }
    return Window::OnMessage(message, wParam, lParam, result);
}

bool CPJListCtrl::OnNotify(WParam wParam, NotifyHeader& header, LResult& result)
{
    // Text requests from this list's own tip window are answered here.
    if (header.code == kTtnGetDispInfo && header.hwndFrom == m_tip.Handle()) {
        OnToolTipTextRequest(
            static_cast<ToolTipTextRequest&>(*reinterpret_cast<ToolTipTextRequest*>(&header)));
        result = 0;
        return true;
    }
    return Window::OnNotify(wParam, header, result);
}

void CPJListCtrl::UpdateToolTipTool(int row, int col)
{
    if (!m_tip.IsWindow())
        return;
    // 0 stands for no cell. The tool is rebuilt only when the cell under the tip changes, so
    // moving within one cell keeps the tip.
    uintptr_t id = row >= 0 && col >= 0 ? ToolIdOf(row, col) : 0;
    if (id == m_tipTool)
        return;
    m_tip.DelAllTools();
    m_tipTool = id;
    if (id)
        m_tip.AddTool(this, {}, RowArea(), id, kTtfTextCallback | kTtfSubclass);
}

void CPJListCtrl::OnToolTipTextRequest(ToolTipTextRequest& request)
{
    // The tool id is decoded as id minus one, with the row as the quotient by 100 and the column
    // as the remainder. For example, id 1205 gives row 12, column 4.
    int id = int(request.hdr.idFrom) - 1;
    int row = id / 100, col = id % 100;
    std::u16string text = GetCellToolTipText(row, col);
    // Tip text is cut to 1023 characters.
    if (text.size() > 1023)
        text.resize(1023);
    m_tipTextW = text;
    m_tipTextA = Utf16ToAnsi(text);
    if (m_tipTextA.size() > 1023)
        m_tipTextA.resize(1023);
    request.text = m_tipTextW; // empty text: no tip
}

std::u16string CPJListCtrl::GetCellToolTipText(int row, int col)
{
    // By default the tip shows the cell's text.
    return GetItemText(row, col);
}

// --- Drop target -----------------------------------------------------------------------------

uint32_t CPJListCtrl::DragEnter(const DataObject&, const DragInfo& info)
{
    // Entering is handled like moving over the list.
    return DragOver(info);
}

uint32_t CPJListCtrl::DragOver(const DragInfo& info)
{
    PJHitInfo hit = HitTest(ScreenToClient(info.screen));
    // -3 marks no hovered row; outside any row the column is -3 as well.
    int row = hit.row >= 0 ? hit.row : -3;
    if (row != m_hoverRow) {
        // Only the old and the new row are repainted, and only while they are visible.
        if (auto* o = Item(m_hoverRow); o && o->visible)
            InvalidateRect(o->rect, false);
        m_hoverRow = row;
        m_hoverCol = hit.row >= 0 ? hit.col : -3;
        if (auto* n = Item(row); n && n->visible)
            InvalidateRect(n->rect, false);
    }
    // The effect the system suggested is returned unchanged while dragging.
    return info.suggested;
}

void CPJListCtrl::DragLeave()
{
    if (auto* o = Item(m_hoverRow); o && o->visible)
        InvalidateRect(o->rect, false);
    m_hoverRow = m_hoverCol = -3;
}

uint32_t CPJListCtrl::Drop(const DataObjectRef& data, const DragInfo& info)
{
    // The hover highlight is cleared before the drop is handled.
    DragLeave();
    auto files = data ? data->Files() : std::nullopt;
    // Data without a file list, or with an empty one, is refused.
    if (!files || files->empty())
        return kDropEffectNone;
    m_dropKeyState = info.keyState;
    PJHitInfo hit = HitTest(ScreenToClient(info.screen));
    // The key state and the row under the cursor (-1 outside any row) are stored before
    // OnFilesDropped runs.
    m_dropRow = hit.row >= 0 ? hit.row : -1;
    OnFilesDropped(*files, ScreenToClient(info.screen));
    return info.suggested;
}

// --- Invariants ------------------------------------------------------------------------------

std::string CPJListCtrl::CheckState() const
{
    // An empty result means the state is consistent; otherwise the first broken rule is described.
    int focused = 0;
    for (auto& row : m_rows)
        if (row->state & kPJStateFocused)
            ++focused;
    if (focused > 1)
        return std::to_string(focused) + " rows carry the focus";
    int n = GetItemCount();
    // -1 is allowed for the drawn indices as their nothing-found value.
    auto inRange = [n](int i) { return i >= -1 && i < n; };
    if (!inRange(m_firstDrawn) || !inRange(m_lastDrawn) || !inRange(m_focusDrawn))
        return "a row found at the last paint lies outside the rows";
    // The first drawn row may come after the last only when the last is -1.
    if (m_firstDrawn > m_lastDrawn && m_lastDrawn != -1)
        return "the first drawn row lies after the last";
    for (int s : m_selDrawn)
        if (s < 0 || s >= n)
            return "a selected row found at the last paint lies outside the rows";
    for (size_t i = 0; i < m_cols.size(); ++i)
        for (size_t j = i + 1; j < m_cols.size(); ++j)
            if (m_cols[i].key == m_cols[j].key)
                return "two columns share a key";
    return {};
}

void CPJListCtrl::ValidateState() const
{
#ifndef NDEBUG
    // Checked only in debug builds; in release builds this does nothing.
    std::string problem = CheckState();
    assert(problem.empty() && "list state broken");
    (void)problem;
#endif
}

} // namespace vel::evd
