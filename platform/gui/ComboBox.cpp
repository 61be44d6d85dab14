/*
 * Implements a drop-down list combo box. ComboBox holds the items, the selection and the item and
 * field heights. Its window is always kept at field height plus 6, and any other requested height
 * is saved as m_dropHeight. ShowDropDown builds a ComboList pop-up, copies the items into it and
 * gives it the capture. The list's pointer handlers and its loss of the capture call back into
 * CloseUp. CloseUp detaches and destroys the list, then sends the selection and close-up
 * notifications. While the list is open, keys move its highlight; otherwise they change the
 * selection directly. Painting draws the background, frame, arrow button and field, or sends the
 * field to the parent for owner drawing.
 */
#include "ComboBox.h"

#include "Input.h"
#include "ListBox.h"
#include "Paint.h"
#include "Screen.h"
#include "SystemLook.h"
#include "platform/base/Strings.h"

#include <algorithm>

namespace vel::gui {

// The list that drops down: a pop-up list box that tracks the pointer with
// the capture and reports back to its combo box.
class ComboList : public ListBox
{
public:
    // With hot tracking on, the highlight follows the pointer, and the keyboard path reuses it
    // through synthetic moves.
    explicit ComboList(ComboBox& combo) : m_combo(combo) { SetHotTracking(true); }
    std::u16string_view ClassName() const override { return u"ComboLBox"; }

protected:
    // Clicking the list does not activate it, so activation stays where it was.
    int OnMouseActivate(Window*, int, uint32_t) override { return kMaNoActivate; }
    void OnLButtonDown(uint32_t keys, Point pt) override
    {
        Point screen = ClientToScreen(pt);
        Rect wr = WindowRect();
        // Because the list holds the capture, every click arrives here. A click outside its window
        // closes it without accepting.
        if (!wr.Contains(screen.x, screen.y)) {
            // Outside: on the combo's own field it just closes, elsewhere too.
            m_combo.CloseUp(-1, false);
            return;
        }
        // A click inside the window but outside the client area falls on the scroll bar. The flag
        // stops OnCaptureChanged from closing the list while default tracking runs, and the
        // capture is taken back afterwards if the list still exists.
        if (!ClientRect().Contains(pt.x, pt.y)) {
            // The scroll bar: track it, then take the pointer back.
            m_inScroll = true;
            DefaultProc(kWmNcLButtonDown, kHtVScroll, PackPoint(screen));
            m_inScroll = false;
            if (IsWindow())
                SetCapture();
            return;
        }
        m_pressedInside = true;
    }
    void OnLButtonUp(uint32_t, Point pt) override
    {
        int i = ItemFromPoint(pt);
        // A release over an item accepts it if the press began in the list, or if the pointer
        // moved. Example: pressing on the combo, dragging into the list and releasing on item 2
        // chooses item 2.
        if (i >= 0 && (m_pressedInside || m_moved))
            m_combo.CloseUp(i, true);
        m_pressedInside = false;
    }
    void OnMouseMove(uint32_t keys, Point pt) override
    {
        m_moved = true;
        ListBox::OnMouseMove(keys, pt);
    }
    void OnCaptureChanged(Window*) override
    {
        // Losing the capture closes the list, except during scroll tracking or when the combo is
        // already closing it.
        if (!m_inScroll && !m_closing)
            m_combo.CloseUp(-1, false);
    }
    // The list may be closed from inside its own handlers: it frees itself
    // once its last message is done.
    void OnFinalMessage() override { delete this; }
    void OnDestroy() override
    {
        // Gone with its owner's window: the combo must not keep it.
        if (m_combo.m_list == this)
            m_combo.m_list = nullptr;
    }
    // Owner-draw requests for items go to the combo's parent, under the combo's id and handle.
    Window* DrawOwner() override { return m_combo.Parent(); }
    uint32_t DrawKind() const override { return kOdtComboBox; }
    int DrawId() override { return m_combo.Id(); }
    WindowHandle DrawHandle() override { return m_combo.Handle(); }

public:
    // Set by the combo before it destroys the list, so the capture loss and destruction that
    // follow do not re-enter CloseUp.
    bool m_closing = false;

private:
    ComboBox& m_combo;
    bool m_inScroll = false;
    bool m_pressedInside = false;
    bool m_moved = false;
};

namespace {
constexpr int kArrowWidth = 17;
}

ComboBox::ComboBox()
{
    SetClassStyle(kCsDblClks);
}

ComboBox::~ComboBox()
{
    // The list is detached before it is destroyed, so its OnDestroy leaves m_list alone; the list
    // frees itself in OnFinalMessage.
    if (ComboList* list = m_list) {
        m_list = nullptr;
        list->m_closing = true;
        list->Destroy();
    }
}

Window* ComboBox::DropList() const
{
    return m_list;
}

void ComboBox::Measure()
{
    // Item height is the font height plus 2, and the field height is the font height plus 4.
    // Example: a 16-pixel font gives 18 and 20.
    int h = Font()->Metrics().height;
    m_itemHeight = h + 2;
    m_fieldHeight = h + 4;
    if (Style() & kCbsOwnerDrawFixed) {
        // With owner-draw fixed, the parent is asked with item id -1 for the field and 0 for the
        // list items. Each answer is kept at least 1.
        for (int which : {-1, 0}) {
            MeasureItemInfo mi{kOdtComboBox,
                               uint32_t(Id()),
                               uint32_t(which),
                               uint32_t(ClientRect().Width()),
                               uint32_t(which < 0 ? m_fieldHeight : m_itemHeight),
                               0,
                               nullptr};
            if (Window* p = Parent())
                p->Send(kWmMeasureItem, WParam(Id()), LParam(&mi));
            (which < 0 ? m_fieldHeight : m_itemHeight) = std::max(1, int(mi.itemHeight));
        }
    }
}

int ComboBox::OnCreate(const CreateStruct& cs)
{
    Measure();
    // The height given at creation becomes the drop-down height, while the window itself is set to
    // field height plus 6, for example 26.
    m_dropHeight = cs.rect.Height();
    SetPos(0, 0, 0, cs.rect.Width(), m_fieldHeight + 6, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
    return 0;
}

void ComboBox::OnDestroy()
{
    if (ComboList* list = m_list) {
        m_list = nullptr;
        list->m_closing = true;
        list->Destroy();
    }
}

void ComboBox::OnWindowPosChanging(WindowPos& pos)
{
    // Any resize to a different height is recorded as the drop height and clamped back, so the
    // window never grows past its field.
    if (!(pos.flags & kSwpNoSize) && pos.cy != m_fieldHeight + 6) {
        m_dropHeight = pos.cy;
        pos.cy = m_fieldHeight + 6;
    }
}

int ComboBox::AddString(std::u16string_view text, uintptr_t data)
{
    int at = Count();
    if (Style() & kCbsSort) {
        at = 0;
        // A sorted insert goes after every item that compares less than or equal, ignoring case.
        // Equal strings therefore keep their insertion order: adding "banana" to [apple, Banana]
        // gives index 2.
        while (at < Count() && CompareIgnoreCase(m_items[size_t(at)].text, text) <= 0)
            ++at;
    }
    return InsertString(at, text, data);
}

int ComboBox::InsertString(int index, std::u16string_view text, uintptr_t data)
{
    // An out-of-range index appends at the end.
    if (index < 0 || index > Count())
        index = Count();
    m_items.insert(m_items.begin() + index, Item{std::u16string(text), data});
    // The selection stays on its item when an insert happens at or before it.
    if (m_sel >= index)
        ++m_sel;
    return index;
}

int ComboBox::DeleteString(int index)
{
    if (index < 0 || index >= Count())
        return kCbErr;
    m_items.erase(m_items.begin() + index);
    // Deleting the selected item clears the selection, and a later selection shifts down by one.
    if (m_sel == index)
        m_sel = -1;
    else if (m_sel > index)
        --m_sel;
    Invalidate();
    return Count();
}

void ComboBox::ResetContent()
{
    ShowDropDown(false);
    m_items.clear();
    m_sel = -1;
    Invalidate();
}

std::u16string ComboBox::GetLBText(int index) const
{
    return index >= 0 && index < Count() ? m_items[size_t(index)].text : std::u16string();
}

uintptr_t ComboBox::GetItemData(int index) const
{
    // For a bad index, the error code is returned cast to the data type.
    return index >= 0 && index < Count() ? m_items[size_t(index)].data : uintptr_t(kCbErr);
}

bool ComboBox::SetItemData(int index, uintptr_t data)
{
    if (index < 0 || index >= Count())
        return false;
    m_items[size_t(index)].data = data;
    return true;
}

int ComboBox::SetCurSel(int index)
{
    // An out-of-range index clears the selection. The window text is then set to the item's text,
    // or to empty.
    m_sel = index >= 0 && index < Count() ? index : -1;
    DefaultProc(kWmSetText, 0, LParam(GetLBText(m_sel).c_str()));
    Invalidate();
    return m_sel;
}

int ComboBox::FindStringExact(int after, std::u16string_view text) const
{
    for (int k = 1; k <= Count(); ++k) {
        // Starts just after `after` and wraps around. Example: Count 5 and after 3 search 4, 0, 1,
        // 2, 3; after -1 starts at 0.
        int i = (after + k + Count()) % std::max(1, Count());
        if (EqualsIgnoreCase(m_items[size_t(i)].text, text))
            return i;
    }
    return kCbErr;
}

void ComboBox::SetItemHeight(int which, int height)
{
    (which < 0 ? m_fieldHeight : m_itemHeight) = std::max(1, height);
    // Only a field-height change resizes the window, keeping its width; the new height equals
    // field plus 6, so it is not recorded as the drop height.
    if (which < 0 && IsWindow()) {
        Rect r = RectInParent();
        SetPos(0, 0, 0, r.Width(), m_fieldHeight + 6, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
    }
    Invalidate();
}

void ComboBox::SelectByUser(int index)
{
    // Out-of-range or unchanged indexes send no notification.
    if (index < 0 || index >= Count() || index == m_sel)
        return;
    SetCurSel(index);
    NotifyCommand(kCbnSelChange);
}

void ComboBox::ShowDropDown(bool show)
{
    if (show == GetDroppedState() || !IsWindow())
        return;
    if (!show) {
        CloseUp(-1, false);
        return;
    }
    // The notification may destroy the combo, so the window is checked again.
    NotifyCommand(kCbnDropDown);
    if (!IsWindow())
        return;
    m_selAtOpen = m_sel;
    auto list = std::make_unique<ComboList>(*this); // owned by its window once that exists
    // Example: 3 items, an item height of 18 and m_minVisible of at least 3 give 3 rows and a
    // height of 56, including 2 pixels of border.
    int rows = std::max(1, std::min(Count(), m_minVisible));
    Rect wr = WindowRect();
    int h = rows * m_itemHeight + 2;
    Rect r = Rect::FromXYWH(wr.left, wr.bottom, wr.Width(), h);
    // If the list would pass the bottom of the screen, it opens above the combo instead.
    if (r.bottom > Screen::ScreenSize().cy)
        r = Rect::FromXYWH(wr.left, wr.top - h, wr.Width(), h);
    uint32_t style = kWsPopup | kWsBorder | (Count() > rows ? kWsVScroll : 0u) |
                     ((Style() & kCbsOwnerDrawFixed) ? kLbsOwnerDrawFixed : 0u);
    // If creation fails, the unique_ptr deletes the list.
    if (!list->Window::Create(this, r, style, kWsExTopmost | kWsExToolWindow | kWsExNoActivate))
        return;
    list->SetFont(Font(), false);
    list->SetItemHeight(m_itemHeight);
    for (const Item& it : m_items)
        list->AddString(it.text, it.data);
    list->SetCurSel(m_sel);
    list->SetHotItem(m_sel); // the current choice shows highlighted
    // Ownership passes to the list's window from here; it deletes itself in OnFinalMessage.
    m_list = list.release();
    m_list->Show(kSwShowNa);
    // The capture makes clicks outside the list reach ComboList::OnLButtonDown.
    m_list->SetCapture();
    Invalidate();
}

void ComboBox::CloseUp(int chosen, bool accept)
{
    if (!m_list)
        return;
    // The list is detached and marked closing before the capture is released, so the
    // OnCaptureChanged and OnDestroy that follow do nothing more.
    ComboList* list = m_list;
    m_list = nullptr;
    list->m_closing = true;
    if (list->HasCapture())
        ReleaseCapture();
    list->Destroy();
    Invalidate();
    // Notifications go in this order: selection change (only if it differs), then end-ok, or else
    // end-cancel, and always close-up last.
    if (accept && chosen >= 0) {
        SelectByUser(chosen);
        NotifyCommand(kCbnSelEndOk);
    } else {
        NotifyCommand(kCbnSelEndCancel);
    }
    NotifyCommand(kCbnCloseUp);
}

void ComboBox::OnLButtonDown(uint32_t, Point)
{
    SetFocus();
    ShowDropDown(!GetDroppedState());
}

void ComboBox::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    // While the list is open, keys move its highlight; while it is closed, they move the selection
    // itself.
    int cur = m_list ? m_list->HotItem() : m_sel;
    int next = cur;
    switch (vk) {
    case kVkF4:
        ShowDropDown(!GetDroppedState());
        return;
    case kVkUp:
        next = cur - 1;
        break;
    case kVkDown:
        next = cur + 1;
        break;
    case kVkHome:
        next = 0;
        break;
    case kVkEnd:
        next = Count() - 1;
        break;
    case kVkPrior:
        next = cur - 10;
        break;
    case kVkNext:
        next = cur + 10;
        break;
    case kVkReturn:
        if (m_list)
            CloseUp(m_list->HotItem() >= 0 ? m_list->HotItem() : m_sel, true);
        return;
    case kVkEscape:
        if (m_list)
            CloseUp(-1, false);
        return;
    default:
        return;
    }
    if (Count() == 0)
        return;
    // Example: PageDown from item 95 of 100 clamps to 99.
    next = std::clamp(next, 0, Count() - 1);
    if (m_list) {
        m_list->SetCurSel(next);
        // Keys move the list's highlight like the pointer does.
        m_list->Send(kWmMouseMove, 0, PackPoint({1, m_list->GetItemRect(next).top + 1}));
        return;
    }
    // While the list is closed, the change applies at once and notifies the parent.
    SelectByUser(next);
}

void ComboBox::OnSysKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    // Alt with Up or Down toggles the list.
    if (vk == kVkDown || vk == kVkUp) {
        ShowDropDown(!GetDroppedState());
        return;
    }
    Control::OnSysKeyDown(vk, repeat, flags);
}

void ComboBox::OnChar(char16_t ch, uint32_t, uint32_t)
{
    if (ch < 0x20)
        return;
    for (int k = 1; k <= Count(); ++k) {
        // Finds the first item after the selection whose first letter matches, wrapping around, so
        // repeated presses cycle through the matches; a selection of -1 starts at item 0.
        int i = (m_sel + k + Count()) % Count();
        if (!m_items[size_t(i)].text.empty() && ToLower(m_items[size_t(i)].text[0]) == ToLower(ch)) {
            SelectByUser(i);
            return;
        }
    }
}

bool ComboBox::OnMouseWheel(uint32_t, int delta, Point)
{
    if (!m_list && Count() > 0 && HasFocus())
        SelectByUser(std::clamp(m_sel - delta / kWheelDelta, 0, Count() - 1));
    return true;
}

void ComboBox::OnSetFocus(Window*)
{
    Invalidate();
    NotifyCommand(kCbnSetFocus);
}

void ComboBox::OnKillFocus(Window*)
{
    if (m_list)
        CloseUp(-1, false);
    Invalidate();
    NotifyCommand(kCbnKillFocus);
}

uint32_t ComboBox::OnGetDlgCode()
{
    // While the list is open, every key is asked for, so Enter and Escape reach OnKeyDown instead
    // of the dialog.
    return kDlgcWantArrows | kDlgcWantChars | (m_list ? kDlgcWantAllKeys : 0u);
}

ComboBoxState ComboBox::State() const
{
    ComboBoxState s;
    s.client = ClientRect();
    const Rect& r = s.client;
    // The arrow button is 17 pixels wide at the right, inside the 1-pixel frame. The field runs
    // from 2 pixels in up to 1 pixel before the button.
    s.button = {r.right - kArrowWidth - 1, r.top + 1, r.right - 1, r.bottom - 1};
    s.field = {r.left + 2, r.top + 2, s.button.left - 1, r.bottom - 2};
    s.selected = m_sel;
    s.text = GetLBText(m_sel);
    s.dropped = m_list != nullptr;
    s.enabled = IsEnabled();
    s.focused = HasFocus();
    s.font = Font();
    return s;
}

void ComboBox::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    ComboBoxState s = State();
    PaintOffscreen(c, s.client, [&](gfx::Canvas& target) {
        s.colors = PaintComboBackground(target, s);
        PaintComboFrame(target, s);
        PaintComboButton(target, s);
        if (!(Style() & kCbsOwnerDrawFixed)) {
            PaintComboField(target, s);
            return;
        }
        // The edit field looks selected and focused only while it has the focus and the list is
        // closed.
        uint32_t state = kOdsComboBoxEdit | (s.focused && !s.dropped ? kOdsSelected | kOdsFocus : 0u) |
                         (s.enabled ? 0u : kOdsDisabled);
        DrawItemInfo di{
            kOdtComboBox, uint32_t(Id()), uint32_t(s.selected),    kOdaDrawEntire, state, Handle(),
            &target,      s.field,        GetItemData(s.selected), nullptr};
        // The clip keeps the parent's drawing inside the field; Restore undoes it before the
        // offscreen copy.
        target.Save();
        target.ClipRect(s.field);
        if (Window* p = Parent())
            p->Send(kWmDrawItem, WParam(Id()), LParam(&di));
        target.Restore();
    });
}

ControlColors ComboBox::PaintComboBackground(gfx::Canvas& c, const ComboBoxState& s)
{
    return PaintBackground(c, s.client, kWmCtlColorListBox, GetSysColor(SysColor::kWindowText),
                           s.enabled ? GetSysColor(SysColor::kWindow) : GetSysColor(SysColor::kBtnFace));
}

void ComboBox::PaintComboFrame(gfx::Canvas& c, const ComboBoxState& s)
{
    c.FrameRect(s.client, GetSysColor(SysColor::kBtnShadow));
}

void ComboBox::PaintComboButton(gfx::Canvas& c, const ComboBoxState& s)
{
    // A lighter fill marks the button while the list is open.
    c.FillRect(s.button, s.dropped ? gfx::Rgb(204, 228, 247) : GetSysColor(SysColor::kBtnFace));
    look::DrawArrow(c, s.button, look::ArrowDir::kDown,
                    s.enabled ? GetSysColor(SysColor::kBtnText) : GetSysColor(SysColor::kGrayText));
}

void ComboBox::PaintComboField(gfx::Canvas& c, const ComboBoxState& s)
{
    gfx::Color text = s.enabled ? s.colors.textColor : GetSysColor(SysColor::kGrayText);
    const bool marked = s.focused && !s.dropped;
    if (marked) {
        c.FillRect(s.field, GetSysColor(SysColor::kHighlight));
        text = GetSysColor(SysColor::kHighlightText);
    }
    // The text is inset 2 pixels on each side and ends in an ellipsis when it does not fit.
    c.DrawText(s.text, s.field.Inflate(-2, 0), *s.font, text,
               gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis);
    if (marked)
        look::DrawFocusRect(c, s.field);
}

} // namespace vel::gui
