/*
 * Gives buttons their behaviour and their look. A pointer press sets the pushed look and takes the
 * capture, and Space does the same. A release over the client area, or Space coming up, calls
 * Click. Click advances an automatic check state, clears the other automatic radio buttons of the
 * same group, and then sends the clicked command to the parent. Painting takes one ButtonState
 * snapshot from State(). Owner-drawn buttons go to the parent's WM_DRAWITEM first and fall back to
 * DrawItem; all other kinds are drawn offscreen by PaintButton. Each setter of the shared flags
 * repaints only when the value actually changes.
 */
#include "Button.h"

#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"

namespace vel::gui {

Button::Button()
{
    // Double-click messages are requested, and OnLButtonDblClk turns each one back into a press,
    // so rapid clicks are not lost.
    SetClassStyle(kCsDblClks);
}

void Button::SetCheck(int check)
{
    // Any int is stored as given, with no range check; an unchanged value causes no repaint.
    if (m_check == check)
        return;
    m_check = check;
    Invalidate();
}

void Button::Click()
{
    uint32_t kind = Kind();
    // The handle is taken before any state changes, so that the window can be checked for still
    // existing before the notification is sent.
    WindowHandle self = Handle();
    if (kind == kBsAutoCheckBox) {
        // Indeterminate (2) is not equal to checked, so it goes to checked, just as unchecked
        // does.
        SetCheck(m_check == kBstChecked ? kBstUnchecked : kBstChecked);
    } else if (kind == kBsAuto3State) {
        // Cycles 0, 1, 2, 0: a checked box (1) becomes indeterminate (2), and indeterminate wraps
        // to unchecked.
        SetCheck((m_check + 1) % 3);
    } else if (kind == kBsAutoRadioButton) {
        // The other automatic radio buttons of the group go out.
        if (Window* p = Parent()) {
            std::vector<Window*> sib = p->Children();
            auto at = std::find(sib.begin(), sib.end(), this);
            size_t start = size_t(at - sib.begin());
            // Walks back to the nearest sibling with the group style, or to the first child.
            // Example: with siblings [A(group), B, this], start goes 2, then 1, then 0.
            while (start > 0 && !(sib[start]->Style() & kWsGroup))
                --start;
            for (size_t i = start; i < sib.size(); ++i) {
                // The group ends just before the next sibling that carries the group style.
                if (i > start && (sib[i]->Style() & kWsGroup))
                    break;
                auto* b = dynamic_cast<Button*>(sib[i]);
                // Only the other automatic radio buttons are cleared; plain radio buttons and
                // other controls in the group keep their state.
                if (b && b != this && b->Kind() == kBsAutoRadioButton)
                    b->SetCheck(kBstUnchecked);
            }
        }
        // Setting the check again when it is already set is a no-op inside SetCheck.
        SetCheck(kBstChecked);
    }
    if (IsWindowHandle(self))
        NotifyCommand(kBnClicked);
}

void Button::SetPushed(bool pushed)
{
    if (m_pushed == pushed)
        return;
    m_pushed = pushed;
    Invalidate();
}

void Button::OnLButtonDown(uint32_t, Point)
{
    // Group boxes ignore presses: they take neither the focus nor the capture.
    if (Kind() == kBsGroupBox)
        return;
    SetFocus();
    // With the capture, a release outside the button still reaches OnLButtonUp, which decides
    // whether the release counts as a click.
    SetCapture();
    // This marks a pointer press, kept apart from a Space press (m_spaceDown).
    m_tracking = true;
    SetPushed(true);
}

void Button::OnLButtonDblClk(uint32_t keys, Point pt)
{
    // A quick second click is a second click.
    OnLButtonDown(keys, pt);
}

void Button::OnLButtonUp(uint32_t, Point pt)
{
    // A release with no tracked press is ignored, for example after the capture was lost or on a
    // group box.
    if (!m_tracking)
        return;
    // The flag is cleared before the capture is released, so the OnCaptureChanged that the release
    // may bring does nothing more.
    m_tracking = false;
    bool inside = ClientRect().Contains(pt.x, pt.y);
    SetPushed(false);
    if (HasCapture())
        ReleaseCapture();
    // Dragging off the button and releasing there ends the press without a click.
    if (inside)
        Click();
}

void Button::OnMouseMove(uint32_t, Point pt)
{
    bool inside = ClientRect().Contains(pt.x, pt.y);
    // While the button is pressed, the pushed look follows the pointer in and out of the client
    // area.
    if (m_tracking)
        SetPushed(inside);
    // Leave tracking is requested on the first entry. OnMouseLeave clears m_hot, so the next entry
    // requests it again.
    if (!m_hot && inside) {
        m_hot = true;
        TrackMouseLeave();
        Invalidate();
    }
}

void Button::OnMouseLeave()
{
    if (m_hot) {
        m_hot = false;
        Invalidate();
    }
}

// Another window took the capture in the middle of a press, so the press ends without a click.
void Button::OnCaptureChanged(Window*)
{
    if (m_tracking) {
        m_tracking = false;
        SetPushed(false);
    }
}

void Button::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    // Key repeats call SetPushed(true) again, which is then a no-op.
    if (vk == kVkSpace && Kind() != kBsGroupBox) {
        m_spaceDown = true;
        SetPushed(true);
    }
}

void Button::OnKeyUp(uint32_t vk, uint32_t, uint32_t)
{
    // Only a Space press that arrived here clicks; losing the focus clears m_spaceDown, so a later
    // key-up does not click.
    if (vk == kVkSpace && m_spaceDown) {
        m_spaceDown = false;
        SetPushed(false);
        Click();
    }
}

void Button::OnSetFocus(Window*)
{
    Invalidate();
    if (Style() & kBsNotify)
        NotifyCommand(kBnSetFocus);
}

void Button::OnKillFocus(Window*)
{
    // Losing the focus cancels a Space press in progress, so its key-up will not click.
    m_spaceDown = false;
    SetPushed(false);
    Invalidate();
    if (Style() & kBsNotify)
        NotifyCommand(kBnKillFocus);
}

// Reports to the dialog code what kind of control this is: default and non-default push buttons
// are told apart, radio buttons are marked, and group boxes count as static.
uint32_t Button::OnGetDlgCode()
{
    switch (Kind()) {
    case kBsDefPushButton:
        return kDlgcButton | kDlgcDefPushButton;
    case kBsPushButton:
    case kBsOwnerDraw:
        return kDlgcButton | kDlgcUndefPushButton;
    case kBsRadioButton:
    case kBsAutoRadioButton:
        return kDlgcButton | kDlgcRadioButton;
    case kBsGroupBox:
        return kDlgcStatic;
    default:
        return kDlgcButton;
    }
}

int Button::OnNcHitTest(Point screen)
{
    // A group box is transparent to hit testing, so the pointer reaches the windows beneath it.
    if (Kind() == kBsGroupBox)
        return kHtTransparent;
    return Control::OnNcHitTest(screen);
}

// True means the message was handled and result is set; false leaves it to default processing.
bool Button::OnMessage(uint32_t message, WParam wp, LParam, LResult& result)
{
    switch (message) {
    case kWmBmGetCheck:
        result = m_check;
        return true;
    case kWmBmSetCheck:
        SetCheck(int(wp));
        return true;
    case kWmBmGetState:
        // Example: checked, pushed and unfocused gives 1 | 4 = 5.
        result = m_check | (m_pushed ? kBstPushed : 0) | (HasFocus() ? kBstFocus : 0);
        return true;
    case kWmBmSetState:
        SetPushed(wp != 0);
        return true;
    case kWmBmClick:
        Click();
        return true;
    // Repaints the button but returns false, so the default handling still stores the new text.
    case kWmSetText:
        Invalidate();
        return false;
    default:
        return false;
    }
}

ButtonState Button::State() const
{
    ButtonState s;
    s.rect = ClientRect();
    s.kind = Kind();
    // Both bits are taken together: 0x100 is left, 0x200 is right, 0x300 is centre, and 0 means no
    // alignment bit is set.
    s.align = Style() & kBsCenter;
    s.check = m_check;
    s.pushed = m_pushed;
    s.hot = m_hot;
    s.focused = HasFocus();
    s.enabled = IsEnabled();
    // Example: pushed, focused and checked gives the selected, focus and checked draw bits set,
    // with disabled and hot clear.
    s.drawState = (m_pushed ? kOdsSelected : 0) | (s.focused ? kOdsFocus : 0) |
                  (s.enabled ? 0 : kOdsDisabled) | (m_check == kBstChecked ? kOdsChecked : 0) |
                  (m_hot ? kOdsHotLight : 0);
    s.text = Text();
    s.font = Font();
    return s;
}

void Button::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    ButtonState s = State();
    // When there is no parent, or the parent's send returns false, DrawItem paints the button. For
    // an owner-draw kind, PaintButton's switch then draws nothing.
    if (s.kind == kBsOwnerDraw) {
        DrawItemInfo di{kOdtButton, uint32_t(Id()), 0, kOdaDrawEntire, s.drawState, Handle(),
                        &c,         s.rect,         0, nullptr};
        Window* p = Parent();
        if (!(p && p->Send(kWmDrawItem, WParam(Id()), LParam(&di))))
            DrawItem(di);
        return;
    }
    PaintOffscreen(c, s.rect, [&](gfx::Canvas& target) { PaintButton(target, s); });
}

bool Button::DrawItem(DrawItemInfo& info)
{
    // Returns false for an item that belongs to another window, or for info without a canvas.
    if (info.hwndItem != Handle() || !info.canvas)
        return false;
    ButtonState s = State();
    s.rect = info.rcItem;
    // The owner's item state is kept, and this button's checked and hot bits are added to it.
    s.drawState = info.itemState | (m_check == kBstChecked ? kOdsChecked : 0) | (m_hot ? kOdsHotLight : 0);
    PaintOffscreen(*info.canvas, s.rect, [&](gfx::Canvas& target) { PaintButton(target, s); });
    return true;
}

void Button::PaintButton(gfx::Canvas& c, const ButtonState& s)
{
    const Rect r = s.rect;
    const uint32_t kind = s.kind;
    const bool enabled = s.enabled;
    const gfx::Color textColor = enabled ? GetSysColor(SysColor::kBtnText) : GetSysColor(SysColor::kGrayText);
    const gfx::Font& font = s.font ? *s.font : *DefaultFont();
    const uint32_t align = s.align;
    switch (kind) {
    case kBsPushButton:
    case kBsDefPushButton: {
        PaintBackground(c, r, kWmCtlColorBtn, textColor, GetSysColor(SysColor::kBtnFace));
        // A push button looks pressed while it is pushed, and also while its check value is
        // checked.
        look::DrawButtonFace(c, r, s.pushed || s.check == kBstChecked, s.focused, kind == kBsDefPushButton,
                             s.hot);
        // When pushed, the text shifts one pixel right and down.
        Rect tr = s.pushed ? r.Offset(1, 1) : r;
        // kBsLeft aligns the text left, kBsRight aligns it right, and both centre and no alignment
        // bits centre it.
        c.DrawText(s.text, tr, font, textColor,
                   gfx::kTextSingleLine | gfx::kTextVCenter |
                       (align == kBsLeft    ? 0u
                        : align == kBsRight ? uint32_t(gfx::kTextRight)
                                            : uint32_t(gfx::kTextCenter)));
        break;
    }
    case kBsCheckBox:
    case kBsAutoCheckBox:
    case kBs3State:
    case kBsAuto3State:
    case kBsRadioButton:
    case kBsAutoRadioButton: {
        ControlColors colors =
            PaintBackground(c, r, kWmCtlColorStatic, textColor, GetSysColor(SysColor::kBtnFace));
        // The 13-pixel box is centred vertically. Example: a height of 21 gives top (21-13)/2 = 4
        // and bottom 17.
        Rect box{0, (r.Height() - 13) / 2, 13, (r.Height() - 13) / 2 + 13};
        bool radio = kind == kBsRadioButton || kind == kBsAutoRadioButton;
        if (radio)
            look::DrawRadio(c, box, s.check == kBstChecked, enabled);
        else
            look::DrawCheckBox(c, box, s.check != kBstUnchecked, enabled);
        Rect tr{box.right + 4, 0, r.right, r.bottom};
        Rect drawn = c.DrawText(s.text, tr, font, enabled ? colors.textColor : textColor,
                                gfx::kTextSingleLine | gfx::kTextVCenter);
        if (s.focused)
            look::DrawFocusRect(c, drawn.Inflate(1, 1).Intersect(r));
        break;
    }
    case kBsGroupBox: {
        ControlColors colors =
            PaintBackground(c, r, kWmCtlColorStatic, textColor, GetSysColor(SysColor::kBtnFace));
        int th = font.Metrics().height;
        // The frame starts half a text height down, so its top line runs through the middle of the
        // caption.
        c.FrameRect({r.left, r.top + th / 2, r.right, r.bottom}, GetSysColor(SysColor::kBtnShadow));
        gfx::Size ts = gfx::Canvas::MeasureText(s.text, font);
        // An empty caption leaves the frame line unbroken.
        if (ts.cx > 0) {
            // The caption sits 8 pixels from the left, with 4 extra pixels of width. Its
            // background fill hides the frame line under it, and the text is drawn 2 pixels in.
            Rect label{8, 0, 8 + ts.cx + 4, th};
            c.FillRect(label, colors.backColor == gfx::kNoColor ? GetSysColor(SysColor::kBtnFace)
                                                                : colors.backColor);
            c.DrawText(s.text, label.Offset(2, 0), font, textColor, gfx::kTextSingleLine);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace vel::gui
