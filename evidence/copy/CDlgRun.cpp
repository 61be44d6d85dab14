/*
 * The task window ties a CRunTask to a list and two buttons. OnInitDialog creates the children and
 * starts the preparation. The worker's observer callbacks store list entries and post messages,
 * and OnMessage turns those into button states and timers that start execution or close the
 * window. OnOK and OnCancel act on the task's current state. The per-row entries are the state
 * shared between the worker and the window thread, guarded by m_entriesMutex.
 */
#include "CDlgRun.h"

#include "CopyMessages.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/gui/MessageLoop.h"

namespace vel::evd {

using namespace gui;

namespace {

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kMargin = 10;
// The bottom band holds the buttons: 26 plus two margins of 10, giving 46 pixels.
constexpr int kBandHeight = kButtonHeight + 2 * kMargin;

} // namespace

CDlgRun::CDlgRun(int32_t code, ZBSkinLoader* loader)
    : m_loader(loader ? loader : &ZBSkinLoader::Shared()), m_task(code)
{
    // The frame skin is applied only when the loader has loaded; the buttons load theirs
    // regardless. The window starts as a resizable 640x420 popup.
    if (m_loader->IsLoaded())
        LoadSkin(m_loader, u"child_resize");
    m_start.LoadSkin(m_loader, u"button_ok_white");
    m_cancel.LoadSkin(m_loader, u"button_cancel_white");
    SetCreateParams({0, 0, 640, 420},
                    kWsPopup | kWsClipChildren | kWsClipSiblings | kWsSysMenu | kWsThickFrame, 0,
                    RunCaption(code));
    m_task.SetObserver(this);
}

CDlgRun::~CDlgRun()
{
    // The worker is cancelled and awaited before the observer is detached, so no callback can
    // reach the window after it is gone.
    m_task.Cancel();
    m_task.Wait();
    m_task.SetObserver(nullptr);
}

void CDlgRun::AddSourceLocal(const LOCAL_FILE_INFO& entry)
{
    m_task.AddLocal({entry.path, entry.name, entry.kind});
}

bool CDlgRun::OnInitDialog()
{
    SetText(RunCaption(Code()));
    // Children are made at the origin, and Layout gives them their places. Start stays disabled
    // until the worker reports it is idle. A failed preparation shows a message but leaves the
    // window open.
    m_runWnd.Create(*this, Rect::FromXYWH(0, 0, 100, 100));
    m_start.Create(*this, Rect::FromXYWH(0, 0, kButtonWidth, kButtonHeight), kWsVisible | kWsTabStop,
                   kIdStart, u"开 始");
    m_cancel.Create(*this, Rect::FromXYWH(0, 0, kButtonWidth, kButtonHeight), kWsVisible | kWsTabStop,
                    kIdCancel, u"取 消");
    m_start.SetFont(Font(), false);
    m_cancel.SetFont(Font(), false);
    List().SetLoading(true);
    m_start.Enable(false);
    if (!m_task.StartPrepare())
        AppMessageBox(kMbOk | kMbIconError, u"%s", kRunNoResources);
    return true;
}

void CDlgRun::OnSize(int kind, int cx, int cy)
{
    ZBDialogFrame::OnSize(kind, cx, cy);
    Layout();
}

void CDlgRun::Layout()
{
    if (!m_runWnd.IsWindow())
        return;
    // The skin's client area (below the caption, inside the borders), in
    // client coordinates.
    Rect ci = ClientRectInWindow();
    // The skin's client rect is in window coordinates and is shifted by the client area's offset.
    // An empty result falls back to the whole client rect.
    Rect area = SkinLoaded() ? Skin().ClientRect().Offset(-ci.left, -ci.top) : ClientRect();
    if (area.IsEmpty())
        area = ClientRect();
    // The runner fills the area above the band, and the max keeps its height from going negative.
    // With area {0,0,640,420} the runner ends at y 374, cancel sits at x 550, y 384, and start at
    // x 460.
    Rect runner{area.left, area.top, area.right, std::max(area.top, area.bottom - kBandHeight)};
    m_runWnd.SetPos(0, runner.left, runner.top, runner.Width(), runner.Height(),
                    kSwpNoZOrder | kSwpNoActivate);
    int y = area.bottom - kMargin - kButtonHeight;
    int x = area.right - kMargin - kButtonWidth;
    m_cancel.SetPos(0, x, y, kButtonWidth, kButtonHeight, kSwpNoZOrder | kSwpNoActivate);
    m_start.SetPos(0, x - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight,
                   kSwpNoZOrder | kSwpNoActivate);
}

RUN_LIST_ITEM* CDlgRun::EntryOf(size_t row)
{
    std::lock_guard lock(m_entriesMutex);
    // Rows not yet added, or holes left by a resize, give null. Entries live on the heap, so the
    // returned pointer stays valid after the lock and as the deque grows.
    return row < m_entries.size() ? m_entries[row].get() : nullptr;
}

// --- Worker side ------------------------------------------------------------------------------

void CDlgRun::OnRowAdded(size_t row)
{
    RUN_ROW r = m_task.Row(row);
    // The file count reaches the entry when it starts: a pending entry
    // shows no bar.
    auto entry =
        std::make_unique<RUN_LIST_ITEM>(RUN_LIST_ITEM::Make(r.kind, r.name, r.path, r.sizeText, r.location));
    {
        std::lock_guard lock(m_entriesMutex);
        // A row may arrive beyond the current size. The gap is filled with null entries until
        // their rows come.
        if (m_entries.size() <= row)
            m_entries.resize(row + 1);
        m_entries[row] = std::move(entry);
    }
    // Only the window thread adds the entry to the list, after this posted message.
    PostRecord(*this, RunRowAddedMsg{row});
}

void CDlgRun::OnRowChanged(size_t row)
{
    RUN_LIST_ITEM* entry = EntryOf(row);
    if (!entry)
        return;
    // Progress goes straight into the list entry on the worker thread without a message. It
    // reaches the screen through the repaint timer.
    RUN_PROGRESS r = m_task.Progress(row);
    List().UpdateEntry(entry, r.status, r.filesDone, r.filesAll, r.bytesDone, r.bytesAll);
}

void CDlgRun::OnWorkerBusy(bool busy)
{
    PostRecord(*this, RunWorkerMsg{busy});
}

void CDlgRun::OnPhaseEnded(int32_t state)
{
    PostRecord(*this, RunPhaseEndedMsg{state});
}

// --- Window side ------------------------------------------------------------------------------

bool CDlgRun::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    switch (message) {
    case RunRowAddedMsg::kMessage:
        if (RUN_LIST_ITEM* entry = EntryOf(RunRowAddedMsg::Unpack(wp, lp).row))
            List().AddEntry(entry);
        result = 0;
        return true;
    case RunWorkerMsg::kMessage:
        // While the cancel button waits for the worker, start stays disabled even if the worker
        // reports idle.
        m_start.Enable(!RunWorkerMsg::Unpack(wp, lp).busy && !m_waiting);
        result = 0;
        return true;
    case RunPhaseEndedMsg::kMessage: {
        const int32_t state = RunPhaseEndedMsg::Unpack(wp, lp).state;
        if (state == kRunPrepared) {
            List().SetLoading(false);
            // After preparation an add or move is scheduled to start, unless the task was
            // cancelled; a delete waits for the start button.
            if (!IsDeleteCode(Code()) && !m_task.Cancelled())
                SetTimer(kTimerExecute, 200);
        } else {
            KillTimer(kTimerRepaint);
            List().Invalidate(false);
            // Any failed row, or a failed phase, labels start "重 试"; otherwise it reads "完 成".
            m_start.SetText(m_task.FailureCount() > 0 || state == kRunFailed ? u"重 试" : u"完 成");
            if (state == kRunFinished && !m_task.Cancelled())
                SetTimer(kTimerClose, 200);
        }
        result = 0;
        return true;
    }
    default:
        return ZBDialogFrame::OnMessage(message, wp, lp, result);
    }
}

void CDlgRun::StartExecution()
{
    m_start.Enable(false);
    // If StartExecute refuses while a worker still runs, nothing is shown. Start remains disabled
    // until the worker reports it is idle.
    if (!m_task.StartExecute()) {
        if (!m_task.WorkerRunning())
            AppMessageBox(kMbOk | kMbIconError, u"%s", kRunNoResources);
        return;
    }
    SetTimer(kTimerRepaint, 500);
}

void CDlgRun::OnTimer(uintptr_t id)
{
    switch (id) {
    case kTimerRepaint:
        List().Invalidate(false);
        break;
    case kTimerClose:
        KillTimer(kTimerClose);
        EndDialog(kIdOk);
        break;
    case kTimerExecute:
        // The timer fires once. Execution starts only if the state is still prepared, since start
        // or cancel may have acted in between.
        KillTimer(kTimerExecute);
        if (m_task.State() == kRunPrepared)
            StartExecution();
        break;
    default:
        ZBDialogFrame::OnTimer(id);
    }
}

void CDlgRun::OnOK()
{
    if (!m_start.IsEnabled())
        return; // Enter while a worker runs
    int32_t state = m_task.State();
    // A finished task, or one with no rows, closes. Prepared or failed (a retry) runs. Other
    // states do nothing.
    if (state == kRunFinished || m_task.RowCount() == 0) {
        KillTimer(kTimerClose);
        EndDialog(kIdOk);
        return;
    }
    if (state == kRunPrepared || state == kRunFailed)
        StartExecution();
}

void CDlgRun::OnCancel()
{
    int32_t state = m_task.State();
    // In prepared, finished or failed state with no worker running, the window closes at once.
    if (state == kRunPrepared || state == kRunFinished || state == kRunFailed) {
        if (!m_task.WorkerRunning()) {
            KillTimer(kTimerExecute);
            KillTimer(kTimerClose);
            EndDialog(kIdCancel);
            return;
        }
    }
    m_task.Cancel();
    if (!m_task.WorkerRunning())
        return;
    m_waiting = true;
    m_start.Enable(false);
    m_cancel.Enable(false);
    // A nested message loop waits for the worker with both buttons disabled. Afterwards the task
    // is marked cancelled and the window stays open with the buttons enabled again.
    PumpUntil([&] { return !m_task.WorkerRunning(); });
    m_task.MarkCancelled();
    m_waiting = false;
    KillTimer(kTimerExecute);
    m_start.Enable(true);
    m_cancel.Enable(true);
}

} // namespace vel::evd
