/*
 * Wraps the library's SQLite store as one process-wide object. Opening runs the table statements,
 * the lookup indexes and the drop of an older index, in that order, then makes sure a my-resources
 * root node exists. Nodes of the FileInfo tree are added, updated, found and deleted through
 * parameterised SQL. Each node's PARENTTREE holds its ancestors' ids as "(a)(b)" text, so a
 * subtree search becomes a string range. Searches, counts and distinct lists share BuildCondition,
 * which turns a filter into a WHERE, ORDER BY and LIMIT tail. Settings live in ConfigInfo, with an
 * optional history in ConfigHistory; the lock flag on each method lets a caller already holding
 * the lock pass false.
 */
#include "CEVDSqliteDb.h"

#include "CDbgPrint.h"
#include "CEVDSyncDb.h"
#include "EvdDataFolder.h"
#include "platform/base/Strings.h"
#include "platform/base/Time.h"
#include "platform/fs/FileSystem.h"

namespace vel::evd {

namespace {

// Columns a caller may sort by; anything else is ignored rather than put
// into SQL text.
bool IsFileInfoColumn(std::u16string_view name)
{
    // The check reads the first schema step's columns, which are FileInfo's. The compare ignores
    // case, so "name" matches NAME, and the column then goes into the ORDER BY spelled as the
    // caller wrote it.
    for (auto& c : CEVDSqliteDb::Schema()[0].columns)
        if (EqualsIgnoreCase(name, c.name))
            return true;
    return false;
}

// LIKE pattern for one keyword: the word matched anywhere. "%%" in a word
// stands for any run of characters (the search box writes an asterisk that
// way); any other %, and every _ and \, is taken literally.
std::u16string LikePattern(std::u16string_view word)
{
    // The pattern opens and closes with %, so the word may sit anywhere in the name. Example:
    // "a%%b_c" becomes "%a%b\_c%": the doubled % turns into one wildcard, and _ is escaped so it
    // matches only an underscore.
    std::u16string p = u"%";
    for (size_t i = 0; i < word.size(); ++i) {
        char16_t c = word[i];
        // A % with nothing after it, or with another character after it, is not a wildcard pair;
        // it falls through and is escaped below.
        if (c == u'%' && i + 1 < word.size() && word[i + 1] == u'%') {
            p.push_back(u'%');
            ++i;
            continue;
        }
        // The backslash is the ESCAPE character that BuildCondition names in its LIKE clause, so a
        // literal backslash must be escaped as well.
        if (c == u'%' || c == u'_' || c == u'\\')
            p.push_back(u'\\');
        p.push_back(c);
    }
    p.push_back(u'%');
    return p;
}

// A null pointer means the caller does not want the text.
void SetError(std::u16string* error, std::u16string_view text)
{
    if (error)
        *error = std::u16string(text);
}

} // namespace

// The first step's column list is used by IsFileInfoColumn. Its order, ID at 0 through PARENTTREE
// at 12, is the order NodeFromRow reads positions in and the order AddNode binds its INSERT values
// in.
const std::vector<SchemaStep>& CEVDSqliteDb::Schema()
{
    // Executed in this order at every open; the text is kept exactly.
    static const std::vector<SchemaStep> steps = {
        {u"Create Table if not exists FileInfo (ID integer PRIMARY KEY AutoIncrement, PARENTID integer, NAME "
         u"VARCHAR(1024) COLLATE NOCASE,CREATETIME char(32),MODIFYTIME char(32), EVDFILETYPE integer, "
         u"CASEURL "
         u"VARCHAR(8096), FILESIZE long long int, LIBPATHID integer, SHOWPRIORITY int, SRCPATH "
         u"VARCHAR(1024), LEVEL "
         u"int , PARENTTREE VARCHAR(2048), foreign key(PARENTID) references FileInfo(id) on delete cascade)",
         u"FileInfo",
         {{u"ID", u"int"},
          {u"PARENTID", u"int"},
          {u"NAME", u"VARCHAR(1024)"},
          {u"CREATETIME", u"char(32)"},
          {u"MODIFYTIME", u"char(32)"},
          {u"EVDFILETYPE", u"int"},
          {u"CASEURL", u"VARCHAR(8096)"},
          {u"FILESIZE", u"long long int"},
          {u"LIBPATHID", u"int"},
          {u"SHOWPRIORITY", u"int"},
          {u"SRCPATH", u"VARCHAR(1024)"},
          {u"LEVEL", u"int"},
          {u"PARENTTREE", u"VARCHAR(2048)"}}},
        {u"create index FILE_INFO_NAME on FileInfo(NAME)", nullptr, {}},
        {u"Create Table if not exists ConfigInfo (SEC char(32), KEY char(32) , VALUE VARCHAR(1024))",
         u"ConfigInfo",
         {{u"SEC", u"char(32)"}, {u"KEY", u"char(32)"}, {u"VALUE", u"VARCHAR(1024)"}}},
        {u"Create Table if not exists ConfigHistory (ID integer PRIMARY KEY AutoIncrement,SEC char(32), KEY "
         u"char(32), VALUE VARCHAR(1024), ADDTIME char(32) ) ",
         u"ConfigHistory",
         {{u"ID", u"int"},
          {u"SEC", u"char(32)"},
          {u"KEY", u"char(32)"},
          {u"VALUE", u"VARCHAR(1024)"},
          {u"ADDTIME", u"char(32)"}}},
        {u"Create Table if not exists t_TaskInfo (ID integer PRIMARY KEY AutoIncrement, PARENTID integer, "
         u"ROOTID "
         u"integer, TYPE integer, OPRTYPE integer, SRC VARCHAR(8096), SRCTYPE char(32),  USERDATA "
         u"VARCHAR(8096),DSTRESULT VARCHAR(8096),STATUS integer, BEGINTIME char(32), MODIFYTIME char(32), "
         u"RESULT "
         u"VARCHAR(256), PRIORITY integer , TOTALLEN long long int, CURPOS long long int , SRCPLATE "
         u"VARCHAR(8096) , "
         u"MARKPLATE VARCHAR(8096))",
         u"t_TaskInfo",
         {{u"ID", u"int"},
          {u"PARENTID", u"int"},
          {u"ROOTID", u"int"},
          {u"TYPE", u"int"},
          {u"OPRTYPE", u"int"},
          {u"SRC", u"VARCHAR(8096)"},
          {u"SRCTYPE", u"char(32)"},
          {u"USERDATA", u"VARCHAR(8096)"},
          {u"DSTRESULT", u"VARCHAR(8096)"},
          {u"STATUS", u"int"},
          {u"BEGINTIME", u"char(32)"},
          {u"MODIFYTIME", u"char(32)"},
          {u"RESULT", u"VARCHAR(256)"},
          {u"PRIORITY", u"int"},
          {u"TOTALLEN", u"long long int"},
          {u"CURPOS", u"long long int"},
          {u"SRCPLATE", u"VARCHAR(8096)"},
          {u"MARKPLATE", u"VARCHAR(8096)"}}},
        {u"Create Table if not exists t_TaskChildInfo (ID integer PRIMARY KEY AutoIncrement, PARENTID "
         u"integer, "
         u"ROOTID integer, SRC VARCHAR(8096), DST VARCHAR(8096), DSTRESULT VARCHAR(8096),STATUS integer, "
         u"RESULT "
         u"VARCHAR(256), TOTALLEN long long int, CURPOS long long int, foreign key(ROOTID) references "
         u"t_TaskInfo(id) on delete cascade)",
         u"t_TaskChildInfo",
         {{u"ID", u"int"},
          {u"PARENTID", u"int"},
          {u"ROOTID", u"int"},
          {u"SRC", u"VARCHAR(8096)"},
          {u"DST", u"VARCHAR(8096)"},
          {u"DSTRESULT", u"VARCHAR(8096)"},
          {u"STATUS", u"int"},
          {u"RESULT", u"VARCHAR(256)"},
          {u"TOTALLEN", u"long long int"},
          {u"CURPOS", u"long long int"}}},
    };
    // The static vector is built once, on the first call, and every later call returns the same
    // one.
    return steps;
}

const std::vector<SchemaStep>& CEVDSqliteDb::Indexes()
{
    // Made after the six statements, each only when missing, so a file of
    // any age opens with its tables as they are. They serve the lookups the
    // library makes all the time: a node's children in list order (higher
    // priorities first, then kind, then name, so a folder's rows stream in
    // the order the lists show them, without a sort step), a child by name
    // (every add), year groups and cases by name, and the subtree range of
    // a search.
    static const std::vector<SchemaStep> steps = {
        {u"CREATE INDEX IF NOT EXISTS FILE_INFO_CHILD_ORDER ON FileInfo(PARENTID, SHOWPRIORITY DESC, "
         u"EVDFILETYPE, NAME)",
         nullptr,
         {}},
        {u"CREATE INDEX IF NOT EXISTS FILE_INFO_CHILD_NAME ON FileInfo(PARENTID, NAME)", nullptr, {}},
        {u"CREATE INDEX IF NOT EXISTS FILE_INFO_KIND_NAME ON FileInfo(EVDFILETYPE, NAME)", nullptr, {}},
        {u"CREATE INDEX IF NOT EXISTS FILE_INFO_TREE ON FileInfo(PARENTTREE)", nullptr, {}},
    };
    return steps;
}

const std::vector<SchemaStep>& CEVDSqliteDb::SchemaAndIndexes()
{
    // Built once by copying Schema, then appending Indexes, then the drop, so whatever runs this
    // list meets the statements in that order.
    static const std::vector<SchemaStep> steps = [] {
        std::vector<SchemaStep> all = Schema();
        for (const SchemaStep& s : Indexes())
            all.push_back(s);
        // Indexes of earlier versions that a newer one above replaces; only
        // ever made by this library, so dropping them loses nothing stored.
        all.push_back({u"DROP INDEX IF EXISTS FILE_INFO_CHILDREN", nullptr, {}});
        return all;
    }();
    return steps;
}

// A function-local static: the single store is made on first use and lives until the program
// exits.
CEVDSqliteDb& CEVDSqliteDb::Instance()
{
    static CEVDSqliteDb instance;
    return instance;
}

CEVDSqliteDb::CEVDSqliteDb() : CSqliteDbMan(u"EVDSqliteDb_Lock") {}

CEVDSqliteDb::~CEVDSqliteDb() = default;

// The lock is held for the whole open, so nothing else reaches the store between the schema run
// and the creation of the root. An empty path opens StorePath(). Only a failed schema open or a
// failed sync-store open makes this return false; a missing root is logged and tolerated.
bool CEVDSqliteDb::Open(std::u16string_view path)
{
    LockScope lock(*this, true);
    EnsureLibraryDataFolder();
    std::u16string dbPath = path.empty() ? StorePath() : std::u16string(path);
    if (!OpenWithSchema(dbPath, SchemaAndIndexes()))
        return false;
    fs::CreateDirectoryChain(DefaultDirectory()); // a failure here only shows later
    if (!LoadMyResourcesRoot())
        EVD_LOG_WARN(u"the my-resources root could not be created");
    // The sync store's result becomes this method's result.
    return CEVDSyncDb::Instance().Open();
}

bool CEVDSqliteDb::Close()
{
    // The sync store is closed even when CloseWithBackup fails; only the main store's result is
    // reported.
    bool closed = CloseWithBackup();
    CEVDSyncDb::Instance().Close();
    return closed;
}

// The rest of the library needs a my-resources root at the top of the tree:
// a case (kind 16, priority 200) under no year group. It is made the first
// time a store is opened.
bool CEVDSqliteDb::LoadMyResourcesRoot()
{
    // Reset first, so that if both the lookup and the add fail the member stays at its default and
    // holds no earlier root.
    m_myResources = EVD_FILE_INFO();
    EVD_SEARCH_FILTER f;
    // The root is recognised by its priority alone, and the first matching row is taken.
    f.priorityIs = kPriorityMyResources;
    std::vector<EVD_FILE_INFO> found;
    // A failed query also leads to the add below, just like an empty result.
    if (QueryNodes(f, found, false) && !found.empty()) {
        m_myResources = found.front();
        return true;
    }
    EVD_FILE_INFO root;
    root.NAME = u"我的资源";
    root.EVDFILETYPE = kKindCase;
    root.SHOWPRIORITY = kPriorityMyResources;
    root.LEVEL = 1;
    root.SRCPATH = DefaultDirectory();
    // AddNode fills in ID, times, tree and level on `root`, so the stored member reads the same as
    // the row.
    if (!AddNode(root, nullptr, false))
        return false;
    m_myResources = root;
    return true;
}

bool CEVDSqliteDb::IsInMyResources(const EVD_FILE_INFO& node) const
{
    // Without a loaded root, meaning an ID below 1, no node counts as inside.
    if (m_myResources.ID < 1)
        return false;
    if (node.ID == m_myResources.ID)
        return true;
    // Example: root ID 3 gives the prefix "(3)". A node with PARENTTREE "(3)(17)" is inside;
    // "(31)(5)" is not, because the character after "(3" is "1" and not ")".
    std::u16string prefix = u"(" + ToString16(m_myResources.ID) + u")";
    return node.PARENTTREE.compare(0, prefix.size(), prefix) == 0;
}

EVD_FILE_INFO NodeFromRow(const SqlRow& row)
{
    EVD_FILE_INFO n;
    const int cols = row.Columns();
    // Columns past the row's count take the given defaults: -1 for ids and ints, 0 for the size
    // and empty text for the rest. A narrower row can therefore still be read.
    auto i32 = [&](int c, int32_t def) { return c < cols ? int32_t(row.Int(c, def)) : def; };
    auto txt = [&](int c) { return c < cols ? row.Text(c) : std::u16string(); };
    n.ID = i32(0, -1);
    n.PARENTID = i32(1, -1);
    n.NAME = txt(2);
    n.CREATETIME = txt(3);
    n.MODIFYTIME = txt(4);
    n.EVDFILETYPE = i32(5, -1);
    n.CASEURL = txt(6);
    n.FILESIZE = 7 < cols ? row.Int(7, 0) : 0;
    n.LIBPATHID = i32(8, -1);
    n.SHOWPRIORITY = i32(9, -1);
    n.SRCPATH = txt(10);
    n.LEVEL = i32(11, -1);
    n.PARENTTREE = txt(12);
    return n;
}

bool CEVDSqliteDb::AddNode(EVD_FILE_INFO& info, std::u16string* error, bool lock)
{
    // The tree is never taken from the caller. Below it is set to the year group, or built from
    // the parent, or it stays empty when PARENTID is -1.
    info.PARENTTREE.clear();
    // The lock covers the look-up too, so that two writers adding the same
    // name cannot both insert it.
    LockScope scope(*this, lock);
    // A case may bring its year group along: both rows are stored, or none.
    TransactionHolder tx(*this);
    // Each early return below leaves without calling Commit.
    if (!tx.Active())
        return false;
    EVD_FILE_INFO existing;
    // The duplicate check uses PARENTID as the caller gave it, before a top-level case is moved
    // under its year group. A name already present under that parent is not inserted again: the
    // stored row comes back in `info`, keeping only the caller's extra1 and sync fields, and the
    // call succeeds.
    if (FindChildByName(info.PARENTID, info.NAME, existing, false)) {
        existing.extra1 = info.extra1;
        existing.syncCfgId = info.syncCfgId;
        existing.syncState = info.syncState;
        existing.syncError = info.syncError;
        info = existing;
        return tx.Commit();
    }
    // The error text is cleared only once an insert is going ahead.
    SetError(error, u"");

    if (IsFileKind(info.EVDFILETYPE)) {
        // A file kind with no library path gets 0 when its parent is inside my resources.
        // Otherwise it gets the current-path setting, and a setting below 1 fails the add with a
        // message. The root itself keeps whatever it was given.
        if (info.LIBPATHID < 0 && info.SHOWPRIORITY != kPriorityMyResources) {
            EVD_FILE_INFO parent;
            if (info.PARENTID > 0 && GetNode(info.PARENTID, parent, false) && IsInMyResources(parent)) {
                info.LIBPATHID = 0;
            } else {
                int32_t cur = GetSettingInt(kSecTotal, kKeyCurPath, false);
                if (cur < 1) {
                    SetError(error, u"保存配置失败！");
                    return false;
                }
                info.LIBPATHID = cur;
            }
        }
    } else {
        // Kinds that are not files never carry a library path, whatever the caller set.
        info.LIBPATHID = -1;
    }

    // A creation time the caller gave is kept. MODIFYTIME becomes the source file's last write
    // time when that can be read, and the creation time otherwise.
    if (info.CREATETIME.empty())
        info.CREATETIME = LocalTimestamp16();
    if (auto t = info.SRCPATH.empty() ? std::nullopt : fs::LastWriteTime(info.SRCPATH))
        info.MODIFYTIME = LocalTimestamp16(*t);
    else
        info.MODIFYTIME = info.CREATETIME;

    // parentText is what is stored in PARENTID: "0" for any node without a positive parent. A
    // caller's -1 therefore comes back as 0 after the insert, through the read at the end.
    std::u16string parentText = u"0";
    if (info.PARENTID > 0) {
        parentText = ToString16(info.PARENTID);
    } else if (info.EVDFILETYPE == kKindCase && info.SHOWPRIORITY != kPriorityMyResources) {
        int32_t year = YearGroup(info.CREATETIME, false);
        if (year > 0) {
            info.PARENTID = year;
            parentText = ToString16(year);
            info.PARENTTREE = u"(" + parentText + u")";
        } else if (info.CREATETIME.size() >= 4) {
            // The year group could not be read or made: a case filed at the
            // top instead would be lost from its year.
            return false;
        }
    }

    // A priority of -1 means unset, and one is chosen by kind. File kinds also take their size
    // from the source file when it can be read. Kinds not listed keep -1.
    if (info.SHOWPRIORITY == -1) {
        switch (info.EVDFILETYPE) {
        case kKindCase:
            info.SHOWPRIORITY = kPriorityCase;
            break;
        case kKindFolder:
            info.SHOWPRIORITY = kPriorityFolder;
            break;
        case kKindVideo:
        case kKindPicture:
        case kKindOther:
            info.SHOWPRIORITY = kPriorityFile;
            if (auto size = info.SRCPATH.empty() ? std::nullopt : fs::FileSize(info.SRCPATH))
                info.FILESIZE = int64_t(*size);
            break;
        case kKindYear:
            info.SHOWPRIORITY = kPriorityYear;
            break;
        default:
            break;
        }
    }

    // Example: parent 17 with tree "(3)" gives "(3)(17)" and the parent's LEVEL plus 1. A parent
    // that cannot be read stops the add.
    if ((info.LEVEL < 0 || info.PARENTTREE.empty()) && info.PARENTID != -1) {
        EVD_FILE_INFO parent;
        if (!GetNode(info.PARENTID, parent, false))
            return false;
        info.PARENTTREE = parent.PARENTTREE + u"(" + ToString16(info.PARENTID) + u")";
        info.LEVEL = parent.LEVEL + 1;
    }

    // Values follow the table's column order after ID. FILESIZE is bound as decimal text formatted
    // from its 64-bit value.
    SqlParams values = {parentText,
                        info.NAME,
                        info.CREATETIME,
                        info.MODIFYTIME,
                        int64_t(info.EVDFILETYPE),
                        info.CASEURL,
                        Format16(u"%I64d", info.FILESIZE),
                        int64_t(info.LIBPATHID),
                        int64_t(info.SHOWPRIORITY),
                        info.SRCPATH,
                        int64_t(info.LEVEL),
                        info.PARENTTREE};
    // NULL for ID lets the autoincrement column choose it.
    if (!Execute(u"INSERT INTO FileInfo VALUES(NULL, ?, ?, ?, ?, ? , ?, ?, ?, ?, ?, ?, ?);", values)) {
        EVD_LOG_ERROR(u"adding node %s failed: %s", info.NAME.c_str(), LastErrorText().c_str());
        return false;
    }
    // The new id is read before the commit, on the same connection that inserted the row.
    const int32_t id = int32_t(LastInsertRowId());
    if (id < 0 || !tx.Commit())
        return false;
    info.ID = id;
    info.PARENTID = ParseInt(parentText); // the record now reads as the row does
    return true;
}

bool CEVDSqliteDb::UpdateNode(const EVD_FILE_INFO& info, std::u16string* error, bool lock)
{
    LockScope scope(*this, lock);
    // A file kind with a modify time keeps the caller's time; every other case is stamped with the
    // current time. Parent, tree, level, creation time and source path are left as stored.
    std::u16string modify =
        (!info.MODIFYTIME.empty() && IsFileKind(info.EVDFILETYPE)) ? info.MODIFYTIME : LocalTimestamp16();
    bool ok = Execute(
        u"UPDATE FileInfo SET NAME = ?, MODIFYTIME = ?, EVDFILETYPE = ? , CASEURL = ? , FILESIZE = ? , "
        u"LIBPATHID = ? , SHOWPRIORITY = ? WHERE id = ?",
        {info.NAME, modify, int64_t(info.EVDFILETYPE), info.CASEURL, int64_t(info.FILESIZE),
         int64_t(info.LIBPATHID), int64_t(info.SHOWPRIORITY), int64_t(info.ID)});
    // The error text is cleared on success and set on failure.
    SetError(error, ok ? u"" : u"写入数据库失败！");
    return ok;
}

bool CEVDSqliteDb::GetNode(int32_t id, EVD_FILE_INFO& out, bool lock)
{
    LockScope scope(*this, lock);
    bool found = false;
    // Returning false from the callback stops after the first row. The result is false both when
    // no row has the id and when the query fails.
    Query(u"SELECT * FROM FileInfo f WHERE f.ID = ? ", {int64_t(id)}, [&](const SqlRow& r) {
        out = NodeFromRow(r);
        found = true;
        return false;
    });
    return found;
}

bool CEVDSqliteDb::FindChildByName(int32_t parentId, std::u16string_view name, EVD_FILE_INFO& out, bool lock)
{
    LockScope scope(*this, lock);
    bool found = false;
    // The name is compared without case, and the first matching child is taken.
    Query(u"SELECT * FROM FileInfo f WHERE f.PARENTID = ?  AND f.NAME = ? COLLATE NOCASE",
          {int64_t(parentId), std::u16string(name)}, [&](const SqlRow& r) {
              out = NodeFromRow(r);
              found = true;
              return false;
          });
    return found;
}

bool CEVDSqliteDb::BuildCondition(const EVD_SEARCH_FILTER& f, std::u16string& sql, SqlParams& params,
                                  RowTies ties)
{
    std::vector<std::u16string> conds;
    // subtreeOf takes precedence over parentId, and -1 in both means no parent restriction.
    if (f.subtreeOf == -1) {
        if (f.parentId != -1) {
            conds.push_back(u" f.PARENTID = ?");
            params.push_back(int64_t(f.parentId));
        }
    } else {
        EVD_FILE_INFO top;
        if (GetNode(f.subtreeOf, top, false)) {
            // Every descendant's tree text starts with T; "(a" sorts after
            // "(" followed by any digit, so the range holds exactly them.
            std::u16string t = top.PARENTTREE + u"(" + ToString16(top.ID) + u")";
            conds.push_back(u" f.PARENTTREE >= ? AND f.PARENTTREE < ?");
            params.push_back(t);
            params.push_back(t + u"(a");
        } else {
            conds.push_back(u" 1 = 0"); // the subtree of a missing node is empty
        }
    }
    // An empty value adds no condition.
    auto add = [&](const std::u16string& value, const char16_t* cond) {
        if (!value.empty()) {
            conds.push_back(cond);
            params.push_back(value);
        }
    };
    add(f.createFrom, u" f.CREATETIME >= ?");
    add(f.createTo, u" f.CREATETIME <= ?");
    add(f.modifyFrom, u" f.MODIFYTIME >= ?");
    add(f.modifyTo, u" f.MODIFYTIME <= ?");
    std::u16string keywords = Trim(f.keywords);
    // Each space-separated word must match (the conditions are joined with AND). exactName is used
    // only when there are no keywords.
    if (!keywords.empty()) {
        for (auto& word : Split(keywords, u' ')) {
            conds.push_back(u" f.NAME LIKE ? ESCAPE '\\' COLLATE NOCASE");
            params.push_back(LikePattern(word));
        }
    } else {
        add(f.exactName, u" f.NAME = ? COLLATE NOCASE");
    }
    // libPathIs wins over libPathIsNot, and 0 means no filter for both.
    if (f.libPathIs != 0) {
        conds.push_back(u" f.LIBPATHID = ?");
        params.push_back(int64_t(f.libPathIs));
    } else if (f.libPathIsNot != 0) {
        conds.push_back(u" f.LIBPATHID != ?");
        params.push_back(int64_t(f.libPathIsNot));
    }
    if (f.kind != -1) {
        conds.push_back(u" f.EVDFILETYPE = ?");
        params.push_back(int64_t(f.kind));
    }
    // An exact priority wins over an excluded one, which wins over a range. -1 means unset.
    if (f.priorityIs != -1) {
        conds.push_back(u" f.SHOWPRIORITY = ?");
        params.push_back(int64_t(f.priorityIs));
    } else if (f.priorityIsNot != -1) {
        conds.push_back(u" f.SHOWPRIORITY != ?");
        params.push_back(int64_t(f.priorityIsNot));
    } else {
        if (f.priorityFrom != -1) {
            conds.push_back(u" f.SHOWPRIORITY >= ?");
            params.push_back(int64_t(f.priorityFrom));
        }
        if (f.priorityTo != -1) {
            conds.push_back(u" f.SHOWPRIORITY <= ?");
            params.push_back(int64_t(f.priorityTo));
        }
    }
    std::u16string cond;
    for (size_t i = 0; i < conds.size(); ++i) {
        if (i)
            cond += u" AND ";
        cond += conds[i];
    }
    if (!cond.empty())
        sql += u" WHERE " + cond;
    bool ordered = false;
    for (const auto& o : f.order) {
        // Columns that are not FileInfo's are skipped without error. Each kept entry adds its own
        // direction.
        if (o.column.empty() || !IsFileInfoColumn(o.column))
            continue;
        sql += ordered ? u", " : u" ORDER BY ";
        sql += u"f." + o.column + (o.ascending ? u" ASC" : u" DESC");
        ordered = true;
    }
    // Rows that tie (or a query without order) come in id order, as a scan
    // of the table gives them: which index SQLite picks never changes the
    // answer, and pages of a tied sort neither repeat nor skip rows.
    if (ties == RowTies::kById)
        sql += ordered ? u", f.ID ASC" : u" ORDER BY f.ID ASC";
    else if (ties == RowTies::kByNameThenId)
        sql += ordered ? u", f.NAME ASC, f.ID ASC" : u" ORDER BY f.NAME ASC, f.ID ASC";
    // The offset is computed in 64 bits. Example: pageSize 50 and pageIndex 3 give " LIMIT
    // 150,50". A page size of 0 or less, or a negative index, means no paging.
    if (f.pageSize > 0 && f.pageIndex >= 0)
        sql += Format16(u" LIMIT %I64d,%d", int64_t(f.pageSize) * f.pageIndex, f.pageSize);
    return true;
}

bool CEVDSqliteDb::QueryNodes(const EVD_SEARCH_FILTER& filter, std::vector<EVD_FILE_INFO>& out, bool lock)
{
    // Rows are appended to `out`, which is not cleared first.
    return QueryNodesEach(
        filter,
        [&](EVD_FILE_INFO&& node) {
            out.push_back(std::move(node));
            return true;
        },
        lock);
}

bool CEVDSqliteDb::QueryNodesEach(const EVD_SEARCH_FILTER& filter,
                                  const std::function<bool(EVD_FILE_INFO&&)>& onRow, bool lock, RowTies ties)
{
    LockScope scope(*this, lock);
    std::u16string sql = u"SELECT * FROM FileInfo f";
    SqlParams params;
    // kNone is turned into kById here, so rows that tie come in a fixed order and pages do not
    // overlap.
    BuildCondition(filter, sql, params, ties == RowTies::kNone ? RowTies::kById : ties);
    return Query(sql, params, [&](const SqlRow& r) { return onRow(NodeFromRow(r)); });
}

int64_t CEVDSqliteDb::CountNodes(const EVD_SEARCH_FILTER& filter, bool lock)
{
    LockScope scope(*this, lock);
    std::u16string sql = u"SELECT COUNT(*) FROM FileInfo f";
    SqlParams params;
    BuildCondition(filter, sql, params);
    // The count is -1 when it cannot be read.
    return Scalar(sql, params).ValueOr(-1); // a count always has its row
}

int64_t CEVDSqliteDb::CountSubtree(int32_t id, bool lock)
{
    // A negative id yields -1 without touching the store.
    if (id < 0)
        return -1;
    LockScope scope(*this, lock);
    EVD_SEARCH_FILTER all;
    all.parentId = id;
    // Direct children are counted first. Only children of folder kind are then descended, so
    // children of any other kind count only themselves. A failed sub-count adds 0 instead of
    // failing the whole count.
    int64_t count = CountNodes(all, false);
    if (count < 0)
        return -1;
    EVD_SEARCH_FILTER folders = all;
    folders.kind = kKindFolder;
    std::vector<EVD_FILE_INFO> children;
    QueryNodes(folders, children, false);
    for (auto& c : children)
        if (c.ID != id) // a corrupt self-parented row must not recurse forever
            count += std::max<int64_t>(0, CountSubtree(c.ID, false));
    return count;
}

bool CEVDSqliteDb::DistinctLibPaths(const EVD_SEARCH_FILTER& filter, std::vector<int32_t>& out, bool lock)
{
    LockScope scope(*this, lock);
    std::u16string sql = u"SELECT DISTINCT LIBPATHID FROM FileInfo f";
    SqlParams params;
    BuildCondition(filter, sql, params);
    // Rows are appended to `out`, one per distinct library path among the filtered rows.
    return Query(sql, params, [&](const SqlRow& r) {
        out.push_back(int32_t(r.Int(0, -1)));
        return true;
    });
}

bool CEVDSqliteDb::NameTaken(int32_t parentId, std::u16string_view name, bool lock)
{
    LockScope scope(*this, lock);
    // With a positive parent, only that parent's children are checked. Otherwise the name is
    // checked against every case in the store wherever it is filed, since top-level cases end up
    // under year groups.
    if (parentId > 0)
        return Scalar(u"SELECT COUNT(*) FROM FileInfo f WHERE f.PARENTID = ? AND f.NAME = ? COLLATE NOCASE",
                      {int64_t(parentId), std::u16string(name)})
                   .ValueOr(0) > 0;
    return Scalar(u"SELECT COUNT(*) FROM FileInfo f WHERE f.EVDFILETYPE = ? AND f.NAME = ? COLLATE NOCASE",
                  {int64_t(kKindCase), std::u16string(name)})
               .ValueOr(0) > 0;
}

bool CEVDSqliteDb::DeleteNode(int32_t id, bool lock)
{
    LockScope scope(*this, lock);
    // Children are removed with the node only where SQLite enforces the table's ON DELETE CASCADE.
    return Execute(u"DELETE FROM FileInfo WHERE ID = ? ", {int64_t(id)});
}

bool CEVDSqliteDb::DeleteByLibPath(int32_t libPathId, int32_t priority, bool lock)
{
    LockScope scope(*this, lock);
    // Both the library path and the priority must match for a row to be removed.
    return Execute(u"DELETE FROM FileInfo WHERE LIBPATHID = ? AND SHOWPRIORITY= ? ",
                   {int64_t(libPathId), int64_t(priority)});
}

bool CEVDSqliteDb::DeleteAllBut(int32_t priority, bool lock)
{
    LockScope scope(*this, lock);
    // Every row whose priority differs is removed. For example, passing the root's priority keeps
    // only rows with that priority.
    return Execute(u"DELETE FROM FileInfo WHERE SHOWPRIORITY != ? ", {int64_t(priority)});
}

int32_t CEVDSqliteDb::YearGroup(std::u16string_view createTime, bool lock)
{
    // A time shorter than four characters yields -1 before the lock is taken.
    if (createTime.size() < 4)
        return -1;
    LockScope scope(*this, lock);
    TransactionHolder tx(*this);
    if (!tx.Active())
        return -1;
    std::u16string year(createTime.substr(0, 4));
    EVD_SEARCH_FILTER f;
    f.kind = kKindYear;
    f.exactName = year;
    std::vector<EVD_FILE_INFO> found;
    if (!QueryNodes(f, found, false))
        return -1;
    // An existing group's id is returned only after its transaction commits, and a failed commit
    // returns -1.
    if (!found.empty())
        return tx.Commit() ? found.front().ID : -1;
    EVD_FILE_INFO node;
    node.EVDFILETYPE = kKindYear;
    node.NAME = year;
    node.LEVEL = 0;
    // The new group goes through AddNode, which gives it kPriorityYear and files it at the top,
    // since it has no positive parent.
    if (!AddNode(node, nullptr, false) || !tx.Commit())
        return -1;
    return node.ID;
}

std::u16string CEVDSqliteDb::GetSetting(std::u16string_view sec, std::u16string_view key, bool lock)
{
    LockScope scope(*this, lock);
    // A missing setting and a failed read both give empty text.
    return ReadSetting(sec, key).ValueOr({});
}

SqlScalar<std::u16string> CEVDSqliteDb::ReadSetting(std::u16string_view sec, std::u16string_view key)
{
    return ScalarText(u"SELECT VALUE FROM ConfigInfo cfg WHERE cfg.SEC = ? AND cfg.KEY = ?",
                      {std::u16string(sec), std::u16string(key)});
}

int32_t CEVDSqliteDb::GetSettingInt(std::u16string_view sec, std::u16string_view key, bool lock)
{
    return ParseInt(GetSetting(sec, key, lock));
}

bool CEVDSqliteDb::SettingExists(std::u16string_view sec, std::u16string_view key, bool lock)
{
    LockScope scope(*this, lock);
    return Scalar(u"SELECT COUNT(*) FROM ConfigInfo cfg WHERE cfg.SEC=? AND cfg.KEY = ?",
                  {std::u16string(sec), std::u16string(key)})
               .ValueOr(0) > 0;
}

bool CEVDSqliteDb::SetSetting(std::u16string_view sec, std::u16string_view key, std::u16string_view value,
                              bool addToHistory, bool lock)
{
    // An empty section or key is refused before the lock is taken.
    if (sec.empty() || key.empty())
        return false;
    LockScope scope(*this, lock);
    // The value and its history entry are stored together or not at all.
    TransactionHolder tx(*this);
    if (!tx.Active())
        return false;
    auto exists = Scalar(u"SELECT COUNT(*) FROM ConfigInfo cfg WHERE cfg.SEC=? AND cfg.KEY = ?",
                         {std::u16string(sec), std::u16string(key)});
    if (exists.Failed())
        return false; // never insert a second row for a key that may exist
    bool ok;
    if (exists.value > 0) {
        auto current = ReadSetting(sec, key);
        if (current.Failed())
            return false;
        // An unchanged value commits without writing anything and without adding a history entry.
        if (current.value == value)
            return tx.Commit();
        ok = Execute(u"UPDATE ConfigInfo SET  VALUE=? WHERE SEC=? AND KEY =?;",
                     {std::u16string(value), std::u16string(sec), std::u16string(key)});
    } else {
        ok = Execute(u"INSERT INTO ConfigInfo VALUES(?, ?, ?);",
                     {std::u16string(sec), std::u16string(key), std::u16string(value)});
    }
    // History is added only for a new or changed value. AddHistory additionally skips a value
    // equal to the newest entry.
    if (ok && addToHistory)
        ok = AddHistory(sec, key, value, false);
    return ok && tx.Commit();
}

bool CEVDSqliteDb::AddHistory(std::u16string_view sec, std::u16string_view key, std::u16string_view value,
                              bool lock)
{
    LockScope scope(*this, lock);
    // ID breaks ties between entries of the same millisecond.
    auto latest = ScalarText(
        u"SELECT VALUE FROM ConfigHistory ch0 WHERE ch0.SEC=? AND ch0.KEY=? ORDER BY ADDTIME DESC, ID DESC "
        u"LIMIT 0,1 ",
        {std::u16string(sec), std::u16string(key)});
    // A failed read stops the add; no entry at all counts as a different value.
    if (latest.Failed())
        return false;
    if (latest.HasValue() && latest.value == value)
        return true;
    // The new entry is stamped with the current local time.
    return Execute(u"INSERT INTO ConfigHistory VALUES(NULL, ?, ?, ?, ?)",
                   {std::u16string(sec), std::u16string(key), std::u16string(value), LocalTimestamp16()});
}

bool CEVDSqliteDb::UpdateHistoryValue(int32_t id, std::u16string_view value, bool lock)
{
    LockScope scope(*this, lock);
    // Only the value changes; the entry keeps its ADDTIME.
    return Execute(u"UPDATE ConfigHistory SET  VALUE = ? WHERE ID = ?", {std::u16string(value), int64_t(id)});
}

bool CEVDSqliteDb::HistoryValueExists(std::u16string_view sec, std::u16string_view key,
                                      std::u16string_view value, bool lock)
{
    LockScope scope(*this, lock);
    // The value is compared without case, while section and key use the columns' own comparison.
    return Scalar(u"SELECT COUNT(*) FROM ConfigHistory cfg WHERE cfg.SEC=? AND cfg.KEY = ? AND cfg.VALUE = ? "
                  u"COLLATE NOCASE",
                  {std::u16string(sec), std::u16string(key), std::u16string(value)})
               .ValueOr(0) > 0;
}

std::u16string CEVDSqliteDb::HistoryById(int32_t id, bool lock)
{
    LockScope scope(*this, lock);
    std::u16string value;
    Query(u"SELECT * FROM ConfigHistory ch WHERE ch.ID = ? ORDER BY ADDTIME ASC", {int64_t(id)},
          [&](const SqlRow& r) {
              // Column 3 is VALUE in the table's column order. The result is empty text when no
              // entry has the id.
              value = r.Text(3);
              return false;
          });
    return value;
}

bool CEVDSqliteDb::DeleteHistory(int32_t id, bool lock)
{
    LockScope scope(*this, lock);
    return Execute(u"DELETE FROM ConfigHistory WHERE ID = ? ", {int64_t(id)});
}

bool CEVDSqliteDb::ListHistory(std::u16string_view sec, std::u16string_view key,
                               std::vector<EVD_CFG_HISTORY>& out, bool lock)
{
    LockScope scope(*this, lock);
    // Entries are appended oldest first, the reverse of the order AddHistory reads to find the
    // newest.
    return Query(
        u"SELECT * FROM ConfigHistory ch0 WHERE ch0.SEC=? AND ch0.KEY=? ORDER BY ADDTIME ASC, ID ASC ",
        {std::u16string(sec), std::u16string(key)}, [&](const SqlRow& r) {
            EVD_CFG_HISTORY h;
            h.ID = int32_t(r.Int(0, -1));
            h.SEC = r.Text(1);
            h.KEY = r.Text(2);
            h.VALUE = r.Text(3);
            h.ADDTIME = r.Text(4);
            out.push_back(std::move(h));
            return true;
        });
}

} // namespace vel::evd
