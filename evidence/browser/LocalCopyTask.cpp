#include "LocalCopyTask.h"

#include "evidence/core/CDbgPrint.h"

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
        runner = g_runner;
    }
    if (runner)
        return runner(owner, task);
    EVD_LOG_ERROR(u"no copy engine for task %d", task.code);
    return -1;
}

} // namespace vel::evd
