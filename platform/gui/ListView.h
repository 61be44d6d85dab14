#pragma once
// A column list (the report view of a list view): a header of columns
// (title, width, alignment) over rows that hold an icon, a text per column
// and a data value.
//
// Looks: the header across the top (unless kLvsNoColumnHeader), rows of
// one height below, a background colour of its own (SetBackColor), grid
// lines between rows and columns (kLvsExGridLines), and the selection
// painted across the whole row (kLvsExFullRowSelect) or on the first cell
// only, where alone a click then hits the row.
//
// Selection: one row (kLvsSingleSel) or many (click selects one, Ctrl+click
// toggles, Shift+click and Shift+arrows extend from the anchor, Ctrl+A
// selects all); a focused row the keys move (arrows, Home, End, Page keys, a
// typed letter jumps to the next row starting with it). Scrolling: vertical
// by rows and horizontal by pixels with the bars (kWsVScroll / kWsHScroll)
// and the wheel. Dragging a header divider resizes its column.
//
// The parent hears WM_NOTIFY with a ListViewNotify record: NM_CLICK and
// NM_DBLCLK (row and column under the pointer, -1 for none), NM_RETURN,
// NM_RCLICK, kLvnItemChanged once per row whose selected or focused state
// changed (by the user or by the program), kLvnColumnClick for a click on a
// header title.
//
// Invariant (checked in debug builds): the focused row and the anchor are
// -1 or a row; a single-selection list never has two selected rows.

#include "Control.h"
#include "ImageList.h"

#include <functional>
#include <string>
#include <vector>

namespace vel::gui {

inline constexpr uint32_t kLvsSingleSel = 0x4;
inline constexpr uint32_t kLvsShowSelAlways = 0x8;
inline constexpr uint32_t kLvsNoColumnHeader = 0x4000;

inline constexpr uint32_t kLvsExGridLines = 0x1;
inline constexpr uint32_t kLvsExFullRowSelect = 0x20;

inline constexpr int kLvcfmtLeft = 0;
inline constexpr int kLvcfmtRight = 1;
inline constexpr int kLvcfmtCenter = 2;

inline constexpr uint32_t kLvisFocused = 0x1;
inline constexpr uint32_t kLvisSelected = 0x2;

inline constexpr uint32_t kLvnItemChanged = uint32_t(-101);
inline constexpr uint32_t kLvnColumnClick = uint32_t(-108);

struct ListViewNotify
{
    NotifyHeader hdr;
    int item = -1;
    int subItem = 0;
    uint32_t newState = 0;
    uint32_t oldState = 0;
    Point pt;            // client coordinates of the list
    uintptr_t param = 0; // the row's data value
};

// What a column list and its shown parts look like now, computed once per
// paint, row, cell and header item (Control.h).
struct ListViewState
{
    Rect client;
    Rect rowsArea;                // below the header; the rows' parts are clipped to it
    Rect header;                  // the header band; empty without a header
    std::vector<int> columnLines; // x of each column's vertical grid line (grid lines only)
    int columnLinesBottom = 0;    // where those lines end: the last row's bottom
    gfx::Color back = 0;          // the list's background colour
    bool enabled = true;
    bool focused = false;
};

struct ListViewItemState
{
    int item = -1;
    Rect row;              // the whole row, scrolled
    Rect columns;          // the row across its columns' width (the full-row selection)
    Rect focusRect;        // the focus frame; empty when the row shows none
    Rect gridLine;         // the line under the row (its top edge); empty without grid lines
    bool selected = false; // shown selected
    bool fullRow = false;  // the selection spans the row, not only the first cell
    bool focused = false;  // the list has the focus
    bool enabled = true;
    uintptr_t data = 0;
};

struct ListViewSubItemState
{
    int item = -1;
    int subItem = 0;
    Rect cell;
    Rect textRect;
    Rect label; // the first cell's selection mark without full-row select, else empty
    std::u16string text;
    uint32_t textAlign = 0;            // gfx::kTextRight / kTextCenter from the column's format, or 0
    const ImageList* images = nullptr; // the first cell's icon: from this list,
    int image = -1;                    // at this index,
    Point imageAt;                     // at this point
    bool selected = false;             // drawn in the selection's colours
    bool focused = false;              // the list has the focus
    bool enabled = true;
    FontRef font;
};

// A header item; column -1 is the empty header right of the last column.
struct ListViewHeaderItemState
{
    int column = -1;
    Rect rect;
    Rect textRect;
    std::u16string title;
    uint32_t textAlign = 0;
    bool pressed = false;
    FontRef font;
};

class ListView : public Control
{
public:
    ListView();
    std::u16string_view ClassName() const override { return u"ListView"; }

    // --- Columns ---
    int InsertColumn(int index, std::u16string_view title, int width, int format = kLvcfmtLeft);
    int ColumnCount() const { return int(m_columns.size()); }
    std::u16string ColumnTitle(int column) const;
    int ColumnWidth(int column) const;
    bool SetColumnWidth(int column, int width);
    int ColumnFormat(int column) const;

    // --- Rows ---
    int InsertItem(int index, std::u16string_view text, int image = -1, uintptr_t data = 0);
    bool SetItemText(int item, int subItem, std::u16string_view text);
    std::u16string GetItemText(int item, int subItem = 0) const;
    bool SetItemImage(int item, int image);
    int GetItemImage(int item) const;
    bool SetItemData(int item, uintptr_t data);
    uintptr_t GetItemData(int item) const;
    bool DeleteItem(int item);
    void DeleteAllItems();
    int ItemCount() const { return int(m_rows.size()); }
    int FindItemByData(uintptr_t data) const;
    // Reorders the rows (stable); selection and focus stay with their rows.
    void SortItems(const std::function<bool(uintptr_t a, uintptr_t b)>& less);

    // --- Selection and focus ---
    bool IsSelected(int item) const;
    // Selects or unselects one row (-1: every row).
    bool SetSelected(int item, bool selected);
    std::vector<int> SelectedItems() const;
    int SelectedCount() const;
    int FocusedItem() const { return m_focus; }
    bool SetFocusedItem(int item);

    // --- Looks ---
    void SetExtendedStyle(uint32_t exStyle);
    uint32_t ExtendedStyle() const { return m_lvExStyle; }
    void SetBackColor(gfx::Color color);
    gfx::Color BackColor() const { return m_back; }
    // Icons of the rows (not owned; must outlive the list).
    void SetImageList(const ImageList* images);

    // --- Geometry (client coordinates) ---
    int RowHeight() const { return m_rowHeight; }
    int HeaderHeight() const;
    Rect HeaderRect() const;
    Rect HeaderItemRect(int column) const;
    // The whole row.
    Rect GetItemRect(int item) const;
    Rect SubItemRect(int item, int subItem) const;
    // The row under a point and its column; -1 for none.
    int HitTest(Point pt, int* subItem = nullptr) const;
    int TopIndex() const { return m_top; }
    void SetTopIndex(int index);
    int VisibleRows() const;
    void EnsureVisible(int item);
    int ScrollX() const { return m_scrollX; }

    // Checks the invariant above; an empty string when it holds.
    std::string CheckInvariant() const;

protected:
    int OnCreate(const CreateStruct& cs) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnSize(int, int, int) override { UpdateScroll(); }
    void OnLButtonDown(uint32_t keys, Point pt) override;
    void OnLButtonUp(uint32_t keys, Point pt) override;
    void OnLButtonDblClk(uint32_t keys, Point pt) override;
    void OnRButtonDown(uint32_t keys, Point pt) override;
    void OnMouseMove(uint32_t keys, Point pt) override;
    bool OnMouseWheel(uint32_t keys, int delta, Point screen) override;
    void OnVScroll(int code, int pos, Window* bar) override;
    void OnHScroll(int code, int pos, Window* bar) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(char16_t ch, uint32_t repeat, uint32_t flags) override;
    void OnSetFocus(Window*) override { Invalidate(); }
    void OnKillFocus(Window*) override { Invalidate(); }
    void OnCaptureChanged(Window*) override { m_resizing = -1; }
    bool OnSetCursor(Window* window, int hit, uint32_t message) override;
    uint32_t OnGetDlgCode() override { return kDlgcWantArrows | kDlgcWantChars; }

    // The parts, in drawing order: the background; per shown row its
    // background, each shown cell and its frame (grid line, focus); the
    // columns' grid lines; the header's background and each of its items.
    // The system look here.
    virtual void PaintListBackground(gfx::Canvas& canvas, const ListViewState& state);
    virtual void PaintItemBackground(gfx::Canvas& canvas, const ListViewItemState& state);
    virtual void PaintSubItem(gfx::Canvas& canvas, const ListViewSubItemState& state);
    virtual void PaintItemFrame(gfx::Canvas& canvas, const ListViewItemState& state);
    virtual void PaintColumnLines(gfx::Canvas& canvas, const ListViewState& state);
    virtual void PaintHeaderBackground(gfx::Canvas& canvas, const ListViewState& state);
    virtual void PaintHeaderItem(gfx::Canvas& canvas, const ListViewHeaderItemState& state);

    ListViewState State() const;
    ListViewItemState ItemState(int item) const;
    ListViewSubItemState SubItemState(const ListViewItemState& item, int subItem) const;
    ListViewHeaderItemState HeaderItemState(int column) const;

private:
    struct Column
    {
        std::u16string title;
        int width = 0;
        int format = kLvcfmtLeft;
    };
    struct Row
    {
        std::vector<std::u16string> texts;
        int image = -1;
        uintptr_t data = 0;
        bool selected = false;
    };

    bool IsMulti() const { return (Style() & kLvsSingleSel) == 0; }
    int TotalWidth() const;
    int DividerAt(Point pt) const; // the column whose right edge is under the point, or -1
    uint32_t StateOf(int item) const;
    // Applies a new selection and focus, telling the parent what changed.
    void Apply(const std::vector<bool>& selected, int focus);
    void SelectByUser(int item, uint32_t keys, bool fromKeyboard);
    void Notify(uint32_t code, int item, int subItem, Point pt);
    void UpdateScroll();
    void SetScrollX(int x);
    void PaintRows(gfx::Canvas& canvas, const ListViewState& state);
    void PaintHeader(gfx::Canvas& canvas, const ListViewState& state);

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    const ImageList* m_images = nullptr;
    uint32_t m_lvExStyle = 0;
    gfx::Color m_back;
    int m_rowHeight = 20;
    int m_top = 0;
    int m_scrollX = 0;
    int m_focus = -1;
    int m_anchor = -1;
    int m_resizing = -1; // column being resized
    int m_resizeGrab = 0;
    int m_pressedColumn = -1;
};

} // namespace vel::gui
