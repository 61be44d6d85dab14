// Mouth-to-ear delay of group talk through two talk controls, the talk
// library and the reference talk server on loopback, beside the pipeline's
// own buffering in the same run: the frame length (a frame is sent when its
// last sample is in), the time the frame waited in the jitter buffer and
// the output device's period. Counters: median and p95 of both, and their
// ratios (the rest is encoding, the library, the server and the hops).
#include "talkctrl/CSquadVoiceCtrlApp.h"
#include "talkctrl/CSquadVoiceCtrlCtrl.h"
#include "talkctrl/TalkAudio.h"

#include "platform/audio/Devices.h"
#include "platform/audio/LiveAudio.h"
#include "platform/audio/Wav.h"
#include "tests/talk/TalkServerProcess.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace vel::automation;
using namespace std::chrono_literals;

namespace {

std::string Md5(const std::string& s)
{
    unsigned char d[16];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", d[i]);
        hex += two;
    }
    return hex;
}

int32_t Call(CSquadVoiceCtrlCtrl& c, const char* method, std::vector<Variant> args)
{
    Variant result;
    if (c.InvokeByName(method, args, result) != kOk)
        return -2;
    return result.IsEmpty() ? 0 : *result.ToInt();
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

void BM_MouthToEar(benchmark::State& state)
{
    std::string dir = std::filesystem::temp_directory_path() / ("talk-e2e-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("VEL_REGISTRY", (dir + "/registry").c_str(), 1);
    vel::audio::AudioConfig config;
    config.backend = "wav";
    config.captureWav = dir + "/mic.wav";
    config.playbackWav = dir + "/speaker.wav";
    {
        std::vector<int16_t> s(16000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
        vel::audio::WavWriter w;
        w.Open(config.captureWav, vel::audio::PcmFormat{});
        w.Write(s.data(), s.size() * 2);
    }
    vel::audio::SetAudioConfig(config);
    TheApp().InitInstance();

    vel::test::TalkServerProcess::Options o;
    o.users = "alice " + Md5("pw-a") + "\nbob " + Md5("pw-b") + "\n";
    vel::test::TalkServerProcess server(o);
    CSquadVoiceCtrlCtrl bob, alice;
    for (auto [c, user, pwd] : {std::tuple{&bob, "bob", "pw-b"}, std::tuple{&alice, "alice", "pw-a"}}) {
        if (Call(*c, "GTKConnectTalkGroupSvr",
                 {Variant::Ansi("127.0.0.1"), Variant::Int(server.Port()), Variant::Ansi(user),
                  Variant::Ansi(pwd), Variant::Int(0)}) != 0 ||
            Call(*c, "GTKJoinGroup", {Variant::Int(5)}) != 0) {
            state.SkipWithError("cannot connect and join");
            return;
        }
    }

    std::mutex mutex;
    std::vector<double> endToEnd, buffering;
    vel::audio::SetFrameObserver([&](const vel::audio::FrameTiming& t) {
        std::lock_guard lock(mutex);
        endToEnd.push_back(double(t.heardMs - t.capturedMs));
        buffering.push_back(double(vel::audio::kFrameMs + (t.heardMs - t.bufferedMs) + t.devicePeriodMs));
    });
    for (auto _ : state) {
        // One burst: the one-second microphone file, then silence.
        Call(alice, "GTKStartSpeek", {});
        std::this_thread::sleep_for(1200ms);
        Call(alice, "GTKStopSpeek", {});
        std::this_thread::sleep_for(500ms);
    }
    vel::audio::SetFrameObserver({});
    std::lock_guard lock(mutex);
    double m = Percentile(endToEnd, 0.5), p = Percentile(endToEnd, 0.95);
    double bm = Percentile(buffering, 0.5), bp = Percentile(buffering, 0.95);
    state.counters["frames"] = double(endToEnd.size());
    state.counters["m2e_median_ms"] = m;
    state.counters["m2e_p95_ms"] = p;
    state.counters["buffering_median_ms"] = bm;
    state.counters["buffering_p95_ms"] = bp;
    state.counters["ratio_median"] = bm > 0 ? m / bm : 0;
    state.counters["ratio_p95"] = bp > 0 ? p / bp : 0;
    Call(alice, "GTKDisConnectTalkGroupSvr", {});
    Call(bob, "GTKDisConnectTalkGroupSvr", {});
    talkaudio::ResetForTests();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MouthToEar)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
