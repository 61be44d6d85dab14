/*
 * Runs a search box inside a vertically centred band. A down-arrow setting button sits at the
 * left, then a row of removable filter tags, the edit, and a search button at the right. Layout
 * sizes the tags and places the edit after them, and painting and hit testing read the tag rects
 * it stores. Edits, tag removal and menu picks call SendState, which sends the text and tags to
 * the parent and learns from the answer whether a search is active. While a search is active the
 * search button clears it instead. Hover polling and the press-release rule work as in a button,
 * and owner-drawn menu items are painted here.
 */
#include "CPJSearchCtrl.h"

#include "CListCtrlRun.h"
#include "CPJSearchSetMenu.h"
#include "PJFonts.h"
#include "evidence/skin/ZBSkinTypes.h"
#include "platform/gui/Input.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Paint.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

constexpr uintptr_t kHoverTimer = 1;
constexpr uint32_t kHoverPeriodMs = 200;
// Room added to a tag's label width for the remove mark and margins.
constexpr int kTagPad = 18;
constexpr int kTagMax = 100;
// Width kept free for the edit when the tags share out the row.
constexpr int kEditRoom = 76;

enum
{
    kImgSearch,
    kImgClear,
    kImgTagClose
};

const gfx::Color kBack = gfx::Rgb(255, 255, 255); // the system's window colour
const gfx::Color kBorder = gfx::Rgb(0xC8, 0xD7, 0xE1);
const gfx::Color kTagBorder = gfx::Rgb(0xAB, 0xAB, 0xAB);
const gfx::Color kTagFill = gfx::Rgb(0xDB, 0xDB, 0xDB);
const gfx::Color kText = gfx::Rgb(0x33, 0x33, 0x33);
const gfx::Color kCue = gfx::Rgb(0xC3, 0xC3, 0xC3);

// Fills r one row at a time, blending each 8-bit channel linearly from top to bottom. With 5 rows,
// d is 4, so row 2 gets half of each channel's difference. A one-row rect has d 0; the max keeps
// the division defined, and that row gets the top colour.
void Gradient(gfx::Canvas& c, const Rect& r, gfx::Color top, gfx::Color bottom)
{
    auto mix = [](gfx::Color a, gfx::Color b, int num, int den, int shift) {
        int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        return ca + (cb - ca) * num / std::max(1, den);
    };
    for (int y = r.top; y < r.bottom; ++y) {
        int n = y - r.top, d = r.Height() - 1;
        c.FillRect({r.left, y, r.right, y + 1}, gfx::Rgb(mix(top, bottom, n, d, 0), mix(top, bottom, n, d, 8),
                                                         mix(top, bottom, n, d, 16)));
    }
}

} // namespace

// --- Edit --------------------------------------------------------------------------------

void CPJSearchEdit::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    // Enter and Escape are dropped here and in OnChar, so they never reach the edit's default
    // handling.
    if (vk == kVkReturn || vk == kVkEscape)
        return;
    Edit::OnKeyDown(vk, repeat, flags);
}

void CPJSearchEdit::OnChar(char16_t ch, uint32_t repeat, uint32_t flags)
{
    // Drops carriage return, line feed and the Escape character.
    if (ch == u'\r' || ch == u'\n' || ch == 0x1B)
        return;
    Edit::OnChar(ch, repeat, flags);
}

uint32_t CPJSearchEdit::OnGetDlgCode()
{
    // Enter and Escape stay in the box instead of ending a dialog.
    return Edit::OnGetDlgCode() | kDlgcWantAllKeys;
}

// --- Box ---------------------------------------------------------------------------------

CPJSearchCtrl::CPJSearchCtrl() : m_font(PJFont(false)) {}

CPJSearchCtrl::~CPJSearchCtrl()
{
    if (IsWindow())
        Destroy();
}

bool CPJSearchCtrl::Create(Window& parent, const Rect& rect)
{
    // Set before CreateChild, so the created window gets double-click messages.
    SetClassStyle(kCsDblClks);
    return CreateChild(parent, rect, kWsChild | kWsVisible | kWsClipChildren, kId, u"CPJSearchCtrl");
}

int CPJSearchCtrl::OnCreate(const CreateStruct&)
{
    // Fills m_images by position in the kImg order; the code treats a null entry as a missing
    // image.
    FindSkinImages({u"img_pj_srh", u"img_pj_srh_close", u"img_pj_set_close"}, m_images);
    // If the edit cannot be created, OnCreate returns -1 and the box is not created.
    if (!m_edit.Create(*this, {}, kWsVisible | kWsTabStop | kEsAutoHScroll | kEsLeft, CPJSearchEdit::kId))
        return -1;
    m_edit.SetFont(m_font, false);
    m_edit.SetCueBanner(u"搜索本地档案或文件");
    m_edit.SetCueColor(kCue);
    // Runs again now that the edit exists, since Layout moves the edit only once it is a window.
    Layout();
    return 0;
}

Rect CPJSearchCtrl::Band() const
{
    Rect c = ClientRect();
    // Centres the band; for example, a 20-high band in a 30-pixel client starts at 5.
    int top = c.top + (c.Height() - kBandHeight) / 2;
    return {c.left, top, c.right, top + kBandHeight};
}

Rect CPJSearchCtrl::SettingButtonRect() const
{
    Rect b = Band();
    return {b.left + 1, b.top, b.left + 1 + kSettingWidth, b.bottom};
}

Rect CPJSearchCtrl::SearchButtonRect() const
{
    Rect b = Band();
    return {b.right - kSearchWidth, b.top, b.right, b.bottom};
}

Rect CPJSearchCtrl::TagRect(int tag) const
{
    // Any out-of-range index, including the negative kPart values, gives an empty rect.
    if (tag < 0 || tag >= int(m_tags.size()))
        return {};
    const auto& r = m_tags[size_t(tag)].rect;
    return {r.left, r.top, r.right, r.bottom};
}

Rect CPJSearchCtrl::TagRemoveRect(int tag) const
{
    Rect t = TagRect(tag);
    if (t.IsEmpty())
        return {};
    // Falls back to 10 by 10 when the close image is missing.
    int w = m_images[kImgTagClose] ? m_images[kImgTagClose]->rect.Width() : 10;
    int h = m_images[kImgTagClose] ? m_images[kImgTagClose]->rect.Height() : 10;
    int top = t.top + (t.Height() - h) / 2;
    // The label's width plus 18 holds the label, the mark and 2-pixel margins.
    return {t.right - 2 - w, top, t.right - 2, top + h};
}

// Tags start at x 18 and split what is left after kEditRoom evenly. Each tag takes the least of
// its label width plus 18, that share, and kTagMax. Example: a 400-pixel box with 3 tags gives a
// share of (400-18-76)/3 = 102, so a 60-pixel label gets 78 and a 120-pixel one is held to 100.
void CPJSearchCtrl::Layout()
{
    Rect c = ClientRect();
    Rect band = Band();
    int x = 18;
    if (!m_tags.empty()) {
        int share = (c.Width() - 18 - kEditRoom) / int(m_tags.size());
        for (auto& tag : m_tags) {
            int want = gfx::Canvas::MeasureText(tag.label, *m_font).cx + kTagPad;
            // In a narrow box the share goes negative; the max makes the tag zero-width, and
            // painting skips the empty rect.
            int w = std::max(0, std::min({want, share, kTagMax}));
            tag.rect = {x, band.top + 2, x + w, band.bottom - 2};
            x += w;
        }
    }
    Rect search = SearchButtonRect();
    if (m_edit.IsWindow())
        m_edit.Move({x + 2, c.bottom - 19, std::max(x + 2, search.left - 1), c.bottom - 1});
    Invalidate(false);
}

void CPJSearchCtrl::OnSize(int, int, int)
{
    Layout();
}

int CPJSearchCtrl::PartAt(Point pt) const
{
    // Buttons are tested before tags.
    if (SettingButtonRect().Contains(pt.x, pt.y))
        return kPartSetting;
    if (SearchButtonRect().Contains(pt.x, pt.y))
        return kPartSearch;
    for (int i = 0; i < int(m_tags.size()); ++i)
        if (TagRect(i).Contains(pt.x, pt.y))
            return i;
    return kPartNone;
}

void CPJSearchCtrl::SetHover(int part)
{
    if (part != m_hover) {
        m_hover = part;
        Invalidate(false);
    }
}

void CPJSearchCtrl::OnMouseMove(uint32_t, Point pt)
{
    SetHover(PartAt(pt));
    if (!m_timer)
        m_timer = SetTimer(kHoverTimer, kHoverPeriodMs);
}

void CPJSearchCtrl::OnTimer(uintptr_t id)
{
    if (id != kHoverTimer)
        return;
    Point screen = CursorPos();
    // The child edit is a different window, so the pointer over it counts as outside.
    bool inside = WindowFromPoint(screen) == Handle();
    SetHover(inside ? PartAt(ScreenToClient(screen)) : kPartNone);
    if (!inside && m_pressed == kPartNone) {
        KillTimer(kHoverTimer);
        m_timer = false;
    }
}

void CPJSearchCtrl::OnLButtonDown(uint32_t, Point pt)
{
    m_pressed = PartAt(pt);
    if (m_pressed != kPartNone)
        SetCapture();
    Invalidate(false);
}

void CPJSearchCtrl::OnLButtonUp(uint32_t, Point pt)
{
    int pressed = m_pressed;
    m_pressed = kPartNone;
    if (HasCapture())
        ReleaseCapture();
    Invalidate(false);
    if (pressed == kPartNone || PartAt(pt) != pressed)
        return;
    // The search button clears an active search; otherwise it sends the current state.
    if (pressed == kPartSearch) {
        if (m_active)
            Clear();
        else
            SendState();
        return;
    }
    // A release on a tag's remove mark drops that tag. A release anywhere else on the tag, or on
    // the setting button, opens a menu.
    if (pressed >= 0 && TagRemoveRect(pressed).Contains(pt.x, pt.y)) {
        m_tags.erase(m_tags.begin() + pressed);
        Layout();
        SendState();
        return;
    }
    OpenMenu(pressed);
}

std::u16string CPJSearchCtrl::CurrentValue(std::u16string_view title) const
{
    // Returns the value of the first tag with that title, or an empty string.
    for (const auto& t : m_tags)
        if (t.title == title)
            return t.value;
    return {};
}

void CPJSearchCtrl::OpenMenu(int part)
{
    Menu menu;
    Rect under;
    // The setting button gets the combined menu, seeded with the current time and kind values. A
    // tag gets the time menu when its title is the time title and the type menu otherwise.
    if (part == kPartSetting) {
        menu = CPJSearchSetMenu::Build(CurrentValue(kSearchTitleTime), CurrentValue(kSearchTitleKind));
        under = SettingButtonRect();
    } else if (part >= 0 && part < int(m_tags.size())) {
        const auto& title = m_tags[size_t(part)].title;
        menu = title == kSearchTitleTime ? CModifyTimeMenu::Build(CurrentValue(title))
                                         : CTypeSetMenu::Build(CurrentValue(title));
        under = TagRect(part);
    } else {
        return;
    }
    // kTpmReturnCmd returns the picked command id; 0 means the menu was dismissed.
    uint32_t id = TrackPopupMenu(menu, kTpmLeftAlign | kTpmTopAlign | kTpmReturnCmd,
                                 ClientToScreen(Point{under.left, under.bottom}), this);
    if (id)
        ApplyMenuCommand(id);
}

void CPJSearchCtrl::ApplyMenuCommand(uint32_t id)
{
    std::u16string title, value;
    // Ignores any command that CommandValue cannot map to a title and value; the value is passed
    // as both of the last two arguments.
    if (!CPJSearchSetMenu::CommandValue(id, title, value))
        return;
    SetSearchTag(m_tags, title, value, value);
    Layout();
    SendState();
}

void CPJSearchCtrl::SendState()
{
    // Recorded before sending, so OnCommand skips a change notice that repeats this text.
    m_lastSent = m_edit.Text();
    Window* parent = Parent();
    if (!parent)
        return;
    LResult answer = SendRecord(*parent, SearchChangedMsg{&m_tags, &m_lastSent});
    // An answer of 1 marks the search active, which swaps the search icon for the clear icon; any
    // other answer marks it inactive. With no parent nothing is sent and m_active keeps its value.
    m_active = answer == 1;
    Invalidate(false);
}

void CPJSearchCtrl::Clear()
{
    // Clear tells the parent after resetting; Reset on its own sends nothing.
    Reset();
    if (Window* parent = Parent())
        SendRecord(*parent, SearchResetMsg{});
}

void CPJSearchCtrl::Reset()
{
    // Makes OnCommand ignore the edit's change notice raised while the text is emptied.
    m_resetting = true;
    m_edit.SetText(u"");
    m_resetting = false;
    m_tags.clear();
    m_lastSent.clear();
    m_active = false;
    Layout();
}

bool CPJSearchCtrl::OnCommand(WParam wParam, LParam)
{
    // Handles only change notices from the edit; anything else is left to other handlers.
    if (LoWord(wParam) == CPJSearchEdit::kId && HiWord(wParam) == kEnChange) {
        if (!m_resetting && m_edit.Text() != m_lastSent)
            SendState();
        return true;
    }
    return false;
}

bool CPJSearchCtrl::OnMeasureItem(int, MeasureItemInfo& info)
{
    if (info.ctlType != kOdtMenu)
        return false;
    // Every owner-drawn menu item is given the same fixed size.
    info.itemWidth = CPJSearchSetMenu::kItemWidth;
    info.itemHeight = CPJSearchSetMenu::kItemHeight;
    return true;
}

bool CPJSearchCtrl::OnDrawItem(int, DrawItemInfo& info)
{
    if (info.ctlType != kOdtMenu || !info.canvas || !info.menuItem)
        return false;
    const auto& item = *static_cast<const MenuItem*>(info.menuItem);
    gfx::Canvas& c = *info.canvas;
    Rect r = info.rcItem;
    // A selected item gets a gradient; a checked item gets a dot, and an item with a submenu gets
    // a right arrow.
    if (info.itemState & kOdsSelected)
        Gradient(c, r, gfx::Rgb(0xEA, 0xF4, 0xFC), gfx::Rgb(0xC8, 0xE0, 0xF4));
    else
        c.FillRect(r, kBack);
    if (item.flags & kMfChecked)
        c.Ellipse({r.left + 8, r.top + r.Height() / 2 - 3, r.left + 14, r.top + r.Height() / 2 + 3},
                  gfx::Rgb(0x3A, 0x5A, 0xD1));
    c.DrawText(item.text, {r.left + 22, r.top, r.right - 14, r.bottom}, *m_font, kText,
               gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix);
    if (item.sub)
        look::DrawArrow(c,
                        {r.right - 12, r.top + r.Height() / 2 - 4, r.right - 4, r.top + r.Height() / 2 + 4},
                        look::ArrowDir::kRight, kText);
    return true;
}

void CPJSearchCtrl::OnPaint()
{
    PaintContext pc(*this);
    Rect client = ClientRect();
    if (client.IsEmpty())
        return;
    if (m_buffer.Width() != client.Width() || m_buffer.Height() != client.Height())
        m_buffer = gfx::Bitmap(client.Width(), client.Height());
    gfx::Canvas c(m_buffer);
    c.FillRect(client, kBack);
    Rect band = Band();
    c.FrameRect(band, kBorder);

    auto partFill = [&](int part, const Rect& r) {
        if (part == m_pressed)
            Gradient(c, r, gfx::Rgb(0xC8, 0xD7, 0xE1), gfx::Rgb(0xE4, 0xEC, 0xF2));
        else if (part == m_hover)
            Gradient(c, r, gfx::Rgb(0xF4, 0xF8, 0xFB), gfx::Rgb(0xD6, 0xE4, 0xEE));
    };
    // Inset by one pixel so the highlight stays inside the band's frame; a line at its right edge
    // separates it from the tags.
    Rect set = SettingButtonRect().Inflate(0, -1);
    partFill(kPartSetting, set);
    look::DrawArrow(
        c, {set.left + 4, set.top + set.Height() / 2 - 3, set.right - 4, set.top + set.Height() / 2 + 4},
        look::ArrowDir::kDown, gfx::Rgb(0x66, 0x66, 0x66));
    c.Line({set.right, band.top + 3}, {set.right, band.bottom - 3}, kBorder);

    for (int i = 0; i < int(m_tags.size()); ++i) {
        Rect t = TagRect(i);
        if (t.IsEmpty())
            continue;
        c.FillRect(t, kTagFill);
        // The hover or press gradient is painted over the tag fill, then framed.
        partFill(i, t);
        c.FrameRect(t, kTagBorder);
        Rect remove = TagRemoveRect(i);
        // The label ends where the remove mark begins and is cut with an ellipsis.
        c.DrawText(m_tags[size_t(i)].label, {t.left + 2, t.top, remove.left, t.bottom}, *m_font, kText,
                   gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis | gfx::kTextNoPrefix);
        DrawSkinImage(c, m_images[kImgTagClose], remove.left, remove.top);
    }

    Rect search = SearchButtonRect().Inflate(0, -1);
    partFill(kPartSearch, search);
    // The clear icon replaces the search icon while a search is active.
    const _ZB_IMAGEEX* icon = m_images[m_active ? kImgClear : kImgSearch];
    if (icon)
        DrawSkinImage(c, icon, search.left + (search.Width() - icon->rect.Width()) / 2,
                      search.top + (search.Height() - icon->rect.Height()) / 2);
    pc.Canvas().DrawBitmap(m_buffer, client, 0, 0);
}

} // namespace vel::evd
