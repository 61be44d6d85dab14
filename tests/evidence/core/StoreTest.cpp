#include "StoreFixture.h"

#include "evidence/core/EvdDataFolder.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <cstring>
#include <sqlite3.h>

using namespace vel;
using namespace vel::evd;
using vel::evd::test::StoreTest;

namespace {

// Reads the schema through a separate read-only connection, so it sees what is on disk rather than
// what the store's own connection holds. Names starting with sqlite_ are SQLite's own objects and
// are skipped. Ordering by rowid lists the objects in the order they were created. A file that
// cannot be opened gives an empty list.
std::vector<std::string> UserSchema(const std::string& hostDb)
{
    sqlite3* raw = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(hostDb.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid",
                           -1, &st, nullptr);
        // If the prepare failed, st stays null and the loop does nothing.
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    // Called even when the open failed, because sqlite3_open_v2 may still hand back a handle that
    // must be released.
    sqlite3_close(raw);
    return out;
}

// What SQLite keeps of a CREATE statement: the first two keywords in upper
// case and IF NOT EXISTS removed.
std::string Stored(const std::u16string& statement)
{
    std::string s = Utf16ToUtf8(statement);
    const std::pair<const char*, const char*> prefixes[] = {{"Create Table if not exists ", "CREATE TABLE "},
                                                            {"create index ", "CREATE INDEX "},
                                                            {"CREATE INDEX IF NOT EXISTS ", "CREATE INDEX "}};
    // Only these exact spellings are rewritten, each checked as a prefix by rfind at position 0.
    // For example, "create index X ON ..." becomes "CREATE INDEX X ON ...". A statement written
    // any other way is returned unchanged.
    for (auto [written, kept] : prefixes) {
        if (s.rfind(written, 0) == 0)
            return kept + s.substr(strlen(written));
    }
    return s;
}

int TotalChanges(CEVDSqliteDb& db)
{
    // total_changes() counts the rows changed on this connection since it opened. -1 means the
    // read failed.
    return int(db.Scalar(u"SELECT total_changes()").ValueOr(-1));
}

} // namespace

TEST_F(StoreTest, SchemaHoldsExactlyTheSixStatementsThenTheIndexes)
{
    db.Close();
    ASSERT_TRUE(db.Open()); // a second open must not add or alter anything
    auto schema = UserSchema(fs::ToHost(StorePath()));
    std::vector<std::u16string> statements;
    for (auto& step : CEVDSqliteDb::Schema())
        statements.push_back(step.statement);
    // The six schema steps come first and every index follows, the same order UserSchema reads by
    // rowid.
    ASSERT_EQ(statements.size(), 6u);
    for (auto& step : CEVDSqliteDb::Indexes())
        statements.push_back(step.statement);
    ASSERT_EQ(schema.size(), statements.size());
    // Trailing blanks are trimmed on both sides, so only the statement text itself is compared.
    for (size_t i = 0; i < statements.size(); ++i) {
        std::string want = Stored(statements[i]);
        while (!want.empty() && want.back() == ' ')
            want.pop_back();
        std::string got = schema[i];
        while (!got.empty() && got.back() == ' ')
            got.pop_back();
        EXPECT_EQ(got, want) << "statement " << i + 1;
    }
}

TEST_F(StoreTest, OldDatabaseGetsTheMissingColumnsAndKeepsItsRows)
{
    db.Close();
    std::u16string path = u"C:\\old\\evd.db";
    ASSERT_EQ(fs::CreateDirectoryChain(u"C:\\old"), 0u);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(fs::ToHost(path).c_str(), &raw), SQLITE_OK);
    // Builds a FileInfo table without LEVEL and PARENTTREE, with one case row and an index the
    // current schema replaces.
    ASSERT_EQ(sqlite3_exec(
                  raw,
                  "Create Table FileInfo (ID integer PRIMARY KEY AutoIncrement, PARENTID integer, NAME "
                  "VARCHAR(1024) COLLATE NOCASE,CREATETIME char(32),MODIFYTIME char(32), EVDFILETYPE "
                  "integer, CASEURL VARCHAR(8096), FILESIZE long long int, LIBPATHID integer, SHOWPRIORITY "
                  "int, SRCPATH VARCHAR(1024));"
                  "INSERT INTO FileInfo VALUES(NULL, 0, 'old case', '2014-01-01 00:00:00.000', "
                  "'2014-01-01 00:00:00.000', 16, '', 0, -1, 100, '');"
                  // An index an earlier version of the library made.
                  "CREATE INDEX FILE_INFO_CHILDREN ON FileInfo(PARENTID, SHOWPRIORITY DESC, EVDFILETYPE);",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    // Opening this path performs the upgrade.
    ASSERT_TRUE(db.Open(path));
    // The added columns start as NULL in the rows that were already there.
    int64_t nulls = db.Scalar(u"SELECT COUNT(*) FROM FileInfo WHERE NAME = 'old case' AND LEVEL IS NULL AND "
                              u"PARENTTREE IS NULL")
                        .ValueOr(-1);
    EXPECT_EQ(nulls, 1);
    EVD_FILE_INFO old;
    // The lookup by name ignores case, so "OLD CASE" finds "old case".
    ASSERT_TRUE(db.FindChildByName(0, u"OLD CASE", old, true));
    EXPECT_EQ(old.LEVEL, -1) << "a NULL level reads as unknown";
    EXPECT_EQ(old.PARENTTREE, u"");
    // New rows use the added columns.
    int32_t folder = AddFolder(old.ID, u"f");
    // A row added after the upgrade gets its tree, here just the old case's id in parentheses.
    EXPECT_EQ(Node(folder).PARENTTREE, u"(" + ToString16(old.ID) + u")");
    EXPECT_EQ(db.Scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'FileInfo'")
                  .ValueOr(-1),
              int64_t(1 + CEVDSqliteDb::Indexes().size()))
        << "the older file gains the indexes too, and loses the one they replace";
    EXPECT_EQ(db.Scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'FILE_INFO_CHILDREN'").ValueOr(-1),
              0);
}

TEST_F(StoreTest, OpenMakesTheMyResourcesRootOnceAndCloseMakesABackup)
{
    const EVD_FILE_INFO root = db.MyResourcesRoot();
    // Open has already created the root, so its id is positive.
    ASSERT_GT(root.ID, 0);
    EXPECT_EQ(root.NAME, u"我的资源");
    EXPECT_EQ(root.EVDFILETYPE, kKindCase);
    EXPECT_EQ(root.SHOWPRIORITY, kPriorityMyResources);
    EXPECT_EQ(root.PARENTID, 0);
    EXPECT_TRUE(fs::IsDirectory(DefaultDirectory()));
    db.Close();
    // Close leaves a backup beside the store file.
    EXPECT_TRUE(fs::Exists(StorePath() + u".bak"));
    ASSERT_TRUE(db.Open());
    // Reopening finds the existing root instead of adding a second one, and the count by priority
    // confirms there is only one.
    EXPECT_EQ(db.MyResourcesRoot().ID, root.ID);
    EVD_SEARCH_FILTER f;
    f.priorityIs = kPriorityMyResources;
    EXPECT_EQ(db.CountNodes(f, true), 1);
}

TEST_F(StoreTest, AddingIsIdempotentByNameIgnoringCase)
{
    int32_t c = AddCase(u"Case A");
    int32_t f1 = AddFolder(c, u"Scene");
    // "SCENE" differs from "Scene" only in case, so the existing node is returned and the case
    // keeps a single child.
    int32_t f2 = AddFolder(c, u"SCENE");
    EXPECT_EQ(f1, f2);
    EVD_SEARCH_FILTER all;
    all.parentId = c;
    EXPECT_EQ(db.CountNodes(all, true), 1);
}

TEST_F(StoreTest, CaseIsFiledUnderItsYearGroupCreatedOnce)
{
    int32_t a = AddCase(u"a", u"2015-03-01 10:00:00.000");
    // Both dates fall in 2015, the second on the last millisecond of November 30, so both cases
    // share one year group.
    int32_t b = AddCase(u"b", u"2015-11-30 23:59:59.999");
    EVD_FILE_INFO ca = Node(a), cb = Node(b);
    EXPECT_EQ(ca.PARENTID, cb.PARENTID);
    EVD_FILE_INFO year = Node(ca.PARENTID);
    EXPECT_EQ(year.NAME, u"2015");
    EXPECT_EQ(year.EVDFILETYPE, kKindYear);
    // The year group sits at the top: level 0, parent 0 and an empty tree. Each level below
    // appends its parent's id in parentheses, so g, under f, under a, has level 3 and the tree
    // "(year)(a)(f)".
    EXPECT_EQ(year.LEVEL, 0);
    EXPECT_EQ(year.PARENTID, 0);
    EXPECT_EQ(year.PARENTTREE, u"");
    EXPECT_EQ(year.SHOWPRIORITY, kPriorityYear);
    EXPECT_EQ(ca.LEVEL, 1);
    EXPECT_EQ(ca.PARENTTREE, u"(" + ToString16(year.ID) + u")");
    EXPECT_EQ(ca.SHOWPRIORITY, kPriorityCase);

    int32_t f = AddFolder(a, u"f");
    int32_t g = AddFolder(f, u"g");
    EXPECT_EQ(Node(g).PARENTTREE, Format16(u"(%d)(%d)(%d)", year.ID, a, f));
    EXPECT_EQ(Node(g).LEVEL, 3);
    EXPECT_EQ(Node(g).SHOWPRIORITY, kPriorityFolder);
    // Folders belong to no library root and carry -1.
    EXPECT_EQ(Node(g).LIBPATHID, -1);

    // "201" gives -1, while "2015" returns the group that already exists.
    EXPECT_EQ(db.YearGroup(u"201", true), -1);
    EXPECT_EQ(db.YearGroup(u"2015", true), year.ID);
}

TEST_F(StoreTest, FileNodesTakeTheirLibraryRoot)
{
    int32_t c = AddCase(u"c");
    EVD_FILE_INFO file;
    file.NAME = u"x.mp4";
    file.PARENTID = c;
    file.EVDFILETYPE = kKindVideo;
    std::u16string error;
    // A file node needs a current library root. Without one, AddNode fails and sets the error
    // text.
    EXPECT_FALSE(db.AddNode(file, &error, true)) << "no current library root";
    EXPECT_EQ(error, u"保存配置失败！");

    int32_t root = AddRoot(u"D:\\Cases");
    int32_t v = AddFile(c, u"x.mp4");
    // With a root added, the file takes that root's id as its LIBPATHID.
    EXPECT_EQ(Node(v).LIBPATHID, root);
    EXPECT_EQ(Node(v).SHOWPRIORITY, kPriorityFile);

    int32_t mine = AddFile(db.MyResourcesRoot().ID, u"mine.jpg", kKindPicture);
    EXPECT_EQ(Node(mine).LIBPATHID, 0) << "inside my resources the files directory is the root";
}

TEST_F(StoreTest, AddNodeTakesSizeAndTimesFromTheSourceFile)
{
    AddRoot(u"D:\\Cases");
    // The source file is 1234 bytes long, and its write time is set 400 days back.
    ASSERT_TRUE(fs::WriteFile(u"C:\\src.mp4", std::string(1234, 'v')));
    auto old = WallClock::now() - std::chrono::hours(24 * 400);
    ASSERT_TRUE(fs::SetLastWriteTime(u"C:\\src.mp4", old));
    EVD_FILE_INFO f;
    f.NAME = u"src.mp4";
    f.PARENTID = AddCase(u"c");
    f.EVDFILETYPE = kKindVideo;
    f.SRCPATH = u"C:\\src.mp4";
    ASSERT_TRUE(db.AddNode(f, nullptr, true));
    EVD_FILE_INFO n = Node(f.ID);
    EXPECT_EQ(n.FILESIZE, 1234);
    // MODIFYTIME comes from the source file's write time in local time. CREATETIME is the time of
    // the add. Both are fixed-width text ordered from year down, so comparing them as strings
    // orders them in time.
    EXPECT_EQ(n.MODIFYTIME, LocalTimestamp16(old));
    EXPECT_EQ(n.SRCPATH, u"C:\\src.mp4");
    EXPECT_LT(n.MODIFYTIME, n.CREATETIME);
}

TEST_F(StoreTest, KeywordsBecomeOneLikeConditionPerWord)
{
    struct Case
    {
        std::u16string keywords;
        size_t likes;
    } cases[] = {{u"a b", 2}, {u"   a    b   ", 2}, {u"a", 1}, {u"   ", 0}, {u"", 0}, {u"a\tb", 1}};
    for (auto& c : cases) {
        EVD_SEARCH_FILTER f;
        f.keywords = c.keywords;
        std::u16string sql;
        SqlParams params;
        db.BuildCondition(f, sql, params);
        size_t likes = 0;
        // Counts every occurrence of "LIKE" in the SQL. Each word must also add exactly one
        // parameter.
        for (size_t pos = 0; (pos = sql.find(u"LIKE", pos)) != std::u16string::npos; ++pos)
            ++likes;
        EXPECT_EQ(likes, c.likes) << Utf16ToUtf8(c.keywords) << " -> " << Utf16ToUtf8(sql);
        EXPECT_EQ(params.size(), c.likes);
    }
}

TEST_F(StoreTest, ConditionsJoinInOrderWithPagingAndSorting)
{
    EVD_SEARCH_FILTER f;
    f.parentId = 7;
    f.createFrom = u"2015";
    f.kind = kKindVideo;
    f.priorityIs = 80;
    f.priorityFrom = 10; // ignored while priorityIs is set
    f.order[0] = {u"NAME", true};
    f.order[1] = {u"MODIFYTIME", false};
    f.pageIndex = 2;
    f.pageSize = 50;
    std::u16string sql;
    SqlParams params;
    db.BuildCondition(f, sql, params);
    // The LIMIT offset is pageIndex times pageSize, 2 * 50 = 100, followed by the page size. Each
    // condition uses one placeholder, hence four parameters.
    EXPECT_EQ(Utf16ToUtf8(sql), " WHERE  f.PARENTID = ? AND  f.CREATETIME >= ? AND  f.EVDFILETYPE = ? AND  "
                                "f.SHOWPRIORITY = ? ORDER BY f.NAME ASC, f.MODIFYTIME DESC LIMIT 100,50");
    EXPECT_EQ(params.size(), 4u);

    EVD_SEARCH_FILTER bad;
    bad.order[0] = {u"NAME; DROP TABLE FileInfo", true};
    sql.clear();
    // A sort column outside the known set is dropped. With no condition either, the SQL text stays
    // empty: no WHERE and no ORDER BY.
    db.BuildCondition(bad, sql, params);
    EXPECT_EQ(sql, u"") << "an unknown sort column is left out, never put into SQL";
}

TEST_F(StoreTest, SubtreeQueryDoesNotMatchSiblingsWithTheSamePrefix)
{
    // Node 1 and node 12 are siblings: the tree text of 12's children
    // starts with "(1", but they are not inside node 1.
    ASSERT_TRUE(db.Execute(u"DELETE FROM FileInfo"));
    // Rows are inserted directly with hand-written trees, without AddNode, so the tree text alone
    // decides the result.
    auto insert = [&](int id, int parent, const char16_t* name, const char16_t* tree) {
        ASSERT_TRUE(db.Execute(u"INSERT INTO FileInfo (ID, PARENTID, NAME, EVDFILETYPE, SHOWPRIORITY, LEVEL, "
                               u"PARENTTREE) VALUES (?, ?, ?, 1, 90, 0, ?)",
                               {int64_t(id), int64_t(parent), std::u16string(name), std::u16string(tree)}));
    };
    insert(1, 0, u"one", u"");
    insert(12, 0, u"twelve", u"");
    insert(20, 1, u"in-one", u"(1)");
    insert(21, 20, u"deep-in-one", u"(1)(20)");
    insert(30, 12, u"in-twelve", u"(12)");
    insert(31, 30, u"deep-in-twelve", u"(12)(30)");
    EVD_SEARCH_FILTER f;
    f.subtreeOf = 1;
    std::vector<EVD_FILE_INFO> nodes;
    ASSERT_TRUE(db.QueryNodes(f, nodes, true));
    std::vector<int32_t> ids;
    for (auto& n : nodes)
        ids.push_back(n.ID);
    std::sort(ids.begin(), ids.end());
    // Only descendants match; node 1 itself is not part of its own subtree.
    EXPECT_EQ(ids, (std::vector<int32_t>{20, 21}));
    f.subtreeOf = 999;
    EXPECT_EQ(db.CountNodes(f, true), 0) << "the subtree of a missing node is empty, not the whole library";
}

TEST_F(StoreTest, NamesWithQuotesPercentAndUnderscoreSurviveIntact)
{
    int32_t c = AddCase(u"c");
    // Each name holds a character that SQL text or LIKE treats specially. Each must be stored and
    // found exactly as given.
    const std::u16string names[] = {u"it's", u"50%", u"a_b", u"'; DROP TABLE FileInfo; --", u"x\\y\"z"};
    for (auto& n : names)
        AddFolder(c, n);
    // "500" and "axb" would match if % or _ in a keyword acted as a wildcard.
    AddFolder(c, u"500");
    AddFolder(c, u"axb");
    for (auto& n : names) {
        EVD_FILE_INFO found;
        ASSERT_TRUE(db.FindChildByName(c, n, found, true)) << Utf16ToUtf8(n);
        EXPECT_EQ(found.NAME, n);
        EXPECT_TRUE(db.NameTaken(c, n, true));
    }
    struct Search
    {
        std::u16string keyword;
        std::vector<std::u16string> expect;
    } searches[] = {{u"50%", {u"50%"}}, {u"a_b", {u"a_b"}}, {u"'", {u"'; DROP TABLE FileInfo; --", u"it's"}}};
    for (auto& s : searches) {
        EVD_SEARCH_FILTER f;
        f.parentId = c;
        f.keywords = s.keyword;
        // Rows come in NAME order, and "'" sorts before "i", so the name starting with a quote
        // comes first.
        f.order[0] = {u"NAME", true};
        std::vector<EVD_FILE_INFO> nodes;
        db.QueryNodes(f, nodes, true);
        std::vector<std::u16string> got;
        for (auto& n : nodes)
            got.push_back(n.NAME);
        EXPECT_EQ(got, s.expect) << Utf16ToUtf8(s.keyword);
    }
    // Update keeps a quote intact as well.
    EVD_FILE_INFO n;
    ASSERT_TRUE(db.FindChildByName(c, u"it's", n, true));
    // The doubled quote is data and must be stored as written, not folded into one.
    n.NAME = u"it''s \"quoted\"";
    ASSERT_TRUE(db.UpdateNode(n, nullptr, true));
    EXPECT_EQ(Node(n.ID).NAME, u"it''s \"quoted\"");
}

TEST_F(StoreTest, UpdateNodeSetsModifyTimeExceptForFilesThatCarryOne)
{
    AddRoot(u"D:\\Cases");
    int32_t c = AddCase(u"c");
    int32_t v = AddFile(c, u"v.mp4");
    EVD_FILE_INFO n = Node(v);
    n.MODIFYTIME = u"2001-01-01 00:00:00.000";
    n.CASEURL = u"url 'x'";
    ASSERT_TRUE(db.UpdateNode(n, nullptr, true));
    // A file node keeps the MODIFYTIME the caller gives it. A case gets the time of the update
    // instead.
    EXPECT_EQ(Node(v).MODIFYTIME, u"2001-01-01 00:00:00.000");
    EXPECT_EQ(Node(v).CASEURL, u"url 'x'");
    EVD_FILE_INFO cn = Node(c);
    cn.MODIFYTIME = u"2001-01-01 00:00:00.000";
    ASSERT_TRUE(db.UpdateNode(cn, nullptr, true));
    // Stamps compare as text, and any stamp written by this run is later than "2020".
    EXPECT_GT(Node(c).MODIFYTIME, u"2020") << "a case's modify time is now";
}

TEST_F(StoreTest, SettingWrittenOnlyWhenChangedAndHistoryOnlyWhenNew)
{
    // An empty section or key is refused, and nothing is stored.
    EXPECT_FALSE(db.SetSetting(u"", u"K", u"v", false, true));
    EXPECT_FALSE(db.SetSetting(u"S", u"", u"v", false, true));
    EXPECT_EQ(db.GetSetting(u"S", u"K", true), u"");
    EXPECT_FALSE(db.SettingExists(u"S", u"K", true));

    ASSERT_TRUE(db.SetSetting(u"S", u"K", u"it's 100%", true, true));
    EXPECT_EQ(db.GetSetting(u"S", u"K", true), u"it's 100%");
    int before = TotalChanges(db);
    // Writing the value already stored changes no row, as total_changes() shows.
    ASSERT_TRUE(db.SetSetting(u"S", u"K", u"it's 100%", true, true));
    EXPECT_EQ(TotalChanges(db), before) << "the same value again writes nothing";
    // Values compare exactly, so a change of case counts as a new value.
    ASSERT_TRUE(db.SetSetting(u"S", u"K", u"IT'S 100%", true, true)) << "values compare exactly";
    ASSERT_TRUE(db.SetSetting(u"S", u"K", u"IT'S 100%", false, true));
    EXPECT_EQ(db.GetSetting(u"S", u"K", true), u"IT'S 100%");

    ASSERT_TRUE(db.AddHistory(u"S", u"K", u"IT'S 100%", true)); // same as the latest: nothing added
    ASSERT_TRUE(db.AddHistory(u"S", u"K", u"it's 100%", true));
    std::vector<EVD_CFG_HISTORY> h;
    ASSERT_TRUE(db.ListHistory(u"S", u"K", h, true));
    // The values alternate, so a value may recur in the history as long as it is not the latest
    // one.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].VALUE, u"it's 100%");
    EXPECT_EQ(h[1].VALUE, u"IT'S 100%");
    EXPECT_EQ(h[2].VALUE, u"it's 100%");
    EXPECT_TRUE(db.HistoryValueExists(u"S", u"K", u"IT'S 100%", true));
    EXPECT_EQ(db.HistoryById(h[1].ID, true), u"IT'S 100%");
    ASSERT_TRUE(db.UpdateHistoryValue(h[1].ID, u"D:\\new 'root'", true));
    EXPECT_EQ(db.HistoryById(h[1].ID, true), u"D:\\new 'root'");
    ASSERT_TRUE(db.DeleteHistory(h[1].ID, true));
    // A deleted id reads as an empty value.
    EXPECT_EQ(db.HistoryById(h[1].ID, true), u"");
}

TEST_F(StoreTest, SubtreeCountDescendsIntoFoldersOnly)
{
    AddRoot(u"D:\\Cases");
    int32_t c = AddCase(u"c");
    int32_t f = AddFolder(c, u"f");
    int32_t g = AddFolder(f, u"g");
    AddFile(c, u"1.mp4");
    AddFile(f, u"2.mp4");
    AddFile(g, u"3.mp4");
    AddFile(g, u"4.jpg", kKindPicture);
    // c counts everything below it: f, g and four files, six in all. g holds two files.
    EXPECT_EQ(db.CountSubtree(c, true), 6);
    EXPECT_EQ(db.CountSubtree(g, true), 2);
    EXPECT_EQ(db.CountSubtree(Node(c).PARENTID, true), 1)
        << "a year group's cases are counted, not descended";
    // A negative id gives -1, while an id with no node gives 0.
    EXPECT_EQ(db.CountSubtree(-5, true), -1);
    EXPECT_EQ(db.CountSubtree(9999, true), 0);
}

TEST_F(StoreTest, DeletesAndDistinctLibraryPaths)
{
    int32_t r1 = AddRoot(u"D:\\A");
    int32_t c = AddCase(u"c");
    AddFile(c, u"1.mp4");
    int32_t r2 = AddRoot(u"D:\\B");
    // With the current root switched to r2, the next files take r2, so the case's files span two
    // roots.
    db.SetSetting(kSecTotal, kKeyCurPath, ToString16(r2), false, true);
    AddFile(c, u"2.mp4");
    AddFile(c, u"3.mp4");
    EVD_SEARCH_FILTER files;
    files.parentId = c;
    std::vector<int32_t> libs;
    ASSERT_TRUE(db.DistinctLibPaths(files, libs, true));
    std::sort(libs.begin(), libs.end());
    EXPECT_EQ(libs, (std::vector<int32_t>{r1, r2}));

    // Removes the two files on r2, leaving only 1.mp4.
    ASSERT_TRUE(db.DeleteByLibPath(r2, kPriorityFile, true));
    EXPECT_EQ(db.CountNodes(files, true), 1);
    EVD_FILE_INFO one;
    ASSERT_TRUE(db.FindChildByName(c, u"1.mp4", one, true));
    ASSERT_TRUE(db.DeleteNode(one.ID, true));
    EXPECT_FALSE(db.GetNode(one.ID, one, true));
    // Every node except the my-resources root is deleted, so one node remains.
    ASSERT_TRUE(db.DeleteAllBut(kPriorityMyResources, true));
    EVD_SEARCH_FILTER all;
    EXPECT_EQ(db.CountNodes(all, true), 1);
}

TEST_F(StoreTest, AClosedStoreFailsEveryOperationQuietly)
{
    db.Close();
    EVD_FILE_INFO n;
    EXPECT_FALSE(db.GetNode(1, n, true));
    EXPECT_FALSE(db.AddNode(n, nullptr, true));
    EXPECT_EQ(db.GetSetting(kSecTotal, kKeyCurPath, true), u"");
    // -1 reports a failure, as opposed to 0 for an empty result.
    EXPECT_EQ(db.CountNodes({}, true), -1);
    EXPECT_FALSE(db.SetSetting(u"S", u"K", u"v", true, true));
    ASSERT_TRUE(db.Open());
}

TEST_F(StoreTest, OpenFailsOnAFileThatIsNotADatabase)
{
    db.Close();
    ASSERT_EQ(fs::CreateDirectoryChain(u"C:\\bad"), 0u);
    // 4096 bytes of 'x' carry no SQLite header.
    ASSERT_TRUE(fs::WriteFile(u"C:\\bad\\evd.db", std::string(4096, 'x')));
    EXPECT_FALSE(db.Open(u"C:\\bad\\evd.db"));
    EXPECT_FALSE(db.IsOpen());
    // Open must neither rewrite nor replace the file it rejects.
    EXPECT_EQ(*fs::ReadFile(u"C:\\bad\\evd.db"), std::string(4096, 'x'))
        << "the damaged file is left as it was";
    ASSERT_TRUE(db.Open());
}

TEST_F(StoreTest, IndexesChangeNoAnswerAndServeTheLookups)
{
    // A small library full of ties: equal priorities and kinds, names that
    // differ only in case, files of equal size, cases in two years.
    int32_t r1 = AddRoot(u"D:\\A");
    int32_t c1 = AddCase(u"c1", u"2015-01-01 00:00:00.000");
    int32_t c2 = AddCase(u"c2", u"2016-01-01 00:00:00.000");
    int32_t c3 = AddCase(u"C3", u"2015-05-05 00:00:00.000");
    int32_t f = AddFolder(c1, u"f"), g = AddFolder(f, u"g"), h = AddFolder(c1, u"h");
    AddFolder(c3, u"f");
    int32_t r2 = AddRoot(u"D:\\B");
    const int32_t parents[] = {c1, f, g, h, c2};
    const int32_t kinds[] = {kKindVideo, kKindPicture, kKindOther};
    for (int i = 0; i < 60; ++i) {
        // From the thirtieth file on, the current root is r2, so half of the files sit on each
        // root.
        if (i == 30)
            db.SetSetting(kSecTotal, kKeyCurPath, ToString16(r2), false, true);
        // The name part repeats every 7 files and the extension's case alternates between odd and
        // even i, while i / 7 keeps each full name unique.
        int32_t id = AddFile(
            parents[i % 5], u"n" + ToString16(i % 7) + (i % 2 ? u".MP4" : u".jpg") + u"-" + ToString16(i / 7),
            kinds[i % 3]);
        EVD_FILE_INFO n = Node(id);
        // Sizes take four values and modify times two, so sorting by either column leaves many
        // ties.
        n.FILESIZE = (i % 4) * 100;
        n.MODIFYTIME = i % 3 ? u"2015-01-01 00:00:00.000" : u"2014-01-01 00:00:00.000";
        ASSERT_TRUE(db.UpdateNode(n, nullptr, true));
    }
    const int32_t year2015 = Node(c1).PARENTID;

    // page returns a copy of a filter with paging set. filter builds a filter from a setter, so
    // each entry states only what differs from the defaults.
    auto page = [](EVD_SEARCH_FILTER x, int index, int size) {
        x.pageIndex = index;
        x.pageSize = size;
        return x;
    };
    auto filter = [](auto set) {
        EVD_SEARCH_FILTER x;
        set(x);
        return x;
    };
    EVD_SEARCH_FILTER byPriority;
    byPriority.order[0] = {u"SHOWPRIORITY", false};
    // The filters cover child lists with and without paging, subtree searches by keyword, by year
    // group and by time with kind, and lookups by kind, exact name, priority and library root.
    const EVD_SEARCH_FILTER filters[] = {
        filter([&](auto& x) { x.parentId = c1; }),
        filter([&](auto& x) {
            x.parentId = f;
            x.order[0] = {u"SHOWPRIORITY", false};
            x.order[1] = {u"EVDFILETYPE", true};
        }),
        page(filter([&](auto& x) {
                 x.parentId = c1;
                 x.order[0] = {u"SHOWPRIORITY", false};
                 x.order[1] = {u"EVDFILETYPE", true};
             }),
             1, 3),
        filter([&](auto& x) {
            x.parentId = h;
            x.order[0] = {u"FILESIZE", true};
        }),
        page(filter([&](auto& x) {
                 x.parentId = g;
                 x.order[0] = {u"MODIFYTIME", false};
             }),
             0, 2),
        filter([&](auto& x) {
            x.subtreeOf = c1;
            x.keywords = u"n1 mp4";
        }),
        filter([&](auto& x) { x.subtreeOf = year2015; }),
        filter([&](auto& x) {
            x.subtreeOf = c1;
            x.modifyTo = u"2014-06-01";
            x.kind = kKindVideo;
        }),
        filter([&](auto& x) {
            x.kind = kKindYear;
            x.order[0] = {u"NAME", false};
        }),
        filter([&](auto& x) {
            x.kind = kKindCase;
            x.order[0] = {u"SHOWPRIORITY", false};
            x.order[1] = {u"MODIFYTIME", false};
        }),
        filter([&](auto& x) { x.exactName = u"F"; }),
        filter([&](auto& x) { x.priorityIs = kPriorityMyResources; }),
        filter([&](auto& x) { x.libPathIs = r1; }),
        filter([&](auto& x) { x.libPathIsNot = r1; }),
        filter([&](auto& x) { x.priorityFrom = 85; }),
    };
    // For each filter, records the row ids in order, the count and the sorted distinct roots. It
    // then records subtree counts, name lookups under several parents and the year group, so any
    // change in results or in order shows as a difference.
    auto answers = [&] {
        std::vector<std::string> out;
        for (const EVD_SEARCH_FILTER& x : filters) {
            std::vector<EVD_FILE_INFO> rows;
            EXPECT_TRUE(db.QueryNodes(x, rows, true));
            std::string line;
            for (auto& r : rows)
                line += std::to_string(r.ID) + " ";
            out.push_back(line + "/ " + std::to_string(db.CountNodes(x, true)));
            std::vector<int32_t> libs;
            db.DistinctLibPaths(x, libs, true);
            std::sort(libs.begin(), libs.end());
            for (int32_t l : libs)
                out.back() += " " + std::to_string(l);
        }
        for (int32_t id : {c1, c2, c3, f, g, h, year2015})
            out.push_back("subtree " + std::to_string(db.CountSubtree(id, true)));
        for (int32_t parent : {c1, f, c3, 0}) {
            // The names vary in case to exercise the case-insensitive lookup. Parent 0 is the top
            // level, where the year groups are.
            for (const char16_t* name : {u"F", u"n1.MP4-0", u"N1.mp4-0", u"c2", u"2015"}) {
                EVD_FILE_INFO n;
                bool found = db.FindChildByName(parent, name, n, true);
                out.push_back("child " + std::to_string(found ? n.ID : -1) + " taken " +
                              std::to_string(db.NameTaken(parent, name, true)));
            }
        }
        out.push_back("year " + std::to_string(db.YearGroup(u"2015", true)));
        return out;
    };

    const std::vector<std::string> indexed = answers();
    for (const SchemaStep& index : CEVDSqliteDb::Indexes()) {
        // Each index statement names its index with the FILE_INFO_ prefix followed by a space; the
        // two substr calls rely on this to cut the name out.
        std::u16string name = index.statement.substr(index.statement.find(u"FILE_INFO_"));
        ASSERT_TRUE(db.Execute(u"DROP INDEX " + name.substr(0, name.find(u' '))));
    }
    // Without any index, every answer, order included, must stay the same.
    EXPECT_EQ(answers(), indexed);
    db.Close();
    ASSERT_TRUE(db.Open()); // makes them again
    EXPECT_EQ(answers(), indexed);

    // The lookups the library makes all the time go through their index.
    using Ties = CEVDSqliteDb::RowTies;
    // Column 3 of EXPLAIN QUERY PLAN is the detail text. "TEMP B-TREE" in it means SQLite sorts
    // the rows itself rather than reading them in index order.
    auto plan = [&](const EVD_SEARCH_FILTER& x, Ties ties) {
        std::u16string sql = u"SELECT * FROM FileInfo f";
        SqlParams params;
        db.BuildCondition(x, sql, params, ties);
        std::string text;
        db.Query(u"EXPLAIN QUERY PLAN " + sql, params, [&](const SqlRow& r) {
            text += Utf16ToUtf8(r.Text(3)) + "; ";
            return true;
        });
        return text;
    };
    struct Plan
    {
        EVD_SEARCH_FILTER filter;
        Ties ties;
        const char* index;
        bool sorts;
    } plans[] = {
        // A folder's rows in the lists' order stream from the index: no sort.
        {filters[1], Ties::kByNameThenId, "FILE_INFO_CHILD_ORDER", false},
        {filters[2], Ties::kByNameThenId, "FILE_INFO_CHILD_ORDER", false},
        {filter([&](auto& x) {
             x.parentId = c1;
             x.exactName = u"f";
         }),
         Ties::kById, "FILE_INFO_CHILD_NAME", false},
        {filters[6], Ties::kById, "FILE_INFO_TREE", true},
        {filters[8], Ties::kById, "FILE_INFO_KIND_NAME", true}, // ties by id: a few year groups
    };
    for (const Plan& p : plans) {
        std::string text = plan(p.filter, p.ties);
        EXPECT_NE(text.find(p.index), std::string::npos) << text;
        EXPECT_EQ(text.find("TEMP B-TREE") != std::string::npos, p.sorts) << text;
    }
}

TEST_F(StoreTest, RowsTiedByNameComeInTheListsOrderWithOrWithoutTheIndex)
{
    AddRoot(u"D:\\A");
    int32_t c = AddCase(u"c");
    // Names that sort differently by id, by byte and without regard to case;
    // a folder among the files (a lower kind) and a sub-case (a higher
    // priority, so first).
    std::vector<int32_t> files;
    for (const char16_t* name : {u"b2", u"A1", u"_z", u"a10", u"B1", u"a2"})
        files.push_back(AddFile(c, name, kKindVideo));
    int32_t folder = AddFolder(c, u"zeta");
    EVD_FILE_INFO sub;
    sub.NAME = u"yy";
    sub.PARENTID = c;
    sub.EVDFILETYPE = kKindCase;
    sub.SHOWPRIORITY = kPriorityCase;
    ASSERT_TRUE(db.AddNode(sub, nullptr, true));

    EVD_SEARCH_FILTER f;
    f.parentId = c;
    f.order[0] = {u"SHOWPRIORITY", false};
    f.order[1] = {u"EVDFILETYPE", true};
    auto names = [&] {
        std::vector<std::u16string> out;
        // kByNameThenId breaks ties in priority and kind by name, then by id.
        db.QueryNodesEach(
            f,
            [&](EVD_FILE_INFO&& n) {
                out.push_back(n.NAME);
                return true;
            },
            true, CEVDSqliteDb::RowTies::kByNameThenId);
        return out;
    };
    // The sub-case comes first by its priority, then the folder by its lower kind. The files
    // follow by name without regard to case: "_" before letters, "A1" before "a10" as its prefix,
    // and "a10" before "a2".
    const std::vector<std::u16string> want = {u"yy", u"zeta", u"_z", u"A1", u"a10", u"a2", u"B1", u"b2"};
    EXPECT_EQ(names(), want);
    ASSERT_TRUE(db.Execute(u"DROP INDEX FILE_INFO_CHILD_ORDER"));
    EXPECT_EQ(names(), want) << "the order is the query's, not the index's";
    (void)folder;
}
