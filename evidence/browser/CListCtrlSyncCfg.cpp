/*
 * Shows the stored sync configurations as source and target rows, rebuilding every row from
 * CEVDSyncDb on each Reload. Each row owns a heap copy of its configuration, released through
 * FreeConfig. PaintCell draws a row in red when its source text is the "path gone" marker.
 * DeleteRow removes the row's configuration from the store and then reloads.
 */
#include "CListCtrlSyncCfg.h"

#include "platform/fs/FileSystem.h"

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kText = gfx::Rgb(0x3A, 0x5A, 0xD1);
const gfx::Color kGoneText = gfx::Rgb(0xE3, 0x00, 0x00);
// Reload writes this marker in place of a missing source path, and PaintCell recognises gone rows
// by comparing the cell text with it.
constexpr std::u16string_view kPathGone = u"路径已被删除";

void FreeConfig(void* p)
{
    delete static_cast<EVD_SYNC_CONFIG*>(p);
}

} // namespace

void CListCtrlSyncCfg::InsertColumns()
{
    InsertColumn(0, u"源路径", 0, 60, 160);
    InsertColumn(1, u"目标", 0, 60, 145);
}

bool CListCtrlSyncCfg::Reload()
{
    std::vector<EVD_SYNC_CONFIG> configs;
    bool ok = CEVDSyncDb::Instance().AllConfigs(configs);
    FreezeLayout();
    DeleteAllItems();
    for (auto& c : configs) {
        bool exists = fs::Exists(c.SRC);
        int row = InsertItem(-1, 0, exists ? std::u16string(c.SRC) : std::u16string(kPathGone));
        SetItemText(row, 1, c.DST);
        // The row keeps its own copy of the configuration, released by FreeConfig when the row is
        // deleted, so Config() can return it after `configs` goes out of scope.
        SetItemData(row, new EVD_SYNC_CONFIG(c), FreeConfig);
    }
    // The rows are still filled when AllConfigs fails; `ok` only reports the failure to the
    // caller.
    UnfreezeLayout();
    return ok;
}

const EVD_SYNC_CONFIG* CListCtrlSyncCfg::Config(int row) const
{
    return static_cast<const EVD_SYNC_CONFIG*>(GetItemData(row));
}

void CListCtrlSyncCfg::PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect)
{
    bool gone = GetItemText(row, 0) == kPathGone;
    DrawCellText(canvas, rect, GetItemText(row, col), gone ? kGoneText : kText);
}

std::u16string CListCtrlSyncCfg::DeleteQuestion() const
{
    return u"您将取消该同步设置，是否继续？";
}

void CListCtrlSyncCfg::DeleteRow(int row)
{
    const EVD_SYNC_CONFIG* c = Config(row);
    if (!c)
        return;
    // The second argument is true only for a type 2 configuration.
    CEVDSyncDb::Instance().DeleteConfig(c->ID, c->TYPE == 2);
    // Reload deletes every row, so the pointer `c` and any row index are stale after this line.
    Reload();
}

} // namespace vel::evd
