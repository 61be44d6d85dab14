/*
 * Creates the page as a visible child window captioned with kTitle.
 */
#include "CSquadVoiceCtrlPropPage.h"

bool CSquadVoiceCtrlPropPage::CreatePage(vel::gui::Window& parent, const vel::gui::Rect& rect)
{
    return CreateChild(parent, rect, vel::gui::kWsChild | vel::gui::kWsVisible, 0, kTitle);
}
