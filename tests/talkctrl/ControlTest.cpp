// The talk control against the reference talk server on loopback: two
// controls in one process act as two operators (the first to join is the
// one that hears group voice, as the process has one speaker).
#include "talkctrl/CSquadVoiceCtrlApp.h"
#include "talkctrl/CSquadVoiceCtrlCtrl.h"
#include "talkctrl/CtrlLog.h"
#include "talkctrl/TalkAudio.h"

#include "platform/audio/Devices.h"
#include "platform/audio/Wav.h"
#include "platform/gui/Clock.h"
#include "platform/gui/MessageLoop.h"
#include "support/Sandbox.h"
#include "talk/TalkServerProcess.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using namespace vel::automation;

namespace {

// Lowercase hex of the MD5 digest of s, two characters per byte; the server's user list stores
// some passwords in this form.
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

// One fired event: its name and a copy of its arguments, appended under the operator's mutex.
struct Event
{
    std::string name;
    std::vector<Variant> args;
    // Every event is matched against every wait, so an event with fewer or
    // other arguments than the one waited for must read as no match, not as
    // memory past its arguments.
    int32_t Int(size_t i) const
    {
        auto v = i < args.size() ? args[i].ToInt() : std::nullopt;
        return v ? *v : INT32_MIN;
    }
    std::string Text(size_t i) const
    {
        auto v = i < args.size() ? args[i].ToStr8() : std::nullopt;
        return v ? *v : std::string();
    }
};

// One operator: a control and everything it fired.
class Operator
{
public:
    // Every event the control fires is appended under mutex and wakes all waiters, so WaitEvent
    // rechecks the list from its start index on each wake.
    Operator() : ctrl(std::make_unique<CSquadVoiceCtrlCtrl>())
    {
        ctrl->Events().Advise([this](const EventInfo& e, const std::vector<Variant>& args) {
            std::lock_guard lock(mutex);
            events.push_back({e.name, args});
            cond.notify_all();
        });
    }

    // The control goes first: its events reach the members below until it
    // is gone.
    ~Operator() { ctrl.reset(); }

    // Converts each argument with the ToVariant overloads and invokes the method by name. A
    // dispatch failure fails the test. Returns the integer result, or 0 when the method returned
    // nothing.
    template <class... A> int32_t Call(const char* method, A... args)
    {
        std::vector<Variant> v{ToVariant(args)...};
        Variant result;
        int32_t rc = ctrl->InvokeByName(method, v, result);
        EXPECT_EQ(rc, kOk) << method;
        return result.IsEmpty() ? 0 : *result.ToInt();
    }

    // The first notify with this id (and text) after `from`, waiting up to
    // `timeout` for the network to bring it.
    std::optional<Event> WaitNotify(int32_t id, const std::string& text = "", size_t from = 0,
                                    std::chrono::milliseconds timeout = 5s)
    {
        // An empty text matches any notify with this id, since find of an empty string always
        // succeeds.
        return WaitEvent(
            [&](const Event& e) {
                return e.name == "FireGTKNotifyMsg" && e.Int(0) == id &&
                       e.Text(1).find(text) != std::string::npos;
            },
            from, timeout);
    }
    // Scans events from index from on every wake and keeps the first match; returns nothing if
    // none arrives within timeout. Events fired before the call still count, so a wait started
    // late still finds them.
    std::optional<Event> WaitEvent(const std::function<bool(const Event&)>& match, size_t from = 0,
                                   std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(mutex);
        std::optional<Event> found;
        cond.wait_for(lock, timeout, [&] {
            for (size_t i = from; i < events.size(); ++i)
                if (match(events[i])) {
                    found = events[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    // The current event count, to pass as from so that a later wait skips what came before.
    size_t Mark()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // Counts over every event ever fired, with no start index; an empty text counts every notify
    // with this id.
    size_t CountNotify(int32_t id, const std::string& text = "")
    {
        std::lock_guard lock(mutex);
        return size_t(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.name == "FireGTKNotifyMsg" && e.Int(0) == id &&
                   e.Text(1).find(text) != std::string::npos;
        }));
    }

    std::unique_ptr<CSquadVoiceCtrlCtrl> ctrl;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Event> events;

private:
    static Variant ToVariant(int v) { return Variant::Int(v); }
    static Variant ToVariant(bool v) { return Variant::Bool(v); }
    // A null text becomes an empty variant, not an ANSI string.
    static Variant ToVariant(const char* v) { return v ? Variant::Ansi(v) : Variant(); }
    static Variant ToVariant(const std::string& v) { return Variant::Ansi(v); }
};

vel::test::TalkServerProcess::Options ServerOptions()
{
    vel::test::TalkServerProcess::Options o;
    // Three accounts: alice and carol are stored by MD5 digest, bob by his plain password with a
    // third field unit-b, the unit his ConnectEx calls pass.
    o.users = "alice " + Md5("pw-a") + "\nbob pw-b unit-b\ncarol " + Md5("pw-c") + "\n";
    o.fileService = true;
    return o;
}

class Control : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry lives in the sandbox, so each test starts from its own settings.
        setenv("VEL_REGISTRY", (sandbox.Root() + "/registry").c_str(), 1);
        TheApp().InitInstance();
        // Audio state is shared by every control in the process; it is cleared before and after
        // each test.
        talkaudio::ResetForTests();
        vel::audio::AudioConfig config;
        config.backend = "wav";
        config.captureWav = sandbox.Root() + "/mic.wav";
        config.playbackWav = sandbox.Root() + "/speaker.wav";
        config.playerWav = sandbox.Root() + "/player.wav";
        vel::audio::SetAudioConfig(config);
        // The microphone plays a 0.6 s tone; the 900 ms and 800 ms sleeps in the voice tests wait
        // for it to run out.
        WriteTone(config.captureWav, 0.6);
        SetCtrlLogHook([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
        // With the manual clock, window timers fire only when StepSeconds advances it, so the
        // four-second silence checks land on exact steps.
        vel::gui::UseManualClock(true);
    }
    void TearDown() override
    {
        SetCtrlLogHook({});
        // Undoes the 300 ms response wait that the unanswered-call test sets.
        CSquadVoiceCtrlCtrl::SetResponseWaitMs(0);
        vel::gui::UseManualClock(false);
        talkaudio::ResetForTests();
        vel::audio::SetAudioConfig({});
    }

    static void WriteTone(const std::string& path, double seconds)
    {
        // At 16000 samples per second, 0.6 s gives 9600 samples of a 440 Hz sine at amplitude
        // 8000, written as 19200 bytes.
        std::vector<int16_t> s(size_t(seconds * 16000));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
        vel::audio::WavWriter w;
        w.Open(path, vel::audio::PcmFormat{});
        w.Write(s.data(), s.size() * 2);
    }

    // True if any collected log line contains text as a substring.
    bool Logged(const std::string& text)
    {
        std::lock_guard lock(logMutex);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    // The plain connect, which the first test shows succeeds for accounts stored by digest.
    int32_t Connect(Operator& op, const char* user, const char* password)
    {
        return op.Call("GTKConnectTalkGroupSvr", "127.0.0.1", int(server.Port()), user, password, 0);
    }

    // Steps the window clock one second at a time and lets the timers run.
    void StepSeconds(int n)
    {
        // Each step advances the clock one second, then waits up to 5 s for the loop to go idle,
        // so timers due in that second have run before the next step.
        for (int i = 0; i < n; ++i) {
            vel::gui::AdvanceClock(1000);
            vel::gui::WaitUntilIdle(5000);
        }
    }

    // Declared before the server, so the server is destroyed first and the sandbox outlives it.
    vel::test::Sandbox sandbox;
    vel::test::TalkServerProcess server{ServerOptions()};
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(Control, ConnectSendsTheMd5OfThePasswordAndConnectExSendsItUnchanged)
{
    struct Case
    {
        const char* method;
        const char* user;
        const char* password;
        int32_t rc;
    };
    // Each account accepts only one method: alice, stored by digest, the plain connect; bob,
    // stored plain, ConnectEx. An empty user fails.
    const Case cases[] = {
        {"GTKConnectTalkGroupSvr", "alice", "pw-a", 0}, {"GTKConnectTalkGroupSvrEx", "alice", "pw-a", -1},
        {"GTKConnectTalkGroupSvrEx", "bob", "pw-b", 0}, {"GTKConnectTalkGroupSvr", "bob", "pw-b", -1},
        {"GTKConnectTalkGroupSvr", "", "pw-a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.user);
        Operator op;
        // ConnectEx takes two more arguments, the unit and a second text.
        int32_t rc =
            std::string(c.method) == "GTKConnectTalkGroupSvr"
                ? op.Call(c.method, "127.0.0.1", int(server.Port()), c.user, c.password, 0)
                : op.Call(c.method, "127.0.0.1", int(server.Port()), c.user, c.password, 0, "unit-b", "r");
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(op.Call("GTKDisConnectTalkGroupSvr"), 0);
        }
    }
    // A failed connect logs this exact line, error code included.
    EXPECT_TRUE(Logged("[DOROzoz]Error:GTK_CLIENT_Connect failed! ErrorCode：0xe0000192\r\n"));
}

TEST_F(Control, EveryMethodOfADisconnectedControlReturnsMinusOneAtOnce)
{
    Operator op;
    for (const MemberInfo& m : CSquadVoiceCtrlCtrl::Table().Class().methods) {
        // These three ids are left out of the sweep; -552 is checked on its own below.
        if (m.id == -552 || m.id == 1 || m.id == 23)
            continue;
        SCOPED_TRACE(m.name);
        std::vector<Variant> args;
        // Arguments of the declared types, so each call passes dispatch and reaches the method
        // itself.
        for (ParamType p : m.params)
            args.push_back(p == ParamType::Str8 ? Variant::Ansi("x") : Variant::Int(1));
        Variant result;
        ASSERT_EQ(op.ctrl->Invoke(m.id, args, result), kOk);
        EXPECT_EQ(result, Variant::Int(-1));
    }
    Variant result;
    // Dispatch checks count and types before any method runs: id 3 with no argument, or with a
    // UTF-16 string, is refused; an unknown id is not found; -552 takes no arguments.
    EXPECT_EQ(op.ctrl->Invoke(3, {}, result), kErrBadParamCount);
    EXPECT_EQ(op.ctrl->Invoke(3, {Variant::Str(u"three")}, result), kErrTypeMismatch);
    EXPECT_EQ(op.ctrl->Invoke(99, {}, result), kErrMemberNotFound);
    EXPECT_EQ(op.ctrl->Invoke(-552, {}, result), kOk);
}

TEST_F(Control, GroupVoiceFiresTheSpeakerWatchAndAStalledMicrophoneTheCaptureWatch)
{
    // Bob joins group 5 first, so he is the one who hears group voice.
    Operator bob, alice;
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    EXPECT_EQ(alice.Call("GTKStartSpeek"), -1) << "no group joined";
    ASSERT_EQ(bob.Call("GTKJoinGroup", 5), 0);
    ASSERT_EQ(alice.Call("GTKJoinGroup", 5), 0);
    // Both controls count as connected in the process-wide audio state.
    EXPECT_EQ(talkaudio::State().connected.size(), 2u);

    ASSERT_EQ(alice.Call("GTKStartSpeek"), 0);
    auto started = bob.WaitNotify(4097, "<flag>1</flag>");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->Text(1),
              "<Notify><command>4097</command><PARAM><channel>5</channel><userid>alice</userid>"
              "<flag>1</flag></PARAM></Notify>");
    // The third argument is the byte length of the XML text.
    EXPECT_EQ(started->Int(2), int32_t(started->Text(1).size()));

    // The microphone file is 0.6 s long; then it goes quiet. Wait for the
    // relay to finish (real time), then step the window clock.
    std::this_thread::sleep_for(900ms);
    StepSeconds(3);
    // After three stepped seconds the silence is still under four, so neither watch has fired.
    EXPECT_EQ(alice.CountNotify(4098), 0u) << "less than 4 s of silence";
    EXPECT_EQ(bob.CountNotify(4097, "<flag>0</flag>"), 0u);
    // The fourth second fires both watches: alice's capture notify 4098 and bob's speaker-ended
    // notify with flag 0.
    StepSeconds(1);
    auto silent = alice.WaitNotify(4098, "", 0, 1s);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->Text(1), "<Notify><command>4098</command><PARAM><channel>5</channel></PARAM></Notify>");
    auto ended = bob.WaitNotify(4097, "<flag>0</flag>", 0, 1s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Text(1),
              "<Notify><command>4097</command><PARAM><channel>5</channel><userid>alice</userid>"
              "<flag>0</flag></PARAM></Notify>");
    // A speaker who keeps talking fires the start notify only once.
    EXPECT_EQ(bob.CountNotify(4097, "<flag>1</flag>"), 1u) << "one speaker, one start";

    EXPECT_EQ(alice.Call("GTKStopSpeek"), 0);
    EXPECT_EQ(alice.Call("GTKQuitGroup"), 0);
    EXPECT_EQ(bob.Call("GTKQuitGroup"), 0);
    // Quitting with no group joined is a no-op that still returns 0.
    EXPECT_EQ(bob.Call("GTKQuitGroup"), 0) << "no group: nothing to do";
    EXPECT_FALSE(talkaudio::State().speekPlay) << "live playback stops with the last member";

    vel::audio::PcmFormat f;
    std::vector<int16_t> heard;
    // Bob's speaker writes to speaker.wav; a peak above 4000 from the 8000-amplitude tone shows
    // alice's voice reached it.
    ASSERT_TRUE(vel::audio::ReadWav(sandbox.Root() + "/speaker.wav", f, heard));
    double peak = 0;
    for (int16_t s : heard)
        peak = std::max(peak, std::fabs(double(s)));
    EXPECT_GT(peak, 4000) << "bob's speaker played alice's tone";
}

TEST_F(Control, ASecondSpeakerWithinFourSecondsFiresTheStartAgain)
{
    Operator carol, alice, bob;
    ASSERT_EQ(Connect(carol, "carol", "pw-c"), 0);
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    // Carol joined first, so she hears both speakers.
    for (Operator* op : {&carol, &alice, &bob})
        ASSERT_EQ(op->Call("GTKJoinGroup", 7), 0);
    ASSERT_EQ(alice.Call("GTKStartSpeek"), 0);
    ASSERT_TRUE(carol.WaitNotify(4097, "<userid>alice</userid><flag>1</flag>"));
    std::this_thread::sleep_for(900ms);
    ASSERT_EQ(alice.Call("GTKStopSpeek"), 0);
    // Bob starts one stepped second after alice stops, inside the four-second window.
    StepSeconds(1);
    ASSERT_EQ(bob.Call("GTKStartSpeek"), 0);
    ASSERT_TRUE(carol.WaitNotify(4097, "<userid>bob</userid><flag>1</flag>"));
    std::this_thread::sleep_for(900ms);
    ASSERT_EQ(bob.Call("GTKStopSpeek"), 0);
    // Four seconds of silence after bob end the watch once and name bob: his start re-armed the
    // watch rather than opening a second one.
    StepSeconds(4);
    auto ended = carol.WaitNotify(4097, "<flag>0</flag>", 0, 1s);
    ASSERT_TRUE(ended);
    EXPECT_NE(ended->Text(1).find("<userid>bob</userid>"), std::string::npos);
    EXPECT_EQ(carol.CountNotify(4097, "<flag>0</flag>"), 1u);
}

TEST_F(Control, LeavingTheGroupOrTheServerEndsTheSpeakerWatch)
{
    // Bob hears alice start, then leaves while his speaker watch is armed:
    // the silence after it must not bring him a speaker-ended notify.
    for (const char* leave : {"GTKQuitGroup", "GTKDisConnectTalkGroupSvr"}) {
        SCOPED_TRACE(leave);
        Operator bob, alice;
        ASSERT_EQ(bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0,
                           "unit-b", ""),
                  0);
        ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
        ASSERT_EQ(bob.Call("GTKJoinGroup", 6), 0);
        ASSERT_EQ(alice.Call("GTKJoinGroup", 6), 0);
        ASSERT_EQ(alice.Call("GTKStartSpeek"), 0);
        ASSERT_TRUE(bob.WaitNotify(4097, "<flag>1</flag>"));
        std::this_thread::sleep_for(900ms);
        EXPECT_EQ(alice.Call("GTKStopSpeek"), 0);
        // Bob leaves while the watch is armed; five stepped seconds then pass, more than the four
        // that would fire it.
        EXPECT_EQ(bob.Call(leave), 0);
        StepSeconds(5);
        EXPECT_FALSE(bob.WaitNotify(4097, "<flag>0</flag>", 0, 300ms));
    }
}

TEST_F(Control, CallsAnsweredThroughNotifyResponseHoldTheMicrophone)
{
    Operator alice, bob;
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);

    // Returns a call id; bob's page then gets notify 49, which carries a transaction number.
    int32_t callId = alice.Call("GTKIndivCallEx", "bob", false);
    ASSERT_GE(callId, 0);
    auto ring = bob.WaitNotify(49);
    ASSERT_TRUE(ring);
    std::string xml = ring->Text(1);
    size_t at = xml.find("<transacid>");
    ASSERT_NE(at, std::string::npos);
    // The number starts after the 11 characters of <transacid>; atoll stops at the closing tag.
    uint32_t transaction = uint32_t(atoll(xml.c_str() + at + 11));
    std::string answer =
        "<Responce><command>49</command><PARAM><userfromid>alice</userfromid><ret>0</ret></PARAM>"
        "</Responce>";
    // A response is matched to a waiting call by transaction number, so any other number is
    // refused.
    EXPECT_EQ(bob.Call("GTKNotifyResponse", int(transaction + 1), answer, int(answer.size())), -1)
        << "no call waits under that id";
    EXPECT_EQ(bob.Call("GTKNotifyResponse", int(transaction), answer, int(answer.size())), 0);
    auto result = alice.WaitNotify(32817, "<result>0</result>");
    ASSERT_TRUE(result);
    // Both controls live in this process: bob took the microphone when he
    // answered, so alice's result finds it open and leaves it to him.
    talkaudio::Snapshot s = talkaudio::State();
    // Alice's result found the microphone already open and left it alone, so the owner is bob's
    // session.
    EXPECT_EQ(s.owner, bob.ctrl->Session());
    EXPECT_EQ(s.callPeer, "bob") << "the peer of the last to set it: alice calls bob";
    EXPECT_TRUE(s.speekOpen);
    EXPECT_EQ(s.tkType, talkaudio::kTalkIndiv);
    EXPECT_TRUE(s.speekPlay);

    // The edge cases of a call holding the microphone.
    EXPECT_EQ(bob.Call("GTKJoinGroup", 3), 0);
    EXPECT_EQ(bob.Call("GTKStartSpeek"), -1);
    EXPECT_TRUE(Logged("[DOROzoz]：Other types of talking is opening. g_tkType: 2\r\n"));
    // Playing a file is refused while a call holds the microphone, before the player's device
    // opens: no player.wav exists and no download id is set.
    EXPECT_EQ(alice.Call("GTKStartPlayVoice", 0, "any.wav", 0), -1);
    EXPECT_TRUE(Logged("[DOROzoz]GTKStartPlayVoice failed! Stop indivcall first\r\n"));
    EXPECT_FALSE(std::ifstream(sandbox.Root() + "/player.wav").good())
        << "the player's device was never opened";
    EXPECT_EQ(talkaudio::State().playDownloadId, -1);

    // Alice's hang-up clears the call peer but leaves capture open; only bob, its owner, closes
    // it.
    EXPECT_EQ(alice.Call("GTKHangUp"), 0);
    EXPECT_TRUE(talkaudio::State().callPeer.empty());
    // Bob's capture is his to stop: his page hangs up when it hears the
    // call has ended.
    EXPECT_EQ(bob.Call("GTKHangUp"), 0);
    EXPECT_FALSE(talkaudio::State().speekOpen);
}

TEST_F(Control, AnUnansweredCallIsLeftToTheLibraryAfterTheWait)
{
    // The control waits only 300 ms for a page to answer a ring before it defers.
    CSquadVoiceCtrlCtrl::SetResponseWaitMs(300);
    server.Command("ring 1500");
    Operator alice, bob;
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    ASSERT_GE(alice.Call("GTKIndivCallEx", "bob", false), 0);
    ASSERT_TRUE(bob.WaitNotify(49));
    // The waiter gives up after 300 ms and defers; nobody answers, so the
    // server's ring time-out ends the call without a result of 0.
    auto result = alice.WaitNotify(32817, "", 0, 6s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Text(1).find("<result>0</result>"), std::string::npos) << result->Text(1);
    EXPECT_FALSE(talkaudio::State().speekOpen);
}

TEST_F(Control, CaptureStartedTwiceKeepsTheFirstOwner)
{
    Operator alice, bob;
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    ASSERT_EQ(alice.Call("GTKJoinGroup", 4), 0);
    ASSERT_EQ(bob.Call("GTKJoinGroup", 9), 0);
    // Called on the audio layer directly: the second start returns true but changes nothing, so
    // owner, type and channel stay alice's.
    ASSERT_TRUE(talkaudio::StartCapture(alice.ctrl.get(), talkaudio::kTalkGroup));
    ASSERT_TRUE(talkaudio::StartCapture(bob.ctrl.get(), talkaudio::kTalkIndiv));
    talkaudio::Snapshot s = talkaudio::State();
    EXPECT_EQ(s.owner, alice.ctrl->Session());
    EXPECT_EQ(s.tkType, talkaudio::kTalkGroup);
    EXPECT_EQ(s.talkChannel, 4);
    EXPECT_TRUE(Logged("[DOROzoz]__VEL_AUDIO_StartAudioIn g_bSpeekOpen = true!\r\n"));
    // Stopping is refused for a control that does not own the capture.
    EXPECT_EQ(bob.Call("GTKStopSpeek"), -1) << "not bob's capture";
    EXPECT_EQ(alice.Call("GTKStopSpeek"), 0);
    EXPECT_FALSE(talkaudio::State().speekOpen);
}

TEST_F(Control, MessagesDataGpsAndAlarmReachThePageWithTheirTexts)
{
    Operator alice, bob;
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    ASSERT_EQ(alice.Call("GTKJoinGroup", 2), 0);
    ASSERT_EQ(bob.Call("GTKJoinGroup", 2), 0);

    // The length argument is the text's byte count; an empty text with length 0 is refused.
    EXPECT_EQ(alice.Call("GTKSendMsg", "bob", "hello bob", 9), 0);
    auto msg = bob.WaitEvent([](const Event& e) {
        return e.name == "FireGTKNotifyMsg" && e.Text(1).find("hello bob") != std::string::npos;
    });
    ASSERT_TRUE(msg);
    EXPECT_EQ(alice.Call("GTKSendMsg", "bob", "", 0), -1) << "no text";
    EXPECT_EQ(alice.Call("GTKBroadCastMsg", 2, "to all", 6), 0);
    ASSERT_TRUE(bob.WaitEvent([](const Event& e) {
        return e.name == "FireGTKNotifyMsg" && e.Text(1).find("to all") != std::string::npos;
    }));

    EXPECT_EQ(alice.Call("GTKTransData", "bob", "payload-1", 9), 0);
    // Arguments are a kind (0 for this individual data, 2 for the group data below), the sender,
    // the payload and its length.
    auto data = bob.WaitEvent([](const Event& e) { return e.name == "FireGTKTransData"; });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Int(0), 0);
    EXPECT_EQ(data->Text(1), "alice");
    EXPECT_EQ(data->Text(2), "payload-1");
    EXPECT_EQ(data->Int(3), 9);
    EXPECT_EQ(alice.Call("GTKTransGroupData", 2, "grp", 3), 0);
    auto group = bob.WaitEvent([](const Event& e) { return e.name == "FireGTKTransData" && e.Int(0) == 2; });
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Text(2), "grp");

    // longitude 1000, latitude -2, direction 3, speed 4, height 5, zone 8,
    // precision 9, satellites 10, time 24-12-31 23:59:58.
    std::string gpsHex = "000003e8fffffffe00000003000000040000000500080009000a180c1f173b3a";
    // A server command injects this GPS record for bob from car7; the reply must contain ok.
    ASSERT_NE(server.Command("gps bob car7 " + gpsHex).find("ok"), std::string::npos);
    auto gps = bob.WaitEvent([](const Event& e) { return e.name == "FireGTKGPSCome"; });
    ASSERT_TRUE(gps);
    // The expected text is checked byte for byte, including the space inside the speed closing
    // tag.
    const std::string gpsText = "<GPS><longitude>1000</longitude><latitude>-2</latitude><direction>3</"
                                "direction><speed>4</speed ><height>5"
                                "</height><timeZone>8</timeZone><precision>9</precision><satellites>10</"
                                "satellites><GPSTime>241231235958"
                                "</GPSTime></GPS>";
    EXPECT_EQ(gps->Text(0), "car7");
    EXPECT_EQ(gps->Text(1), gpsText);
    EXPECT_EQ(gps->Int(2), int32_t(gpsText.size()));
    // The control also logs the same GPS text, ended by a newline.
    EXPECT_TRUE(Logged("[DOROzoz]GPS:" + gpsText + "\n"));

    // alarm time 25-01-02 03:04:05, type 6, action 7, video 8, input 9, disk 10.
    std::string alarmHex = "190102030405"
                           "0000"
                           "00000006"
                           "00000007"
                           "00000008"
                           "00000009"
                           "0000000a" +
                           gpsHex;
    // The alarm record ends with the same GPS bytes, so its GPS text in argument 1 equals gpsText.
    ASSERT_NE(server.Command("alarm bob car7 " + alarmHex).find("ok"), std::string::npos);
    auto alarm = bob.WaitEvent([](const Event& e) { return e.name == "FireGTKAlarmCome"; });
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->Text(1), gpsText);
    EXPECT_EQ(alarm->Text(3),
              "<ALARM><alarmtime>250102030405</alarmtime><type>6</type><action>7</action>"
              "<videoChannel >8</videoChannel><alarmInChannel>9</alarmInChannel><diskNumber>10"
              "</diskNumber></ALARM>");
    // Argument 4 is the byte length of the alarm text in argument 3.
    EXPECT_EQ(alarm->Int(4), int32_t(alarm->Text(3).size()));
}

TEST_F(Control, AFileSentIsDownloadedAndAppendedToTheStoreFile)
{
    Operator alice, bob;
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    // Drive C maps into the sandbox, so the Windows-style path below reaches this host file.
    vel::test::Sandbox::WriteHostFile(sandbox.Drive('C') + "/out/report.txt", "field report 42");
    int32_t up = alice.Call("GTKSendFile", "bob", "C:\\out\\report.txt");
    ASSERT_GE(up, 0);
    auto note = bob.WaitEvent([](const Event& e) {
        return e.name == "FireGTKNotifyMsg" && e.Text(1).find("report.txt") != std::string::npos;
    });
    ASSERT_TRUE(note) << "the receiver is told of the file";
    std::string xml = note->Text(1);
    // The notice carries the stored file's address; download its path.
    size_t start = xml.find("<info>http://");
    ASSERT_NE(start, std::string::npos) << xml;
    start = xml.find('/', start + 13);
    std::string remote = xml.substr(start, xml.find("</info>") - start);
    // The target already holds old:, so the download must append rather than overwrite.
    vel::test::Sandbox::WriteHostFile(sandbox.Drive('C') + "/in/got.txt", "old:");
    int32_t down = bob.Call("GTKStartDownloadFile", 0, remote, "C:\\in\\got.txt");
    ASSERT_GE(down, 0) << xml;
    std::string got;
    // Polls up to 200 times at 20 ms, about 4 s, rereading the whole file each time.
    for (int i = 0; i < 200 && got != "old:field report 42"; ++i) {
        std::this_thread::sleep_for(20ms);
        std::ifstream in(sandbox.Drive('C') + "/in/got.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        got = ss.str();
    }
    EXPECT_EQ(got, "old:field report 42");
    EXPECT_GE(bob.Call("GTKGetDownloadPos", down), 0);
    EXPECT_EQ(bob.Call("GTKStopDownload", down), 0);
    EXPECT_TRUE(Logged("[DOROzoz]GTKStopDownload suc!"));
}

TEST_F(Control, AGroupBurstIsKeptByTheServerAndPlaysBackWithPositions)
{
    Operator bob, alice;
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
    ASSERT_EQ(bob.Call("GTKJoinGroup", 6), 0);
    ASSERT_EQ(alice.Call("GTKJoinGroup", 6), 0);
    // WaitFor skips server output lines before this mark.
    size_t mark = server.Mark();
    ASSERT_EQ(alice.Call("GTKStartSpeek"), 0);
    ASSERT_TRUE(bob.WaitNotify(4097, "<flag>1</flag>"));
    std::this_thread::sleep_for(800ms); // the 0.6 s microphone file runs out
    ASSERT_EQ(alice.Call("GTKStopSpeek"), 0);
    // Waits up to 5 s for the server to report the stored burst; the file name follows file= up to
    // the next space.
    std::string line = server.WaitFor("event voicefile ", 5s, mark);
    ASSERT_NE(line, "");
    EXPECT_NE(line.find("channel=6 user=alice file=ch6-alice-"), std::string::npos) << line;
    std::string file = line.substr(line.find("file=") + 5);
    file = file.substr(0, file.find(' '));

    int32_t id = bob.Call("GTKStartPlayVoice", 0, file, 0);
    ASSERT_GE(id, 0);
    // Only one file plays at a time, and position queries accept only the playing id.
    EXPECT_EQ(bob.Call("GTKStartPlayVoice", 0, file, 0), -1) << "one file at a time";
    EXPECT_TRUE(Logged("[DOROzoz]GTKStartPlayVoice failed! A file is playing.\r\n"));
    EXPECT_EQ(bob.Call("GTKGetPlayPos", id + 1), -1) << "not the playing id";
    int32_t pos = -1;
    std::vector<int32_t> seen;
    // Polls up to 300 times at 20 ms, recording each new position; the positions must only rise
    // and must end at 100.
    for (int i = 0; i < 300 && pos != 100; ++i) {
        std::this_thread::sleep_for(20ms);
        pos = bob.Call("GTKGetPlayPos", id);
        if (seen.empty() || seen.back() != pos)
            seen.push_back(pos);
    }
    EXPECT_EQ(pos, 100) << testing::PrintToString(seen);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << testing::PrintToString(seen);
    EXPECT_TRUE(Logged("[DOROzoz]uRecvCount: "));
    // A call is refused while a file plays, and stopping succeeds only once per id.
    EXPECT_EQ(alice.Call("GTKIndivCall", "bob", false), -1) << "a file is playing";
    EXPECT_TRUE(Logged("[DOROzoz]Stop remote playing first\r\n"));
    EXPECT_EQ(bob.Call("GTKStopPlayVoice", id), 0);
    EXPECT_EQ(bob.Call("GTKStopPlayVoice", id), -1);

    vel::audio::PcmFormat f;
    std::vector<int16_t> played;
    ASSERT_TRUE(vel::audio::ReadWav(sandbox.Root() + "/player.wav", f, played));
    // 4096 16-bit samples make one 8192-byte block, so the player received whole blocks only.
    EXPECT_EQ(played.size() % 4096, 0u) << "whole blocks only";
    double peak = 0;
    for (int16_t v : played)
        peak = std::max(peak, std::fabs(double(v)));
    EXPECT_GT(peak, 4000) << "the burst's tone came out of the player";
}

TEST_F(Control, PlayPositionFollowsTheBlocksStillQueued)
{
    struct Case
    {
        int32_t progress;
        uint64_t received;
        int freeBlocks;
        int32_t position;
    };
    // The cases fit position = progress × (received − (20 − freeBlocks) × 8192) / received.
    // Example: progress 100, 32768 received, 18 free: 16384 bytes are still queued and 16384
    // played, so the position is half of 100, 50.
    const Case cases[] = {
        {-1, 100, 20, -1},       // unknown download
        {0, 100, 20, 0},         // nothing known yet
        {50, 0, 20, 0},          // nothing received
        {100, 0, 20, 0},         //
        {50, 8192 * 2, 18, 0},   // all received bytes still queued: nothing played
        {50, 8192 * 4, 20, 50},  // everything received has been played
        {100, 8192 * 4, 18, 50}, // half of it played
        {100, 8192 * 4, 16, 0},  // all queued
        {40, 8192 * 5, 20, 40},  //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << "/" << c.received << "/" << c.freeBlocks);
        EXPECT_EQ(CSquadVoiceCtrlCtrl::PlayPosition(c.progress, c.received, c.freeBlocks), c.position);
    }
    // With every block free all that was received has been played: the
    // position is the download's progress, 100 once it is complete.
    int32_t played = -1, total = -1;
    EXPECT_EQ(CSquadVoiceCtrlCtrl::PlayPosition(100, 3 * 8192 + 5, 20, &played, &total), 100);
    EXPECT_EQ(played, 3 * 8192 + 5);
    EXPECT_EQ(total, 3 * 8192 + 5);
    // 8192 received with all 20 blocks queued gives played = 8192 − 163840, which is negative; the
    // position is held at 0, while played reports that value.
    EXPECT_EQ(CSquadVoiceCtrlCtrl::PlayPosition(100, 8192, 0, &played), 0) << "never negative";
    EXPECT_EQ(played, 8192 - 20 * 8192);
}

TEST_F(Control, ConnectAndDisconnectWhileCallbacksArriveNeverHangs)
{
    Operator alice, bob;
    ASSERT_EQ(
        bob.Call("GTKConnectTalkGroupSvrEx", "127.0.0.1", int(server.Port()), "bob", "pw-b", 0, "unit-b", ""),
        0);
    ASSERT_EQ(bob.Call("GTKJoinGroup", 1), 0);
    // Each round alice connects and joins, and bob floods her with data and broadcasts. Bob then
    // starts a call that waits on her page, and alice disconnects in the middle of it. The test
    // fails only by hanging or by a nonzero disconnect.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Connect(alice, "alice", "pw-a"), 0);
        ASSERT_EQ(alice.Call("GTKJoinGroup", 1), 0);
        for (int i = 0; i < 5; ++i) {
            bob.Call("GTKTransData", "alice", "x", 1);
            bob.Call("GTKBroadCastMsg", 1, "m", 1);
        }
        bob.Call("GTKIndivCallEx", "alice", false); // a call that waits for alice's page
        EXPECT_EQ(alice.Call("GTKDisConnectTalkGroupSvr"), 0);
        bob.Call("GTKHangUp");
    }
    // Alice ended the last round disconnected, so this disconnect has nothing to do.
    EXPECT_EQ(alice.Call("GTKDisConnectTalkGroupSvr"), -1) << "not connected";
}

} // namespace
