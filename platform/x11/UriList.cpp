/*
 * Converts between text/uri-list and the window system's paths. Reading splits the list into lines
 * and keeps only file URIs whose host is empty, localhost or this machine's name; it
 * percent-decodes their paths and maps them from the host form. Writing maps each path to the host
 * form, percent-encodes it and ends each line with CR LF.
 */
#include "UriList.h"

#include "platform/fs/WinPath.h"

#include <unistd.h>

namespace vel::x11 {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes; false on a broken escape or an escaped NUL.
bool Decode(std::string_view in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        // An escape needs two more characters: "%4" at the end fails, while "%41" at the end gives
        // 'A'.
        if (i + 2 >= in.size())
            return false;
        int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool IsThisHost(std::string_view host)
{
    if (host.empty() || host == "localhost")
        return true;
    char name[256] = {};
    // The buffer is zeroed and gethostname is given one byte less, so the name stays
    // zero-terminated even when it fills the buffer.
    return gethostname(name, sizeof name - 1) == 0 && host == name;
}

} // namespace

std::vector<std::u16string> PathsFromUriList(std::string_view list)
{
    std::vector<std::u16string> out;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        constexpr std::string_view kScheme = "file://";
        if (line.size() <= kScheme.size() || line.substr(0, kScheme.size()) != kScheme)
            continue;
        std::string_view rest = line.substr(kScheme.size());
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !IsThisHost(rest.substr(0, slash)))
            continue;
        std::string path;
        // Decode already rejects %00; the second test also rejects a raw NUL byte in the line.
        if (!Decode(rest.substr(slash), path) || path.find('\0') != std::string::npos)
            continue;
        out.push_back(fs::FromHost(path));
    }
    return out;
}

std::string UriListFromPaths(const std::vector<std::u16string>& paths)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& p : paths) {
        std::string host = fs::ToHost(p);
        if (host.empty() || host[0] != '/')
            continue;
        out += "file://";
        for (unsigned char c : host) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                out.push_back(char(c));
            } else {
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace vel::x11
