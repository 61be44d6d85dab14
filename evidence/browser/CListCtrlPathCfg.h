#pragma once
// CListCtrlPathCfg: the library's storage paths in the settings dialog,
// each with what its drive can still hold. The current path is bold. A
// path whose drive is gone, or has under 1 GiB free, says so in red.
// Deleting a path removes the files filed under it from the library and
// its entry, and tells the settings dialog (message 9885 with the id).

#include "BrowserMessages.h"
#include "CListCtrlCfgBase.h"
#include "evidence/core/EvdRecords.h"

#include <optional>

namespace vel::evd {

struct PATH_CFG_ROW
{
    EVD_CFG_HISTORY history; // TOTAL / CASE_PATH: ID and the path
    bool measured = false;
    bool driveMissing = false;
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

class CListCtrlPathCfg : public CListCtrlCfgBase
{
public:
    // Reads the paths and the current path id from the store.
    bool Reload();
    int CurrentPathId() const { return m_currentId; }
    const PATH_CFG_ROW* Row(int row) const;
    // The capacity cell's text and whether it is a warning.
    static std::u16string CapacityText(const PATH_CFG_ROW& row, bool* warning = nullptr);

protected:
    void InsertColumns() override;
    std::u16string DeleteQuestion() const override;
    void DeleteRow(int row) override;
    void PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect) override;

private:
    int32_t m_currentId = -1;
};

} // namespace vel::evd
