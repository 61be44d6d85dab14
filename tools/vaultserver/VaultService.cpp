#include "VaultService.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace vel::vault {

using json = nlohmann::json;
namespace fsys = std::filesystem;

namespace {

// Accepts exactly 16 lowercase hex digits, the form NewId produces, so uppercase or other lengths
// are answered as unknown.
bool IsId(const std::string& id)
{
    if (id.size() != 16)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Fields in extra are kept, but "code" and "message" overwrite any of the same name; code is 0 for
// status 200 and the status otherwise.
void Answer(httplib::Response& res, int status, const std::string& message, json extra = json::object())
{
    json body = std::move(extra);
    body["code"] = status == 200 ? 0 : status;
    body["message"] = message;
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

} // namespace

// Returns the digest as lowercase hex, two characters per byte: 64 characters for SHA-256.
std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Each line gives a name and a password as its first two words; blank lines and lines whose first
// word starts with '#' are skipped. Extra words are ignored and a repeated name keeps its last
// password. A line without a password fails the whole read.
bool ReadUsers(const std::string& path, std::map<std::string, std::string>& users, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, password;
        if (!(words >> name) || name[0] == '#')
            continue;
        if (!(words >> password)) {
            error = "no password for " + name;
            return false;
        }
        users[name] = password;
    }
    return true;
}

struct VaultService::Impl
{
    ServiceOptions options;
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    // Holds only pictures stored by this process.
    std::map<std::string, std::pair<uint64_t, std::string>> stored; // id -> size, sha256
    std::mt19937_64 random{std::random_device{}()};

    void Log(const std::string& line)
    {
        if (options.log)
            options.log(line);
    }

    std::string NewId()
    {
        std::lock_guard lock(mutex);
        for (;;) {
            char text[17];
            // Formats a 64-bit random value as 16 hex digits with leading zeros, so every id
            // satisfies IsId.
            snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
            // The id is drawn again until it is unused both in the map and as a file on disk.
            if (!stored.count(text) &&
                !fsys::exists(fsys::path(options.dataDir) / (std::string(text) + ".jpg")))
                return text;
        }
    }

    // The checks run in a fixed order, each answering at once: missing account headers 400, bad
    // cipher flag 400, credentials 401, size 413, not a JPEG 400, write failure 500.
    void Upload(const httplib::Request& req, httplib::Response& res)
    {
        std::string user = req.get_header_value("X-Vault-User");
        std::string password = req.get_header_value("X-Vault-Password");
        std::string cipher = req.get_header_value("X-Vault-Cipher");
        if (user.empty() || password.empty()) {
            Log("refused malformed (no account)");
            return Answer(res, 400, "malformed upload: no user name or password");
        }
        if (cipher != "0" && cipher != "1") {
            Log("refused malformed (cipher flag)");
            return Answer(res, 400, "malformed upload: the cipher flag must be 0 or 1");
        }
        auto account = options.users.find(user);
        bool ok = account != options.users.end() &&
                  (cipher == "1" ? Sha256Hex(account->second) == password : account->second == password);
        if (!ok) {
            Log("refused password user=" + user);
            return Answer(res, 401, "wrong user name or password");
        }
        // A body of exactly maxBytes is still accepted.
        if (req.body.size() > options.maxBytes) {
            Log("refused size user=" + user + " bytes=" + std::to_string(req.body.size()));
            return Answer(res, 413, "picture larger than " + std::to_string(options.maxBytes) + " bytes");
        }
        // The body must have at least four bytes and begin with FF D8 FF.
        if (req.body.size() < 4 || uint8_t(req.body[0]) != 0xFF || uint8_t(req.body[1]) != 0xD8 ||
            uint8_t(req.body[2]) != 0xFF) {
            Log("refused malformed (not a JPEG) user=" + user);
            return Answer(res, 400, "malformed upload: the body is not a JPEG picture");
        }
        std::string id = NewId();
        fsys::path path = fsys::path(options.dataDir) / (id + ".jpg");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(req.body.data(), std::streamsize(req.body.size()));
            out.close();
            // The state is checked after close, so both write and close failures are caught and
            // the partial file is removed.
            if (!out) {
                std::error_code ec;
                fsys::remove(path, ec);
                Log("store failed id=" + id);
                return Answer(res, 500, "the picture could not be stored");
            }
        }
        std::string digest = Sha256Hex(req.body);
        {
            std::lock_guard lock(mutex);
            // The entry is added only after the file is complete, so the GET route never finds an
            // id whose file is still missing.
            stored[id] = {req.body.size(), digest};
        }
        Log("stored id=" + id + " user=" + user + " bytes=" + std::to_string(req.body.size()));
        Answer(res, 200, "OK", json{{"id", id}, {"size", req.body.size()}, {"sha256", digest}});
    }

    void Routes()
    {
        // A larger body must reach the handler to be refused with 413 and a
        // clear answer; the transport's own limit sits above it.
        server.set_payload_max_length(options.maxBytes + (1u << 20));
        // Reads and writes give up after 10 seconds.
        server.set_read_timeout(10, 0);
        server.set_write_timeout(10, 0);
        server.Post("/vault/upload",
                    [this](const httplib::Request& req, httplib::Response& res) { Upload(req, res); });
        // Group 1 picks picture or info, and group 2 is the id.
        server.Get(R"(/vault/(picture|info)/([^/]+))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       std::string id = req.matches[2].str();
                       std::pair<uint64_t, std::string> info;
                       {
                           std::lock_guard lock(mutex);
                           auto it = stored.find(id);
                           if (!IsId(id) || it == stored.end())
                               return Answer(res, 404, "no such picture");
                           // The entry is copied under the lock; the file itself is read after the
                           // lock is released.
                           info = it->second;
                       }
                       if (req.matches[1].str() == "info")
                           return Answer(res, 200, "OK",
                                         json{{"id", id}, {"size", info.first}, {"sha256", info.second}});
                       std::ifstream in(fsys::path(options.dataDir) / (id + ".jpg"), std::ios::binary);
                       std::stringstream bytes;
                       bytes << in.rdbuf();
                       res.set_header("Cache-Control", "no-store");
                       res.set_content(bytes.str(), "image/jpeg");
                   });
    }
};

VaultService::VaultService(ServiceOptions options) : m(std::make_unique<Impl>())
{
    m->options = std::move(options);
}

VaultService::~VaultService()
{
    Stop();
}

bool VaultService::Start(std::string& error)
{
    std::error_code ec;
    fsys::create_directories(m->options.dataDir, ec);
    if (ec || m->options.dataDir.empty()) {
        error = "cannot create the data folder " + m->options.dataDir;
        return false;
    }
    m->Routes();
    // Port 0 binds any free port; a non-zero port must bind exactly or yields -1.
    int port = m->options.port ? (m->server.bind_to_port("127.0.0.1", m->options.port) ? m->options.port : -1)
                               : m->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m->options.port);
        return false;
    }
    m_port = uint16_t(port);
    m->thread = std::thread([this] { m->server.listen_after_bind(); });
    // A stop before the loop runs would be lost (and the join would hang).
    while (!m->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void VaultService::Stop()
{
    // The joinable check makes a second Stop, or the destructor after Stop, do nothing.
    if (m->thread.joinable()) {
        m->server.stop();
        m->thread.join();
    }
}

std::string VaultService::PathOf(const std::string& id) const
{
    std::lock_guard lock(m->mutex);
    // Returns an empty string for an unknown or ill-formed id.
    if (!IsId(id) || !m->stored.count(id))
        return {};
    return (fsys::path(m->options.dataDir) / (id + ".jpg")).string();
}

size_t VaultService::StoredCount() const
{
    std::lock_guard lock(m->mutex);
    return m->stored.size();
}

} // namespace vel::vault
