// Opening the Open dialog on a library of 100,000 nodes whose last place is
// a folder of 10,000 files, beside the baseline: the same folder's rows
// read with a raw SQLite statement in the list's order (every column of
// every row). BM_DialogBesideRawQuery runs the two in turns (query then
// dialog, dialog then query, ...) so both see the same spells of load on a
// shared machine, and reports the medians of the wall time and of the
// process's CPU time (all threads) from the call that runs the dialog
// until its library list has painted a window of rows, beside the query's.
// The figure is their ratio (target: at most 2).

#include "bench/support/BenchLibrary.h"
#include "evidence/browser/CLocalCaseWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdTree.h"
#include "evidence/dialogs/CDlgSaveAs.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clock.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/res/Resources.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;

namespace {

constexpr int kLibraryNodes = 100000;
constexpr int kFolderFiles = 10000;

// Reads CPU time for the whole process, all threads, in nanoseconds. It is paired with Now() so
// the dialog and the query get both a CPU figure and a wall figure over the same span.
int64_t CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Takes the vector by value, so sorting leaves the caller's samples alone. An empty vector gives
// 0. An even count averages the two middle values: {4,1,3,2} sorts to {1,2,3,4} and gives (2+3)/2
// = 2.5.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Monotonic wall time in nanoseconds from steady_clock, so the differences taken from it are not
// affected by changes to the system clock.
int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// folder is the id of the node that gets kFolderFiles children, and dbHost is the store's host
// path. ready becomes true only when the store reopened and the skin load succeeded.
struct Library
{
    int32_t folder = 0;
    std::string dbHost;
    bool ready = false;
};

Library& TheLibrary()
{
    // Built once by a lambda in a static initializer, so every later call returns the same
    // library. The environment variables are set before the database first opens, and each early
    // return leaves ready false.
    static Library lib = [] {
        Library out;
        std::string root = std::filesystem::temp_directory_path().string() + "/vel-bench-dialog";
        std::filesystem::remove_all(root);
        for (auto d : {"/c", "/d", "/locks"})
            std::filesystem::create_directories(root + d);
        setenv("VEL_DRIVE_C", (root + "/c").c_str(), 1);
        setenv("VEL_DRIVE_D", (root + "/d").c_str(), 1);
        setenv("VEL_LOCK_DIR", (root + "/locks").c_str(), 1);
        auto& db = CEVDSqliteDb::Instance();
        if (!db.Open())
            return out;
        db.AddHistory(kSecTotal, kKeyCasePath, u"D:\\Cases", true);
        db.SetSetting(kSecTotal, kKeyCurPath, u"1", false, true);
        // The store path is taken and the store closed before a separate raw connection writes the
        // bulk rows.
        std::u16string path = StorePath();
        db.Close();
        out.dbHost = fs::ToHost(path);
        sqlite3* w = nullptr;
        sqlite3_open(out.dbHost.c_str(), &w);
        // Synchronous writes are turned off and one transaction wraps every insert until the
        // COMMIT below. The return codes of these calls are not checked.
        sqlite3_exec(w, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
        {
            bench::FileInfoWriter add(w);
            std::vector<std::pair<int32_t, std::string>> folders;
            // Builds 10 years × 10 cases × 10 folders, which is 1,110 nodes before any file is
            // added. Each child gets the tree string derived from its parent's.
            for (int y = 0; y < 10; ++y) {
                int32_t year = add.Add(0, std::to_string(2011 + y), kKindYear, -1, kPriorityYear, 0, "");
                std::string ytree = bench::ChildTree("", year);
                for (int c = 0; c < 10; ++c) {
                    int32_t cs = add.Add(year, "case-" + std::to_string(y) + "-" + std::to_string(c),
                                         kKindCase, -1, kPriorityCase, 1, ytree);
                    std::string ctree = bench::ChildTree(ytree, cs);
                    for (int f = 0; f < 10; ++f) {
                        int32_t fid = add.Add(cs, "folder-" + std::to_string(f), kKindFolder, -1,
                                              kPriorityFolder, 2, ctree);
                        folders.push_back({fid, bench::ChildTree(ctree, fid)});
                    }
                }
            }
            // Index 500 of the 1,000 folders becomes the big folder and receives the 10,000 video
            // rows.
            auto [big, bigTree] = folders[folders.size() / 2];
            out.folder = big;
            for (int i = 0; i < kFolderFiles; ++i)
                add.Add(big, "clip" + std::to_string(i) + ".mp4", kKindVideo, 1, kPriorityFile, 3, bigTree);
            // Fills the remaining nodes round-robin over the other folders until add.Count()
            // reaches kLibraryNodes. Skipping the big folder keeps its children at exactly
            // kFolderFiles; i still advances on the skip, so names stay unique.
            for (size_t i = 0; add.Count() < kLibraryNodes; ++i) {
                auto& [fid, ftree] = folders[i % folders.size()];
                if (fid != big)
                    add.Add(fid, "file" + std::to_string(i) + ".jpg", kKindPicture, 1, kPriorityFile, 3,
                            ftree);
            }
        }
        sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(w);
        // Reopened so the settings record the last Open as the library at the big folder. These
        // settings decide what the dialog shows first.
        if (!db.Open())
            return out;
        // The last Open was in the library, at the big folder.
        db.SetSetting(kSecEvd, kKeyLastOpenWnd, u"2", false, true);
        db.SetSetting(kSecEvd, kKeyLastOpen, ToString16(out.folder), false, true);
        std::filesystem::create_directories(fs::ToHost(NodePath(out.folder, true, true)));
        out.ready = ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002);
        return out;
    }();
    return lib;
}

// Notes when the list has painted a window of rows: the paint handler has
// returned when the list's next message arrives (the next loaded row).
class FirstRowsWatch : public MessageObserver
{
public:
    // Written once per turn on the UI thread and polled by the bench thread, hence atomic. A
    // nonzero paintedNs is the signal that the turn has ended.
    std::atomic<int64_t> paintedNs{0}, paintedCpuNs{0};

    // Works in two steps. A paint with enough rows arms the watch, and the next message to the
    // list records the times, because by then the paint handler has returned. After that,
    // everything is ignored until Reset.
    void ObserveMessage(Window& window, const Msg& msg) override
    {
        if (paintedNs)
            return;
        if (m_armed) {
            paintedCpuNs = CpuNow();
            paintedNs = Now();
            return;
        }
        if (msg.message != kWmPaint)
            return;
        auto& list = static_cast<CListCtrlCase&>(window);
        // Rows wanted are the client height minus the header, divided by 62, with a minimum of 1.
        // For example, 600 − 42 = 558 gives 9. The want is capped at kFolderFiles, so a short
        // folder can still arm the watch.
        int want = std::max(1, (list.ClientRect().Height() - list.HeaderHeight()) / 62);
        m_rows = list.GetItemCount();
        // A paint that comes before enough rows are loaded leaves the watch unarmed, and a later
        // paint is checked again.
        m_armed = m_rows >= std::min(want, kFolderFiles);
    }
    // Clears only the arm flag and paintedNs. paintedCpuNs and m_rows are overwritten before
    // paintedNs becomes nonzero again.
    void Reset()
    {
        paintedNs = 0;
        m_armed = false;
    }
    int Rows() const { return m_rows; }

private:
    bool m_armed = false;
    int m_rows = 0;
};

class TimedDialog : public CDlgSaveAs
{
public:
    TimedDialog(const SAVEAS_REQUEST& r, SAVEAS_RESULT* out, FirstRowsWatch& watch)
        : CDlgSaveAs(r, out), m_watch(watch)
    {
    }

protected:
    // The timestamps bracket the base set-up, and the observer is attached only after it. A paint
    // during the base OnInitDialog is therefore never seen.
    bool OnInitDialog() override
    {
        initStart = Now();
        bool focus = CDlgSaveAs::OnInitDialog();
        initEnd = Now();
        if (CLocalCaseWnd* pane = LibraryView().CasePane())
            pane->CaseList().AddObserver(&m_watch);
        return focus;
    }

public:
    int64_t initStart = 0, initEnd = 0;

private:
    FirstRowsWatch& m_watch;
};

// The baseline: the folder's rows read with a raw statement in the list's
// order, every column of every row.
class RawFolderQuery
{
public:
    // Opens its own read-only connection. The statement is prepared once and rebound on each Run.
    RawFolderQuery()
    {
        sqlite3_open_v2(TheLibrary().dbHost.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(
            m_db,
            "SELECT * FROM FileInfo WHERE PARENTID = ? ORDER BY SHOWPRIORITY DESC, EVDFILETYPE, "
            "NAME, ID",
            -1, &m_query, nullptr);
    }
    ~RawFolderQuery()
    {
        sqlite3_finalize(m_query);
        sqlite3_close(m_db);
    }
    RawFolderQuery(const RawFolderQuery&) = delete;
    RawFolderQuery& operator=(const RawFolderQuery&) = delete;

    // Steps every row of the folder and reads every column's byte count and text. The sum goes to
    // DoNotOptimize so the reads are kept. Resetting the statement lets the next turn rerun it.
    int Run()
    {
        sqlite3_bind_int(m_query, 1, TheLibrary().folder);
        int rows = 0;
        int64_t bytes = 0;
        while (sqlite3_step(m_query) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(m_query); ++c)
                bytes += sqlite3_column_bytes(m_query, c) + (sqlite3_column_text(m_query, c) ? 1 : 0);
            ++rows;
        }
        sqlite3_reset(m_query);
        benchmark::DoNotOptimize(bytes);
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_query = nullptr;
};

void BM_DialogBesideRawQuery(benchmark::State& state)
{
    if (!TheLibrary().ready) {
        state.SkipWithError("the library did not open");
        return;
    }
    // A fixed screen size keeps the number of rows the list wants the same on every turn.
    Screen::SetScreenSize({1280, 800});
    UseManualClock(false);
    UiThread ui;
    FirstRowsWatch watch;
    RawFolderQuery raw;
    SAVEAS_REQUEST request;
    request.mode = kSaveAsModeOpen;
    request.filter = u"视频|*.mp4|所有文件|*.*";
    request.capacity = 1;
    int rows = 0, queried = 0;
    std::vector<double> query, queryCpu, dialog, dialogCpu, toInit, inInit, afterInit;
    auto runQuery = [&] {
        int64_t cpu = CpuNow(), wall = Now();
        queried = raw.Run();
        query.push_back(double(Now() - wall) / 1e6);
        queryCpu.push_back(double(CpuNow() - cpu) / 1e6);
    };
    // The dialog runs on the UI thread while this thread polls. Both end times are stamped on the
    // UI thread, so the polling interval adds nothing to the figures. The loop waits for done
    // before returning, because Run still uses dialog_, which is destroyed when the lambda exits.
    auto runDialog = [&] {
        SAVEAS_RESULT result;
        auto dialog_ = std::make_unique<TimedDialog>(request, &result, watch);
        watch.Reset();
        std::atomic<bool> done{false};
        int64_t cpu = CpuNow(), start = Now();
        ui.Post([&] {
            dialog_->Run(nullptr);
            done = true;
        });
        while (!watch.paintedNs)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        dialog.push_back(double(watch.paintedNs - start) / 1e6);
        dialogCpu.push_back(double(watch.paintedCpuNs - cpu) / 1e6);
        rows = watch.Rows();
        // Where the time goes: making the window and its template
        // controls, the dialog's own set-up (views, rows, type list), and
        // from there to the painted rows.
        toInit.push_back(double(dialog_->initStart - start) / 1e6);
        inInit.push_back(double(dialog_->initEnd - dialog_->initStart) / 1e6);
        afterInit.push_back(double(watch.paintedNs - dialog_->initEnd) / 1e6);
        ui.Call([&] { dialog_->EndDialog(gui::kIdCancel); });
        while (!done)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    // query needs no clearing here because runQuery has not run yet.
    runDialog(); // the first opening loads fonts and pictures once; not counted
    dialog.clear(), dialogCpu.clear(), toInit.clear(), inInit.clear(), afterInit.clear();
    // Alternating the order means each side sometimes runs first, so both meet the same spells of
    // load.
    bool queryFirst = true;
    for (auto _ : state) {
        if (queryFirst) {
            runQuery();
            runDialog();
        } else {
            runDialog();
            runQuery();
        }
        queryFirst = !queryFirst;
        // Manual time is the dialog's wall time in seconds, so the benchmark's own reported time
        // is the dialog's, not the query's.
        state.SetIterationTime(dialog.back() / 1e3);
    }
    state.counters["rows_at_paint"] = rows;
    state.counters["query_rows"] = queried;
    // Medians of the timed turns only; the figures printed below are dialog over query for wall
    // time and for CPU time.
    const double q = Median(query), qc = Median(queryCpu), d = Median(dialog), dc = Median(dialogCpu);
    state.counters["query_ms"] = q;
    state.counters["query_cpu_ms"] = qc;
    state.counters["dialog_ms"] = d;
    state.counters["dialog_cpu_ms"] = dc;
    state.counters["ms_to_init"] = Median(toInit);
    state.counters["ms_init"] = Median(inInit);
    state.counters["ms_after_init"] = Median(afterInit);
    std::printf("dialog (medians of %zu turns): raw query %.2f ms (cpu %.2f); dialog painted with its first "
                "rows %.2f ms = %.2fx (cpu %.2f = %.2fx)\n",
                query.size(), q, qc, d, d / q, dc, dc / qc);
}

} // namespace

// 20 iterations with manual time, giving 10 turns in each order.
BENCHMARK(BM_DialogBesideRawQuery)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK_MAIN();
