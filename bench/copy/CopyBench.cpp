// The copy engine beside cp and mv on the same disks, in one run:
//
//   - one large file (2 GiB; VEL_COPY_BENCH_MB sets another size) and
//     10,000 files of 4 KiB, copied to a folder of the same disk by a task
//     (code 12) and by `cp` / `cp -r`: throughput ratio engine / cp (the
//     small files also beside `cp -r --preserve=timestamps`, which keeps
//     the modification times as the engine does);
//   - cancel latency: a task copying the large file is cancelled while it
//     runs; the time until its worker has ended, against the time one
//     block of the copy takes;
//   - verified moves across file systems (the disk and /dev/shm, both
//     ways): the task (code 22: copy, flush, read back, compare XXH3, delete
//     the source) beside `mv`.
//
// Every pair runs three times (the small files five), alternating which
// goes first; the best time of each counts (the machine is shared), wall and
// processor time. The small files are also copied by the bare system calls
// of the engine's way of copying (FloorCopy), in the same rounds: the floor
// its guarantees leave on one thread, beside cp (the engine copies a
// folder's small files on two). The load average is printed before and after. A side that
// fails is said with its rows' messages and the run goes on; the exit code
// tells. The disk folder is VEL_BENCH_DIR
// (default /var/tmp); the second file system is /dev/shm when it is one.

#include "evidence/copy/CRunTask.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vel;
using namespace vel::evd;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What went wrong in the run, said again at the end (a failed side does not
// end the run: the other measurements still count).
std::vector<std::string> g_failures;

// A command of the baseline or of the set-up; false (and said) when it failed.
bool Shell(const std::string& command)
{
    int rc = std::system(command.c_str());
    if (rc == 0)
        return true;
    std::string what = "failed (" + std::to_string(rc) + "): " + command;
    std::fprintf(stderr, "%s\n", what.c_str());
    g_failures.push_back(what);
    return false;
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

void WriteFile(const std::string& path, size_t size, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (done < size) {
        size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
        // Only what is written is drawn (a 4 KiB file needs 512 numbers, not a
        // whole block's).
        for (size_t i = 0; i < (n + sizeof(uint64_t) - 1) / sizeof(uint64_t); ++i)
            block[i] = rng();
        if (write(fd, block.data(), n) != ssize_t(n)) {
            std::perror("write");
            std::exit(1);
        }
        done += n;
    }
    close(fd);
}

// Runs a task over one source to a folder; returns its time, or a negative
// time when the task failed (its rows' messages are kept). `prepared`: the
// time its preparation took.
double RunTask(int32_t code, const std::string& source, const std::string& folder, double* prepared = nullptr)
{
    CRunTask task(code);
    task.SetPauses(0, 0);
    task.AddPath(fs::FromHost(source));
    task.SetTargetFolder(fs::FromHost(folder));
    auto start = Clock::now();
    task.StartPrepare();
    task.Wait();
    if (prepared)
        *prepared = Seconds(Clock::now() - start);
    task.StartExecute();
    task.Wait();
    double t = Seconds(Clock::now() - start);
    if (task.State() != kRunFinished) {
        std::string why = task.Rows().empty() ? "no rows" : "";
        for (const RUN_ROW& r : task.Rows())
            why += (why.empty() ? "" : "; ") + Utf16ToUtf8(r.status.empty() ? u"(not reached)" : r.status);
        g_failures.push_back("task " + std::to_string(code) + " on " + source + " into " + folder + ": " +
                             why);
        std::fprintf(stderr, "%s\n", g_failures.back().c_str());
        return -1;
    }
    return t;
}

// The time of f, or a negative time when it failed.
double Timed(const std::function<bool()>& f)
{
    auto start = Clock::now();
    bool ok = f();
    return ok ? Seconds(Clock::now() - start) : -1;
}

struct Pair
{
    double engine = 1e9;
    double baseline = 1e9;
    // Processor time (user + system) of the same best runs: the machines
    // these run on are shared, and wall time also counts waiting for a core.
    double engineCpu = 1e9;
    double baselineCpu = 1e9;
    // The floor of the engine's way of copying (where measured).
    double floor = 1e9;
    double floorCpu = 1e9;
};

// The system calls a copy task makes for a folder of files, without the
// task around them: the preparation's listing with a stat per entry, the
// execution's listing, and per file: open the source, stat it, open an
// unnamed file in the target folder, copy in the kernel, keep the source's
// time, link the whole file to its name, close both. What a copy that is
// never seen half done costs at the least, beside cp.
bool FloorCopy(const std::string& from, const std::string& toParent)
{
    const std::string to = toParent + "/" + stdfs::path(from).filename().string();
    int src = open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (src < 0 || mkdir(to.c_str(), 0777) != 0)
        return false;
    int dst = open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto list = [&](bool sizes) {
        std::vector<std::string> names;
        DIR* d = fdopendir(fcntl(src, F_DUPFD_CLOEXEC, 0));
        rewinddir(d);
        while (dirent* e = readdir(d)) {
            struct stat st;
            if (e->d_name[0] != '.' && (!sizes || fstatat(src, e->d_name, &st, 0) == 0))
                names.emplace_back(e->d_name);
        }
        closedir(d);
        return names;
    };
    list(true);
    bool ok = dst >= 0;
    for (const std::string& name : list(false)) {
        int in = openat(src, name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        int out = openat(dst, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        ok = ok && in >= 0 && fstat(in, &st) == 0 && out >= 0 &&
             copy_file_range(in, nullptr, out, nullptr, size_t(st.st_size), 0) == st.st_size;
        if (ok) {
            timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            futimens(out, times);
            ok = linkat(out, "", dst, name.c_str(), AT_EMPTY_PATH) == 0;
        }
        close(in);
        close(out);
        if (!ok)
            break;
    }
    close(src);
    close(dst);
    return ok;
}

double CpuSeconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Rounds alternating the order; `reset` runs before each side (not timed).
// A side that failed does not count.
Pair Compare(const std::function<void()>& reset, const std::function<double()>& engine,
             const std::function<double()>& baseline, int rounds = 3,
             const std::function<double()>& floor = {})
{
    Pair best;
    auto side = [&](const std::function<double()>& f, int who, double& time, double& cpuTime) {
        double cpu = CpuSeconds(who);
        double t = f();
        double used = CpuSeconds(who) - cpu;
        if (t < 0)
            return;
        time = std::min(time, t);
        cpuTime = std::min(cpuTime, used);
    };
    // Each round starts with the next side.
    const int sides = floor ? 3 : 2;
    for (int round = 0; round < rounds; ++round) {
        for (int s = 0; s < sides; ++s) {
            reset();
            switch ((round + s) % sides) {
            case 0:
                side(engine, RUSAGE_SELF, best.engine, best.engineCpu);
                break;
            case 1:
                side(baseline, RUSAGE_CHILDREN, best.baseline, best.baselineCpu);
                break;
            default:
                side(floor, RUSAGE_SELF, best.floor, best.floorCpu);
                break;
            }
        }
    }
    return best;
}

// Times every block of the copy routine (the in-kernel copies and the
// writes), so the bench can tell what happened after a cancel.
class BlockClock : public CopyIo
{
public:
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        auto start = Clock::now();
        ssize_t r = CopyIo::CopyRange(in, out, n);
        Note(start);
        return r;
    }
    ssize_t Write(int fd, const void* buf, size_t n) override
    {
        auto start = Clock::now();
        ssize_t r = CopyIo::Write(fd, buf, n);
        Note(start);
        return r;
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_blocks.clear();
    }
    void WaitForBlocks(size_t n)
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [&] { return m_blocks.size() >= n; });
    }
    // Blocks begun after `t`, and when the last block ended.
    std::pair<int, Clock::time_point> After(Clock::time_point t)
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        Clock::time_point last = t;
        for (auto& [start, end] : m_blocks) {
            if (start > t)
                ++n;
            last = std::max(last, end);
        }
        return {n, last};
    }
    double MedianBlock()
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> d;
        for (auto& [start, end] : m_blocks)
            d.push_back(Seconds(end - start));
        if (d.empty())
            return 0;
        std::sort(d.begin(), d.end());
        return d[d.size() / 2];
    }

private:
    void Note(Clock::time_point start)
    {
        std::lock_guard lock(m_mutex);
        m_blocks.emplace_back(start, Clock::now());
        m_cond.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_blocks;
};

std::string LoadAverage()
{
    std::string text = "?\n";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char buf[128];
        if (std::fgets(buf, sizeof buf, f))
            text = buf;
        std::fclose(f);
    }
    return text;
}

bool SameDevice(const std::string& a, const std::string& b)
{
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev;
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* dirEnv = std::getenv("VEL_BENCH_DIR");
    const char* mbEnv = std::getenv("VEL_COPY_BENCH_MB");
    const size_t bigMb = mbEnv ? size_t(std::atol(mbEnv)) : 2048;
    const int smallCount = 10000;
    const size_t smallSize = 4096;
    // VEL_COPY_BENCH_PARTS picks parts for a quick look: any of copy, cancel, move.
    const char* partsEnv = std::getenv("VEL_COPY_BENCH_PARTS");
    auto part = [&](const char* name) { return !partsEnv || std::strstr(partsEnv, name); };
    std::string disk =
        std::string(dirEnv ? dirEnv : "/var/tmp") + "/vel-copy-bench-" + std::to_string(getpid());
    std::string shm = "/dev/shm/vel-copy-bench-" + std::to_string(getpid());
    stdfs::create_directories(disk);
    bool twoFs = stdfs::exists("/dev/shm") && (stdfs::create_directories(shm), !SameDevice(disk, shm));

    std::printf("copy bench: disk folder %s, large file %zu MiB, %d files of %zu bytes\n", disk.c_str(),
                bigMb, smallCount, smallSize);
    // The sets on the disk at once: the sources, a staged copy to move and a
    // target (and on /dev/shm a staged source and a target).
    const double needGb = double(3 * bigMb) / 1024.0 + 0.2;
    for (const std::string& dir : {disk, shm}) {
        struct statvfs v;
        if (statvfs(dir.c_str(), &v) != 0)
            continue;
        double freeGb = double(v.f_bavail) * double(v.f_frsize) / double(1 << 30);
        std::printf("  %s: %.1f GiB free%s\n", dir.c_str(), freeGb,
                    freeGb < needGb ? " -- LESS than the run needs; tasks will fail with 磁盘空间不足！"
                                    : "");
    }
    std::printf("  load average: %s", LoadAverage().c_str());
    std::printf("preparing the sources...\n");
    std::fflush(stdout);
    const std::string big = disk + "/src/big.bin";
    const std::string small = disk + "/src/small";
    stdfs::create_directories(small);
    WriteFile(big, bigMb << 20, 1);
    for (int i = 0; i < smallCount; ++i)
        WriteFile(small + "/f" + std::to_string(i) + ".dat", smallSize, uint32_t(i + 2));
    Shell("sync");

    const std::string out = disk + "/out";
    auto clearOut = [&] {
        stdfs::remove_all(out);
        stdfs::create_directories(out);
    };

    // For profiling the engine alone: VEL_COPY_BENCH_PARTS=engine.
    if (partsEnv && std::strcmp(partsEnv, "engine") == 0) {
        for (int i = 0; i < 5; ++i) {
            clearOut();
            double prepared = 0, cpu = CpuSeconds(RUSAGE_SELF);
            rusage before, after;
            getrusage(RUSAGE_SELF, &before);
            double t = RunTask(kRunAddPathsToFolder, small, out, &prepared);
            getrusage(RUSAGE_SELF, &after);
            auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
            std::printf("engine, 10,000 files: %.3f s (preparation %.3f s), cpu %.3f s (user %.3f s), "
                        "waits %ld, preempted %ld\n",
                        t, prepared, CpuSeconds(RUSAGE_SELF) - cpu,
                        seconds(after.ru_utime) - seconds(before.ru_utime), after.ru_nvcsw - before.ru_nvcsw,
                        after.ru_nivcsw - before.ru_nivcsw);
        }
        stdfs::remove_all(disk);
        stdfs::remove_all(shm);
        return 0;
    }

    // 1. Copies on one disk.
    Pair bigCopy, smallCopy, smallKeepTimes;
    if (part("copy")) {
        bigCopy = Compare(
            clearOut, [&] { return RunTask(kRunAddPathsToFolder, big, out); },
            [&] { return Timed([&] { return Shell("cp " + Quote(big) + " " + Quote(out + "/")); }); });
        smallCopy = Compare(
            clearOut, [&] { return RunTask(kRunAddPathsToFolder, small, out); },
            [&] { return Timed([&] { return Shell("cp -r " + Quote(small) + " " + Quote(out + "/")); }); }, 5,
            [&] { return Timed([&] { return FloorCopy(small, out); }); });
        // Like for like: the engine keeps each file's modification time,
        // which plain cp -r does not.
        smallKeepTimes = Compare(
            clearOut, [&] { return RunTask(kRunAddPathsToFolder, small, out); },
            [&] {
                return Timed([&] {
                    return Shell("cp -r --preserve=timestamps " + Quote(small) + " " + Quote(out + "/"));
                });
            },
            5);
    }

    // 2. Cancel: a running large copy is cancelled; what counts is how much
    // it still copies after the cancel (at most the block under way) and how
    // soon the copy call gives up; the task's end also includes removing
    // the temporary file.
    BlockClock blocks;
    int worstBlocksAfter = 0;
    double worstStop = 0, worstEnd = 0, blockTime = 1e9;
    if (part("cancel")) {
        SetCopyIo(&blocks);
        for (int round = 0; round < 5; ++round) {
            clearOut();
            blocks.Reset();
            CRunTask task(kRunAddPathsToFolder);
            task.SetPauses(0, 0);
            task.AddPath(fs::FromHost(big));
            task.SetTargetFolder(fs::FromHost(out));
            task.StartPrepare();
            task.Wait();
            task.StartExecute();
            // Somewhere inside the copy.
            blocks.WaitForBlocks(size_t(4 + 3 * round));
            auto cancelAt = Clock::now();
            task.Cancel();
            task.Wait();
            auto end = Clock::now();
            auto [after, lastEnd] = blocks.After(cancelAt);
            worstBlocksAfter = std::max(worstBlocksAfter, after);
            worstStop = std::max(worstStop, Seconds(std::max(lastEnd, cancelAt) - cancelAt));
            worstEnd = std::max(worstEnd, Seconds(end - cancelAt));
            blockTime = std::min(blockTime, blocks.MedianBlock());
            if (task.Row(0).status == u"OK")
                std::printf("  (round %d: the copy ended before the cancel)\n", round);
        }
        SetCopyIo(nullptr);
    }

    // 3. Moves across file systems, verified, beside mv.
    Pair moveBigOut, moveSmallOut, moveBigIn, moveSmallIn;
    twoFs = twoFs && part("move");
    if (twoFs) {
        const std::string shmOut = shm + "/out";
        const std::string shmSrc = shm + "/src";
        auto stage = [&](const std::string& from, const std::string& to) {
            // A fresh source to move (the last one was moved away).
            stdfs::remove_all(to);
            stdfs::create_directories(stdfs::path(to).parent_path());
            Shell("cp -r " + Quote(from) + " " + Quote(to));
        };
        auto freshOut = [&](const std::string& dir) {
            stdfs::remove_all(dir);
            stdfs::create_directories(dir);
        };
        // Disk -> /dev/shm.
        const std::string movBig = disk + "/mov/big.bin", movSmall = disk + "/mov/small";
        moveBigOut = Compare(
            [&] {
                stage(big, movBig);
                freshOut(shmOut);
            },
            [&] { return RunTask(kRunMovePathsToFolder, movBig, shmOut); },
            [&] { return Timed([&] { return Shell("mv " + Quote(movBig) + " " + Quote(shmOut + "/")); }); });
        moveSmallOut = Compare(
            [&] {
                stage(small, movSmall);
                freshOut(shmOut);
            },
            [&] { return RunTask(kRunMovePathsToFolder, movSmall, shmOut); },
            [&] { return Timed([&] { return Shell("mv " + Quote(movSmall) + " " + Quote(shmOut + "/")); }); },
            5);
        // /dev/shm -> disk.
        moveBigIn = Compare(
            [&] {
                stage(big, shmSrc + "/big.bin");
                clearOut();
            },
            [&] { return RunTask(kRunMovePathsToFolder, shmSrc + "/big.bin", out); },
            [&] {
                return Timed(
                    [&] { return Shell("mv " + Quote(shmSrc + "/big.bin") + " " + Quote(out + "/")); });
            });
        moveSmallIn = Compare(
            [&] {
                stage(small, shmSrc + "/small");
                clearOut();
            },
            [&] { return RunTask(kRunMovePathsToFolder, shmSrc + "/small", out); },
            [&] {
                return Timed(
                    [&] { return Shell("mv " + Quote(shmSrc + "/small") + " " + Quote(out + "/")); });
            },
            5);
    }

    auto row = [](const char* what, const Pair& p, double bytes) {
        if (p.engine >= 1e9 || p.baseline >= 1e9) {
            std::printf("  %-40s FAILED (%s)\n", what, p.engine >= 1e9 ? "the engine" : "the baseline");
            return;
        }
        std::printf("  %-40s engine %7.3f s (%7.1f MB/s)  baseline %7.3f s (%7.1f MB/s)  ratio %.2fx"
                    "   cpu: engine %.3f s, baseline %.3f s, ratio %.2fx\n",
                    what, p.engine, bytes / p.engine / 1e6, p.baseline, bytes / p.baseline / 1e6,
                    p.baseline / p.engine, p.engineCpu, p.baselineCpu,
                    p.baselineCpu / std::max(1e-6, p.engineCpu));
    };
    const double bigBytes = double(bigMb << 20), smallBytes = double(smallCount) * double(smallSize);
    if (part("copy")) {
        std::printf("\nthroughput (best of three rounds, the small files of five; ratio = engine throughput "
                    "/ baseline throughput):\n");
        row("large file copy, same disk (cp)", bigCopy, bigBytes);
        row("10,000 x 4 KiB copy, same disk (cp -r)", smallCopy, smallBytes);
        if (smallCopy.floor < 1e9 && smallCopy.baseline < 1e9)
            std::printf("  %-40s floor   %7.3f s, ratio to the baseline %.2fx, cpu %.3f s, ratio %.2fx\n",
                        "  its system calls alone, one thread", smallCopy.floor,
                        smallCopy.baseline / smallCopy.floor, smallCopy.floorCpu,
                        smallCopy.baselineCpu / std::max(1e-6, smallCopy.floorCpu));
        row("  beside cp -r --preserve=timestamps", smallKeepTimes, smallBytes);
    }
    if (part("cancel"))
        std::printf(
            "\ncancel (worst of five): %d block(s) of %zu MiB begun after the cancel; the copy stopped "
            "%.1f ms after it (one block takes %.1f ms); the task ended %.1f ms after it -> %s\n",
            worstBlocksAfter, kCopyBlock >> 20, worstStop * 1e3, blockTime * 1e3, worstEnd * 1e3,
            worstBlocksAfter <= 1 ? "within one block" : "MORE than one block");
    if (twoFs) {
        std::printf("\nverified moves across file systems (%s <-> /dev/shm; baseline mv):\n", disk.c_str());
        row("large file, disk -> /dev/shm", moveBigOut, bigBytes);
        row("10,000 x 4 KiB, disk -> /dev/shm", moveSmallOut, smallBytes);
        row("large file, /dev/shm -> disk", moveBigIn, bigBytes);
        row("10,000 x 4 KiB, /dev/shm -> disk", moveSmallIn, smallBytes);
    } else {
        std::printf("\nno second file system: the cross-volume moves were not measured\n");
    }
    std::printf("\nload average after the run: %s", LoadAverage().c_str());
    stdfs::remove_all(disk);
    stdfs::remove_all(shm);
    if (!g_failures.empty()) {
        std::printf("\n%zu failure(s):\n", g_failures.size());
        for (auto& f : g_failures)
            std::printf("  %s\n", f.c_str());
        return 1;
    }
    return 0;
}
