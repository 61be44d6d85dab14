#pragma once
// Icons of files by type, as the shell would show them. A file type's icon
// comes from the desktop's icon theme where its MIME type (by extension,
// from the shared MIME database) has one at the size asked for, else it is
// drawn: one small picture per kind of file (video, picture, document,
// folder, program, other). Icons are cached by extension; programs (".exe")
// are looked up per file.
//
// Where to look: VEL_MIME_DIR (default /usr/share/mime) holds "globs2" and
// "generic-icons"; VEL_ICON_THEMES is a ':'-separated list of theme folders
// searched in order (default the Adwaita and hicolor themes of
// /usr/share/icons); set empty, only drawn icons are used.

#include "platform/gfx/Bitmap.h"

#include <optional>
#include <string>
#include <string_view>

namespace vel::shell {

enum class IconKind
{
    Folder,
    Video,
    Picture,
    Document,
    Program,
    Other
};

// The kind of icon the shell shows for a file name (by its extension).
IconKind IconKindOf(std::u16string_view path, bool isDirectory = false);
// The icon of a file, `size` pixels square (16, 32 and 48 are usual).
const gfx::Bitmap& FileIcon(std::u16string_view path, bool isDirectory = false, int size = 32);
// The icon drawn for a kind of file, without the theme.
gfx::Bitmap DrawnIcon(IconKind kind, int size);

// The MIME type of a file name by its extension ("" when unknown).
std::string MimeTypeOf(std::u16string_view path);
// The theme's icon of a MIME type at exactly `size` pixels, or of its
// generic type; nullopt when the theme has neither.
std::optional<gfx::Bitmap> ThemeIconOf(const std::string& mimeType, int size);
// The first icon of a program file: for the running program the first icon
// it carries among its resources; for a program image of the suite's
// platform the first icon group it holds; otherwise the theme's program
// icon, else the drawn one.
gfx::Bitmap ProgramIcon(std::u16string_view path, int size = 32);

} // namespace vel::shell
