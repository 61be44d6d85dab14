// Arbitrary bytes as the storage service's answer to an upload (the first
// byte picks the HTTP status, the rest is the body), read against a known
// file. Oracles: success only with code "0", a picture id and the file's
// own size and digest in the answer; every failure has a non-zero code, a
// message and no picture id.

#include "platform/vaultstore/VaultAnswer.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int statuses[] = {200, 200, 200, 201, 400, 401, 413, 500, 502, 503};
    int status = size ? statuses[data[0] % 10] : 200;
    std::string body = size ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    VAULT_STORE_RESULT r;
    memset(&r, 0, sizeof r);
    int rc = vel::vault::ReadUploadAnswer(status, body, 4, digest, &r);
    if (r.szErrorCode[sizeof r.szErrorCode - 1] || r.szErrorMsg[sizeof r.szErrorMsg - 1] ||
        r.szPicID[sizeof r.szPicID - 1])
        abort(); // fields always end in a zero
    if (rc == 0) {
        if (strcmp(r.szErrorCode, "0") != 0 || !r.szPicID[0] || strcmp(r.szStoredSize, "4") != 0 ||
            digest != r.szSha256 || status != 200)
            abort();
    } else {
        if (!r.szErrorCode[0] || strcmp(r.szErrorCode, "0") == 0 || !r.szErrorMsg[0] || r.szPicID[0])
            abort();
    }
    return 0;
}
