#pragma once
// The control's diagnostic lines, written as given (each text carries its
// own "[DOROzoz]" prefix) to the debug-output sink: standard error when
// VEL_DEBUG_OUTPUT is set, otherwise nowhere. A hook lets tests and the
// control host see every line as well.

#include <functional>
#include <string>

[[gnu::format(printf, 1, 2)]] void CtrlLog(const char* fmt, ...);
[[gnu::format(printf, 1, 2)]] std::string CtrlFormat(const char* fmt, ...);
void SetCtrlLogHook(std::function<void(const std::string& line)> hook);
