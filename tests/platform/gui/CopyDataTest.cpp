// WM_COPYDATA from other processes: a helper program reaching a window by
// its process handle, and records that must be dropped without harm.

#include "GuiTest.h"

#include "platform/base/Strings.h"
#include "platform/gui/CopyData.h"

#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is handed to posix_spawn so the helper runs with this test process's environment.
extern char** environ;

using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// Window that records every copy-data message it gets and always answers 1234, the value the tests
// look for on the sender's side.
class Receiver : public Window
{
public:
    // One received record; the bytes are copied out of the message so they stay valid after
    // WindowProc returns.
    struct Got
    {
        uint64_t sender;
        uintptr_t data;
        std::string bytes;
    };
    std::vector<Got> got;

    // Sees the message itself: the sender of another process has no
    // window here, only its process handle in wParam.
    LResult WindowProc(uint32_t message, WParam wp, LParam lp) override
    {
        // All other messages get the base handling, so creating and painting the window work as
        // for any Window.
        if (message != kWmCopyData)
            return Window::WindowProc(message, wp, lp);
        const auto* cd = reinterpret_cast<const CopyData*>(lp);
        // The copy is built with an explicit size, so embedded and trailing NULs are kept (the
        // first test expects the ANSI text's closing NUL).
        got.push_back({uint64_t(wp), cd->data, std::string(static_cast<const char*>(cd->bytes), cd->size)});
        // 1234 shows up three ways in the tests: as the line in the helper's answer file, as
        // SendCopyData's return value, and as bytes 4 and 5 of the socket reply.
        return 1234;
    }
};

// Runs the helper program and waits for it (a real process).
int RunHelper(const std::vector<std::string>& args)
{
    std::string program = vel::test::BinaryDir() + "/tools/copydata/velcopydata";
    // argv[0] is the program path; posix_spawn wants char*, so the arguments are copied into
    // strings this function owns, and those stay alive until waitpid has returned.
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    // posix_spawn needs argv to end in a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A failed spawn gives -1, which the tests cannot mistake for the helper's own exit codes 0, 1
    // and 2.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A helper killed by a signal also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Formats as "0x" followed by lowercase hex; Hex(0x55) is "0x55", the form passed to the helper's
// -h.
std::string Hex(uint64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Writes raw bytes to this process's endpoint and waits until it has closed
// the connection (the record has been dealt with).
std::string RawSend(const std::string& bytes)
{
    // The endpoint belongs to this process, where the window lives, so the raw record goes to our
    // own receiver.
    std::string path = CopyDataEndpointPath(uint32_t(getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy includes the terminating NUL (size + 1).
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // MSG_NOSIGNAL makes a connection the endpoint has already closed fail with an error instead
    // of raising SIGPIPE in the test process.
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    // Closing the write side gives the endpoint end of input right after the record, so a record
    // that carries fewer bytes than it counts ends there.
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[64];
    // Reads until the endpoint closes; a dropped record yields "", a delivered one yields the
    // reply.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, size_t(n));
    close(fd);
    return answer;
}

// Layout: the 4-byte tag, then target, sender and value as 8 bytes each, then a 4-byte count, then
// the bytes (a 32-byte header). sizeDelta skews only the count: "abc" with +5 counts 8 but carries
// 3.
std::string Record(uint64_t target, uint64_t sender, uint64_t value, const std::string& bytes,
                   int64_t sizeDelta = 0)
{
    std::string r = "VCD1";
    // Writes the low n bytes of v, least significant first; higher bytes are dropped when n is 4.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            r.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put(target, 8);
    put(sender, 8);
    put(value, 8);
    // With "" and a delta of kMaxCopyDataBytes + 1, the count claims one byte over the limit while
    // no bytes follow.
    put(uint64_t(int64_t(bytes.size()) + sizeDelta), 4);
    return r + bytes;
}

class CopyDataTest : public GuiTest
{
protected:
    // Gives the test a directory for the helper's answer file.
    vel::test::Sandbox box;
};

TEST_F(CopyDataTest, ARecordFromAnotherProcessReachesTheWindowAndItsAnswerGoesBack)
{
    UiThread ui;
    Receiver pane;
    ui.Call([&] { pane.Create(nullptr, Rect::FromXYWH(100, 100, 200, 100), kWsPopup | kWsVisible); });
    // The handle joins this process's pid and the window; the next two lines check that both come
    // back out of it.
    uint64_t handle = ProcessHandleOf(pane.Handle());
    EXPECT_EQ(SplitProcessHandle(handle).pid, uint32_t(getpid()));
    EXPECT_EQ(SplitProcessHandle(handle).window, pane.Handle());
    // Counters are compared as differences from this snapshot, because other tests in the process
    // may already have counted.
    CopyDataStats before = GetCopyDataStats();

    // Non-ASCII characters and backslashes test the conversion the helper makes before sending.
    std::string xml = "<Result><SrcFile>D:\\案件\\图 1.jpg</SrcFile><Ret>0</Ret></Result>";
    std::string answer = box.Root() + "/answer.txt";
    ASSERT_EQ(RunHelper({"-h", Hex(handle), "-s", "0x55", "-d", "7", "-t", xml, "-a", "-o", answer}), 0);
    // The window records on the UI thread, so pane.got is read only after that thread has gone
    // idle.
    robot.WaitIdle();
    ASSERT_EQ(pane.got.size(), 1u);
    EXPECT_EQ(pane.got[0].sender, 0x55u);
    EXPECT_EQ(pane.got[0].data, 7u);
    // What arrives is the UTF-8 text converted to UTF-16 and then to ANSI, followed by one NUL
    // byte.
    EXPECT_EQ(pane.got[0].bytes, vel::Utf16ToAnsi(vel::Utf8ToUtf16(xml)) + std::string(1, '\0'))
        << "ANSI text with its NUL";
    std::ifstream in(answer);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "1234") << "the window's answer comes back to the sender";
    EXPECT_EQ(GetCopyDataStats().delivered, before.delivered + 1);

    // The same path inside the process needs no socket.
    EXPECT_EQ(SendCopyData(handle, 0, 9, "abc"), 1234);
    robot.WaitIdle();
    ASSERT_EQ(pane.got.size(), 2u);
    EXPECT_EQ(pane.got[1].bytes, "abc");

    // A window that is gone is not reached, and the helper says so.
    ui.Call([&] { pane.Destroy(); });
    // Once the window is destroyed the handle names nothing: the helper exits with 1 and the
    // refused count rises by one.
    EXPECT_EQ(RunHelper({"-h", Hex(handle), "-t", "late"}), 1);
    EXPECT_EQ(GetCopyDataStats().refused, before.refused + 1);
    // "zz" is not hex; exit code 2 keeps bad arguments apart from an unreachable window.
    EXPECT_EQ(RunHelper({"-h", "zz", "-t", "x"}), 2);
}

TEST_F(CopyDataTest, MalformedRecordsAreDroppedAndCountedAndTheEndpointGoesOn)
{
    UiThread ui;
    Receiver pane;
    ui.Call([&] { pane.Create(nullptr, Rect::FromXYWH(100, 100, 200, 100), kWsPopup | kWsVisible); });
    uint64_t handle = ProcessHandleOf(pane.Handle());
    // The same window number under pid + 1 in the upper 32 bits, so it names a window of a
    // different process.
    uint64_t otherProcess = (uint64_t(getpid()) + 1) << 32 | pane.Handle();
    struct Case
    {
        const char* name;
        std::string bytes;
        // Each case must raise exactly one counter: malformed when true, refused when false.
        bool malformed; // else refused
    };
    // Cases: "header cut short" keeps 20 of the 32 header bytes, and "more bytes than counted"
    // counts 1 but carries 3.
    const Case cases[] = {
        {"nothing", "", true},
        {"bad magic", "XCD1" + Record(handle, 0, 0, "abc").substr(4), true},
        {"header cut short", Record(handle, 0, 0, "").substr(0, 20), true},
        {"fewer bytes than counted", Record(handle, 0, 0, "abc", +5), true},
        {"more bytes than counted", Record(handle, 0, 0, "abc", -2), true},
        {"count above the limit", Record(handle, 0, 0, "", int64_t(kMaxCopyDataBytes) + 1), true},
        {"a window of another process", Record(otherProcess, 0, 0, "abc"), false},
        {"no such window", Record((handle & ~0xFFFFFFFFull) | 0xFFFFFF, 0, 0, "abc"), false},
    };
    for (const Case& c : cases) {
        CopyDataStats before = GetCopyDataStats();
        // A dropped record gets no reply at all: the endpoint closes without writing anything.
        EXPECT_EQ(RawSend(c.bytes), "") << c.name << ": no answer";
        CopyDataStats after = GetCopyDataStats();
        EXPECT_EQ(after.malformed - before.malformed, c.malformed ? 1u : 0u) << c.name;
        EXPECT_EQ(after.refused - before.refused, c.malformed ? 0u : 1u) << c.name;
        EXPECT_EQ(after.delivered, before.delivered) << c.name;
    }
    robot.WaitIdle();
    // None of the eight records reached the window.
    EXPECT_TRUE(pane.got.empty());
    // A good record after all that still arrives, answered.
    std::string answer = RawSend(Record(handle, 1, 2, "ok"));
    ASSERT_EQ(answer.size(), 12u);
    EXPECT_EQ(answer.substr(0, 4), "VCDR");
    // The reply is "VCDR" followed by the answer, low byte first: 1234 is 0x04D2, so answer[4] is
    // 0xD2 and answer[5] is 0x04.
    EXPECT_EQ(uint8_t(answer[4]) | uint8_t(answer[5]) << 8, 1234);
    robot.WaitIdle();
    ASSERT_EQ(pane.got.size(), 1u);
    EXPECT_EQ(pane.got[0].bytes, "ok");
    ui.Call([&] { pane.Destroy(); });
}

} // namespace
