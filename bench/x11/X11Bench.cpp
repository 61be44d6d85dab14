// Frame pacing of the X11 backend: one update of a 1280 x 800 window's
// whole content (what dragging or scrolling it damages at 60 updates per
// second), from the damage report to the pixels on the server, beside a
// bare XShmPutImage of the same pixels from a window of its own with the
// same round trip.
//
// Built to stay honest on a shared, loaded machine:
// - samples are taken in rounds, each round one backend update and one bare
//   upload in an order drawn per round, so a busy spell weighs on both;
// - every sample keeps its wall time, this process's CPU time (all its
//   threads: the caller, the backend thread, the UI thread, and the bare
//   client) and, where the bench started the X server itself, the server's
//   CPU time (its scheduler statistics, in nanoseconds);
// - reported are medians with the 10th and 90th percentiles, the ratio of
//   the wall-time medians, the median of the per-round ratios, and the
//   ratio of the CPU-time medians (client + server). CPU time counts the
//   work done only, where wall time on a loaded machine also counts the
//   waits for a processor.
// The backend runs in two phases, each against its own bare samples:
// reading the window's surface in place (the default), and copying it into
// an image of its own first.
//
//   bench_x11 [--rounds N]        (a private Xvfb unless VEL_BENCH_DISPLAY names one)

#include "platform/gui/Clock.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Robot.h"
#include "platform/x11/PrivateServer.h"
#include "platform/x11/X11Backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vel;
using namespace vel::gui;

namespace {

constexpr int kWidth = 1280, kHeight = 800;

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

// --- Clocks ------------------------------------------------------------------------------------

int64_t WallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t ProcessCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
// The CPU time a process has run, from its scheduler statistics; -1 when
// it cannot be read (a server this bench did not start).
int64_t ServerCpuNs(pid_t pid)
{
    if (pid <= 0)
        return -1;
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    return f >> ns ? int64_t(ns) : -1;
}

struct Sample
{
    double wallMs = 0, clientCpuMs = 0, serverCpuMs = -1;
    double CpuMs() const { return clientCpuMs + std::max(0.0, serverCpuMs); }
};

template <typename F> Sample Measure(pid_t server, F&& update)
{
    const int64_t s0 = ServerCpuNs(server), c0 = ProcessCpuNs(), w0 = WallNs();
    update();
    const int64_t w1 = WallNs(), c1 = ProcessCpuNs(), s1 = ServerCpuNs(server);
    Sample s;
    s.wallMs = double(w1 - w0) / 1e6;
    s.clientCpuMs = double(c1 - c0) / 1e6;
    if (s0 >= 0 && s1 >= 0)
        s.serverCpuMs = double(s1 - s0) / 1e6;
    return s;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
template <typename F> std::vector<double> Column(const std::vector<Sample>& s, F&& f)
{
    std::vector<double> out;
    for (const Sample& x : s)
        out.push_back(f(x));
    return out;
}

// --- The bare upload ---------------------------------------------------------------------------

// A window of its own with the pattern in a shared-memory image, uploaded
// whole and waited for, as the backend's update is.
class BareUpload
{
public:
    BareUpload(const std::string& display, int x)
    {
        m_d = XOpenDisplay(display.c_str());
        if (!m_d || !XShmQueryExtension(m_d))
            return;
        const int screen = DefaultScreen(m_d);
        m_w = XCreateSimpleWindow(m_d, RootWindow(m_d, screen), x, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(m_d, m_w);
        m_gc = XCreateGC(m_d, m_w, 0, nullptr);
        m_img = XShmCreateImage(m_d, DefaultVisual(m_d, screen), unsigned(DefaultDepth(m_d, screen)), ZPixmap,
                                nullptr, &m_seg, kWidth, kHeight);
        m_seg.shmid = shmget(IPC_PRIVATE, size_t(m_img->bytes_per_line) * kHeight, IPC_CREAT | 0600);
        m_seg.shmaddr = m_img->data = static_cast<char*>(shmat(m_seg.shmid, nullptr, 0));
        m_seg.readOnly = False;
        XShmAttach(m_d, &m_seg);
        XSync(m_d, False);
        shmctl(m_seg.shmid, IPC_RMID, nullptr);
        auto* px = reinterpret_cast<uint32_t*>(m_img->data);
        for (int y = 0; y < kHeight; ++y)
            for (int xx = 0; xx < kWidth; ++xx)
                px[size_t(y) * size_t(m_img->bytes_per_line / 4) + size_t(xx)] = PatternPixel(xx, y);
        m_ok = true;
    }
    ~BareUpload()
    {
        if (!m_d)
            return;
        if (m_img) {
            XShmDetach(m_d, &m_seg);
            m_img->data = nullptr;
            XDestroyImage(m_img);
            shmdt(m_seg.shmaddr);
        }
        if (m_gc)
            XFreeGC(m_d, m_gc);
        if (m_w)
            XDestroyWindow(m_d, m_w);
        XCloseDisplay(m_d);
    }
    bool Ok() const { return m_ok; }
    void Update()
    {
        XShmPutImage(m_d, m_w, m_gc, m_img, 0, 0, 0, 0, kWidth, kHeight, False);
        XSync(m_d, False);
    }

private:
    Display* m_d = nullptr;
    ::Window m_w = 0;
    GC m_gc = nullptr;
    XImage* m_img = nullptr;
    XShmSegmentInfo m_seg{};
    bool m_ok = false;
};

// --- One phase ---------------------------------------------------------------------------------

struct Phase
{
    explicit Phase(const char* n) : name(n) {}
    const char* name;
    std::vector<Sample> backend, bare;
    std::vector<double> roundRatios;
    double inPlace = 0; // share of the uploaded pixels the server read in place
    double pixelsPerUpdate = 0;
};

bool RunPhase(Phase& p, const std::string& display, pid_t server, bool inPlace, int rounds, std::mt19937& rng)
{
    x11::X11Options options;
    options.sharedSurfaces = inPlace;
    auto connected = x11::X11Backend::Connect(display.c_str(), options);
    if (!connected || !connected->UsesShm()) {
        std::fprintf(stderr, "no display with MIT-SHM\n");
        return false;
    }
    x11::X11Backend* b = connected.get();
    SetBackend(std::move(connected));
    BareUpload bare(display, kWidth);
    if (!bare.Ok())
        return false;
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
        auto backendUpdate = [&] {
            b->OnSurfaceDamaged(w.Handle(), all);
            b->Flush();
        };
        for (int i = 0; i < 20; ++i) { // warm both paths up
            backendUpdate();
            bare.Update();
        }
        const uint64_t before = b->UploadedPixels(), sharedBefore = b->SharedSurfacePixels();
        for (int r = 0; r < rounds; ++r) {
            Sample a, c;
            if (rng() & 1) {
                a = Measure(server, backendUpdate);
                c = Measure(server, [&] { bare.Update(); });
            } else {
                c = Measure(server, [&] { bare.Update(); });
                a = Measure(server, backendUpdate);
            }
            p.backend.push_back(a);
            p.bare.push_back(c);
            p.roundRatios.push_back(a.wallMs / std::max(1e-6, c.wallMs));
        }
        const uint64_t uploaded = b->UploadedPixels() - before;
        p.pixelsPerUpdate = double(uploaded) / rounds;
        p.inPlace = double(b->SharedSurfacePixels() - sharedBefore) / double(std::max<uint64_t>(1, uploaded));
    }
    SetBackend(std::make_unique<HeadlessBackend>());
    b->Disconnect();
    return true;
}

void Report(const Phase& p)
{
    auto line = [](const char* what, const std::vector<Sample>& s) {
        auto wall = Column(s, [](const Sample& x) { return x.wallMs; });
        auto client = Column(s, [](const Sample& x) { return x.clientCpuMs; });
        auto server = Column(s, [](const Sample& x) { return x.serverCpuMs; });
        std::printf("  %-22s wall %6.3f ms (p10 %6.3f, p90 %6.3f)   cpu: client %6.3f ms", what,
                    Percentile(wall, 0.5), Percentile(wall, 0.1), Percentile(wall, 0.9),
                    Percentile(client, 0.5));
        if (Percentile(server, 0.5) >= 0)
            std::printf(", server %6.3f ms", Percentile(server, 0.5));
        std::printf("\n");
    };
    std::printf("%s (%zu rounds; %.0f pixels an update, %.0f%% read in place):\n", p.name, p.backend.size(),
                p.pixelsPerUpdate, p.inPlace * 100);
    line("backend update", p.backend);
    line("bare XShmPutImage", p.bare);
    auto wallA = Column(p.backend, [](const Sample& x) { return x.wallMs; });
    auto wallB = Column(p.bare, [](const Sample& x) { return x.wallMs; });
    auto cpuA = Column(p.backend, [](const Sample& x) { return x.CpuMs(); });
    auto cpuB = Column(p.bare, [](const Sample& x) { return x.CpuMs(); });
    std::printf("  ratio: wall medians %.2f, median of per-round ratios %.2f, cpu medians %.2f\n",
                Percentile(wallA, 0.5) / Percentile(wallB, 0.5), Percentile(p.roundRatios, 0.5),
                Percentile(cpuA, 0.5) / std::max(1e-6, Percentile(cpuB, 0.5)));
}

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five;
    f >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 400;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_x11 [--rounds N]\n");
            return 2;
        }
    }
    UseManualClock(true);
    std::unique_ptr<x11::PrivateServer> server;
    std::string display;
    pid_t serverPid = -1;
    if (const char* env = std::getenv("VEL_BENCH_DISPLAY"); env && *env) {
        display = env;
    } else {
        // Room for the backend's window and the bare one side by side, so
        // neither hides pixels of the other from the server.
        server = std::make_unique<x11::PrivateServer>(2 * kWidth, kHeight);
        if (!server->Ok()) {
            std::fprintf(stderr, "no Xvfb: nothing to measure\n");
            return 0;
        }
        display = server->Name();
        serverPid = server->Pid();
    }
    std::printf("X server %s; load average %s\n", display.c_str(), LoadAverage().c_str());
    std::mt19937 rng(12345);
    Phase inPlace("surface read in place (the default)"), copying("surface copied into an image first");
    if (!RunPhase(inPlace, display, serverPid, true, rounds, rng) ||
        !RunPhase(copying, display, serverPid, false, rounds, rng))
        return 1;
    Report(inPlace);
    Report(copying);
    const double backend = Percentile(Column(inPlace.backend, [](const Sample& x) { return x.wallMs; }), 0.5);
    const double bare = Percentile(Column(inPlace.bare, [](const Sample& x) { return x.wallMs; }), 0.5);
    std::printf("\nload average afterwards %s\n", LoadAverage().c_str());
    std::printf(
        "result: backend update %.3f ms beside bare XShmPutImage %.3f ms: ratio %.2f (at most 1.5 wanted); "
        "%s the 16.7 ms of a frame at 60 updates per second\n",
        backend, bare, backend / bare, backend <= 1000.0 / 60 ? "within" : "over");
    return 0;
}
