#pragma once
// The icons a program file of the suite's platform carries (a PE image:
// .exe or .dll): the first icon group of its resources, rebuilt as an icon
// file that gfx::DecodeIcon reads. Program files come from outside (a
// case folder may hold any), so every offset and count is checked against
// the bytes and a damaged file simply has no icon.

#include <optional>
#include <string>
#include <string_view>

namespace vel::shell {

// The first icon group of a PE image as icon-file bytes; nullopt when the
// bytes are not a PE image, hold no icon group, or are damaged.
std::optional<std::string> FirstIconOfProgramImage(std::string_view image);

} // namespace vel::shell
