#pragma once
// A private X server (Xvfb) on a free display number, for tests,
// benchmarks and the demo on machines without a display. Started by the
// constructor, ended (by its own process id) by the destructor, or with the
// thread that started it should that end first (construct it on a thread
// that lives as long as it is needed, e.g. the main thread).

#include <string>
#include <sys/types.h>

namespace vel::x11 {

class PrivateServer
{
public:
    // Starts Xvfb with one screen of the given size and depth 24; Ok()
    // tells whether it came up (Xvfb missing, no free number, ...).
    PrivateServer(int width = 1280, int height = 800);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool Ok() const { return m_pid > 0; }
    // ":N"
    const std::string& Name() const { return m_name; }
    // The server's process (for measuring its CPU time).
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Saves the whole X screen (or one window) as a PNG file, read back from
// the server; false when it cannot.
bool SaveScreenshot(const char* displayName, unsigned long window, const std::string& pngPath);

} // namespace vel::x11
