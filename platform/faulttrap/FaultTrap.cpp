/*
 * Installs one handler for five fatal signals. When a dump folder is set, the handler writes a
 * crash report with the signal number and name, the faulting address and a backtrace, then
 * reinstates the previous handler and raises the signal again. Start, SetDumpFolder and Stop share
 * the module globals under g_mutex. Start saves the prior handlers in g_previous, and both Stop
 * and the handler restore from it. The handler works only in fixed buffers through the
 * hand-written appenders below, because it can run in the middle of a crash.
 */
#include "FaultTrap.h"

#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace vel::faulttrap {

namespace {

// Parallel to g_previous: slot i there holds the handler that was in place for kSignals[i] before
// Start.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::mutex g_mutex;
bool g_started = false;
struct sigaction g_previous[kSignalCount];
// Host path, NUL-terminated; while its first byte is zero the handler writes no report.
char g_folder[4096];
// Alternate stack for SA_ONSTACK, so the handler can still run when the fault has used up the
// thread's normal stack.
char g_altStack[64 * 1024];

// Copies until the text ends or only the terminator's byte is left, so the buffer always ends in
// NUL and longer text is cut off; `at` must already be below `size`.
void Append(char* buf, size_t size, size_t& at, const char* text)
{
    while (*text && at + 1 < size)
        buf[at++] = *text++;
    buf[at] = 0;
}

// Digits are gathered least significant first and emitted in reverse; the do-while yields "0" for
// v = 0, and 255 in base 16 gives "ff".
void AppendNumber(char* buf, size_t size, size_t& at, unsigned long long v, int base = 10)
{
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v % unsigned(base)];
        v /= unsigned(base);
    } while (v && n < 31);
    while (n > 0 && at + 1 < size)
        buf[at++] = digits[--n];
    buf[at] = 0;
}

// Unknown numbers fall back to the generic word "signal".
const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

// Only async-signal-safe calls from here on: no allocation, no stdio.
void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    if (g_folder[0]) {
        char path[4200];
        size_t at = 0;
        Append(path, sizeof path, at, g_folder);
        Append(path, sizeof path, at, "/crash-");
        // With folder "/tmp/d", pid 31 and time 9000 the path becomes "/tmp/d/crash-31-9000.txt".
        AppendNumber(path, sizeof path, at, (unsigned long long)getpid());
        Append(path, sizeof path, at, "-");
        AppendNumber(path, sizeof path, at, (unsigned long long)time(nullptr));
        Append(path, sizeof path, at, ".txt");
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char head[256];
            size_t h = 0;
            Append(head, sizeof head, h, "Fatal signal ");
            AppendNumber(head, sizeof head, h, (unsigned long long)sig);
            Append(head, sizeof head, h, " (");
            Append(head, sizeof head, h, SignalName(sig));
            Append(head, sizeof head, h, ") at address 0x");
            // Printed in hex; 0 when no siginfo was passed.
            AppendNumber(head, sizeof head, h,
                         (unsigned long long)(uintptr_t)(info ? info->si_addr : nullptr), 16);
            Append(head, sizeof head, h, "\nBacktrace:\n");
            ssize_t ignored = write(fd, head, h);
            (void)ignored;
            void* frames[64];
            int n = backtrace(frames, 64);
            // Writes the symbolised frames straight to the descriptor rather than building strings
            // in memory.
            backtrace_symbols_fd(frames, n, fd);
            close(fd);
        }
    }
    // Let the signal do what it would have done without us.
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            sigaction(sig, &g_previous[i], nullptr);
    // The signal stays blocked while this handler runs (no SA_NODEFER), so the raised signal
    // remains pending and is delivered under the restored disposition once the handler returns.
    raise(sig);
}

} // namespace

// Starting twice still returns 1; the second call changes nothing.
int FaultTrapStart()
{
    std::lock_guard lock(g_mutex);
    if (g_started)
        return 1;
    // backtrace loads its unwinder on first use, which allocates: do it now.
    void* warm[4];
    backtrace(warm, 4);
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    // The alternate stack applies only to the calling thread.
    sigaltstack(&ss, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_sigaction = OnFatalSignal;
    // SA_SIGINFO supplies siginfo for the faulting address; SA_ONSTACK selects the alternate
    // stack.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &sa, &g_previous[i]);
    g_started = true;
    return 1;
}

int FaultTrapSetDumpFolder(const char* windowsPath)
{
    if (!windowsPath || !*windowsPath)
        return 0;
    std::string host = fs::ToHost(AnsiToUtf16(windowsPath));
    // The path must leave room for its NUL, so 4095 characters is the most accepted. The loop that
    // follows calls mkdir on every prefix ending before a '/' and on the whole path, e.g. "/a/b"
    // makes "/a" then "/a/b", and ignores errors such as an existing folder.
    if (host.empty() || host.size() >= sizeof g_folder)
        return 0;
    // Create the folder and its parents now.
    for (size_t i = 1; i <= host.size(); ++i)
        if (i == host.size() || host[i] == '/')
            mkdir(host.substr(0, i).c_str(), 0755);
    // The lock covers only the copy; the folders are created outside it.
    std::lock_guard lock(g_mutex);
    // Copies the terminating NUL as well.
    memcpy(g_folder, host.c_str(), host.size() + 1);
    return 1;
}

// Returns 0 when not started. The alternate stack and the dump folder stay as they are.
int FaultTrapStop()
{
    std::lock_guard lock(g_mutex);
    if (!g_started)
        return 0;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_started = false;
    return 1;
}

// Points at the shared buffer, whose content changes with a later successful SetDumpFolder.
const char* DumpFolder()
{
    return g_folder;
}

} // namespace vel::faulttrap
