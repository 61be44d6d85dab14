#pragma once
// The control's property page: it holds no settings, only its caption.

#include "platform/gui/Window.h"

class CSquadVoiceCtrlPropPage : public vel::gui::Window
{
public:
    static constexpr const char16_t* kCaption = u"SquadVoiceCtrl Property Page";
    static constexpr const char16_t* kTitle = u"General";
    std::u16string_view ClassName() const override { return u"SquadVoiceCtrlPropPage"; }
    // A child page of `parent` showing the caption text.
    bool CreatePage(vel::gui::Window& parent, const vel::gui::Rect& rect);
};
