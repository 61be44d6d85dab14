/*
 * Classifies paths as video, picture, other or folder by the lower-cased extension of their last
 * component, matched against two fixed tables. Only KindOfPath touches the disk, to check for a
 * directory first.
 */
#include "EvdFileKinds.h"

#include "EvdRecords.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

namespace vel::evd {

namespace {

constexpr std::u16string_view kVideoExtensions[] = {
    u".264", u".601", u".692", u".800",   u".801", u".afs",  u".av",  u".avi", u".bhd", u".dat",  u".dav",
    u".djl", u".dvr", u".g64", u".h3crd", u".h64", u".h264", u".he4", u".ifv", u".jmv", u".kyd",  u".lvf",
    u".m4c", u".mkv", u".mov", u".mp4",   u".mpg", u".mts",  u".nsf", u".pep", u".rec", u".rmvb", u".rm",
    u".smf", u".sv4", u".tm4", u".tp",    u".ts",  u".vdg",  u".vob", u".wmv", u".asf", u".svac"};
// The counts pin each table's size, so adding an extension means changing the assertion too.
static_assert(std::size(kVideoExtensions) == 43);

constexpr std::u16string_view kPictureExtensions[] = {u".bmp",  u".dib", u".jpg", u".jpeg", u".jpe",
                                                      u".jfif", u".png", u".tif", u".tiff"};
static_assert(std::size(kPictureExtensions) == 9);

template <size_t N> bool InTable(const std::u16string_view (&table)[N], std::u16string_view path)
{
    // The extension of the last component, lowered into a small buffer: a
    // copy task asks this for every file it carries. The tables are in
    // lower case, and none is longer than the buffer.
    size_t start = path.size();
    while (start > 0 && !fs::IsSeparator(path[start - 1]))
        --start;
    size_t dot = path.rfind(u'.');
    // A dot before the last separator belongs to a directory: "a.b\c" has no extension. "file."
    // has the extension ".", which matches nothing.
    if (dot == std::u16string_view::npos || dot < start)
        return false;
    std::u16string_view ext = path.substr(dot);
    char16_t lower[8];
    // An extension longer than eight characters including the dot, such as ".abcdefghi", cannot be
    // in either table and is rejected before copying.
    if (ext.size() > std::size(lower))
        return false;
    for (size_t i = 0; i < ext.size(); ++i)
        lower[i] = ToLower(ext[i]);
    const std::u16string_view lowered(lower, ext.size());
    for (auto e : table)
        if (e == lowered)
            return true;
    return false;
}

} // namespace

bool IsVideoPath(std::u16string_view path)
{
    return InTable(kVideoExtensions, path);
}
bool IsPicturePath(std::u16string_view path)
{
    return InTable(kPictureExtensions, path);
}

int32_t KindOfExtension(std::u16string_view path)
{
    if (IsVideoPath(path))
        return kKindVideo;
    if (IsPicturePath(path))
        return kKindPicture;
    return kKindOther;
}

int32_t KindOfPath(std::u16string_view path)
{
    // A directory named like a video, such as "clip.mp4", is reported as a folder because the disk
    // check comes first.
    if (fs::IsDirectory(path))
        return kKindFolder;
    return KindOfExtension(path);
}

} // namespace vel::evd
