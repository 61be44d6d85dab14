/*
 * Builds the search box's setting menu and its two value sub-menus from one table, and maps a
 * chosen command id back to its title and value text. BuildValues picks the table rows of one
 * title, so the time and kind sub-menus hold the same items whether they open under the setting
 * menu or under a tag. CommandValue reads the same table the other way.
 */
#include "CPJSearchSetMenu.h"

#include "evidence/core/EvdSearchFilter.h"

namespace vel::evd {

using namespace gui;

namespace {

struct Value
{
    uint32_t id;
    const char16_t* title;
    const char16_t* text;
};

// One row per menu value. Each id appears once, so CommandValue finds at most one row, and the
// order here is the order of the items in each sub-menu.
constexpr Value kValues[] = {
    {ID_SEARCH_TIME_WEEK, kSearchTitleTime, kSearchLastWeek},
    {ID_SEARCH_TIME_MONTH, kSearchTitleTime, kSearchLastMonth},
    {ID_SEARCH_TIME_3MONTHS, kSearchTitleTime, kSearchLast3Months},
    {ID_SEARCH_TIME_YEAR, kSearchTitleTime, kSearchLastYear},
    {ID_SEARCH_TIME_EARLIER, kSearchTitleTime, kSearchEarlier},
    {ID_SEARCH_KIND_FOLDER, kSearchTitleKind, kSearchFolder},
    {ID_SEARCH_KIND_VIDEO, kSearchTitleKind, kSearchVideo},
    {ID_SEARCH_KIND_PICTURE, kSearchTitleKind, kSearchPicture},
    {ID_SEARCH_KIND_OTHER, kSearchTitleKind, kSearchOther},
};

Menu BuildValues(std::u16string_view title, std::u16string_view current)
{
    Menu m;
    for (const auto& v : kValues)
        if (title == v.title)
            m.Append(kMfOwnerDraw | (current == v.text ? kMfChecked : 0u), v.id, v.text);
    return m;
}

} // namespace

Menu CModifyTimeMenu::Build(std::u16string_view current)
{
    return BuildValues(kSearchTitleTime, current);
}

Menu CTypeSetMenu::Build(std::u16string_view current)
{
    return BuildValues(kSearchTitleKind, current);
}

Menu CPJSearchSetMenu::Build(std::u16string_view currentTime, std::u16string_view currentKind)
{
    Menu m;
    m.AppendPopup(kSearchTitleTime, CModifyTimeMenu::Build(currentTime), kMfOwnerDraw);
    m.AppendPopup(kSearchTitleKind, CTypeSetMenu::Build(currentKind), kMfOwnerDraw);
    return m;
}

// A linear scan of the table; when no row has the id, `title` and `value` are left as they were.
bool CPJSearchSetMenu::CommandValue(uint32_t id, std::u16string& title, std::u16string& value)
{
    for (const auto& v : kValues)
        if (v.id == id) {
            title = v.title;
            value = v.text;
            return true;
        }
    return false;
}

} // namespace vel::evd
