// The storage component against the reference storage service, and against
// peers that misbehave on purpose (down, garbage, lying, flaky).
#include "platform/vaultstore/VaultStore.h"
#include "support/Loopback.h"
#include "support/Sandbox.h"
#include "tools/vaultserver/VaultService.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace vel;

namespace {

// Reads a whole file as bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A small JPEG-looking file: the service checks the start marker only.
std::string JpegBytes(size_t size)
{
    // A varying byte pattern keeps stored and sent bytes from matching by accident. The three-byte
    // start marker is then set on top.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 131 + 7);
    bytes[0] = char(0xFF), bytes[1] = char(0xD8), bytes[2] = char(0xFF);
    return bytes;
}

// Builds a zeroed server record on 127.0.0.1. strcpy has no bound, so user and password must fit
// their fields. bCipher selects the digest login, which the traces below label as digest versus
// plain.
VAULT_STORE_SERVER Server(uint16_t port, const char* user, const char* password, bool cipher)
{
    VAULT_STORE_SERVER s;
    memset(&s, 0, sizeof s);
    strcpy(s.szIP, "127.0.0.1");
    s.nPort = port;
    strcpy(s.szUserName, user);
    strcpy(s.szPassword, password);
    s.bCipher = cipher ? 1 : 0;
    return s;
}

// rc is the call's return value; the other fields are copies of the result strings.
struct Outcome
{
    int rc = -1;
    std::string code, message, id;
};

Outcome Upload(const VAULT_STORE_SERVER& server, const std::string& path)
{
    char extra[VAULT_STORE_EXTRA_SIZE] = {};
    VAULT_STORE_RESULT result;
    memset(&result, 0x5A, sizeof result); // the call must clear it
    Outcome o;
    o.rc = vault_store_file_upload(&server, path.c_str(), extra, &result);
    o.code = result.szErrorCode;
    o.message = result.szErrorMsg;
    o.id = result.szPicID;
    return o;
}

class VaultUpload : public ::testing::Test
{
protected:
    // Starts a reference service on its own port with two accounts, one with a non-ASCII password,
    // and a 64 KiB size limit. The data folder sits inside the sandbox.
    void SetUp() override
    {
        setenv("VEL_ACP", "65001", 1);
        vault::ServiceOptions options;
        options.dataDir = sandbox.Root() + "/vault";
        options.users = {{"alice", "pw-a"}, {"bob", "秘密"}};
        options.maxBytes = 64 * 1024;
        service = std::make_unique<vault::VaultService>(options);
        std::string error;
        ASSERT_TRUE(service->Start(error)) << error;
    }
    // Writes bytes to a sandbox file and returns its host path. Reusing a name overwrites the
    // file.
    std::string File(const std::string& name, const std::string& bytes)
    {
        std::string path = sandbox.Root() + "/" + name;
        test::Sandbox::WriteHostFile(path, bytes);
        return path;
    }

    test::Sandbox sandbox;
    std::unique_ptr<vault::VaultService> service;
};

TEST_F(VaultUpload, StoresTheFileUnderTheIdItReports)
{
    struct Case
    {
        const char* user;
        const char* password;
        bool cipher;
    };
    // Covers plain and digest logins and a non-ASCII password. Each upload is stored separately,
    // so three are counted at the end.
    const Case cases[] = {{"alice", "pw-a", false}, {"alice", "pw-a", true}, {"bob", "秘密", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.cipher ? " digest" : " plain"));
        std::string bytes = JpegBytes(5000);
        Outcome o = Upload(Server(service->Port(), c.user, c.password, c.cipher), File("a.jpg", bytes));
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.code, "0");
        // The reported id has 16 characters. PathOf maps it to the stored copy, which must equal
        // the sent bytes.
        ASSERT_EQ(o.id.size(), 16u);
        EXPECT_EQ(ReadAll(service->PathOf(o.id)), bytes);
    }
    EXPECT_EQ(service->StoredCount(), 3u);
}

TEST_F(VaultUpload, RefusalsAreReportedWithTheServiceCodeAndNothingIsStored)
{
    struct Case
    {
        const char* what;
        VAULT_STORE_SERVER server;
        std::string bytes;
        std::string code;
    };
    uint16_t port = service->Port();
    // The limit plus one byte gives 413. Content without the start marker, and an empty file, give
    // 400.
    const Case cases[] = {
        {"wrong password", Server(port, "alice", "nope", false), JpegBytes(100), "401"},
        {"plain password sent as digest", Server(port, "alice", "pw-a", false), JpegBytes(100), "401"},
        {"unknown user", Server(port, "carol", "pw-a", true), JpegBytes(100), "401"},
        {"oversized", Server(port, "alice", "pw-a", false), JpegBytes(64 * 1024 + 1), "413"},
        {"not a picture", Server(port, "alice", "pw-a", false), std::string(300, 'x'), "400"},
        {"empty file", Server(port, "alice", "pw-a", false), std::string(), "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VAULT_STORE_SERVER s = c.server;
        // Cipher is off and the password field holds the digest string, so the service must not
        // accept the digest sent as a plain password.
        if (std::string(c.what) == "plain password sent as digest")
            strcpy(s.szPassword, vault::Sha256Hex("pw-a").c_str()); // the digest itself is no password
        Outcome o = Upload(s, File("b.jpg", c.bytes));
        EXPECT_NE(o.rc, 0);
        EXPECT_EQ(o.code, c.code);
        EXPECT_FALSE(o.message.empty());
        EXPECT_EQ(o.id, "");
    }
    EXPECT_EQ(service->StoredCount(), 0u);
}

TEST_F(VaultUpload, BadArgumentsAndUnreadableFilesNeverReachTheService)
{
    // Port 0 gives 601 and a missing file gives 602. A null server with null extra and result
    // returns 601 directly. The stored count shows that none of these uploads reached the service.
    Outcome noPort = Upload(Server(0, "alice", "pw-a", false), File("c.jpg", JpegBytes(10)));
    EXPECT_EQ(noPort.code, "601");
    Outcome noFile = Upload(Server(service->Port(), "alice", "pw-a", false), sandbox.Root() + "/missing.jpg");
    EXPECT_EQ(noFile.code, "602");
    EXPECT_NE(noFile.rc, 0);
    EXPECT_EQ(vault_store_file_upload(nullptr, "x", nullptr, nullptr), 601);
    EXPECT_EQ(service->StoredCount(), 0u);
}

// A peer on loopback that answers each connection with the next behaviour
// of its script (the last one repeats).
class ScriptedPeer
{
public:
    using Behaviour = std::function<std::string(const std::string& body)>; // "" closes without answer
    // Listens on a free loopback port with backlog 8 and serves connections on its own thread
    // until destroyed.
    explicit ScriptedPeer(std::vector<Behaviour> script) : m_script(std::move(script))
    {
        m_fd = test::ListenOnLoopback(m_port, 8);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer()
    {
        // Setting m_stop and shutting the socket makes the blocked accept fail, so Run returns and
        // join can complete.
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    void Run()
    {
        // Serves one connection at a time. It reads until the headers and the declared body are
        // in, or the client closes, then answers with the behaviour for this connection's index.
        while (!m_stop) {
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            std::string in;
            char buf[65536];
            size_t need = std::string::npos;
            while (true) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
                size_t end = in.find("\r\n\r\n");
                // The needed length is fixed once, when the header end first appears: header end
                // plus 4 plus Content-Length. For example, a header end at 196 with a 2000-byte
                // body needs 2200 bytes.
                if (end != std::string::npos && need == std::string::npos) {
                    size_t at = in.find("Content-Length: ");
                    need = end + 4 + (at != std::string::npos ? std::stoul(in.substr(at + 16)) : 0);
                }
                if (need != std::string::npos && in.size() >= need)
                    break;
            }
            // Counted before the behaviour runs, so Connections includes attempts that get no
            // answer.
            int n = m_connections++;
            const Behaviour& b = m_script[std::min<size_t>(size_t(n), m_script.size() - 1)];
            std::string body = in.substr(std::min(in.size(), in.find("\r\n\r\n") + 4));
            std::string answer = b(body);
            // An empty answer closes without sending, which the client sees as a dropped
            // connection. MSG_NOSIGNAL stops a client that already left from raising SIGPIPE in
            // the test process.
            if (!answer.empty())
                (void)!send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    std::vector<Behaviour> m_script;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Builds a complete HTTP response with a JSON body and Connection: close. The reason phrase is a
// fixed placeholder.
std::string Http(int status, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A success answer that echoes the body's size and SHA-256. Passing a changed body, as one case
// does, makes the reported digest disagree with what was sent.
std::string Stored(const std::string& body, const std::string& id = "0123456789abcdef")
{
    return Http(200, R"({"code":0,"message":"OK","id":")" + id + R"(","size":)" +
                         std::to_string(body.size()) + R"(,"sha256":")" + vault::Sha256Hex(body) + "\"}");
}

TEST_F(VaultUpload, MisbehavingPeersEndInAnErrorNeverInSuccess)
{
    struct Case
    {
        const char* what;
        std::vector<ScriptedPeer::Behaviour> script;
        std::string code;
        int connections; // attempts made
    };
    auto drop = [](const std::string&) { return std::string(); };
    // Codes: 603 when no HTTP answer arrives, 604 when an answer lacks usable content, 605 when
    // the reported digest disagrees, and the peer's own code when it sends one. The connection
    // counts show that 603 failures and 503 answers take 3 attempts, while the others take 1.
    const Case cases[] = {
        {"garbage answer", {[](const std::string&) { return Http(200, "<html>hello</html>"); }}, "604", 1},
        {"not HTTP at all",
         {[](const std::string&) { return std::string("\x01\x02garbage\r\n\r\n"); }},
         "603",
         3},
        {"stored other bytes", {[](const std::string& b) { return Stored(b.substr(1)); }}, "605", 1},
        {"no id",
         {[](const std::string& b) { return Http(200, R"({"code":0,"size":1,"sha256":"x"})"); }},
         "604",
         1},
        {"drops every connection", {drop}, "603", 3},
        {"busy every time", {[](const std::string&) { return Http(503, "{}"); }}, "604", 3},
        {"refuses with its own code",
         {[](const std::string&) { return Http(500, R"({"code":500,"message":"disk full"})"); }},
         "500",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(c.script);
        Outcome o = Upload(Server(peer.Port(), "alice", "pw-a", false), File("d.jpg", JpegBytes(2000)));
        EXPECT_NE(o.rc, 0);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.id, "");
        EXPECT_FALSE(o.message.empty());
        EXPECT_EQ(peer.Connections(), c.connections);
    }
}

TEST_F(VaultUpload, TransientFailuresAreRetriedAndThenSucceed)
{
    // A drop, then 503, then success: two retries are spent and the third answer is used.
    ScriptedPeer peer({[](const std::string&) { return std::string(); },
                       [](const std::string&) { return Http(503, "{}"); },
                       [](const std::string& b) { return Stored(b); }});
    Outcome o = Upload(Server(peer.Port(), "alice", "pw-a", false), File("e.jpg", JpegBytes(3000)));
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.code, "0");
    EXPECT_EQ(o.id, "0123456789abcdef");
    EXPECT_EQ(peer.Connections(), 3);
}

TEST(VaultService, ServiceThatIsDownIsReportedAfterTheRetries)
{
    test::Sandbox sandbox;
    uint16_t port = 0;
    // Opens and closes a listener only to learn a port that is now free, so connecting to it is
    // refused. The upload ends with 603 as both return value and code.
    int fd = test::ListenOnLoopback(port, 1);
    close(fd); // nothing listens there now
    std::string path = sandbox.Root() + "/f.jpg";
    test::Sandbox::WriteHostFile(path, JpegBytes(10));
    Outcome o = Upload(Server(port, "alice", "pw-a", false), path);
    EXPECT_EQ(o.rc, 603);
    EXPECT_EQ(o.code, "603");
}

} // namespace
