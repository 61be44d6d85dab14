// The talk control: the talk library's callbacks (library threads), the
// records they queue for the control's window, and what the window does
// with them: events, the speaker and capture watches, notifies the page
// answers, voice and downloaded data.

#include "CSquadVoiceCtrlInternal.h"

#include "CtrlLog.h"
#include "platform/audio/LiveAudio.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clock.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/PrivateMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using talkctrl::TalkAlarmMsg;
using talkctrl::TalkDataMsg;
using talkctrl::TalkGpsMsg;
using talkctrl::TalkNotifyMsg;
using talkctrl::TalkSpeakerMsg;

// A speaker or capture watch ends only after this many milliseconds with no new voice or capture.
constexpr uint64_t kSilenceMs = 4000;
// Command numbers of the notifies this file builds itself.
constexpr int32_t kNotifySpeaker = 4097;
constexpr int32_t kNotifyCaptureSilent = 4098;

// Numbers the records of every kind in the order they are queued: a waiting
// sender is done once the last record fired has reached its number, so all
// kinds must draw from this one counter (one per kind would release a GPS
// sender as soon as a notify with a higher number of its own had fired).
std::atomic<uint64_t> g_recordCounter{0};

// Big-endian reads: bytes 00 00 01 02 give 258.
int32_t Be32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}
int16_t Be16(const uint8_t* p)
{
    return int16_t(p[0] << 8 | p[1]);
}

// Reads a 32-byte GPS block: five 32-bit values at offsets 0 to 16, three 16-bit values at 20 to
// 24, and six single bytes from 26 printed as two-digit pairs for the time.
std::string GpsText(const uint8_t* g)
{
    return CtrlFormat(
        "<GPS><longitude>%d</longitude><latitude>%d</latitude><direction>%d</direction><speed>%d"
        "</speed ><height>%d</height><timeZone>%d</timeZone><precision>%d</precision><satellites>%d"
        "</satellites><GPSTime>%02d%02d%02d%02d%02d%02d</GPSTime></GPS>",
        Be32(g), Be32(g + 4), Be32(g + 8), Be32(g + 12), Be32(g + 16), Be16(g + 20), Be16(g + 22),
        Be16(g + 24), g[26], g[27], g[28], g[29], g[30], g[31]);
}

// Reads a 28-byte alarm block: six time bytes, then five 32-bit values from offset 8; bytes 6 and
// 7 are not read.
std::string AlarmText(const uint8_t* a)
{
    std::string time = CtrlFormat("%02d%02d%02d%02d%02d%02d", a[0], a[1], a[2], a[3], a[4], a[5]);
    return CtrlFormat("<ALARM><alarmtime>%s</alarmtime><type>%d</type><action>%d</action><videoChannel >%d"
                      "</videoChannel><alarmInChannel>%d</alarmInChannel><diskNumber>%d</diskNumber></ALARM>",
                      time.c_str(), Be32(a + 8), Be32(a + 12), Be32(a + 16), Be32(a + 20), Be32(a + 24));
}

} // namespace

// ---- Library callbacks (library threads) ----------------------------------------------------------

template <class R> bool CSquadVoiceCtrlCtrl::Deliver(std::unique_ptr<Record> record)
{
    // The number is drawn and the record queued under one lock, so the queue order and the numbers
    // agree.
    std::unique_lock lock(m_inboxLock);
    if (m_detaching)
        return false; // the record is freed unfired
    uint64_t number = ++g_recordCounter;
    record->message = R::kMessage;
    record->number = number;
    m_inbox.push_back(std::move(record));
    // On the window's own thread there is no message to wait for; the lock must be released first
    // because OnRecord takes m_inboxLock again and std::mutex is not recursive.
    if (vel::gui::CurrentThreadId() == vel::gui::WindowThread(m_window->Handle())) {
        // Called back inside one of our own calls: fire at once.
        lock.unlock();
        OnRecord(R::kMessage);
        return true;
    }
    if (!vel::gui::PostRecord(*m_window, R{})) {
        // Still under the lock, so the last record is this one.
        m_inbox.pop_back(); // the window is gone
        CtrlLog("[SquadVoiceCtrl] %s record dropped: the control's window is gone\n", R::kName);
        return false;
    }
    // Records are handled in order, so ours has been fired once the count of
    // fired records has reached its number.
    if (R::kSenderWaits)
        m_inboxDone.wait(lock, [&] { return m_detaching || m_delivered >= number; });
    return true;
}

// Each call fires the oldest queued record, whichever message arrived; message itself is not used.
void CSquadVoiceCtrlCtrl::OnRecord(uint32_t message)
{
    std::unique_ptr<Record> record;
    {
        std::lock_guard lock(m_inboxLock);
        if (m_inbox.empty())
            return;
        record = std::move(m_inbox.front());
        m_inbox.pop_front();
    }
    switch (record->message) {
    case TalkNotifyMsg::kMessage:
        CtrlLog("[DOROzoz]OnGTKNotifyMsg");
        CtrlLog("[DOROzoz]notify(len:%d):%s\n", int(record->notifyXml.size()), record->notifyXml.c_str());
        break;
    case TalkGpsMsg::kMessage:
        CtrlLog("[DOROzoz]OnGPSInfo");
        CtrlLog("[DOROzoz]GPS:%s\n", record->args[1].AsStr8()->c_str());
        break;
    case TalkAlarmMsg::kMessage:
        CtrlLog("[DOROzoz]OnAlarmInfo");
        CtrlLog("[DOROzoz]Alarm GPS:%s\n", record->args[1].AsStr8()->c_str());
        CtrlLog("[DOROzoz]Alarm Alarm:%s\n", record->args[3].AsStr8()->c_str());
        break;
    case TalkDataMsg::kMessage:
        CtrlLog("[DOROzoz]OnGetTransData");
        CtrlLog("[DOROzoz]transdata(len:%d)\n", int(*record->args[3].AsInt()));
        break;
    case TalkSpeakerMsg::kMessage: {
        // A speaker record starts the one-second speaker watch that OnTimer ends after silence.
        std::lock_guard lock(m_watchLock);
        m_timer20 = true;
    }
        vel::gui::SetWindowTimer(m_window->Handle(), kTimerSpeaker, 1000);
        break;
    }
    // No lock of this class is held while the event fires.
    m_events.Fire(record->event, record->args);
    {
        std::lock_guard lock(m_inboxLock);
        // max keeps m_delivered from ever decreasing.
        m_delivered = std::max(m_delivered, record->number);
    }
    record.reset();
    // Every waiting sender wakes and checks its own number against m_delivered.
    m_inboxDone.notify_all();
    (void)message;
}

void CSquadVoiceCtrlCtrl::FireNotify(int32_t id, const std::string& xml)
{
    CtrlLog("[DOROzoz]OnGTKNotifyMsg");
    CtrlLog("[DOROzoz]notify(len:%d):%s\n", int(xml.size()), xml.c_str());
    m_events.Fire(1,
                  {Variant::Int(id), Variant::Ansi(xml), Variant::Int(int32_t(xml.size())), Variant::Int(0)});
}

// Each tick checks for silence: with the last voice at 10,000 ms, a tick at 12,500 sees 2,500 <
// 4,000 and leaves the timer running; one at 14,500 ends the watch.
void CSquadVoiceCtrlCtrl::OnTimer(uintptr_t id)
{
    uint64_t now = vel::gui::ClockNow();
    if (id == kTimerSpeaker) {
        std::string speaker;
        {
            std::lock_guard lock(m_watchLock);
            if (!m_timer20 || now - m_lastVoiceTime.load() < kSilenceMs)
                return;
            // The speaker is taken and cleared under the lock, and the notify with flag 0 is fired
            // after it is released.
            speaker.swap(m_speaker);
            m_timer20 = false;
        }
        vel::gui::KillWindowTimer(m_window->Handle(), kTimerSpeaker);
        FireNotify(kNotifySpeaker,
                   CtrlFormat("<Notify><command>%d</command><PARAM><channel>%d</channel><userid>%s"
                              "</userid><flag>%d</flag></PARAM></Notify>",
                              kNotifySpeaker, m_channel.load(), speaker.c_str(), 0));
    } else if (id == kTimerCapture) {
        {
            std::lock_guard lock(m_watchLock);
            // Capture works the same way from m_lastCaptureTime, and its notify carries only the
            // channel.
            if (!m_timer21 || now - m_lastCaptureTime.load() < kSilenceMs)
                return;
            m_timer21 = false;
        }
        vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
        FireNotify(kNotifyCaptureSilent,
                   CtrlFormat("<Notify><command>%d</command><PARAM><channel>%d</channel></PARAM></Notify>",
                              kNotifyCaptureSilent, m_channel.load()));
    }
}

uint16_t CSquadVoiceCtrlCtrl::OnNotify(int32_t id, std::string xml)
{
    // Result 0 on notify 32817 starts capture and live play with the userid from the XML as peer;
    // notify 33 of type 523 ends the call's audio while a call is on. The record is queued
    // afterwards in either case.
    if (id == 32817 && IntParam(xml, "result", -1) == 0) {
        talkaudio::SetCallPeer(ParamOf(xml, "userid"));
        talkaudio::StartCapture(this, kTalkIndiv);
        talkaudio::StartLivePlay();
    } else if (id == 33 && IntParam(xml, "type", -1) == 523 && InCall()) {
        EndCallAudio();
    }
    auto record = std::make_unique<Record>();
    record->event = 1;
    record->notifyXml = xml;
    record->args = {Variant::Int(id), Variant::Ansi(xml), Variant::Int(int32_t(xml.size())), Variant::Int(0)};
    // Notifies other than 49 and 69 are queued and answered with 0 without waiting for the page's
    // answer.
    if (id != 49 && id != 69) {
        Deliver<TalkNotifyMsg>(std::move(record));
        return 0;
    }
    // The waiter is registered under its transacid before the record is queued, so an answer given
    // while the event is still firing finds it.
    uint32_t transaction = uint32_t(IntParam(xml, "transacid", 0));
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(m_responsesLock);
        m_responses[transaction] = waiter;
    }
    int32_t decision = -1;
    if (Deliver<TalkNotifyMsg>(std::move(record))) {
        std::unique_lock lock(waiter->mutex);
        // Waits up to ResponseWaitMs for the page's answer; detaching ends the wait too.
        bool answered = waiter->cond.wait_for(lock, std::chrono::milliseconds(ResponseWaitMs()), [&] {
            std::lock_guard il(m_inboxLock);
            return waiter->signalled || m_detaching;
        });
        // Only an answer gives a decision, its "ret" value; a timeout, a detach or a failed
        // delivery leaves -1, returned as 0xFFFF.
        if (answered && waiter->signalled)
            decision = IntParam(waiter->response, "ret", -1);
    }
    {
        std::lock_guard lock(m_responsesLock);
        // Removed only if the entry is still this waiter, since a later notify with the same
        // transacid replaces it.
        if (auto it = m_responses.find(transaction); it != m_responses.end() && it->second == waiter)
            m_responses.erase(it);
    }
    return uint16_t(decision);
}

void CSquadVoiceCtrlCtrl::OnGroupVoice(uint16_t channel, const char* speaker, const uint8_t* payload,
                                       int32_t length)
{
    talkaudio::Snapshot s = talkaudio::State();
    // Voice is taken only for the control's channel when the first connected session is Session(),
    // no download is playing and no non-group speaking is open.
    if ((s.speekOpen && s.tkType != kTalkGroup) || s.playDownloadId != -1 || s.connected.empty() ||
        s.connected.front() != Session() || int(channel) != m_channel.load())
        return;
    // Voice is played before the speaker check, and its time keeps the speaker watch from ending.
    vel::audio::VEL_AUDIO_IputAudioData(payload, length);
    m_lastVoiceTime = vel::gui::ClockNow();
    std::string who = speaker ? speaker : "";
    bool changed;
    {
        std::lock_guard lock(m_watchLock);
        // A notify goes out only for a new speaker or when no watch is running; the same speaker
        // only refreshes the time.
        changed = !m_timer20 || m_speaker != who;
        m_speaker = who;
        if (changed)
            m_timer20 = true;
    }
    if (!changed)
        return;
    // Flag 1 marks a speaker starting; OnTimer sends flag 0 once the speaker falls silent.
    auto record = std::make_unique<Record>();
    std::string xml =
        CtrlFormat("<Notify><command>%d</command><PARAM><channel>%d</channel><userid>%s</userid>"
                   "<flag>%d</flag></PARAM></Notify>",
                   kNotifySpeaker, int(channel), who.c_str(), 1);
    record->event = 1;
    record->notifyXml = xml;
    record->args = {Variant::Int(kNotifySpeaker), Variant::Ansi(xml), Variant::Int(int32_t(xml.size())),
                    Variant::Int(0)};
    // Posted: voice keeps flowing while the page hears of the new speaker.
    Deliver<TalkSpeakerMsg>(std::move(record));
}

void CSquadVoiceCtrlCtrl::OnDownload(int32_t id, const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return;
    // A matching voice playback takes the data; the player is copied under PlaybackMutex so Write,
    // which may wait for a free block, runs with that mutex released and the player kept alive.
    std::shared_ptr<CAudioPlayer> player;
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
        if (p.downloadId == id && p.player) {
            p.received += uint64_t(length);
            player = p.player;
        }
    }
    if (player) {
        player->Write(data, uint32_t(length));
        return;
    }
    // Otherwise the data is appended to the file of a registered download, opened and closed for
    // each chunk; written counts the bytes fwrite took, while the log shows the length received.
    std::lock_guard lock(m_downloadsLock);
    auto it = m_downloads.find(id);
    if (it == m_downloads.end())
        return;
    const char* who = it->second.voice ? "g_GTKOnHisVoiceFileData" : "g_GTKOnHisFileData";
    std::string host = vel::fs::ToHost(vel::AnsiToUtf16(it->second.storePath));
    FILE* f = host.empty() ? nullptr : fopen(host.c_str(), "ab");
    if (!f) {
        CtrlLog("[DOROzoz]%s Open file %s failed !\n", who, it->second.storePath.c_str());
        return;
    }
    size_t written = fwrite(data, 1, size_t(length), f);
    fclose(f);
    it->second.written += written;
    CtrlLog("[DOROzoz]%s write file suc %s(%d)!\n", who, it->second.storePath.c_str(), length);
}

uint16_t GTK_CALL CSquadVoiceCtrlCtrl::NotifyThunk(void*, int32_t id, const char* xml, int32_t len,
                                                   void* user)
{
    // user is the control given to the library; a missing control or XML answers 0xFFFF, and a
    // length of 0 or less makes the text run to its terminating zero.
    auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user);
    if (!self || !xml)
        return 0xFFFF;
    return self->OnNotify(id, std::string(xml, len > 0 ? size_t(len) : strlen(xml)));
}

void GTK_CALL CSquadVoiceCtrlCtrl::GroupVoiceThunk(void*, uint16_t channel, const char* speaker,
                                                   const uint8_t* payload, int32_t length, uint16_t,
                                                   void* user)
{
    if (auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user))
        self->OnGroupVoice(channel, speaker, payload, length);
}

void GTK_CALL CSquadVoiceCtrlCtrl::IndivVoiceThunk(void*, const char*, const uint8_t* payload, int32_t length,
                                                   uint16_t, void* user)
{
    // Individual voice goes straight to live playback, with no state checks.
    if (user)
        vel::audio::VEL_AUDIO_IputAudioData(payload, length);
}

void GTK_CALL CSquadVoiceCtrlCtrl::DataThunk(void*, uint16_t channel, const char* sender, const uint8_t* data,
                                             int32_t length, void* user)
{
    auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user);
    // The sender is cut to 255 characters and the data copied as raw bytes; null data with a
    // positive length gives empty bytes but keeps the length argument.
    if (!self || length < 0)
        return;
    auto record = std::make_unique<Record>();
    record->event = 4;
    std::string from = sender ? std::string(sender).substr(0, 255) : std::string();
    std::string bytes =
        data ? std::string(reinterpret_cast<const char*>(data), size_t(length)) : std::string();
    record->args = {Variant::Int(channel), Variant::Ansi(from), Variant::Ansi(bytes), Variant::Int(length)};
    self->Deliver<TalkDataMsg>(std::move(record));
}

void GTK_CALL CSquadVoiceCtrlCtrl::GpsThunk(void*, const char* user, const uint8_t* gps, void* self)
{
    auto* c = static_cast<CSquadVoiceCtrlCtrl*>(self);
    if (!c || !gps)
        return;
    // The GPS event gets the user, the GPS text and its length; the alarm event below adds the
    // alarm text and its length.
    auto record = std::make_unique<Record>();
    record->event = 2;
    std::string text = GpsText(gps);
    record->args = {Variant::Ansi(user ? user : ""), Variant::Ansi(text), Variant::Int(int32_t(text.size()))};
    c->Deliver<TalkGpsMsg>(std::move(record));
}

void GTK_CALL CSquadVoiceCtrlCtrl::AlarmThunk(void*, const char* user, const uint8_t* gps,
                                              const uint8_t* alarm, void* self)
{
    auto* c = static_cast<CSquadVoiceCtrlCtrl*>(self);
    if (!c || !gps || !alarm)
        return;
    auto record = std::make_unique<Record>();
    record->event = 3;
    std::string g = GpsText(gps), a = AlarmText(alarm);
    record->args = {Variant::Ansi(user ? user : ""), Variant::Ansi(g), Variant::Int(int32_t(g.size())),
                    Variant::Ansi(a), Variant::Int(int32_t(a.size()))};
    c->Deliver<TalkAlarmMsg>(std::move(record));
}

void GTK_CALL CSquadVoiceCtrlCtrl::DownloadThunk(int32_t id, const uint8_t* data, int32_t length, void* user)
{
    if (auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user))
        self->OnDownload(id, data, length);
}
