#pragma once
// What the window's own sources (Window.cpp, WindowGeometry.cpp,
// WindowDispatch.cpp) share and nobody else uses.

#include <cstdint>

namespace vel::gui::detail {

// A window's pixels are kept in memory: a size from outside (a skin file, a
// template) must not ask for gigabytes.
constexpr int kMaxWindowSide = 8192;

// What kWmStyleChanged points at.
struct StyleChange
{
    uint32_t oldStyle, newStyle;
};

} // namespace vel::gui::detail
