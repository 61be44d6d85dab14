/*
 * Reads the process clock as a 32-bit millisecond count, and formats a wall-clock moment as local
 * date and time with milliseconds, in UTF-8 or converted to UTF-16.
 */
#include "Time.h"

#include "Clock.h"
#include "Strings.h"

#include <cstdio>
#include <ctime>

namespace vel {

uint32_t TickCount32()
{
    return uint32_t(ProcessClock().NowMs());
}

std::string LocalTimestamp(WallClock::time_point t)
{
    auto sinceEpoch = t.time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - secs).count();
    // duration_cast truncates toward zero, so a moment before the epoch leaves negative
    // milliseconds: -1500 ms gives secs -1, ms -500, borrowed here to secs -2, ms 500.
    if (ms < 0) {
        secs -= std::chrono::seconds(1);
        ms += 1000;
    }
    time_t tt = time_t(secs.count());
    tm local{};
    localtime_r(&tt, &local);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(ms));
    return buf;
}

std::u16string LocalTimestamp16(WallClock::time_point t)
{
    return Utf8ToUtf16(LocalTimestamp(t));
}

} // namespace vel
