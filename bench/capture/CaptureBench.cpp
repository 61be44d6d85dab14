// Writing a full 1920 x 1080 selection as a JPEG, beside libjpeg-turbo's own
// compressor (tjCompress2) on the same pixels at the same quality and
// subsampling, both writing the file. The capture side is the selection
// window's confirm path: the frozen screen's selected area encoded and
// written. A third benchmark times the whole interaction for information:
// freeze the screen, open the window, drag the full screen, confirm.
// At the end the confirm path is printed as a ratio of times to the baseline.

#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/screencapture/CCaptureWnd.h"
#include "platform/screencapture/JpegWriter.h"
#include "tests/platform/screencapture/PatternWindow.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

using namespace vel;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Scene
{
    gui::UiThread ui;
    capture::test::PatternWindow pattern;
    gfx::Bitmap screen;
    std::string dir;
    int quality = capture::CaptureParams().JpegQuality();

    Scene()
    {
        gui::Screen::SetScreenSize({kWidth, kHeight});
        ui.Call([&] { pattern.Open(kWidth, kHeight); });
        gui::Robot().WaitIdle();
        screen = gui::Screen::Composite();
        char tmpl[] = "/tmp/vel-bench-capture-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    std::u16string Path(const char* name) const { return Utf8ToUtf16(dir + "/" + name); }
};

Scene& TheScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

void BM_SelectionWrite(benchmark::State& state)
{
    Scene& s = TheScene();
    const gfx::Rect all{0, 0, kWidth, kHeight};
    std::string jpeg;
    for (auto _ : state) {
        if (!capture::EncodeJpeg(s.screen, all, s.quality, jpeg) ||
            !fs::WriteFile(s.Path("capture.jpg"), jpeg))
            state.SkipWithError("the capture path failed");
    }
    state.counters["bytes"] = double(jpeg.size());
}
BENCHMARK(BM_SelectionWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_TurboJpeg(benchmark::State& state)
{
    Scene& s = TheScene();
    tjhandle tj = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (tjCompress2(tj, reinterpret_cast<const unsigned char*>(s.screen.Pixels()), kWidth, kWidth * 4,
                        kHeight, TJPF_BGRX, &buffer, &size, TJSAMP_420, s.quality, 0) != 0 ||
            !fs::WriteFile(s.Path("turbo.jpg"), std::string_view(reinterpret_cast<char*>(buffer), size)))
            state.SkipWithError("tjCompress2 failed");
    }
    state.counters["bytes"] = double(size);
    tjFree(buffer);
    tjDestroy(tj);
}
BENCHMARK(BM_TurboJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_SelectFullScreenInteractive(benchmark::State& state)
{
    Scene& s = TheScene();
    gui::Robot robot;
    for (auto _ : state) {
        std::atomic<int> done{0};
        capture::StartCapture(s.Path("interactive.jpg"), [&](capture::CCaptureWnd::Outcome) { ++done; });
        robot.Drag({0, 0}, {kWidth - 1, kHeight - 1}, 1);
        robot.Key(gui::kVkReturn);
        if (done != 1)
            state.SkipWithError("the selection was not confirmed");
    }
}
BENCHMARK(BM_SelectFullScreenInteractive)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
    // The time of the benchmark whose name starts with `name` (0 when none ran).
    double Time(const std::string& name) const
    {
        for (const auto& [n, t] : times)
            if (n.rfind(name, 0) == 0)
                return t;
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TheScene();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.Time("BM_SelectionWrite"), turbo = reporter.Time("BM_TurboJpeg");
    double whole = reporter.Time("BM_SelectFullScreenInteractive");
    if (ours > 0 && turbo > 0) {
        std::printf("1920x1080 quality %d: capture write %.2f ms, tjCompress2 %.2f ms, ratio %.3f\n",
                    TheScene().quality, ours, turbo, ours / turbo);
        if (whole > 0)
            std::printf("whole selection (freeze, window, drag, confirm) %.2f ms, %.2f x the baseline\n",
                        whole, whole / turbo);
    }
    benchmark::Shutdown();
    return 0;
}
