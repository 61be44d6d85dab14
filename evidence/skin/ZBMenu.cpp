#include "ZBMenu.h"

#include "ZBSkinLoader.h"

namespace vel {

namespace {

// Menus nest at most this deep, as the window system's menu resources do; a
// deeper skin menu is cut there rather than recursing without end.
constexpr int kMaxDepth = 8;

void AppendItems(gui::Menu& out, const ZBMenu& menu, int depth)
{
    for (const ZBMenuItem& item : menu.items) {
        // The flag values are the window system's.
        const uint32_t flags = item.flags & ~uint32_t(kZBMenuPopup | kZBMenuSeparator);
        if (item.flags & kZBMenuPopup) {
            gui::Menu sub;
            if (item.popup && depth + 1 < kMaxDepth)
                AppendItems(sub, *item.popup, depth + 1);
            out.AppendPopup(item.text, std::move(sub), flags);
        } else if (item.flags & kZBMenuSeparator) {
            out.AppendSeparator();
        } else {
            out.Append(flags, item.id, item.text);
        }
    }
}

} // namespace

gui::Menu ZBMakePopupMenu(const ZBMenu& menu)
{
    gui::Menu out;
    AppendItems(out, menu, 0);
    return out;
}

std::optional<gui::Menu> ZBLoadPopupMenu(const ZBSkinLoader& loader, std::u16string_view name)
{
    ZBMenu* menu = nullptr;
    if (!loader.GetMenu(name, menu) || !menu)
        return std::nullopt;
    return ZBMakePopupMenu(*menu);
}

} // namespace vel
