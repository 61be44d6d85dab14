/*
 * Chooses the icon shown for a file. FileIcon keeps a process-wide cache keyed by extension and
 * size, or by the whole lower-cased path for ".exe". On a miss it tries, in order: the folder
 * theme icon; the running program's or PE image's own icon; the theme icon of the MIME type found
 * by extension; and finally a picture from DrawnIcon. The MIME database is read once per
 * VEL_MIME_DIR value and shared as an immutable snapshot, while theme folders are taken from
 * VEL_ICON_THEMES on every lookup. When either setting changes, the cache is replaced and the old
 * maps are kept, so references already handed out stay valid.
 */
#include "ShellIcons.h"

#include "ProgramIcons.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gfx/Icon.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/res/Resources.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace vel::shell {

namespace {

bool In(std::u16string_view ext, std::initializer_list<std::u16string_view> list)
{
    for (auto e : list)
        if (EqualsIgnoreCase(ext, e))
            return true;
    return false;
}

// Gives the accent colour of each kind. Other, and any value not listed, gets the grey default.
uint32_t Accent(IconKind k)
{
    switch (k) {
    case IconKind::Folder:
        return 0xFFE8B84A;
    case IconKind::Video:
        return 0xFF3A7BD5;
    case IconKind::Picture:
        return 0xFF3FA34D;
    case IconKind::Document:
        return 0xFF5B6F8A;
    case IconKind::Program:
        return 0xFF8E44AD;
    default:
        return 0xFF9AA3AD;
    }
}

} // namespace

// A page with a folded corner and a coloured band (or a folder shape),
// drawn at the requested size.
gfx::Bitmap DrawnIcon(IconKind kind, int size)
{
    gfx::Bitmap b(size, size, 0);
    const uint32_t accent = Accent(kind), border = 0xFF6B7785, paper = 0xFFFFFFFF;
    // The margin is at least one pixel; size 32 gives m = 4.
    const int m = std::max(1, size / 8);
    if (kind == IconKind::Folder) {
        int top = size / 4;
        // The tab is a narrower rectangle above the body. For size 32 it starts at y=4 with height
        // 5, so it overlaps the body's first row at top=8.
        b.FillRect(m, top - size / 8, size / 2 - m, size / 8 + 1, accent);
        b.FillRect(m, top, size - 2 * m, size - top - m, accent);
        b.FillRect(m, top, size - 2 * m, 1, 0xFFF6D27A);
        return b;
    }
    // For size 32 these give left 6, right 26, top 2, bottom 30 and fold 8.
    const int left = m + size / 16, right = size - m - size / 16, top = m / 2, bottom = size - m / 2;
    const int fold = std::max(2, size / 4);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Pixels right of the diagonal from x = right-fold on the top row are skipped. For
            // size 32 on row 2, x from 19 to 25 is cut, and the diagonal itself is drawn as border
            // below.
            bool cut = (x - (right - fold)) > (y - top); // the folded corner
            if (cut)
                continue;
            bool edge = x == left || x == right - 1 || y == top || y == bottom - 1 ||
                        (x - (right - fold)) == (y - top);
            b.SetPixel(x, y, edge ? border : paper);
        }
    // The band sits in the lower half of the page; for size 32 it is rows 16 to 22.
    int bandTop = top + (bottom - top) / 2, bandH = std::max(2, (bottom - top) / 4);
    b.FillRect(left + 1, bandTop, right - left - 2, bandH, accent);
    return b;
}

namespace {

// g_mutex guards both g_cache and g_cacheKey. FileIcon holds it only around map access, never
// while loading.
std::mutex g_mutex;
std::map<std::u16string, gfx::Bitmap> g_cache;
std::string g_cacheKey; // the settings the cache was filled under
// Program files larger than this are not searched for icons.
constexpr size_t kMaxProgramBytes = 64u << 20;

std::string Env(const char* name, const char* fallback)
{
    // An unset variable gives the fallback, while a variable set but empty gives "".
    const char* v = getenv(name);
    return v ? v : fallback;
}

std::string MimeDir()
{
    std::string d = Env("VEL_MIME_DIR", "");
    return d.empty() ? "/usr/share/mime" : d;
}

std::vector<std::string> ThemeDirs()
{
    std::vector<std::string> out;
    // Empty entries are dropped, so VEL_ICON_THEMES set to "" yields no folders and LoadThemeIcon
    // always fails.
    std::string list = Env("VEL_ICON_THEMES", "/usr/share/icons/Adwaita:/usr/share/icons/hicolor");
    std::stringstream ss(list);
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty())
            out.push_back(dir);
    return out;
}

// "ext" (lower case, no dot) -> MIME type, from the simple "*.ext" globs of
// the database; the file lists higher weights first, and the first wins.
struct MimeDb
{
    std::string dir;
    std::map<std::string, std::string> byExtension;
    std::map<std::string, std::string> genericIcon;
};

// The database of the folder in use, read once per folder; callers keep
// their copy while another thread may switch folders.
std::shared_ptr<const MimeDb> Mime()
{
    // This lock is separate from g_mutex and guards only the snapshot pointer.
    static std::mutex mu;
    static std::shared_ptr<const MimeDb> current;
    std::lock_guard lock(mu);
    std::string dir = MimeDir();
    // A different folder builds a new database. Callers still holding the old shared_ptr keep it
    // alive and unchanged.
    if (current && current->dir == dir)
        return current;
    auto db = std::make_shared<MimeDb>();
    db->dir = dir;
    // Lines of globs2 take the form weight:type:glob, with optional flags after a further colon. A
    // missing file leaves the maps empty.
    std::ifstream globs(dir + "/globs2");
    for (std::string line; std::getline(globs, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        std::string type = line.substr(a + 1, b - a - 1);
        std::string glob = line.substr(b + 1);
        if (size_t c = glob.find(':'); c != std::string::npos)
            glob.resize(c); // flags
        // Only "*.ext" globs without further wildcards are kept. "*.tar.gz" becomes "tar.gz",
        // while "*.[ch]" is skipped.
        if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0 ||
            glob.find_first_of("*?[", 2) != std::string::npos)
            continue;
        std::string ext = Utf16ToUtf8(ToLower(Utf8ToUtf16(glob.substr(2))));
        // emplace ignores later duplicates, so the first line for an extension wins.
        db->byExtension.emplace(ext, type);
    }
    std::ifstream generic(dir + "/generic-icons");
    for (std::string line; std::getline(generic, line);) {
        // Each line is "type:icon-name".
        size_t a = line.find(':');
        if (a != std::string::npos)
            db->genericIcon.emplace(line.substr(0, a), line.substr(a + 1));
    }
    current = db;
    return current;
}

std::optional<gfx::Bitmap> LoadThemeIcon(const std::string& iconName, int size)
{
    // Only the folder named for the exact size, such as "32x32", is searched. A file whose decoded
    // size differs is scaled to fit.
    std::string sizeDir = std::to_string(size) + "x" + std::to_string(size);
    for (const std::string& theme : ThemeDirs())
        for (const char* context : {"mimetypes", "legacy", "apps"}) {
            std::string file = theme + "/" + sizeDir + "/" + context + "/" + iconName + ".png";
            if (access(file.c_str(), R_OK) != 0)
                continue;
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto bitmap = gfx::DecodeImage(bytes, 4096 * 4096);
            if (!bitmap)
                continue;
            if (bitmap->Width() != size || bitmap->Height() != size)
                return bitmap->Scaled(size, size);
            return bitmap;
        }
    return std::nullopt;
}

std::string IconName(const std::string& mimeType)
{
    std::string name = mimeType;
    // For example, "image/png" becomes the icon name "image-png".
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

} // namespace

IconKind IconKindOf(std::u16string_view path, bool isDirectory)
{
    if (isDirectory)
        return IconKind::Folder;
    // The extension includes its dot, as the lists below show.
    std::u16string ext = fs::Extension(path);
    if (In(ext, {u".mp4", u".avi", u".mkv", u".mov", u".wmv", u".asf", u".mpg", u".ts", u".rm", u".rmvb",
                 u".264", u".h264", u".dav", u".vob", u".flv", u".3gp"}))
        return IconKind::Video;
    if (In(ext,
           {u".bmp", u".dib", u".jpg", u".jpeg", u".jpe", u".jfif", u".png", u".tif", u".tiff", u".gif"}))
        return IconKind::Picture;
    if (In(ext, {u".doc", u".docx", u".xls", u".xlsx", u".ppt", u".pptx", u".pdf", u".txt", u".rtf", u".xml",
                 u".htm", u".html", u".wps"}))
        return IconKind::Document;
    if (In(ext, {u".exe", u".com", u".bat", u".cmd"}))
        return IconKind::Program;
    return IconKind::Other;
}

std::string MimeTypeOf(std::u16string_view path)
{
    std::u16string ext = ToLower(fs::Extension(path));
    // An empty extension or a bare "." gives no type.
    if (ext.size() < 2)
        return {};
    auto db = Mime();
    auto it = db->byExtension.find(Utf16ToUtf8(ext.substr(1)));
    return it == db->byExtension.end() ? std::string() : it->second;
}

std::optional<gfx::Bitmap> ThemeIconOf(const std::string& mimeType, int size)
{
    if (mimeType.empty() || size <= 0)
        return std::nullopt;
    if (auto icon = LoadThemeIcon(IconName(mimeType), size))
        return icon;
    auto db = Mime();
    auto it = db->genericIcon.find(mimeType);
    // Without a generic-icons entry, the media type is used: "video/mp4" falls back to
    // "video-x-generic".
    std::string generic =
        it != db->genericIcon.end() ? it->second : mimeType.substr(0, mimeType.find('/')) + "-x-generic";
    return LoadThemeIcon(generic, size);
}

gfx::Bitmap ProgramIcon(std::u16string_view path, int size)
{
    std::string host = fs::ToHost(path);
    char self[4096];
    // readlink does not terminate its result, so one byte is kept free for the terminator written
    // below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0 && !host.empty()) {
        self[n] = 0;
        char real[PATH_MAX];
        // The canonical path of the file is compared with the running executable, so a link to the
        // running program also matches.
        if (realpath(host.c_str(), real) && std::string_view(real) == self) {
            // The program's own first icon: the lowest id among its icons.
            const res::Listed* first = nullptr;
            // Among the running program's resources of type "icon" (compared case-insensitively),
            // the lowest id is picked.
            auto listed = res::List(res::MainModule());
            for (auto& r : listed)
                if (EqualsIgnoreCase(Utf8ToUtf16(r.type), u"icon") && (!first || r.id < first->id))
                    first = &r;
            if (first)
                if (auto bytes = res::Find(res::MainModule(), first->type, first->id))
                    if (auto icon = gfx::DecodeIcon(
                            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                            {size, size}))
                        return icon->image;
        }
    }
    // A program file of the suite's platform carries its icons in its resources.
    if (!host.empty()) {
        std::ifstream in(host, std::ios::binary);
        std::string bytes;
        if (in) {
            // At most kMaxProgramBytes are read, and gcount trims the buffer to what arrived. An
            // unopenable file leaves bytes empty, which FirstIconOfProgramImage rejects.
            bytes.resize(kMaxProgramBytes);
            in.read(bytes.data(), std::streamsize(bytes.size()));
            bytes.resize(size_t(in.gcount()));
        }
        if (auto ico = FirstIconOfProgramImage(bytes))
            if (auto icon = gfx::DecodeIcon(*ico, {size, size}))
                return icon->image;
    }
    if (auto icon = LoadThemeIcon("application-x-executable", size))
        return *icon;
    return DrawnIcon(IconKind::Program, size);
}

const gfx::Bitmap& FileIcon(std::u16string_view path, bool isDirectory, int size)
{
    // Keys look like ".png@32" or "<dir>@32". For a program, the lower-cased full path replaces
    // the extension.
    std::u16string ext = isDirectory ? u"<dir>" : ToLower(fs::Extension(path));
    // A program's icon is its own, so it is looked up per file.
    std::u16string key = (ext == u".exe" ? ToLower(path) : ext) + u"@" + ToString16(size);
    std::string settings = MimeDir() + "|" + Env("VEL_ICON_THEMES", "-");
    {
        std::lock_guard lock(g_mutex);
        // The replaced map moves into retired, a static vector that lives for the rest of the
        // process, so earlier references into it stay valid.
        if (settings != g_cacheKey) {
            // Other theme settings: icons handed out before stay valid in
            // the map until the process ends, the new ones go beside them.
            g_cacheKey = settings;
            std::map<std::u16string, gfx::Bitmap> old;
            old.swap(g_cache);
            static std::vector<std::map<std::u16string, gfx::Bitmap>> retired;
            retired.push_back(std::move(old));
        }
        auto it = g_cache.find(key);
        if (it != g_cache.end())
            return it->second;
    }
    // The icon is built without the lock, so slow file and theme reads do not block other callers.
    // When two threads build the same key, emplace keeps the first and both return that one.
    gfx::Bitmap icon;
    if (isDirectory) {
        auto themed = LoadThemeIcon("folder", size);
        icon = themed ? *themed : DrawnIcon(IconKind::Folder, size);
    } else if (ext == u".exe") {
        icon = ProgramIcon(path, size);
    } else if (auto themed = ThemeIconOf(MimeTypeOf(path), size)) {
        icon = *themed;
    } else {
        icon = DrawnIcon(IconKindOf(path, isDirectory), size);
    }
    std::lock_guard lock(g_mutex);
    // std::map nodes do not move, so the returned reference remains valid while later entries are
    // added.
    return g_cache.emplace(key, std::move(icon)).first->second;
}

} // namespace vel::shell
