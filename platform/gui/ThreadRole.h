#pragma once
// What the calling thread is to the window system.

namespace vel::gui {

// Whether the calling thread reads messages (a UI thread: it has run a
// message loop or owns windows). Never makes a queue for the thread, so
// any thread may ask, e.g. to decide whether calls meant for it must be
// carried to it through its queue or may reach it directly.
bool IsUiThread();

} // namespace vel::gui
