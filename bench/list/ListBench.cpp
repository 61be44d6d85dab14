// Painting a full window of rows costs the same whatever the list holds:
// BM_PaintInTurns paints a list of 1,000 and one of 1,000,000 rows in turns
// and prints the ratio of their medians, in wall time and in the window
// thread's CPU time (1.0 means independent of the count);
// BM_PaintFullWindow/1000 and /1000000 time each on its own.
// BM_PaintEmpty is the floor: the same window with no rows.
//
// Loading a folder of 10,000 files in a library of 100,000 nodes into the
// case list, beside the store query of the same rows in the same order on
// its own (the baseline): BM_FolderLoadBesideQuery runs the two in turns
// (query then load, load then query, ...) so both see the same spells of
// load on a shared machine. It reports medians of wall time and of the
// process's CPU time (all threads: the list's loader and window threads
// for the load) from the call that starts the load until the first row is
// on screen (the paint that drew it has ended, its pixels are in the
// window's surface) and until every row is listed, and their ratios to the
// query. The first row's CPU time holds work of both threads. Between
// turns the earlier load's rows are freed and the memory merged, as while
// a person looks at the list. The files are not on disk: the loader finds
// their folder missing, which costs one lookup.
//
// Thumbnails of camera photos: BM_Thumbnails48 makes the 48-pixel
// thumbnails of 100 JPEG photos of 12 megapixels the way the lists do;
// BM_FullDecodeAndScale decodes each at full size and scales it with
// gdk-pixbuf. Compare their photos_per_second.

#include "bench/support/BenchLibrary.h"
#include "evidence/browser/CListCtrlCase.h"
#include "evidence/browser/CPJListCtrl.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdThumbnail.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/res/Resources.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sqlite3.h>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A list of `rows` rows in a 1000 x 800 window, scrolled to its middle row
// (selected and focused), on the given UI thread.
struct PaintedList
{
    Window host;
    CPJListCtrl list;

    PaintedList(UiThread& ui, int rows, int x)
    {
        ui.Call([&] {
            host.Create(nullptr, Rect{x, 0, x + 1000, 800}, kWsPopup | kWsVisible);
            list.Create(host, {0, 0, 1000, 800}, 1);
            list.InsertColumn(0, u"名称", 0, 40, 300);
            list.InsertColumn(1, u"大小", 0, 30, 150);
            list.InsertColumn(2, u"修改时间", 0, 30, 200);
            list.FreezeLayout();
            for (int i = 0; i < rows; ++i) {
                list.InsertItem(-1, 0, u"文件" + ToString16(i) + u".mp4");
                list.SetItemText(i, 1, ToString16(i * 37 % 100000) + u" KB");
                list.SetItemText(i, 2, u"2026-12-13 10:00:00");
            }
            list.UnfreezeLayout();
            list.SelectAndFocus(rows / 2);
            list.EnsureVisible(rows / 2);
            list.Update();
        });
    }
    void Paint(UiThread& ui)
    {
        ui.Call([&] {
            list.Invalidate(false);
            list.Update();
        });
    }
};

void PaintLoop(benchmark::State& state, int rows)
{
    UseManualClock(true);
    UiThread ui;
    PaintedList painted(ui, rows, 0);
    for (auto _ : state)
        painted.Paint(ui);
    state.counters["rows"] = rows;
    ui.Call([&] { painted.host.Destroy(); });
}

void BM_PaintEmpty(benchmark::State& state)
{
    PaintLoop(state, 0);
}

void BM_PaintFullWindow(benchmark::State& state)
{
    PaintLoop(state, int(state.range(0)));
}

// The two lists painted in turns (1,000 rows, then 1,000,000, ...), so
// both see the same spells of load on a shared machine; the medians and
// their ratio are the figure, in wall time and in the window thread's CPU
// time (which a busy machine's waits for a core leave out).
void BM_PaintInTurns(benchmark::State& state)
{
    UseManualClock(true);
    UiThread ui;
    PaintedList small(ui, 1000, 0), large(ui, 1000000, 0);
    struct Times
    {
        std::vector<double> wall, cpu;
    } smallUs, largeUs;
    auto timed = [&](PaintedList& p, Times& out) {
        auto t0 = std::chrono::steady_clock::now();
        double cpu = ui.Call([&] {
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            p.list.Invalidate(false);
            p.list.Update();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            return double(b.tv_sec - a.tv_sec) * 1e6 + double(b.tv_nsec - a.tv_nsec) / 1e3;
        });
        out.wall.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        out.cpu.push_back(cpu);
    };
    bool smallFirst = true;
    for (auto _ : state) {
        if (smallFirst) {
            timed(small, smallUs);
            timed(large, largeUs);
        } else {
            timed(large, largeUs);
            timed(small, smallUs);
        }
        smallFirst = !smallFirst;
    }
    double a = Median(smallUs.wall), b = Median(largeUs.wall);
    double ac = Median(smallUs.cpu), bc = Median(largeUs.cpu);
    state.counters["rows_1000_us"] = a;
    state.counters["rows_1000000_us"] = b;
    state.counters["ratio"] = a > 0 ? b / a : 0;
    state.counters["cpu_ratio"] = ac > 0 ? bc / ac : 0;
    std::printf("full window painted in turns (medians of %zu): 1,000 rows %.0f us, 1,000,000 rows %.0f us = "
                "%.3fx (window thread cpu %.0f us, %.0f us = %.3fx)\n",
                smallUs.wall.size(), a, b, a > 0 ? b / a : 0, ac, bc, ac > 0 ? bc / ac : 0);
    ui.Call([&] {
        small.host.Destroy();
        large.host.Destroy();
    });
}

// --- Loading a large folder -------------------------------------------------------------

constexpr int kLibraryNodes = 100000;
constexpr int kFolderFiles = 10000;

struct BenchLibrary
{
    int32_t folder = 0;
    bool ready = false;
};

BenchLibrary& Library()
{
    static BenchLibrary lib = [] {
        BenchLibrary out;
        std::string root = std::filesystem::temp_directory_path().string() + "/vel-bench-list";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/c");
        std::filesystem::create_directories(root + "/d");
        std::filesystem::create_directories(root + "/locks");
        setenv("VEL_DRIVE_C", (root + "/c").c_str(), 1);
        setenv("VEL_DRIVE_D", (root + "/d").c_str(), 1);
        setenv("VEL_LOCK_DIR", (root + "/locks").c_str(), 1);
        auto& db = evd::CEVDSqliteDb::Instance();
        if (!db.Open())
            return out;
        db.AddHistory(evd::kSecTotal, evd::kKeyCasePath, u"D:\\Cases", true);
        db.SetSetting(evd::kSecTotal, evd::kKeyCurPath, u"1", false, true);
        std::u16string path = evd::StorePath();
        db.Close();
        sqlite3* w = nullptr;
        sqlite3_open(fs::ToHost(path).c_str(), &w);
        sqlite3_exec(w, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
        {
            bench::FileInfoWriter add(w);
            std::vector<std::pair<int32_t, std::string>> folders;
            for (int y = 0; y < 10; ++y) {
                int32_t year =
                    add.Add(0, std::to_string(2011 + y), evd::kKindYear, -1, evd::kPriorityYear, 0, "");
                std::string ytree = bench::ChildTree("", year);
                for (int c = 0; c < 10; ++c) {
                    int32_t cs = add.Add(year, "case-" + std::to_string(y) + "-" + std::to_string(c),
                                         evd::kKindCase, -1, evd::kPriorityCase, 1, ytree);
                    std::string ctree = bench::ChildTree(ytree, cs);
                    for (int f = 0; f < 10; ++f) {
                        int32_t fid = add.Add(cs, "folder-" + std::to_string(f), evd::kKindFolder, -1,
                                              evd::kPriorityFolder, 2, ctree);
                        folders.push_back({fid, bench::ChildTree(ctree, fid)});
                    }
                }
            }
            auto [big, bigTree] = folders[folders.size() / 2];
            out.folder = big;
            for (int i = 0; i < kFolderFiles; ++i)
                add.Add(big, "clip" + std::to_string(i) + ".mp4", evd::kKindVideo, 1, evd::kPriorityFile, 3,
                        bigTree);
            for (size_t i = 0; add.Count() < kLibraryNodes; ++i) {
                auto& [fid, ftree] = folders[i % folders.size()];
                if (fid != big)
                    add.Add(fid, "file" + std::to_string(i) + ".jpg", evd::kKindPicture, 1,
                            evd::kPriorityFile, 3, ftree);
            }
        }
        sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(w);
        out.ready = db.Open();
        return out;
    }();
    return lib;
}

evd::EVD_SEARCH_FILTER FolderFilter()
{
    evd::EVD_SEARCH_FILTER f;
    f.parentId = Library().folder;
    f.order[0] = {u"SHOWPRIORITY", false};
    f.order[1] = {u"EVDFILETYPE", true};
    return f;
}

int64_t CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t WallNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A case list that notes (wall and process CPU time) when its first row is
// on screen (the paint that drew it has ended, its pixels are in the
// window's surface) and when its load ends.
class TimedCaseList : public evd::CListCtrlCase
{
public:
    std::atomic<int64_t> firstRowNs{0}, firstRowCpuNs{0};
    std::atomic<int64_t> doneNs{0}, doneCpuNs{0};

protected:
    void PaintRow(gfx::Canvas& canvas, int row, const Rect& rect) override
    {
        evd::CListCtrlCase::PaintRow(canvas, row, rect);
        m_rowPainted = m_rowPainted || row == 0;
    }
    void OnPaint() override
    {
        m_rowPainted = false;
        evd::CListCtrlCase::OnPaint();
        if (m_rowPainted && !firstRowNs) {
            firstRowCpuNs = CpuNow();
            firstRowNs = WallNow();
        }
    }
    void SelectRememberedRow() override
    {
        evd::CListCtrlCase::SelectRememberedRow();
        doneCpuNs = CpuNow();
        doneNs = WallNow();
    }

private:
    bool m_rowPainted = false;
};

// The baseline: the store's query of the folder's rows, in the order the
// list asks for them.
size_t QueryFolder()
{
    std::vector<evd::EVD_FILE_INFO> rows;
    evd::CEVDSqliteDb::Instance().QueryNodesEach(
        FolderFilter(),
        [&](evd::EVD_FILE_INFO&& r) {
            rows.push_back(std::move(r));
            return true;
        },
        true, evd::CEVDSqliteDb::RowTies::kByNameThenId);
    benchmark::DoNotOptimize(rows);
    return rows.size();
}

void BM_FolderLoadBesideQuery(benchmark::State& state)
{
    if (!Library().ready) {
        state.SkipWithError("the library store did not open");
        return;
    }
    ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002);
    UseManualClock(false);
    UiThread ui;
    Window host;
    TimedCaseList list;
    ui.Call([&] {
        host.Create(nullptr, Rect{0, 0, 1000, 800}, kWsPopup | kWsVisible);
        list.Create(host, {0, 0, 1000, 800}, 1);
        list.SetQueryFilter(FolderFilter());
    });
    std::vector<double> query, queryCpu, first, firstCpu, all, allCpu;
    size_t queried = 0;
    auto runQuery = [&] {
        int64_t cpu = CpuNow(), wall = WallNow();
        queried = QueryFolder();
        query.push_back(double(WallNow() - wall) / 1e6);
        queryCpu.push_back(double(CpuNow() - cpu) / 1e6);
    };
    auto runLoad = [&] {
        list.firstRowNs = list.doneNs = 0;
        int64_t cpu = CpuNow(), wall = WallNow();
        ui.Call([&] { list.Load(); });
        while (!list.doneNs || !list.firstRowNs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        first.push_back(double(list.firstRowNs - wall) / 1e6);
        firstCpu.push_back(double(list.firstRowCpuNs - cpu) / 1e6);
        all.push_back(double(list.doneNs - wall) / 1e6);
        allCpu.push_back(double(list.doneCpuNs - cpu) / 1e6);
        // The earlier load's rows are freed once this load's are all in;
        // that (and merging the freed memory) ends before the next turn,
        // as it would while the list is looked at.
        while (ui.Call([&] { return list.RetiredRowCount() > 0 || list.LoaderMergePending(); }))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    runLoad(); // the first load has no earlier rows to free; not counted
    first.clear(), firstCpu.clear(), all.clear(), allCpu.clear();
    bool queryFirst = true;
    for (auto _ : state) {
        if (queryFirst) {
            runQuery();
            runLoad();
        } else {
            runLoad();
            runQuery();
        }
        queryFirst = !queryFirst;
        state.SetIterationTime(all.back() / 1e3);
    }
    int rows = ui.Call([&] { return list.GetItemCount(); });
    ui.Call([&] { host.Destroy(); });
    if (size_t(rows) != queried) {
        state.SkipWithError("the list and the query disagree on the rows");
        return;
    }
    state.counters["rows"] = rows;
    const double q = Median(query), qc = Median(queryCpu);
    state.counters["query_ms"] = q;
    state.counters["query_cpu_ms"] = qc;
    state.counters["first_ms"] = Median(first);
    state.counters["first_cpu_ms"] = Median(firstCpu);
    state.counters["all_ms"] = Median(all);
    state.counters["all_cpu_ms"] = Median(allCpu);
    std::printf("folder load (medians of %zu turns): query %.2f ms (cpu %.2f); first row %.2f ms = %.3fx "
                "(cpu %.2f = %.3fx); all rows %.2f ms = %.2fx (cpu %.2f = %.2fx)\n",
                query.size(), q, qc, Median(first), Median(first) / q, Median(firstCpu),
                Median(firstCpu) / qc, Median(all), Median(all) / q, Median(allCpu), Median(allCpu) / qc);
}

// --- Thumbnails ----------------------------------------------------------------------------

constexpr int kPhotos = 100;

// 100 photos of 4000 x 3000 with some texture, written once per run.
const std::vector<std::string>& Photos()
{
    static std::vector<std::string> paths = [] {
        std::string dir = std::filesystem::temp_directory_path().string() + "/vel-bench-photos";
        std::filesystem::create_directories(dir);
        gfx::Bitmap b(4000, 3000);
        for (int y = 0; y < 3000; ++y)
            for (int x = 0; x < 4000; ++x)
                b.SetPixel(x, y,
                           0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 |
                               uint32_t(((x ^ y) * 3) & 0xFF));
        std::string jpeg = gfx::EncodeImage(b, "jpeg");
        std::vector<std::string> out;
        for (int i = 0; i < kPhotos; ++i) {
            std::string path = dir + "/photo" + std::to_string(i) + ".jpg";
            std::ofstream(path, std::ios::binary) << jpeg;
            out.push_back(path);
        }
        return out;
    }();
    return paths;
}

void BM_Thumbnails48(benchmark::State& state)
{
    const auto& photos = Photos();
    for (auto _ : state) {
        for (const auto& p : photos) {
            auto t = evd::Thumbnail(fs::FromHost(p), 48);
            benchmark::DoNotOptimize(t);
        }
    }
    state.counters["photos_per_second"] =
        benchmark::Counter(double(state.iterations()) * kPhotos, benchmark::Counter::kIsRate);
}

void BM_FullDecodeAndScale(benchmark::State& state)
{
    const auto& photos = Photos();
    for (auto _ : state) {
        for (const auto& p : photos) {
            GdkPixbuf* full = gdk_pixbuf_new_from_file(p.c_str(), nullptr);
            if (!full) {
                state.SkipWithError("gdk-pixbuf could not read the photo");
                return;
            }
            GdkPixbuf* small = gdk_pixbuf_scale_simple(full, 48, 36, GDK_INTERP_BILINEAR);
            benchmark::DoNotOptimize(small);
            g_object_unref(small);
            g_object_unref(full);
        }
    }
    state.counters["photos_per_second"] =
        benchmark::Counter(double(state.iterations()) * kPhotos, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_FolderLoadBesideQuery)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_Thumbnails48)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullDecodeAndScale)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaintEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFullWindow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintInTurns)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK_MAIN();
