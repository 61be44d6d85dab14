/*
 * Carries WM_COPYDATA between processes over one Unix stream socket per process.
 * EnsureCopyDataEndpoint creates the socket and starts a listener thread. The listener serves one
 * connection at a time: it checks the peer's user, reads the header and the bytes under a single
 * deadline, delivers them to the window with SendMessageTimeout and writes back the window's
 * answer. SendCopyData calls a window of this process directly, or writes the same record to the
 * target process's socket and waits for the answer. The Endpoint (guarded by its mutex) and three
 * atomic counters are the only shared state.
 */
#include "CopyData.h"

#include "Window.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vel::gui {

namespace {

constexpr char kMagic[4] = {'V', 'C', 'D', '1'};
constexpr char kAnswerMagic[4] = {'V', 'C', 'D', 'R'};
// Magic 4 + target 8 + sender 8 + data 8 + count 4 = 32 bytes, so the fields sit at offsets 4, 12,
// 20 and 28.
constexpr size_t kHeaderSize = 4 + 8 + 8 + 8 + 4;
// Answer magic plus the window's 8-byte result: 12 bytes.
constexpr size_t kAnswerSize = 4 + 8;
// How long a sender may take to hand over its record.
constexpr int kRecordTimeoutMs = 1000;
// How long a window may take to answer.
constexpr uint32_t kDeliverTimeoutMs = 10000;

// Atomic because the listener thread increments them while any thread may read them through
// GetCopyDataStats.
std::atomic<uint64_t> g_delivered{0}, g_malformed{0}, g_refused{0};

// Little-endian regardless of host order: 0x0102 becomes bytes 02 01 00 00 00 00 00 00.
void Put64(char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
void Put32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
uint64_t Get64(const char* p)
{
    uint64_t v = 0;
    // Going through uint8_t first stops a byte with its high bit set from sign-extending into the
    // upper bits.
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(uint8_t(p[i])) << (8 * i);
    return v;
}
uint32_t Get32(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

// With VEL_LOCK_DIR and TMPDIR both unset and uid 1000, this gives /tmp/velmedia-locks-1000; an
// empty variable counts as unset.
std::string LockDir()
{
    if (const char* d = getenv("VEL_LOCK_DIR"); d && *d)
        return d;
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/velmedia-locks-" + std::to_string(getuid());
}

uint64_t NowMs()
{
    // A steady clock, so deadlines do not move when the wall clock is changed.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Reads or writes exactly `n` bytes before `deadline` (steady ms).
bool Transfer(int fd, char* buf, size_t n, uint64_t deadline, bool write)
{
    size_t done = 0;
    while (done < n) {
        uint64_t now = NowMs();
        if (now >= deadline)
            return false;
        // The poll timeout is the time left, so the whole transfer, not each chunk, is bounded by
        // `deadline`.
        pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
        int r = poll(&p, 1, int(deadline - now));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of SIGPIPE; recv
        // returning 0 (peer closed) ends with false.
        ssize_t k = write ? send(fd, buf + done, n - done, MSG_NOSIGNAL) : recv(fd, buf + done, n - done, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            return false;
        done += size_t(k);
    }
    return true;
}

// listenFd >= 0 is the "open" state; the wake pipe's read end is polled by Listen; atexitSet keeps
// the exit hook to one registration across reopenings.
struct Endpoint
{
    std::mutex mu;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::string path;
    bool atexitSet = false;
};

Endpoint& E()
{
    // Never freed, so the endpoint still exists when the atexit handler runs during process exit.
    static auto* e = new Endpoint;
    return *e;
}

void Serve(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // The peer's user is checked before any byte is read.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        ++g_refused;
        return;
    }
    uint64_t deadline = NowMs() + kRecordTimeoutMs;
    char header[kHeaderSize];
    if (!Transfer(fd, header, kHeaderSize, deadline, false) || std::memcmp(header, kMagic, 4) != 0) {
        ++g_malformed;
        return;
    }
    uint64_t target = Get64(header + 4), sender = Get64(header + 12), value = Get64(header + 20);
    uint32_t size = Get32(header + 28);
    // Checked before allocating, so a header cannot make the listener reserve more than
    // kMaxCopyDataBytes (16 MiB).
    if (size > kMaxCopyDataBytes) {
        ++g_malformed;
        return;
    }
    std::string bytes(size, '\0');
    if (!Transfer(fd, bytes.data(), size, deadline, false)) {
        ++g_malformed;
        return;
    }
    // Nothing may follow the record.
    char extra;
    // A non-blocking peek: a 0 (peer closed) or -1 (nothing waiting) passes; any pending byte
    // makes the record malformed.
    if (recv(fd, &extra, 1, MSG_DONTWAIT | MSG_PEEK) > 0) {
        ++g_malformed;
        return;
    }
    ProcessWindow pw = SplitProcessHandle(target);
    if (pw.pid != uint32_t(getpid()) || !IsWindowHandle(pw.window)) {
        ++g_refused;
        return;
    }
    CopyData cd;
    cd.data = uintptr_t(value);
    cd.size = size;
    cd.bytes = bytes.data();
    LResult result = 0;
    // This blocks the only listener thread for up to 10 s; further senders wait in the listen
    // backlog meanwhile.
    if (!SendMessageTimeout(pw.window, kWmCopyData, WParam(sender), LParam(&cd), kDeliverTimeoutMs,
                            &result)) {
        ++g_refused;
        return;
    }
    ++g_delivered;
    char answer[kAnswerSize];
    std::memcpy(answer, kAnswerMagic, 4);
    Put64(answer + 4, uint64_t(result));
    // The answer's send result does not change the counters; delivery has already been counted.
    Transfer(fd, answer, kAnswerSize, NowMs() + kRecordTimeoutMs, true);
}

void Listen(int listenFd, int wakeFd)
{
    while (true) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe ends the loop, even if a connection is waiting at the same
        // time.
        if (p[1].revents)
            return;
        // Accepted sockets are non-blocking, so every read and write in Serve goes through
        // Transfer's poll and deadline.
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        Serve(fd);
        close(fd);
    }
}

} // namespace

std::string CopyDataEndpointPath(uint32_t pid)
{
    // For pid 4321 this is <lock dir>/gui-4321.sock, the same name the sender computes from the
    // pid in a process handle.
    return LockDir() + "/gui-" + std::to_string(pid) + ".sock";
}

ProcessWindow SplitProcessHandle(uint64_t processHandle)
{
    // Process id in the upper 32 bits, window in the lower; a value below 2^32 yields pid 0.
    return {uint32_t(processHandle >> 32), WindowHandle(processHandle & 0xFFFFFFFFu)};
}

bool EnsureCopyDataEndpoint()
{
    Endpoint& e = E();
    std::lock_guard lock(e.mu);
    if (e.listenFd >= 0)
        return true;
    std::string dir = LockDir();
    // The result is not checked; the folder may already exist, and bind reports any real failure.
    mkdir(dir.c_str(), 0700);
    std::string path = CopyDataEndpointPath(uint32_t(getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminator.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str()); // a socket left by an earlier process of this id
    // chmod follows bind because the socket file exists only after bind; any failing step closes
    // the socket and removes the file.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0 || pipe2(e.wake, O_CLOEXEC) != 0) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    e.listenFd = fd;
    e.path = path;
    // Started only after listenFd and path are set, so a concurrent Ensure sees the endpoint as
    // open.
    e.thread = std::thread(Listen, fd, e.wake[0]);
    if (!e.atexitSet) {
        e.atexitSet = true;
        // A captureless lambda converts to the plain function pointer atexit takes.
        atexit([] { CloseCopyDataEndpoint(); });
    }
    return true;
}

void CloseCopyDataEndpoint()
{
    Endpoint& e = E();
    std::thread thread;
    {
        std::lock_guard lock(e.mu);
        if (e.listenFd < 0)
            return;
        char one = 1;
        (void)!write(e.wake[1], &one, 1);
        thread = std::move(e.thread);
    }
    // Joined with the mutex released; listenFd stays set until after the join, so the descriptors
    // are closed only once the thread no longer polls them.
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(e.mu);
    close(e.listenFd);
    close(e.wake[0]);
    close(e.wake[1]);
    unlink(e.path.c_str());
    e.listenFd = -1;
    e.wake[0] = e.wake[1] = -1;
}

uint64_t ProcessHandleOf(WindowHandle window)
{
    EnsureCopyDataEndpoint();
    // pid 0x1234 and window 0x56 give 0x0000123400000056.
    return (uint64_t(uint32_t(getpid())) << 32) | uint64_t(window & 0xFFFFFFFFu);
}

std::optional<LResult> SendCopyData(uint64_t target, uint64_t sender, uintptr_t data, std::string_view bytes,
                                    uint32_t timeoutMs)
{
    if (bytes.size() > kMaxCopyDataBytes)
        return std::nullopt;
    ProcessWindow pw = SplitProcessHandle(target);
    // pid 0 (a plain window handle) or our own pid is delivered in-process with the caller's
    // timeout, without the socket.
    if (pw.pid == 0 || pw.pid == uint32_t(getpid())) {
        CopyData cd;
        cd.data = data;
        cd.size = uint32_t(bytes.size());
        cd.bytes = bytes.data();
        LResult result = 0;
        if (!SendMessageTimeout(pw.window, kWmCopyData, WParam(sender), LParam(&cd), timeoutMs, &result))
            return std::nullopt;
        return result;
    }
    std::string path = CopyDataEndpointPath(pw.pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return std::nullopt;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<LResult> out;
    uint64_t deadline = NowMs() + timeoutMs;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // connect runs blocking; afterwards the socket is non-blocking so Transfer's poll governs
        // both the record and the answer under one deadline.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string record(kHeaderSize, '\0');
        std::memcpy(record.data(), kMagic, 4);
        Put64(record.data() + 4, target);
        Put64(record.data() + 12, sender);
        Put64(record.data() + 20, data);
        Put32(record.data() + 28, uint32_t(bytes.size()));
        record.append(bytes);
        char answer[kAnswerSize];
        // A failed connect, write or read, or a wrong answer magic, leaves `out` empty and the
        // result is nullopt.
        if (Transfer(fd, record.data(), record.size(), deadline, true) &&
            Transfer(fd, answer, kAnswerSize, deadline, false) && std::memcmp(answer, kAnswerMagic, 4) == 0)
            out = LResult(Get64(answer + 4));
    }
    close(fd);
    return out;
}

CopyDataStats GetCopyDataStats()
{
    return {g_delivered.load(), g_malformed.load(), g_refused.load()};
}

} // namespace vel::gui
