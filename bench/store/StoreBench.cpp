// The library store at two sizes, 100,000 and 1,000,000 nodes, generated in
// the same shape (years, cases, folders, files; one big folder; a chain of
// folders down to level 8), and each store operation beside the same SQL
// run straight through the SQLite C API, in one run.
//
// Two ratios matter. Store at 1M against store at 100k for the lookups the
// library makes all the time (children of a folder, first page; node path
// of a deep file; subtree count of a case; year groups): their cost must
// follow the size of the answer, not of the library. Store against raw SQL
// for the searches (keywords over the whole library, a search box's filter
// over a case): the difference is the store's own cost (binding, UTF-16
// records, locking). The summary at the end prints both, as ratios of CPU
// time per iteration: the machines these run on are shared, and time spent
// waiting for a core is not the store's.

#include "bench/support/BenchLibrary.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdSearchFilter.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vel;
using namespace vel::evd;

namespace {

constexpr int kDeepFolders = 6; // case (1) + 6 folders + file = level 8
constexpr int kYears = 10;
constexpr int kFoldersPerCase = 10;
constexpr int kPageSize = 100;

struct Shape
{
    const char* label;
    int nodes;
    int casesPerYear;
    int bigFolderFiles;
};
// Ten years in both; the big library has ten times the cases and a big
// folder ten times as big, so every case and folder holds about as much.
const Shape kShapes[] = {{"100k", 100000, 10, 10000}, {"1M", 1000000, 100, 100000}};

struct Library
{
    Shape shape;
    std::u16string dbPath;
    sqlite3* raw = nullptr;
    int32_t bigFolder = 0, deepFile = 0, someCase = 0;
};
std::string g_dir;
std::vector<Library> g_libs;
int g_open = -1;

using Writer = vel::bench::FileInfoWriter;

std::string Tree(const std::string& parentTree, int32_t parent)
{
    return vel::bench::ChildTree(parentTree, parent);
}

void Use(int lib)
{
    if (g_open == lib)
        return;
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    db.Close();
    if (!db.Open(g_libs[size_t(lib)].dbPath))
        abort();
    g_open = lib;
}

Library Generate(const Shape& shape)
{
    Library lib;
    lib.shape = shape;
    lib.dbPath = Utf8ToUtf16(std::string("C:\\evd-") + shape.label + ".db");

    // The schema and indexes as the library makes them, then the indexes
    // dropped while the rows go in: the next open makes them again in one
    // pass, as it does for a file written before they existed.
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    db.Close();
    g_open = -1;
    if (!db.Open(lib.dbPath))
        abort();
    db.AddHistory(kSecTotal, kKeyCasePath, u"D:\\Cases", true);
    db.SetSetting(kSecTotal, kKeyCurPath, u"1", false, true);
    for (const SchemaStep& index : CEVDSqliteDb::Indexes()) {
        std::u16string name = index.statement.substr(index.statement.find(u"FILE_INFO_"));
        db.Execute(u"DROP INDEX " + name.substr(0, name.find(u' ')));
    }
    db.Close();

    sqlite3* w = nullptr;
    sqlite3_open(fs::ToHost(lib.dbPath).c_str(), &w);
    sqlite3_exec(w, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
    {
        Writer add(w);
        std::vector<std::pair<int32_t, std::string>> folders; // (id, tree of its children)
        for (int y = 0; y < kYears; ++y) {
            int32_t year = add.Add(0, std::to_string(2011 + y), kKindYear, -1, kPriorityYear, 0, "");
            for (int c = 0; c < shape.casesPerYear; ++c) {
                std::string ctree = Tree("", year);
                int32_t cs = add.Add(year, "case-" + std::to_string(y) + "-" + std::to_string(c), kKindCase,
                                     -1, kPriorityCase, 1, ctree);
                if (!lib.someCase)
                    lib.someCase = cs;
                for (int f = 0; f < kFoldersPerCase; ++f) {
                    int32_t fid = add.Add(cs, "folder-" + std::to_string(f), kKindFolder, -1, kPriorityFolder,
                                          2, Tree(ctree, cs));
                    folders.push_back({fid, Tree(Tree(ctree, cs), fid)});
                }
            }
        }
        // The big folder lies in the last case, the measured case is the
        // first: both libraries measure a case of the same size.
        auto [big, bigTree] = folders[folders.size() - 3];
        lib.bigFolder = big;
        for (int i = 0; i < shape.bigFolderFiles; ++i)
            add.Add(big, "clip" + std::to_string(i) + ".mp4", kKindVideo, 1, kPriorityFile, 3, bigTree);
        int32_t parent = lib.someCase;
        std::string tree = Tree("(1)", parent);
        for (int d = 0; d < kDeepFolders; ++d) {
            parent =
                add.Add(parent, "deep-" + std::to_string(d), kKindFolder, -1, kPriorityFolder, 2 + d, tree);
            tree = Tree(tree, parent);
        }
        lib.deepFile = add.Add(parent, "deep.mp4", kKindVideo, 1, kPriorityFile, 8, tree);
        // The rest of the files spread over every folder, a third of them
        // older than a year.
        for (size_t i = 0; add.Count() < shape.nodes; ++i) {
            auto& [fid, ftree] = folders[i % folders.size()];
            if (fid == big)
                continue;
            add.Add(fid, "file" + std::to_string(i) + (i % 3 ? ".jpg" : ".mp4"),
                    i % 3 ? kKindPicture : kKindVideo, 1, kPriorityFile, 3, ftree,
                    i % 3 == 1 ? "2014-05-05 10:00:00.000" : "2030-01-01 00:00:00.000");
        }
    }
    sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(w);

    if (!db.Open(lib.dbPath)) // makes the indexes
        abort();
    db.Close();
    sqlite3_open_v2(fs::ToHost(lib.dbPath).c_str(), &lib.raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    // The raw connection reads as the store's does.
    sqlite3_exec(lib.raw, "PRAGMA mmap_size = 268435456; PRAGMA cache_size = -16384", nullptr, nullptr,
                 nullptr);
    return lib;
}

// A raw row read the way any C client would: ints and UTF-8 text.
struct RawRow
{
    int64_t id, parent, kind, size, lib, priority, level;
    std::string name, create, modify, url, src, tree;
};

RawRow ReadRaw(sqlite3_stmt* st)
{
    auto text = [&](int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    return {sqlite3_column_int64(st, 0),
            sqlite3_column_int64(st, 1),
            sqlite3_column_int64(st, 5),
            sqlite3_column_int64(st, 7),
            sqlite3_column_int64(st, 8),
            sqlite3_column_int64(st, 9),
            sqlite3_column_int64(st, 11),
            text(2),
            text(3),
            text(4),
            text(6),
            text(10),
            text(12)};
}

// The statement the store runs for a filter, with its values in UTF-8.
struct Sql
{
    std::string text;
    std::vector<std::string> binds; // all values bound as text, as the store's SQL binds them
    std::vector<int> ints;          // 1 where the value is an integer
};

Sql StoreSql(const EVD_SEARCH_FILTER& f)
{
    Sql out;
    std::u16string sql = u"SELECT * FROM FileInfo f";
    SqlParams params;
    CEVDSqliteDb::Instance().BuildCondition(f, sql, params, CEVDSqliteDb::RowTies::kById);
    out.text = Utf16ToUtf8(sql);
    for (auto& p : params) {
        if (auto* s = std::get_if<std::u16string>(&p)) {
            out.binds.push_back(Utf16ToUtf8(*s));
            out.ints.push_back(0);
        } else {
            out.binds.push_back(std::to_string(std::get<int64_t>(p)));
            out.ints.push_back(1);
        }
    }
    return out;
}

std::vector<RawRow> RawQuery(sqlite3* raw, const Sql& sql)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, sql.text.c_str(), -1, &st, nullptr);
    for (size_t i = 0; i < sql.binds.size(); ++i) {
        if (sql.ints[i])
            sqlite3_bind_int64(st, int(i + 1), std::stoll(sql.binds[i]));
        else
            sqlite3_bind_text(st, int(i + 1), sql.binds[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    std::vector<RawRow> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back(ReadRaw(st));
    sqlite3_finalize(st);
    return rows;
}

EVD_SEARCH_FILTER FirstPage(const Library& lib)
{
    EVD_SEARCH_FILTER f = NormalListFilter(lib.bigFolder, -1, true);
    f.pageIndex = 0;
    f.pageSize = kPageSize;
    return f;
}

EVD_SEARCH_FILTER YearGroups()
{
    EVD_SEARCH_FILTER f;
    f.kind = kKindYear;
    f.order[0] = {u"NAME", false};
    return f;
}

EVD_SEARCH_FILTER Keywords()
{
    EVD_SEARCH_FILTER f;
    f.keywords = u"clip99";
    return f;
}

// What the search box of a case pane asks for: "file*9" among entries
// older than a year, over the whole case.
EVD_SEARCH_FILTER CaseSearch(const Library& lib)
{
    std::vector<PJ_SEARCH_SETTING> tags = {{kSearchTitleTime, kSearchEarlier, kSearchEarlier, {}}};
    return *BuildSearchFilter(NormalListFilter(lib.someCase, -1, true), lib.someCase, tags, u"file*9",
                              WallClock::now());
}

void StoreQuery(benchmark::State& state, int lib, EVD_SEARCH_FILTER (*make)(const Library&), size_t expect)
{
    Use(lib);
    EVD_SEARCH_FILTER f = make(g_libs[size_t(lib)]);
    for (auto _ : state) {
        std::vector<EVD_FILE_INFO> rows;
        CEVDSqliteDb::Instance().QueryNodes(f, rows, true);
        if (expect && rows.size() != expect)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

void RawQueryBench(benchmark::State& state, int lib, EVD_SEARCH_FILTER (*make)(const Library&), size_t expect)
{
    Use(lib);
    Sql sql = StoreSql(make(g_libs[size_t(lib)]));
    for (auto _ : state) {
        auto rows = RawQuery(g_libs[size_t(lib)].raw, sql);
        if (expect && rows.size() != expect)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

void StoreNodePath(benchmark::State& state, int lib)
{
    Use(lib);
    for (auto _ : state) {
        std::u16string p = NodePath(g_libs[size_t(lib)].deepFile, false, true);
        if (p.empty())
            state.SkipWithError("no path");
        benchmark::DoNotOptimize(p);
    }
}

void StoreSubtreeCount(benchmark::State& state, int lib)
{
    Use(lib);
    for (auto _ : state) {
        int64_t n = CEVDSqliteDb::Instance().CountSubtree(g_libs[size_t(lib)].someCase, true);
        if (n < kFoldersPerCase)
            state.SkipWithError("subtree too small");
        benchmark::DoNotOptimize(n);
    }
}

// CPU time per iteration of every benchmark, for the summary.
class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                times[r.benchmark_name()] =
                    r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times; // seconds
};

// limit 0: shown for information.
void Ratio(const Collector& c, const std::string& a, const std::string& b, const std::string& what,
           double limit)
{
    auto ia = c.times.find(a), ib = c.times.find(b);
    if (ia == c.times.end() || ib == c.times.end())
        return;
    double r = ia->second / ib->second;
    if (limit > 0)
        printf("%-36s %6.2fx  (at most %.1fx)%s\n", what.c_str(), r, limit, r <= limit ? "" : "  OVER");
    else
        printf("%-36s %6.2fx\n", what.c_str(), r);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_dir = std::filesystem::temp_directory_path().string() + "/vel-bench-store-" + std::to_string(getpid());
    std::filesystem::create_directories(g_dir + "/c");
    setenv("VEL_DRIVE_C", (g_dir + "/c").c_str(), 1);
    setenv("VEL_LOCK_DIR", (g_dir + "/locks").c_str(), 1);
    for (const Shape& s : kShapes)
        g_libs.push_back(Generate(s));

    const char* labels[] = {"100k", "1M"};
    for (int lib = 0; lib < 2; ++lib) {
        std::string at = std::string("@") + labels[lib];
        benchmark::RegisterBenchmark(("Store/ChildrenFirstPage" + at).c_str(), StoreQuery, lib, FirstPage,
                                     size_t(kPageSize))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Raw/ChildrenFirstPage" + at).c_str(), RawQueryBench, lib, FirstPage,
                                     size_t(kPageSize))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Store/NodePathDeep" + at).c_str(), StoreNodePath, lib)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Store/SubtreeCount" + at).c_str(), StoreSubtreeCount, lib)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Store/YearGroups" + at).c_str(), StoreQuery, lib,
                                     +[](const Library&) { return YearGroups(); }, size_t(kYears))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Raw/YearGroups" + at).c_str(), RawQueryBench, lib,
                                     +[](const Library&) { return YearGroups(); }, size_t(kYears))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Store/KeywordSearch" + at).c_str(), StoreQuery, lib,
                                     +[](const Library&) { return Keywords(); }, size_t(0))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Raw/KeywordSearch" + at).c_str(), RawQueryBench, lib,
                                     +[](const Library&) { return Keywords(); }, size_t(0))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Store/CaseSearch" + at).c_str(), StoreQuery, lib, CaseSearch,
                                     size_t(0))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Raw/CaseSearch" + at).c_str(), RawQueryBench, lib, CaseSearch,
                                     size_t(0))
            ->Unit(benchmark::kMicrosecond);
    }

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    printf("\nCPU time at 1M nodes against CPU time at 100k nodes:\n");
    for (const char* op : {"ChildrenFirstPage", "NodePathDeep", "SubtreeCount", "YearGroups", "CaseSearch"})
        Ratio(collector, std::string("Store/") + op + "@1M", std::string("Store/") + op + "@100k", op,
              std::string(op) == "CaseSearch" ? 0 : 1.5);
    printf("\nStore against the same SQL run directly (CPU time):\n");
    for (const char* at : {"@100k", "@1M"})
        for (const char* op : {"KeywordSearch", "CaseSearch", "ChildrenFirstPage", "YearGroups"}) {
            bool search = std::string(op).find("Search") != std::string::npos;
            Ratio(collector, std::string("Store/") + op + at, std::string("Raw/") + op + at,
                  std::string(op) + at, search ? 1.2 : 0);
        }

    benchmark::Shutdown();
    CEVDSqliteDb::Instance().Close();
    for (auto& l : g_libs)
        sqlite3_close(l.raw);
    std::filesystem::remove_all(g_dir);
    return 0;
}
