#pragma once
// From what the operator typed and chose in a pane's search box to the
// store's search filter, in one place, so that every pane searches alike.
//
// The search box holds setting tags (at most one per title) and a text. A
// search is active when the text is non-empty or a tag of the two known
// titles is present; it covers the whole subtree of the node shown. A pane
// that is not searching lists the node's children in its list's sort.

#include "EvdRecords.h"
#include "platform/base/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::evd {

// Titles of the two settings and the values their menus offer.
inline constexpr char16_t kSearchTitleTime[] = u"修改时间";
inline constexpr char16_t kSearchTitleKind[] = u"类型";
inline constexpr char16_t kSearchLastWeek[] = u"最近1周";
inline constexpr char16_t kSearchLastMonth[] = u"最近1个月";
inline constexpr char16_t kSearchLast3Months[] = u"最近3个月";
inline constexpr char16_t kSearchLastYear[] = u"最近1年";
inline constexpr char16_t kSearchEarlier[] = u"更早";
inline constexpr char16_t kSearchFolder[] = u"文件夹";
inline constexpr char16_t kSearchVideo[] = u"视频";
inline constexpr char16_t kSearchPicture[] = u"图片";
inline constexpr char16_t kSearchOther[] = u"其它";

// One tag of the search box, in the order the tags were added.
struct PJ_SEARCH_SETTING
{
    std::u16string title; // kSearchTitleTime or kSearchTitleKind
    std::u16string label; // the chosen value as shown
    std::u16string value; // the chosen value; empty means all values
    // The tag's place at the last layout of the box.
    struct Rect
    {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    } rect;
};

// Sets the tag of a title: updated in place when present, added at the end
// when absent, removed when the value is empty. A title never has two tags.
void SetSearchTag(std::vector<PJ_SEARCH_SETTING>& tags, std::u16string_view title, std::u16string_view label,
                  std::u16string_view value);

// Days to shift a date by for y years, m months and d days: d + 365 y +
// 30 m, and (m - 1) / 2 more (truncating) when m is negative, so that one
// month back is 31 days and three months back 92.
int32_t SearchDayShift(int32_t years, int32_t months, int32_t days);

// The local time stamp of `now` moved by whole calendar days, with 000
// milliseconds ("%04d-%02d-%02d %02d:%02d:%02d.000").
std::u16string ShiftedTimestamp(WallClock::time_point now, int32_t days);

// The search filter for a pane: nullopt when no search is active (the pane
// lists normally); otherwise `current` (the list's filter, with its order)
// covering the whole subtree of `shownNode`, narrowed by the tags, with the
// text as keywords ("*" standing for any run of characters).
std::optional<EVD_SEARCH_FILTER> BuildSearchFilter(const EVD_SEARCH_FILTER& current, int32_t shownNode,
                                                   const std::vector<PJ_SEARCH_SETTING>& tags,
                                                   std::u16string_view text, WallClock::time_point now);

// The list's sort as the query's order entry: a clicked column (0 name,
// 1 kind, 2 size, 3 modification time; -1 none) with the list's direction;
// without one, newest first where the filter asks for cases (kind 16 or
// priority 100), else by kind ascending.
EVD_SEARCH_FILTER::Order ListSortOrder(const EVD_SEARCH_FILTER& filter, int32_t sortColumn, bool ascending);

// A pane's filter when not searching: the children of `node`, higher
// priorities first, then the list's sort.
EVD_SEARCH_FILTER NormalListFilter(int32_t node, int32_t sortColumn, bool ascending);

} // namespace vel::evd
