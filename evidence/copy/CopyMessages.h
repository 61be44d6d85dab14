#pragma once
// The task window's private messages, as records (the rule and the record
// shape: platform/gui/PrivateMessages.h): what the copy engine's worker
// tells the window it runs under, posted so that the window's own thread
// does the drawing.

#include "evidence/browser/BrowserMessages.h"
#include "platform/gui/PrivateMessages.h"

#include <cstddef>

namespace vel::evd {

// A task row was added (its index in the task).
struct RunRowAddedMsg
{
    static constexpr uint32_t kMessage = gui::kWmApp + 0x160;
    static constexpr const char* kName = "run row added";
    size_t row = 0;

    gui::MessageParams Pack() const { return {gui::WParam(row), 0}; }
    static RunRowAddedMsg Unpack(gui::WParam w, gui::LParam) { return {size_t(w)}; }
    bool operator==(const RunRowAddedMsg&) const = default;
};

// A phase of the task ended in this state (the task's run states).
struct RunPhaseEndedMsg
{
    static constexpr uint32_t kMessage = gui::kWmApp + 0x161;
    static constexpr const char* kName = "run phase ended";
    int32_t state = 0;

    gui::MessageParams Pack() const { return {gui::WParam(state), 0}; }
    static RunPhaseEndedMsg Unpack(gui::WParam w, gui::LParam) { return {int32_t(w)}; }
    bool operator==(const RunPhaseEndedMsg&) const = default;
};

// The worker started (busy) or ended its work.
struct RunWorkerMsg
{
    static constexpr uint32_t kMessage = gui::kWmApp + 0x162;
    static constexpr const char* kName = "run worker";
    bool busy = false;

    gui::MessageParams Pack() const { return {busy ? 1u : 0u, 0}; }
    static RunWorkerMsg Unpack(gui::WParam w, gui::LParam) { return {w != 0}; }
    bool operator==(const RunWorkerMsg&) const = default;
};

using CopyWindowMessages = gui::MessageTable<RunRowAddedMsg, RunPhaseEndedMsg, RunWorkerMsg>;
static_assert(CopyWindowMessages::Unique());
static_assert(CopyWindowMessages::ApartFrom<gui::WindowSystemMessages>() &&
              CopyWindowMessages::ApartFrom<ZBSkinMessages>() &&
              CopyWindowMessages::ApartFrom<BrowserMessages>());

} // namespace vel::evd
