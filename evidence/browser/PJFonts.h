#pragma once
// The browser's text fonts: "宋体" at 12 pixels, normal and bold, one object
// each for the whole process (fonts are immutable and shared by threads).

#include "platform/gui/Window.h"

namespace vel::evd {

gui::FontRef PJFont(bool bold = false);

} // namespace vel::evd
