#include "platform/gfx/Icon.h"
#include "platform/shell/ProgramIcons.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto ico = vel::shell::FirstIconOfProgramImage(bytes);
    if (!ico)
        return 0;
    // What comes out is an icon directory with at least one member.
    if (ico->size() < 22 || vel::gfx::IconSizes(*ico).empty())
        std::abort();
    vel::gfx::DecodeIcon(*ico, {32, 32});
    return 0;
}
