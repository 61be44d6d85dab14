/*
 * Drives the talk server from one thread: a UDP socket carries datagrams to
 * TalkServer::OnDatagram, standard input carries control lines, and standard output carries event
 * and answer lines. Open binds the IPv4 socket and must succeed before Run. Run polls both inputs
 * with a 200 ms time-out, calls OnTick after each wakeup and returns on quit, end of input or a
 * poll error. Each call into the server in Run is made with m_coreLock held.
 */
#include "ServerLoop.h"

#include "platform/base/Clock.h"
#include "tools/talkserver/ControlCommands.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vel::talkserver {

// Reads the process clock, which may be a manual clock stepped by the "advance" control line.
int64_t SteadyMs()
{
    return int64_t(ProcessClock().NowMs());
}

ServerLoop::~ServerLoop()
{
    if (m_socket >= 0)
        close(m_socket);
}

bool ServerLoop::Open(const std::string& bindIp, uint16_t port, std::string& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, bindIp.c_str(), &addr.sin_addr) != 1) {
        error = "bad bind address " + bindIp;
        return false;
    }
    // If a later step fails, the socket stays open and the destructor closes it.
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    // Requests a 2 MiB receive buffer; a refused size is ignored.
    int rcvbuf = 1 << 21;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "bind " + bindIp + ":" + std::to_string(port) + ": " + strerror(errno);
        return false;
    }
    // Reading the address back gives the real port when port 0 let the system pick one.
    socklen_t len = sizeof addr;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_bindIp = bindIp;
    return true;
}

void ServerLoop::Send(const Endpoint& to, const std::vector<uint8_t>& datagram)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    // An endpoint whose ip is not IPv4 text is dropped without an event.
    if (inet_pton(AF_INET, to.ip.c_str(), &addr.sin_addr) != 1)
        return;
    if (sendto(m_socket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
               sizeof addr) < 0)
        Event("event sendfailed to=" + to.Text() + " errno=" + std::to_string(errno));
}

// Flushing after each line lets a process reading stdout see events at once.
void ServerLoop::Event(const std::string& line)
{
    std::string out = line + "\n";
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}

void ServerLoop::Run(TalkServer& server, bool readControl)
{
    std::string pending;
    uint8_t buf[65536];
    for (;;) {
        // With readControl false the second fd is -1, which poll ignores.
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {readControl ? STDIN_FILENO : -1, POLLIN, 0}};
        int r = poll(fds, 2, 200);
        if (r < 0 && errno != EINTR) {
            Event(std::string("event pollerror ") + strerror(errno));
            return;
        }
        // One time stamp per wakeup is shared by every datagram and the closing OnTick.
        int64_t now = SteadyMs();
        if (r > 0 && (fds[0].revents & POLLIN)) {
            // Drains at most 256 datagrams per wakeup without blocking, so control input and ticks
            // still get their turn; the rest wait for the next poll.
            for (int i = 0; i < 256; ++i) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                ssize_t n = recvfrom(m_socket, buf, sizeof buf, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 0)
                    break;
                char ip[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                std::lock_guard lock(m_coreLock);
                server.OnDatagram(buf, size_t(n), Endpoint{ip, ntohs(from.sin_port)}, now);
            }
        }
        if (r > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char chunk[4096];
            ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                return; // the controlling side went away
            pending.append(chunk, size_t(n));
            // A partial line stays in pending until its newline arrives; a CR before the newline
            // is dropped, and blank lines and '#' lines are skipped.
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                if (line.rfind("advance ", 0) == 0) {
                    // Steps a manual clock (--manual-clock) and runs the
                    // timers that became due at once.
                    ManualClock* manual = ProcessClock().AsManual();
                    char* end = nullptr;
                    // The text after "advance " must be a plain non-negative millisecond count; a
                    // failure still writes an answer line.
                    long long ms = strtoll(line.c_str() + 8, &end, 10);
                    if (!manual || *end || ms < 0) {
                        Event(manual ? "error bad advance" : "error the clock is not manual");
                        continue;
                    }
                    manual->Advance(uint64_t(ms));
                    std::lock_guard lock(m_coreLock);
                    // Runs due timers at the stepped time and answers with the new clock value.
                    server.OnTick(SteadyMs());
                    Event("ok now=" + std::to_string(SteadyMs()));
                    continue;
                }
                // Each command runs and answers under the lock; quit is checked after the lock is
                // released.
                std::unique_lock lock(m_coreLock);
                ControlResult res = RunControlCommand(server, line);
                Event(res.answer);
                lock.unlock();
                if (res.quit)
                    return;
            }
        }
        // Runs on every pass, poll time-outs and EINTR included, so an idle server still gets
        // OnTick about every 200 ms.
        std::lock_guard lock(m_coreLock);
        server.OnTick(now);
    }
}

} // namespace vel::talkserver
