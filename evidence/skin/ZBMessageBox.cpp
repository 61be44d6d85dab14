#include "ZBMessageBox.h"

#include "platform/gui/CommonDialogs.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/Screen.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>

namespace vel {

using namespace gui;

namespace {

constexpr int kButtonWidth = 86;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 8;
constexpr int kButtonRight = 8;
constexpr int kButtonBottom = 14;
constexpr int kBandHeight = 56;
// Type bit for a topmost box; it sets the template's topmost style and the z-order at placement.
constexpr uint32_t kTopMost = 0x40000;

int RowWidth(size_t buttons)
{
    // The row width includes the right margin on both sides: 3 buttons give 3*86 + 2*8 + 16 = 290.
    return buttons == 0 ? 0 : int(buttons) * kButtonWidth + int(buttons - 1) * kButtonGap + 2 * kButtonRight;
}

bool HasIcon(uint32_t type)
{
    // Only icon values 0x10 to 0x40 count, the four kinds ZBDrawMessageIcon draws.
    uint32_t icon = type & 0xF0;
    return icon >= 0x10 && icon <= 0x40;
}

} // namespace

void ZBDrawMessageIcon(gfx::Canvas& canvas, uint32_t icon, const gfx::Rect& at)
{
    static const SystemIcon kIcons[] = {SystemIcon::kError, SystemIcon::kQuestion, SystemIcon::kWarning,
                                        SystemIcon::kInformation};
    // Kinds 1 to 4 index kIcons in order; any other value draws nothing.
    const uint32_t kind = (icon & 0xF0) >> 4;
    if (kind >= 1 && kind <= 4)
        look::DrawSystemIcon(canvas, gfx::Rect::FromXYWH(at.left, at.top, 32, 32), kIcons[kind - 1]);
}

std::vector<std::pair<std::u16string, int>> ZBMessageBox::ButtonsOf(uint32_t type)
{
    // Only the low four bits pick the buttons; 7 to 15 give none, and so no band.
    switch (type & 0xF) {
    case 0:
        return {{u"确定", kIdOk}};
    case 1:
        return {{u"确定", kIdOk}, {u"取消", kIdCancel}};
    case 2:
        return {{u"中止(&A)", kIdAbort}, {u"重试(&R)", kIdRetry}, {u"忽略(&I)", kIdIgnore}};
    case 3:
        return {{u"是(&Y)", kIdYes}, {u"否(&N)", kIdNo}, {u"取消", kIdCancel}};
    case 4:
        return {{u"是(&Y)", kIdYes}, {u"否(&N)", kIdNo}};
    case 5:
        return {{u"重试(&R)", kIdRetry}, {u"取消", kIdCancel}};
    case 6:
        return {{u"取消", kIdCancel}, {u"重试(&T)", kIdTryAgain}, {u"继续(&C)", kIdContinue}};
    default:
        return {};
    }
}

gfx::Size ZBMessageBox::SizeFor(std::u16string_view text, const gfx::Font& font, uint32_t type,
                                int captionHeight)
{
    const size_t buttons = ButtonsOf(type).size();
    const bool icon = HasIcon(type);
    gfx::Size ts = gfx::Canvas::MeasureText(text, font, gfx::kTextSingleLine | gfx::kTextNoPrefix);
    // Empty text measures zero high, so one line of the font is used instead.
    if (ts.cy <= 0)
        ts.cy = font.Metrics().height;
    // Example: text 300 wide with an icon and two buttons gives max(396, 180, 196) = 396.
    int w = std::max({ts.cx + (icon ? 96 : 48), 180, RowWidth(buttons)});
    // A text wider than the screen is cut rather than pushing the buttons off it.
    w = std::min(w, std::max(RowWidth(buttons), Screen::WorkArea().Width()));
    // Example: text 16 high with buttons gives 16 + 72 + 56 = 144; with an icon the floor 108 + 56
    // = 164 applies instead.
    int h = ts.cy + 72 + (buttons ? kBandHeight : 0);
    if (icon)
        h = std::max(h, 108 + (buttons ? kBandHeight : 0));
    return {w, h + captionHeight};
}

ZBMessageBox::ZBMessageBox(uint32_t type, std::u16string_view caption, WindowHandle owner,
                           std::u16string_view text, ZBSkinLoader* loader)
    : m_text(text), m_caption(caption), m_type(type), m_owner(owner), m_loader(loader),
      m_buttonTexts(ButtonsOf(type))
{
    // The skin loads before sizing so ClientFont can return the skin's client font.
    if (loader && loader->IsLoaded())
        LoadSkin(loader, u"messagebox");
    // The skin grows the window by its caption when it initialises.
    m_size = SizeFor(m_text, ClientFont(), type, 0);
    // Made as the system makes its own box: from a template in memory with
    // no controls (the buttons come at initialisation), in the system's
    // dialog font; its size in dialog units is only near the pixels the
    // rules give, so InitSkin sets those exactly.
    DialogTemplate t;
    t.style = kWsPopup | kWsClipSiblings | kWsClipChildren | kWsSysMenu;
    t.exStyle = (type & kTopMost) ? kWsExTopmost : 0u;
    t.pointSize = 0;
    t.caption = m_caption;
    const gfx::Size base = DialogBaseUnits(*DefaultFont());
    // Pixels become dialog units rounded up, x as pixels*4 over the base width and y as pixels*8
    // over the base height; max(1, ...) keeps a zero base from dividing by zero.
    t.units = {0, 0, (m_size.cx * 4 + base.cx - 1) / std::max(1, base.cx),
               (m_size.cy * 8 + base.cy - 1) / std::max(1, base.cy)};
    SetTemplate(std::move(t));
}

ZBMessageBox::~ZBMessageBox()
{
    // The window (its tooltips and child controls with it) goes while this
    // class is whole.
    DestroyInDestructor(typeid(ZBMessageBox));
}

const gfx::Font& ZBMessageBox::ClientFont() const
{
    const gfx::Font* f = Skin().GetClientFont();
    return f ? *f : *DefaultFont();
}

ZBButton* ZBMessageBox::ButtonById(int id)
{
    for (auto& b : m_buttons)
        if (b->Id() == id)
            return b.get();
    return nullptr;
}

void ZBMessageBox::InitSkin()
{
    // Sets the caption-less size before the base InitSkin, which grows it by the caption.
    SetPos(0, 0, 0, m_size.cx, m_size.cy, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
    ZBDialogFrame::InitSkin();
    if (const gfx::Font* f = Skin().GetClientFont())
        SetFont(FontRef(std::shared_ptr<const gfx::Font>(), f), false);
    // The skin's icon is the window's, large and small.
    if (const gfx::Icon* icon = Skin().GetIcon(); icon && !icon->image.Empty()) {
        auto picture = std::make_shared<const gfx::Bitmap>(icon->image);
        SetWindowIcon(picture, true);
        SetWindowIcon(picture, false);
    }
    Rect wr = WindowRect();
    Rect ci = ClientRectInWindow();
    const int w = wr.Width(), h = wr.Height();
    // x starts so the row's last button ends kButtonRight from the right edge: a 400-wide window
    // with two buttons gives x = 400 - 8 - 180 = 212.
    int x = w - kButtonRight - (RowWidth(m_buttonTexts.size()) - 2 * kButtonRight);
    const int y = h - kButtonBottom - kButtonHeight;
    for (auto& [label, id] : m_buttonTexts) {
        auto b = std::make_unique<ZBButton>(m_loader, u"button");
        // Positions are computed in window coordinates and shifted by the client's offset to place
        // the child.
        b->Create(*this, Rect::FromXYWH(x - ci.left, y - ci.top, kButtonWidth, kButtonHeight),
                  kWsVisible | kWsTabStop, id, label);
        b->SetFont(Font(), false);
        x += kButtonWidth + kButtonGap;
        m_buttons.push_back(std::move(b));
    }
    if (!m_buttons.empty())
        SetDefaultId(m_buttons.front()->Id());
    // Centred on the owner (the work area without one), kept on the screen.
    Rect over = m_owner && IsWindowHandle(m_owner) ? WindowRectOf(m_owner) : Screen::WorkArea();
    Rect wa = Screen::WorkArea();
    int left = over.left + (over.Width() - w) / 2;
    int top = over.top + (over.Height() - h) / 2;
    // Clamping keeps the box in the work area; when the box is larger, the left or top edge of the
    // work area wins.
    left = std::clamp(left, wa.left, std::max(wa.left, wa.right - w));
    top = std::clamp(top, wa.top, std::max(wa.top, wa.bottom - h));
    // Only a topmost box changes z-order; other boxes keep theirs.
    SetPos((m_type & kTopMost) ? kInsertTopmost : 0, left, top, 0, 0,
           kSwpNoSize | kSwpNoActivate | ((m_type & kTopMost) ? 0u : kSwpNoZOrder));
}

gfx::Rect ZBMessageBox::IconRect() const
{
    if (!HasIcon(m_type))
        return {};
    return Rect::FromXYWH(24, Skin().GetCaptionHeight() + 30, 32, 32);
}

gfx::Rect ZBMessageBox::TextRect() const
{
    const Rect& client = Skin().ClientRect();
    int left = HasIcon(m_type) ? 72 : 24;
    // The width rule counts 24 pixels from the window's right edge.
    return {left, Skin().GetCaptionHeight() + 36, Skin().LayoutSize().cx - 24,
            client.bottom - (m_buttonTexts.empty() ? 0 : kBandHeight)};
}

gfx::Rect ZBMessageBox::BandRect() const
{
    if (m_buttonTexts.empty())
        return {};
    const Rect& client = Skin().ClientRect();
    // The band sits one pixel inside the client on three sides and is 56 high at its bottom.
    return {client.left + 1, client.bottom - 1 - kBandHeight, client.right - 1, client.bottom - 1};
}

void ZBMessageBox::PaintWindow(gfx::Canvas& c)
{
    ZBDialogFrame::PaintWindow(c);
    gfx::Color back = Skin().GetBackgroundColor();
    // The band is drawn only over a plain colour background; each channel is 20 darker, floored at
    // 0, so 240 becomes 220.
    if (!m_buttonTexts.empty() && Skin().GetBackgroundKind() == kZBBackgroundColor && back != gfx::kNoColor) {
        auto darker = [](int v) { return std::max(0, v - 20); };
        c.FillRect(BandRect(),
                   gfx::Rgb(darker(gfx::RedOf(back)), darker(gfx::GreenOf(back)), darker(gfx::BlueOf(back))));
    }
    if (HasIcon(m_type))
        ZBDrawMessageIcon(c, m_type, IconRect());
    gfx::Color color = Skin().GetClientColor();
    // Without a skin client colour the text is black.
    c.DrawText(m_text, TextRect(), ClientFont(), color == gfx::kNoColor ? gfx::Rgb(0, 0, 0) : color,
               gfx::kTextSingleLine | gfx::kTextNoPrefix | gfx::kTextEndEllipsis);
}

bool ZBMessageBox::OnCommand(WParam wp, LParam lp)
{
    // Any button id ends the dialog with that id as the result.
    const int id = LoWord(wp);
    for (auto& b : m_buttonTexts)
        if (b.second == id) {
            EndDialog(id);
            return true;
        }
    if (id == kIdCancel) {
        // The caption's Close and Escape answer Cancel.
        EndDialog(kIdCancel);
        return true;
    }
    return ZBDialogFrame::OnCommand(wp, lp);
}

int ZBMessageBox::Run()
{
    // Only an owner window on the calling thread goes to DoModal; otherwise the box runs unowned,
    // though InitSkin still centres it on m_owner.
    Window* owner = Window::FromHandle(m_owner);
    if (owner && WindowThread(m_owner) != CurrentThreadId())
        owner = nullptr;
    return DoModal(owner);
}

int ZBMessageBox::ShowMessageBox(uint32_t type, std::u16string_view caption, WindowHandle owner,
                                 std::u16string_view text, ZBSkinLoader* loader)
{
    Window* ownerWindow = Window::FromHandle(owner);
    if (ownerWindow && WindowThread(owner) != CurrentThreadId())
        ownerWindow = nullptr;
    if (!loader || !loader->IsLoaded())
        return gui::ShowMessageBox(ownerWindow, text, caption, type);
    ZBMessageBox box(type, caption, owner, text, loader);
    // A loaded loader whose messagebox skin fails also falls back to the system box.
    if (!box.SkinLoaded())
        return gui::ShowMessageBox(ownerWindow, text, caption, type);
    return box.Run();
}

} // namespace vel
