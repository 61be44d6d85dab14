#pragma once
// The file copy and move routine of the task engine.
//
// What a person trusts a copy tool with:
//   - a file is written as an unnamed file in its target folder and gets
//     its final name only when it is whole (a link that never replaces), so
//     a cancelled, failed or killed copy never leaves a partial file under
//     the final name, and a killed one leaves nothing at all. Where the
//     file system has no unnamed files (and for copies that may replace),
//     the file is written under a hidden temporary name beside the target
//     and renamed; a cancelled or failed copy removes it, and the temporary
//     files of a killed process are removed by a later task
//     (RemoveStaleCopyTemps);
//   - the final name is never overwritten unless the caller asks for it;
//   - a move across volumes keeps its source until the target was flushed
//     to disk and read back with the same checksum (XXH3). The flush is
//     batched (CMoveBatch): files are copied at full speed, and one flush of
//     the target file system, a read-back and the source deletions follow
//     for a whole batch.
//
// The progress routine gets the file's total size and the bytes done after
// every block (and once with 0 before the first); it answers false to
// cancel, and the call then fails within that block with the last error
// 1223. A rename on one volume reports the whole size once.
//
// Every step that touches the disk goes through CopyIo, the seam where
// tests inject I/O errors, a full disk, cross-device renames and cancels.
// Errors are the platform's (Windows) codes, through the thread's last
// error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vel::evd {

// The operations of the routine that can fail. Each returns what the POSIX
// call returns and sets errno.
class CopyIo
{
public:
    virtual ~CopyIo() = default;
    virtual ssize_t Read(int fd, void* buf, size_t n);
    virtual ssize_t Write(int fd, const void* buf, size_t n);
    // Copies up to n bytes inside the kernel (copy_file_range); -1 with
    // EXDEV, EINVAL, ENOSYS or EOPNOTSUPP makes the routine fall back to
    // Read and Write for the rest of the file.
    virtual ssize_t CopyRange(int in, int out, size_t n);
    // Renames without replacing an existing target (replace: may replace).
    virtual int Rename(const char* from, const char* to, bool replace);
    // Opens a new unnamed file in the folder `dir` (relative to the open
    // folder dirFd, or AT_FDCWD) for writing (O_TMPFILE); -1 with
    // EOPNOTSUPP, EISDIR or EINVAL where the file system has none.
    virtual int OpenUnnamed(int dirFd, const char* dir);
    // Gives the open unnamed file the name `to` (relative to dirFd); fails
    // with EEXIST rather than replace anything.
    virtual int LinkUnnamed(int fd, int dirFd, const char* to);
    // Flushes the file system holding the open file.
    virtual int SyncFs(int fd);
    virtual int Unlink(const char* path);
};

// The seam: null restores the plain system calls. Process-wide; set it
// while no task runs. A task copies a folder's small files on two threads
// at once, so a CopyIo of its own must be safe to call from both.
void SetCopyIo(CopyIo* io);
CopyIo& CurrentCopyIo();

// The size of one block: the most the routine copies between two calls of
// the progress routine (and so between a cancel and its effect).
inline constexpr size_t kCopyBlock = size_t(4) << 20;

using CopyProgressFn = std::function<bool(uint64_t total, uint64_t done)>;

// Copies one file to `to` as described above; fails with 80 when `to`
// exists (unless replace). With hash, the XXH3 of the data is stored there
// (the data is then read through user space).
bool CopyFileWhole(std::u16string_view from, std::u16string_view to, bool replace,
                   const CopyProgressFn& progress, uint64_t* hash = nullptr);

// The same on host paths the caller resolved (a task working through a
// folder resolves the folder once, not every file's path).
bool CopyFileHost(const std::string& from, const std::string& to, bool replace,
                  const CopyProgressFn& progress, uint64_t* hash = nullptr);

// A file named inside a folder the caller holds open: `name` relative to
// dirFd, `dir` the folder's host path (for the temporary names made beside
// the file where unnamed files are not used). With dirFd AT_FDCWD, `name`
// is the whole host path (and `dir` is not used). A task working through a
// folder opens it once; each file then costs no walk of its whole path.
struct HOST_AT
{
    int dirFd;
    std::string_view dir;
    const char* name;
};

// The whole host path of such a file.
std::string HostPath(const HOST_AT& at);

// Asked once the source is open, with its size, before anything is
// written: 0 goes on, anything else fails the copy with that error.
using CopyReadyFn = std::function<uint32_t(uint64_t size)>;

// CopyFileHost on files in open folders.
bool CopyFileAt(const HOST_AT& from, const HOST_AT& to, bool replace, const CopyProgressFn& progress,
                uint64_t* hash = nullptr, const CopyReadyFn& ready = {});

// A move across volumes waiting for its flush and read-back (host paths).
struct PENDING_MOVE
{
    std::string from, to;
    uint64_t size = 0;
    uint64_t hash = 0;
    int64_t tag = 0; // the caller's own (what to undo or finish afterwards)
};

// Moves one file. On one volume it is a rename (no replace: 183 when `to`
// exists). Across volumes the data is copied whole to `to` and the move is
// added to `batch` with its checksum: the source stays until the batch is
// verified. Without a batch the move is verified at once.
class CMoveBatch;
bool MoveFileWhole(std::u16string_view from, std::u16string_view to, const CopyProgressFn& progress,
                   CMoveBatch* batch, int64_t tag = 0);
bool MoveFileHost(const std::string& from, const std::string& to, const CopyProgressFn& progress,
                  CMoveBatch* batch, int64_t tag = 0);

// Moves waiting for verification. Verify flushes every target file system
// once, reads each target back (from the disk: its cached pages are dropped
// first) and compares size and checksum; a matching move deletes its
// source, a failing one deletes its target and keeps the source.
class CMoveBatch
{
public:
    struct Result
    {
        PENDING_MOVE move;
        uint32_t error = 0; // 0: verified and the source deleted
    };
    // A batch verifies itself once it holds this many files or bytes.
    static constexpr size_t kMaxFiles = 256;
    static constexpr uint64_t kMaxBytes = uint64_t(256) << 20;

    void Add(PENDING_MOVE move);
    bool Full() const { return m_moves.size() >= kMaxFiles || m_bytes >= kMaxBytes; }
    bool Empty() const { return m_moves.empty(); }
    size_t Size() const { return m_moves.size(); }
    bool Holds(int64_t tag) const
    {
        for (const auto& m : m_moves)
            if (m.tag == tag)
                return true;
        return false;
    }
    std::vector<Result> Verify();

private:
    std::vector<PENDING_MOVE> m_moves;
    uint64_t m_bytes = 0;
};

// The XXH3 (64-bit) of a file as it is on disk now; false when unreadable.
bool FileChecksum(std::u16string_view path, uint64_t& hash);
bool HostChecksum(const std::string& hostPath, uint64_t& hash);

// True for a temporary file of the routine (a name it gives while copying).
bool IsCopyTempName(std::u16string_view name);

// The process that wrote a temporary file of the routine, by its name; 0
// when the name is not one the routine makes.
int CopyTempOwner(std::string_view name);

// Temporary files left by a copy that was killed: a file with the routine's
// temporary name whose process no longer runs is removed (one of this
// process, or of one that still runs, may be a copy under way and stays;
// anything else that only looks alike is never touched). The single form
// takes a name in the open folder dirFd.
bool RemoveStaleCopyTemp(int dirFd, const char* name);
size_t RemoveStaleCopyTemps(const std::string& hostDir);

} // namespace vel::evd
