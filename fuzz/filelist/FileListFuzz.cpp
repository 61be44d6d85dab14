#include "platform/gui/DragDrop.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto names = vel::gui::ParseFileList(bytes);
    if (!names)
        return 0;
    for (auto& n : *names)
        if (n.empty() || n.find(u'\0') != std::u16string::npos)
            std::abort(); // names are never empty and never hold a NUL
    // What was read packs to a block that reads back the same.
    auto again = vel::gui::ParseFileList(vel::gui::PackFileList(*names));
    if (!again || *again != *names)
        std::abort();
    return 0;
}
