// The storage component's upload: one HTTP request per attempt, the answer
// checked against the file before success is reported.
#include "VaultStore.h"

#include "platform/base/Clock.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int kAttempts = 3;
constexpr uint64_t kFirstBackoffMs = 100;
constexpr size_t kMaxFileBytes = 256u << 20;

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
    return std::string(text, strnlen(text, size));
}

void Put(char* dst, size_t size, const std::string& ansi)
{
    vel::CopyToBuffer(dst, size, ansi);
}

int Fail(VAULT_STORE_RESULT* result, int code, const std::u16string& message)
{
    Put(result->szErrorCode, sizeof result->szErrorCode, std::to_string(code));
    Put(result->szErrorMsg, sizeof result->szErrorMsg, vel::Utf16ToAnsi(message));
    return code;
}

void Backoff(uint64_t ms)
{
    std::mutex mutex;
    std::condition_variable cond;
    std::unique_lock lock(mutex);
    vel::ProcessClock().WaitFor(
        lock, cond, ms, [] { return false; }, "vault upload backoff");
}

bool Transient(const httplib::Result& res)
{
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
        memset(result, 0, sizeof *result);
        if (!server || !localPath || !localPath[0])
            return Fail(result, 601, u"参数错误：缺少服务器或文件");
        std::string ip = Field(server->szIP, sizeof server->szIP);
        std::string user = Field(server->szUserName, sizeof server->szUserName);
        std::string password = Field(server->szPassword, sizeof server->szPassword);
        if (ip.empty() || server->nPort <= 0 || server->nPort > 65535 || user.empty())
            return Fail(result, 601, u"参数错误：服务器地址、端口或用户名为空");

        std::u16string path = vel::AnsiToUtf16(localPath);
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
            if (!Transient(res) || attempt == kAttempts)
                break;
            Backoff(backoff);
            backoff *= 2;
        }
        if (!res)
            return Fail(result, 603,
                        u"无法连接存储服务：" + vel::Utf8ToUtf16(httplib::to_string(res.error())));

        json answer = json::parse(res->body, nullptr, false);
        if (!answer.is_object() || !answer.contains("code") || !answer["code"].is_number_integer())
            return Fail(result, 604,
                        u"存储服务的应答无法识别（HTTP " + vel::U16(std::to_string(res->status)) + u"）");
        int code = answer["code"].get<int>();
        std::string message = answer.contains("message") && answer["message"].is_string()
                                  ? answer["message"].get<std::string>()
                                  : "";
        if (code != 0 || res->status != 200) {
            if (code == 0)
                code = res->status;
            return Fail(result, code, vel::Utf8ToUtf16(message.empty() ? "upload refused" : message));
        }
        if (!answer.contains("id") || !answer["id"].is_string() || answer["id"].get<std::string>().empty() ||
            !answer.contains("size") || !answer["size"].is_number_unsigned() || !answer.contains("sha256") ||
            !answer["sha256"].is_string())
            return Fail(result, 604, u"存储服务的应答缺少图片编号、大小或摘要");
        std::string id = answer["id"].get<std::string>();
        uint64_t size = answer["size"].get<uint64_t>();
        std::string theirs = answer["sha256"].get<std::string>();
        Put(result->szStoredSize, sizeof result->szStoredSize, std::to_string(size));
        Put(result->szSha256, sizeof result->szSha256, theirs);
        if (size != bytes->size() || theirs != digest)
            return Fail(result, 605, u"存储服务保存的内容与文件不符");
        if (id.size() + 2 > sizeof result->szPicID)
            return Fail(result, 604, u"存储服务返回的图片编号过长");
        Put(result->szPicID, sizeof result->szPicID, id);
        Put(result->szErrorCode, sizeof result->szErrorCode, "0");
        Put(result->szErrorMsg, sizeof result->szErrorMsg, vel::Utf16ToAnsi(u"上传成功"));
        (void)extra;
        return 0;
    } catch (...) {
        return Fail(result, 604, u"上传失败：内部错误");
    }
}
