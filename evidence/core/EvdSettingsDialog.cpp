/*
 * Turns a registered dialog runner into the tree's library-root prompt, which calls the runner
 * with the main window as owner; an empty runner clears the prompt.
 */
#include "EvdSettingsDialog.h"

#include "CDbgPrint.h"
#include "EvdMessageBox.h"
#include "EvdTree.h"

namespace vel::evd {

void SetSettingsDialogRunner(SettingsDialogRunner runner)
{
    if (!runner) {
        SetLibraryRootPrompt({});
        return;
    }
    SetLibraryRootPrompt([runner = std::move(runner)] {
        EVD_LOG_INFO(u"no library folder can take new data; opening the settings dialog");
        runner(MainWindow());
    });
}

} // namespace vel::evd
