#pragma once
/* The storage component: uploads one picture file to the platform's storage
 * service and reports what the service stored.
 *
 *   vault_store_file_upload(server, localPath, extra, result)
 *
 * `server` names the service and the account; `localPath` is a host path or
 * a Windows path in the ANSI code page; `extra` is 768 bytes the caller
 * zeroes (reserved); `result` is filled in every case: ErrorCode "0" and the
 * picture id on success, otherwise a non-zero code and a readable message.
 * Returns 0 only when the service confirmed that it stored exactly the
 * file's bytes (same size, same SHA-256); a transient network failure is
 * retried a few times before it is reported.
 *
 * With bCipher set the password travels as the lowercase hexadecimal
 * SHA-256 digest of its bytes instead of the plain text.
 *
 * Error codes (decimal text in szErrorCode):
 *   0    stored and verified
 *   400  the service refused the upload as malformed
 *   401  wrong user name or password
 *   413  the file is larger than the service accepts
 *   5xx  the service failed to store it
 *   601  bad arguments (no server address, port or account)
 *   602  the file cannot be read
 *   603  the service cannot be reached (after the retries)
 *   604  the service's answer cannot be understood
 *   605  the service stored something other than the file (size or digest differ)
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)

typedef struct VAULT_STORE_SERVER
{
    char szIP[32];
    int32_t nPort;
    char szUserName[64];
    char szPassword[64];
    uint8_t bCipher;
    uint8_t reserved1[3];
    int32_t nReserved[3];
} VAULT_STORE_SERVER;

enum
{
    VAULT_STORE_EXTRA_SIZE = 768
};

typedef struct VAULT_STORE_RESULT
{
    char szErrorCode[32];
    char szErrorMsg[128];
    char szPicID[128];
    char szStoredSize[32];
    char szSha256[72];
} VAULT_STORE_RESULT;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VAULT_STORE_SERVER) == 180, "server record is 180 bytes");
static_assert(offsetof(VAULT_STORE_SERVER, szIP) == 0, "IP at 0");
static_assert(offsetof(VAULT_STORE_SERVER, nPort) == 32, "port at 32");
static_assert(offsetof(VAULT_STORE_SERVER, szUserName) == 36, "user at 36");
static_assert(offsetof(VAULT_STORE_SERVER, szPassword) == 100, "password at 100");
static_assert(offsetof(VAULT_STORE_SERVER, bCipher) == 164, "cipher flag at 164");
static_assert(offsetof(VAULT_STORE_SERVER, nReserved) == 168, "reserved words at 168");
static_assert(offsetof(VAULT_STORE_RESULT, szErrorCode) == 0, "error code at 0");
static_assert(offsetof(VAULT_STORE_RESULT, szErrorMsg) == 32, "error message at 32");
static_assert(offsetof(VAULT_STORE_RESULT, szPicID) == 160, "picture id at 160");
static_assert(sizeof(VAULT_STORE_RESULT) == 392, "result record is 392 bytes");
#else
_Static_assert(sizeof(VAULT_STORE_SERVER) == 180, "server record is 180 bytes");
#endif

#define VAULT_STORE_API __attribute__((visibility("default")))

VAULT_STORE_API int vault_store_file_upload(const VAULT_STORE_SERVER* server, const char* localPath,
                                            char* extra, VAULT_STORE_RESULT* result);

#ifdef __cplusplus
}
#endif
