#pragma once
// CPJSearchCtrl: the search box of a browser pane: a setting button that
// opens the setting menu, a row of removable tags (at most one per title),
// the edit (CPJSearchEdit) and a search/clear button.
//
// Every change of the text or the tags hands the pane the state
// (UM_SEARCH_CHANGED: wParam the tag array, lParam the text); the pane
// answers 1 when it now shows a search, 0 when it went back to listing,
// and the answer decides what the right button does and shows: clear (a
// cross) while a search is shown, search (a magnifier) otherwise. Clearing
// empties everything and sends UM_SEARCH_RESET; Reset() does the same
// without a word to the pane (the pane calls it when it navigates).
//
// Parts (hovered / pressed): kPartNone, kPartSetting, kPartSearch, or a
// tag's index. A part is clicked when the button goes down and up on it.
// The pointer is followed on a 200 ms timer for the hover gradient.

#include "BrowserMessages.h"
#include "evidence/core/EvdSearchFilter.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gui/Edit.h"
#include "platform/gui/Window.h"

#include <vector>

namespace vel {
struct _ZB_IMAGEEX;
}

namespace vel::evd {

// The edit of the search box: Enter and Escape do nothing there.
class CPJSearchEdit : public gui::Edit
{
public:
    static constexpr int kId = 399;

protected:
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(char16_t ch, uint32_t repeat, uint32_t flags) override;
    uint32_t OnGetDlgCode() override;
};

class CPJSearchCtrl : public gui::Window
{
public:
    static constexpr int kId = 199;
    static constexpr int kPartNone = -999;
    static constexpr int kPartSetting = -2;
    static constexpr int kPartSearch = -1;
    static constexpr int kBandHeight = 24;
    static constexpr int kSettingWidth = 17;
    static constexpr int kSearchWidth = 25;

    CPJSearchCtrl();
    ~CPJSearchCtrl() override;
    std::u16string_view ClassName() const override { return u"CPJSearchCtrl"; }

    bool Create(gui::Window& parent, const gui::Rect& rect);
    // Empties the text and the tags and forgets the search, without telling
    // the pane.
    void Reset();

    const std::vector<PJ_SEARCH_SETTING>& Tags() const { return m_tags; }
    std::u16string Text() const { return m_edit.Text(); }
    bool SearchActive() const { return m_active; }
    int HoveredPart() const { return m_hover; }
    CPJSearchEdit& EditCtrl() { return m_edit; }
    // Layout (client coordinates).
    gui::Rect SettingButtonRect() const;
    gui::Rect SearchButtonRect() const;
    gui::Rect TagRect(int tag) const;
    gui::Rect TagRemoveRect(int tag) const;
    int PartAt(gui::Point pt) const;
    // What a menu choice does: sets the tag of that title, then tells the pane.
    void ApplyMenuCommand(uint32_t id);

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnSize(int kind, int cx, int cy) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnMouseMove(uint32_t keys, gui::Point pt) override;
    void OnLButtonDown(uint32_t keys, gui::Point pt) override;
    void OnLButtonUp(uint32_t keys, gui::Point pt) override;
    void OnLButtonDblClk(uint32_t keys, gui::Point pt) override { OnLButtonDown(keys, pt); }
    void OnTimer(uintptr_t id) override;
    bool OnCommand(gui::WParam wParam, gui::LParam lParam) override;
    bool OnMeasureItem(int id, gui::MeasureItemInfo& info) override;
    bool OnDrawItem(int id, gui::DrawItemInfo& info) override;

private:
    void Layout();
    gui::Rect Band() const;
    void SendState();
    void Clear();
    void OpenMenu(int part);
    std::u16string CurrentValue(std::u16string_view title) const;
    void SetHover(int part);

    CPJSearchEdit m_edit;
    std::vector<PJ_SEARCH_SETTING> m_tags;
    std::u16string m_lastSent;
    bool m_active = false;
    int m_pressed = kPartNone;
    int m_hover = kPartNone;
    bool m_timer = false;
    bool m_resetting = false;
    const _ZB_IMAGEEX* m_images[3] = {};
    gui::FontRef m_font;
    gfx::Bitmap m_buffer{1, 1};
};

} // namespace vel::evd
