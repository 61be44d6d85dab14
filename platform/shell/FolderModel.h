#pragma once
// The computer's folders as the shell shows them: the roots (the home
// folders, then the drives), and for a folder its child folders and files
// with name, size, type name, modification time and icon. Views (a folder
// tree, a column list, the file-open dialog) read it; it never holds a
// window.
//
// Children come from one listing of the folder. Whether a child folder has
// folders of its own (the tree's expand button) is not known from that
// listing: it stays unknown until HasChildFolders is asked for that item,
// which lists the child once and remembers the answer in the item, so a
// view that shows a hundred folders lists only the ones it draws.
//
// Filters: hidden entries are left out unless asked for; `foldersOnly`
// lists no files; otherwise a non-empty extension list keeps the files
// whose lower-case extension followed by ';' occurs in it (".jpg;.bmp;"),
// and folders always pass. Order: folders before files, then by the sort
// key, names compared without regard to case.

#include "platform/base/Time.h"
#include "platform/gfx/Bitmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::shell {

enum class FolderItemKind
{
    Drive,
    KnownFolder, // a home folder such as Documents
    Folder,
    File,
};

struct FolderItem
{
    FolderItemKind kind = FolderItemKind::File;
    std::u16string name; // as shown ("C:", "我的文档", "a.mp4")
    std::u16string path; // the Windows path ("C:\", "C:\Users\u\Documents", "C:\a\a.mp4")
    uint64_t size = 0;
    WallClock::time_point modified{};
    uint32_t attributes = 0;
    // Unknown until HasChildFolders fills it.
    std::optional<bool> hasChildFolders;

    bool IsContainer() const { return kind != FolderItemKind::File; }
};

struct FolderFilter
{
    // Lower-case extensions, each followed by ';' (".jpg;.bmp;"); empty: all files.
    std::u16string extensions;
    bool foldersOnly = false;
    bool showHidden = false;

    // The list a user or a caller gives ("*.jpg;*.BMP", ".jpg;.bmp", "jpg"):
    // lower-cased, each entry reduced to its extension and followed by ';';
    // "*.*" or "*" anywhere, or nothing, means every file.
    static FolderFilter FromTypes(std::u16string_view types, bool foldersOnly = false);
    bool Accepts(const FolderItem& item) const;
};

enum class FolderSort
{
    Name,
    Size,
    Type,
    Modified,
};

class FolderModel
{
public:
    // The home folders that exist (Documents), then every drive that exists.
    static std::vector<FolderItem> Roots();
    // The folders and files in `folder` that pass the filter, in order;
    // nullopt when the folder cannot be listed.
    static std::optional<std::vector<FolderItem>> Children(std::u16string_view folder,
                                                           const FolderFilter& filter = {},
                                                           FolderSort sort = FolderSort::Name,
                                                           bool ascending = true);
    // Fills and returns the item's has-children hint (a drive or folder
    // holding at least one folder that the filter would show).
    static bool HasChildFolders(FolderItem& item, bool showHidden = false);
    // Sorts items as Children does.
    static void Sort(std::vector<FolderItem>& items, FolderSort sort, bool ascending);

    // The shell's type name: "文件夹", "本地磁盘", "系统文件夹", "<EXT> 文件"
    // for a file with an extension, "文件" without one.
    static std::u16string TypeName(const FolderItem& item);
    // Size as the file list shows it: "" for containers, else KB rounded
    // up with thousands separators ("1 KB", "2,048 KB").
    static std::u16string SizeText(const FolderItem& item);
    // Local "YYYY-MM-DD HH:MM"; "" when unknown.
    static std::u16string TimeText(const FolderItem& item);
    static const gfx::Bitmap& Icon(const FolderItem& item, int size = 16);

    // Directory listings made so far by this process (for tests of the
    // lazy hint).
    static uint64_t ListingCount();
};

} // namespace vel::shell
