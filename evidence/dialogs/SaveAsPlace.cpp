/*
 * Picks where the Open/Save dialog opens and stores where it last was, through per-mode setting
 * keys in the SEC_EVD section. InitialPlace tries the work case, then the request's start, then
 * the stored view and place, then the default directory, and returns at the first that yields a
 * place. RememberPlace writes the view key and its matching place key together under one lock and
 * transaction.
 */
#include "SaveAsPlace.h"

#include "SaveAsRules.h"
#include "evidence/core/CDbgPrint.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

namespace vel::evd {

namespace {

// The setting keys of one dialog kind: its view, its library node and its computer folder.
struct Keys
{
    const char16_t* wnd;
    const char16_t* node;
    const char16_t* computer;
};

// Only the open mode has its own keys; saving a file and choosing a folder share the LAST_SAVE
// keys.
Keys KeysOf(int mode)
{
    if (mode == kSaveAsModeOpen)
        return {kKeyLastOpenWnd, kKeyLastOpen, kKeyLastOpenComputer};
    return {kKeyLastSaveWnd, kKeyLastSave, kKeyLastSaveComputer};
}

// Fails for ids below 1 or for a node without a disk path; the place is written only on success.
bool LibraryPlace(int32_t id, SAVEAS_PLACE& place)
{
    if (id < 1)
        return false;
    std::u16string path = NodePath(id, true, true);
    if (path.empty())
        return false;
    place = {kSaveAsViewLibrary, id, path};
    return true;
}

// A path that is not an existing directory becomes "", so the computer view opens without a
// folder.
SAVEAS_PLACE ComputerPlace(std::u16string_view path)
{
    std::u16string p = NormalisePath(path);
    if (!p.empty() && !fs::IsDirectory(p))
        p.clear();
    return {kSaveAsViewComputer, -1, p};
}

} // namespace

SAVEAS_PLACE InitialPlace(int mode, const SAVEAS_START& start)
{
    SAVEAS_PLACE place;
    std::u16string dir;
    int32_t id = -1;
    // An id of 0 with a folder opens the computer view at that folder.
    if (WorkCase(dir, id)) {
        if (id >= 1 && LibraryPlace(id, place))
            return place;
        if (id == 0 && !dir.empty())
            return ComputerPlace(dir);
    }
    if (start.given) {
        if (LibraryPlace(start.id, place))
            return place;
        // The folder must exist once normalised; otherwise the stored place is tried next.
        if (start.kind == 1 && !start.path.empty() && fs::IsDirectory(NormalisePath(start.path)))
            return ComputerPlace(start.path);
    }
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    Keys keys = KeysOf(mode);
    std::u16string wnd = db.GetSetting(kSecEvd, keys.wnd, true);
    // A stored node that no longer resolves skips the "1" branch and falls to the default
    // directory.
    if (wnd == u"2" && LibraryPlace(ParseInt(db.GetSetting(kSecEvd, keys.node, true)), place))
        return place;
    if (wnd == u"1") {
        std::u16string last = NormalisePath(db.GetSetting(kSecEvd, keys.computer, true));
        if (!last.empty() && fs::IsDirectory(last))
            return ComputerPlace(last);
    }
    return ComputerPlace(DefaultDirectory());
}

bool RememberPlace(int mode, const SAVEAS_PLACE& place)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    Keys keys = KeysOf(mode);
    // The view and its place belong together.
    CSqliteDbMan::LockScope scope(db, true);
    TransactionHolder tx(db);
    // The chained && skips every later write and the commit once one step fails.
    bool ok = tx.Active();
    if (place.view == kSaveAsViewLibrary) {
        ok = ok && db.SetSetting(kSecEvd, keys.wnd, u"2", false, false) &&
             db.SetSetting(kSecEvd, keys.node, ToString16(place.nodeId), false, false);
    } else {
        ok = ok && db.SetSetting(kSecEvd, keys.wnd, u"1", false, false) &&
             db.SetSetting(kSecEvd, keys.computer, place.path, false, false);
    }
    ok = ok && tx.Commit();
    if (!ok)
        EVD_LOG_WARN(u"the dialog's last place could not be stored");
    return ok;
}

} // namespace vel::evd
