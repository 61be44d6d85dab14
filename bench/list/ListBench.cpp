// Painting a full window of rows costs the same whatever the list holds:
// compare BM_PaintFullWindow/1000 with BM_PaintFullWindow/1000000 (the
// ratio of their times is the figure; 1.0 means independent of the count).
// BM_PaintEmpty is the floor: the same window with no rows.
//
// Loading a folder of 10,000 files in a library of 100,000 nodes into the
// case list: BM_CaseListFirstRow is the time from the load's start until
// the first row is painted, BM_CaseListAllRows until every row is listed;
// BM_StoreQuery10k is the store query of the same rows on its own (the
// baseline for both). The files are not on disk: each row's disk check
// finds it missing, which costs one stat.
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

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sqlite3.h>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;

namespace {

void PaintLoop(benchmark::State& state, int rows)
{
    UseManualClock(true);
    UiThread ui;
    Window host;
    CPJListCtrl list;
    ui.Call([&] {
        host.Create(nullptr, Rect{0, 0, 1000, 800}, kWsPopup | kWsVisible);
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
    for (auto _ : state) {
        ui.Call([&] {
            list.Invalidate(false);
            list.Update();
        });
    }
    state.counters["rows"] = rows;
    ui.Call([&] { host.Destroy(); });
}

void BM_PaintEmpty(benchmark::State& state)
{
    PaintLoop(state, 0);
}

void BM_PaintFullWindow(benchmark::State& state)
{
    PaintLoop(state, int(state.range(0)));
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

// A case list that notes when its first row is painted and its load ends.
class TimedCaseList : public evd::CListCtrlCase
{
public:
    std::atomic<int64_t> firstRowNs{0};
    std::atomic<int64_t> doneNs{0};

protected:
    void PaintRow(gfx::Canvas& canvas, int row, const Rect& rect) override
    {
        if (!firstRowNs)
            firstRowNs = Now();
        evd::CListCtrlCase::PaintRow(canvas, row, rect);
    }
    void SelectRememberedRow() override
    {
        evd::CListCtrlCase::SelectRememberedRow();
        doneNs = Now();
    }

public:
    static int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

void CaseListLoad(benchmark::State& state, bool firstRow)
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
    for (auto _ : state) {
        list.firstRowNs = 0;
        list.doneNs = 0;
        int64_t start = TimedCaseList::Now();
        ui.Call([&] { list.Load(); });
        while (!list.doneNs || !list.firstRowNs)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        int64_t end = firstRow ? list.firstRowNs.load() : list.doneNs.load();
        state.SetIterationTime(double(end - start) / 1e9);
    }
    state.counters["rows"] = ui.Call([&] { return list.GetItemCount(); });
    ui.Call([&] { host.Destroy(); });
}

void BM_CaseListFirstRow(benchmark::State& state)
{
    CaseListLoad(state, true);
}

void BM_CaseListAllRows(benchmark::State& state)
{
    CaseListLoad(state, false);
}

void BM_StoreQuery10k(benchmark::State& state)
{
    if (!Library().ready) {
        state.SkipWithError("the library store did not open");
        return;
    }
    for (auto _ : state) {
        std::vector<evd::EVD_FILE_INFO> rows;
        evd::CEVDSqliteDb::Instance().QueryNodes(FolderFilter(), rows, true);
        benchmark::DoNotOptimize(rows);
    }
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

BENCHMARK(BM_StoreQuery10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseListFirstRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CaseListAllRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Thumbnails48)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullDecodeAndScale)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaintEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFullWindow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
