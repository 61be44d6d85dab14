/*
 * Keeps the items, each with its text, data and selected flag, together with a top index, a caret
 * and an anchor for range selection. It turns mouse, wheel, scroll-bar and key input into
 * selection changes and scrolling. User-driven changes all go through SelectByUser, which compares
 * the selection before and after and notifies only when it differs. Rows have a fixed height, so
 * item geometry, hit tests and scrolling are plain arithmetic on m_top and m_itemHeight. A
 * hot-tracking mode, used by a drop-down list, shows the item under the pointer as selected and
 * keeps the mouse capture.
 */
#include "ListBox.h"

#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"
#include "platform/base/Strings.h"

#include <algorithm>

namespace vel::gui {

ListBox::ListBox()
{
    SetClassStyle(kCsDblClks);
}

int ListBox::OnCreate(const CreateStruct&)
{
    // The default row height is the font height plus 4, so a 16-pixel font gives 20-pixel rows.
    m_itemHeight = Font()->Metrics().height + 4;
    UpdateScroll();
    return 0;
}

void ListBox::MeasureOnce()
{
    // Asks at most once, and only for owner-drawn lists. SetItemHeight also sets m_measured, so an
    // explicit height is never replaced.
    if (m_measured || !(Style() & kLbsOwnerDrawFixed))
        return;
    m_measured = true;
    MeasureItemInfo mi{
        DrawKind(), uint32_t(DrawId()), 0, uint32_t(ClientRect().Width()), uint32_t(m_itemHeight), 0,
        nullptr};
    if (Window* owner = DrawOwner())
        owner->Send(kWmMeasureItem, WParam(DrawId()), LParam(&mi));
    // The current height goes out as the default, and only a positive answer replaces it.
    if (mi.itemHeight > 0)
        m_itemHeight = int(mi.itemHeight);
}

int ListBox::AddString(std::u16string_view text, uintptr_t data)
{
    int at = Count();
    if (Style() & kLbsSort) {
        at = 0;
        // Inserts after every item that compares equal or lower, ignoring case, so equal texts
        // keep their insertion order. For example, adding "banana" to "apple", "Cherry" gives
        // index 1.
        while (at < Count() && CompareIgnoreCase(m_items[size_t(at)].text, text) <= 0)
            ++at;
    }
    return InsertString(at, text, data);
}

int ListBox::InsertString(int index, std::u16string_view text, uintptr_t data)
{
    // An out-of-range index, such as -1, appends the item.
    if (index < 0 || index > Count())
        index = Count();
    m_items.insert(m_items.begin() + index, Item{std::u16string(text), data, false});
    // The caret keeps pointing at the same item when an item is inserted at or before it.
    if (m_caret >= index)
        ++m_caret;
    MeasureOnce();
    UpdateScroll();
    Invalidate();
    return index;
}

int ListBox::DeleteString(int index)
{
    if (index < 0 || index >= Count())
        return kLbErr;
    m_items.erase(m_items.begin() + index);
    if (m_caret == index)
        m_caret = -1;
    else if (m_caret > index)
        --m_caret;
    // Returns the number of items left. The top index is clamped so it cannot point past the
    // shrunken list.
    m_top = std::clamp(m_top, 0, std::max(0, Count() - 1));
    UpdateScroll();
    Invalidate();
    return Count();
}

void ListBox::ResetContent()
{
    m_items.clear();
    m_top = 0;
    m_caret = m_anchor = m_hot = -1;
    UpdateScroll();
    Invalidate();
}

std::u16string ListBox::GetText(int index) const
{
    return index >= 0 && index < Count() ? m_items[size_t(index)].text : std::u16string();
}

uintptr_t ListBox::GetItemData(int index) const
{
    // A bad index gives kLbErr converted to uintptr_t, not 0.
    return index >= 0 && index < Count() ? m_items[size_t(index)].data : uintptr_t(kLbErr);
}

bool ListBox::SetItemData(int index, uintptr_t data)
{
    if (index < 0 || index >= Count())
        return false;
    m_items[size_t(index)].data = data;
    return true;
}

int ListBox::GetCurSel() const
{
    // In a multiple-selection list the "current" item is the caret, selected or not.
    if (IsMulti())
        return m_caret;
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].selected)
            return i;
    return kLbErr;
}

int ListBox::SetCurSel(int index)
{
    for (auto& it : m_items)
        it.selected = false;
    // The selection is cleared first, so an out-of-range index such as -1 leaves nothing selected
    // and returns kLbErr.
    if (index < 0 || index >= Count()) {
        Invalidate();
        return kLbErr;
    }
    m_items[size_t(index)].selected = true;
    m_caret = m_anchor = index;
    EnsureVisible(index);
    Invalidate();
    return index;
}

bool ListBox::GetSel(int index) const
{
    return index >= 0 && index < Count() && m_items[size_t(index)].selected;
}

bool ListBox::SetSel(int index, bool selected)
{
    // Index -1 applies the value to every item, in either selection mode.
    if (index == -1) {
        for (auto& it : m_items)
            it.selected = selected;
        Invalidate();
        return true;
    }
    if (index < 0 || index >= Count())
        return false;
    // In a single-selection list, selecting goes through SetCurSel so that only one item stays
    // selected.
    if (!IsMulti() && selected)
        return SetCurSel(index) == index;
    m_items[size_t(index)].selected = selected;
    Invalidate();
    return true;
}

std::vector<int> ListBox::GetSelItems() const
{
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].selected)
            out.push_back(i);
    return out;
}

int ListBox::GetSelCount() const
{
    return int(GetSelItems().size());
}

int ListBox::VisibleRows() const
{
    // Both the result and the divisor are at least 1. For example, a height of 100 with 20-pixel
    // rows gives 5, and a height of 10 gives 1.
    return std::max(1, ClientRect().Height() / std::max(1, m_itemHeight));
}

void ListBox::SetTopIndex(int index)
{
    // The last item may sit at most on the bottom row. For example, 12 items and 5 rows allow a
    // top index of up to 7.
    int maxTop = std::max(0, Count() - VisibleRows());
    int t = std::clamp(index, 0, maxTop);
    if (t != m_top) {
        m_top = t;
        SetScrollPos(kSbVert, m_top);
        Invalidate();
    }
}

void ListBox::SetItemHeight(int height)
{
    m_itemHeight = std::max(1, height);
    m_measured = true;
    UpdateScroll();
    Invalidate();
}

Rect ListBox::GetItemRect(int index) const
{
    Rect c = ClientRect();
    // Rows above the top index get negative y values.
    int y = (index - m_top) * m_itemHeight;
    return {0, y, c.right, y + m_itemHeight};
}

int ListBox::ItemFromPoint(Point pt) const
{
    if (!ClientRect().Contains(pt.x, pt.y))
        return -1;
    // For example, top 3, y 45 and 20-pixel rows give item 5. A point below the last item gives
    // -1.
    int i = m_top + pt.y / std::max(1, m_itemHeight);
    return i < Count() ? i : -1;
}

int ListBox::FindString(int after, std::u16string_view prefix) const
{
    for (int k = 1; k <= Count(); ++k) {
        // Checks each item once, starting just after `after` and wrapping around to it. For
        // example, 5 items and after = 3 give the order 4, 0, 1, 2, 3, and after = -1 starts at 0.
        // The max guards the modulo against an empty list, where the loop does not run anyway.
        int i = (after + k + Count()) % std::max(1, Count());
        if (StartsWithIgnoreCase(m_items[size_t(i)].text, prefix))
            return i;
    }
    return kLbErr;
}

int ListBox::FindStringExact(int after, std::u16string_view text) const
{
    for (int k = 1; k <= Count(); ++k) {
        int i = (after + k + Count()) % std::max(1, Count());
        if (EqualsIgnoreCase(m_items[size_t(i)].text, text))
            return i;
    }
    return kLbErr;
}

void ListBox::UpdateScroll()
{
    // Does nothing before the window exists. OnCreate calls it again once the window is there.
    if (!IsWindow())
        return;
    int rows = VisibleRows();
    // The scroll info is built from the item range, the visible rows and the top index. After
    // that, the top index is clamped to the new row count.
    ScrollInfo si{0, std::max(0, Count() - 1), unsigned(rows), m_top, m_top};
    SetScrollInfo(kSbVert, si, true);
    m_top = std::clamp(m_top, 0, std::max(0, Count() - VisibleRows()));
}

void ListBox::EnsureVisible(int index)
{
    if (index < 0)
        return;
    int rows = VisibleRows();
    // Scrolls as little as possible. An item below the view becomes the bottom row: for example,
    // top 0, 5 rows and index 7 give top 3.
    if (index < m_top)
        SetTopIndex(index);
    else if (index >= m_top + rows)
        SetTopIndex(index - rows + 1);
}

void ListBox::SelectionChanged()
{
    if (Style() & kLbsNotify)
        NotifyCommand(kLbnSelChange);
}

void ListBox::ItemActivated(int)
{
    if (Style() & kLbsNotify)
        NotifyCommand(kLbnDblClk);
}

void ListBox::SelectByUser(int index, uint32_t keys, bool fromKeyboard)
{
    if (index < 0 || index >= Count())
        return;
    // Snapshot of the selection, so that notification happens only on a real change.
    std::vector<int> before = GetSelItems();
    const uint32_t style = Style();
    if (style & kLbsMultipleSel) {
        // Keyboard moves in a multiple-selection list move only the caret. A click toggles the
        // item.
        if (!fromKeyboard)
            m_items[size_t(index)].selected = !m_items[size_t(index)].selected;
        m_caret = index;
    } else if (style & kLbsExtendedSel) {
        // Shift selects the range between the anchor and the index, clearing other items unless
        // Ctrl is also held. The anchor stays put, so successive Shift moves extend from the same
        // item.
        if ((keys & kMkShift) && m_anchor >= 0) {
            int a = std::min(m_anchor, index), b = std::max(m_anchor, index);
            if (!(keys & kMkControl))
                for (auto& it : m_items)
                    it.selected = false;
            for (int i = a; i <= b; ++i)
                m_items[size_t(i)].selected = true;
        } else if (keys & kMkControl) {
            if (!fromKeyboard)
                m_items[size_t(index)].selected = !m_items[size_t(index)].selected;
            m_anchor = index;
        } else {
            for (auto& it : m_items)
                it.selected = false;
            m_items[size_t(index)].selected = true;
            m_anchor = index;
        }
        m_caret = index;
    } else {
        for (auto& it : m_items)
            it.selected = false;
        m_items[size_t(index)].selected = true;
        m_caret = m_anchor = index;
    }
    EnsureVisible(index);
    Invalidate();
    if (GetSelItems() != before)
        SelectionChanged();
}

void ListBox::OnLButtonDown(uint32_t keys, Point pt)
{
    // A hot-tracking drop-down list leaves the focus where it is.
    if (!m_hotTracking)
        SetFocus();
    int i = ItemFromPoint(pt);
    if (i >= 0)
        SelectByUser(i, keys, false);
    // Capture keeps moves and the release coming while the pointer is dragged outside.
    if (!HasCapture())
        SetCapture();
    m_tracking = true;
}

void ListBox::OnLButtonDblClk(uint32_t keys, Point pt)
{
    int i = ItemFromPoint(pt);
    if (i >= 0)
        ItemActivated(i);
}

void ListBox::OnLButtonUp(uint32_t, Point)
{
    if (m_tracking) {
        m_tracking = false;
        // A hot-tracking list keeps its capture after the release.
        if (HasCapture() && !m_hotTracking)
            ReleaseCapture();
    }
}

void ListBox::OnMouseMove(uint32_t keys, Point pt)
{
    int i = ItemFromPoint(pt);
    // The hot item changes only to a real item, so moving off the list keeps the last hot item.
    if (m_hotTracking && i != m_hot && i >= 0) {
        m_hot = i;
        Invalidate();
    }
    // Drag selection applies only to single-selection lists, and only while the left button is
    // held.
    if (m_tracking && (keys & kMkLButton) && !IsMulti() && i >= 0 && !GetSel(i))
        SelectByUser(i, keys, false);
}

bool ListBox::OnMouseWheel(uint32_t, int delta, Point)
{
    // Each whole kWheelDelta notch scrolls 3 rows, up for a positive delta. Integer division drops
    // partial notches.
    SetTopIndex(m_top - delta / kWheelDelta * 3);
    return true;
}

void ListBox::OnVScroll(int code, int, Window*)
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
        SetTopIndex(GetScrollInfo(kSbVert).trackPos);
        break;
    case kSbTop:
        SetTopIndex(0);
        break;
    case kSbBottom:
        // Passing Count is clamped by SetTopIndex to the last full page.
        SetTopIndex(Count());
        break;
    default:
        break;
    }
}

void ListBox::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    if (Count() == 0)
        return;
    int rows = VisibleRows();
    // With no caret, movement starts from item 0, and Down selects item 0 itself instead of item
    // 1.
    int cur = m_caret < 0 ? 0 : m_caret;
    int next = cur;
    switch (vk) {
    case kVkUp:
        next = cur - 1;
        break;
    case kVkDown:
        next = m_caret < 0 ? 0 : cur + 1;
        break;
    case kVkHome:
        next = 0;
        break;
    case kVkEnd:
        next = Count() - 1;
        break;
    case kVkPrior:
        // Page keys move one row less than a page, so one row stays in view.
        next = cur - (rows - 1);
        break;
    case kVkNext:
        next = cur + (rows - 1);
        break;
    case kVkSpace:
        // Space toggles the caret item, or item 0 when there is no caret, and only in a
        // multiple-selection list.
        if (Style() & kLbsMultipleSel) {
            m_items[size_t(cur)].selected = !m_items[size_t(cur)].selected;
            Invalidate();
            SelectionChanged();
        }
        return;
    default:
        return;
    }
    next = std::clamp(next, 0, Count() - 1);
    uint32_t keys = (IsKeyDown(kVkShift) ? kMkShift : 0) | (IsKeyDown(kVkControl) ? kMkControl : 0);
    // In these modes a move only carries the caret, and the selection is left alone.
    if ((Style() & kLbsMultipleSel) ||
        ((Style() & kLbsExtendedSel) && (keys & kMkControl) && !(keys & kMkShift))) {
        m_caret = next;
        EnsureVisible(next);
        Invalidate();
        return;
    }
    SelectByUser(next, keys, true);
}

void ListBox::OnChar(char16_t ch, uint32_t, uint32_t)
{
    // Control characters such as Tab, Enter and Backspace do not search.
    if (ch < 0x20)
        return;
    char16_t s[2] = {ch, 0};
    // Searches from just after the caret and wraps. For example, with items "Apple", "Avocado",
    // "Banana" and the caret on 0, typing 'a' selects item 1.
    int i = FindString(m_caret, std::u16string_view(s, 1));
    if (i >= 0)
        SelectByUser(i, 0, true);
}

void ListBox::OnSetFocus(Window*)
{
    Invalidate();
    if (Style() & kLbsNotify)
        NotifyCommand(kLbnSetFocus);
}

void ListBox::OnKillFocus(Window*)
{
    Invalidate();
    if (Style() & kLbsNotify)
        NotifyCommand(kLbnKillFocus);
}

void ListBox::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    ListBoxState s{ClientRect(), IsEnabled(), HasFocus()};
    PaintOffscreen(c, s.client, [&](gfx::Canvas& target) {
        const ControlColors colors = PaintListBoxBackground(target, s);
        const bool ownerDraw = (Style() & kLbsOwnerDrawFixed) != 0;
        const FontRef font = Font();
        for (int i = m_top; i < Count(); ++i) {
            Rect r = GetItemRect(i);
            // Stops at the first row starting below the client area.
            if (r.top >= s.client.bottom)
                break;
            const Item& it = m_items[size_t(i)];
            // In hot-tracking mode the hot item is drawn as selected and no focus mark is shown.
            ListBoxItemState item{i,
                                  r,
                                  it.text,
                                  it.data,
                                  m_hotTracking ? i == m_hot : it.selected,
                                  s.focused && i == m_caret && !m_hotTracking,
                                  s.enabled,
                                  font,
                                  colors};
            if (ownerDraw)
                DrawOwnerItem(target, item);
            else
                PaintListBoxItem(target, item);
        }
    });
}

void ListBox::DrawOwnerItem(gfx::Canvas& c, const ListBoxItemState& item)
{
    uint32_t state = (item.selected ? kOdsSelected : 0) |
                     (HasFocus() && item.index == m_caret ? kOdsFocus : 0) |
                     (item.enabled ? 0 : kOdsDisabled);
    DrawItemInfo di{DrawKind(),
                    uint32_t(DrawId()),
                    uint32_t(item.index),
                    kOdaDrawEntire,
                    state,
                    DrawHandle(),
                    &c,
                    item.rect,
                    item.data,
                    nullptr};
    // The canvas is clipped to the row, and the clip is restored after the owner draws. The canvas
    // pointer is valid only during the Send.
    c.Save();
    c.ClipRect(item.rect);
    if (Window* owner = DrawOwner())
        owner->Send(kWmDrawItem, WParam(DrawId()), LParam(&di));
    c.Restore();
}

ControlColors ListBox::PaintListBoxBackground(gfx::Canvas& c, const ListBoxState& s)
{
    return PaintBackground(c, s.client, kWmCtlColorListBox, GetSysColor(SysColor::kWindowText),
                           GetSysColor(SysColor::kWindow));
}

void ListBox::PaintListBoxItem(gfx::Canvas& c, const ListBoxItemState& s)
{
    gfx::Color text = s.enabled ? s.colors.textColor : GetSysColor(SysColor::kGrayText);
    if (s.selected) {
        // A selected row is filled with the highlight colour and its text uses the highlight text
        // colour, even when disabled.
        c.FillRect(s.rect, GetSysColor(SysColor::kHighlight));
        text = GetSysColor(SysColor::kHighlightText);
    }
    // Text is inset 2 pixels on each side, centred vertically, and cut with an ellipsis when too
    // wide.
    c.DrawText(s.text, s.rect.Inflate(-2, 0), *s.font, text,
               gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis);
    if (s.focusMark)
        look::DrawFocusRect(c, s.rect);
}

} // namespace vel::gui
