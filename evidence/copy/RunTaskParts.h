#pragma once
// The parts of a task that its preparation and its execution share: folder
// listings and the index of names in them, the row context of the
// execution, unique names and companions. Not part of the engine's
// interface.

#include "evidence/copy/CRunTask.h"
#include "evidence/copy/CopyLane.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vel::evd {

namespace runtask {

inline constexpr char16_t kCopySuffix[] = u" - 副本";

inline CEVDSqliteDb& Db()
{
    return CEVDSqliteDb::Instance();
}

// Equal texts (a byte compare: paths the task compares again and again).
inline bool SameText(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

inline void Pause(uint32_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A size a folder's listing left unasked (the entry's file is stat'ed
// when its size is needed, or its size comes with the copy).
inline constexpr uint64_t kSizeUnasked = UINT64_MAX;

// One folder as the task reads it: each entry with its kind, and with
// `sizes` its size (one stat each, relative to the folder; the library's
// attributes are not needed to copy and are not read), and each name as
// the host spells it. Temporary files of killed copies are removed on the
// way. dirFd stays open.
struct FOLDER_LISTING
{
    std::vector<fs::DirEntry> entries;
    std::vector<std::string> hostNames;
};
FOLDER_LISTING ReadFolderAt(int dirFd, bool sizes);
// The same for a folder by its host path, with sizes.
std::vector<fs::DirEntry> ReadFolder(const std::string& host);

} // namespace runtask

// The names in folders the task works in, read once per folder: the disk is
// case-insensitive for the library, and asking it whether a name that is
// not there exists means reading the whole folder, which for a folder of
// thousands of files is the most expensive thing a copy could do per file.
// Each folder is held open while it is known, and files in it are named
// relative to it (no walk of a whole path per file).
class CRunTask::DirIndex
{
public:
    DirIndex() = default;
    DirIndex(const DirIndex&) = delete;
    DirIndex& operator=(const DirIndex&) = delete;

    bool Has(std::u16string_view path);
    // The same for a name in a folder.
    bool HasIn(std::u16string_view dir, std::u16string_view name);
    // `host`: the name as the host spells it, when the caller has it.
    void Add(std::u16string_view path, std::string host = {});
    // Room for `more` names in the folder `dir` (a copy about to add them).
    void Expect(std::u16string_view dir, size_t more);
    // Adds a name not there yet (as the host spells it: `host`, or as
    // given); false when the name is taken.
    bool Claim(std::u16string_view path, std::string host = {});
    // A file as the copy routine takes it: its folder open, its name as
    // stored (a name not there yet as given), kept in `name`.
    HOST_AT At(std::u16string_view path, std::string& name);
    // The same for a name known not to be there yet (chosen free).
    HOST_AT AtNew(std::u16string_view path, std::string& name);
    // The size of a file whose listing left it unasked; false when gone.
    bool SizeOf(std::u16string_view path, uint64_t& size);
    // The entries of a folder (names and kinds; sizes unasked).
    const std::vector<fs::DirEntry>& Entries(std::u16string_view dir) { return Get(dir).entries; }

private:
    struct Dir
    {
        Dir() = default;
        Dir(const Dir&) = delete;
        Dir& operator=(const Dir&) = delete;
        ~Dir();
        // Opens the folder if it was not there when first asked for.
        int Open();
        std::string host;
        int fd = -1;
        std::unordered_map<std::u16string, std::string> names; // lower case -> as the host spells it
        std::vector<fs::DirEntry> entries;                     // as first read
    };
    Dir& Get(std::u16string_view dir);
    HOST_AT AtName(std::u16string_view path, std::string& name, bool lookUp);
    Dir& Remember(std::u16string_view dir, Dir& d);
    // A name in lower case, in a buffer kept for it (no allocation per file).
    const std::u16string& Lower(std::u16string_view name);

    std::unordered_map<std::u16string, Dir> m_dirs;
    // Folders asked for of late, as they were written, with their entries
    // (entries keep their place): a task works through one folder at a
    // time, and its files ask for the folders they come from and go to,
    // written the same way, again and again.
    std::array<std::pair<std::u16string, Dir*>, 4> m_recent{};
    size_t m_next = 0;
    std::u16string m_lower;
};

// What the worker keeps while it processes one row.
struct CRunTask::Context
{
    size_t row = 0;
    // The row's retry map held something when this run began (a source is
    // visited once per run, so without it nothing is looked up there).
    bool retry = false;
    CMoveBatch batch;
    // Nodes to delete once the moves of the row are verified, and nodes to
    // drop (with their copy) when a move fails verification, by move tag.
    std::map<int64_t, int32_t> deleteAfter;
    std::map<int64_t, int32_t> undoNode;
    int64_t nextTag = 1;
    DirIndex names;
    // Targets of moves waiting for verification, by tag.
    std::map<int64_t, std::u16string> pendingTargets;
    // Folders known to exist (made or found) in this row.
    std::unordered_set<std::u16string> folders;
    // Free space of target drives as last asked, by root.
    struct Free
    {
        bool asked = false;
        uint64_t bytes = 0;
        uint64_t written = 0; // by this task since
        int since = 0;        // files since
    };
    std::unordered_map<std::u16string, Free> free;
    // The folder last asked about and its drive's entry (entries keep their place).
    std::u16string freeDir;
    Free* freeKnown = nullptr;
    // The helper for runs of small files (made at the first folder that has
    // some; null when a second thread is not worth it). Last: it goes first,
    // before what its jobs look at.
    std::unique_ptr<CopyLane> lane;
    bool laneTried = false;
};

namespace runtask {

// The companions of a file that exist, each with the name it gets beside `to`.
std::vector<std::pair<std::u16string, std::u16string>>
Companions(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index = nullptr);
// The first free name in `dir` for a file ("%s(%d)%s") or a directory ("%s(%d)").
std::u16string FreeDiskName(const std::u16string& dir, const std::u16string& name, bool directory,
                            CRunTask::DirIndex& index);
// A file name free among a node's children and in its folder: the proposal,
// then with the suffix, then numbered before the extension ("%s(%d)%s").
std::u16string UniqueNodeFileName(int32_t parent, const std::u16string& folder,
                                  const std::u16string& proposal, std::u16string_view suffix,
                                  CRunTask::DirIndex& index);
// Entries of a directory the task carries (companions travel with their
// main file, the routine's own temporary files not at all), in name order.
std::vector<fs::DirEntry> TaskEntries(const std::u16string& dir, CRunTask::DirIndex& index);
// True when `inner` is `outer` or lies below it (ignoring case and separators).
bool IsSameOrBelow(std::u16string_view outer, std::u16string_view inner);
// "复制文件失败，错误号：%d！" or, for a move, "移动文件失败，错误号：%d！".
inline std::u16string TransferFailed(bool move, uint32_t code)
{
    return Format16(move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", int(code));
}
// More free MB than the file's MB plus 10.
bool RoomFor(uint64_t free, uint64_t size);
// Deletes a disk file, clearing its read-only attribute first.
bool DeleteDiskFile(const std::u16string& path);

} // namespace runtask

} // namespace vel::evd
