#pragma once
// WM_COPYDATA between processes. A process that gives one of its windows
// to another program (on a command line, "-h 0x%p") hands out the window's
// process handle: the window's handle with the process id above it, so the
// other side knows which process to reach. Each process that does so opens
// an endpoint, a Unix stream socket "gui-<pid>.sock" in the lock folder
// (VEL_LOCK_DIR, else $TMPDIR/velmedia-locks-<uid>), and a thread of its
// own that takes records there and sends them to the window as WM_COPYDATA
// (wParam the sender's process handle, lParam a CopyData record valid
// during the call); the window's answer goes back to the sender.
//
// Record on the wire (little-endian): "VCD1", the target's process handle
// (8 bytes), the sender's (8), the data value (8), the byte count (4), the
// bytes; the answer is "VCDR" and the window's result (8). A record whose
// magic, length or target is wrong, a count above kMaxCopyDataBytes, a
// sender that stalls past a second, or a peer of another user is dropped
// and counted; nothing of it reaches a window, and the endpoint goes on.
//
// States of the endpoint: closed -> open (first EnsureCopyDataEndpoint or
// ProcessHandleOf) -> closed (CloseCopyDataEndpoint, or the process ends,
// which removes the socket file).

#include "Messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel::gui {

inline constexpr uint32_t kMaxCopyDataBytes = 16u << 20;

// The process handle of a window of this process (opens the endpoint).
uint64_t ProcessHandleOf(WindowHandle window);
// Splits a process handle; a plain window handle has process id 0.
struct ProcessWindow
{
    uint32_t pid = 0;
    WindowHandle window = 0;
};
ProcessWindow SplitProcessHandle(uint64_t processHandle);

// Opens this process's endpoint; false when the socket cannot be made.
bool EnsureCopyDataEndpoint();
void CloseCopyDataEndpoint();
std::string CopyDataEndpointPath(uint32_t pid);

// Sends WM_COPYDATA to a window given by its process handle (or a plain
// handle of this process) and returns the window's answer; nullopt when the
// window or its process cannot be reached within `timeoutMs` of real time.
std::optional<LResult> SendCopyData(uint64_t target, uint64_t sender, uintptr_t data, std::string_view bytes,
                                    uint32_t timeoutMs = 5000);

struct CopyDataStats
{
    uint64_t delivered = 0;
    uint64_t malformed = 0; // bad magic or length, cut short, stalled, too large
    uint64_t refused = 0;   // another user, or a target that is not a window of ours
};
CopyDataStats GetCopyDataStats();

} // namespace vel::gui
