// The storage service's answer to one upload, read and checked.
#include "VaultAnswer.h"

#include "platform/base/Strings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstring>

namespace vel::vault {

namespace {

using json = nlohmann::json;

// Every text field of the result is written through CopyToBuffer with that field's own size.
void Put(char* dst, size_t size, const std::string& ansi)
{
    CopyToBuffer(dst, size, ansi);
}

} // namespace

// The picture id is cleared and the code and message are written into the result. The code is
// returned so callers can return Fail directly.
int Fail(VAULT_STORE_RESULT* result, int code, const std::u16string& message)
{
    memset(result->szPicID, 0, sizeof result->szPicID);
    Put(result->szErrorCode, sizeof result->szErrorCode, std::to_string(code));
    Put(result->szErrorMsg, sizeof result->szErrorMsg, Utf16ToAnsi(message));
    return code;
}

int ReadUploadAnswer(int status, std::string_view body, uint64_t fileSize, std::string_view fileSha256,
                     VAULT_STORE_RESULT* result)
{
    try {
        // Parsing with exceptions off turns bad input into a discarded value, which is not an
        // object and so falls into the 604 branch.
        json answer = json::parse(body, nullptr, false);
        if (!answer.is_object() || !answer.contains("code") || !answer["code"].is_number_integer())
            return Fail(result, 604, u"存储服务的应答无法识别（HTTP " + U16(std::to_string(status)) + u"）");
        // A code out of int range is a refusal all the same, never a zero.
        const json& c = answer["code"];
        // Zero is decided from the original value before clamping. An unsigned 5000000000 clamps
        // to INT32_MAX and is kept as that code, while a signed -5000000000 falls outside int
        // range and becomes 604.
        bool zero = c.is_number_unsigned() ? c.get<uint64_t>() == 0 : c.get<int64_t>() == 0;
        int64_t wide = c.is_number_unsigned() ? int64_t(std::min<uint64_t>(c.get<uint64_t>(), INT32_MAX))
                                              : c.get<int64_t>();
        int code = zero ? 0 : (wide > INT32_MAX || wide < INT32_MIN || wide == 0) ? 604 : int(wide);
        std::string message = answer.contains("message") && answer["message"].is_string()
                                  ? answer["message"].get<std::string>()
                                  : "";
        // A service code of 0 with a non-200 status reports the HTTP status as the code, for
        // example 503.
        if (code != 0 || status != 200) {
            if (code == 0)
                code = status;
            return Fail(result, code, Utf8ToUtf16(message.empty() ? "upload refused" : message));
        }
        // Success requires a non-empty string id, an unsigned integer size and a string sha256.
        if (!answer.contains("id") || !answer["id"].is_string() || answer["id"].get<std::string>().empty() ||
            !answer.contains("size") || !answer["size"].is_number_unsigned() || !answer.contains("sha256") ||
            !answer["sha256"].is_string())
            return Fail(result, 604, u"存储服务的应答缺少图片编号、大小或摘要");
        std::string id = answer["id"].get<std::string>();
        uint64_t size = answer["size"].get<uint64_t>();
        std::string theirs = answer["sha256"].get<std::string>();
        // Size and digest are stored before comparing, so a mismatch still reports what the
        // service kept.
        Put(result->szStoredSize, sizeof result->szStoredSize, std::to_string(size));
        Put(result->szSha256, sizeof result->szSha256, theirs);
        // The digests are compared as exact strings, so a difference in letter case counts as a
        // mismatch.
        if (size != fileSize || theirs != fileSha256)
            return Fail(result, 605, u"存储服务保存的内容与文件不符");
        // Two bytes of the field are held back, so an id one character shorter than the buffer is
        // still refused.
        if (id.size() + 2 > sizeof result->szPicID)
            return Fail(result, 604, u"存储服务返回的图片编号过长");
        Put(result->szPicID, sizeof result->szPicID, id);
        Put(result->szErrorCode, sizeof result->szErrorCode, "0");
        Put(result->szErrorMsg, sizeof result->szErrorMsg, Utf16ToAnsi(u"上传成功"));
        return 0;
    } catch (...) {
        return Fail(result, 604, u"存储服务的应答无法识别");
    }
}

} // namespace vel::vault
