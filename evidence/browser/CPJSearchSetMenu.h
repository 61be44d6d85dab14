#pragma once
// The search box's menus: the setting menu (CPJSearchSetMenu) with its two
// owner-drawn sub-menus, the modification time (CModifyTimeMenu) and the
// kind (CTypeSetMenu). The same sub-menus open under a tag of their title.
// Items carry the value's text as their label; the owner (the search box)
// measures and draws them, marking the current value.

#include "platform/gui/Menu.h"

#include <string>

namespace vel::evd {

enum : uint32_t
{
    ID_SEARCH_TIME_WEEK = 33102,
    ID_SEARCH_TIME_MONTH = 33103,
    ID_SEARCH_TIME_3MONTHS = 33104,
    ID_SEARCH_TIME_YEAR = 33105,
    ID_SEARCH_TIME_EARLIER = 33106,
    ID_SEARCH_KIND_FOLDER = 33203,
    ID_SEARCH_KIND_VIDEO = 33204,
    ID_SEARCH_KIND_PICTURE = 33205,
    ID_SEARCH_KIND_OTHER = 33206,
};

class CModifyTimeMenu
{
public:
    static gui::Menu Build(std::u16string_view current);
};

class CTypeSetMenu
{
public:
    static gui::Menu Build(std::u16string_view current);
};

class CPJSearchSetMenu
{
public:
    static gui::Menu Build(std::u16string_view currentTime, std::u16string_view currentKind);
    // The title and value of a menu command; false for another command.
    static bool CommandValue(uint32_t id, std::u16string& title, std::u16string& value);
    static constexpr int kItemWidth = 110;
    static constexpr int kItemHeight = 24;
};

} // namespace vel::evd
