#pragma once
// CLinkCtrl: the link control of the library's dialogs and pages, the
// window system's link control in the library's link colour. A click on the
// link reaches the parent as WM_NOTIFY NM_CLICK from the control's id.

#include "platform/gui/LinkCtrl.h"

namespace vel::evd {

class CLinkCtrl : public gui::LinkCtrl
{
public:
    CLinkCtrl() { SetLinkColor(gfx::Rgb(0x3A, 0x5A, 0xD1)); }
};

} // namespace vel::evd
