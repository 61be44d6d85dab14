// Painting a full window of rows costs the same whatever the list holds:
// compare BM_PaintFullWindow/1000 with BM_PaintFullWindow/1000000 (the
// ratio of their times is the figure; 1.0 means independent of the count).
// BM_PaintEmpty is the floor: the same window with no rows.
//
// Thumbnails of camera photos: BM_Thumbnails48 makes the 48-pixel
// thumbnails of 100 JPEG photos of 12 megapixels the way the lists do;
// BM_FullDecodeAndScale decodes each at full size and scales it with
// gdk-pixbuf. Compare their photos_per_second.

#include "evidence/browser/CPJListCtrl.h"
#include "evidence/core/EvdThumbnail.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>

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

BENCHMARK(BM_Thumbnails48)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullDecodeAndScale)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaintEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFullWindow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
