#include "EvdCopyRoutine.h"

#include "platform/base/LastError.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace vel::evd {

namespace {

constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorCrc = 23;

CopyIo g_plainIo;
std::atomic<CopyIo*> g_io{nullptr};
std::atomic<uint64_t> g_tempCounter{0};

uint32_t CodeOf(int err)
{
    return err == EXDEV ? kErrorNotSameDevice : ErrorFromErrno(err);
}

bool Fail(uint32_t code)
{
    SetLastError(code);
    return false;
}

// Closes a descriptor once.
struct Fd
{
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Close()
    {
        int rc = 0;
        if (fd >= 0)
            rc = close(fd);
        fd = -1;
        return rc;
    }
};

std::string HostDir(const std::string& host)
{
    auto slash = host.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : host.substr(0, slash);
}

std::string HostName(const std::string& host)
{
    auto slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

// The temporary name of a copy: beside its target, hidden on the host and
// unique in the process and among processes.
std::string TempNameFor(const std::string& host)
{
    // Asked each time: a forked process has a pid of its own.
    const std::string pid = std::to_string(getpid());
    // A name near the file system's limit must still leave room for the
    // marks around it: the final name is cut (at a character boundary).
    std::string name = HostName(host);
    if (name.size() > 160) {
        size_t cut = 160;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return HostDir(host) + "/.~" + name + "." + pid + "-" + std::to_string(g_tempCounter.fetch_add(1)) +
           ".vcopy";
}

// Writes all of buf; false with errno on failure.
bool WriteAll(CopyIo& io, int fd, const char* buf, size_t n)
{
    while (n > 0) {
        ssize_t w = io.Write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        buf += w;
        n -= size_t(w);
    }
    return true;
}

// The host path of a file about to be made: its folder is resolved (the
// disk is case-insensitive for the library), its own name is taken as it
// stands, so a folder of many files is not searched for a name that is not
// there yet.
std::string HostOfNew(std::u16string_view path)
{
    std::u16string dir = fs::RemoveLastComponent(path);
    std::u16string name = fs::LastComponent(path);
    if (dir.empty() || name.empty())
        return fs::ToHost(path);
    std::string host = fs::ToHost(dir);
    if (host.empty())
        return host;
    return (host == "/" ? host : host + "/") + Utf16ToUtf8(name);
}

} // namespace

ssize_t CopyIo::Read(int fd, void* buf, size_t n)
{
    return read(fd, buf, n);
}

ssize_t CopyIo::Write(int fd, const void* buf, size_t n)
{
    return write(fd, buf, n);
}

ssize_t CopyIo::CopyRange(int in, int out, size_t n)
{
    return copy_file_range(in, nullptr, out, nullptr, n, 0);
}

int CopyIo::Rename(const char* from, const char* to, bool replace)
{
    if (replace)
        return rename(from, to);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // A file system without no-replace renames: a hard link fails on an
    // existing name just the same, then the old name goes.
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

int CopyIo::OpenUnnamed(int dirFd, const char* dir)
{
    return openat(dirFd, dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int CopyIo::LinkUnnamed(int fd, int dirFd, const char* to)
{
    // Linking the descriptor itself needs a privilege most users lack; the
    // descriptor's path under /proc works for everyone. Once the first
    // refused, only the second is tried.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", dirFd, to, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
    }
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, path, dirFd, to, AT_SYMLINK_FOLLOW) != 0)
        return -1;
    byDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

int CopyIo::SyncFs(int fd)
{
    return syncfs(fd);
}

int CopyIo::Unlink(const char* path)
{
    return unlink(path);
}

void SetCopyIo(CopyIo* io)
{
    g_io.store(io);
}

CopyIo& CurrentCopyIo()
{
    CopyIo* io = g_io.load();
    return io ? *io : g_plainIo;
}

bool IsCopyTempName(std::u16string_view name)
{
    return name.starts_with(u".~") && name.ends_with(u".vcopy");
}

int CopyTempOwner(std::string_view name)
{
    // ".~" name "." pid "-" counter ".vcopy", as TempNameFor makes them.
    constexpr std::string_view kHead = ".~", kTail = ".vcopy";
    if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) || !name.ends_with(kTail))
        return 0;
    std::string_view middle = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return 0;
    std::string_view marks = middle.substr(dot + 1);
    size_t dash = marks.find('-');
    auto digits = [](std::string_view d) {
        return !d.empty() && d.size() <= 18 &&
               std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || !digits(marks.substr(0, dash)) || !digits(marks.substr(dash + 1)))
        return 0;
    long long pid = std::stoll(std::string(marks.substr(0, dash)));
    return pid > 0 && pid <= INT32_MAX ? int(pid) : 0;
}

bool RemoveStaleCopyTemp(int dirFd, const char* name)
{
    int pid = CopyTempOwner(name);
    if (pid <= 0 || pid == getpid())
        return false;
    // Alive (or not ours to signal): its copy may still be running.
    if (kill(pid, 0) == 0 || errno != ESRCH)
        return false;
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    return unlinkat(dirFd, name, 0) == 0;
}

size_t RemoveStaleCopyTemps(const std::string& hostDir)
{
    DIR* d = opendir(hostDir.c_str());
    if (!d)
        return 0;
    size_t removed = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] == '.' && e->d_name[1] == '~' && RemoveStaleCopyTemp(dirfd(d), e->d_name))
            ++removed;
    closedir(d);
    return removed;
}

bool CopyFileWhole(std::u16string_view from, std::u16string_view to, bool replace,
                   const CopyProgressFn& progress, uint64_t* hash)
{
    std::string src = fs::ToHost(from), dst = replace ? fs::ToHost(to) : HostOfNew(to);
    if (src.empty() || dst.empty())
        return Fail(kErrorPathNotFound);
    return CopyFileHost(src, dst, replace, progress, hash);
}

namespace {

// Where the data of a copy goes until it is whole: an unnamed file in the
// target folder (a killed copy leaves nothing behind), or, where the file
// system has none, a hidden temporary name beside the target.
class PendingFile
{
public:
    PendingFile(CopyIo& io, const HOST_AT& dst, bool replace) : m_io(io), m_dst(dst), m_replace(replace) {}
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // False with errno.
    bool Open()
    {
        if (!m_replace && UnnamedFilesUsable()) {
            m_out.fd = m_dst.dirFd == AT_FDCWD ? m_io.OpenUnnamed(AT_FDCWD, HostDir(m_dst.name).c_str())
                                               : m_io.OpenUnnamed(m_dst.dirFd, ".");
            if (m_out.fd >= 0)
                return true;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return false;
        }
        m_temp = TempNameFor(FullPath());
        m_out.fd = open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return m_out.fd >= 0;
    }
    int Handle() const { return m_out.fd; }

    // Gives the whole file its final name; 0 or the error code.
    uint32_t Publish()
    {
        if (m_temp.empty()) {
            if (m_io.LinkUnnamed(m_out.fd, m_dst.dirFd, m_dst.name) != 0)
                return errno == EEXIST ? kErrorFileExists : CodeOf(errno);
            if (m_out.Close() != 0) {
                // The data may not have reached the disk whole: no name for it.
                uint32_t code = CodeOf(errno);
                unlinkat(m_dst.dirFd, m_dst.name, 0);
                return code;
            }
            return 0;
        }
        if (m_out.Close() != 0)
            return CodeOf(errno);
        if (m_io.Rename(m_temp.c_str(), FullPath().c_str(), m_replace) != 0)
            return errno == EEXIST ? kErrorFileExists : CodeOf(errno);
        m_temp.clear();
        return 0;
    }
    // Drops what was written (an unnamed file goes with its descriptor).
    void Discard()
    {
        m_out.Close();
        if (!m_temp.empty())
            unlink(m_temp.c_str());
        m_temp.clear();
    }

private:
    // Unnamed files get their name through /proc/self/fd where linking the
    // descriptor itself is not allowed; without /proc they are not used.
    static bool UnnamedFilesUsable()
    {
        static const bool usable = access("/proc/self/fd", X_OK) == 0;
        return usable;
    }
    std::string FullPath() const { return HostPath(m_dst); }

    CopyIo& m_io;
    const HOST_AT& m_dst;
    bool m_replace;
    Fd m_out;
    std::string m_temp;
};

} // namespace

std::string HostPath(const HOST_AT& at)
{
    if (at.dirFd == AT_FDCWD)
        return at.name;
    return std::string(at.dir) + (at.dir == "/" ? "" : "/") + at.name;
}

bool CopyFileHost(const std::string& src, const std::string& dst, bool replace,
                  const CopyProgressFn& progress, uint64_t* hash)
{
    return CopyFileAt({AT_FDCWD, {}, src.c_str()}, {AT_FDCWD, {}, dst.c_str()}, replace, progress, hash);
}

bool CopyFileAt(const HOST_AT& src, const HOST_AT& dst, bool replace, const CopyProgressFn& progress,
                uint64_t* hash, const CopyReadyFn& ready)
{
    CopyIo& io = CurrentCopyIo();
    Fd in(openat(src.dirFd, src.name, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return Fail(CodeOf(errno));
    struct stat st;
    if (fstat(in.fd, &st) != 0)
        return Fail(CodeOf(errno));
    if (S_ISDIR(st.st_mode))
        return Fail(kErrorAccessDenied);
    if (ready)
        if (uint32_t refused = ready(uint64_t(st.st_size)); refused != 0)
            return Fail(refused);

    PendingFile out(io, dst, replace);
    if (!out.Open())
        return Fail(CodeOf(errno));
    if (uint64_t(st.st_size) > kCopyBlock)
        posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const uint64_t total = uint64_t(st.st_size);
    uint64_t done = 0;
    uint32_t code = 0;
    auto cancelled = [&] {
        if (progress && !progress(total, done)) {
            code = kErrorCancelled;
            return true;
        }
        return false;
    };

    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(hash ? XXH3_createState() : nullptr,
                                                                   &XXH3_freeState);
    if (state)
        XXH3_64bits_reset(state.get());
    // In-kernel copies while they work and no checksum is needed.
    bool inKernel = !hash;
    std::unique_ptr<char[]> buf;
    if (!cancelled()) {
        // The size the file had when it was opened is what is copied; a
        // file without a size (a pseudo file) is read to its end.
        while (total == 0 || done < total) {
            const size_t want =
                total == 0 ? kCopyBlock : size_t(std::min<uint64_t>(kCopyBlock, total - done));
            ssize_t n;
            if (inKernel) {
                n = io.CopyRange(in.fd, out.Handle(), want);
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                    inKernel = false;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    code = CodeOf(errno);
                    break;
                }
                if (n == 0 && done < total) {
                    // Some file systems answer 0 instead of an error.
                    inKernel = false;
                    continue;
                }
            } else {
                if (!buf)
                    buf.reset(new char[kCopyBlock]);
                n = io.Read(in.fd, buf.get(), want);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    code = CodeOf(errno);
                    break;
                }
                if (n > 0) {
                    if (state)
                        XXH3_64bits_update(state.get(), buf.get(), size_t(n));
                    if (!WriteAll(io, out.Handle(), buf.get(), size_t(n))) {
                        code = CodeOf(errno);
                        break;
                    }
                }
            }
            if (n == 0)
                break; // the end came early: the file shrank
            done += uint64_t(n);
            if (cancelled())
                break;
        }
    }
    if (code == 0) {
        // Keep the source's modification time, as a file copy does.
        timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        futimens(out.Handle(), times);
        code = out.Publish();
    }
    if (code != 0) {
        out.Discard();
        return Fail(code);
    }
    if (hash)
        *hash = XXH3_64bits_digest(state.get());
    return true;
}

bool FileChecksum(std::u16string_view path, uint64_t& hash)
{
    std::string host = fs::ToHost(path);
    if (host.empty())
        return Fail(kErrorPathNotFound);
    return HostChecksum(host, hash);
}

bool HostChecksum(const std::string& host, uint64_t& hash)
{
    Fd fd(open(host.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return Fail(CodeOf(errno));
    // Read what the disk holds, not what the page cache remembers.
    posix_fadvise(fd.fd, 0, 0, POSIX_FADV_DONTNEED);
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    XXH3_64bits_reset(state.get());
    std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    while (true) {
        ssize_t n = read(fd.fd, buf.get(), kCopyBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(CodeOf(errno));
        if (n == 0)
            break;
        XXH3_64bits_update(state.get(), buf.get(), size_t(n));
    }
    hash = XXH3_64bits_digest(state.get());
    return true;
}

bool MoveFileWhole(std::u16string_view from, std::u16string_view to, const CopyProgressFn& progress,
                   CMoveBatch* batch, int64_t tag)
{
    std::string src = fs::ToHost(from), dst = HostOfNew(to);
    if (src.empty() || dst.empty())
        return Fail(kErrorPathNotFound);
    return MoveFileHost(src, dst, progress, batch, tag);
}

bool MoveFileHost(const std::string& src, const std::string& dst, const CopyProgressFn& progress,
                  CMoveBatch* batch, int64_t tag)
{
    CopyIo& io = CurrentCopyIo();
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return Fail(CodeOf(errno));
    if (S_ISDIR(st.st_mode))
        return Fail(kErrorAccessDenied);
    const uint64_t total = uint64_t(st.st_size);
    if (progress && !progress(total, 0))
        return Fail(kErrorCancelled);
    if (io.Rename(src.c_str(), dst.c_str(), false) == 0) {
        if (progress)
            progress(total, total);
        return true;
    }
    if (errno != EXDEV)
        return Fail(errno == EEXIST ? kErrorAlreadyExists : CodeOf(errno));

    PENDING_MOVE move{src, dst, total, 0, tag};
    if (!CopyFileHost(src, dst, false, progress, &move.hash))
        return false;
    if (batch) {
        batch->Add(std::move(move));
        return true;
    }
    CMoveBatch one;
    one.Add(std::move(move));
    auto results = one.Verify();
    if (results.front().error != 0)
        return Fail(results.front().error);
    return true;
}

void CMoveBatch::Add(PENDING_MOVE move)
{
    m_bytes += move.size;
    m_moves.push_back(std::move(move));
}

std::vector<CMoveBatch::Result> CMoveBatch::Verify()
{
    CopyIo& io = CurrentCopyIo();
    std::vector<Result> results;
    results.reserve(m_moves.size());
    // One flush per target file system.
    std::map<dev_t, bool> flushed;
    for (const PENDING_MOVE& m : m_moves) {
        std::string dir = HostDir(m.to);
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || flushed.count(st.st_dev))
            continue;
        Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        flushed[st.st_dev] = fd.fd >= 0 && io.SyncFs(fd.fd) == 0;
    }
    for (PENDING_MOVE& m : m_moves) {
        Result r{std::move(m), 0};
        uint64_t hash = 0, size = UINT64_MAX;
        struct stat st;
        bool wasFlushed = false;
        if (stat(r.move.to.c_str(), &st) == 0) {
            size = uint64_t(st.st_size);
            wasFlushed = flushed[st.st_dev];
        }
        if (!wasFlushed) {
            r.error = kErrorWriteFault;
        } else if (size != r.move.size || !HostChecksum(r.move.to, hash) || hash != r.move.hash) {
            r.error = kErrorCrc;
        }
        if (r.error != 0) {
            // The copy cannot be trusted: it goes, the source stays.
            io.Unlink(r.move.to.c_str());
        } else if (io.Unlink(r.move.from.c_str()) != 0) {
            r.error = CodeOf(errno);
        }
        results.push_back(std::move(r));
    }
    m_moves.clear();
    m_bytes = 0;
    return results;
}

} // namespace vel::evd
