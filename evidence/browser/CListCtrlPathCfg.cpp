/*
 * Lists the library's storage paths from the store's TOTAL / CASE_PATH history and shows how much
 * each path's drive can still hold. Each row owns a heap PATH_CFG_ROW, which FreeRow deletes when
 * the item goes. The capacity cell measures its drive once, on its first paint, and keeps the
 * figures in the row; CapacityText turns those figures into the text and a warning flag. DeleteRow
 * changes the store inside one transaction, tells the dialog, and then rebuilds every row through
 * Reload.
 */
#include "CListCtrlPathCfg.h"

#include "evidence/core/CEVDSqliteDb.h"
#include "platform/base/Strings.h"
#include "platform/shell/ShellInfo.h"

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kPathText = gfx::Rgb(0x3A, 0x5A, 0xD1);
const gfx::Color kNormalText = gfx::Rgb(0x33, 0x33, 0x33);
const gfx::Color kWarningText = gfx::Rgb(0xFF, 0x00, 0x00);
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

void FreeRow(void* p)
{
    delete static_cast<PATH_CFG_ROW*>(p);
}

} // namespace

void CListCtrlPathCfg::InsertColumns()
{
    InsertColumn(0, u"路径", 0, 60, 160);
    InsertColumn(1, u"容量", 0, 60, 145);
}

bool CListCtrlPathCfg::Reload()
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    std::vector<EVD_CFG_HISTORY> paths;
    // The id of the current path comes from the same TOTAL section, so Reload can bold the
    // matching row without another query.
    bool ok = db.ListHistory(u"TOTAL", u"CASE_PATH", paths, true);
    m_currentId = db.GetSettingInt(u"TOTAL", u"CUR_PATH", true);
    FreezeLayout();
    DeleteAllItems();
    for (auto& h : paths) {
        // The item text is the path, and the row data holds a copy of the whole history entry
        // together with the capacity fields, which start unmeasured.
        int row = InsertItem(-1, 0, h.VALUE);
        auto* data = new PATH_CFG_ROW{h};
        SetItemData(row, data, FreeRow);
    }
    UnfreezeLayout();
    return ok;
}

const PATH_CFG_ROW* CListCtrlPathCfg::Row(int row) const
{
    return static_cast<const PATH_CFG_ROW*>(GetItemData(row));
}

// The warning flag starts true so that both early returns report a warning. For example, 512 MiB
// free is below kGiB and gives the "under 1G" text in red. 200 GiB free of 500 clears the flag and
// gives the free and total sizes.
std::u16string CListCtrlPathCfg::CapacityText(const PATH_CFG_ROW& r, bool* warning)
{
    if (warning)
        *warning = true;
    if (r.driveMissing)
        return u"磁盘不存在！";
    if (r.freeBytes < kGiB)
        return Format16(u"不足%dG，已不可用", 1);
    if (warning)
        *warning = false;
    return Format16(u"%s可用，共%s", CfgSizeText(r.freeBytes).c_str(), CfgSizeText(r.totalBytes).c_str());
}

void CListCtrlPathCfg::PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect)
{
    auto* r = static_cast<PATH_CFG_ROW*>(GetItemData(row));
    if (!r)
        return;
    if (col == 0) {
        DrawCellText(canvas, rect, r->history.VALUE, kPathText, r->history.ID == m_currentId);
        return;
    }
    if (!r->measured) {
        // Asked once, when the cell is first shown: a removed drive must not
        // be asked again at every paint.
        r->measured = true;
        if (auto space = shell::GetDriveSpace(r->history.VALUE)) {
            r->freeBytes = space->free;
            r->totalBytes = space->total;
        } else {
            r->driveMissing = true;
        }
    }
    bool warning = false;
    std::u16string text = CapacityText(*r, &warning);
    DrawCellText(canvas, rect, text, warning ? kWarningText : kNormalText);
}

std::u16string CListCtrlPathCfg::DeleteQuestion() const
{
    return u"将删除存储该路径下的文件映射，是否继续？";
}

// All three store steps (the file mappings, the history entry and, when no path is left, the
// current-path setting) commit only when every step succeeded.
void CListCtrlPathCfg::DeleteRow(int row)
{
    const PATH_CFG_ROW* r = Row(row);
    if (!r)
        return;
    int32_t id = r->history.ID;
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    {
        TransactionHolder tx(db);
        bool ok = tx.Active() && db.DeleteByLibPath(id, kPriorityFile, false) && db.DeleteHistory(id, false);
        if (ok) {
            std::vector<EVD_CFG_HISTORY> left;
            db.ListHistory(u"TOTAL", u"CASE_PATH", left, false);
            // With no path left the library has no current path either.
            if (left.empty())
                ok = db.SetSetting(u"TOTAL", u"CUR_PATH", u"", false, false);
        }
        if (ok)
            tx.Commit();
    }
    // The settings dialog is three windows up from the list.
    Window* dialog = Parent() ? Parent()->Parent() : nullptr;
    dialog = dialog ? dialog->Parent() : nullptr;
    if (dialog)
        PostRecord(*dialog, CfgPathDeletedMsg{id});
    Reload();
}

} // namespace vel::evd
