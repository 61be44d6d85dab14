#pragma once
// CDlgOptionPageSync ("同步设置"): the sync settings, with the link that
// clears them all after a question (an empty list asks nothing). Clearing
// removes the settings from the last to the first through the sync store,
// a platform sync (type 2) with the descriptions of its files.

#include "CDlgOptionPage.h"
#include "evidence/browser/CListCtrlSyncCfg.h"

namespace vel::evd {

class CDlgOptionPageSync : public CDlgOptionPage
{
public:
    static constexpr uint32_t kTemplateId = 3004;
    static constexpr int kIdLink = 3008;

    CDlgOptionPageSync();

    CListCtrlSyncCfg& SyncList() { return m_list; }
    void RunAction() override;

protected:
    std::u16string Hint() const override;
    bool CreateList(const gfx::Rect& rect) override;
    CPJListCtrl* List() override { return &m_list; }

private:
    CListCtrlSyncCfg m_list;
};

} // namespace vel::evd
