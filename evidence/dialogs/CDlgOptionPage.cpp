/*
 * Gives the settings pages their shared behaviour. The constructor loads the page template and
 * binds the link, and OnInitDialog has the derived page make its list. Layout runs on init and on
 * every resize: it keeps the list above a bottom strip, puts the link at the strip's right and the
 * notice area to its left. PaintWindow fills the page and draws either the notice or the hint in
 * that area. Static controls are painted on the page's background, and a click on the page's own
 * link runs the derived page's action.
 */
#include "CDlgOptionPage.h"

#include "evidence/browser/CPJListCtrl.h"
#include "platform/res/Resources.h"

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kPageBack = gfx::Rgb(240, 240, 240);
const gfx::Color kNoticeColor = gfx::Rgb(222, 0, 0);
const gfx::Color kHintColor = gfx::Rgb(102, 102, 102);

} // namespace

CDlgOptionPage::CDlgOptionPage(uint32_t templateId, int linkId) : m_linkId(linkId)
{
    LoadTemplate(VEL_RES_THIS_MODULE(), templateId);
    Bind(linkId, m_link);
    m_background = gfx::Brush::Solid(kPageBack);
}

CDlgOptionPage::~CDlgOptionPage()
{
    // The list and the link go with the page's window, before the members.
    Destroy();
}

bool CDlgOptionPage::OnInitDialog()
{
    // The font of the notice area: made once and kept with the page.
    m_font = std::make_unique<gfx::Font>(gfx::FontSpec{u"宋体", 12, gfx::kWeightNormal});
    Rect client = ClientRect();
    // The list gets the client area minus the 24-pixel strip, clamped to a height of zero. If the
    // list cannot be made, init stops here before any layout is done.
    if (!CreateList({0, 0, client.Width(), std::max(0, client.Height() - kStripHeight)}))
        return false;
    Layout(client.Width(), client.Height());
    return false;
}

void CDlgOptionPage::Layout(int cx, int cy)
{
    if (CPJListCtrl* list = List(); list && list->IsWindow())
        list->Move({0, 0, cx, std::max(0, cy - kStripHeight)});
    Rect link = m_link.IsWindow() ? m_link.RectInParent() : Rect{};
    int w = link.Width(), h = link.Height();
    // The link keeps its own size and is pinned 4 pixels in from the right and bottom. A 60x16
    // link on a 400x300 page lands at (336,280)-(396,296).
    Rect placed{cx - kLinkMargin - w, cy - kLinkMargin - h, cx - kLinkMargin, cy - kLinkMargin};
    if (m_link.IsWindow())
        m_link.Move(placed);
    // With the link above, the notice area becomes (4,276)-(336,300). If the link starts left of
    // the margin, the right edge is held at 4, so the rectangle never inverts.
    m_noticeRect = {kLinkMargin, cy - kStripHeight, std::max(kLinkMargin, placed.left), cy};
    Invalidate(false);
}

void CDlgOptionPage::OnSize(int kind, int cx, int cy)
{
    ZBOptionPage::OnSize(kind, cx, cy);
    Layout(cx, cy);
}

void CDlgOptionPage::PaintWindow(gfx::Canvas& canvas)
{
    Rect wr = WindowRect();
    canvas.FillRect({0, 0, wr.Width(), wr.Height()}, kPageBack);
    if (!m_font)
        return;
    // The text stays on one line and is cut with an ellipsis where the notice area ends at the
    // link.
    canvas.DrawText(ShownNotice(), m_noticeRect, *m_font, m_notice.empty() ? kHintColor : kNoticeColor,
                    gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextEndEllipsis | gfx::kTextNoPrefix);
}

gfx::Brush* CDlgOptionPage::OnCtlColor(ControlColors& colors, Window* control, uint32_t message)
{
    // Only static controls are made transparent over the page colour. The returned brush is a
    // member, so it lives as long as the page.
    if (message != kWmCtlColorStatic)
        return ZBOptionPage::OnCtlColor(colors, control, message);
    colors.transparent = true;
    colors.backColor = kPageBack;
    return &m_background;
}

bool CDlgOptionPage::OnNotify(WParam wp, NotifyHeader& header, LResult& result)
{
    // idFrom is compared with the id the link was bound under, so clicks on any other control fall
    // through to the base class.
    if (header.code == kNmClick && int(header.idFrom) == m_linkId) {
        RunAction();
        result = 0;
        return true;
    }
    return ZBOptionPage::OnNotify(wp, header, result);
}

} // namespace vel::evd
