/*
 * Renames disk entries, links folders into the local files pane and unlinks them, and keeps the
 * sync bookkeeping in step: the sync database's configurations and the sync documents on disk. A
 * rename first changes the disk. It then updates the entry for the file in each covering
 * configuration's sync document, and finally moves the source of each configuration that lay
 * inside a renamed folder. An unlink walks the folder's tree deleting sync documents, removes the
 * configurations at or below it, and only then drops the history entry. Paths are compared in
 * their Normalised form.
 */
#include "LocalFileOps.h"

#include "DiskAreas.h"
#include "evidence/core/CDbgPrint.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/base/Time.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/shell/ShellInfo.h"

namespace vel::evd {

namespace {

// Sync states of an entry (the transfer component sets the others).
constexpr int32_t kSyncDone = 1;
constexpr int32_t kSyncRunning = 3;
constexpr int32_t kSyncFailed = 9;

// Trims, turns "/" into "\" and strips trailing separators, keeping a lone "\"; " D:/v/a/ "
// becomes "D:\v\a", and "C:\" becomes "C:".
std::u16string Normalised(std::u16string_view path)
{
    std::u16string p = ReplaceAll(Trim(path), u"/", u"\\");
    while (p.size() > 1 && p.back() == u'\\')
        p.pop_back();
    return p;
}

// Visits `dir` first and then each subdirectory depth first, skipping ".evd" directories. Below
// depth 128 a directory is still visited but not descended into.
void ForEachDirectory(const std::u16string& dir, const std::function<void(const std::u16string&)>& fn,
                      int depth = 0)
{
    fn(dir);
    if (depth > 128)
        return;
    for (auto& e : fs::List(fs::Join(dir, u"*.*")))
        if (e.info.isDirectory && !EqualsIgnoreCase(e.name, u".evd"))
            ForEachDirectory(fs::Join(dir, e.name), fn, depth + 1);
}

void DeleteSyncDocuments(const std::u16string& tree, const EVD_SYNC_CONFIG& config)
{
    ForEachDirectory(tree, [&](const std::u16string& dir) {
        std::u16string doc = SyncDescriptionPath(dir, config.USER, config.ID);
        // The document's attributes are reset to normal first, so a read-only document can still
        // be deleted. A failure is only logged, and the walk goes on.
        if (!doc.empty() && fs::Exists(doc)) {
            fs::SetAttributes(doc, fs::kAttrNormal);
            if (!fs::DeleteFile(doc))
                EVD_LOG_WARN(u"sync document %s could not be deleted", doc.c_str());
        }
    });
}

// A renamed file keeps its sync entry: the entry follows the new name and a
// finished or failed transfer is due again. The entry's status, or -1 when
// the document has no entry for the file.
int32_t RenameSyncEntry(const std::u16string& dir, const EVD_SYNC_CONFIG& config, std::u16string_view oldName,
                        std::u16string_view newName)
{
    std::u16string path = SyncDescriptionPath(dir, config.USER, config.ID);
    if (path.empty() || !fs::Exists(path))
        return -1;
    CSyncXml doc;
    if (!doc.Load(path))
        return -1;
    ZBXMLElement* entry = doc.FindByName(oldName);
    if (!entry)
        return -1;
    // Done (1) and failed (9) become running (3); any other status is kept. The status is returned
    // even when the save below fails.
    int32_t status = ParseInt(entry->GetAttributeValue(u"status"));
    if (status == kSyncDone || status == kSyncFailed)
        status = kSyncRunning;
    entry->SetAttribute(u"srcCurName", newName);
    entry->SetAttribute(u"status", ToString16(status));
    if (!doc.Save())
        EVD_LOG_ERROR(u"sync document %s could not be saved", path.c_str());
    return status;
}

} // namespace

std::u16string CheckEntryName(std::u16string_view name)
{
    if (name.empty())
        return u"名称不可为空！";
    if (name.find_first_of(u"\\/:*?\"<>|") != std::u16string_view::npos)
        return u"文件名不能包含下列字符 \\/:*?\"<>|";
    // A name that CleanupName rejects or changes in any way is refused, even if it passed the
    // character check.
    auto clean = shell::CleanupName(name);
    if (!clean || *clean != name)
        return u"名称不合法！";
    return {};
}

bool IsAtOrBelow(std::u16string_view path, std::u16string_view dir)
{
    std::u16string p = Normalised(path), d = Normalised(dir);
    if (d.empty() || p.size() < d.size() || !StartsWithIgnoreCase(p, d))
        return false;
    // The prefix must end on a component boundary. "C:\ab" is not below "C:\a", but "C:\a\b" is.
    // Dir "C:\" normalises to "C:", so "C:\x" matches through the "\" at index 2.
    return p.size() == d.size() || d.back() == u'\\' || p[d.size()] == u'\\';
}

std::u16string RenameDiskEntry(LOCAL_FILE_INFO& info, std::u16string_view text, bool& renamed)
{
    renamed = false;
    if (text.empty())
        return {};
    // Surrounding spaces are trimmed before the checks, so they never make a name invalid.
    std::u16string name = Trim(text);
    if (std::u16string error = CheckEntryName(name); !error.empty())
        return error;
    // The compare is case-sensitive, so only an identical name ends silently here.
    if (name == info.name)
        return {};
    std::u16string dir = fs::RemoveLastComponent(info.path);
    std::u16string oldPath = info.path;
    std::u16string newPath = fs::Join(dir, name);
    if (fs::Exists(newPath))
        return u"名称已存在！";
    bool folder = info.kind == kKindFolder || info.kind == kKindCase;
    // An existing directory is moved with fs::MoveFile and a file through CCacheUtil::RenameFile,
    // where nonzero means success. If the old path is gone, a folder or case entry is recreated
    // under the new name (CreateDirectory returns 0 on success); a missing file is refused.
    if (fs::Exists(oldPath)) {
        bool ok = fs::IsDirectory(oldPath) ? fs::MoveFile(oldPath, newPath)
                                           : CCacheUtil::RenameFile(oldPath, newPath) != 0;
        if (!ok)
            return u"修改名称失败，权限不足！";
    } else if (folder) {
        if (fs::CreateDirectory(newPath) != 0)
            return u"创建文件夹失败！";
    } else {
        return u"修改名称失败，权限不足！";
    }

    // The sync bookkeeping follows the new name.
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    std::vector<EVD_SYNC_CONFIG> configs;
    sync.AllConfigs(configs);
    // Each configuration covering the old path is handled. A folder's state becomes running
    // without touching any document. A file's entry is renamed in the sync document of its parent
    // directory. Only the configuration the entry shows (syncCfgId) updates info.syncState, and -1
    // (no entry) leaves it unchanged.
    for (auto& config : configs) {
        if (!IsAtOrBelow(oldPath, config.SRC))
            continue;
        int32_t state = folder ? kSyncRunning : RenameSyncEntry(dir, config, info.name, name);
        if (state >= 0 && config.ID == info.syncCfgId)
            info.syncState = state;
    }
    if (folder) {
        std::vector<EVD_SYNC_CONFIG> below;
        sync.ConfigsCovering(oldPath, below);
        for (auto& config : below) {
            if (!IsAtOrBelow(config.SRC, oldPath))
                continue;
            // Old "D:\v\a", new "D:\v\b" and source "D:\v\a\x" give "D:\v\b\x". Both sides are
            // normalised, so a trailing separator in either does not shift the cut.
            config.SRC = newPath + Normalised(config.SRC).substr(Normalised(oldPath).size());
            if (!sync.UpdateConfig(config))
                EVD_LOG_ERROR(u"sync configuration %d could not follow the rename", config.ID);
        }
    }
    info.path = newPath;
    info.name = name;
    // Only the first 19 characters of the local timestamp are kept; if the stat fails the old time
    // stays.
    if (auto st = fs::Stat(newPath))
        info.modified = LocalTimestamp16(st->lastWrite).substr(0, 19);
    renamed = true;
    return {};
}

std::u16string LinkLocalFolder(std::u16string_view dir)
{
    if (IsDriveRoot(dir))
        return u"不可映射磁盘根目录！";
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    std::vector<EVD_CFG_HISTORY> links;
    db.ListHistory(kSecLocal, kKeyLocalDir, links, true);
    // Links are compared case-insensitively after normalising, so "D:\x\" and "d:/x" are one link;
    // a duplicate returns "" and adds nothing.
    for (auto& h : links)
        if (EqualsIgnoreCase(Normalised(h.VALUE), Normalised(dir)))
            return {};
    if (!db.AddHistory(kSecLocal, kKeyLocalDir, dir, true))
        return u"添加配置失败！";
    return {};
}

bool UnlinkLocalFolder(std::u16string_view dir, int32_t historyId)
{
    std::u16string folder(dir);
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    std::vector<EVD_SYNC_CONFIG> configs;
    sync.AllConfigs(configs);
    for (auto& config : configs) {
        // "above" means the configuration's source is this folder or one of its ancestors; "below"
        // means it lies inside the folder, or is the folder itself. Both lose their documents in
        // this tree, but only those below lose the configuration.
        bool above = IsAtOrBelow(folder, config.SRC);
        bool below = IsAtOrBelow(config.SRC, folder);
        if (!above && !below)
            continue;
        DeleteSyncDocuments(folder, config);
        if (below && !sync.DeleteConfig(config.ID, false))
            EVD_LOG_ERROR(u"sync configuration %d could not be removed", config.ID);
    }
    // The result reflects only the history deletion; sync clean-up failures are logged and do not
    // change it.
    return CEVDSqliteDb::Instance().DeleteHistory(historyId, true);
}

} // namespace vel::evd
