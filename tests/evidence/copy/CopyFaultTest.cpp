// Faults injected into the copy routine at every step: an I/O error or a
// full disk at the Nth write, a cross-device error at the Nth rename or link
// that names a finished copy, and a cancel at the Nth block, for copies and moves into the library and into a
// disk folder (across volumes where the machine has a second file system).
// After each: the source is intact (or, for a move, each source file that
// is gone has its whole copy under its final name), no partial file and no
// temporary file is left in the target, no source was deleted before its
// copy was whole, the row shows its message, and a retry completes.

#include "RunFixture.h"

#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace vel;
using namespace vel::evd;
using vel::evd::test::RunTest;

namespace {

namespace stdfs = std::filesystem;

enum class Fault
{
    kIoError,
    kDiskFull,
    kCrossDevice,
    kCancel,
};

const char* Name(Fault f)
{
    switch (f) {
    case Fault::kIoError:
        return "I/O error";
    case Fault::kDiskFull:
        return "full disk";
    case Fault::kCrossDevice:
        return "cross-device rename";
    default:
        return "cancel";
    }
}

std::string ReadHost(const std::string& path)
{
    return vel::evd::test::ReadHostFile(path);
}

// Fails the Nth step of its kind once, and watches source deletions. A
// task copies small files on two threads: the counts are kept under a lock.
class FaultIo : public CopyIo
{
public:
    FaultIo(Fault fault, int n, CRunTask& task, std::string sourceRoot, std::vector<std::string> targetRoots)
        : m_fault(fault), m_n(n), m_task(task), m_sourceRoot(std::move(sourceRoot)),
          m_targetRoots(std::move(targetRoots))
    {
    }

    ssize_t Write(int fd, const void* buf, size_t n) override
    {
        if (Hit(Fault::kIoError, EIO) || Hit(Fault::kDiskFull, ENOSPC) || CancelHere())
            return -1;
        return CopyIo::Write(fd, buf, n);
    }
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        if (Hit(Fault::kIoError, EIO) || Hit(Fault::kDiskFull, ENOSPC) || CancelHere())
            return -1;
        return CopyIo::CopyRange(in, out, n);
    }
    // Renames and the links that name a finished copy fail alike.
    int Rename(const char* from, const char* to, bool replace) override
    {
        if (Hit(Fault::kCrossDevice, EXDEV))
            return -1;
        return CopyIo::Rename(from, to, replace);
    }
    int LinkUnnamed(int fd, int dirFd, const char* to) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++links;
        }
        if (Hit(Fault::kCrossDevice, EXDEV))
            return -1;
        return CopyIo::LinkUnnamed(fd, dirFd, to);
    }
    int Unlink(const char* path) override
    {
        std::string p = path;
        if (p.starts_with(m_sourceRoot + "/")) {
            // The copy must be whole under a final name by now.
            std::string content = ReadHost(p);
            bool found = false;
            for (auto& root : m_targetRoots)
                for (auto& e : stdfs::recursive_directory_iterator(root))
                    if (!found && e.is_regular_file() && e.file_size() == content.size() &&
                        !IsCopyTempName(Utf8ToUtf16(e.path().filename().string())) &&
                        ReadHost(e.path()) == content)
                        found = true;
            std::lock_guard lock(m_mutex);
            if (!found)
                early.push_back(p);
        }
        return CopyIo::Unlink(path);
    }

    bool Fired() const { return m_fired; }
    std::vector<std::string> early; // sources deleted before their copy was whole
    int links = 0;

private:
    bool Hit(Fault kind, int err)
    {
        std::lock_guard lock(m_mutex);
        if (m_fault != kind || ++m_count != m_n)
            return false;
        m_fired = true;
        errno = err;
        return true;
    }
    // A cancel arrives while the Nth block is copied: the call itself goes
    // through, the progress routine stops the copy after it.
    bool CancelHere()
    {
        std::lock_guard lock(m_mutex);
        if (m_fault == Fault::kCancel && ++m_count == m_n) {
            m_fired = true;
            m_task.Cancel();
        }
        return false;
    }

    Fault m_fault;
    int m_n;
    CRunTask& m_task;
    std::string m_sourceRoot;
    std::vector<std::string> m_targetRoots;
    std::mutex m_mutex;
    int m_count = 0;
    bool m_fired = false;
};

struct Scenario
{
    const char* name;
    int32_t code;
    bool otherVolume; // the source on E: (another file system)
};

class CopyFault : public RunTest
{
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        // E: on another file system than D: when the machine has one (the
        // test itself may run on tmpfs, which keeps the store's syncs cheap).
        struct stat d;
        ASSERT_EQ(stat(box->Drive('D').c_str(), &d), 0);
        for (const char* base : {"/dev/shm", "/var/tmp"}) {
            struct stat b;
            if (stat(base, &b) == 0 && b.st_dev != d.st_dev) {
                other = std::string(base) + "/vel-fault-" + std::to_string(getpid());
                stdfs::create_directories(other);
                break;
            }
        }
        hasOtherVolume = !other.empty();
        setenv("VEL_DRIVE_E", hasOtherVolume ? other.c_str() : box->Drive('E').c_str(), 1);
    }
    void TearDown() override
    {
        if (!other.empty())
            stdfs::remove_all(other);
        RunTest::TearDown();
    }

    // The files of one round: empty, small, several blocks, one below.
    const std::map<std::string, std::string> files = {
        {"a.txt", ""},
        {"b.bin", std::string(100000, 'b')},
        {"c.bin", std::string(2 * kCopyBlock + 1234, 'c')},
        {"sub/d.txt", "d"},
    };

    bool hasOtherVolume = false;
    std::string other;
};

std::map<std::string, std::string> WithoutTemps(const std::map<std::string, std::string>& tree,
                                                std::vector<std::string>& temps)
{
    std::map<std::string, std::string> out;
    for (auto& [name, content] : tree) {
        if (IsCopyTempName(Utf8ToUtf16(stdfs::path(name).filename().string())))
            temps.push_back(name);
        else
            out[name] = content;
    }
    return out;
}

} // namespace

TEST_F(CopyFault, EveryFaultAtEveryStepLeavesNothingHalfDoneAndARetryCompletes)
{
    const Scenario scenarios[] = {
        {"copy into the library", kRunAddPathsToNode, false},
        {"copy to a folder", kRunAddPathsToFolder, false},
        {"move to a folder on one volume", kRunMovePathsToFolder, false},
        {"move into the library across volumes", kRunMovePathsToNode, true},
        {"move to a folder across volumes", kRunMovePathsToFolder, true},
    };
    int round = 0;
    int links = 0;
    for (const Scenario& s : scenarios) {
        if (s.otherVolume && !hasOtherVolume)
            continue;
        const bool move = IsMoveCode(s.code);
        for (Fault fault : {Fault::kIoError, Fault::kDiskFull, Fault::kCrossDevice, Fault::kCancel}) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(s.name) + ", " + Name(fault) + " at step " + std::to_string(n));
                ++round;
                std::u16string tag = ToString16(round);
                std::u16string srcDir = (s.otherVolume ? u"E:\\src" : u"D:\\src") + tag;
                std::u16string src = srcDir + u"\\set";
                for (auto& [name, content] : files)
                    Write(src + u"\\" + Utf8ToUtf16(name), content);

                CRunTask task(s.code);
                task.AddPath(src);
                std::string targetHost;
                int32_t caseId = 0;
                if (s.code % 10 == 1) {
                    caseId = AddCase(u"案" + tag);
                    int32_t rootId = -1;
                    std::u16string dir = FolderPath(caseId, 0, rootId, true);
                    fs::CreateDirectoryChain(dir);
                    task.SetTargetNode(caseId);
                    targetHost = Host(dir);
                } else {
                    std::u16string out = u"D:\\out" + tag;
                    fs::CreateDirectoryChain(out);
                    task.SetTargetFolder(out);
                    targetHost = Host(out);
                }
                FaultIo io(fault, n, task, Host(srcDir), {targetHost});
                SetCopyIo(&io);
                int32_t state = Run(task);
                SetCopyIo(nullptr);
                links += io.links;
                EXPECT_TRUE(io.early.empty())
                    << "a source went before its copy was whole: " << io.early.front();

                // The target: nothing partial under a final name, no temporary file.
                std::vector<std::string> temps;
                auto target = WithoutTemps(Tree(targetHost), temps);
                EXPECT_TRUE(temps.empty()) << temps.front();
                for (auto& [name, content] : target) {
                    std::string rel = name.substr(name.find('/') + 1);
                    ASSERT_TRUE(files.count(rel)) << name;
                    EXPECT_EQ(content.size(), files.at(rel).size()) << "partial file " << name;
                    EXPECT_TRUE(content == files.at(rel)) << "wrong content " << name;
                }
                // The source: whole, or (a move) gone with its copy in place.
                auto source = Tree(Host(src));
                for (auto& [name, content] : files) {
                    if (auto it = source.find(name); it != source.end())
                        EXPECT_TRUE(it->second == content) << "source changed " << name;
                    else
                        EXPECT_TRUE(move && target.count("set/" + name)) << "source lost " << name;
                }

                if (!io.Fired()) {
                    EXPECT_EQ(state, kRunFinished);
                    break; // past the last step of this kind
                }
                // The row's message.
                std::u16string status = task.Row(0).status;
                const bool tolerated = fault == Fault::kCrossDevice && move && state == kRunFinished;
                if (!tolerated) {
                    EXPECT_EQ(state, kRunFailed);
                    std::u16string expected;
                    switch (fault) {
                    case Fault::kCancel:
                        expected = kRunCancelled;
                        break;
                    case Fault::kIoError:
                        expected = Format16(
                            move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 29);
                        break;
                    case Fault::kDiskFull:
                        expected = Format16(
                            move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 112);
                        break;
                    case Fault::kCrossDevice:
                        expected = Format16(
                            move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 17);
                        break;
                    }
                    EXPECT_EQ(Utf16ToUtf8(status), Utf16ToUtf8(expected));
                    // The retry completes.
                    ASSERT_EQ(Execute(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
                }
                std::vector<std::string> after;
                auto done = WithoutTemps(Tree(targetHost), after);
                std::map<std::string, std::string> expected;
                for (auto& [name, content] : files)
                    expected["set/" + name] = content;
                EXPECT_TRUE(done == expected) << "the target after the retry differs";
                EXPECT_TRUE(after.empty());
                if (move) {
                    EXPECT_TRUE(Tree(Host(src)).empty()) << "a moved source stays";
                }
                // One node per folder and file, none twice.
                if (caseId > 0) {
                    EXPECT_EQ(db.CountSubtree(caseId, true), 6);
                }
                if (HasFailure())
                    return;
            }
        }
    }
    // The copies went through unnamed files (the file systems here have
    // them), so the faults above reached that path.
    EXPECT_GT(links, 0);
}
