/*
 * Builds dialog windows and runs them. It converts dialog units to pixels from a font's base
 * units, creates the window and its controls from an optional template, and can run a modal
 * message loop until EndDialog raises the ended flag. MakeWindow is the one creation path for
 * modal, modeless and child dialogs: it makes the template font, grows the window by its frame,
 * creates the items and then sends kWmInitDialog. IsDialogMessage, reached through
 * PreTranslateMessage, turns Tab, arrows, Enter and Escape into focus moves and kWmCommand
 * messages. OnCommand passes OK and Cancel on to EndDialog, which shares m_result and m_ended with
 * the modal loop.
 */
#include "Dialog.h"

#include "Backend.h"
#include "Input.h"
#include "MessageLoop.h"
#include "PrivateMessages.h"
#include "Screen.h"
#include "SystemLook.h"

#include "platform/base/Strings.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace vel::gui {

namespace {

// Faces whose base units come from their design rather than from the font
// that stands in for them (see DialogBaseUnits).
bool IsHalfWidthCjkFace(std::u16string_view face)
{
    for (std::u16string_view f : {u"宋体", u"SimSun", u"新宋体", u"NSimSun"})
        if (EqualsIgnoreCase(face, f))
            return true;
    return false;
}

} // namespace

Size DialogBaseUnits(const gfx::Font& font)
{
    const gfx::FontSpec& desc = font.Spec();
    if (IsHalfWidthCjkFace(desc.face)) {
        // A height of zero or less falls back to 12, and any height is capped at
        // gfx::kMaxFontHeight. With em 12 the base units are 6 x 12, and with em 15 they are 8 x
        // 15.
        int em = desc.height > 0 ? std::min(desc.height, gfx::kMaxFontHeight) : 12;
        // Every Latin letter is (em + 1) / 2 wide, so the average over the
        // alphabet is that width: (52 * w / 26 + 1) / 2 == w.
        return {(em + 1) / 2, em};
    }
    // w / 26 is twice the average letter width, so (w / 26 + 1) / 2 rounds that average. For
    // example, w = 364 gives 14, then 7. The height comes from the font's metrics, not from its
    // spec.
    int w = gfx::Canvas::MeasureText(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", font,
                                     gfx::kTextSingleLine | gfx::kTextNoPrefix)
                .cx;
    return {(w / 26 + 1) / 2, font.Metrics().height};
}

Rect MapDialogRect(const Rect& du, const gfx::Font& font)
{
    Size base = DialogBaseUnits(font);
    // Multiplying before dividing truncates only once, and each edge is mapped on its own. With 6
    // x 12 base units, 499 x 309 units give 499*6/4 = 748 and 309*12/8 = 463 pixels.
    auto x = [&](int v) { return v * base.cx / 4; };
    auto y = [&](int v) { return v * base.cy / 8; };
    return {x(du.left), y(du.top), x(du.right), y(du.bottom)};
}

Dialog::Dialog()
{
    // The face colour a dialog's controls sit on, unless the class paints
    // its own.
    SetBackground(GetSysColor(SysColor::kBtnFace));
}

Dialog::~Dialog()
{
    // Controls go before the dialog's own window.
    DestroyInDestructor(typeid(Dialog));
    m_owned.clear();
}

void Dialog::SetCreateParams(const Rect& rect, uint32_t style, uint32_t exStyle, std::u16string_view title)
{
    // MakeWindow uses these only when no template is set, because a template's own rectangle,
    // style and caption replace them.
    m_rect = rect;
    m_style = style;
    m_exStyle = exStyle;
    m_title = std::u16string(title);
}

void Dialog::SetTemplate(DialogTemplate dialogTemplate)
{
    // Takes effect at the next MakeWindow, which does nothing while the window already exists.
    m_template = std::move(dialogTemplate);
}

bool Dialog::LoadTemplate(res::Module module, uint32_t id)
{
    // When the load fails, the current template is left as it was.
    auto t = LoadDialogTemplate(module, id);
    if (!t)
        return false;
    SetTemplate(std::move(*t));
    return true;
}

Rect Dialog::MapDialogUnits(const Rect& units) const
{
    // Before a template dialog is created, or when it has none, the font is null and the units are
    // returned unchanged as pixels.
    if (!m_templateFont)
        return units;
    return MapDialogRect(units, *m_templateFont);
}

bool Dialog::CreateTemplateItems()
{
    for (const DialogItemTemplate& item : m_template->items) {
        Window* control = nullptr;
        // A bound control is used only for a nonzero id whose window does not exist yet. A second
        // item with the same id therefore gets a factory-made control.
        if (auto it = m_bound.find(item.id); it != m_bound.end() && item.id != 0 && !it->second->IsWindow()) {
            control = it->second;
        } else {
            std::unique_ptr<Window> made = MakeDialogControl(item.className);
            // Controls created so far stay in place, and MakeWindow destroys the half-built
            // dialog.
            if (!made) {
                std::fprintf(stderr, "[gui] dialog item %d: no control class '%s'\n", item.id,
                             Utf16ToUtf8(item.className).c_str());
                return false;
            }
            control = made.get();
            m_owned.push_back(std::move(made));
        }
        // kWsChild is forced whatever the template style says, and the item's units are mapped
        // with the template font.
        if (!control->Create(this, MapDialogUnits(item.units), item.style | kWsChild, item.exStyle, item.id,
                             item.text))
            return false;
        control->SetFont(m_templateFont, false);
    }
    return true;
}

bool Dialog::MakeWindow(Window* owner, const Rect* childRect)
{
    // Returns at once, without resetting the result or running OnInitDialog again.
    if (IsWindow())
        return true;
    // Resetting these lets the same object be run again after an earlier EndDialog.
    m_ended = false;
    m_result = -1;
    // The dialog becomes a child only when a rectangle pointer is given and the owner exists.
    // Otherwise its parent is the owner's top-level window, or none.
    const bool child = childRect && owner && owner->IsWindow();
    Window* top = owner && owner->IsWindow() ? owner->TopLevel() : nullptr;
    Window* parent = child ? owner : top;
    Rect r = m_rect;
    uint32_t style = m_style, exStyle = m_exStyle;
    std::u16string_view title = m_title;
    if (m_template) {
        const DialogTemplate& t = *m_template;
        // The font is rebuilt on each creation, and a point size of zero or less means 9.
        m_templateFont = std::make_shared<gfx::Font>(gfx::FontSpec{
            t.face, PointsToPixels(t.pointSize > 0 ? t.pointSize : 9), t.weight, t.italic, false});
        r = MapDialogUnits(t.units);
        style = t.style;
        exStyle = t.exStyle;
        title = t.caption;
        // A nonzero template position is relative to the owner's client area. A mapped (30,20)
        // with the client origin at screen (100,200) becomes (130,220).
        if (!child && top && (r.left != 0 || r.top != 0)) {
            Point o = top->ClientToScreen(Point{0, 0});
            r = Rect::FromXYWH(r.left + o.x, r.top + o.y, r.Width(), r.Height());
        }
    }
    if (child) {
        // A non-empty childRect replaces both the position and the size that the template gave.
        style = (style & ~kWsPopup) | kWsChild;
        if (!childRect->IsEmpty())
            r = *childRect;
    }
    // Any non-child with origin 0,0 is centred later, including one made from SetCreateParams.
    bool centre = !child && r.left == 0 && r.top == 0;
    // The window is created hidden, so the controls and OnInitDialog run before it shows.
    // kWsExControlParent lets an enclosing dialog's TabOrder walk into this one when it is a child
    // page.
    if (!Create(parent, r, style & ~kWsVisible, exStyle | kWsExControlParent, 0, title))
        return false;
    if (m_template) {
        // The template gives the client area; the frame comes on top of it.
        Rect client = ClientRect();
        // The frame is r's size minus the client size. For example, r 748 wide with a 740-wide
        // client makes the window 756 wide, so the client area matches the template.
        int cx = r.Width() + (r.Width() - client.Width()), cy = r.Height() + (r.Height() - client.Height());
        SetPos(0, 0, 0, cx, cy, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
        SetFont(m_templateFont, false);
        // Controls already created stay in m_owned until the destructor.
        if (!CreateTemplateItems()) {
            Destroy();
            return false;
        }
    }
    if (centre)
        CenterOver(top);
    // WindowProc answers this with OnInitDialog, which may end or destroy the dialog, hence the
    // IsWindow check.
    bool focusFirst = Send(kWmInitDialog, 0, 0) != 0;
    if (!IsWindow())
        return false;
    // A child dialog leaves the focus where it is.
    if (focusFirst && !child) {
        if (Window* first = NextTabItem(nullptr, false))
            first->SetFocus();
    }
    return true;
}

bool Dialog::CreateChildDialog(Window& parent, const Rect& rect)
{
    if (!m_template || !parent.IsWindow())
        return false;
    // Not modal, so EndDialog destroys the window instead of posting.
    m_modal = false;
    return MakeWindow(&parent, &rect);
}

bool Dialog::CreateModeless(Window* owner)
{
    m_modal = false;
    if (!MakeWindow(owner))
        return false;
    Show(kSwShow);
    // False when the window is gone after showing.
    return IsWindow();
}

int Dialog::DoModal(Window* owner)
{
    // The same object cannot run modally twice at once. Nesting uses separate dialog objects.
    if (m_running)
        return -1;
    Window* top = owner && owner->IsWindow() ? owner->TopLevel() : nullptr;
    // The handle lets later checks see whether the owner still exists.
    WindowHandle topHandle = top ? top->Handle() : 0;
    // Only an owner that was enabled is re-enabled later, so an owner already disabled by an outer
    // modal dialog stays disabled.
    bool ownerWasEnabled = top && top->IsEnabled();
    m_modal = true;
    if (!MakeWindow(owner))
        return -1;
    // Disabled only after creation succeeded, so a failed creation leaves the owner untouched.
    if (ownerWasEnabled)
        top->Enable(false);
    const WindowHandle self = Handle();
    if (m_foreignOwner && !top)
        CurrentBackend().SetForeignOwner(self, m_foreignOwner); // before it shows
    // If the dialog is deleted during the loop, alive turns false and no member may be touched
    // afterwards.
    WindowGuard alive(*this); // somebody may delete the dialog while it runs
    m_running = true;
    Show(kSwShow);
    // Keep the focus inside: the first tab stop when nothing inside has it.
    if (Window* f = FromHandle(GetFocusWindow()); !f || !IsAncestorOf(f)) {
        if (Window* first = NextTabItem(nullptr, false))
            first->SetFocus();
    }
    Msg msg;
    // Ends on EndDialog, or when the window is destroyed some other way. In that case m_result
    // keeps its value, -1 unless EndDialog set it.
    while (!m_ended && IsWindowHandle(self)) {
        if (!GetMessage(msg)) {
            // GetMessage returns false on quit, which is posted again so outer loops also stop.
            // The result is -1 unless EndDialog already ran.
            PostQuitMessage(int(msg.wParam));
            if (!m_ended)
                m_result = -1;
            break;
        }
        // A message consumed by pre-translation, including IsDialogMessage, is not dispatched.
        if (!PreTranslate(msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    if (alive)
        m_running = false;
    // The owner is enabled before the dialog goes, so that it becomes the
    // active window again.
    if (ownerWasEnabled && IsWindowHandle(topHandle))
        top->Enable(true);
    // The object is gone, so the function only restores activation and returns -1.
    if (!alive) {
        if (IsWindowHandle(topHandle) && GetActiveWindow() == 0)
            SetActiveWindow(topHandle);
        return -1;
    }
    // Skipped when the window was already destroyed.
    if (IsWindowHandle(self)) {
        Show(kSwHide);
        Destroy();
    }
    if (IsWindowHandle(topHandle) && GetActiveWindow() == 0)
        SetActiveWindow(topHandle);
    return m_result;
}

void Dialog::EndDialog(int result)
{
    // The result is stored before the flag, so a loop that sees m_ended already sees the result.
    m_result = result;
    m_ended = true;
    // Child and modeless dialogs both have m_modal false and are destroyed at once.
    if (!m_modal) {
        Destroy();
        return;
    }
    Post(kWmNull); // wakes the modal loop when called from elsewhere
}

Window* Dialog::Item(int id) const
{
    // Depth-first in child order, so a duplicate id returns the first match. The dialog itself is
    // not compared.
    std::function<Window*(const Window*)> find = [&](const Window* w) -> Window* {
        for (Window* c : w->Children()) {
            if (c->Id() == id)
                return c;
            if (Window* d = find(c))
                return d;
        }
        return nullptr;
    };
    return find(this);
}

std::vector<Window*> Dialog::TabOrder() const
{
    std::vector<Window*> out;
    std::function<void(const Window*)> walk = [&](const Window* w) {
        for (Window* c : w->Children()) {
            // A hidden or disabled window is skipped together with all its children.
            if (!c->IsVisible() || !c->IsEnabled())
                continue;
            // The tab-stop test and the kWsExControlParent test are independent, so one window can
            // both be a stop and be searched.
            if (c->Style() & kWsTabStop)
                out.push_back(c);
            if (c->ExStyle() & kWsExControlParent)
                walk(c);
        }
    };
    walk(this);
    return out;
}

Window* Dialog::NextTabItem(Window* from, bool previous) const
{
    std::vector<Window*> order = TabOrder();
    if (order.empty())
        return nullptr;
    // The control that holds `from` (the focus may sit inside a control's child).
    auto it = order.end();
    // Walks up from `from` until an ancestor is in the order. A null `from` or one outside the
    // order gives the first stop, or the last when going backwards.
    for (const Window* w = from; w && it == order.end(); w = w->Parent())
        it = std::find(order.begin(), order.end(), w);
    if (it == order.end())
        return previous ? order.back() : order.front();
    size_t i = size_t(it - order.begin());
    size_t n = order.size();
    // Wraps around: with n = 3 and i = 0, going backwards gives (0+3-1)%3 = 2.
    return order[previous ? (i + n - 1) % n : (i + 1) % n];
}

Window* Dialog::NextGroupItem(Window* from, bool previous) const
{
    // `from` must be a descendant, not the dialog itself.
    if (!from || !IsAncestorOf(from) || from == this)
        return nullptr;
    Window* parent = from->Parent();
    std::vector<Window*> sib = parent->Children();
    auto at = std::find(sib.begin(), sib.end(), from);
    if (at == sib.end())
        return nullptr;
    // The group runs from the closest sibling with the group style (at or
    // before `from`) to the one before the next sibling with that style.
    size_t start = size_t(at - sib.begin());
    // With no kWsGroup sibling before it, the group starts at the first sibling.
    while (start > 0 && !(sib[start]->Style() & kWsGroup))
        --start;
    size_t end = size_t(at - sib.begin()) + 1;
    while (end < sib.size() && !(sib[end]->Style() & kWsGroup))
        ++end;
    std::vector<Window*> group(sib.begin() + long(start), sib.begin() + long(end));
    size_t i = size_t(std::find(group.begin(), group.end(), from) - group.begin());
    size_t n = group.size();
    // Visits the other members cyclically. With 4 members, i = 1 and going backwards, it tries 0
    // and then 3. Returns null when no other member is visible and enabled.
    for (size_t step = 1; step < n; ++step) {
        Window* c = group[previous ? (i + n - step) % n : (i + step) % n];
        if (c->IsVisible() && c->IsEnabled())
            return c;
    }
    return nullptr;
}

bool Dialog::IsDialogMessage(Msg& msg)
{
    Window* target = FromHandle(msg.hwnd);
    if (!target || !IsAncestorOf(target))
        return false;
    if (msg.message != kWmKeyDown && msg.message != kWmChar)
        return false;
    // Asks the target which keys it handles itself.
    const uint32_t code = uint32_t(target->Send(kWmGetDlgCode, msg.wParam, LParam(&msg)));
    const uint32_t vk = uint32_t(msg.wParam);
    if (msg.message == kWmChar) {
        // Swallows the character of a Tab, Enter or Escape whose key-down the dialog handled, so
        // the control does not get it too.
        if ((vk == u'\t' && !(code & (kDlgcWantTab | kDlgcWantAllKeys | kDlgcWantChars))) ||
            ((vk == u'\r' || vk == 0x1B) && !(code & kDlgcWantAllKeys)))
            return true; // the key-down did the work
        return false;
    }
    switch (vk) {
    case kVkTab: {
        if (code & (kDlgcWantTab | kDlgcWantAllKeys))
            return false;
        // Shift held moves backwards.
        if (Window* next = NextTabItem(target, IsKeyDown(kVkShift))) {
            next->SetFocus();
            // (0, -1) selects the whole text of a control that reports kDlgcHasSetSel.
            if (next->Send(kWmGetDlgCode) & kDlgcHasSetSel)
                next->Send(kWmEmSetSel, 0, -1);
        }
        return true;
    }
    case kVkLeft:
    case kVkUp:
    case kVkRight:
    case kVkDown: {
        if (code & (kDlgcWantArrows | kDlgcWantAllKeys))
            return false;
        // Left and Up go backwards. A radio button is clicked as it gains focus, so moving also
        // selects it.
        if (Window* next = NextGroupItem(target, vk == kVkLeft || vk == kVkUp)) {
            next->SetFocus();
            if (next->Send(kWmGetDlgCode) & kDlgcRadioButton)
                next->Send(kWmBmClick);
        }
        return true;
    }
    case kVkReturn: {
        if (code & kDlgcWantAllKeys)
            return false;
        // Enter on any push button clicks that button; elsewhere it clicks the default id. A
        // disabled button swallows the key. A missing one still gets the command, with a null
        // handle.
        int id = (code & (kDlgcDefPushButton | kDlgcUndefPushButton)) ? target->Id() : m_defaultId;
        Window* button = Item(id);
        if (button && !button->IsEnabled())
            return true;
        Send(kWmCommand, MakeWParam(id, kBnClicked), LParam(button ? button->Handle() : 0));
        return true;
    }
    case kVkEscape: {
        if (code & kDlgcWantAllKeys)
            return false;
        Window* button = Item(kIdCancel);
        // Sent even without a Cancel control, so Escape always reaches OnCancel.
        Send(kWmCommand, MakeWParam(kIdCancel, kBnClicked), LParam(button ? button->Handle() : 0));
        return true;
    }
    default:
        return false;
    }
}

bool Dialog::OnCommand(WParam wParam, LParam)
{
    // The low word holds the id. Other commands return false so they can be handled elsewhere.
    switch (LoWord(wParam)) {
    case kIdOk:
        OnOK();
        return true;
    case kIdCancel:
        OnCancel();
        return true;
    default:
        return false;
    }
}

LResult Dialog::WindowProc(uint32_t message, WParam wParam, LParam lParam)
{
    if (message == kWmInitDialog)
        return OnInitDialog() ? 1 : 0;
    if (message == GetDefIdMsg::kMessage)
        return GetDefIdMsg::PackAnswer(m_defaultId);
    if (message == SetDefIdMsg::kMessage) {
        m_defaultId = SetDefIdMsg::Unpack(wParam, lParam).id;
        return 1;
    }
    return Window::WindowProc(message, wParam, lParam);
}

void Dialog::OnClose()
{
    // Closing from the frame takes the same path as Cancel, through OnCommand.
    Send(kWmCommand, MakeWParam(kIdCancel, kBnClicked), 0);
}

void Dialog::OnActivate(int state, Window* other, bool minimized)
{
    // Acts only on activation while not minimised.
    if (state == kWaInactive || minimized)
        return;
    Window* f = FromHandle(GetFocusWindow());
    if (f && IsAncestorOf(f))
        return;
    Default(); // the control that had the focus last, else the dialog
    f = FromHandle(GetFocusWindow());
    // When the default handling leaves the focus on the dialog itself, it moves to the first tab
    // stop.
    if (f == this)
        if (Window* first = NextTabItem(nullptr, false))
            first->SetFocus();
}

} // namespace vel::gui
