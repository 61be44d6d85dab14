// Painting a full window of rows costs the same whatever the list holds:
// compare BM_PaintFullWindow/1000 with BM_PaintFullWindow/1000000 (the
// ratio of their times is the figure; 1.0 means independent of the count).
// BM_PaintEmpty is the floor: the same window with no rows.

#include "evidence/browser/CPJListCtrl.h"
#include "platform/base/Strings.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_PaintEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFullWindow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
