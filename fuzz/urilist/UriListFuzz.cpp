#include "platform/x11/UriList.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view list(reinterpret_cast<const char*>(data), size);
    auto paths = vel::x11::PathsFromUriList(list);
    for (auto& p : paths)
        if (p.empty() || p.find(u'\0') != std::u16string::npos)
            std::abort(); // a file is never named by nothing, nor holds a NUL
    // Written out and read again, no file is lost; the paths may come back
    // in their plain form (a "." or a doubled "/" gone), and from then on stay
    // the same.
    auto again = vel::x11::PathsFromUriList(vel::x11::UriListFromPaths(paths));
    if (again.size() != paths.size())
        std::abort();
    if (vel::x11::PathsFromUriList(vel::x11::UriListFromPaths(again)) != again)
        std::abort();
    return 0;
}
