#pragma once
// Keys of the X keyboard as the window system's virtual keys.

#include <cstdint>

namespace vel::x11 {

// The virtual key of an X key symbol (as given by the key's first level),
// 0 for keys the window system has no code for.
uint32_t VirtualKeyOf(unsigned long keysym);

} // namespace vel::x11
