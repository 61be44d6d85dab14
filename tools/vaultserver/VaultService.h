#pragma once
// The reference storage service: stores uploaded pictures under ids, for
// the screenshot control's storage component and its tests.
//
//   POST /vault/upload          the picture's bytes as the body
//        X-Vault-User           account name
//        X-Vault-Password       the password, or its SHA-256 (lowercase hex)
//        X-Vault-Cipher         "1" when the password is the digest, else "0"
//   -> 200 {"code":0,"message":"OK","id":ID,"size":N,"sha256":HEX}
//   -> 400 {"code":400,...} a malformed upload (no account, no body, not a
//          JPEG, a bad cipher flag)
//   -> 401 {"code":401,...} an unknown user or a wrong password
//   -> 413 {"code":413,...} a body larger than the limit
//   -> 500 {"code":500,...} the picture could not be stored
//   GET /vault/picture/ID       the stored bytes (image/jpeg), 404 unknown
//   GET /vault/info/ID          {"id":..,"size":..,"sha256":..}, 404 unknown
//
// Accounts come from a text file of "user password" lines. Pictures are
// kept as DATA/ID.jpg; ids are 16 lowercase hexadecimal digits, so a
// request's id can never name another file. Binds to 127.0.0.1 only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vel::vault {

struct ServiceOptions
{
    uint16_t port = 0; // 0: any free port
    std::string dataDir;
    std::map<std::string, std::string> users; // name -> password
    uint64_t maxBytes = 16u << 20;
    std::function<void(const std::string&)> log; // one line per request
};

// Reads "user password" lines (blank lines and "#" comments skipped).
bool ReadUsers(const std::string& path, std::map<std::string, std::string>& users, std::string& error);
std::string Sha256Hex(const std::string& bytes);

class VaultService
{
public:
    explicit VaultService(ServiceOptions options);
    ~VaultService();
    VaultService(const VaultService&) = delete;
    VaultService& operator=(const VaultService&) = delete;

    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }
    // Host path of a stored picture ("" for an id that is not stored).
    std::string PathOf(const std::string& id) const;
    size_t StoredCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    uint16_t m_port = 0;
};

} // namespace vel::vault
