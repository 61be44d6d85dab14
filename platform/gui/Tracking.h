#pragma once
// The system's tracking loops, for windows that drag something themselves
// (a splitter bar, a frame that draws its own border, a resize grip).
//
// Both run a local message loop on the calling (the window's) thread with
// the pointer captured by `window`; messages for other windows keep being
// handled, keys are held back, Escape cancels, losing the capture ends.

#include "Window.h"

#include <functional>

namespace vel::gui {

// The loop the frame runs when its caption (edge 0: move) or an edge
// (kWmszLeft ... kWmszBottomRight: size) is dragged: WM_ENTERSIZEMOVE, then
// for every pointer move WM_MOVING or WM_SIZING with the proposed rectangle
// (in the parent's client coordinates for a child window; the handler may
// change it, e.g. keep a splitter on its axis and inside its limits) and the
// move, and WM_EXITSIZEMOVE at the end. Sizes stay within the window's
// minimum and maximum tracking size. Escape puts the window back where it
// was and returns false; releasing the button returns true.
bool RunMoveSizeLoop(Window& window, int edge);

// A bare loop: every pointer message (with its screen point) goes to
// `onPointer` until it returns false (true is returned); Escape calls
// `onCancel` and returns false.
bool TrackPointer(Window& window, const std::function<bool(uint32_t message, Point screen)>& onPointer,
                  const std::function<void()>& onCancel = {});

} // namespace vel::gui
