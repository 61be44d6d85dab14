#pragma once
// The settings dialog as the library opens it by itself: when it looks for
// the library folder for new data and finds none usable (none configured,
// or none with enough free space), it shows the dialog once, modally, so
// the operator can add one, and then searches once more.
//
// The dialog's windows live in a library built on this one, so the module
// that links both (the EvdExport library, a host, a test) registers how to
// run it. The runner is called on the thread that searched, which waits
// for it, with the application's main window as owner (0: none). Where no
// screen can show a window, the runner returns at once.

#include <cstdint>
#include <functional>

namespace vel::evd {

using SettingsDialogRunner = std::function<void(uintptr_t owner)>;
// An empty runner stops the library from opening the dialog.
void SetSettingsDialogRunner(SettingsDialogRunner runner);

} // namespace vel::evd
