/*
 * Builds shell-style folder listings on top of the fs layer. Roots collects Documents and the
 * drive letters. Children lists a folder once, turns each entry into a FolderItem, keeps those the
 * FolderFilter accepts and orders them with Sort. HasChildFolders lists a container only the first
 * time it is asked and caches the answer in the item. Every listing goes through ListFolder, so
 * ListingCount reports how many were made. The text helpers format an item's type, size and time
 * for display.
 */
#include "FolderModel.h"

#include "Shell.h"
#include "ShellIcons.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace vel::shell {

namespace {

// Incremented by each ListFolder call; atomic, so simultaneous listings lose no counts.
std::atomic<uint64_t> g_listings{0};

// Lists every entry matching folder\* and counts the listing first.
std::vector<fs::DirEntry> ListFolder(std::u16string_view folder)
{
    ++g_listings;
    return fs::List(fs::Join(folder, u"*"));
}

// System entries count as hidden too.
bool Hidden(uint32_t attributes)
{
    return (attributes & (fs::kAttrHidden | fs::kAttrSystem)) != 0;
}

// Inserts a comma before every third digit from the right: for 2048 the digits are taken 8, 4, 0,
// then the comma goes in before 2, giving 2,048.
std::u16string Thousands(uint64_t v)
{
    std::u16string digits = ToString16(int64_t(v));
    std::u16string out;
    int n = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        if (n && n % 3 == 0)
            out.insert(out.begin(), u',');
        out.insert(out.begin(), digits[i]);
        ++n;
    }
    return out;
}

} // namespace

// Example: *.JPG; *.bmp lower-cases and trims to *.jpg and *.bmp, which reduce to .jpg;.bmp;. A
// bare jpg has no dot and becomes .jpg;.
FolderFilter FolderFilter::FromTypes(std::u16string_view types, bool foldersOnly)
{
    FolderFilter f;
    f.foldersOnly = foldersOnly;
    std::u16string list = ToLower(types);
    for (auto& entry : Split(list, u';')) {
        std::u16string e = Trim(entry);
        if (e.empty())
            continue;
        // A catch-all entry discards what was collected and returns at once, so the filter admits
        // every file.
        if (e == u"*.*" || e == u"*") {
            f.extensions.clear();
            return f;
        }
        size_t dot = e.rfind(u'.');
        std::u16string ext = dot == std::u16string::npos ? u"." + e : e.substr(dot);
        // An entry left with only a dot, or with a wildcard after its last dot such as *.j?g, is
        // dropped.
        if (ext.size() < 2 || ext.find_first_of(u"*?") != std::u16string::npos)
            continue;
        f.extensions += ext + u";";
    }
    return f;
}

// The hidden check runs before the container check, so hidden folders are also dropped unless
// showHidden is set.
bool FolderFilter::Accepts(const FolderItem& item) const
{
    if (!showHidden && Hidden(item.attributes))
        return false;
    if (item.IsContainer())
        return true;
    if (foldersOnly)
        return false;
    if (extensions.empty())
        return true;
    std::u16string ext = ToLower(fs::Extension(item.name));
    if (ext.empty())
        return false;
    // ".jp" must not match ".jpg;": compare whole entries.
    std::u16string needle = ext + u";";
    size_t at = 0;
    // A hit counts only where it starts an entry, at the beginning or right after a ';'; otherwise
    // the search resumes one character later.
    while ((at = extensions.find(needle, at)) != std::u16string::npos) {
        if (at == 0 || extensions[at - 1] == u';')
            return true;
        ++at;
    }
    return false;
}

std::vector<FolderItem> FolderModel::Roots()
{
    std::vector<FolderItem> out;
    std::u16string docs = DocumentsFolder();
    if (fs::IsDirectory(docs)) {
        FolderItem item;
        item.kind = FolderItemKind::KnownFolder;
        item.name = u"我的文档";
        item.path = docs;
        out.push_back(item);
    }
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        if (fs::DriveRoot(c).empty())
            continue;
        std::u16string root{c, u':', u'\\'};
        if (!fs::IsDirectory(root))
            continue;
        FolderItem item;
        item.kind = FolderItemKind::Drive;
        item.name = std::u16string{c, u':'};
        item.path = root;
        out.push_back(item);
    }
    return out;
}

// Returns nullopt only when the folder is not a directory. Each entry becomes a File or Folder
// item whose path is joined from the folder, and folders get size 0.
std::optional<std::vector<FolderItem>>
FolderModel::Children(std::u16string_view folder, const FolderFilter& filter, FolderSort sort, bool ascending)
{
    if (!fs::IsDirectory(folder))
        return std::nullopt;
    std::vector<FolderItem> out;
    for (fs::DirEntry& e : ListFolder(folder)) {
        FolderItem item;
        item.kind = e.info.isDirectory ? FolderItemKind::Folder : FolderItemKind::File;
        item.path = fs::Join(folder, e.name);
        item.name = std::move(e.name);
        item.size = e.info.isDirectory ? 0 : e.info.size;
        item.modified = e.info.lastWrite;
        item.attributes = e.info.attributes;
        if (filter.Accepts(item))
            out.push_back(std::move(item));
    }
    Sort(out, sort, ascending);
    return out;
}

// A cached answer returns without listing. Otherwise a container is listed once and the first
// visible subfolder ends the scan. A file is never listed and gets false.
bool FolderModel::HasChildFolders(FolderItem& item, bool showHidden)
{
    if (item.hasChildFolders)
        return *item.hasChildFolders;
    bool any = false;
    if (item.IsContainer())
        for (const fs::DirEntry& e : ListFolder(item.path))
            if (e.info.isDirectory && (showHidden || !Hidden(e.info.attributes))) {
                any = true;
                break;
            }
    item.hasChildFolders = any;
    return any;
}

void FolderModel::Sort(std::vector<FolderItem>& items, FolderSort sort, bool ascending)
{
    auto byName = [](const FolderItem& a, const FolderItem& b) { return CompareIgnoreCase(a.name, b.name); };
    // stable_sort keeps the input order of items that compare equal even by name.
    std::stable_sort(items.begin(), items.end(), [&](const FolderItem& a, const FolderItem& b) {
        if (a.IsContainer() != b.IsContainer())
            return a.IsContainer(); // folders first, whatever the direction
        int c = 0;
        switch (sort) {
        case FolderSort::Size:
            c = a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
            break;
        case FolderSort::Type:
            c = CompareIgnoreCase(TypeName(a), TypeName(b));
            break;
        case FolderSort::Modified:
            c = a.modified < b.modified ? -1 : a.modified > b.modified ? 1 : 0;
            break;
        case FolderSort::Name:
            break;
        }
        if (c == 0)
            c = byName(a, b);
        // Descending reverses only the key-and-name comparison; containers stay ahead of files.
        // Equal items give false both ways, as the sort requires.
        return ascending ? c < 0 : c > 0;
    });
}

std::u16string FolderModel::TypeName(const FolderItem& item)
{
    switch (item.kind) {
    case FolderItemKind::Drive:
        return u"本地磁盘";
    case FolderItemKind::KnownFolder:
        return u"系统文件夹";
    case FolderItemKind::Folder:
        return u"文件夹";
    case FolderItemKind::File:
        break;
    }
    // The extension includes its dot, so a.mp4 gives MP4 plus the file word. An extension shorter
    // than two characters counts as none.
    std::u16string ext = fs::Extension(item.name);
    if (ext.size() < 2)
        return u"文件";
    return ToUpper(ext.substr(1)) + u" 文件";
}

std::u16string FolderModel::SizeText(const FolderItem& item)
{
    if (item.IsContainer())
        return {};
    // Rounded up to whole KB: 1 byte gives 1 KB, 0 gives 0 KB, 2,097,152 bytes give 2,048 KB.
    uint64_t kb = (item.size + 1023) / 1024;
    return Thousands(kb) + u" KB";
}

std::u16string FolderModel::TimeText(const FolderItem& item)
{
    // A default-constructed time_point means the time is unknown.
    if (item.modified == WallClock::time_point{})
        return {};
    std::time_t t = WallClock::to_time_t(item.modified);
    std::tm tm{};
    // localtime_r converts to the local time zone without using shared static storage.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return Utf8ToUtf16(buf);
}

const gfx::Bitmap& FolderModel::Icon(const FolderItem& item, int size)
{
    return FileIcon(item.path, item.IsContainer(), size);
}

uint64_t FolderModel::ListingCount()
{
    return g_listings.load();
}

} // namespace vel::shell
