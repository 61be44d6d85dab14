// Every change of the stores that takes more than one statement, run again
// and again with the n-th disk write failing (n = 1, 2, ... until the change
// runs without reaching the fault), once with a fault that passes and once
// with one that stays (a full disk). After each failure the store must say
// so, the file must be sound, and what the library sees must be the state
// before the change; after a success, the whole change. Retrying the failed
// change without the fault must then give the same result as a clean run.

#include "FaultVfs.h"
#include "StoreFixture.h"

#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <functional>

using namespace vel;
using namespace vel::evd;

namespace {

class StoreFaultTest : public vel::evd::test::StoreTest
{
protected:
    void SetUp() override
    {
        // The fault layer is made before the base fixture sets up the store and dropped only after
        // the base fixture's teardown, so it exists for the store's whole life.
        vfs = std::make_unique<vel::evd::test::FaultVfs>();
        StoreTest::SetUp();
    }
    void TearDown() override
    {
        StoreTest::TearDown();
        vfs.reset();
    }

    // Both stores closed, their files removed, opened empty again.
    void Fresh()
    {
        // The store is closed first so its files are not held open while they are deleted.
        db.Close();
        std::u16string sync = LibraryDataFolder() + u"\\evd_sync.db";
        // The journal and the backup Close writes are removed too, so Open finds nothing left from
        // an earlier run of either store.
        for (const std::u16string& f : {StorePath(), sync})
            for (const char16_t* ext : {u"", u"-journal", u".bak"})
                fs::DeleteFile(f + ext);
        ASSERT_TRUE(db.Open());
    }

    std::unique_ptr<vel::evd::test::FaultVfs> vfs;
};

// What the library can see of a store: the schema, every row of every table
// (sqlite_sequence too), with the columns that hold "now" reduced to their
// length.
std::string Dump(CSqliteDbMan& store)
{
    // When the schema itself cannot be read, the result is "<unreadable>", so a broken file never
    // compares equal to a sound one.
    std::string out;
    std::vector<std::pair<std::u16string, std::u16string>> objects;
    bool ok = store.Query(u"SELECT type, name, sql FROM sqlite_master ORDER BY type, name", {},
                          [&](const SqlRow& r) {
                              objects.push_back({r.Text(0), r.Text(1)});
                              // The CREATE text of every table and index is included, so a
                              // half-done schema change shows as a difference.
                              out += Utf16ToUtf8(r.Text(2)) + "\n";
                              return true;
                          });
    if (!ok)
        return "<unreadable>";
    for (auto& [type, name] : objects) {
        if (type != u"table")
            continue;
        std::u16string select;
        // Column 1 of table_info is the column name. quote() keeps NULL, text and numbers apart,
        // so an empty string and NULL never look the same.
        store.Query(u"PRAGMA table_info(" + name + u")", {}, [&](const SqlRow& r) {
            std::u16string col = r.Text(1);
            // These columns receive the time of the run, which differs between runs. Their length
            // still shows whether a value is there.
            bool now = col == u"ADDTIME" || col == u"CREATETIME" || col == u"MODIFYTIME";
            select +=
                (select.empty() ? u"" : u", ") + (now ? u"length(" + col + u")" : u"quote(" + col + u")");
            return true;
        });
        out += Utf16ToUtf8(name) + ":\n";
        // Ordering by rowid keeps the output identical between runs of the same change.
        store.Query(u"SELECT " + select + u" FROM " + name + u" ORDER BY rowid", {}, [&](const SqlRow& r) {
            for (int c = 0; c < r.Columns(); ++c)
                out += Utf16ToUtf8(r.Text(c)) + "|";
            out += "\n";
            return true;
        });
    }
    return out;
}

std::string IntegrityOf(CSqliteDbMan& store)
{
    // A store that cannot run the check yields "<failed>", which never equals "ok".
    return Utf16ToUtf8(store.ScalarText(u"PRAGMA integrity_check").ValueOr(u"<failed>"));
}

// setUp builds the state a change needs and is never armed. run performs the change and reports
// success. syncStore selects the sync store as the one dumped and compared.
struct Change
{
    const char* name;
    std::function<void()> setUp; // runs without faults
    std::function<bool()> run;
    bool syncStore = false;
};

} // namespace

TEST_F(StoreFaultTest, EveryMultiStatementChangeIsWholeOrAbsentWhateverWriteFails)
{
    // A single shared instance, cleared by Fresh together with the library store.
    CEVDSyncDb& sync = CEVDSyncDb::Instance();
    auto addCase = [&](const char16_t* name, const char16_t* created) {
        EVD_FILE_INFO c;
        c.NAME = name;
        c.EVDFILETYPE = kKindCase;
        c.CREATETIME = created;
        return db.AddNode(c, nullptr, true);
    };
    // Set by a change's setUp and read by its run, which is why they live outside the table.
    int32_t caseId = -1, configId = -1;
    // Each row needs more than one statement: a case with the year group it is filed under, a file
    // node with the current root, a setting with its history entry, or a sync configuration
    // deleted together with its three sync rows.
    const Change changes[] = {
        {"a case with the year group it needs", [] {},
         [&] { return addCase(u"case", u"2015-06-01 08:00:00.000"); }},
        {"a case beside an existing year group",
         [&] { ASSERT_TRUE(addCase(u"first", u"2015-01-01 08:00:00.000")); },
         [&] { return addCase(u"second", u"2015-06-01 08:00:00.000"); }},
        {"a file node taking the current library root",
         [&] {
             AddRoot(u"D:\\Cases");
             caseId = AddCase(u"c");
         },
         [&] {
             EVD_FILE_INFO f;
             f.NAME = u"clip.mp4";
             f.PARENTID = caseId;
             f.EVDFILETYPE = kKindVideo;
             return db.AddNode(f, nullptr, true);
         }},
        {"a year group on its own", [] {}, [&] { return db.YearGroup(u"2016-02-02", true) > 0; }},
        {"a new setting with its history entry", [] {},
         [&] { return db.SetSetting(u"SEC_LOCAL", u"LOCAL_DIR", u"D:\\Local", true, true); }},
        {"a changed setting with its history entry",
         [&] { ASSERT_TRUE(db.SetSetting(u"SEC_LOCAL", u"LOCAL_DIR", u"D:\\Old", true, true)); },
         [&] { return db.SetSetting(u"SEC_LOCAL", u"LOCAL_DIR", u"D:\\New", true, true); }},
        {"a sync configuration with its sync rows",
         [&] {
             EVD_SYNC_CONFIG c{-1, 1, u"op", u"P", u"D:\\A", u"remote"};
             ASSERT_TRUE(sync.AddConfig(c));
             configId = c.ID;
             for (int file = 1; file <= 3; ++file) {
                 EVD_SYNC_INFO info{-1, c.ID, file, u"<SyncInfo/>"};
                 ASSERT_TRUE(sync.AddSyncInfo(info));
             }
         },
         [&] { return sync.DeleteConfig(configId, true); }, true},
    };

    for (const Change& change : changes) {
        // Only the store the change writes is dumped and compared.
        CSqliteDbMan& store = change.syncStore ? static_cast<CSqliteDbMan&>(sync) : db;
        Fresh();
        change.setUp();
        // A clean run records the state before and after the change. The two must differ, or the
        // checks below could not tell a whole change from none.
        const std::string before = Dump(store);
        ASSERT_TRUE(change.run()) << change.name;
        const std::string after = Dump(store);
        ASSERT_NE(before, after) << change.name;

        // With false, only the n-th write fails and later writes succeed; with true, every write
        // from the n-th on fails.
        for (bool persistent : {false, true}) {
            int failures = 0;
            // n steps through each disk write the change performs. The bound of 500 stops a change
            // that never completes.
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(change.name) + (persistent ? ", lasting" : ", passing") +
                             " fault at write " + std::to_string(n));
                ASSERT_LT(n, 500) << "the change never finished";
                Fresh();
                change.setUp();
                // Every attempt starts from the same state as the clean run.
                ASSERT_EQ(Dump(store), before);
                vfs->Arm(n, persistent);
                const bool ok = change.run();
                // Fired tells whether the change reached write n at all.
                const bool fired = vfs->Fired();
                vfs->Disarm();

                // After a failure no transaction may stay open, or later statements would run
                // inside it.
                EXPECT_EQ(store.TransactionDepth(), 0);
                EXPECT_EQ(IntegrityOf(store), "ok");
                const std::string seen = Dump(store);
                // Write n was never reached, so the change ran to its end and this mode is
                // finished.
                if (!fired) {
                    EXPECT_TRUE(ok);
                    EXPECT_EQ(seen, after);
                    break;
                }
                // The store may still report success after a passing fault; the change must then
                // be complete.
                if (ok) {
                    EXPECT_EQ(seen, after) << "reported done, so all of it must be there";
                    continue;
                }
                // A reported failure must leave the state from before the change. The same change,
                // run again without the fault, must give the clean result.
                ++failures;
                EXPECT_EQ(seen, before) << "failed, so none of it may be there";
                EXPECT_TRUE(change.run()) << "the store works again once the disk does";
                EXPECT_EQ(Dump(store), after);
            }
            // Each mode must have produced at least one reported failure, so the rollback path is
            // exercised.
            EXPECT_GT(failures, 0) << change.name << ": no write failure was ever reported";
        }
    }
}

TEST_F(StoreFaultTest, SchemaUpgradeOfAnOlderFileIsWholeOrAbsent)
{
    // A file made before LEVEL and PARENTTREE existed, with one case in it.
    const std::u16string path = u"C:\\old\\evd.db";
    ASSERT_EQ(fs::CreateDirectoryChain(u"C:\\old"), 0u);
    // The store is closed and the old-format file is written through a raw SQLite connection.
    // OpenConnection then opens it without running the schema, so the CreateSchema call below
    // performs the upgrade under test.
    auto makeOld = [&] {
        db.Close();
        fs::DeleteFile(path);
        fs::DeleteFile(path + u"-journal");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(fs::ToHost(path).c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(raw,
                         "Create Table FileInfo (ID integer PRIMARY KEY AutoIncrement, PARENTID integer, "
                         "NAME VARCHAR(1024) COLLATE NOCASE,CREATETIME char(32),MODIFYTIME char(32), "
                         "EVDFILETYPE integer, CASEURL VARCHAR(8096), FILESIZE long long int, LIBPATHID "
                         "integer, SHOWPRIORITY int, SRCPATH VARCHAR(1024));"
                         "INSERT INTO FileInfo VALUES(NULL, 0, 'old case', '2014-01-01 00:00:00.000', "
                         "'2014-01-01 00:00:00.000', 16, '', 0, -1, 100, '');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
        ASSERT_TRUE(db.OpenConnection(path));
    };
    makeOld();
    const std::string before = Dump(db);
    // A clean upgrade gives the reference states. The loop then repeats the upgrade with write n
    // failing.
    ASSERT_TRUE(db.CreateSchema(CEVDSqliteDb::Schema()));
    const std::string after = Dump(db);
    ASSERT_NE(before, after);
    for (bool persistent : {false, true}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE((persistent ? "lasting" : "passing") + std::string(" fault at write ") +
                         std::to_string(n));
            ASSERT_LT(n, 500);
            makeOld();
            vfs->Arm(n, persistent);
            const bool ok = db.CreateSchema(CEVDSqliteDb::Schema());
            const bool fired = vfs->Fired();
            vfs->Disarm();
            EXPECT_EQ(db.TransactionDepth(), 0);
            EXPECT_EQ(IntegrityOf(db), "ok");
            // A success must match the clean upgrade, and a failure the untouched old file.
            EXPECT_EQ(Dump(db), ok ? after : before);
            if (!fired)
                break;
        }
    }
    // The old file's connection is closed and the default store opened again, as it was when the
    // test began.
    db.CloseConnection();
    ASSERT_TRUE(db.Open());
}

TEST_F(StoreFaultTest, NestedHoldersAreSavepointsOfOneTransaction)
{
    // Inner levels roll back alone; the outer level decides for everything.
    struct Case
    {
        const char* name;
        bool innerCommits, outerCommits;
        std::vector<std::u16string> kept;
    } cases[] = {
        {"both commit", true, true, {u"inner", u"outer"}},
        {"inner rolls back", false, true, {u"outer"}},
        {"outer rolls back", true, false, {}},
    };
    for (const Case& c : cases) {
        Fresh();
        {
            // A holder that leaves its scope without Commit rolls back its own level.
            TransactionHolder outer(db);
            ASSERT_TRUE(outer.Active());
            ASSERT_TRUE(db.Execute(u"INSERT INTO ConfigInfo VALUES('S', 'outer', '1')"));
            {
                TransactionHolder inner(db);
                ASSERT_TRUE(inner.Active());
                // The inner holder nests inside the outer one instead of starting a second
                // transaction.
                EXPECT_EQ(db.TransactionDepth(), 2);
                ASSERT_TRUE(db.Execute(u"INSERT INTO ConfigInfo VALUES('S', 'inner', '1')"));
                if (c.innerCommits) {
                    EXPECT_TRUE(inner.Commit());
                }
            }
            // Leaving the inner scope ends its level, whether or not it committed.
            EXPECT_EQ(db.TransactionDepth(), 1);
            if (c.outerCommits) {
                EXPECT_TRUE(outer.Commit());
            }
        }
        EXPECT_EQ(db.TransactionDepth(), 0);
        std::vector<std::u16string> kept;
        db.Query(u"SELECT KEY FROM ConfigInfo WHERE SEC = 'S' ORDER BY KEY", {}, [&](const SqlRow& r) {
            kept.push_back(r.Text(0));
            return true;
        });
        // When the outer level rolls back, nothing is kept, so the inner commit only folded its
        // rows into the outer transaction.
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST_F(StoreFaultTest, ScalarTellsNoRowFromFailure)
{
    struct Case
    {
        const char16_t* sql;
        SqlScalar<int64_t>::Status status;
        int64_t value;
    } cases[] = {
        {u"SELECT 7", SqlScalar<int64_t>::kValue, 7},
        {u"SELECT -1", SqlScalar<int64_t>::kValue, -1},
        {u"SELECT NULL", SqlScalar<int64_t>::kValue, 0},
        {u"SELECT ID FROM FileInfo WHERE ID = -5", SqlScalar<int64_t>::kNoRow, 0},
        {u"SELECT ID FROM NoSuchTable", SqlScalar<int64_t>::kFailed, 0},
        {u"not sql at all", SqlScalar<int64_t>::kFailed, 0},
    };
    // A NULL result counts as a value and reads as 0. An empty result is kNoRow. A bad table or
    // bad SQL is kFailed. value stays 0 unless a number was read.
    for (const Case& c : cases) {
        auto r = db.Scalar(c.sql);
        EXPECT_EQ(r.status, c.status) << Utf16ToUtf8(c.sql);
        EXPECT_EQ(r.value, c.value) << Utf16ToUtf8(c.sql);
        auto t = db.ScalarText(c.sql);
        // Compared through int, so the two status types need not be the same type.
        EXPECT_EQ(int(t.status), int(c.status)) << Utf16ToUtf8(c.sql);
    }
    // A read that fails on the disk is a failure too, not "no row".
    db.Close();
    EXPECT_TRUE(db.Scalar(u"SELECT 1").Failed());
    EXPECT_EQ(db.ScalarText(u"SELECT 'x'").ValueOr(u"closed"), u"closed");
    // Opened again for the rest of the test.
    ASSERT_TRUE(db.Open());
}

// Statements are kept for their next run: each run must still start from
// its first row with its own parameters, a run inside a run of the same
// text must not disturb it, a change of the schema must show, and closing
// must finalize what is kept (or the file would stay open).
TEST_F(StoreFaultTest, KeptStatementsRunLikeNewOnes)
{
    ASSERT_TRUE(db.Execute(u"CREATE TABLE kept (k INTEGER, v TEXT)"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db.Execute(u"INSERT INTO kept VALUES (?, ?)", {int64_t(i), u"v" + ToString16(i)}));
    const std::u16string above = u"SELECT k FROM kept WHERE k > ? ORDER BY k";
    // The callback returns false once stopAfter rows are collected, which ends the run early. -1
    // is the fallback Int gives.
    auto keys = [&](int64_t after, int stopAfter = 100) {
        std::vector<int64_t> out;
        db.Query(above, {after}, [&](const SqlRow& r) {
            out.push_back(r.Int(0, -1));
            return int(out.size()) < stopAfter;
        });
        return out;
    };
    // The stopped run leaves its statement partway through its rows, yet the next call must start
    // again from the first row with the new parameter.
    EXPECT_EQ(keys(2, 1), (std::vector<int64_t>{3})) << "stopped after one row";
    EXPECT_EQ(keys(0), (std::vector<int64_t>{1, 2, 3, 4})) << "again from the first row, new parameter";
    std::vector<std::vector<int64_t>> inner;
    std::vector<int64_t> outer;
    // For each row, keys runs the same text again. The outer run must still get 3 then 4, and each
    // inner run its own rows: after 3 only 4, after 4 none.
    db.Query(above, {int64_t(2)}, [&](const SqlRow& r) {
        outer.push_back(r.Int(0, -1));
        inner.push_back(keys(r.Int(0, -1)));
        return true;
    });
    EXPECT_EQ(outer, (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(inner, (std::vector<std::vector<int64_t>>{{4}, {}}));
    // More texts than are kept push the first out; it is prepared again.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(db.Scalar(u"SELECT " + ToString16(i)).ValueOr(-1), i);
    // The first text, pushed out by the hundred others, gives the right rows once it is prepared
    // again.
    EXPECT_EQ(keys(3), (std::vector<int64_t>{4}));
    // A kept statement sees a column added since.
    const std::u16string all = u"SELECT * FROM kept WHERE k = 1";
    int columns = 0;
    // Returning false stops after the first row, whose column count is all that is needed.
    db.Query(all, {}, [&](const SqlRow& r) { return columns = r.Columns(), false; });
    EXPECT_EQ(columns, 2);
    ASSERT_TRUE(db.Execute(u"ALTER TABLE kept ADD COLUMN w INTEGER"));
    db.Query(all, {}, [&](const SqlRow& r) { return columns = r.Columns(), false; });
    EXPECT_EQ(columns, 3);
    EXPECT_TRUE(db.Close()) << "kept statements are finalized before the file closes";
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(keys(3), (std::vector<int64_t>{4}));
    ASSERT_TRUE(db.Execute(u"DROP TABLE kept"));
}
