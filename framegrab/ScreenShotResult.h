#pragma once
// The result document the control reports through NotifyResult:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Result>
//   <OperateType>..</OperateType> <PicID/> <FileName/> <FileSize/>
//   <ErrorCode>..</ErrorCode> <ErrorMsg/>
//   </Result>
//
// with the six children always present and in this order; an empty value
// is written as an empty-element tag.

#include <cstdint>
#include <optional>
#include <string>

namespace framegrab {

// Pending operations (process-wide).
enum Operation : int
{
    kOpNone = 0,
    kOpCaptureDefault = 1, // to a new name in the default folder
    kOpCaptureToPath = 2,  // to the page's path
    kOpCaptureUpload = 3,  // to the default folder, then uploaded
};

struct ScreenShotResult
{
    int operateType = 0; // 1 path, 2 default folder, 3 upload
    std::u16string picId;
    std::u16string fileName;
    std::optional<uint64_t> fileSize;
    std::u16string errorCode;
    std::u16string errorMsg;
};

std::u16string BuildResultXml(const ScreenShotResult& r);

// The report of a finished local capture (operations 1 and 2).
ScreenShotResult LocalResult(Operation op, const std::u16string& path, uint64_t size);

} // namespace framegrab
