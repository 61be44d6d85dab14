/*
 * Builds the library browser and keeps its two halves in step: OnCreate makes the tree below the
 * header band, then the panes, then their tree items, shows the first pane and starts a one-second
 * timer that compares the tree with each pane's ShowsInTree. SelectPane is the single path that
 * shows a pane, and tree notifications, OpenNode and UpdateTreeItems all end in it. m_selecting
 * keeps the tree's own selection notifications from re-entering SelectPane, and m_updatingTree
 * keeps a pane from re-entering UpdateTreeItems while that call is still running. The
 * dialog-facing setters pass each setting to every pane in turn.
 */
#include "CLocalWnd.h"

#include "CLocalCaseWnd.h"
#include "CLocalFileWnd.h"
#include "CNetCaseWnd.h"
#include "CPlatformResWnd.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Paint.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kHeaderFill = gfx::Rgb(0xEB, 0xF3, 0xFA);
const gfx::Color kHeaderLine = gfx::Rgb(0xB9, 0xCF, 0xDF);
const gfx::Color kTitleColor = gfx::Rgb(0x79, 0x93, 0xAD);
constexpr int kTitleLeft = 12;

const gfx::Font& TitleFont()
{
    // Built once on first call and shared by every paint: bold 宋体 at 16 pixels for the header
    // title.
    static const gfx::Font font(gfx::FontSpec{u"宋体", 16, gfx::kWeightBold});
    return font;
}

} // namespace

CLocalWnd::CLocalWnd() = default;

CLocalWnd::~CLocalWnd()
{
    if (IsWindow())
        Window::Destroy();
}

bool CLocalWnd::Create(const Rect& rect, Window* parent, int modeFlag, int id)
{
    // Stored before the parent check because OnCreate, which runs inside CreateChild, reads it to
    // decide which panes to create.
    m_mode = modeFlag;
    if (!parent)
        return false;
    return CreateChild(*parent, rect, kWsChild | kWsVisible | kWsClipChildren | kWsTabStop, id, u"CLocalWnd",
                       kWsExControlParent);
}

int CLocalWnd::OnCreate(const CreateStruct&)
{
    Rect c = ClientRect();
    // The tree fills the column below the header band; std::max keeps its bottom at or below its
    // top when the client is less than 40 pixels high.
    if (!m_tree.Create(*this, {0, kHeaderHeight, kColumnWidth, std::max(c.bottom, kHeaderHeight)}))
        return -1;
    // Creation fails when CreatePanes reports that there is no offline cases pane.
    if (!CreatePanes(m_mode))
        return -1;
    UpdateTreeItems();
    // The first pane in creation order is shown at start.
    if (!m_panes.empty())
        SelectPane(m_panes.front().first);
    // From here on, the tree is checked every second; OnTimer skips the check while the window is
    // hidden.
    SetTimer(kTreeTimer, kTreeCheckMs);
    return 0;
}

void CLocalWnd::OnDestroy()
{
    KillTimer(kTreeTimer);
}

void CLocalWnd::OnTimer(uintptr_t id)
{
    if (id == kTreeTimer && IsVisible())
        UpdateTreeItems();
}

bool CLocalWnd::CreatePanes(int modeFlag)
{
    // Offline cases first; the online cases (only with kModeNetCases), the
    // local files and the platform resources follow in that order.
    AddPane(std::make_unique<CLocalCaseWnd>(), kPaneCases);
    if (modeFlag & kModeNetCases)
        AddPane(std::make_unique<CNetCaseWnd>(), kPaneNetCases);
    AddPane(std::make_unique<CLocalFileWnd>(), kPaneFiles);
    AddPane(std::make_unique<CPlatformResWnd>(), kPanePlatform);
    // Only the offline cases pane is required; any other pane whose Create failed is simply
    // absent, and no tree item is ever made for it.
    return Pane(kPaneCases) != nullptr;
}

void CLocalWnd::AddPane(std::unique_ptr<CLocalBaseWnd> pane, int paneId)
{
    // A pane that fails to create is dropped, so Pane(id) returns null for it.
    if (!pane || !pane->Create(*this, PaneRect(), paneId, false))
        return;
    m_panes.emplace_back(paneId, std::move(pane));
}

CLocalBaseWnd* CLocalWnd::Pane(int paneId) const
{
    for (auto& [id, pane] : m_panes)
        if (id == paneId)
            return pane.get();
    return nullptr;
}

CLocalCaseWnd* CLocalWnd::CasePane() const
{
    // The cast holds because CreatePanes puts a CLocalCaseWnd under kPaneCases.
    return static_cast<CLocalCaseWnd*>(Pane(kPaneCases));
}

bool CLocalWnd::UpdateTreeItems()
{
    if (m_updatingTree)
        return false; // asked again by a pane shown below
    m_updatingTree = true;
    bool changed = false;
    bool lostShown = false;
    // Each new item goes after the item of the last pane still shown, so the tree follows the
    // order of m_panes. For example, with cases and files listed, a returning online cases item
    // lands between them rather than at the end.
    TreeItem previous = kTviFirst;
    for (auto& [id, pane] : m_panes) {
        TreeItem item = m_tree.FindPaneItem(id);
        if (pane->ShowsInTree()) {
            if (!item) {
                item = m_tree.AddPaneItem(pane->TreeLabel(), pane->TreeImage(), id, previous);
                changed = true;
            }
            previous = item;
        } else if (item) {
            // Removing the item of the shown pane, or the selected item, would leave the right
            // side out of step with the tree, so the first pane is selected after the loop.
            lostShown = lostShown || pane.get() == m_current || m_tree.GetSelectedItem() == item;
            m_tree.DeleteItem(item);
            changed = true;
        }
    }
    if (lostShown && !m_panes.empty())
        SelectPane(m_panes.front().first);
    // The tree is repainted, without erasing, only when an item was added or removed.
    if (changed)
        m_tree.Invalidate(false);
    m_updatingTree = false;
    return changed;
}

bool CLocalWnd::SelectPane(int paneId, bool rootReturn)
{
    CLocalBaseWnd* pane = Pane(paneId);
    if (!pane)
        return false;
    // SelectItem raises a selection-changed notification; m_selecting makes OnNotify ignore it, so
    // this call is not entered a second time.
    m_selecting = true;
    if (TreeItem item = m_tree.FindPaneItem(paneId); item && m_tree.GetSelectedItem() != item)
        m_tree.SelectItem(item);
    m_selecting = false;
    // The root return happens even when the pane is already shown, which is what a repeated click
    // on its item needs.
    if (rootReturn)
        pane->GoRoot();
    // Panes are hidden and shown only on a real change, so the hidden panes keep their state.
    if (m_current != pane) {
        if (m_current)
            m_current->Show(kSwHide);
        m_current = pane;
        pane->Move(PaneRect());
        pane->Show(kSwShow);
    }
    // The toolbar is brought up to date on every call, including when the pane did not change.
    pane->RefreshToolbarStates();
    return true;
}

Rect CLocalWnd::PaneRect() const
{
    Rect c = ClientRect();
    // The pane area is the part of the client to the right of the 180-pixel column; a client
    // narrower than that gives a zero-width rect.
    return {kColumnWidth, 0, std::max(c.right, kColumnWidth), c.bottom};
}

void CLocalWnd::Layout()
{
    Rect c = ClientRect();
    if (m_tree.IsWindow())
        m_tree.Move({0, kHeaderHeight, kColumnWidth, std::max(c.bottom, kHeaderHeight)});
    for (auto& [id, pane] : m_panes)
        pane->Move(PaneRect());
}

void CLocalWnd::OnSize(int, int, int)
{
    Layout();
}

bool CLocalWnd::OnEraseBkgnd(gfx::Canvas&)
{
    // Nothing is erased here; OnPaint fills the whole client itself.
    return true;
}

void CLocalWnd::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    Rect client = ClientRect();
    c.FillRect(client, gfx::Rgb(0xFF, 0xFF, 0xFF));
    c.FillRect({0, 0, kColumnWidth, kHeaderHeight}, kHeaderFill);
    // A one-pixel line along the bottom of the 40-pixel band; the title's rect stops above it.
    c.FillRect({0, kHeaderHeight - 1, kColumnWidth, kHeaderHeight}, kHeaderLine);
    c.DrawText(kTitle, {kTitleLeft, 0, kColumnWidth, kHeaderHeight - 1}, TitleFont(), kTitleColor,
               gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextNoPrefix);
}

bool CLocalWnd::OnNotify(WParam, NotifyHeader& header, LResult& result)
{
    result = 0;
    if (header.hwndFrom == m_tree.Handle()) {
        if (header.code == kTvnSelChanged && !m_selecting) {
            auto& nm = reinterpret_cast<TreeNotify&>(header);
            uint64_t pressed = m_tree.LastPressTime();
            // A selection counts as a click only if the tree saw a press less than 500 ms ago. For
            // example, a press at 10000 and the notification at 10300 give 300, so the pane
            // returns to its root; a keyboard move long after the last click gives no root return.
            bool clicked = pressed != 0 && ClockNow() - pressed < kRootReturnMs;
            // The item's data is the pane id that AddPaneItem stored.
            SelectPane(int(nm.dataNew), clicked);
        }
        // Every notification from the tree is treated as handled here.
        return true;
    }
    // A double-click from any other child is passed up as if this window had sent it.
    if (header.code == kNmDblClk) {
        // A file double-clicked in the Open mode: the dialog hears it from
        // this window.
        NotifyHeader nm = header;
        nm.hwndFrom = Handle();
        nm.idFrom = uintptr_t(Id());
        // With no parent, the answer stays 0.
        if (Window* p = Parent())
            result = p->Send(kWmNotify, WParam(Id()), LParam(&nm));
        return true;
    }
    return false;
}

bool CLocalWnd::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    if (message == LocalFindSourceMsg::kMessage) {
        const auto* files = LocalFindSourceMsg::Unpack(wp, lp).files;
        // A message without a file list is answered with no pane.
        result = LocalFindSourceMsg::PackAnswer(files ? FindSourcePane(*files) : nullptr);
        return true;
    }
    return false;
}

CLocalBaseWnd* CLocalWnd::FindSourcePane(const std::vector<std::u16string>& files) const
{
    // The first pane in this order that claims the files wins.
    for (int id : {kPaneCases, kPaneFiles, kPaneNetCases, kPanePlatform})
        if (CLocalBaseWnd* pane = Pane(id); pane && pane->OwnsFiles(files))
            return pane;
    return nullptr;
}

// --- For the Open/Save dialog -----------------------------------------------------------------------

void CLocalWnd::SetOpenMode(bool open)
{
    for (auto& [id, pane] : m_panes)
        pane->SetOpenMode(open);
}

void CLocalWnd::SetTypeFilter(std::u16string_view types)
{
    for (auto& [id, pane] : m_panes)
        pane->SetTypeFilter(types);
}

void CLocalWnd::SetFoldersOnly(bool only)
{
    for (auto& [id, pane] : m_panes)
        pane->SetFoldersOnly(only);
}

bool CLocalWnd::OpenNode(int32_t node)
{
    CLocalCaseWnd* cases = CasePane();
    if (!cases)
        return false;
    // The case pane is shown before the move, so the move to the node happens in the visible pane.
    SelectPane(kPaneCases);
    cases->GoTo(node);
    return true;
}

std::vector<LOCAL_WND_ENTRY> CLocalWnd::SelectedEntries() const
{
    // Empty while no pane is shown.
    return m_current ? m_current->SelectedEntries() : std::vector<LOCAL_WND_ENTRY>{};
}

bool CLocalWnd::TargetFolder(LOCAL_WND_ENTRY& out) const
{
    return m_current && m_current->TargetFolder(out);
}

void CLocalWnd::StopWork()
{
    // The timer goes first, so no tree update starts while the panes wind down.
    KillTimer(kTreeTimer);
    for (auto& [id, pane] : m_panes)
        pane->StopWork();
}

} // namespace vel::evd
