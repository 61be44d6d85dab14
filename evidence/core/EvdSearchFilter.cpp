/*
 * Builds the store's search filter from a pane's search box and the list's sort, with the calendar
 * arithmetic the time tags need. BuildSearchFilter starts from the list's filter, and each time or
 * kind tag narrows it; a time tag becomes a local time stamp by shifting today's civil date by
 * SearchDayShift days in ShiftedTimestamp. SetSearchTag keeps the tag list to one tag per title.
 * ListSortOrder and NormalListFilter give the order entries when the pane is not searching.
 */
#include "EvdSearchFilter.h"

#include "platform/base/Strings.h"

#include <cstdio>
#include <ctime>

namespace vel::evd {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as months 13 and 14 of the year before, so a year runs from March
    // and a leap day is always its last day.
    y -= m <= 2;
    // Floors the division for negative years, so each era is a whole 400-year cycle of 146097
    // days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the March-based year: the 153/5 step yields the month lengths 31, 30, 31, 30, 31
    // repeating from March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count of days from the start of era 0 to the epoch, so the epoch day comes out
    // as zero.
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Undoes the 4-, 100- and 400-year leap corrections to get the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

// The time field and its value a tag of the time title sets; false for a
// value that is not one of the menu's.
bool TimeBound(std::u16string_view value, int32_t& days, bool& upper)
{
    struct Entry
    {
        const char16_t* value;
        int32_t years, months, days;
        // Set only for the last entry: "earlier" bounds the modification time from above at one
        // year back.
        bool upper; // modifyTo instead of modifyFrom
    };
    static const Entry kEntries[] = {
        {kSearchLastWeek, 0, 0, -7, false},    {kSearchLastMonth, 0, -1, 0, false},
        {kSearchLast3Months, 0, -3, 0, false}, {kSearchLastYear, -1, 0, 0, false},
        {kSearchEarlier, -1, 0, 0, true},
    };
    for (const Entry& e : kEntries) {
        if (value == e.value) {
            // For example, one month back gives -30 - 1 = -31 days, and one year back gives -365.
            days = SearchDayShift(e.years, e.months, e.days);
            upper = e.upper;
            return true;
        }
    }
    // The value is not one of the five menu values; the caller then ignores the tag.
    return false;
}

int32_t KindOf(std::u16string_view value)
{
    if (value == kSearchFolder)
        return kKindFolder;
    if (value == kSearchVideo)
        return kKindVideo;
    if (value == kSearchPicture)
        return kKindPicture;
    if (value == kSearchOther)
        return kKindOther;
    return -1;
}

} // namespace

void SetSearchTag(std::vector<PJ_SEARCH_SETTING>& tags, std::u16string_view title, std::u16string_view label,
                  std::u16string_view value)
{
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it->title != title)
            continue;
        if (value.empty()) {
            // The function returns right after the erase, so the invalidated iterator is never
            // used again.
            tags.erase(it);
        } else {
            it->label = std::u16string(label);
            it->value = std::u16string(value);
        }
        return;
    }
    // An empty value with no tag of that title present leaves the list unchanged.
    if (!value.empty())
        tags.push_back({std::u16string(title), std::u16string(label), std::u16string(value), {}});
}

int32_t SearchDayShift(int32_t years, int32_t months, int32_t days)
{
    int32_t shift = days + 365 * years + 30 * months;
    // For months = -3: -90 plus (-4) / 2 = -2 gives -92.
    if (months < 0)
        shift += (months - 1) / 2;
    return shift;
}

std::u16string ShiftedTimestamp(WallClock::time_point now, int32_t days)
{
    // Calendar days in local time: the clock time stays, whatever daylight
    // saving does between the two dates.
    time_t t = WallClock::to_time_t(now);
    tm local{};
    localtime_r(&t, &local);
    int64_t y;
    unsigned m, d;
    // The shift is done on day numbers, so month ends and leap years need no special cases. The
    // hour, minute and second are copied from `now` unchanged.
    CivilFromDays(DaysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) +
                      days,
                  y, m, d);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.000", int(y), m, d, local.tm_hour, local.tm_min,
             local.tm_sec);
    return Utf8ToUtf16(buf);
}

std::optional<EVD_SEARCH_FILTER> BuildSearchFilter(const EVD_SEARCH_FILTER& current, int32_t shownNode,
                                                   const std::vector<PJ_SEARCH_SETTING>& tags,
                                                   std::u16string_view text, WallClock::time_point now)
{
    EVD_SEARCH_FILTER f = current;
    // Typed text alone makes the search active, even with no tags.
    bool active = !text.empty();
    for (const PJ_SEARCH_SETTING& tag : tags) {
        if (tag.title == kSearchTitleTime) {
            int32_t days = 0;
            bool upper = false;
            // An unknown time value leaves the filter unchanged and does not make the search
            // active by itself.
            if (!TimeBound(tag.value, days, upper))
                continue; // all times, or a value the menu does not offer
            (upper ? f.modifyTo : f.modifyFrom) = ShiftedTimestamp(now, days);
            active = true;
        } else if (tag.title == kSearchTitleKind) {
            // A kind tag activates the search even when its value is unknown; the kind then stays
            // as it was in `current`.
            active = true;
            int32_t kind = KindOf(tag.value);
            if (kind != -1)
                f.kind = kind;
        }
    }
    if (!active)
        return std::nullopt;
    if (!text.empty())
        f.keywords = ReplaceAll(text, u"*", u"%%");
    // Both fields are set, so the filter starts at the shown node and covers its whole subtree.
    f.parentId = shownNode;
    f.subtreeOf = shownNode;
    return f;
}

EVD_SEARCH_FILTER::Order ListSortOrder(const EVD_SEARCH_FILTER& filter, int32_t sortColumn, bool ascending)
{
    static const char16_t* const kColumns[] = {u"NAME", u"EVDFILETYPE", u"FILESIZE", u"MODIFYTIME"};
    // Any other column number, -1 included, falls through to the default order.
    if (sortColumn >= 0 && sortColumn < 4)
        return {kColumns[sortColumn], ascending};
    if (filter.kind == kKindCase || filter.priorityIs == kPriorityCase)
        return {u"MODIFYTIME", false};
    return {u"EVDFILETYPE", true};
}

EVD_SEARCH_FILTER NormalListFilter(int32_t node, int32_t sortColumn, bool ascending)
{
    EVD_SEARCH_FILTER f;
    f.parentId = node;
    f.order[0] = {u"SHOWPRIORITY", false};
    // f still has kind and priorityIs at -1 here, so when no column is clicked the second key is
    // always kind ascending.
    f.order[1] = ListSortOrder(f, sortColumn, ascending);
    return f;
}

} // namespace vel::evd
