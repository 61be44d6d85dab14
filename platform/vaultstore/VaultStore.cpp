// The storage component's upload: one HTTP request per attempt, the answer
// checked against the file before success is reported.
#include "VaultStore.h"

#include "VaultAnswer.h"

#include "platform/base/Clock.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

using vel::vault::Fail;

// At most three tries, with waits of 100 ms and then 200 ms between them. The wait doubles after
// each transient failure, and none follows the last try.
constexpr int kAttempts = 3;
constexpr uint64_t kFirstBackoffMs = 100;
// 256 MiB (256 << 20 = 268,435,456 bytes); a larger file is refused with 413 before any request is
// sent.
constexpr size_t kMaxFileBytes = 256u << 20;

// Lowercase hex of the SHA-256 digest, two characters per byte with the high nibble first: a byte
// 0x3c gives "3c", and the 32-byte digest gives 64 characters.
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

// A fixed-width text field of a record (it need not end in a zero).
std::string Field(const char* text, size_t size)
{
    // strnlen stops at the field's size, so a full 32-byte szIP with no zero gives all 32
    // characters without reading past the record.
    return std::string(text, strnlen(text, size));
}

void Backoff(uint64_t ms)
{
    // The mutex and condition are local and the predicate is always false, so no other thread can
    // notify them and nothing here ends the wait early.
    std::mutex mutex;
    std::condition_variable cond;
    std::unique_lock lock(mutex);
    vel::ProcessClock().WaitFor(
        lock, cond, ms, [] { return false; }, "vault upload backoff");
}

bool Transient(const httplib::Result& res)
{
    // Only a missing answer or a 502, 503 or 504 is retried; any other status, 401 included, goes
    // straight to ReadUploadAnswer.
    if (!res)
        return true; // no connection, reset, time-out
    return res->status == 502 || res->status == 503 || res->status == 504;
}

} // namespace

extern "C" VAULT_STORE_API int vault_store_file_upload(const VAULT_STORE_SERVER* server,
                                                       const char* localPath, char* extra,
                                                       VAULT_STORE_RESULT* result)
{
    if (!result)
        return 601;
    try {
        // Zeroing first leaves every text field of the record zero-terminated, whichever later
        // step fails.
        memset(result, 0, sizeof *result);
        if (!server || !localPath || !localPath[0])
            return Fail(result, 601, u"参数错误：缺少服务器或文件");
        std::string ip = Field(server->szIP, sizeof server->szIP);
        std::string user = Field(server->szUserName, sizeof server->szUserName);
        std::string password = Field(server->szPassword, sizeof server->szPassword);
        if (ip.empty() || server->nPort <= 0 || server->nPort > 65535 || user.empty())
            return Fail(result, 601, u"参数错误：服务器地址、端口或用户名为空");

        std::u16string path = vel::AnsiToUtf16(localPath);
        // Asking for one byte beyond the limit lets the size check below tell a file of exactly
        // 256 MiB from a larger one.
        auto bytes = vel::fs::ReadFile(path, kMaxFileBytes + 1);
        if (!bytes)
            return Fail(result, 602, u"无法读取文件：" + path);
        if (bytes->size() > kMaxFileBytes)
            return Fail(result, 413, u"文件过大");
        std::string digest = Sha256Hex(*bytes);

        httplib::Client client(ip, server->nPort);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(30, 0);
        client.set_write_timeout(30, 0);
        httplib::Headers headers = {
            {"X-Vault-User", user},
            {"X-Vault-Password", server->bCipher ? Sha256Hex(password) : password},
            {"X-Vault-Cipher", server->bCipher ? "1" : "0"},
        };
        httplib::Result res{nullptr, httplib::Error::Unknown};
        uint64_t backoff = kFirstBackoffMs;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            res = client.Post("/vault/upload", headers, *bytes, "image/jpeg");
            // The attempt check comes before the wait, so the last failure stays in res and is
            // reported without sleeping again.
            if (!Transient(res) || attempt == kAttempts)
                break;
            Backoff(backoff);
            backoff *= 2;
        }
        if (!res)
            return Fail(result, 603,
                        u"无法连接存储服务 " + vel::Utf8ToUtf16(ip + ":" + std::to_string(server->nPort)) +
                            u"（" + vel::U16(std::to_string(kAttempts)) + u" 次尝试，" +
                            vel::Utf8ToUtf16(httplib::to_string(res.error())) + u"）");

        (void)extra;
        return vel::vault::ReadUploadAnswer(res->status, res->body, bytes->size(), digest, result);
    } catch (...) {
        return Fail(result, 604, u"上传失败：内部错误");
    }
}
