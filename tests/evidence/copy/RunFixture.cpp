/*
 * Helpers for tests that run tasks without a window. SetUp builds on the store fixture, adds drive
 * D: and registers D:\Lib as the library root, and TearDown clears the copy I/O hook before the
 * store fixture's own teardown. Prepare, Execute and Run drive a CRunTask synchronously by
 * starting a phase, waiting for it and returning the state it ended in. Run is Prepare followed by
 * Execute. Tree and ReadHostFile turn a host folder into a map from relative path to content, and
 * SetFreeMb replaces the free-space provider with fixed per-drive values.
 */
#include "RunFixture.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "support/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vel::evd::test {

namespace stdfs = std::filesystem;

void RunTest::SetUp()
{
    StoreTest::SetUp();
    box->Drive('D');
    root = AddRoot(u"D:\\Lib");
}

void RunTest::TearDown()
{
    SetCopyIo(nullptr);
    StoreTest::TearDown();
}

std::string RunTest::Host(std::u16string_view path)
{
    return fs::ToHost(path);
}

void RunTest::Write(std::u16string_view path, const std::string& bytes)
{
    vel::test::Sandbox::WriteHostFile(Host(path), bytes);
}

std::string RunTest::Read(std::u16string_view path)
{
    return fs::ReadFile(path).value_or("<missing>");
}

bool RunTest::Exists(std::u16string_view path)
{
    return fs::Exists(path);
}

// The buffer is sized from fstat and filled in a loop, because read may return fewer bytes than
// asked. A read error or early end of file trims the result to what was read. A file that cannot
// be opened gives "".
std::string ReadHostFile(const std::string& path)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        out.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = read(fd, out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        out.resize(done);
    }
    close(fd);
    return out;
}

// The error_code overloads make a missing folder give an empty map instead of throwing. Only
// regular files count, and because that test follows links, a link to a file counts as a file.
// Keys use '/', as in "sub/b.jpg".
std::map<std::string, std::string> RunTest::Tree(const std::string& hostDir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(hostDir, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        out[stdfs::relative(it->path(), hostDir).string()] = ReadHostFile(it->path());
    }
    return out;
}

// The pauses are zeroed before starting. A failed start only records an expectation failure, and
// the state reached is still returned.
int32_t RunTest::Prepare(CRunTask& task)
{
    task.SetPauses(0, 0);
    EXPECT_TRUE(task.StartPrepare());
    task.Wait();
    return task.State();
}

int32_t RunTest::Execute(CRunTask& task)
{
    EXPECT_TRUE(task.StartExecute());
    task.Wait();
    return task.State();
}

// If preparation ends in any state other than kRunPrepared, that is recorded but execution still
// runs.
int32_t RunTest::Run(CRunTask& task)
{
    EXPECT_EQ(Prepare(task), kRunPrepared);
    return Execute(task);
}

// The map is captured by value so the provider outlives the argument. A root is matched only when
// its second character is ':' and its exact first letter is a key, and megabytes become bytes by
// shifting 20: for example 12 becomes 12582912. Every other root gets nullopt.
void RunTest::SetFreeMb(std::map<char16_t, uint64_t> drives)
{
    fs::SetFreeSpaceProvider([drives](std::u16string_view r) -> std::optional<uint64_t> {
        if (r.size() >= 2 && r[1] == u':')
            if (auto it = drives.find(r[0]); it != drives.end())
                return it->second << 20;
        return std::nullopt;
    });
}

} // namespace vel::evd::test
