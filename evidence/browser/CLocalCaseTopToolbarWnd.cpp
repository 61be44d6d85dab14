/*
 * Lays out and paints the band that holds a library pane's toolbars and its search box. Create
 * records which toolbars exist, OnCreate builds them and the search box at a placeholder size, and
 * ShowBars picks the visible ones. Layout then places them left to right with the search box at
 * the right edge, and runs again on every resize. Toolbar notifications and the search box's
 * messages go to the parent unchanged; CLocalFileOprWnd wraps one more toolbar that fills its
 * client area and forwards the same way.
 */
#include "CLocalCaseTopToolbarWnd.h"

#include "evidence/skin/ZBSkinLoader.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kBandBack = gfx::Rgb(0xEB, 0xF3, 0xFA);

// A bar's width is the rightmost edge of its anchors with ids of 7 or more, plus 4: an edge of 180
// gives 184. A null bar gives 0; a bar with no such anchor gets the full 404-pixel span.
int BarWidth(ZBToolBar* bar)
{
    // The anchors' extent, so two bars can stand side by side.
    if (!bar)
        return 0;
    int right = 0;
    for (const auto& [id, a] : bar->Skin().GetAnchors().Anchors())
        if (id >= 7)
            right = std::max(right, a.rect.right);
    return right > 0 ? right + 4
                     : CLocalCaseTopToolbarWnd::kToolbarRight - CLocalCaseTopToolbarWnd::kToolbarLeft;
}

} // namespace

CLocalCaseTopToolbarWnd::CLocalCaseTopToolbarWnd() = default;

CLocalCaseTopToolbarWnd::~CLocalCaseTopToolbarWnd()
{
    // Destroying here runs while the child bars and search box still exist, since members are
    // destroyed only after this body.
    if (IsWindow())
        Window::Destroy();
}

bool CLocalCaseTopToolbarWnd::Create(Window& parent, const Rect& rect, int id, uint32_t bars)
{
    // Stored first, because OnCreate reads it while CreateChild is running.
    m_bars = bars;
    return CreateChild(parent, rect, kWsChild | kWsVisible | kWsClipChildren, id, u"CLocalCaseTopToolbarWnd",
                       kWsExControlParent);
}

int CLocalCaseTopToolbarWnd::OnCreate(const CreateStruct&)
{
    ZBSkinLoader* loader = &ZBSkinLoader::Shared();
    // Each bar starts at a 10x10 placeholder that Layout later resizes; a failed creation makes
    // OnCreate return -1 and aborts the band.
    auto make = [&](std::unique_ptr<ZBToolBar>& bar, const char16_t* skin, int barId) {
        bar = std::make_unique<ZBToolBar>(loader, skin);
        return bar->Create(*this, {0, 0, 10, 10}, barId);
    };
    if ((m_bars & kCaseBar) && !make(m_case, u"toolbar_opr_case", 10001))
        return -1;
    if ((m_bars & kFileBar) && !make(m_file, u"toolbar_opr_file", 10003))
        return -1;
    if (m_bars & kLinkBar) {
        m_link = std::make_unique<CLocalFileOprWnd>();
        if (!m_link->Create(*this, {0, 0, 10, 10}))
            return -1;
    }
    if (!m_search.Create(*this, {0, 0, 10, 10}))
        return -1;
    // The case bar is shown first if it exists, else the link bar, else the file bar.
    ShowBars(m_bars & kCaseBar ? kCaseBar : m_bars & kLinkBar ? kLinkBar : kFileBar);
    return 0;
}

void CLocalCaseTopToolbarWnd::ShowBars(uint32_t bars)
{
    // Masking with m_bars keeps bars that were never created out of m_shown and out of Layout's
    // count.
    m_shown = bars & m_bars;
    if (m_case)
        m_case->Show(m_shown & kCaseBar ? kSwShow : kSwHide);
    if (m_file)
        m_file->Show(m_shown & kFileBar ? kSwShow : kSwHide);
    if (m_link)
        m_link->Show(m_shown & kLinkBar ? kSwShow : kSwHide);
    Layout();
}

void CLocalCaseTopToolbarWnd::Layout()
{
    Rect c = ClientRect();
    if (c.Width() <= 0)
        return;
    // The shown bars from the left, in the order link, case, file.
    int x = kToolbarLeft;
    int h = c.Height() - 2 * kToolbarInset;
    int barsRight = kToolbarLeft;
    auto place = [&](Window* w, int width) {
        w->Move({x, kToolbarInset, x + width, kToolbarInset + h});
        x += width;
        barsRight = x;
    };
    // Several shown bars each take their own width; a lone bar gets the whole 404-pixel span.
    int shownCount = __builtin_popcount(m_shown);
    if (m_link && (m_shown & kLinkBar))
        place(m_link.get(), shownCount > 1 ? m_link->PreferredWidth() : kToolbarRight - kToolbarLeft);
    if (m_case && (m_shown & kCaseBar))
        place(m_case.get(), shownCount > 1 ? BarWidth(m_case.get()) : kToolbarRight - kToolbarLeft);
    if (m_file && (m_shown & kFileBar))
        place(m_file.get(), shownCount > 1 ? BarWidth(m_file.get()) : kToolbarRight - kToolbarLeft);
    // A lone bar counts as reaching 410; with no bar shown, barsRight stays at 6.
    barsRight = std::max(barsRight, shownCount == 1 ? kToolbarRight : barsRight);
    int right = c.right - kSearchMargin;
    // With one bar and a client right of 800: right is 798 and left is max(420, 498) = 498. If
    // right falls below left, the box gets zero width.
    int left = std::max(barsRight + kSearchGap, right - kSearchMaxWidth);
    int top = (c.Height() - kSearchHeight) / 2;
    m_search.Move({left, top, std::max(left, right), top + kSearchHeight});
}

void CLocalCaseTopToolbarWnd::OnSize(int, int, int)
{
    Layout();
}

bool CLocalCaseTopToolbarWnd::OnEraseBkgnd(gfx::Canvas& canvas)
{
    canvas.FillRect(ClientRect(), kBandBack);
    return true;
}

bool CLocalCaseTopToolbarWnd::OnNotify(WParam wp, NotifyHeader& header, LResult& result)
{
    // Toolbar clicks belong to the pane.
    if (Window* p = Parent()) {
        result = p->Send(kWmNotify, wp, LParam(&header));
        return true;
    }
    return false;
}

bool CLocalCaseTopToolbarWnd::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    // The search box's records go on to the pane unread.
    if (message == SearchChangedMsg::kMessage || message == SearchResetMsg::kMessage) {
        Window* p = Parent();
        // Reported as handled even without a parent, with result 0.
        result = p ? p->Send(message, wp, lp) : 0;
        return true;
    }
    return false;
}

// --- CLocalFileOprWnd ------------------------------------------------------------------------------

CLocalFileOprWnd::CLocalFileOprWnd() = default;

CLocalFileOprWnd::~CLocalFileOprWnd()
{
    if (IsWindow())
        Window::Destroy();
}

bool CLocalFileOprWnd::Create(Window& parent, const Rect& rect)
{
    return CreateChild(parent, rect, kWsChild | kWsVisible, kId, u"CLocalFileOprWnd");
}

int CLocalFileOprWnd::OnCreate(const CreateStruct&)
{
    m_bar = std::make_unique<ZBToolBar>(&ZBSkinLoader::Shared(), u"toolbar_opr_localmenu");
    Rect c = ClientRect();
    return m_bar->Create(*this, c, 10010) ? 0 : -1;
}

int CLocalFileOprWnd::PreferredWidth() const
{
    return BarWidth(m_bar.get());
}

void CLocalFileOprWnd::OnSize(int, int cx, int cy)
{
    // Skips size messages that arrive before the toolbar exists.
    if (m_bar && m_bar->IsWindow())
        m_bar->Move({0, 0, cx, cy});
}

bool CLocalFileOprWnd::OnNotify(WParam wp, NotifyHeader& header, LResult& result)
{
    if (Window* p = Parent()) {
        result = p->Send(kWmNotify, wp, LParam(&header));
        return true;
    }
    return false;
}

} // namespace vel::evd
