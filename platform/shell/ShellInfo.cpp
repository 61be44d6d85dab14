/*
 * Cleans names typed for files or folders, and reports drive space. CleanupName drops characters a
 * name cannot hold, trims the ends, and rejects names IsDeviceName matches. GetDriveSpace resolves
 * the path's root through platform/fs, takes the total from statvfs on the host path, and prefers
 * fs::FreeBytes for the free figure, falling back to statvfs.
 */
#include "ShellInfo.h"

#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <sys/statvfs.h>

namespace vel::shell {

namespace {

bool IsDeviceName(std::u16string_view name)
{
    // The stem is the part before the first dot, with trailing blanks removed, so "com1 .txt" is
    // checked as "COM1".
    std::u16string stem = ToUpper(name.substr(0, name.find(u'.')));
    while (!stem.empty() && stem.back() == u' ')
        stem.pop_back();
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL")
        return true;
    // Only the digits 1 to 9 count here; COM0 and COM10 are accepted as ordinary names.
    if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")))
        return stem[3] >= u'1' && stem[3] <= u'9';
    return false;
}

} // namespace

std::optional<std::u16string> CleanupName(std::u16string_view name)
{
    std::u16string out;
    for (char16_t c : name) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            continue;
        out.push_back(c);
    }
    // An empty or all-blank result is rejected here, before trimming.
    size_t first = out.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return std::nullopt;
    out.erase(0, first);
    while (!out.empty() && (out.back() == u' ' || out.back() == u'.'))
        out.pop_back();
    if (out.empty() || out.size() > 255 || IsDeviceName(out))
        return std::nullopt;
    return out;
}

std::optional<DriveSpace> GetDriveSpace(std::u16string_view path)
{
    std::u16string root = fs::RootOf(path);
    if (root.empty() || !fs::IsDirectory(root))
        return std::nullopt;
    std::string host = fs::ToHost(root);
    struct statvfs st;
    if (host.empty() || statvfs(host.c_str(), &st) != 0)
        return std::nullopt;
    DriveSpace space;
    space.total = uint64_t(st.f_blocks) * st.f_frsize;
    // When platform/fs gives no figure, the blocks available to unprivileged users times the
    // fragment size are used.
    space.free = fs::FreeBytes(root).value_or(uint64_t(st.f_bavail) * st.f_frsize);
    return space;
}

} // namespace vel::shell
