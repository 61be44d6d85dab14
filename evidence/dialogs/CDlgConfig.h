#pragma once
// CDlgConfig ("参数设置"): the library's modal settings dialog, made from
// dialog template 104 in the frame skin child_domodal. An option control
// over the template's hidden placeholder (1011) holds two pages, the
// library folders first, then the sync settings; OK asks every page to
// apply (both accept at once, their changes being stored as they are
// made) and closes, Cancel closes.
//
// The path list tells the dialog (message 9885, wParam the id) when a
// library folder was deleted; the dialog keeps the ids for its caller and
// the path page drops a notice that no longer applies.
//
// Runs on the thread that calls DoModal, which owns its windows.

#include "CDlgOptionPagePath.h"
#include "CDlgOptionPageSync.h"
#include "evidence/skin/ZBButton.h"
#include "evidence/skin/ZBDialogFrame.h"
#include "evidence/skin/ZBOptionCtrl.h"

#include <vector>

namespace vel::evd {

class CDlgConfig : public ZBDialogFrame
{
public:
    static constexpr uint32_t kTemplateId = 104;
    static constexpr int kIdPlaceholder = 1011;
    static constexpr int kIdOptionCtrl = 1012;

    // `data` is the caller's, kept for it; the owner is given to DoModal.
    explicit CDlgConfig(void* data = nullptr);
    ~CDlgConfig() override;

    void* Data() const { return m_data; }
    ZBOptionCtrl& Options() { return m_options; }
    CDlgOptionPagePath& PathPage() { return m_pathPage; }
    CDlgOptionPageSync& SyncPage() { return m_syncPage; }
    // The library folders deleted while the dialog was open.
    const std::vector<int32_t>& DeletedPathIds() const { return m_deletedPaths; }

    // Runs the dialog modally over `owner` (a window handle, 0 for none)
    // and returns the button that closed it.
    static int Run(uintptr_t owner, void* data = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;

private:
    void* m_data;
    ZBOptionCtrl m_options;
    CDlgOptionPagePath m_pathPage;
    CDlgOptionPageSync m_syncPage;
    ZBButton m_ok, m_cancel;
    std::vector<int32_t> m_deletedPaths;
};

} // namespace vel::evd
