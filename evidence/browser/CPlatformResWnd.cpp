/*
 * Keeps the file-list pane's toolbar in step with where the platform resources pane stands. Only
 * the file bar is shown. Its create and add buttons and the search box are enabled only inside a
 * folder, and delete only while files are selected.
 */
#include "CPlatformResWnd.h"

#include "CLocalCaseTopToolbarWnd.h"

namespace vel::evd {

using namespace gui;

CPlatformResWnd::CPlatformResWnd() = default;

// The window is destroyed here only if it still exists.
CPlatformResWnd::~CPlatformResWnd()
{
    if (IsWindow())
        Window::Destroy();
}

uint32_t CPlatformResWnd::BandBars() const
{
    return CLocalCaseTopToolbarWnd::kFileBar;
}

void CPlatformResWnd::RefreshToolbarStates()
{
    CLocalCaseTopToolbarWnd* band = Band();
    if (!band)
        return;
    // ShowBars is called only when the bars shown differ from the file bar alone.
    if (band->ShownBars() != CLocalCaseTopToolbarWnd::kFileBar)
        band->ShowBars(CLocalCaseTopToolbarWnd::kFileBar);
    bool folder = !AtRoot();
    ZBToolBar* bar = band->FileBar();
    EnableAnchor(bar, kAnchorCreate, folder);
    EnableAnchor(bar, kAnchorDelete, !SelectedFileInfos().empty());
    EnableAnchor(bar, kAnchorAdd, folder);
    CPJSearchCtrl& search = SearchBox();
    if (search.IsEnabled() != folder)
        search.Enable(folder);
}

} // namespace vel::evd
