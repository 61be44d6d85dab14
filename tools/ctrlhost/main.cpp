// ctrlhost: serves the talk console and the control host's API on loopback.
//
//   ctrlhost [--port N] [--origin URL]... [--web DIR] [--module PATH]...
//            [--token T] [--audio null|wav|alsa] [--mic WAV] [--speaker WAV]
//            [--player WAV] [--desktop]
//
// Registers each module's classes (default: the talk control and the
// screenshot control), prints
// "ctrlhost http://127.0.0.1:PORT/ token=T" and serves until its standard
// input reaches its end or says "quit". Talk quality lines go to standard
// output as well as to the pages:
//   metric access ms=A                         push to first voice sent
//   metric burst frames=N first=F median=M p95=P   mouth-to-ear, per burst
// With --desktop the window system's screen shows a sample desktop, for
// screenshots to be taken of. Standard input also takes the operator
// console's commands (HostConsole.h): the robot and screen snapshots.
#include "platform/audio/Devices.h"
#include "platform/audio/LiveAudio.h"
#include "platform/automation/ClassRegistry.h"
#include "tools/ctrlhost/CtrlHost.h"
#include "tools/ctrlhost/HostConsole.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

using namespace vel;

namespace {

// Per-burst talk quality from the sound layer's stamps.
class TalkMetrics
{
public:
    explicit TalkMetrics(ctrlhost::CtrlHost& host) : m_host(host) {}

    void Pushed()
    {
        std::lock_guard lock(m_mutex);
        m_pushMs = audio::MonotonicMs();
        m_waitingFirst = true;
    }
    void Captured(uint32_t)
    {
        uint32_t access;
        {
            std::lock_guard lock(m_mutex);
            if (!m_waitingFirst)
                return;
            m_waitingFirst = false;
            access = audio::MonotonicMs() - m_pushMs;
        }
        Report("access", "{\"ms\":" + std::to_string(access) + "}",
               "metric access ms=" + std::to_string(access));
    }
    void Heard(uint32_t captured, uint32_t heard)
    {
        std::lock_guard lock(m_mutex);
        if (!m_latencies.empty() && captured - m_lastCaptured > 300)
            FinishLocked();
        m_latencies.push_back(heard - captured);
        m_lastCaptured = captured;
        m_lastHeardAt = audio::MonotonicMs();
    }
    // Ends a burst after half a second without voice.
    void Poll()
    {
        std::lock_guard lock(m_mutex);
        if (!m_latencies.empty() && audio::MonotonicMs() - m_lastHeardAt > 500)
            FinishLocked();
    }

private:
    void FinishLocked()
    {
        std::vector<uint32_t> v;
        v.swap(m_latencies);
        uint32_t first = v.front();
        std::sort(v.begin(), v.end());
        uint32_t median = v[v.size() / 2], p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
        std::string json = "{\"frames\":" + std::to_string(v.size()) + ",\"first\":" + std::to_string(first) +
                           ",\"median\":" + std::to_string(median) + ",\"p95\":" + std::to_string(p95) + "}";
        std::string line = "metric burst frames=" + std::to_string(v.size()) +
                           " first=" + std::to_string(first) + " median=" + std::to_string(median) +
                           " p95=" + std::to_string(p95);
        // Outside our lock would be nicer; the host's broadcast only queues.
        Report("burst", json, line);
    }
    void Report(const std::string& name, const std::string& json, const std::string& line)
    {
        m_host.Broadcast(name, json);
        printf("%s\n", line.c_str());
        fflush(stdout);
    }

    ctrlhost::CtrlHost& m_host;
    std::mutex m_mutex;
    uint32_t m_pushMs = 0;
    bool m_waitingFirst = false;
    std::vector<uint32_t> m_latencies;
    uint32_t m_lastCaptured = 0;
    uint32_t m_lastHeardAt = 0;
};

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    ctrlhost::HostOptions options;
    options.webRoot = VEL_CTRLHOST_WEB;
    std::vector<std::string> modules;
    bool desktop = false;
    audio::AudioConfig audioConfig = audio::GetAudioConfig();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "ctrlhost: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            options.port = uint16_t(atoi(value().c_str()));
        else if (a == "--origin")
            options.origins.push_back(value());
        else if (a == "--web")
            options.webRoot = value();
        else if (a == "--module")
            modules.push_back(value());
        else if (a == "--token")
            options.token = value();
        else if (a == "--audio")
            audioConfig.backend = value();
        else if (a == "--mic")
            audioConfig.captureWav = value();
        else if (a == "--speaker")
            audioConfig.playbackWav = value();
        else if (a == "--player")
            audioConfig.playerWav = value();
        else if (a == "--desktop")
            desktop = true;
        else {
            fprintf(stderr, "ctrlhost: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    audio::SetAudioConfig(audioConfig);
    if (modules.empty())
        modules = {VEL_CTRLHOST_DEFAULT_MODULE, VEL_CTRLHOST_SCREENSHOT_MODULE};
    for (const std::string& m : modules) {
        int32_t rc = automation::CallModuleEntry(m, automation::kRegisterEntry);
        if (rc != automation::kOk) {
            fprintf(stderr, "ctrlhost: cannot register %s (0x%x)\n", m.c_str(), unsigned(rc));
            return 1;
        }
    }

    TalkMetrics* metrics = nullptr;
    options.onInvoke = [&metrics](const std::string& method) {
        if (metrics && method == "GTKStartSpeek")
            metrics->Pushed();
    };
    ctrlhost::CtrlHost host(options);
    TalkMetrics talkMetrics(host);
    metrics = &talkMetrics;
    audio::SetCaptureObserver([&](uint32_t captured) { talkMetrics.Captured(captured); });
    audio::SetPlayoutObserver([&](uint32_t captured, uint32_t heard) { talkMetrics.Heard(captured, heard); });

    std::string error;
    if (!host.Start(error)) {
        fprintf(stderr, "ctrlhost: %s\n", error.c_str());
        return 1;
    }
    printf("ctrlhost %s/ token=%s\n", host.Origin().c_str(), host.Token().c_str());
    fflush(stdout);
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            talkMetrics.Poll();
        }
    });
    ctrlhost::HostConsole console;
    if (desktop)
        console.ShowDesktop();
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line == "pages")
            printf("pages %zu\n", host.PageCount());
        else
            console.Command(line);
        fflush(stdout);
    }
    done = true;
    poller.join();
    audio::SetCaptureObserver({});
    audio::SetPlayoutObserver({});
    host.Stop();
    for (const std::string& m : modules)
        automation::CallModuleEntry(m, automation::kTerminateEntry);
    return 0;
}
