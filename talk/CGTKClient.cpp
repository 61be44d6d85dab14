/*
 * Drives a talk session over UDP. A session core holds all protocol state under m_stateLock and is
 * fed by the UDP receive handler (Dispatch), a per-client timer thread, and callers of Register
 * and Stop. Each core call returns a SessionOutput, which Carry then acts on with no lock held: it
 * runs delivery callbacks, sends notifications and datagrams, and settles a pending question. A
 * successful Register starts the timer; Stop unregisters, ends the timer and resets the core.
 */
#include "CGTKClient.h"

#include "platform/base/Clock.h"
#include "talk/TalkLog.h"

#include <cstring>

namespace vel {

namespace {

// Set on each timer thread to its client, so IsOwnThread can recognise that thread.
thread_local const CGTKClient* t_timerOwner = nullptr;
// Each client takes the next number as its handle, starting at 1.
std::atomic<uintptr_t> g_lastHandle{0};

} // namespace

int64_t TalkNowSeconds()
{
    // Whole seconds: 2999 ms reads as 2.
    return int64_t(ProcessClock().NowMs() / 1000);
}

CGTKClient::CGTKClient() : m_handle(++g_lastHandle) {}

CGTKClient::~CGTKClient()
{
    Stop();
    m_udp.Stop();
}

uint32_t CGTKClient::Start()
{
    return m_udp.Start([this](const uint8_t* data, size_t len, const char* ip, uint16_t port) {
        Dispatch(data, len, ip, port);
    });
}

bool CGTKClient::IsOwnThread() const
{
    return t_timerOwner == this || CUDPClient::CurrentHandlerEndpoint() == &m_udp;
}

bool CGTKClient::IsRegistered() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.IsRegistered();
}

uint32_t CGTKClient::HeartbeatPeriod() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.HeartbeatPeriod();
}

uint16_t CGTKClient::FilePort() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.FilePort();
}

std::string CGTKClient::FileServer() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.FileServer();
}

std::string CGTKClient::UserId() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.UserId();
}

void CGTKClient::SetNotifyCallback(GTK_NOTIFY_CALLBACK callback, void* user)
{
    std::lock_guard lock(m_notifyLock);
    m_notifyCallback = callback;
    m_notifyUser = user;
}

// The callback is copied under the lock and called after it is released, so the callback may
// itself replace the callback. had is false when there was none, which an answer of 0 alone would
// not show.
uint16_t CGTKClient::NotifyDecision(int32_t id, const std::string& xml, bool& had)
{
    GTK_NOTIFY_CALLBACK cb;
    void* user;
    {
        std::lock_guard lock(m_notifyLock);
        cb = m_notifyCallback;
        user = m_notifyUser;
    }
    had = cb != nullptr;
    if (!cb)
        return 0;
    return cb(Handle(), id, xml.c_str(), int32_t(xml.size()), user);
}

void CGTKClient::SendDatagram(const SessionDatagram& d)
{
    if (m_udp.SendTo(d.ip.c_str(), d.port, d.bytes.data(), d.bytes.size()) != 0)
        TalkLog("%s", d.failLog);
}

// Runs outside m_stateLock so callbacks can call back into this client. A question is answered
// through the notify callback and decided by the core under the lock, and whatever that produces
// is carried in turn.
void CGTKClient::Carry(SessionOutput out)
{
    void* handle = Handle();
    for (const SessionDelivery& d : out.deliveries) {
        auto record = reinterpret_cast<const uint8_t*>(d.record.data());
        switch (d.kind) {
        case SessionDelivery::Kind::GroupVoice:
            d.groupVoice(handle, d.channel, d.from.c_str(), d.payload, int32_t(d.payloadLength), d.clientKind,
                         d.user);
            break;
        case SessionDelivery::Kind::IndivVoice:
            d.indivVoice(handle, d.from.c_str(), d.payload, int32_t(d.payloadLength), d.clientKind, d.user);
            break;
        case SessionDelivery::Kind::Data:
            d.data(handle, d.channel, d.from.c_str(), record, int32_t(d.record.size()), d.user);
            break;
        case SessionDelivery::Kind::Gps:
            d.gps(handle, d.from.c_str(), record, d.user);
            break;
        case SessionDelivery::Kind::Alarm:
            d.alarm(handle, d.from.c_str(), record + 28, record, d.user);
            break;
        }
    }
    for (const SessionNotification& n : out.notifications) {
        bool had;
        NotifyDecision(n.id, n.xml, had);
    }
    for (const SessionDatagram& d : out.sends)
        SendDatagram(d);
    if (out.question) {
        bool had;
        uint16_t answer = NotifyDecision(out.question->id, out.question->xml, had);
        SessionOutput decided;
        {
            std::lock_guard lock(m_stateLock);
            decided = m_core.Decide(*out.question, had, answer, TalkNowSeconds());
        }
        Carry(std::move(decided));
    }
}

SessionReply CGTKClient::Exchange(const SessionRequest& request)
{
    SessionReply reply;
    // The buffer starts at the largest datagram size. length goes in as that size and comes back
    // as the bytes received, and a transport failure leaves bytes empty.
    reply.bytes.assign(CUDPClient::kMaxDatagram, 0);
    size_t length = reply.bytes.size();
    reply.transport =
        m_udp.SendMsgWaitReply(request.ip.c_str(), request.port, request.bytes.data(), request.bytes.size(),
                               request.sequence, reply.bytes.data(), length, request.waits);
    reply.bytes.resize(reply.transport == 0 ? length : 0);
    return reply;
}

// The lock is held only to build the request and to apply the reply, not during the wait, so
// datagrams arriving meanwhile can still be dispatched. Any nonzero code from the core is returned
// as is, and the timer is not started.
uint32_t CGTKClient::Register(const GTK_CONNECT_PARAM& params)
{
    SessionRequest request;
    {
        std::lock_guard lock(m_stateLock);
        if (uint32_t r = m_core.RegisterRequest(params, request))
            return r;
    }
    SessionReply reply = Exchange(request);
    {
        std::lock_guard lock(m_stateLock);
        if (uint32_t r = m_core.OnRegisterReply(reply, TalkNowSeconds()))
            return r;
    }
    TimerStart();
    TalkLog("CGTKClient: %s Register OK\r\n", UserId().c_str());
    return 0;
}

void CGTKClient::Stop()
{
    // Clearing the callback first keeps notifications from reaching the caller during shutdown.
    SetNotifyCallback(nullptr, nullptr);
    std::optional<SessionDatagram> unregister;
    {
        std::lock_guard lock(m_stateLock);
        unregister = m_core.UnregisterDatagram();
    }
    if (unregister)
        SendDatagram(*unregister);
    {
        std::lock_guard lock(m_timerLock);
        m_timerQuit = true;
    }
    m_timerCond.notify_all();
    // A heartbeat waiting for a silent server need not hold the stop up.
    uint32_t heartbeat;
    {
        std::lock_guard lock(m_stateLock);
        heartbeat = m_core.PendingHeartbeat();
    }
    if (heartbeat)
        m_udp.WakeWaiter(heartbeat, true); // remembered if its wait has not begun yet
    // Stop may run on the timer thread itself, which cannot join itself.
    if (m_timerThread.joinable() && m_timerThread.get_id() != std::this_thread::get_id())
        m_timerThread.join();
    JoinWaitingThreads();
    std::lock_guard lock(m_stateLock);
    // The core is reset only after the timer thread has been joined.
    m_core.Reset();
}

void CGTKClient::TimerStart()
{
    std::lock_guard lock(m_timerLock);
    // Only one timer thread runs; a second successful Register leaves it as it is.
    if (m_timerThread.joinable())
        return;
    m_timerQuit = false;
    try {
        m_timerThread = std::thread(&CGTKClient::TimerThread, this);
    } catch (...) {
        TalkLog("启动定时器线程失败!");
    }
    TalkLog("CGTKClient::TimerStart m_hTimerThread:%lu\r\n", (unsigned long)m_timerThread.native_handle());
}

void CGTKClient::TimerThread()
{
    t_timerOwner = this;
    std::string user = UserId();
    TalkLog("CGTKClient::TimerThread start :%s\r\n", user.c_str());
    {
        std::lock_guard lock(m_stateLock);
        m_core.RestartTicks();
    }
    for (;;) {
        bool quit = false;
        // Each cycle waits two 500 ms halves, so heartbeat and tick run about once a second while
        // a quit is noticed within half a second.
        for (int half = 0; half < 2 && !quit; ++half) {
            std::unique_lock lk(m_timerLock);
            quit = m_timerQuit || ProcessClock().WaitFor(
                                      lk, m_timerCond, 500, [&] { return m_timerQuit; }, "talk timer");
        }
        if (quit) {
            TalkLog("CGTKClient::TimerThread quit :%s\r\n", user.c_str());
            return;
        }
        std::optional<SessionRequest> heartbeat;
        {
            std::lock_guard lock(m_stateLock);
            heartbeat = m_core.HeartbeatDue();
        }
        // No heartbeat exchange starts once Stop has begun, since it would block waiting for the
        // reply.
        if (heartbeat && !Stopping()) {
            SessionReply reply = Exchange(*heartbeat);
            SessionOutput out;
            {
                std::lock_guard lock(m_stateLock);
                out = m_core.OnHeartbeatReply(reply, TalkNowSeconds());
            }
            Carry(std::move(out));
        }
        SessionOutput out;
        {
            std::lock_guard lock(m_stateLock);
            out = m_core.OnTick(TalkNowSeconds());
        }
        Carry(std::move(out));
    }
}

bool CGTKClient::Stopping()
{
    std::lock_guard lock(m_timerLock);
    return m_timerQuit;
}

// Each received datagram goes to the core with the sender's address and the current time.
void CGTKClient::Dispatch(const uint8_t* data, size_t length, const char* ip, uint16_t port)
{
    SessionOutput out;
    {
        std::lock_guard lock(m_stateLock);
        out = m_core.OnDatagram(data, length, ip, port, TalkNowSeconds());
    }
    Carry(std::move(out));
}

} // namespace vel
