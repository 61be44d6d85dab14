/*
 * Runs the sync-settings page. Its list is made and reloaded on init. The link asks a yes/no
 * question and, on yes, deletes every listed setting through the sync store, then refills the
 * list.
 */
#include "CDlgOptionPageSync.h"

#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/EvdMessageBox.h"

#include <vector>

namespace vel::evd {

CDlgOptionPageSync::CDlgOptionPageSync() : CDlgOptionPage(kTemplateId, kIdLink) {}

std::u16string CDlgOptionPageSync::Hint() const
{
    return u"提示：删除后同步将停止。";
}

bool CDlgOptionPageSync::CreateList(const gfx::Rect& rect)
{
    if (!m_list.Create(*this, rect))
        return false;
    m_list.Reload();
    return true;
}

void CDlgOptionPageSync::RunAction()
{
    if (m_list.GetItemCount() == 0)
        return;
    if (AppMessageBox(kMbYesNo | kMbIconQuestion, u"%s", u"您将取消所有同步设置，是否继续？") != kIdYes)
        return;
    // The rows' settings are copied first: the list is filled again below.
    std::vector<EVD_SYNC_CONFIG> configs;
    // Rows are walked from last to first, and rows without a setting are skipped. DeleteConfig's
    // second argument is true only for settings of type 2.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        if (const EVD_SYNC_CONFIG* c = m_list.Config(row))
            configs.push_back(*c);
    for (const EVD_SYNC_CONFIG& c : configs)
        CEVDSyncDb::Instance().DeleteConfig(c.ID, c.TYPE == 2);
    m_list.Reload();
    Redraw();
}

} // namespace vel::evd
