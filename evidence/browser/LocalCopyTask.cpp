/*
 * Hands a copy, move or delete task to a replaceable runner, or by default to the engine's modal
 * task window. The runner is one process-wide slot that SetLocalTaskRunner writes and RunLocalTask
 * reads, both under the same mutex.
 */
#include "LocalCopyTask.h"

#include "evidence/copy/CDlgRun.h"

#include <mutex>

namespace vel::evd {

namespace {

std::mutex g_runnerMutex;
LocalTaskRunner g_runner;

} // namespace

void SetLocalTaskRunner(LocalTaskRunner runner)
{
    std::lock_guard<std::mutex> g(g_runnerMutex);
    g_runner = std::move(runner);
}

int RunLocalTask(gui::Window* owner, const LOCAL_COPY_TASK& task)
{
    LocalTaskRunner runner;
    {
        std::lock_guard<std::mutex> g(g_runnerMutex);
        // The runner is copied under the lock and then called outside it, so the mutex is not held
        // while a task runs.
        runner = g_runner;
    }
    if (runner)
        return runner(owner, task);
    // The engine's task window, run modally over the pane.
    CDlgRun dlg(task.code);
    for (const auto& p : task.paths)
        dlg.AddSourcePath(p);
    for (const auto& n : task.nodes)
        dlg.AddSourceNode(n);
    for (const auto& e : task.entries)
        dlg.AddSourceLocal(e);
    // Even add and move codes (12, 14, 16, 22, 24, 26) name a disk folder as target. Odd codes and
    // 31 take the target node. Code 32 is even but goes to the node branch.
    if (task.code % 2 == 0 && task.code != kTaskDeleteEntries)
        dlg.SetTargetFolder(task.targetFolder);
    else
        dlg.SetTargetNode(task.targetNode);
    return dlg.DoModal(owner);
}

} // namespace vel::evd
