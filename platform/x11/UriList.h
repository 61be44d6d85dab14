#pragma once
// text/uri-list, the file-list format of the X clipboard and of drops:
// lines of URIs ended by CR LF, "#" lines are comments. Only file URIs of
// this machine name files; the paths come and go in the window system's
// Windows form (platform/fs maps them to the host).

#include <string>
#include <string_view>
#include <vector>

namespace vel::x11 {

// The local files a uri-list names, in order; other URIs and malformed
// lines are skipped.
std::vector<std::u16string> PathsFromUriList(std::string_view list);
// A uri-list of the files (percent-encoded host paths); paths that do not
// map to the host are left out.
std::string UriListFromPaths(const std::vector<std::u16string>& paths);

} // namespace vel::x11
