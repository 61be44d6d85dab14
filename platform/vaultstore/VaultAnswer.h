#pragma once
// Reading the storage service's answer to an upload: the answer's code and
// message, and on success the picture id, checked against the file that was
// sent (its size and SHA-256, lowercase hex). Nothing but a verified answer
// gives 0; the result record is filled either way.

#include "VaultStore.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vel::vault {

// 0, or the error code (also written into the record with its message).
int ReadUploadAnswer(int status, std::string_view body, uint64_t fileSize, std::string_view fileSha256,
                     VAULT_STORE_RESULT* result);
// Fills the record's code and message (and clears the picture id); returns `code`.
int Fail(VAULT_STORE_RESULT* result, int code, const std::u16string& message);

} // namespace vel::vault
