// Frame pacing of the X11 backend: one update of a 1280 x 800 window's
// whole content (what dragging or scrolling it damages at 60 updates per
// second), from the damage report to the pixels on the server, beside a
// bare XShmPutImage of the same pixels with the same round trip. The
// backend runs twice: reading the window's surface in place (the default)
// and copying it into an image of its own first. Repetitions of the three
// are interleaved, so a busy machine weighs on each alike; the ratio of the
// medians is printed at the end, with the 16.7 ms budget of a frame.

#include "platform/gui/Clock.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/x11/PrivateServer.h"
#include "platform/x11/X11Backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vel;
using namespace vel::gui;

namespace {

constexpr int kWidth = 1280, kHeight = 800;
std::string g_display;

uint32_t PatternPixel(int x, int y)
{
    return 0xFF000000u | uint32_t((x * 255 / kWidth) << 16) | uint32_t((y * 255 / kHeight) << 8) |
           uint32_t(((x ^ y) & 0xFF));
}

// A window that paints the pattern over its whole content.
class Canvas : public gui::Window
{
protected:
    void OnPaint() override
    {
        PaintContext pc(*this);
        gfx::Bitmap b(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                b.SetPixel(x, y, PatternPixel(x, y));
        pc.Canvas().DrawBitmap(b, Rect{0, 0, kWidth, kHeight}, 0, 0);
    }
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
};

void BM_BackendUploadWholeWindow(benchmark::State& state)
{
    x11::X11Options options;
    options.sharedSurfaces = state.range(0) != 0;
    auto backend = x11::X11Backend::Connect(g_display.c_str(), options);
    if (!backend || !backend->UsesShm()) {
        state.SkipWithError("no display with MIT-SHM");
        return;
    }
    x11::X11Backend* b = backend.get();
    SetBackend(std::move(backend));
    {
        UiThread ui;
        Canvas w;
        ui.Call([&] {
            w.Create(nullptr, Rect{0, 0, kWidth, kHeight}, kWsPopup | kWsVisible);
            w.Update();
        });
        WaitUntilIdle();
        b->Flush();
        const Rect all{0, 0, kWidth, kHeight};
        const uint64_t before = b->UploadedPixels();
        for (auto _ : state) {
            b->OnSurfaceDamaged(w.Handle(), all);
            b->Flush();
        }
        state.SetItemsProcessed(state.iterations());
        // Every update went to the server whole (not merged away), read in
        // place or copied as asked.
        state.counters["pixels_per_update"] =
            double(b->UploadedPixels() - before) / double(std::max<int64_t>(1, state.iterations()));
        state.counters["in_place"] =
            double(b->SharedSurfacePixels()) / double(std::max<uint64_t>(1, b->UploadedPixels()));
    }
    SetBackend(std::make_unique<HeadlessBackend>());
    b->Disconnect();
}
BENCHMARK(BM_BackendUploadWholeWindow)
    ->ArgName("in_place")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The composition alone (the window's surface into an image buffer), the
// part of the backend's update that the bare upload does not do.
void BM_ComposeWholeWindow(benchmark::State& state)
{
    SetBackend(std::make_unique<HeadlessBackend>());
    UiThread ui;
    Canvas w;
    ui.Call([&] {
        w.Create(nullptr, Rect{0, 0, kWidth, kHeight}, kWsPopup | kWsVisible);
        w.Update();
    });
    WaitUntilIdle();
    std::vector<uint32_t> image(size_t(kWidth) * kHeight);
    for (auto _ : state)
        ComposeTopLevel(w.Handle(), Rect{0, 0, kWidth, kHeight}, image.data(), kWidth);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeWholeWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareShmPutImage(benchmark::State& state)
{
    Display* d = XOpenDisplay(g_display.c_str());
    if (!d || !XShmQueryExtension(d)) {
        state.SkipWithError("no display with MIT-SHM");
        return;
    }
    int screen = DefaultScreen(d);
    ::Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XShmSegmentInfo seg{};
    XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap,
                                  nullptr, &seg, kWidth, kHeight);
    seg.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    seg.shmaddr = img->data = static_cast<char*>(shmat(seg.shmid, nullptr, 0));
    seg.readOnly = False;
    XShmAttach(d, &seg);
    XSync(d, False);
    shmctl(seg.shmid, IPC_RMID, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(img->data);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            px[size_t(y) * size_t(img->bytes_per_line / 4) + size_t(x)] = PatternPixel(x, y);
    for (auto _ : state) {
        XShmPutImage(d, w, gc, img, 0, 0, 0, 0, kWidth, kHeight, False);
        XSync(d, False);
    }
    state.SetItemsProcessed(state.iterations());
    XShmDetach(d, &seg);
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(seg.shmaddr);
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}
BENCHMARK(BM_BareShmPutImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Aggregate &&
                r.aggregate_name == "median")
                ms[r.run_name.str()] = r.GetAdjustedRealTime(); // in the run's unit (ms)
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    UseManualClock(true);
    std::unique_ptr<x11::PrivateServer> server;
    const char* env = std::getenv("DISPLAY");
    if (env && *env) {
        g_display = env;
    } else {
        server = std::make_unique<x11::PrivateServer>(kWidth, kHeight);
        if (!server->Ok()) {
            std::fprintf(stderr, "no display and no Xvfb: nothing to measure\n");
            return 0;
        }
        g_display = server->Name();
    }
    // Five interleaved repetitions of each unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5",
                interleave = "--benchmark_enable_random_interleaving=true";
    std::string only = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {reps.data(), interleave.data(), only.data()});
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double backend = reporter.ms["BM_BackendUploadWholeWindow/in_place:1/real_time"];
    double copied = reporter.ms["BM_BackendUploadWholeWindow/in_place:0/real_time"];
    double bare = reporter.ms["BM_BareShmPutImage/real_time"];
    if (backend > 0 && bare > 0)
        std::printf("\nmedians: backend upload %.3f ms (copying first: %.3f ms), bare XShmPutImage %.3f ms: "
                    "ratio %.2f (at most 1.5 wanted; copying first %.2f); %s the 16.7 ms of a frame at 60 "
                    "updates per second\n",
                    backend, copied, bare, backend / bare, copied / bare,
                    backend <= 1000.0 / 60 ? "within" : "over");
    benchmark::Shutdown();
    return 0;
}
