/*
 * Implements the sync store on top of CSqliteDbMan: Open finds evd_sync.db in the library data
 * folder (or takes the given path) and creates or upgrades its two tables from Schema, and Close
 * closes it and copies it to evd_sync.db.bak. Every read of SyncConfig goes through QueryConfigs,
 * which takes the lock and maps each row with ConfigFromRow; GetConfig and ConfigOfPath keep only
 * the first row and set out.ID to -1 when there is none. Each write takes the lock for its own
 * statement, and DeleteConfig puts its two deletes in one transaction. Before Open succeeds there
 * is no connection, so Prepare returns null and every call reports failure.
 */
#include "CEVDSyncDb.h"

#include "CDbgPrint.h"
#include "EvdDataFolder.h"
#include "platform/base/Strings.h"

namespace vel::evd {

namespace {

// Relies on SELECT * returning ID, TYPE, USER, PLATFORM, SRC, DST in that order, the order the
// Schema statement creates.
EVD_SYNC_CONFIG ConfigFromRow(const SqlRow& r)
{
    // Integer columns are read as text and converted, so a value stored as
    // text reads the same as one stored as a number.
    EVD_SYNC_CONFIG c;
    c.ID = ParseInt(r.Text(0));
    c.TYPE = ParseInt(r.Text(1));
    c.USER = r.Text(2);
    c.PLATFORM = r.Text(3);
    c.SRC = r.Text(4);
    c.DST = r.Text(5);
    return c;
}

// The LIKE pattern for "below this directory": the path taken literally,
// then a backslash and the wildcard.
std::u16string BelowPattern(std::u16string_view path)
{
    std::u16string p;
    for (char16_t c : path) {
        // '|' is the escape character named by ESCAPE '|' in ConfigsCovering, so '%', '_' and '|'
        // itself match only literally.
        if (c == u'%' || c == u'_' || c == u'|')
            p.push_back(u'|');
        p.push_back(c);
    }
    // The backslash is not special here because the escape is '|', so only paths strictly below
    // match; for example, u"C:\a_b" becomes u"C:\a|_b\%".
    return p + u"\\%";
}

} // namespace

CEVDSyncDb& CEVDSyncDb::Instance()
{
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static CEVDSyncDb instance;
    return instance;
}

CEVDSyncDb::CEVDSyncDb() : CSqliteDbMan(u"EVDSyncDb_Lock") {}

CEVDSyncDb::~CEVDSyncDb() = default;

const std::vector<SchemaStep>& CEVDSyncDb::Schema()
{
    // CreateSchema follows each create statement with an ALTER TABLE add for every listed column.
    // An older file gains any column it lacks, and the alters for columns it already has fail and
    // are ignored.
    static const std::vector<SchemaStep> steps = {
        {u"Create Table if not exists SyncConfig (ID integer PRIMARY KEY AutoIncrement, TYPE integer, USER "
         u"char(64), PLATFORM VARCHAR(512), SRC VARCHAR(8192), DST VARCHAR(8192))",
         u"SyncConfig",
         {{u"ID", u"int"},
          {u"TYPE", u"int"},
          {u"USER", u"char(64)"},
          {u"PLATFORM", u"VARCHAR(512)"},
          {u"SRC", u"VARCHAR(8192)"},
          {u"DST", u"VARCHAR(8192)"}}},
        {u"Create Table if not exists SyncInfo (ID integer PRIMARY KEY AutoIncrement, CFGID integer, "
         u"EVDFILEID "
         u"integer, XML VARCHAR(8192))",
         u"SyncInfo",
         {{u"ID", u"int"}, {u"CFGID", u"int"}, {u"EVDFILEID", u"int"}, {u"XML", u"VARCHAR(8192)"}}},
    };
    return steps;
}

bool CEVDSyncDb::Open(std::u16string_view path)
{
    // The folder must exist first, because SQLITE_OPEN_CREATE creates the file but not missing
    // directories.
    EnsureLibraryDataFolder();
    std::u16string dbPath =
        path.empty() ? Format16(u"%s\\evd_sync.db", LibraryDataFolder().c_str()) : std::u16string(path);
    // If the tables cannot be created, the connection is closed again, so a failed Open leaves the
    // store closed.
    return OpenWithSchema(dbPath, Schema());
}

bool CEVDSyncDb::Close()
{
    return CloseWithBackup();
}

bool CEVDSyncDb::QueryConfigs(std::u16string_view sql, const SqlParams& params,
                              std::vector<EVD_SYNC_CONFIG>& out)
{
    LockScope lock(*this, true);
    // Rows are appended to out, which is not cleared first.
    return Query(sql, params, [&](const SqlRow& r) {
        out.push_back(ConfigFromRow(r));
        return true;
    });
}

bool CEVDSyncDb::GetConfig(int32_t id, EVD_SYNC_CONFIG& out)
{
    std::vector<EVD_SYNC_CONFIG> found;
    QueryConfigs(u"SELECT * FROM SyncConfig f WHERE f.id = ?", {int64_t(id)}, found);
    if (found.empty()) {
        // Only ID is touched on a miss; the other fields keep whatever the caller had.
        out.ID = -1;
        return false;
    }
    out = found.front();
    return true;
}

bool CEVDSyncDb::ConfigsOfUser(std::u16string_view user, std::u16string_view platform,
                               std::vector<EVD_SYNC_CONFIG>& out)
{
    // COLLATE NOCASE applies only to the PLATFORM comparison; USER must match exactly.
    return QueryConfigs(u"SELECT * FROM SyncConfig f WHERE f.USER = ?  AND f.PLATFORM = ? COLLATE NOCASE",
                        {std::u16string(user), std::u16string(platform)}, out);
}

bool CEVDSyncDb::AllConfigs(std::vector<EVD_SYNC_CONFIG>& out)
{
    // AUTOINCREMENT ids only grow, so ordering by ID gives creation order.
    return QueryConfigs(u"SELECT * FROM SyncConfig f ORDER BY f.ID", {}, out);
}

bool CEVDSyncDb::ConfigsCovering(std::u16string_view path, std::vector<EVD_SYNC_CONFIG>& out)
{
    // The collation applies only to the '=' test. SQLite's LIKE already ignores ASCII case, so
    // both arms match the path or anything below it without regard to ASCII case.
    return QueryConfigs(
        u"SELECT * FROM SyncConfig f WHERE f.SRC LIKE ? ESCAPE '|' OR f.SRC = ? COLLATE NOCASE",
        {BelowPattern(path), std::u16string(path)}, out);
}

bool CEVDSyncDb::ConfigOfPath(std::u16string_view path, EVD_SYNC_CONFIG& out)
{
    std::vector<EVD_SYNC_CONFIG> found;
    QueryConfigs(u"SELECT * FROM SyncConfig f WHERE f.SRC = ? COLLATE NOCASE", {std::u16string(path)}, found);
    if (found.empty()) {
        out.ID = -1;
        return false;
    }
    out = found.front();
    return true;
}

bool CEVDSyncDb::UpdateConfig(const EVD_SYNC_CONFIG& c)
{
    // AUTOINCREMENT never stores an id below 1, so a record from a failed lookup (ID -1) is
    // refused before the file is touched. Only PLATFORM and SRC are changed.
    if (c.ID < 1)
        return false;
    LockScope lock(*this, true);
    return Execute(u"UPDATE SyncConfig SET PLATFORM = ?, SRC= ? WHERE ID = ? ",
                   {c.PLATFORM, c.SRC, int64_t(c.ID)});
}

bool CEVDSyncDb::DeleteConfig(int32_t id, bool withInfo)
{
    LockScope lock(*this, true);
    // A configuration never goes while its rows stay, nor the other way.
    TransactionHolder tx(*this);
    if (!tx.Active())
        return false;
    // A failed delete returns without Commit.
    if (withInfo && !Execute(u"DELETE FROM SyncInfo WHERE CFGID = ? ", {int64_t(id)}))
        return false;
    // Deleting an id that does not exist still succeeds, because a DELETE that matches no rows
    // finishes with SQLITE_DONE.
    return Execute(u"DELETE FROM SyncConfig WHERE ID = ? ", {int64_t(id)}) && tx.Commit();
}

bool CEVDSyncDb::AddConfig(EVD_SYNC_CONFIG& c)
{
    LockScope lock(*this, true);
    // NULL in the ID column lets AUTOINCREMENT choose the id; the values must follow the table's
    // column order.
    if (!Execute(u"INSERT INTO SyncConfig VALUES(NULL, ?, ?, ?, ?, ?)",
                 {int64_t(c.TYPE), c.USER, c.PLATFORM, c.SRC, c.DST}))
        return false;
    // Writes the new row's id back into the caller's record.
    c.ID = int32_t(LastInsertRowId());
    return true;
}

bool CEVDSyncDb::AddSyncInfo(EVD_SYNC_INFO& info)
{
    LockScope lock(*this, true);
    // The ids are bound as text; the integer columns' affinity stores numeric text as integers.
    if (!Execute(u"INSERT INTO SyncInfo VALUES(NULL, ?, ?, ?);",
                 {ToString16(info.CFGID), ToString16(info.EVDFILEID), info.XML}))
        return false;
    info.ID = int32_t(LastInsertRowId());
    // LastInsertRowId gives -1 when there is no connection.
    return info.ID >= 0;
}

bool CEVDSyncDb::UpdateSyncInfo(int32_t id, std::u16string_view xml)
{
    LockScope lock(*this, true);
    return Execute(u"UPDATE SyncInfo SET XML = ? WHERE ID = ? ", {std::u16string(xml), int64_t(id)});
}

bool CEVDSyncDb::GetSyncInfo(int32_t cfgId, int32_t fileId, EVD_SYNC_INFO& out)
{
    LockScope lock(*this, true);
    bool found = false;
    // The callback returns false after the first row, so only one match is read. The result
    // depends only on whether a row was seen, not on Query's own result.
    Query(u"SELECT * FROM SyncInfo f WHERE f.CFGID = ? AND f.EVDFILEID = ?",
          {int64_t(cfgId), int64_t(fileId)}, [&](const SqlRow& r) {
              out.ID = ParseInt(r.Text(0));
              out.CFGID = ParseInt(r.Text(1));
              out.EVDFILEID = ParseInt(r.Text(2));
              out.XML = r.Text(3);
              found = true;
              return false;
          });
    return found;
}

} // namespace vel::evd
