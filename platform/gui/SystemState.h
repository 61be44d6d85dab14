#pragma once
// The window system's process-wide state, shared by its own sources
// (System.cpp, SystemSend.cpp, SystemLoop.cpp) and by nobody else.

#include "System.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace vel::gui::detail {

constexpr uint32_t kErrorInvalidWindowHandle = 1400;

struct State
{
    RecursiveMutex mu;
    std::unordered_map<WindowHandle, Window*> windows VEL_GUARDED_BY(SystemMutex());
    std::vector<Window*> topLevels VEL_GUARDED_BY(SystemMutex()); // front to back
    WindowHandle nextHandle VEL_GUARDED_BY(SystemMutex()) = 0x10010;
    std::vector<std::shared_ptr<ThreadQueue>> queues VEL_GUARDED_BY(SystemMutex());
    ThreadId nextThreadId VEL_GUARDED_BY(SystemMutex()) = 1;
    InputState input VEL_GUARDED_BY(SystemMutex());
    std::condition_variable_any idle;
    std::shared_mutex targetsMu;
    std::unordered_map<WindowHandle, std::shared_ptr<ThreadQueue>> targets; // under targetsMu
    // Moves on before a target leaves the table, so that a poster's cached
    // look-up (PostTargetOf) is known to be still good while it stands.
    std::atomic<uint64_t> targetsEpoch{1};
    std::atomic<uint64_t> cursor{0}; // packed x, y
};

State& S();

inline uint64_t SteadyMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace vel::gui::detail
