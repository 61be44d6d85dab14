// The copy engine beside cp and mv on the same disks, in one run:
//
//   - one large file (2 GiB; VEL_COPY_BENCH_MB sets another size) and
//     10,000 files of 4 KiB, copied to a folder of the same disk by a task
//     (code 12) and by `cp` / `cp -r`: throughput ratio engine / cp;
//   - cancel latency: a task copying the large file is cancelled while it
//     runs; the time until its worker has ended, against the time one
//     block of the copy takes;
//   - verified moves across file systems (the disk and /dev/shm, both
//     ways): the task (code 22: copy, flush, read back, compare XXH3, delete
//     the source) beside `mv`.
//
// Every pair runs three times, alternating which goes first; the best time
// of each counts (the machine is shared). The disk folder is VEL_BENCH_DIR
// (default /var/tmp); the second file system is /dev/shm when it is one.

#include "evidence/copy/CRunTask.h"
#include "platform/fs/WinPath.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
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

void Shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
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
        for (auto& v : block)
            v = rng();
        size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
        if (write(fd, block.data(), n) != ssize_t(n)) {
            std::perror("write");
            std::exit(1);
        }
        done += n;
    }
    close(fd);
}

// Runs a task over one source to a folder; returns its time.
double RunTask(int32_t code, const std::string& source, const std::string& folder)
{
    CRunTask task(code);
    task.SetPauses(0, 0);
    task.AddPath(fs::FromHost(source));
    task.SetTargetFolder(fs::FromHost(folder));
    auto start = Clock::now();
    task.StartPrepare();
    task.Wait();
    task.StartExecute();
    task.Wait();
    double t = Seconds(Clock::now() - start);
    if (task.State() != kRunFinished) {
        std::fprintf(stderr, "task %d on %s ended with %s\n", code, source.c_str(),
                     task.Rows().empty() ? "no rows" : "a failure");
        std::exit(1);
    }
    return t;
}

double Timed(const std::function<void()>& f)
{
    auto start = Clock::now();
    f();
    return Seconds(Clock::now() - start);
}

struct Pair
{
    double engine = 1e9;
    double baseline = 1e9;
};

// Three rounds, alternating the order; `reset` runs before each side (not timed).
Pair Compare(const std::function<void()>& reset, const std::function<double()>& engine,
             const std::function<double()>& baseline)
{
    Pair best;
    for (int round = 0; round < 3; ++round) {
        for (int side = 0; side < 2; ++side) {
            bool engineFirst = round % 2 == 0;
            reset();
            if ((side == 0) == engineFirst)
                best.engine = std::min(best.engine, engine());
            else
                best.baseline = std::min(best.baseline, baseline());
        }
    }
    return best;
}

bool SameDevice(const std::string& a, const std::string& b)
{
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev;
}

} // namespace

int main()
{
    const char* dirEnv = std::getenv("VEL_BENCH_DIR");
    const char* mbEnv = std::getenv("VEL_COPY_BENCH_MB");
    const size_t bigMb = mbEnv ? size_t(std::atol(mbEnv)) : 2048;
    const int smallCount = 10000;
    const size_t smallSize = 4096;
    std::string disk =
        std::string(dirEnv ? dirEnv : "/var/tmp") + "/vel-copy-bench-" + std::to_string(getpid());
    std::string shm = "/dev/shm/vel-copy-bench-" + std::to_string(getpid());
    stdfs::create_directories(disk);
    bool twoFs = stdfs::exists("/dev/shm") && (stdfs::create_directories(shm), !SameDevice(disk, shm));

    std::printf("copy bench: disk folder %s, large file %zu MiB, %d files of %zu bytes\n", disk.c_str(),
                bigMb, smallCount, smallSize);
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

    // 1. Copies on one disk.
    Pair bigCopy = Compare(
        clearOut, [&] { return RunTask(kRunAddPathsToFolder, big, out); },
        [&] { return Timed([&] { Shell("cp " + Quote(big) + " " + Quote(out + "/")); }); });
    Pair smallCopy = Compare(
        clearOut, [&] { return RunTask(kRunAddPathsToFolder, small, out); },
        [&] { return Timed([&] { Shell("cp -r " + Quote(small) + " " + Quote(out + "/")); }); });

    // 2. Cancel latency: cancel a running large copy.
    clearOut();
    double blockTime = bigCopy.engine / std::max<double>(1.0, double((bigMb << 20) / kCopyBlock));
    double worstCancel = 0;
    for (int round = 0; round < 5; ++round) {
        clearOut();
        CRunTask task(kRunAddPathsToFolder);
        task.SetPauses(0, 0);
        task.AddPath(fs::FromHost(big));
        task.SetTargetFolder(fs::FromHost(out));
        task.StartPrepare();
        task.Wait();
        task.StartExecute();
        // Somewhere inside the copy.
        std::this_thread::sleep_for(std::chrono::duration<double>(bigCopy.engine * (0.2 + 0.1 * round)));
        auto start = Clock::now();
        task.Cancel();
        task.Wait();
        worstCancel = std::max(worstCancel, Seconds(Clock::now() - start));
        if (task.Row(0).status == u"OK")
            std::printf("  (round %d: the copy ended before the cancel)\n", round);
    }

    // 3. Moves across file systems, verified, beside mv.
    Pair moveBigOut, moveSmallOut, moveBigIn, moveSmallIn;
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
            [&] { return Timed([&] { Shell("mv " + Quote(movBig) + " " + Quote(shmOut + "/")); }); });
        moveSmallOut = Compare(
            [&] {
                stage(small, movSmall);
                freshOut(shmOut);
            },
            [&] { return RunTask(kRunMovePathsToFolder, movSmall, shmOut); },
            [&] { return Timed([&] { Shell("mv " + Quote(movSmall) + " " + Quote(shmOut + "/")); }); });
        // /dev/shm -> disk.
        moveBigIn = Compare(
            [&] {
                stage(big, shmSrc + "/big.bin");
                clearOut();
            },
            [&] { return RunTask(kRunMovePathsToFolder, shmSrc + "/big.bin", out); },
            [&] {
                return Timed([&] { Shell("mv " + Quote(shmSrc + "/big.bin") + " " + Quote(out + "/")); });
            });
        moveSmallIn = Compare(
            [&] {
                stage(small, shmSrc + "/small");
                clearOut();
            },
            [&] { return RunTask(kRunMovePathsToFolder, shmSrc + "/small", out); },
            [&] { return Timed([&] { Shell("mv " + Quote(shmSrc + "/small") + " " + Quote(out + "/")); }); });
    }

    auto row = [](const char* what, const Pair& p, double bytes) {
        std::printf("  %-44s engine %8.3f s (%7.1f MB/s)   baseline %8.3f s (%7.1f MB/s)   ratio %.2fx\n",
                    what, p.engine, bytes / p.engine / 1e6, p.baseline, bytes / p.baseline / 1e6,
                    p.baseline / p.engine);
    };
    const double bigBytes = double(bigMb << 20), smallBytes = double(smallCount) * double(smallSize);
    std::printf("\nthroughput (best of three; ratio = engine throughput / baseline throughput):\n");
    row("large file copy, same disk (cp)", bigCopy, bigBytes);
    row("10,000 x 4 KiB copy, same disk (cp -r)", smallCopy, smallBytes);
    std::printf("\ncancel: worst of five %.1f ms; one block (%zu MiB) takes %.1f ms -> %s\n",
                worstCancel * 1e3, kCopyBlock >> 20, blockTime * 1e3,
                worstCancel <= blockTime ? "within one block" : "LONGER than one block");
    if (twoFs) {
        std::printf("\nverified moves across file systems (%s <-> /dev/shm; baseline mv):\n", disk.c_str());
        row("large file, disk -> /dev/shm", moveBigOut, bigBytes);
        row("10,000 x 4 KiB, disk -> /dev/shm", moveSmallOut, smallBytes);
        row("large file, /dev/shm -> disk", moveBigIn, bigBytes);
        row("10,000 x 4 KiB, /dev/shm -> disk", moveSmallIn, smallBytes);
    } else {
        std::printf("\nno second file system: the cross-volume moves were not measured\n");
    }
    stdfs::remove_all(disk);
    stdfs::remove_all(shm);
    return 0;
}
