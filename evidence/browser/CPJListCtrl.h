#pragma once
// CPJListCtrl: the owner-drawn column list that every list of the library is
// built on (cases, files, copy tasks, library folders, sync settings).
//
// It keeps its own records: columns in display order, rows, and per row the
// cells stored under the column's key (a key never changes, so moving a
// column never moves its cells). Rows are laid out by the control, painted
// into an off-screen bitmap and copied to the window in one step. Almost
// every step is a virtual operation, so a derived list replaces one step
// (one cell's painting, the row comparison, the reaction to a click) and
// keeps the rest.
//
// Geometry: the client area less one pixel of frame is the inner area. The
// header band (HeaderHeight() pixels) stays at its top and scrolls only
// sideways; rows follow below it, each followed by a separator gap of one
// pixel (two with horizontal grid lines). Scroll positions are in pixels:
// the horizontal range is the sum of the column widths, the vertical range
// the header plus every row and gap, so the last row can always be scrolled
// fully into view.
//
// Mouse modes: a press chooses a pending mode (column resize on a header
// divider, rubber band on empty space or an unselected row, drag on a
// selected row); moving away from the press point makes it active.
//
//   none --press--> pending --move--> active --release--> none
//                      \---------release (a click)------> none
//
// Threads: only the window's thread touches rows and drawing. Lists that
// load in the background hand their records to the window by messages.
//
// Invariants (CheckState(), asserted after every change in debug builds):
// at most one row carries the focus bit; the indices found at the last
// paint lie inside the row array; every column key is unique.

#include "BrowserMessages.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/ToolTip.h"
#include "platform/gui/Window.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel::evd {

using gui::Point;
using gui::Rect;

using PJFreeFunc = void (*)(void* data);

struct PJLISTCTRL_DATA_SUBITEM
{
    std::u16string text;
    void* data = nullptr;
    PJFreeFunc freeData = nullptr;
};

// A row's cells by column key. A row has a few cells, so they sit in one
// small array searched in order: a row of a large list costs one
// allocation for its cells instead of one per cell plus a table.
class PJCellMap
{
public:
    using value_type = std::pair<int, PJLISTCTRL_DATA_SUBITEM>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator find(int key)
    {
        return std::find_if(m_cells.begin(), m_cells.end(),
                            [key](const value_type& c) { return c.first == key; });
    }
    const_iterator find(int key) const
    {
        return std::find_if(m_cells.begin(), m_cells.end(),
                            [key](const value_type& c) { return c.first == key; });
    }
    // The cell of `key`, added empty when missing.
    PJLISTCTRL_DATA_SUBITEM& operator[](int key)
    {
        auto it = find(key);
        if (it != m_cells.end())
            return it->second;
        return m_cells.emplace_back(key, PJLISTCTRL_DATA_SUBITEM{}).second;
    }
    void reserve(size_t n) { m_cells.reserve(n); }
    size_t size() const { return m_cells.size(); }
    iterator begin() { return m_cells.begin(); }
    iterator end() { return m_cells.end(); }
    const_iterator begin() const { return m_cells.begin(); }
    const_iterator end() const { return m_cells.end(); }

private:
    std::vector<value_type> m_cells;
};

struct PJLISTCTRL_DATA_COL
{
    std::u16string title;
    int width = 0;    // never drawn narrower than 2
    int minWidth = 0; // a negative minimum becomes 0
    int key = 0;      // unique per control; cells are stored under it
    int right = 0;    // x of the right edge at the last header paint (scroll included)
    int visible = 0;  // drawn at the last header paint
    int defaultWidth = 0;
    int contentWidth = 0; // widest text measured while drawing; grows only
    uint32_t format = 0;  // text flags of the column's cells
};

struct PJLISTCTRL_DATA_ITEM
{
    int state = 0;              // kPJStateFocused | kPJStateSelected
    uint64_t selectedOrder = 0; // when the row was selected (0: not selected)
    int height = 0;             // 0 or less: the control's default row height
    void* data = nullptr;
    PJFreeFunc freeData = nullptr;
    Rect rect;       // at the last paint
    int visible = 0; // drawn at the last paint
    PJCellMap cells;

    PJLISTCTRL_DATA_ITEM() = default;
    ~PJLISTCTRL_DATA_ITEM();
    PJLISTCTRL_DATA_ITEM(const PJLISTCTRL_DATA_ITEM&) = delete;
    PJLISTCTRL_DATA_ITEM& operator=(const PJLISTCTRL_DATA_ITEM&) = delete;
};

inline constexpr int kPJStateFocused = 1;
inline constexpr int kPJStateSelected = 2;

// Hit-test rows outside the rows.
inline constexpr int kPJHitOutside = -3; // outside the client area
inline constexpr int kPJHitNoRow = -2;   // inside it, on no row
inline constexpr int kPJHitHeader = -1;  // in the header band

struct PJHitInfo
{
    int row = kPJHitOutside;
    int col = -1;
    bool onDivider = false; // within 3 pixels of the column's right edge (header only)
    friend bool operator==(const PJHitInfo&, const PJHitInfo&) = default;
};

struct PJListColors
{
    gfx::Color background = gfx::Rgb(0xF6, 0xF9, 0xFA);
    gfx::Color frame = gfx::Rgb(0x8F, 0xAB, 0xC1);
    gfx::Color headerFill = gfx::Rgb(0xE6, 0xED, 0xF5);
    gfx::Color rowSeparator = gfx::Rgb(0xDA, 0xE5, 0xEB);
    gfx::Color rowSeparatorLow = gfx::Rgb(0xFF, 0xFF, 0xFF);
    gfx::Color headerSeparator1 = gfx::Rgb(0xD1, 0xE6, 0xEF);
    gfx::Color headerSeparator2 = gfx::Rgb(0xEA, 0xF4, 0xF8);
    gfx::Color headerText = gfx::Rgb(0x66, 0x66, 0x66);
    gfx::Color sortMark = gfx::Rgb(0x50, 0xA5, 0xFF);
    gfx::Color cellText = gfx::Rgb(0x4C, 0x60, 0x7A);
    gfx::Color selectedFill = gfx::Rgb(0xFF, 0xF5, 0xDD);
    gfx::Color selectedFrame = gfx::Rgb(0xFF, 0xCF, 0x53);
    gfx::Color hoverFill = gfx::Rgb(0xFF, 0xFC, 0xF1);
    gfx::Color hoverFrame = gfx::Rgb(0xFF, 0xCF, 0x53);
    gfx::Color focusFrame = gfx::Rgb(0xFF, 0xCF, 0x53); // fill: the background
    gfx::Color bandFrame = gfx::Rgb(0x33, 0x99, 0xFF);
    gfx::Color bandFill = gfx::Rgb(0x64, 0xB4, 0xC8);
    uint8_t bandAlpha = 100;
    friend bool operator==(const PJListColors&, const PJListColors&) = default;
};

class CPJListCtrl : public gui::Window
{
public:
    CPJListCtrl();
    ~CPJListCtrl() override;

    std::u16string_view ClassName() const override { return u"CPJListCtrl"; }

    // A visible child with both scroll bars and a tab stop. The drop target
    // is registered only when asked.
    bool Create(gui::Window& parent, const Rect& rect, int id, bool dropTarget = false);

    // --- Columns ---------------------------------------------------------------
    // Returns the index, or -1 when `index` lies past the end.
    int InsertColumn(int index, std::u16string_view title, uint32_t format, int minWidth, int width);
    int GetColumnCount() const { return int(m_cols.size()); }
    const PJLISTCTRL_DATA_COL* GetColumn(int col) const;
    bool SetColumnWidth(int col, int width);
    int GetColumnWidth(int col) const;

    // --- Rows ----------------------------------------------------------------------
    // `index` -1 appends; `height` 0 takes the default. Returns the index, or
    // -1 without columns or past the end.
    int InsertItem(int index, int height, std::u16string_view text);
    // Inserts a row whose cells take `texts` by column index (moved, not
    // copied) and whose data is `data`. Returns the index or -1.
    int InsertItemTexts(int index, int height, std::span<std::u16string> texts, void* data = nullptr,
                        PJFreeFunc freeData = nullptr);
    // Inserts at the place the current sort order gives the row (binary
    // search with CompareRows on the sort column); `texts` are the cells by
    // column index. Returns the index or -1.
    int InsertItemSorted(int height, const std::vector<std::u16string>& texts, void* data = nullptr,
                         PJFreeFunc freeData = nullptr);
    // After a row's text changed: takes it out, inserts it again at its
    // sorted place and brings it into view. Returns the new index or -1.
    int MoveItemToSortedPlace(int row);
    // Frees the row's data and cells. `resetState` clears the indices found
    // at the last paint (they would point past the end).
    bool DeleteItem(int row, bool resetState = true);
    // Removes every row as DeleteAllItems does, but hands the rows over
    // instead of freeing them (freeing a large list's rows takes a while;
    // the caller may do it later, a part at a time).
    std::vector<std::unique_ptr<PJLISTCTRL_DATA_ITEM>> DetachAllItems();
    void DeleteAllItems();
    int GetItemCount() const { return int(m_rows.size()); }
    bool SetItemData(int row, void* data, PJFreeFunc freeData = nullptr);
    void* GetItemData(int row) const;
    // Repaints only when the text changed.
    bool SetItemText(int row, int col, std::u16string_view text);
    std::u16string GetItemText(int row, int col) const; // empty for a bad index
    bool SetCellData(int row, int col, void* data, PJFreeFunc freeData = nullptr);
    void* GetCellData(int row, int col) const;
    const PJLISTCTRL_DATA_ITEM* GetItem(int row) const;
    int GetItemHeight(int row) const;

    // --- Selection -----------------------------------------------------------------
    int GetItemState(int row) const; // -1 for a bad index
    bool SetItemState(int row, int state);
    // Clears the bits on every row but `except` (-1: every row).
    void ClearStateExcept(int bits, int except);
    // Makes `row` the only selected row and the focused one.
    bool SelectAndFocus(int row);
    bool EnsureVisible(int row);
    bool EnsureColumnVisible(int col);
    // One selected row at most: Ctrl and Shift clicks act as plain clicks,
    // no rubber band, no select-all.
    void SetSingleSelection(bool single) { m_singleSelection = single; }
    bool SingleSelection() const { return m_singleSelection; }
    std::vector<int> GetSelectedItems() const;
    // The selected rows in the order they were selected (rows selected at
    // once, by a range or a band, in row order).
    std::vector<int> GetSelectedItemsInSelectionOrder() const;
    int GetFocusedItem() const;
    int HoveredRow() const { return m_hoverRow; }
    // The key state (kMk* bits) and the row under the pointer at the last
    // drop (-1 when it was not on a row).
    uint32_t LastDropKeyState() const { return m_dropKeyState; }
    int LastDropRow() const { return m_dropRow; }
    int HoveredColumn() const { return m_hoverCol; }

    // --- Sorting ---------------------------------------------------------------------
    int SortColumn() const { return m_sortCol; }
    bool SortAscending() const { return m_sortAsc != 0; }

    // --- Batch updates -------------------------------------------------------------------
    // Callers set the counter to 1 before many changes, then unfreeze, which
    // lays out and repaints once.
    void FreezeLayout() { m_freeze = 1; }
    void UnfreezeLayout();
    // The same after rows were only added, the first of them at
    // `firstAdded`: what lies above it is repainted only when the scroll
    // position moved, so rows added below the window cost no paint. True
    // when something on screen is to be repainted.
    bool UnfreezeLayoutAfterAdding(int firstAdded);
    // The same after the rows were replaced: the header band is repainted
    // only when it would not show what it shows (columns, widths, sort mark,
    // scroll position, colours or size changed meanwhile).
    void UnfreezeLayoutRowsReplaced();
    // While the rows are replaced by ones still coming in, the vertical
    // scroll range does not shrink below the rows' height now: a scroll bar
    // that went with the old rows and came back with the new ones would
    // repaint the whole window twice as the first rows come in. Released,
    // and laid out, once the new rows are all in.
    void HoldRowsHeight();
    void ReleaseRowsHeight();
    // While the rows of a load are read, the picture they will go into is
    // made ready off screen: the window as it is with the rows' area
    // cleared. When the first of them come and the header still shows what
    // it shows, they are drawn over it and it takes the window's place in
    // one step, instead of clearing the window after they came.
    void PrepareReplacedRows();
    bool IsLayoutFrozen() const { return m_freeze > 0; }

    // --- Look ---------------------------------------------------------------------------
    void SetHeaderHeight(int h) { m_headerHeight = h; }
    int HeaderHeight() const { return m_headerHeight; }
    void SetDefaultRowHeight(int h)
    {
        m_defaultRowHeight = h;
        m_topsDirty = true;
    }
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetGridLines(bool vertical, bool horizontal, bool filler);
    PJListColors& Colors() { return m_colors; }

    // --- Queries -----------------------------------------------------------------------
    PJHitInfo HitTest(Point client) const;
    // The rows drawn at the last paint (first..last, -1 when none).
    int FirstDrawnRow() const { return m_firstDrawn; }
    int LastDrawnRow() const { return m_lastDrawn; }
    // The column last clicked (copy takes its text).
    int ClickedColumn() const { return m_clickCol; }
    // Describes a broken row/selection/focus state; empty when sound.
    std::string CheckState() const;
    gui::ToolTip& ToolTipCtrl() { return m_tip; }
    // Asks for the deferred edit at the next paint.
    void RequestDeferredEdit();

    // The tool id of a cell: column + row x 100 + 1.
    static uintptr_t ToolIdOf(int row, int col) { return uintptr_t(col + row * 100 + 1); }

    // The library's normal and bold list fonts ("宋体", 12 pixels).
    static gui::FontRef ListFont(bool bold);

protected:
    // --- The list's own operations, in slot order -------------------------------
    virtual void SetSortState(int col, bool ascending);
    virtual void OnToolTipTextRequest(gui::ToolTipTextRequest& request);
    // Key-down messages before translation; true consumes the key.
    virtual bool FilterKeyDown(uint32_t vk);
    virtual std::u16string GetCellToolTipText(int row, int col);
    virtual bool EraseBackground(gfx::Canvas& canvas);
    // Runs before the window goes (derived lists stop their work here).
    virtual void BeforeDestroy() {}
    virtual void OnFilesDropped(const std::vector<std::u16string>& files, Point client) {}
    void OnLButtonDown(uint32_t keys, Point pt) override;
    void OnLButtonUp(uint32_t keys, Point pt) override;
    void OnLButtonDblClk(uint32_t keys, Point pt) override;
    void OnRButtonDown(uint32_t keys, Point pt) override;
    void OnRButtonUp(uint32_t keys, Point pt) override;
    void OnMouseMove(uint32_t keys, Point pt) override;
    virtual void UpdateRubberBand(Point pt);
    // Selects the drawn rows the band's rectangle overlaps.
    virtual void RubberBandHitTest(const Rect& band);
    virtual void BeginDrag() {}
    virtual void SortByColumn(int col);
    void OnHScroll(int code, int pos, gui::Window* bar) override;
    void OnVScroll(int code, int pos, gui::Window* bar) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    bool OnMouseWheel(uint32_t keys, int delta, Point screen) override;
    virtual void FocusRowChanged(int oldRow, int newRow) {}
    virtual void PaintAll(gfx::Canvas& canvas);
    // Whether `rect` reaches into the part of the window the paint under
    // way redraws (what lies outside it is clipped away anyway).
    bool InPaintArea(const Rect& rect) const { return !rect.Intersect(m_paintArea).IsEmpty(); }
    virtual void PaintHeader(gfx::Canvas& canvas);
    virtual void PaintRows(gfx::Canvas& canvas);
    virtual void PaintEmptyList(gfx::Canvas& canvas);
    virtual void PaintRow(gfx::Canvas& canvas, int row, const Rect& rect);
    virtual void PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect);
    virtual void PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect);
    virtual void PaintHeaderCell(gfx::Canvas& canvas, int col, const Rect& rect);
    virtual void PaintSortMark(gfx::Canvas& canvas, int col, const Rect& rect);
    virtual void PaintBackground(gfx::Canvas& canvas);
    virtual void PaintRubberBand(gfx::Canvas& canvas, const Rect& band);
    // Index -1: the header height; a row without its own height: the default.
    virtual int RowHeight(int row) const;
    // Four lines `width` pixels wide, the corners cut by `inset`.
    virtual void DrawFrame(gfx::Canvas& canvas, const Rect& rect, int width, gfx::Color color, int inset);
    virtual int ColumnContentWidth(int col) const;
    virtual void NoteColumnContentWidth(int col, int textWidth);
    virtual void DeferredBeginEdit() {}
    virtual void EndEdit() {}
    // Negative: a before b. The base compares the cells' texts without
    // regard to case.
    virtual int CompareRows(const PJLISTCTRL_DATA_ITEM& a, const PJLISTCTRL_DATA_ITEM& b, int col) const;
    // Drop target (registered when the list was created with it). Each
    // answers the effect it would perform; the base follows the pointer
    // with the hovered row and, on a drop that carries a file list, calls
    // OnFilesDropped.
    virtual uint32_t DragEnter(const gui::DataObject& data, const gui::DragInfo& info);
    virtual uint32_t DragOver(const gui::DragInfo& info);
    virtual void DragLeave();
    virtual uint32_t Drop(const gui::DataObjectRef& data, const gui::DragInfo& info);
    // Ctrl+key; true when handled.
    virtual bool CtrlShortcut(uint32_t vk);
    virtual void Cut() {}
    virtual void Copy();
    virtual void Paste() {}
    virtual void SelectAll();

    // --- Window handlers ---------------------------------------------------------------
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnDestroy() override;
    void OnSize(int kind, int cx, int cy) override;
    void OnPaint() override;
    void OnTimer(uintptr_t id) override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;
    void OnCaptureChanged(gui::Window* newCapture) override;
    void OnMouseLeave() override;
    uint32_t OnGetDlgCode() override;
    bool PreTranslateMessage(gui::Msg& msg) override;
    bool OnNotify(gui::WParam wParam, gui::NotifyHeader& header, gui::LResult& result) override;
    bool OnMessage(uint32_t message, gui::WParam wParam, gui::LParam lParam, gui::LResult& result) override;

    // --- For derived lists --------------------------------------------------------------
    // Lays out (unless frozen) and repaints.
    void Relayout();
    void RedrawList();
    // The inner area (client less the frame) and the row area below the header.
    Rect InnerRect() const;
    Rect RowArea() const;
    // The rows' content-space top (scroll not applied) of a row.
    int RowTop(int row) const;
    int RowGap() const { return m_hGrid ? 2 : 1; }
    // The first row whose bottom lies below content offset `y` (the row count when none).
    int RowAtOffset(int y) const;
    PJLISTCTRL_DATA_ITEM* Item(int row);
    const PJLISTCTRL_DATA_ITEM* Item(int row) const;
    const gui::FontRef& NormalFont() const { return m_font; }
    const gui::FontRef& BoldFont() const { return m_boldFont; }
    Point PressPoint() const { return m_pressPoint; }
    int PressedRow() const { return m_pressRow; }

private:
    // Carries the window system's drop calls to the list's operations.
    class CPJListCtrlOleDropTarget : public gui::DropTarget
    {
    public:
        explicit CPJListCtrlOleDropTarget(CPJListCtrl& list) : m_list(list) {}
        uint32_t OnDragEnter(const gui::DataObject& data, const gui::DragInfo& info) override
        {
            return m_list.DragEnter(data, info);
        }
        uint32_t OnDragOver(const gui::DragInfo& info) override { return m_list.DragOver(info); }
        void OnDragLeave() override { m_list.DragLeave(); }
        uint32_t OnDrop(const gui::DataObjectRef& data, const gui::DragInfo& info) override
        {
            return m_list.Drop(data, info);
        }

    private:
        CPJListCtrl& m_list;
    };

    enum class Mode
    {
        kNone,
        kColumnResize,
        kRubberBand,
        kDrag,
    };

    void Layout();
    void ApplyColumnResize(Point pt);
    void EndActiveMode();
    void ScrollVertTo(int pos);
    void ScrollHorzTo(int pos);
    void SelectByKey(int row);
    int FirstFullyVisibleRow() const;
    int LastFullyVisibleRow() const;
    int TotalRowsHeight() const;
    const std::vector<int>& Tops() const;
    void UpdateToolTipTool(int row, int col);
    void ValidateState() const;
    void InsertRow(int index, std::unique_ptr<PJLISTCTRL_DATA_ITEM> row);
    // The index a new row takes (-1 appends), or -1 when none can be
    // inserted there (no columns, or past the end).
    int InsertIndex(int index) const;
    std::unique_ptr<PJLISTCTRL_DATA_ITEM> NewRow(int height, void* data, PJFreeFunc freeData) const;
    // Inserts, lays out and checks the state; returns `index`.
    int AddRow(int index, std::unique_ptr<PJLISTCTRL_DATA_ITEM> row);
    int SortedPlaceOf(const PJLISTCTRL_DATA_ITEM& row, int skip) const;
    void QuickSort(int lo, int hi, int col);

    std::vector<PJLISTCTRL_DATA_COL> m_cols;
    std::vector<std::unique_ptr<PJLISTCTRL_DATA_ITEM>> m_rows;
    int m_nextKey = 0;

    // Notes when a row became selected (after any change of its state).
    void NoteSelection(PJLISTCTRL_DATA_ITEM& item)
    {
        if (!(item.state & kPJStateSelected))
            item.selectedOrder = 0;
        else if (!item.selectedOrder)
            item.selectedOrder = ++m_selectionClock;
    }
    uint64_t m_selectionClock = 0;
    bool m_singleSelection = false;
    int m_headerHeight = 32;
    int m_defaultRowHeight = 50;
    bool m_vGrid = true;
    bool m_hGrid = true;
    bool m_filler = true;
    int m_sortCol = -1;
    int m_sortAsc = 1;

    Point m_pressPoint;
    int m_pressRow = kPJHitOutside;
    int m_pressCol = -1;
    int m_clickCol = -1;
    Mode m_pending = Mode::kNone;
    Mode m_active = Mode::kNone;
    bool m_pressCtrl = false;
    bool m_pressShift = false;
    Point m_bandEnd;

    int m_firstDrawn = -1;
    int m_lastDrawn = -1;
    int m_focusDrawn = -1;
    std::vector<int> m_selDrawn;
    int m_hoverRow = -3;
    uint32_t m_dropKeyState = 0;
    int m_dropRow = -1;
    int m_hoverCol = -3;
    int m_freeze = 0;
    int m_heldRowsHeight = 0; // the vertical range's floor while rows are replaced
    bool m_deferredEdit = false;
    bool m_dropTarget = false;
    bool m_trackingLeave = false;
    std::string m_tipTextA;    // ANSI copy of the tooltip text (1024 bytes at most)
    std::u16string m_tipTextW; // wide copy (1024 characters at most)
    uintptr_t m_tipTool = 0;

    gui::FontRef m_font;
    gui::FontRef m_boldFont;
    gui::CursorRef m_resizeCursor;
    PJListColors m_colors;
    gui::ToolTip m_tip;
    CPJListCtrlOleDropTarget m_oleTarget{*this};
    Rect m_paintArea; // what the paint under way redraws, client coordinates
    // Everything the header band's pixels depend on.
    struct HeaderLook
    {
        Rect band;
        int gridBottom = 0; // where vertical grid lines end
        int scroll = 0;
        int sortCol = -1;
        int sortAsc = 1;
        const gfx::Font* font = nullptr;
        PJListColors colors;
        std::vector<std::pair<std::u16string, int>> columns; // title, width
        friend bool operator==(const HeaderLook&, const HeaderLook&) = default;
    };
    HeaderLook CurrentHeaderLook() const;
    std::optional<HeaderLook> m_shownHeader; // as the window shows it
    // The part of the client below the header band.
    Rect RowsRegion(const HeaderLook& look) const;
    bool PaintPreparedFrame(const Rect& area);
    bool FrameFitsWindow() const; // m_frame has the window's size
    void PaintContent(gfx::Canvas& canvas);
    // The picture PrepareReplacedRows made, of the window's size, and what
    // it was made for.
    gfx::Bitmap m_frame{1, 1};
    bool m_frameReady = false;
    HeaderLook m_frameHeader;
    Rect m_frameClient; // the client area in the window
    gui::ScrollInfo m_frameScroll[2];
    // The prepared picture's rows' area is cleared while the window is idle
    // after it was shown (it then holds the picture it replaced), so the
    // next load finds it ready; this is what it was cleared for.
    void ClearFrameRows();
    bool m_frameCleared = false;
    HeaderLook m_clearedHeader;
    Rect m_clearedClient;
    // Content-space top of every row and, last, the total: rebuilt after a
    // change of rows or heights, so painting and hit testing look rows up
    // by offset instead of walking the whole list.
    mutable std::vector<int> m_tops;
    mutable bool m_topsDirty = true;
};

} // namespace vel::evd
