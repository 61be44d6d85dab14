// The copy routine on its own: the progress routine's contract, the final
// name never overwritten and never partial, unnamed files or temporary
// names while a copy runs, temporary files removed (also those of a killed
// copy, later), names near the length limit, verified moves.

#include "evidence/copy/EvdCopyRoutine.h"
#include "platform/base/LastError.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vel;
using namespace vel::evd;
namespace stdfs = std::filesystem;

namespace {

// Each test gets a sandbox with a D: drive. TearDown puts the copy I/O hook back to nullptr, so a
// CopyIo that a test installs on its stack never reaches the next test, even when a fatal
// assertion ends the test early.
class CopyRoutine : public ::testing::Test
{
protected:
    void SetUp() override { box.Drive('D'); }
    void TearDown() override { SetCopyIo(nullptr); }
    // Fixture files go straight to the mapped host path, so setting up a source never passes
    // through the copy routine under test.
    static void Write(std::u16string_view path, const std::string& bytes)
    {
        vel::test::Sandbox::WriteHostFile(fs::ToHost(path), bytes);
    }
    // Names in a host folder.
    static std::vector<std::string> Names(std::u16string_view dir)
    {
        // directory_iterator gives no order and lists dot-names, so sorting lets the tests compare
        // against fixed vectors and still see ".~" temporary files.
        std::vector<std::string> out;
        for (auto& e : stdfs::directory_iterator(fs::ToHost(dir)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    vel::test::Sandbox box;
};

} // namespace

// 2 * kCopyBlock + 5 bytes is two full blocks and a 5-byte tail. That gives four calls: (size, 0)
// before any data, then kCopyBlock and 2 * kCopyBlock after the full blocks, and (size, size)
// after the short third one.
TEST_F(CopyRoutine, ProgressComesBeforeTheFirstAndAfterEveryBlock)
{
    const uint64_t size = 2 * kCopyBlock + 5;
    Write(u"D:\\a.bin", std::string(size, 'a'));
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    ASSERT_TRUE(CopyFileWhole(u"D:\\a.bin", u"D:\\b.bin", false, [&](uint64_t total, uint64_t done) {
        calls.emplace_back(total, done);
        return true;
    }));
    std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {size, 0}, {size, kCopyBlock}, {size, 2 * kCopyBlock}, {size, size}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(fs::FileSize(u"D:\\b.bin").value_or(0), size);
    // The copy must carry the source's last write time over to the target.
    EXPECT_EQ(fs::LastWriteTime(u"D:\\a.bin"), fs::LastWriteTime(u"D:\\b.bin")) << "the time is kept";

    // A rename on one volume reports the whole size once.
    calls.clear();
    // Only the last progress call is checked here, so this holds however many earlier calls the
    // rename makes.
    ASSERT_TRUE(MoveFileWhole(
        u"D:\\b.bin", u"D:\\c.bin",
        [&](uint64_t total, uint64_t done) {
            calls.emplace_back(total, done);
            return true;
        },
        nullptr));
    EXPECT_EQ(calls.back(), std::make_pair(size, size));
    // The move leaves b.bin gone and a.bin as it was.
    EXPECT_EQ(Names(u"D:\\"), (std::vector<std::string>{"a.bin", "c.bin"}));
}

// The callback answers true for its first stopAt calls and then false. With stopAt 0 the call
// before any data refuses. With stopAt 2 the calls go (0: true), (block 1: true), (block 2:
// false), so calls is 3, which is stopAt + 1.
TEST_F(CopyRoutine, ACancelStopsWithinTheBlockAndLeavesNothing)
{
    Write(u"D:\\a.bin", std::string(3 * kCopyBlock, 'a'));
    for (int stopAt = 0; stopAt < 3; ++stopAt) {
        int calls = 0;
        // Clearing the error first proves that the cancel code checked below comes from this
        // failed copy and is not a leftover.
        SetLastError(0);
        EXPECT_FALSE(CopyFileWhole(u"D:\\a.bin", u"D:\\b.bin", false,
                                   [&](uint64_t, uint64_t) { return calls++ < stopAt; }));
        EXPECT_EQ(GetLastError(), kErrorCancelled);
        EXPECT_EQ(calls, stopAt + 1) << "no block after the answer";
        // Each round must leave the folder as it began, so the next round's check starts from the
        // same state.
        EXPECT_EQ(Names(u"D:\\"), std::vector<std::string>{"a.bin"}) << "no target, no temporary file";
    }
}

// Four cases run in order. A refused copy leaves "old" in b.txt, and a refused move leaves its
// source a.txt in place. A copy with overwrite true replaces b.txt. A missing source fails with a
// different code and creates no c.txt, which the last name check confirms.
TEST_F(CopyRoutine, TheFinalNameIsNeverOverwrittenUnlessAsked)
{
    Write(u"D:\\a.txt", "new");
    Write(u"D:\\b.txt", "old");
    EXPECT_FALSE(CopyFileWhole(u"D:\\a.txt", u"D:\\b.txt", false, {}));
    EXPECT_EQ(GetLastError(), 80u);
    EXPECT_EQ(fs::ReadFile(u"D:\\b.txt"), "old");
    EXPECT_FALSE(MoveFileWhole(u"D:\\a.txt", u"D:\\b.txt", {}, nullptr));
    EXPECT_EQ(fs::ReadFile(u"D:\\a.txt"), "new");
    EXPECT_TRUE(CopyFileWhole(u"D:\\a.txt", u"D:\\b.txt", true, {}));
    EXPECT_EQ(fs::ReadFile(u"D:\\b.txt"), "new");
    EXPECT_FALSE(CopyFileWhole(u"D:\\missing.txt", u"D:\\c.txt", false, {}));
    EXPECT_EQ(GetLastError(), 2u);
    EXPECT_EQ(Names(u"D:\\"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// 240 'n' plus ".mp4" makes a 244-character name, and the test's name says this is near the length
// limit.
TEST_F(CopyRoutine, NamesNearTheLengthLimitCopy)
{
    std::u16string longName(240, u'n');
    longName += u".mp4";
    Write(u"D:\\src\\" + longName, "v");
    ASSERT_TRUE(CopyFileWhole(u"D:\\src\\" + longName, u"D:\\" + longName, false, {}));
    EXPECT_EQ(fs::ReadFile(u"D:\\" + longName), "v");
    // 80 UTF-16 units give 240 host bytes, so this name reaches the limit in bytes and not in
    // characters.
    std::u16string wide(80, u'档'); // 240 bytes in UTF-8
    Write(u"D:\\src\\" + wide, "w");
    ASSERT_TRUE(CopyFileWhole(u"D:\\src\\" + wide, u"D:\\" + wide, false, {}));
    EXPECT_EQ(fs::ReadFile(u"D:\\" + wide), "w");
}

// a2.bin matches the checksum read from a.bin. b2.bin has the right length but a changed last
// byte. After Verify the matching pair behaves as a finished move (source removed, copy kept),
// while the mismatching pair keeps b.bin and loses b2.bin.
TEST_F(CopyRoutine, AVerifiedMoveKeepsItsSourceWhenTheCopyDiffers)
{
    Write(u"D:\\a.bin", std::string(100000, 'a'));
    Write(u"D:\\b.bin", std::string(100000, 'b'));
    CMoveBatch batch;
    ASSERT_TRUE(CopyFileWhole(u"D:\\a.bin", u"D:\\a2.bin", false, {}));
    uint64_t hashA = 0, hashB = 0;
    ASSERT_TRUE(FileChecksum(u"D:\\a.bin", hashA));
    ASSERT_TRUE(FileChecksum(u"D:\\b.bin", hashB));
    EXPECT_NE(hashA, hashB);
    batch.Add({fs::ToHost(u"D:\\a.bin"), fs::ToHost(u"D:\\a2.bin"), 100000, hashA, 1});
    // A copy that does not match what was read from the source.
    ASSERT_TRUE(CopyFileWhole(u"D:\\b.bin", u"D:\\b2.bin", false, {}));
    // The altered copy keeps the full 100000 bytes, so only the checksum can tell it apart from
    // the source.
    fs::WriteFile(u"D:\\b2.bin", std::string(99999, 'b') + "x");
    batch.Add({fs::ToHost(u"D:\\b.bin"), fs::ToHost(u"D:\\b2.bin"), 100000, hashB, 2});
    auto results = batch.Verify();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error, 0u);
    EXPECT_EQ(results[1].error, 23u);
    // Verify consumes every entry it checks, whatever its result.
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(Names(u"D:\\"), (std::vector<std::string>{"a2.bin", "b.bin"}));
}

namespace {

// Refuses unnamed files, as a file system without them does, and can stop
// at a chosen block of file data.
class NoUnnamedFiles : public CopyIo
{
public:
    // Failing with EOPNOTSUPP imitates a file system without unnamed files, which drives the
    // routine onto its temporary-name path.
    int OpenUnnamed(int, const char*) override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
};

// Calls `at` before the Nth block of file data is copied.
template <class Base> class AtBlock : public Base
{
public:
    // m_blocks counts CopyRange calls for the life of the object and is never reset, so `at` runs
    // only once, just before the Nth call. That block's data is still copied through
    // CopyIo::CopyRange.
    AtBlock(int n, std::function<void()> at) : m_n(n), m_at(std::move(at)) {}
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        if (++m_blocks == m_n)
            m_at();
        return CopyIo::CopyRange(in, out, n);
    }

private:
    int m_n;
    std::function<void()> m_at;
    int m_blocks = 0;
};

} // namespace

// `look` lists D:\out just before the second block, halfway through the copy. With unnamed files
// only taken.bin is visible. With temporary names a second entry appears, and it sorts first
// because its "." prefix sorts before 't'. That entry must carry this process's id.
TEST_F(CopyRoutine, ACopyUnderWayHasNoNameUnlessTheFileSystemLacksUnnamedFiles)
{
    Write(u"D:\\src\\a.bin", std::string(3 * kCopyBlock + 7, 'a'));
    Write(u"D:\\out\\taken.bin", "old");
    struct Case
    {
        const char* name;
        bool unnamed;
    };
    for (Case c : {Case{"unnamed files", true}, Case{"temporary names", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> during;
        auto look = [&] { during = Names(u"D:\\out"); };
        AtBlock<CopyIo> plain(2, look);
        AtBlock<NoUnnamedFiles> named(2, look);
        // Both wrappers are built each round but only one is installed. The cast gives the
        // conditional a common pointer type.
        SetCopyIo(c.unnamed ? static_cast<CopyIo*>(&plain) : &named);
        ASSERT_TRUE(CopyFileWhole(u"D:\\src\\a.bin", u"D:\\out\\a.bin", false, {}));
        if (c.unnamed) {
            EXPECT_EQ(during, std::vector<std::string>{"taken.bin"}) << "nothing to see while it runs";
        } else {
            ASSERT_EQ(during.size(), 2u);
            EXPECT_TRUE(IsCopyTempName(Utf8ToUtf16(during[0]))) << during[0];
            EXPECT_EQ(CopyTempOwner(during[0]), int(getpid()));
        }
        EXPECT_EQ(fs::ReadFile(u"D:\\out\\a.bin"), fs::ReadFile(u"D:\\src\\a.bin"));
        // The final name taken: refused, the old file kept, nothing left over.
        EXPECT_FALSE(CopyFileWhole(u"D:\\src\\a.bin", u"D:\\out\\taken.bin", false, {}));
        // Again the refusal must leave nothing behind, whether or not unnamed files are in use.
        EXPECT_EQ(GetLastError(), 80u);
        EXPECT_EQ(fs::ReadFile(u"D:\\out\\taken.bin"), "old");
        EXPECT_EQ(Names(u"D:\\out"), (std::vector<std::string>{"a.bin", "taken.bin"}));
        // The copied file is removed so the next round's listing starts from taken.bin alone. The
        // hook is cleared before `plain` and `named` go out of scope at the end of the iteration.
        fs::DeleteFile(u"D:\\out\\a.bin");
        SetCopyIo(nullptr);
    }
}

TEST_F(CopyRoutine, AKilledCopyLeavesATemporaryFileThatALaterCleanupRemoves)
{
    Write(u"D:\\src\\a.bin", std::string(3 * kCopyBlock, 'a'));
    fs::CreateDirectoryChain(u"D:\\out");
    // A process killed in the middle of a copy on a file system without
    // unnamed files.
    pid_t child = fork();
    // The child installs a hook that raises SIGKILL before block 2, so it dies with one block
    // written under a temporary name. The parent confirms the child died by a signal and that the
    // single leftover entry names the child's pid.
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtBlock<NoUnnamedFiles> killer(2, [] { raise(SIGKILL); });
        SetCopyIo(&killer);
        CopyFileWhole(u"D:\\src\\a.bin", u"D:\\out\\a.bin", false, {});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = Names(u"D:\\out");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(CopyTempOwner(left[0]), int(child));

    // Beside it: a copy of this process (under way), one of a process that
    // runs, and files of people that only look alike.
    const std::string dir = fs::ToHost(u"D:\\out");
    // Each kept entry fails one part of the stale test: this live process, pid 1, no pid at all, a
    // non-numeric pid, an extra ".txt" suffix, or no ".~" prefix.
    const std::string mine = ".~b.bin." + std::to_string(getpid()) + "-0.vcopy";
    const std::vector<std::string> kept = {mine,
                                           ".~c.bin.1-0.vcopy", // process 1 runs
                                           ".~notes.vcopy",
                                           ".~d.bin.x12-3.vcopy",
                                           ".~e.bin." + std::to_string(child) + "-3.vcopy.txt",
                                           "f.bin." + std::to_string(child) + "-3.vcopy"};
    for (auto& name : kept)
        vel::test::Sandbox::WriteHostFile(dir + "/" + name, "x");
    // A directory with a stale name is not a file the routine wrote.
    const std::string folder = ".~g." + std::to_string(child) + "-4.vcopy";
    // The directory has a well-formed stale name with the dead child's pid, but cleanup must still
    // leave it alone.
    stdfs::create_directory(dir + "/" + folder);

    // The count of 1 is the killed child's file alone. Every other entry survives, as the sorted
    // comparison below shows.
    EXPECT_EQ(RemoveStaleCopyTemps(dir), 1u);
    std::vector<std::string> expected = kept;
    expected.push_back(folder);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(u"D:\\out"), expected);
}
