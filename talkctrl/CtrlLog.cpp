/*
 * Formats printf-style diagnostic lines and writes each to standard error when VEL_DEBUG_OUTPUT is
 * set, and to a replaceable hook. Formatting is skipped when neither would receive the line.
 */
#include "CtrlLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_hook;

std::string VFormat(const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, on a copy, because a va_list can be read through once.
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    // One extra byte holds vsnprintf's terminator and is trimmed afterwards.
    std::string out(size_t(n) + 1, '\0');
    vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(size_t(n));
    return out;
}

} // namespace

std::string CtrlFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = VFormat(fmt, args);
    va_end(args);
    return s;
}

void CtrlLog(const char* fmt, ...)
{
    // The variable is read once, at the first call.
    static const bool toStderr = getenv("VEL_DEBUG_OUTPUT") != nullptr;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        // The hook is copied under its mutex and called outside it.
        hook = g_hook;
    }
    if (!toStderr && !hook)
        return;
    va_list args;
    va_start(args, fmt);
    std::string line = VFormat(fmt, args);
    va_end(args);
    if (toStderr)
        fputs(line.c_str(), stderr);
    if (hook)
        hook(line);
}

void SetCtrlLogHook(std::function<void(const std::string& line)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}
