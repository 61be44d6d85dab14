#pragma once
// CDlgRun: the task window of a copy, move or delete task. A library window
// builds one with an operation code (CRunTask.h), fills the sources and the
// target, and runs it modally:
//
//   CDlgRun dlg(kRunAddPathsToNode);
//   dlg.AddSourcePath(u"D:\\in\\a.mp4");
//   dlg.SetTargetNode(caseId);
//   dlg.DoModal(this);   // kIdOk when the task finished, else kIdCancel
//
// The window shows the caption of its code ("添加", "移动", "删除"), the
// runner window with the task list, and two buttons: start ("开 始"; "完 成"
// after a run without failures, "重 试" after one with failures) and cancel.
//
// Flow (states of CRunTask):
//   open: the preparation lists the rows on a worker (state 1), the list
//         reading "正在加载文件列表，请稍后..." meanwhile;
//   2:    an add or move starts by itself 200 ms later (timer 103); a
//         delete waits for the start button;
//   3:    the execution runs on a worker; the list repaints every 500 ms
//         (timer 101);
//   4:    closes by itself 200 ms later (timer 102) unless cancelled;
//   5:    the start button ("重 试") runs the rows not yet "OK" again.
// Start closes the window in state 4 or when there are no rows. Cancel
// closes it in states 2, 4 and 5; otherwise it sets the cancel flag and
// waits for the worker (handling messages meanwhile) with both buttons
// disabled.
//
// Threads: the worker tells the window what happened by posted messages
// (rows added, phase ended, worker ended); it updates list entries itself
// under the list's row mutex. Everything else runs on the window's thread.

#include "evidence/browser/CListCtrlLocalFile.h"
#include "evidence/copy/CLocalRunWnd.h"
#include "evidence/copy/CRunTask.h"
#include "evidence/skin/ZBButton.h"
#include "evidence/skin/ZBDialogFrame.h"

#include <deque>
#include <memory>
#include <mutex>

namespace vel::evd {

class CDlgRun : public ZBDialogFrame, private CRunObserver
{
public:
    static constexpr int kIdStart = 1;  // the dialog's OK
    static constexpr int kIdCancel = 2; // the dialog's Cancel
    static constexpr uintptr_t kTimerRepaint = 101;
    static constexpr uintptr_t kTimerClose = 102;
    static constexpr uintptr_t kTimerExecute = 103;

    // The skin loader: null takes the shared one.
    explicit CDlgRun(int32_t code, ZBSkinLoader* loader = nullptr);
    ~CDlgRun() override;

    // Sources (by code: disk paths for x1/x2, library nodes for x5/x6/31,
    // local entries for x3/x4/32) and the target, before DoModal.
    void AddSourcePath(std::u16string path) { m_task.AddPath(std::move(path)); }
    void AddSourceNode(const EVD_FILE_INFO& node) { m_task.AddNode(node); }
    void AddSourceLocal(const LOCAL_FILE_INFO& entry);
    void SetTargetNode(int32_t id) { m_task.SetTargetNode(id); }
    void SetTargetFolder(std::u16string folder) { m_task.SetTargetFolder(std::move(folder)); }

    int32_t Code() const { return m_task.Code(); }
    CRunTask& Task() { return m_task; }
    CListCtrlRun& List() { return m_runWnd.List(); }
    CLocalRunWnd& RunWnd() { return m_runWnd; }
    ZBButton& StartButton() { return m_start; }
    ZBButton& CancelButton() { return m_cancel; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(uintptr_t id) override;
    void OnSize(int kind, int cx, int cy) override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;

private:
    // CRunObserver, on the worker thread.
    void OnRowAdded(size_t row) override;
    void OnRowChanged(size_t row) override;
    void OnWorkerBusy(bool busy) override;
    void OnPhaseEnded(int32_t state) override;

    void StartExecution();
    void Layout();
    RUN_LIST_ITEM* EntryOf(size_t row);

    ZBSkinLoader* m_loader;
    CRunTask m_task;
    CLocalRunWnd m_runWnd;
    ZBButton m_start;
    ZBButton m_cancel;
    // One list entry per task row, made by the worker as it adds rows;
    // stable addresses (the list keeps pointers to them).
    std::mutex m_entriesMutex;
    std::deque<std::unique_ptr<RUN_LIST_ITEM>> m_entries;
    bool m_waiting = false; // the cancel button waits for the worker
};

} // namespace vel::evd
