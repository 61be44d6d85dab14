/*
 * Implements a report-style list control: it stores columns and rows, tracks selection with a
 * focused row and an anchor, scrolls by rows vertically and by pixels horizontally, turns mouse
 * and keyboard input into selection changes, and paints itself. Mutators edit m_columns or m_rows
 * and then call UpdateScroll and Invalidate so the bars and the picture follow. Every selection or
 * focus change from the methods here goes through Apply, which snapshots each row's state, writes
 * the new state and then sends kLvnItemChanged for each row that differs. Painting builds a
 * ListViewState, then an item state per visible row, a sub-item state per visible cell and a
 * header item state per column, and hands each to a virtual Paint hook. m_top (a row index) and
 * m_scrollX (pixels) are shared by geometry, hit testing and painting.
 */
#include "ListView.h"

#include "Cursor.h"
#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"
#include "platform/base/Strings.h"

#include <algorithm>
#include <cassert>
#include <numeric>

namespace vel::gui {

namespace {

// The grab zone is inclusive on both sides of the edge, so it is 9 pixels wide in all.
constexpr int kDividerGrab = 4; // pixels either side of a divider that grab it
// Only SetColumnWidth enforces this minimum; InsertColumn clamps the width only to 0, so a
// narrower inserted column stays narrow until it is resized.
constexpr int kMinColumnWidth = 8;
const gfx::Color kGridColor = gfx::Rgb(0xE3, 0xE3, 0xE3);

// Maps a column format to a DrawText alignment flag; left and any unknown format give 0, adding no
// alignment flag.
uint32_t AlignFlags(int format)
{
    if (format == kLvcfmtRight)
        return uint32_t(gfx::kTextRight);
    if (format == kLvcfmtCenter)
        return uint32_t(gfx::kTextCenter);
    return 0;
}

} // namespace

// Double-click class style is requested so that OnLButtonDblClk is called; the background starts
// as the system window colour.
ListView::ListView() : m_back(GetSysColor(SysColor::kWindow))
{
    SetClassStyle(kCsDblClks);
}

int ListView::OnCreate(const CreateStruct&)
{
    // Without an image list a 16-pixel icon height is still assumed, so rows are never shorter
    // than 20 pixels.
    int iconH = m_images ? m_images->ImageSize().cy : 16;
    // The row fits both the text and the icon; e.g. a font 13 high with no images gives max(19,
    // 20) = 20, and a font 16 high gives 22.
    m_rowHeight = std::max(Font()->Metrics().height + 6, iconH + 4);
    UpdateScroll();
    return 0;
}

// --- Columns -----------------------------------------------------------------------------------

int ListView::InsertColumn(int index, std::u16string_view title, int width, int format)
{
    // Any out-of-range index, such as -1, appends the column at the end.
    if (index < 0 || index > ColumnCount())
        index = ColumnCount();
    m_columns.insert(m_columns.begin() + index, Column{std::u16string(title), std::max(0, width), format});
    // Only rows whose stored texts already reach this column need an empty text inserted so their
    // later texts move right with their columns; shorter rows read missing cells as empty anyway.
    for (Row& r : m_rows)
        if (int(r.texts.size()) > index)
            r.texts.insert(r.texts.begin() + index, std::u16string());
    UpdateScroll();
    Invalidate();
    return index;
}

std::u16string ListView::ColumnTitle(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_columns[size_t(column)].title : std::u16string();
}

int ListView::ColumnWidth(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_columns[size_t(column)].width : 0;
}

int ListView::ColumnFormat(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_columns[size_t(column)].format : kLvcfmtLeft;
}

bool ListView::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= ColumnCount())
        return false;
    // A drag or call below the minimum still succeeds but yields a width of kMinColumnWidth.
    m_columns[size_t(column)].width = std::max(kMinColumnWidth, width);
    UpdateScroll();
    Invalidate();
    return true;
}

int ListView::TotalWidth() const
{
    int w = 0;
    for (auto& c : m_columns)
        w += c.width;
    return w;
}

// --- Rows ----------------------------------------------------------------------------------------

int ListView::InsertItem(int index, std::u16string_view text, int image, uintptr_t data)
{
    // As with columns, an out-of-range index appends the row.
    if (index < 0 || index > ItemCount())
        index = ItemCount();
    Row row;
    // Only the first cell's text is stored; the other cells stay absent and read as empty until
    // SetItemText fills them.
    row.texts.push_back(std::u16string(text));
    row.image = image;
    row.data = data;
    m_rows.insert(m_rows.begin() + index, std::move(row));
    // Focus and anchor at or after the insertion point move down to stay on the same rows; e.g.
    // focus 3 with an insert at 3 becomes 4. The value -1 never changes because index is at least
    // 0.
    if (m_focus >= index)
        ++m_focus;
    if (m_anchor >= index)
        ++m_anchor;
    UpdateScroll();
    Invalidate();
    return index;
}

bool ListView::SetItemText(int item, int subItem, std::u16string_view text)
{
    // A list without columns still accepts subItem 0, since the bound is at least 1.
    if (item < 0 || item >= ItemCount() || subItem < 0 || subItem >= std::max(1, ColumnCount()))
        return false;
    auto& texts = m_rows[size_t(item)].texts;
    // Texts grow on demand, filling any skipped cells with empty strings.
    if (int(texts.size()) <= subItem)
        texts.resize(size_t(subItem) + 1);
    texts[size_t(subItem)] = std::u16string(text);
    Invalidate();
    return true;
}

std::u16string ListView::GetItemText(int item, int subItem) const
{
    if (item < 0 || item >= ItemCount() || subItem < 0)
        return {};
    auto& texts = m_rows[size_t(item)].texts;
    // Cells beyond the stored texts read as empty; the column count is not checked here.
    return subItem < int(texts.size()) ? texts[size_t(subItem)] : std::u16string();
}

bool ListView::SetItemImage(int item, int image)
{
    if (item < 0 || item >= ItemCount())
        return false;
    m_rows[size_t(item)].image = image;
    Invalidate();
    return true;
}

int ListView::GetItemImage(int item) const
{
    return item >= 0 && item < ItemCount() ? m_rows[size_t(item)].image : -1;
}

bool ListView::SetItemData(int item, uintptr_t data)
{
    if (item < 0 || item >= ItemCount())
        return false;
    m_rows[size_t(item)].data = data;
    // No repaint is needed, since the data value is never drawn.
    return true;
}

uintptr_t ListView::GetItemData(int item) const
{
    return item >= 0 && item < ItemCount() ? m_rows[size_t(item)].data : 0;
}

bool ListView::DeleteItem(int item)
{
    if (item < 0 || item >= ItemCount())
        return false;
    m_rows.erase(m_rows.begin() + item);
    // The deleted row's focus or anchor becomes -1 and later ones move up; e.g. deleting row 2
    // turns focus 5 into 4 and focus 2 into -1.
    auto shift = [&](int& i) {
        if (i == item)
            i = -1;
        else if (i > item)
            --i;
    };
    shift(m_focus);
    shift(m_anchor);
    // Keeps the last page full after the removal; e.g. 30 rows with 10 visible allow a top row of
    // at most 20.
    m_top = std::clamp(m_top, 0, std::max(0, ItemCount() - VisibleRows()));
    UpdateScroll();
    Invalidate();
    return true;
}

void ListView::DeleteAllItems()
{
    m_rows.clear();
    m_focus = m_anchor = -1;
    m_top = 0;
    UpdateScroll();
    Invalidate();
}

// Linear scan; the first row with the data value wins.
int ListView::FindItemByData(uintptr_t data) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (m_rows[size_t(i)].data == data)
            return i;
    return -1;
}

void ListView::SortItems(const std::function<bool(uintptr_t a, uintptr_t b)>& less)
{
    // An index permutation is sorted instead of the rows themselves, so the comparator sees only
    // data values and stable_sort keeps rows with equal data in their old order.
    std::vector<size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return less(m_rows[a].data, m_rows[b].data); });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    int focus = -1, anchor = -1;
    // The row at new position i came from order[i], so focus and anchor are remapped by matching
    // their old indexes here.
    for (size_t i = 0; i < order.size(); ++i) {
        if (int(order[i]) == m_focus)
            focus = int(i);
        if (int(order[i]) == m_anchor)
            anchor = int(i);
        sorted.push_back(std::move(m_rows[order[i]]));
    }
    m_rows = std::move(sorted);
    m_focus = focus;
    m_anchor = anchor;
    // m_top is left as it was, so the view keeps its scroll position over the reordered rows, and
    // no kLvnItemChanged is sent.
    Invalidate();
}

// --- Selection -------------------------------------------------------------------------------------

bool ListView::IsSelected(int item) const
{
    return item >= 0 && item < ItemCount() && m_rows[size_t(item)].selected;
}

std::vector<int> ListView::SelectedItems() const
{
    std::vector<int> out;
    for (int i = 0; i < ItemCount(); ++i)
        if (m_rows[size_t(i)].selected)
            out.push_back(i);
    return out;
}

int ListView::SelectedCount() const
{
    // Builds the whole index list just to count it, so this costs a full pass over the rows.
    return int(SelectedItems().size());
}

uint32_t ListView::StateOf(int item) const
{
    return (IsSelected(item) ? kLvisSelected : 0) | (item == m_focus ? kLvisFocused : 0);
}

// Precondition: selected holds one entry per row. The states are recorded before any change so
// each row's old and new state can be compared after.
void ListView::Apply(const std::vector<bool>& selected, int focus)
{
    std::vector<uint32_t> before(m_rows.size());
    for (int i = 0; i < ItemCount(); ++i)
        before[size_t(i)] = StateOf(i);
    for (int i = 0; i < ItemCount(); ++i)
        m_rows[size_t(i)].selected = selected[size_t(i)];
    m_focus = focus;
    // Only checked when assertions are enabled.
    assert(CheckInvariant().empty());
    Invalidate();
    // Notifications go out after the state and the repaint request, so the parent's handler sees
    // the new selection. Both bounds are checked because the handler may change the row count
    // between notifications.
    for (int i = 0; i < ItemCount() && i < int(before.size()); ++i) {
        uint32_t now = StateOf(i);
        if (now == before[size_t(i)])
            continue;
        ListViewNotify n;
        n.item = i;
        n.newState = now;
        n.oldState = before[size_t(i)];
        n.param = m_rows[size_t(i)].data;
        NotifyParent(kLvnItemChanged, &n.hdr);
        // If a handler destroyed the window, the remaining rows are not reported.
        if (!IsWindow())
            return;
    }
}

bool ListView::SetSelected(int item, bool selected)
{
    // -1 stands for every row; anything below it or past the last row is refused.
    if (item < -1 || item >= ItemCount())
        return false;
    std::vector<bool> sel(m_rows.size());
    for (int i = 0; i < ItemCount(); ++i)
        sel[size_t(i)] = m_rows[size_t(i)].selected;
    if (item == -1) {
        // Selecting every row is refused in a single-selection list, while unselecting every row
        // is allowed.
        if (selected && !IsMulti())
            return false;
        std::fill(sel.begin(), sel.end(), selected);
    } else {
        // In a single-selection list, selecting a row first clears the others, which keeps
        // CheckInvariant satisfied.
        if (selected && !IsMulti())
            std::fill(sel.begin(), sel.end(), false);
        sel[size_t(item)] = selected;
    }
    // Only the selection changes; the focus stays where it was.
    Apply(sel, m_focus);
    return true;
}

bool ListView::SetFocusedItem(int item)
{
    if (item < -1 || item >= ItemCount())
        return false;
    std::vector<bool> sel(m_rows.size());
    for (int i = 0; i < ItemCount(); ++i)
        sel[size_t(i)] = m_rows[size_t(i)].selected;
    // The anchor moves with the focus, so a later Shift range starts from this row; the selection
    // is kept as is.
    m_anchor = item;
    Apply(sel, item);
    EnsureVisible(item);
    return true;
}

// Three modes: Shift extends an inclusive range from the anchor (adding to the selection when Ctrl
// is held too) and keeps the anchor; Ctrl toggles the clicked row and moves the anchor; anything
// else selects the row alone. E.g. anchor 2 and Shift+click on 5 selects 2 to 5, and a following
// Shift+click on 0 selects 0 to 2.
void ListView::SelectByUser(int item, uint32_t keys, bool fromKeyboard)
{
    if (item < 0 || item >= ItemCount())
        return;
    std::vector<bool> sel(m_rows.size());
    for (int i = 0; i < ItemCount(); ++i)
        sel[size_t(i)] = m_rows[size_t(i)].selected;
    // Without an anchor, or in a single-selection list, a Shift press falls through to the plain
    // single selection.
    if (IsMulti() && (keys & kMkShift) && m_anchor >= 0) {
        if (!(keys & kMkControl))
            std::fill(sel.begin(), sel.end(), false);
        for (int i = std::min(m_anchor, item); i <= std::max(m_anchor, item); ++i)
            sel[size_t(i)] = true;
    } else if (IsMulti() && (keys & kMkControl)) {
        // From the keyboard, Ctrl keeps the selection and only moves the anchor.
        if (!fromKeyboard)
            sel[size_t(item)] = !sel[size_t(item)];
        m_anchor = item;
    } else {
        std::fill(sel.begin(), sel.end(), false);
        sel[size_t(item)] = true;
        m_anchor = item;
    }
    // The focus always ends on the item, whichever mode applied.
    Apply(sel, item);
    EnsureVisible(item);
}

std::string ListView::CheckInvariant() const
{
    // Returns a message for the first rule found broken.
    if (m_focus < -1 || m_focus >= ItemCount())
        return "the focused row is out of range";
    if (m_anchor < -1 || m_anchor >= ItemCount())
        return "the anchor is out of range";
    if (!IsMulti() && SelectedCount() > 1)
        return "a single-selection list has several rows selected";
    return {};
}

// --- Looks -------------------------------------------------------------------------------------------

void ListView::SetExtendedStyle(uint32_t exStyle)
{
    m_lvExStyle = exStyle;
    Invalidate();
}

void ListView::SetBackColor(gfx::Color color)
{
    m_back = color;
    Invalidate();
}

// Row height only grows here and only once the window exists; before creation OnCreate computes it
// from the images instead.
void ListView::SetImageList(const ImageList* images)
{
    m_images = images;
    if (IsWindow() && images)
        m_rowHeight = std::max(m_rowHeight, images->ImageSize().cy + 4);
    UpdateScroll();
    Invalidate();
}

// --- Geometry -----------------------------------------------------------------------------------------

int ListView::HeaderHeight() const
{
    // A header is the font height plus 8 pixels tall, or 0 with kLvsNoColumnHeader.
    return (Style() & kLvsNoColumnHeader) ? 0 : Font()->Metrics().height + 8;
}

Rect ListView::HeaderRect() const
{
    Rect c = ClientRect();
    return {0, 0, c.right, HeaderHeight()};
}

Rect ListView::HeaderItemRect(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return {};
    // Sums the widths of the columns to the left, starting from the horizontal scroll; e.g. widths
    // 100 and 80 with m_scrollX 30 put column 1 at 70 to 150.
    int x = -m_scrollX;
    for (int i = 0; i < column; ++i)
        x += m_columns[size_t(i)].width;
    return {x, 0, x + m_columns[size_t(column)].width, HeaderHeight()};
}

Rect ListView::GetItemRect(int item) const
{
    // Rows above m_top get a y above the header; e.g. header 21, row height 20, m_top 5 and item 7
    // give y = 61.
    int y = HeaderHeight() + (item - m_top) * m_rowHeight;
    // The row is at least as wide as the client area, so it spans the window even when the columns
    // are narrower.
    return {-m_scrollX, y, std::max(TotalWidth(), ClientRect().right) - m_scrollX, y + m_rowHeight};
}

Rect ListView::SubItemRect(int item, int subItem) const
{
    Rect row = GetItemRect(item);
    Rect h = HeaderItemRect(subItem);
    // An out-of-range column gives an empty header rectangle, so the cell is zero-wide at x 0.
    return {h.left, row.top, h.right, row.bottom};
}

int ListView::VisibleRows() const
{
    // Counts only whole rows, at least 1; e.g. a client 221 high, a header of 21 and rows of 20
    // give 10.
    return std::max(1, (ClientRect().Height() - HeaderHeight()) / std::max(1, m_rowHeight));
}

int ListView::HitTest(Point pt, int* subItem) const
{
    if (subItem)
        *subItem = -1;
    Rect c = ClientRect();
    if (!c.Contains(pt.x, pt.y) || pt.y < HeaderHeight())
        return -1;
    // E.g. with header 21, rows of 20 and m_top 5, y = 65 gives row 5 + 44 / 20 = 7.
    int item = m_top + (pt.y - HeaderHeight()) / std::max(1, m_rowHeight);
    if (item >= ItemCount())
        return -1;
    int column = -1;
    // Columns do not overlap and zero-width ones match nothing, so at most one column matches.
    for (int i = 0; i < ColumnCount(); ++i) {
        Rect h = HeaderItemRect(i);
        if (pt.x >= h.left && pt.x < h.right)
            column = i;
    }
    // With no columns any x inside the client counts as the first cell.
    if (ColumnCount() == 0)
        column = 0;
    // Without full-row selection only the first cell is the row.
    if (column != 0 && !(m_lvExStyle & kLvsExFullRowSelect))
        return -1;
    // With full-row selection a point right of the last column still misses.
    if (column < 0)
        return -1;
    if (subItem)
        *subItem = column;
    return item;
}

void ListView::SetTopIndex(int index)
{
    // Clamped so the last page stays full; the scroll bar and repaint are touched only when the
    // top row really changes.
    int t = std::clamp(index, 0, std::max(0, ItemCount() - VisibleRows()));
    if (t != m_top) {
        m_top = t;
        SetScrollPos(kSbVert, m_top);
        Invalidate();
    }
}

void ListView::EnsureVisible(int item)
{
    if (item < 0 || item >= ItemCount())
        return;
    // Scrolls as little as possible; e.g. top 0 with 10 visible rows and item 15 gives a top row
    // of 6.
    if (item < m_top)
        SetTopIndex(item);
    else if (item >= m_top + VisibleRows())
        SetTopIndex(item - VisibleRows() + 1);
}

void ListView::SetScrollX(int x)
{
    // The rightmost scroll puts the last column's right edge on the client's right edge.
    int maxX = std::max(0, TotalWidth() - ClientRect().Width());
    x = std::clamp(x, 0, maxX);
    if (x != m_scrollX) {
        m_scrollX = x;
        SetScrollPos(kSbHorz, x);
        Invalidate();
    }
}

// Does nothing before the window exists; OnCreate and OnSize call it again once there is a client
// area.
void ListView::UpdateScroll()
{
    if (!IsWindow())
        return;
    int rows = VisibleRows();
    // The vertical bar spans rows 0 to count-1 with a page of the visible rows, so its largest
    // position equals the largest allowed m_top.
    SetScrollInfo(kSbVert, ScrollInfo{0, std::max(0, ItemCount() - 1), unsigned(rows), m_top, m_top}, true);
    // Reclamped so that a taller window or fewer rows leave no empty space below the last row.
    m_top = std::clamp(m_top, 0, std::max(0, ItemCount() - VisibleRows()));
    int width = ClientRect().Width();
    SetScrollInfo(
        kSbHorz,
        ScrollInfo{0, std::max(0, TotalWidth() - 1), unsigned(std::max(1, width)), m_scrollX, m_scrollX},
        true);
    // Same clamp as SetScrollX, for a wider window or narrower columns.
    m_scrollX = std::clamp(m_scrollX, 0, std::max(0, TotalWidth() - ClientRect().Width()));
}

// Searches from the last column back, so when edges lie within each other's grab zone the
// rightmost wins; a zero-width column shares its left neighbour's edge and can still be dragged
// open.
int ListView::DividerAt(Point pt) const
{
    // Only the header band has dividers; without a header nothing is found.
    if (pt.y < 0 || pt.y >= HeaderHeight())
        return -1;
    for (int i = ColumnCount() - 1; i >= 0; --i) {
        int edge = HeaderItemRect(i).right;
        if (pt.x >= edge - kDividerGrab && pt.x <= edge + kDividerGrab)
            return i;
    }
    return -1;
}

// --- Input -------------------------------------------------------------------------------------------

void ListView::Notify(uint32_t code, int item, int subItem, Point pt)
{
    // For item -1 the param is 0, since GetItemData returns 0 for a missing row.
    ListViewNotify n;
    n.item = item;
    n.subItem = subItem;
    n.pt = pt;
    n.param = GetItemData(item);
    NotifyParent(code, &n.hdr);
}

void ListView::OnLButtonDown(uint32_t keys, Point pt)
{
    SetFocus();
    if (int divider = DividerAt(pt); divider >= 0) {
        m_resizing = divider;
        // Keeps the offset between divider and pointer so the edge does not jump to the pointer on
        // the first move; e.g. an edge at 150 pressed at 148 gives 2.
        m_resizeGrab = HeaderItemRect(divider).right - pt.x;
        SetCapture();
        return;
    }
    // A press right of the last column leaves m_pressedColumn at -1, so nothing is captured.
    if (pt.y < HeaderHeight()) {
        for (int i = 0; i < ColumnCount(); ++i) {
            Rect h = HeaderItemRect(i);
            if (pt.x >= h.left && pt.x < h.right)
                m_pressedColumn = i;
        }
        if (m_pressedColumn >= 0) {
            SetCapture();
            Invalidate();
        }
        return;
    }
    int subItem = -1;
    int item = HitTest(pt, &subItem);
    if (item >= 0) {
        SelectByUser(item, keys, false);
    } else if (!(keys & (kMkControl | kMkShift))) {
        std::vector<bool> none(m_rows.size(), false);
        Apply(none, m_focus);
    }
    // Selection notifications may let the parent destroy the window, so NM_CLICK (sent even for
    // item -1) goes only to a live window.
    if (IsWindow())
        Notify(kNmClick, item, subItem, pt);
}

void ListView::OnLButtonUp(uint32_t, Point pt)
{
    // OnCaptureChanged also ends a resize if the capture is lost before the button comes up.
    if (m_resizing >= 0) {
        m_resizing = -1;
        ReleaseCapture();
        return;
    }
    if (m_pressedColumn >= 0) {
        int column = m_pressedColumn;
        m_pressedColumn = -1;
        ReleaseCapture();
        Invalidate();
        Rect h = HeaderItemRect(column);
        // The column click is reported only if the button is released over the same header item,
        // so dragging off cancels it.
        if (pt.x >= h.left && pt.x < h.right && pt.y >= 0 && pt.y < HeaderHeight()) {
            ListViewNotify n;
            n.subItem = column;
            n.pt = pt;
            NotifyParent(kLvnColumnClick, &n.hdr);
        }
    }
}

void ListView::OnLButtonDblClk(uint32_t keys, Point pt)
{
    // A double click on a divider does nothing.
    if (int divider = DividerAt(pt); divider >= 0)
        return;
    if (pt.y < HeaderHeight()) {
        // A second click on a title is a click of its own.
        OnLButtonDown(keys, pt);
        return;
    }
    int subItem = -1;
    int item = HitTest(pt, &subItem);
    // Nothing is selected here; the first click of the pair already went through OnLButtonDown.
    Notify(kNmDblClk, item, subItem, pt);
}

void ListView::OnRButtonDown(uint32_t keys, Point pt)
{
    SetFocus();
    int subItem = -1;
    int item = HitTest(pt, &subItem);
    // A right click on an unselected row selects it alone, while one on a selected row keeps a
    // multiple selection for a context menu.
    if (item >= 0 && !IsSelected(item))
        SelectByUser(item, 0, false);
    if (IsWindow())
        Notify(kNmRClick, item, subItem, pt);
}

void ListView::OnMouseMove(uint32_t keys, Point pt)
{
    // E.g. a column starting at 100 with a grab of 2 and the pointer at 170 gets width 72;
    // SetColumnWidth enforces the minimum.
    if (m_resizing >= 0 && (keys & kMkLButton)) {
        Rect h = HeaderItemRect(m_resizing);
        SetColumnWidth(m_resizing, pt.x + m_resizeGrab - h.left);
    }
}

bool ListView::OnSetCursor(Window* window, int hit, uint32_t message)
{
    // The pointer position comes in screen coordinates and is converted before the divider test.
    if (hit == kHtClient && (m_resizing >= 0 || DividerAt(ScreenToClient(CursorPos())) >= 0)) {
        SetCursor(Cursor::System(SystemCursor::kSizeWE));
        return true;
    }
    return Control::OnSetCursor(window, hit, message);
}

bool ListView::OnMouseWheel(uint32_t, int delta, Point)
{
    // Integer division happens first, so each whole notch scrolls 3 rows and a delta smaller than
    // kWheelDelta scrolls none; a positive delta scrolls up.
    SetTopIndex(m_top - delta / kWheelDelta * 3);
    return true;
}

void ListView::OnVScroll(int code, int, Window*)
{
    int rows = VisibleRows();
    switch (code) {
    case kSbLineUp:
        SetTopIndex(m_top - 1);
        break;
    case kSbLineDown:
        SetTopIndex(m_top + 1);
        break;
    case kSbPageUp:
        SetTopIndex(m_top - rows);
        break;
    case kSbPageDown:
        SetTopIndex(m_top + rows);
        break;
    case kSbThumbTrack:
    case kSbThumbPosition:
        // The thumb position comes from the bar's track position, not from the pos argument.
        SetTopIndex(GetScrollInfo(kSbVert).trackPos);
        break;
    case kSbTop:
        SetTopIndex(0);
        break;
    case kSbBottom:
        // ItemCount is past the end; SetTopIndex clamps it to the last full page.
        SetTopIndex(ItemCount());
        break;
    default:
        break;
    }
}

void ListView::OnHScroll(int code, int, Window*)
{
    // Horizontal lines are 16 pixels and a page is the client width.
    int page = ClientRect().Width();
    switch (code) {
    case kSbLineUp:
        SetScrollX(m_scrollX - 16);
        break;
    case kSbLineDown:
        SetScrollX(m_scrollX + 16);
        break;
    case kSbPageUp:
        SetScrollX(m_scrollX - page);
        break;
    case kSbPageDown:
        SetScrollX(m_scrollX + page);
        break;
    case kSbThumbTrack:
    case kSbThumbPosition:
        SetScrollX(GetScrollInfo(kSbHorz).trackPos);
        break;
    case kSbTop:
        SetScrollX(0);
        break;
    case kSbBottom:
        SetScrollX(TotalWidth());
        break;
    default:
        break;
    }
}

void ListView::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    // Modifiers are read from the keyboard state and put in mouse-key form so SelectByUser treats
    // keys and clicks alike.
    uint32_t keys = (IsKeyDown(kVkShift) ? kMkShift : 0) | (IsKeyDown(kVkControl) ? kMkControl : 0);
    if (vk == kVkReturn) {
        // NM_RETURN carries the focused row, which may be -1.
        Notify(kNmReturn, m_focus, 0, {});
        return;
    }
    // Ctrl+A is consumed even in a single-selection list, where it does nothing.
    if (vk == 'A' && (keys & kMkControl) && !(keys & kMkShift)) {
        if (IsMulti())
            SetSelected(-1, true);
        return;
    }
    // Left and Right scroll horizontally, even in an empty list.
    if (vk == kVkLeft || vk == kVkRight) {
        SetScrollX(m_scrollX + (vk == kVkLeft ? -16 : 16));
        return;
    }
    if (ItemCount() == 0)
        return;
    int rows = VisibleRows();
    // Without a focus, Down goes to row 0 rather than 1, and Up gives -1, which the clamp turns
    // into 0.
    int cur = m_focus < 0 ? 0 : m_focus;
    int next = cur;
    switch (vk) {
    case kVkUp:
        next = cur - 1;
        break;
    case kVkDown:
        next = m_focus < 0 ? 0 : cur + 1;
        break;
    case kVkHome:
        next = 0;
        break;
    case kVkEnd:
        next = ItemCount() - 1;
        break;
    case kVkPrior:
        // Page keys move by one row less than a page so a row of the old page stays in view; e.g.
        // 10 visible rows and focus 3 give 12 on Page Down.
        next = cur - (rows - 1);
        break;
    case kVkNext:
        next = cur + (rows - 1);
        break;
    case kVkSpace:
        // Ctrl+Space toggles the focused row in a multi-selection list; otherwise Space selects
        // it, and Shift+Space extends from the anchor.
        if (m_focus >= 0 && (keys & kMkControl) && IsMulti())
            SetSelected(m_focus, !IsSelected(m_focus));
        else if (m_focus >= 0)
            SelectByUser(m_focus, keys, true);
        return;
    default:
        return;
    }
    next = std::clamp(next, 0, ItemCount() - 1);
    // Keeps every selection and the anchor, so Shift can later extend from where the anchor was.
    if (IsMulti() && (keys & kMkControl) && !(keys & kMkShift)) {
        // Ctrl moves the focus alone.
        std::vector<bool> sel(m_rows.size());
        for (int i = 0; i < ItemCount(); ++i)
            sel[size_t(i)] = m_rows[size_t(i)].selected;
        Apply(sel, next);
        EnsureVisible(next);
        return;
    }
    SelectByUser(next, keys, true);
}

void ListView::OnChar(char16_t ch, uint32_t, uint32_t)
{
    // Control characters, such as those from Return or Backspace, are ignored.
    if (ch < 0x20 || ItemCount() == 0)
        return;
    std::u16string prefix(1, ch);
    for (int k = 1; k <= ItemCount(); ++k) {
        // The search starts after the focused row and wraps, checking the focused row last; e.g. 5
        // rows with focus 3 check 4, 0, 1, 2, 3, so pressing a letter again steps to the next
        // matching row.
        int i = (std::max(m_focus, -1) + k) % ItemCount();
        if (StartsWithIgnoreCase(GetItemText(i, 0), prefix)) {
            SelectByUser(i, 0, true);
            return;
        }
    }
}

// --- Painting ------------------------------------------------------------------------------------------

ListViewState ListView::State() const
{
    ListViewState s;
    s.client = ClientRect();
    const int headerH = HeaderHeight();
    s.rowsArea = {0, headerH, s.client.right, s.client.bottom};
    if (headerH > 0)
        s.header = HeaderRect();
    if (m_lvExStyle & kLvsExGridLines) {
        for (int col = 0; col < ColumnCount(); ++col)
            s.columnLines.push_back(HeaderItemRect(col).right - 1);
        // The lines stop at the last row's bottom or the client's bottom; e.g. header 21, rows of
        // 20, 3 rows from top 0 give 81.
        s.columnLinesBottom = std::min(s.client.bottom, headerH + (ItemCount() - m_top) * m_rowHeight);
    }
    s.back = m_back;
    s.enabled = IsEnabled();
    s.focused = HasFocus();
    return s;
}

ListViewItemState ListView::ItemState(int item) const
{
    ListViewItemState s;
    s.item = item;
    s.row = GetItemRect(item);
    // Precondition: item is a valid row.
    const Row& r = m_rows[size_t(item)];
    s.focused = HasFocus();
    s.enabled = IsEnabled();
    s.fullRow = (m_lvExStyle & kLvsExFullRowSelect) != 0;
    // A selected row is shown selected unless the list is disabled, unfocused and lacks
    // kLvsShowSelAlways.
    s.selected = r.selected && (s.focused || (Style() & kLvsShowSelAlways) || s.enabled);
    s.data = r.data;
    const int total = TotalWidth();
    // At least 1 pixel wide even when there are no columns.
    s.columns = {s.row.left, s.row.top, s.row.left + std::max(total, 1), s.row.bottom};
    // The grid line sits on the row's last pixel and spans at least the client width.
    if (m_lvExStyle & kLvsExGridLines)
        s.gridLine = {s.row.left, s.row.bottom - 1, s.row.left + std::max(total, ClientRect().right),
                      s.row.bottom};
    if (s.focused && item == m_focus)
        s.focusRect = s.fullRow ? s.columns : SubItemRect(item, 0);
    return s;
}

ListViewSubItemState ListView::SubItemState(const ListViewItemState& item, int subItem) const
{
    ListViewSubItemState s;
    s.item = item.item;
    s.subItem = subItem;
    // With no columns the whole row is the single cell.
    s.cell = ColumnCount() ? SubItemRect(item.item, subItem) : item.row;
    s.textRect = s.cell.Inflate(-4, 0);
    if (subItem == 0 && m_images) {
        gfx::Size is = m_images->ImageSize();
        s.images = m_images;
        s.image = m_rows[size_t(item.item)].image;
        // The icon sits 2 pixels in and is centred vertically; the text starts 4 pixels past it,
        // e.g. cell left 0 and a 16-wide icon give text left 22.
        s.imageAt = {s.cell.left + 2, s.cell.top + (s.cell.Height() - is.cy) / 2};
        s.textRect.left = s.cell.left + 2 + is.cx + 4;
    }
    if (item.selected && !item.fullRow && subItem == 0)
        s.label = {s.textRect.left - 2, s.cell.top + 1, s.cell.right - 1, s.cell.bottom - 1};
    s.text = GetItemText(item.item, subItem);
    s.textAlign = AlignFlags(ColumnFormat(subItem));
    // Without full-row selection only the first cell uses the selection colours.
    s.selected = item.selected && (item.fullRow || subItem == 0);
    s.focused = item.focused;
    s.enabled = item.enabled;
    s.font = Font();
    return s;
}

ListViewHeaderItemState ListView::HeaderItemState(int column) const
{
    ListViewHeaderItemState s;
    s.column = column;
    s.font = Font();
    if (column < 0) {
        const int total = TotalWidth();
        // The filler runs from the last column's scrolled right edge to past the client's right
        // edge.
        s.rect = {total - m_scrollX, 0, ClientRect().right + 2, HeaderHeight()};
        return s;
    }
    s.rect = HeaderItemRect(column);
    s.title = m_columns[size_t(column)].title;
    s.textAlign = AlignFlags(ColumnFormat(column));
    s.pressed = column == m_pressedColumn;
    s.textRect = s.rect.Inflate(-6, 0);
    // A pressed title moves one pixel right and down.
    if (s.pressed)
        s.textRect = s.textRect.Offset(1, 1);
    return s;
}

void ListView::OnPaint()
{
    PaintContext pc(*this);
    const ListViewState s = State();
    PaintOffscreen(pc.Canvas(), s.client, [&](gfx::Canvas& target) {
        // The header is painted last so it lies over anything drawn in its band.
        PaintListBackground(target, s);
        PaintRows(target, s);
        if (!s.header.IsEmpty())
            PaintHeader(target, s);
    });
}

void ListView::PaintRows(gfx::Canvas& c, const ListViewState& s)
{
    c.Save();
    c.ClipRect(s.rowsArea);
    // Rows above m_top are skipped, and painting stops at the first row starting below the client.
    for (int i = m_top; i < ItemCount(); ++i) {
        const ListViewItemState item = ItemState(i);
        if (item.row.top >= s.client.bottom)
            break;
        PaintItemBackground(c, item);
        for (int col = 0; col < std::max(1, ColumnCount()); ++col) {
            const ListViewSubItemState sub = SubItemState(item, col);
            // Cells entirely left or right of the client are skipped.
            if (sub.cell.right < 0 || sub.cell.left >= s.client.right)
                continue;
            PaintSubItem(c, sub);
        }
        PaintItemFrame(c, item);
    }
    // Column lines come after all rows so they lie over the row backgrounds, still inside the
    // rows' clip.
    if (!s.columnLines.empty())
        PaintColumnLines(c, s);
    // Restoring removes the rows' clip so the header can draw above them.
    c.Restore();
}

void ListView::PaintHeader(gfx::Canvas& c, const ListViewState& s)
{
    PaintHeaderBackground(c, s);
    for (int col = 0; col < ColumnCount(); ++col) {
        const ListViewHeaderItemState item = HeaderItemState(col);
        if (item.rect.right < 0 || item.rect.left >= s.client.right)
            continue;
        PaintHeaderItem(c, item);
    }
    const ListViewHeaderItemState filler = HeaderItemState(-1);
    // The filler is drawn only when the columns end inside the client.
    if (filler.rect.left < s.client.right)
        PaintHeaderItem(c, filler);
}

void ListView::PaintListBackground(gfx::Canvas& c, const ListViewState& s)
{
    c.FillRect(s.client, s.back);
}

namespace {
gfx::Color SelectionBack(bool focused)
{
    // Highlight colour with focus, button face without.
    return focused ? GetSysColor(SysColor::kHighlight) : GetSysColor(SysColor::kBtnFace);
}
} // namespace

void ListView::PaintItemBackground(gfx::Canvas& c, const ListViewItemState& s)
{
    // Only full-row selection fills here; a first-cell selection is drawn as the label in
    // PaintSubItem.
    if (s.selected && s.fullRow)
        c.FillRect(s.columns, SelectionBack(s.focused));
}

void ListView::PaintSubItem(gfx::Canvas& c, const ListViewSubItemState& s)
{
    // A negative image index draws no icon.
    if (s.images && s.image >= 0)
        s.images->Draw(c, s.image, s.imageAt.x, s.imageAt.y);
    if (!s.label.IsEmpty())
        c.FillRect(s.label, SelectionBack(s.focused));
    // A selected cell keeps the selection's ink even in a disabled list.
    gfx::Color ink =
        s.selected ? (s.focused ? GetSysColor(SysColor::kHighlightText) : GetSysColor(SysColor::kWindowText))
                   : (s.enabled ? GetSysColor(SysColor::kWindowText) : GetSysColor(SysColor::kGrayText));
    c.DrawText(s.text, s.textRect, *s.font, ink,
               gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis |
                   s.textAlign);
}

void ListView::PaintItemFrame(gfx::Canvas& c, const ListViewItemState& s)
{
    // The line runs along the top edge of gridLine, which is the row's last pixel.
    if (!s.gridLine.IsEmpty())
        c.Line({s.gridLine.left, s.gridLine.top}, {s.gridLine.right, s.gridLine.top}, kGridColor);
    if (!s.focusRect.IsEmpty())
        look::DrawFocusRect(c, s.focusRect);
}

void ListView::PaintColumnLines(gfx::Canvas& c, const ListViewState& s)
{
    for (int x : s.columnLines)
        c.Line({x, s.rowsArea.top}, {x, s.columnLinesBottom}, kGridColor);
}

void ListView::PaintHeaderBackground(gfx::Canvas& c, const ListViewState& s)
{
    c.FillRect(s.header, GetSysColor(SysColor::kBtnFace));
}

void ListView::PaintHeaderItem(gfx::Canvas& c, const ListViewHeaderItemState& s)
{
    look::DrawEdge(c, s.rect, s.pressed);
    // The filler (column -1) draws only its edge, with no title.
    if (s.column >= 0)
        c.DrawText(s.title, s.textRect, *s.font, GetSysColor(SysColor::kWindowText),
                   gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis |
                       s.textAlign);
}

} // namespace vel::gui
