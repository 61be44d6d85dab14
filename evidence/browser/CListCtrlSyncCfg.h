#pragma once
// CListCtrlSyncCfg: the sync settings in the settings dialog, source path
// and target; a source that no longer exists reads "路径已被删除" in red.
// Deleting one removes it from the sync store, with the descriptions of its
// files for a platform sync (type 2).

#include "CListCtrlCfgBase.h"
#include "evidence/core/CEVDSyncDb.h"

namespace vel::evd {

class CListCtrlSyncCfg : public CListCtrlCfgBase
{
public:
    bool Reload();
    const EVD_SYNC_CONFIG* Config(int row) const;

protected:
    void InsertColumns() override;
    std::u16string DeleteQuestion() const override;
    void DeleteRow(int row) override;
    void PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect) override;
};

} // namespace vel::evd
