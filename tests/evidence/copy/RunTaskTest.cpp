// Copy, move and delete tasks run without a window: node creation and
// unique names, companions, free-space checks, deletes and their messages,
// cancel and the retry that does only what failed.

#include "RunFixture.h"

#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "support/Sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vel;
using namespace vel::evd;
using vel::evd::test::RunTest;

namespace {

// Children are ordered by NAME. The expected lists below are ascending, for example "clip -
// 副本(1).mp4" before "clip - 副本.mp4" because '(' sorts before '.'.
std::vector<EVD_FILE_INFO> Children(int32_t parent)
{
    EVD_SEARCH_FILTER f;
    f.parentId = parent;
    f.order[0] = {u"NAME", true};
    std::vector<EVD_FILE_INFO> out;
    CEVDSqliteDb::Instance().QueryNodes(f, out, true);
    return out;
}

std::vector<std::u16string> Names(const std::vector<EVD_FILE_INFO>& nodes)
{
    std::vector<std::u16string> out;
    for (auto& n : nodes)
        out.push_back(n.NAME);
    return out;
}

// FolderPath writes to `root`, which is discarded; only the node's on-disk folder is kept.
std::u16string Folder(int32_t id)
{
    int32_t root = -1;
    return FolderPath(id, 0, root, true);
}

std::vector<std::u16string> Statuses(const CRunTask& task)
{
    std::vector<std::u16string> out;
    for (auto& r : task.Rows())
        out.push_back(r.status);
    return out;
}

// The case nodes named `name` (cases live under year groups).
std::vector<EVD_FILE_INFO> CasesNamed(const std::u16string& name)
{
    // The filter uses kind and exact name but no parent, so the search finds the case at whatever
    // depth it sits.
    EVD_SEARCH_FILTER f;
    f.kind = kKindCase;
    f.exactName = name;
    std::vector<EVD_FILE_INFO> out;
    CEVDSqliteDb::Instance().QueryNodes(f, out, true);
    return out;
}

} // namespace

// The valid codes are 11–16, 21–26, 31 and 32. Each neighbour just outside a range, plus 0, is
// rejected, and a task built with an invalid code refuses to prepare.
TEST(RunCodes, CaptionsByOperation)
{
    for (int32_t code : {11, 12, 13, 14, 15, 16})
        EXPECT_EQ(RunCaption(code), u"添加") << code;
    for (int32_t code : {21, 22, 23, 24, 25, 26})
        EXPECT_EQ(RunCaption(code), u"移动") << code;
    EXPECT_EQ(RunCaption(31), u"删除");
    EXPECT_EQ(RunCaption(32), u"删除");
    for (int32_t code : {0, 10, 17, 20, 27, 30, 33})
        EXPECT_FALSE(IsRunCode(code)) << code;
    CRunTask bad(17);
    EXPECT_FALSE(bad.StartPrepare());
}

// A case named 现场 already exists, so the dropped folder becomes 现场(1). filesAll is 2 (a.mp4 and
// b.jpg) because the _first.jpg and .xml companions and the .evd folder are not counted.
TEST_F(RunTest, AFolderTreeDroppedOnTheTopBecomesOneNumberedCaseWithoutHiddenCompanions)
{
    AddCase(u"现场");
    Write(u"D:\\in\\现场\\a.mp4", "video");
    Write(u"D:\\in\\现场\\a.mp4_first.jpg", "first frame");
    Write(u"D:\\in\\现场\\sub\\b.jpg", "picture");
    Write(u"D:\\in\\现场\\sub\\b.jpg.xml", "<desc/>");
    Write(u"D:\\in\\现场\\.evd\\case.xml", "<case/>");
    // The Write above already created .evd, and the call on that existing directory is expected to
    // return 183.
    ASSERT_EQ(fs::CreateDirectoryChain(u"D:\\in\\现场\\.evd"), 183u);

    CRunTask task(kRunAddPathsToNode);
    task.AddPath(u"D:\\in\\现场");
    task.SetTargetNode(0);
    ASSERT_EQ(Prepare(task), kRunPrepared);
    ASSERT_EQ(task.RowCount(), 1u);
    EXPECT_EQ(task.Row(0).kind, kKindFolder);
    EXPECT_EQ(task.Row(0).filesAll, 2) << "companions are not counted";
    ASSERT_EQ(Execute(task), kRunFinished);
    EXPECT_EQ(Statuses(task), std::vector<std::u16string>{u"OK"});

    auto made = CasesNamed(u"现场(1)");
    ASSERT_EQ(made.size(), 1u) << "the taken name gets a number";
    EXPECT_EQ(Names(Children(made[0].ID)), (std::vector<std::u16string>{u"a.mp4", u"sub"}));
    // Index 1 is "sub", because the names sort as "a.mp4", "sub".
    auto sub = Children(made[0].ID)[1];
    EXPECT_EQ(sub.EVDFILETYPE, kKindFolder);
    EXPECT_EQ(Names(Children(sub.ID)), std::vector<std::u16string>{u"b.jpg"});

    // On disk: the files with their companions, no companion directory.
    auto tree = Tree(Host(Folder(made[0].ID)));
    // The .evd directory and its case.xml are absent from the copy, while every companion is
    // present.
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"a.mp4", "video"},
                                                        {"a.mp4_first.jpg", "first frame"},
                                                        {"sub/b.jpg", "picture"},
                                                        {"sub/b.jpg.xml", "<desc/>"}}));
    // The source is untouched by a copy.
    EXPECT_EQ(Tree(Host(u"D:\\in\\现场")).size(), 5u);
}

// Each round copies the same node into its own parent. The first round makes "clip - 副本.mp4" and
// the second "clip - 副本(1).mp4", and the companion file follows the new name.
TEST_F(RunTest, AFileNodeCopiedIntoItsOwnParentGetsTheCopySuffix)
{
    int32_t c = AddCase(u"盗窃案");
    Write(Folder(c) + u"\\clip.mp4", "frames");
    Write(Folder(c) + u"\\clip.mp4_first.jpg", "first");
    int32_t v = AddFile(c, u"clip.mp4");

    for (int round = 0; round < 2; ++round) {
        CRunTask task(kRunAddNodesToNode);
        task.AddNode(Node(v));
        task.SetTargetNode(c);
        ASSERT_EQ(Run(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
    }
    EXPECT_EQ(Names(Children(c)),
              (std::vector<std::u16string>{u"clip - 副本(1).mp4", u"clip - 副本.mp4", u"clip.mp4"}));
    EXPECT_EQ(Read(Folder(c) + u"\\clip - 副本.mp4"), "frames");
    EXPECT_EQ(Read(Folder(c) + u"\\clip - 副本.mp4_first.jpg"), "first");

    // Into another folder no suffix is needed.
    int32_t other = AddFolder(c, u"其他");
    CRunTask task(kRunAddNodesToNode);
    task.AddNode(Node(v));
    task.SetTargetNode(other);
    ASSERT_EQ(Run(task), kRunFinished);
    EXPECT_EQ(Names(Children(other)), std::vector<std::u16string>{u"clip.mp4"});
}

// Moving f into its descendant 内 is refused. Moving p into its current parent finishes with
// nothing changed. Moving f to another case carries the subtree, files and companions along. After
// the move, GetNode no longer finds the old id p.
TEST_F(RunTest, NodesMoveIntoAnotherNodeAndNeverIntoThemselves)
{
    int32_t c = AddCase(u"案一");
    int32_t f = AddFolder(c, u"现场");
    Write(Folder(f) + u"\\p.jpg", "pic");
    Write(Folder(f) + u"\\p.jpg.xml", "desc");
    int32_t p = AddFile(f, u"p.jpg", kKindPicture);
    int32_t inner = AddFolder(f, u"内");

    {
        CRunTask task(kRunMoveNodesToNode);
        task.AddNode(Node(f));
        task.SetTargetNode(inner);
        ASSERT_EQ(Run(task), kRunFailed);
        EXPECT_EQ(task.Row(0).status, kRunIntoItself);
    }
    {
        // Into its own parent: nothing to do.
        CRunTask task(kRunMoveNodesToNode);
        task.AddNode(Node(p));
        task.SetTargetNode(f);
        ASSERT_EQ(Run(task), kRunFinished);
        EXPECT_EQ(Names(Children(f)), (std::vector<std::u16string>{u"p.jpg", u"内"}));
    }
    int32_t c2 = AddCase(u"案二");
    CRunTask task(kRunMoveNodesToNode);
    task.AddNode(Node(f));
    task.SetTargetNode(c2);
    ASSERT_EQ(Run(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
    EXPECT_TRUE(Children(c).empty());
    auto moved = Children(c2);
    ASSERT_EQ(Names(moved), std::vector<std::u16string>{u"现场"});
    EXPECT_EQ(Names(Children(moved[0].ID)), (std::vector<std::u16string>{u"p.jpg", u"内"}));
    EXPECT_EQ(Read(Folder(moved[0].ID) + u"\\p.jpg"), "pic");
    EXPECT_EQ(Read(Folder(moved[0].ID) + u"\\p.jpg.xml"), "desc");
    EXPECT_FALSE(Exists(Folder(c) + u"\\现场\\p.jpg"));
    EVD_FILE_INFO gone;
    EXPECT_FALSE(db.GetNode(p, gone, true));
}

// Of the four paths the missing one is dropped, so `task` has three rows. It executes only after
// toOut has run, and toOut writes to D:\out alone. In D:\out both names are taken, so the copies
// become a(1).txt and d(1) and the existing files stay. For target D:\src\d, a.txt copies, but d
// (the target itself) and src (its ancestor) are refused.
TEST_F(RunTest, DiskFolderTargetsNumberTakenNamesAndRefuseTheirOwnSubfolders)
{
    Write(u"D:\\src\\a.txt", "new a");
    Write(u"D:\\src\\d\\x.txt", "x");
    Write(u"D:\\out\\a.txt", "old a");
    Write(u"D:\\out\\d\\keep.txt", "keep");

    CRunTask task(kRunAddPathsToFolder);
    task.AddPath(u"D:\\src\\a.txt");
    task.AddPath(u"D:\\src\\d");
    task.AddPath(u"D:\\src");
    task.AddPath(u"D:\\src\\missing.txt");
    task.SetTargetFolder(u"D:\\src\\d");
    ASSERT_EQ(Prepare(task), kRunPrepared);
    EXPECT_EQ(task.RowCount(), 3u) << "a path that does not exist is left out";

    CRunTask toOut(kRunAddPathsToFolder);
    toOut.AddPath(u"D:\\src\\a.txt");
    toOut.AddPath(u"D:\\src\\d");
    toOut.SetTargetFolder(u"D:\\out");
    ASSERT_EQ(Run(toOut), kRunFinished);
    EXPECT_EQ(Tree(Host(u"D:\\out")),
              (std::map<std::string, std::string>{
                  {"a.txt", "old a"}, {"a(1).txt", "new a"}, {"d/keep.txt", "keep"}, {"d(1)/x.txt", "x"}}));

    ASSERT_EQ(Execute(task), kRunFailed);
    EXPECT_EQ(Statuses(task), (std::vector<std::u16string>{u"OK", kRunIntoItself, kRunIntoItself}));
}

TEST_F(RunTest, ADeepTreeCopiesWholeIntoAFolderAndIntoTheLibrary)
{
    // More folders than the task keeps open at once (it lets the oldest go
    // past a few dozen), their names differing from their parents' in case.
    std::map<std::string, std::string> expected;
    // The tree is 40 levels deep. Each level has fN.txt and sideN.txt and then descends into subN
    // or SubN, and `expected` records each file under its path relative to tree.
    std::u16string dir = u"D:\\src\\tree";
    std::string rel;
    for (int i = 0; i < 40; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        Write(dir + u"\\" + Utf8ToUtf16(name), name);
        expected[rel + name] = name;
        std::string sub = (i % 2 ? "Sub" : "sub") + std::to_string(i);
        Write(dir + u"\\side" + Utf8ToUtf16(std::to_string(i)) + u".txt", "side");
        expected[rel + "side" + std::to_string(i) + ".txt"] = "side";
        dir += u"\\" + Utf8ToUtf16(sub);
        rel += sub + "/";
    }
    int32_t c = AddCase(u"案");
    fs::CreateDirectoryChain(u"D:\\out");
    // Both targets are set on every task; the target checked afterwards depends on the code,
    // folder or library node.
    for (int32_t code : {kRunAddPathsToFolder, kRunAddPathsToNode}) {
        SCOPED_TRACE(code);
        CRunTask task(code);
        task.AddPath(u"D:\\src\\tree");
        task.SetTargetFolder(u"D:\\out");
        task.SetTargetNode(c);
        ASSERT_EQ(Run(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
        std::u16string target = code == kRunAddPathsToFolder ? u"D:\\out\\tree" : Folder(c) + u"\\tree";
        EXPECT_EQ(Tree(Host(target)), expected);
    }
}

TEST_F(RunTest, TemporaryFilesOfAKilledCopyGoWhenATaskNextCopiesIntoTheirFolder)
{
    // A process that has ended (as one killed in a copy has).
    pid_t child = fork();
    // A child that exits at once and is reaped leaves the pid of an ended process, which stands
    // for one killed in a copy.
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    int32_t c = AddCase(u"案");
    fs::CreateDirectoryChain(Folder(c));
    Write(u"D:\\src\\a.txt", "a");
    for (std::u16string dir : {std::u16string(u"D:\\out"), Folder(c)}) {
        SCOPED_TRACE(Utf16ToUtf8(dir));
        // The file named with the dead pid must go. ".~mine.vcopy" has no pid part and must stay,
        // and this holds both in a disk folder and in a library folder.
        Write(dir + u"\\.~a.txt." + Utf8ToUtf16(dead) + u"-7.vcopy", "partial");
        Write(dir + u"\\.~mine.vcopy", "a person's file");
        CRunTask task(dir == u"D:\\out" ? kRunAddPathsToFolder : kRunAddPathsToNode);
        task.AddPath(u"D:\\src\\a.txt");
        task.SetTargetFolder(dir);
        task.SetTargetNode(c);
        ASSERT_EQ(Run(task), kRunFinished);
        EXPECT_EQ(Tree(Host(dir)),
                  (std::map<std::string, std::string>{{"a.txt", "a"}, {".~mine.vcopy", "a person's file"}}));
    }
}

TEST_F(RunTest, AFullDriveFailsEachFileWithoutTouchingIt)
{
    box->Drive('E');
    Write(u"D:\\src\\big.bin", std::string(3 << 20, 'b'));
    Write(u"D:\\src\\small.bin", "s");
    // E: has 12 MB. The comment below gives the rule as free space above the file size plus 10 MB:
    // 12 is not above 3 + 10, but it is above 0 + 10.
    SetFreeMb({{u'D', 100000}, {u'E', 12}});
    CRunTask task(kRunAddPathsToFolder);
    task.AddPath(u"D:\\src\\big.bin");
    task.AddPath(u"D:\\src\\small.bin");
    task.SetTargetFolder(u"E:\\");
    ASSERT_EQ(Run(task), kRunFailed);
    // 12 MB free is not more than 3 + 10 (big); 0 + 10 leaves room for small.
    EXPECT_EQ(Statuses(task), (std::vector<std::u16string>{kRunDiskFull, u"OK"}));
    EXPECT_EQ(Tree(box->Drive('E')), (std::map<std::string, std::string>{{"small.bin", "s"}}));

    // Files inside a folder learn their size when the copy opens them: the
    // same check, before anything of theirs is written.
    Write(u"D:\\src\\dir\\a.bin", "a");
    // The provider still reports 12 MB after small.bin was written. a.bin (1 byte) fits and is
    // copied, and b.bin (3 MB) fails before any of its data is written.
    Write(u"D:\\src\\dir\\b.bin", std::string(3 << 20, 'b'));
    CRunTask folder(kRunAddPathsToFolder);
    folder.AddPath(u"D:\\src\\dir");
    folder.SetTargetFolder(u"E:\\");
    ASSERT_EQ(Run(folder), kRunFailed);
    EXPECT_EQ(folder.Row(0).status, kRunDiskFull);
    EXPECT_EQ(Tree(box->Drive('E')),
              (std::map<std::string, std::string>{{"small.bin", "s"}, {"dir/a.bin", "a"}}));

    // Only D: has free space now, 5 MB. A 1-byte file needs more than 0 + 10 MB, so a copy into
    // the library on D: fails with the library status instead of the disk one.
    SetFreeMb({{u'D', 5}});
    CRunTask intoLibrary(kRunAddPathsToNode);
    intoLibrary.AddPath(u"D:\\src\\small.bin");
    intoLibrary.SetTargetNode(AddCase(u"案"));
    ASSERT_EQ(Run(intoLibrary), kRunFailed);
    EXPECT_EQ(intoLibrary.Row(0).status, kRunLibraryFull);
}

TEST_F(RunTest, DeletesRemoveNodesFilesCompanionsAndDirectories)
{
    int32_t c = AddCase(u"删");
    int32_t f = AddFolder(c, u"夹");
    Write(Folder(f) + u"\\v.mp4", "v");
    Write(Folder(f) + u"\\v.mp4_first.jpg", "f");
    int32_t v = AddFile(f, u"v.mp4");
    // Even a read-only file inside the case must be deleted.
    fs::SetAttributes(Folder(f) + u"\\v.mp4", fs::kAttrReadOnly);
    Write(Folder(c) + u"\\.evd\\case.xml", "<case/>");
    std::u16string caseDir = Folder(c);

    CRunTask task(kRunDeleteNodes);
    task.AddNode(Node(c));
    ASSERT_EQ(Prepare(task), kRunPrepared);
    // The delete is only prepared here; executing it removes both nodes and the whole case folder,
    // the .evd subfolder included.
    EXPECT_EQ(task.Row(0).filesAll, 3) << "the case and its two nodes";
    EXPECT_EQ(task.State(), kRunPrepared) << "a delete waits to be started";
    ASSERT_EQ(Execute(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
    EVD_FILE_INFO n;
    EXPECT_FALSE(db.GetNode(v, n, true));
    EXPECT_FALSE(db.GetNode(c, n, true));
    EXPECT_FALSE(Exists(caseDir)) << Utf16ToUtf8(caseDir);

    // A directory that holds files the library does not know stays.
    int32_t c2 = AddCase(u"留");
    // foreign.txt has no node, so the case folder cannot be emptied. The row fails, its status
    // starting with the case name, and the file survives.
    Write(Folder(c2) + u"\\foreign.txt", "mine");
    CRunTask keep(kRunDeleteNodes);
    keep.AddNode(Node(c2));
    ASSERT_EQ(Run(keep), kRunFailed);
    EXPECT_EQ(keep.Row(0).status, u"留删除失败,可能包含其他文件。");
    EXPECT_EQ(Read(Folder(c2) + u"\\foreign.txt"), "mine");
}

TEST_F(RunTest, DeletingLocalEntriesTakesDirectoriesWhole)
{
    Write(u"D:\\loc\\d\\e\\f.txt", "f");
    Write(u"D:\\loc\\g.jpg", "g");
    Write(u"D:\\loc\\g.jpg.xml", "desc");
    Write(u"D:\\loc\\stay.txt", "stay");
    CRunTask task(kRunDeleteLocal);
    // The directory entry is taken as a whole tree. The picture entry also takes its g.jpg.xml
    // companion, and stay.txt is left.
    task.AddLocal({u"D:\\loc\\d", u"", 0});
    task.AddLocal({u"D:\\loc\\g.jpg", u"g.jpg", kKindPicture});
    ASSERT_EQ(Run(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status) << Utf16ToUtf8(task.Row(1).status);
    EXPECT_EQ(Tree(Host(u"D:\\loc")), (std::map<std::string, std::string>{{"stay.txt", "stay"}}));

    // A file the process may not remove reports its name (for root, whom a
    // read-only folder does not stop, an immutable file).
    Write(u"D:\\ro\\x.txt", "x");
    std::string file = Host(u"D:\\ro\\x.txt");
    // Root ignores a read-only folder, so for root the file is made immutable instead. Elsewhere
    // the folder becomes 0555 so the file cannot be unlinked. Both are undone before the status
    // check, so a failing expectation cannot leave the sandbox undeletable.
    bool immutable = geteuid() == 0;
    if (immutable && vel::test::RunCommand("chattr +i '" + file + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no immutable files here";
    if (!immutable)
        chmod(Host(u"D:\\ro").c_str(), 0555);
    CRunTask ro(kRunDeleteLocal);
    ro.AddLocal({u"D:\\ro\\x.txt", u"", 0});
    EXPECT_EQ(Run(ro), kRunFailed);
    if (immutable)
        vel::test::RunCommand("chattr -i '" + file + "'");
    else
        chmod(Host(u"D:\\ro").c_str(), 0755);
    EXPECT_EQ(ro.Row(0).status, u"x.txt删除失败，可能只读或被其他程序使用。");
}

TEST_F(RunTest, MovesAcrossVolumesKeepTheSourceUntilTheCopyIsVerified)
{
    // E: on another file system when the machine has one.
    std::string other = "/dev/shm/vel-run-" + std::to_string(getpid());
    // The test runs only when /dev/shm is on a different device from D:. E: is pointed there
    // through VEL_DRIVE_E, so the move has to copy, verify and then remove the source, not rename
    // it.
    struct stat a, b;
    if (stat("/dev/shm", &a) != 0 || stat(box->Drive('D').c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    std::filesystem::create_directories(other);
    setenv("VEL_DRIVE_E", other.c_str(), 1);
    Write(u"E:\\in\\v.mp4", std::string(5 << 20, 'v'));
    Write(u"E:\\in\\v.mp4_first.jpg", "first");
    Write(u"E:\\in\\n.txt", "note");
    int32_t c = AddCase(u"移");
    CRunTask task(kRunMovePathsToNode);
    task.AddPath(u"E:\\in");
    task.SetTargetNode(c);
    ASSERT_EQ(Run(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
    auto in = Children(c);
    ASSERT_EQ(Names(in), std::vector<std::u16string>{u"in"});
    EXPECT_EQ(Tree(Host(Folder(in[0].ID))),
              (std::map<std::string, std::string>{
                  {"v.mp4", std::string(5 << 20, 'v')}, {"v.mp4_first.jpg", "first"}, {"n.txt", "note"}}));
    EXPECT_FALSE(Exists(u"E:\\in")) << "the emptied source folder goes too";
    std::filesystem::remove_all(other);
}

TEST_F(RunTest, NodesCopyAndMoveToADiskFolder)
{
    int32_t c = AddCase(u"出");
    int32_t f = AddFolder(c, u"夹");
    Write(Folder(f) + u"\\a.mp4", "a");
    Write(Folder(f) + u"\\a.mp4_first.jpg", "af");
    AddFile(f, u"a.mp4");
    Write(u"D:\\out\\夹\\old.txt", "old");

    CRunTask copy(kRunAddNodesToFolder);
    copy.AddNode(Node(c));
    copy.SetTargetFolder(u"D:\\out");
    ASSERT_EQ(Run(copy), kRunFinished);
    EXPECT_EQ(Tree(Host(u"D:\\out")),
              (std::map<std::string, std::string>{
                  {"出/夹/a.mp4", "a"}, {"出/夹/a.mp4_first.jpg", "af"}, {"夹/old.txt", "old"}}));

    CRunTask move(kRunMoveNodesToFolder);
    move.AddNode(Node(f));
    move.SetTargetFolder(u"D:\\out");
    ASSERT_EQ(Run(move), kRunFinished);
    EXPECT_EQ(Read(u"D:\\out\\夹(1)\\a.mp4"), "a");
    EXPECT_TRUE(Children(c).empty());
    EXPECT_FALSE(Exists(Folder(c) + u"\\夹\\a.mp4"));
}

// Cancels the task after its Nth block of file data.
class CancelAtBlock : public CopyIo
{
public:
    // Cancel is requested just before the Nth block, yet that block is still copied. The copy
    // stops afterwards.
    CancelAtBlock(CRunTask& task, int n) : m_task(task), m_n(n) {}
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        if (++m_blocks == m_n)
            m_task.Cancel();
        return CopyIo::CopyRange(in, out, n);
    }

private:
    CRunTask& m_task;
    int m_n;
    int m_blocks = 0;
};

// Cancelling inside 1.bin ends row 0 as cancelled, and row 1 never starts, so its status stays
// empty. The folder node "in" exists but is empty both on disk and in the library. The retry
// reuses that node instead of numbering a new one, runs only unfinished work, and counts 2 files
// done for row 0.
TEST_F(RunTest, CancelEndsTheRowAndARetryDoesOnlyWhatIsNotDone)
{
    Write(u"D:\\in\\1.bin", std::string(9 << 20, '1')); // three blocks
    Write(u"D:\\in\\2.bin", "two");
    Write(u"D:\\in3.bin", "three");
    int32_t c = AddCase(u"续");
    CRunTask task(kRunAddPathsToNode);
    task.AddPath(u"D:\\in");
    task.AddPath(u"D:\\in3.bin");
    task.SetTargetNode(c);
    CancelAtBlock cancel(task, 2);
    SetCopyIo(&cancel);
    ASSERT_EQ(Run(task), kRunFailed);
    SetCopyIo(nullptr);
    EXPECT_EQ(Statuses(task), (std::vector<std::u16string>{kRunCancelled, u""}));
    EXPECT_GT(task.FailureCount(), 0);
    // Nothing half-copied under a final name, no temporary file left.
    auto in = Children(c);
    ASSERT_EQ(Names(in), std::vector<std::u16string>{u"in"});
    EXPECT_TRUE(Tree(Host(Folder(in[0].ID))).empty());
    EXPECT_TRUE(Children(in[0].ID).empty());

    ASSERT_EQ(Execute(task), kRunFinished);
    EXPECT_EQ(Statuses(task), (std::vector<std::u16string>{u"OK", u"OK"}));
    EXPECT_EQ(Names(Children(c)), (std::vector<std::u16string>{u"in", u"in3.bin"})) << "the folder is reused";
    EXPECT_EQ(Names(Children(in[0].ID)), (std::vector<std::u16string>{u"1.bin", u"2.bin"}));
    EXPECT_EQ(task.Row(0).filesDone, 2);

    // A second retry of a finished task is refused.
    EXPECT_FALSE(task.StartExecute());
}

// Fails (or cancels the task at) the copy of one named source file, from
// whichever thread copies it.
class FailOneFile : public CopyIo
{
public:
    // The source is identified by resolving /proc/self/fd/<in>. readlink does not terminate the
    // string, so it is built from len, and a failed readlink gives "". The "/" prefix makes the
    // match cover a whole file name, so "/f00.dat" does not match "af00.dat". A match fails the
    // block with EIO, or cancels the task and lets the block through.
    FailOneFile(CRunTask& task, std::string name, bool cancel)
        : m_task(task), m_name(std::move(name)), m_cancel(cancel)
    {
    }
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        char link[64], path[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", in);
        ssize_t len = readlink(link, path, sizeof path - 1);
        std::string source(path, size_t(std::max<ssize_t>(len, 0)));
        if (source.ends_with("/" + m_name)) {
            if (!m_cancel) {
                errno = EIO;
                return -1;
            }
            m_task.Cancel(); // the block goes through; the copy stops after it
        }
        return CopyIo::CopyRange(in, out, n);
    }

private:
    CRunTask& m_task;
    const std::string m_name;
    const bool m_cancel;
};

TEST_F(RunTest, AFolderOfSmallFilesFailsAtOneFileKeepsWhatIsCopiedAndARetryCopiesOnlyTheRest)
{
    // Many small files (copied on two threads) with one of several blocks
    // among them (copied by the worker alone, with its progress).
    std::map<std::string, std::string> files;
    // `files` and `order` are in map order, so f20.dat comes before f20big.dat ('.' sorts before
    // 'b'). That gives 41 files: 40 of 100–139 bytes and one of a little over two blocks.
    std::vector<std::string> order;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.dat", i);
        files[name] = std::string(size_t(100 + i), char('a' + i % 26));
        if (i == 20)
            files["f20big.dat"] = std::string(2 * kCopyBlock + 5, 'B');
    }
    for (auto& [name, content] : files) {
        Write(u"D:\\src\\set\\" + Utf8ToUtf16(name), content);
        order.push_back(name);
    }
    struct Case
    {
        const char* failing;
        bool cancel;
    } cases[] = {{"f00.dat", false}, {"f13.dat", false},   {"f20big.dat", false}, {"f39.dat", false},
                 {"f05.dat", true},  {"f20big.dat", true}, {"f30.dat", true}};
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.failing) + (k.cancel ? ", cancelled" : ", I/O error"));
        // Each case uses a fresh folder D:\outN, so one round's partial copy cannot satisfy the
        // next round's checks.
        std::u16string out = u"D:\\out" + ToString16(++round);
        fs::CreateDirectoryChain(out);
        CRunTask task(kRunAddPathsToFolder);
        task.AddPath(u"D:\\src\\set");
        task.SetTargetFolder(out);
        FailOneFile fault(task, k.failing, k.cancel);
        SetCopyIo(&fault);
        ASSERT_EQ(Run(task), kRunFailed);
        SetCopyIo(nullptr);
        EXPECT_EQ(Utf16ToUtf8(task.Row(0).status),
                  Utf16ToUtf8(k.cancel ? std::u16string(kRunCancelled)
                                       : Format16(u"复制文件失败，错误号：%d！", 29)));
        // Only whole files under their own names; the failing one is not
        // there, and (an I/O error ends nothing else) every file before it is.
        auto copied = Tree(Host(out + u"\\set"));
        EXPECT_FALSE(copied.count(k.failing));
        for (auto& [name, content] : copied)
            EXPECT_TRUE(files.count(name) && files.at(name) == content) << name;
        // This check runs only for I/O errors. It walks sorted order up to the failing file, which
        // is always in `order`, so the loop ends there.
        for (size_t i = 0; !k.cancel && order[i] != k.failing; ++i)
            EXPECT_TRUE(copied.count(order[i])) << order[i];
        EXPECT_EQ(task.Row(0).filesDone, int64_t(copied.size())) << "every copied file counts";

        // The retry copies only the rest: no file twice, none numbered.
        ASSERT_EQ(Execute(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
        // After the retry the tree must equal `files` exactly, which rules out any file copied
        // twice under a numbered name.
        EXPECT_TRUE(Tree(Host(out + u"\\set")) == files);
        EXPECT_EQ(task.Row(0).filesDone, int64_t(files.size()));
    }
}

TEST_F(RunTest, CompanionsTravelWithTheirFilesWhenAFolderIsCopiedToAFolder)
{
    // Files with companions among plain ones (the plain ones go through the
    // copy lane, those with companions one at a time).
    const std::map<std::string, std::string> files = {{"a.mp4", "video"},      {"a.mp4_first.jpg", "frame"},
                                                      {"P.jpg", "picture"},    {"P.jpg.xml", "<desc/>"},
                                                      {"P_src.jpg", "source"}, {"x.txt", "x"},
                                                      {"y.txt", "y"},          {"z.txt", "z"}};
    // The map holds eight files, but only five count: a.mp4, P.jpg and the three .txt files. The
    // _first.jpg, .xml and _src.jpg files are companions.
    for (auto& [name, content] : files)
        Write(u"D:\\src\\set\\" + Utf8ToUtf16(name), content);
    CRunTask task(kRunAddPathsToFolder);
    task.AddPath(u"D:\\src\\set");
    task.SetTargetFolder(u"D:\\out");
    fs::CreateDirectoryChain(u"D:\\out");
    ASSERT_EQ(Run(task), kRunFinished) << Utf16ToUtf8(task.Row(0).status);
    EXPECT_TRUE(Tree(Host(u"D:\\out\\set")) == files);
    EXPECT_EQ(task.Row(0).filesDone, 5) << "companions are not counted";
}

TEST_F(RunTest, ThePreparationCountsEveryFileOfABigFolderOnce)
{
    // Enough files for the listing to ask their sizes on two threads; a link
    // to a file counts as the file, a dangling one not at all.
    uint64_t bytes = 0;
    // The sizes 1..700 sum to 245350 bytes. With sub/inner.txt (50) and link.txt counted as
    // f700.txt (700), that makes 702 files, while the dangling link adds neither a file nor bytes.
    for (int i = 1; i <= 700; ++i) {
        Write(u"D:\\big\\f" + ToString16(i) + u".txt", std::string(size_t(i), 'x'));
        bytes += uint64_t(i);
    }
    Write(u"D:\\big\\sub\\inner.txt", std::string(50, 'y'));
    ASSERT_EQ(symlink((Host(u"D:\\big\\f700.txt")).c_str(), Host(u"D:\\big\\link.txt").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/file", Host(u"D:\\big\\dangling.txt").c_str()), 0);
    CRunTask task(kRunAddPathsToFolder);
    task.AddPath(u"D:\\big");
    task.SetTargetFolder(u"D:\\out");
    ASSERT_EQ(Prepare(task), kRunPrepared);
    ASSERT_EQ(task.RowCount(), 1u);
    EXPECT_EQ(task.Row(0).filesAll, 702);
    EXPECT_EQ(task.Row(0).sizeText, RunSizeText(bytes + 50 + 700));
}

TEST(RunSizes, TextsDropTrailingZeros)
{
    struct Case
    {
        uint64_t bytes;
        std::u16string text;
    } cases[] = {{0, u"0 B"},
                 {1023, u"1023 B"},
                 {1024, u"1 KB"},
                 {1536, u"1.5 KB"},
                 {uint64_t(3) << 20, u"3 MB"},
                 {uint64_t(5) << 30, u"5 GB"}};
    // The cases show 1023 staying in bytes, 1024 becoming "1 KB", 1536 (1.5 × 1024) keeping one
    // decimal, and whole MB or GB values having no ".0".
    for (auto& c : cases)
        EXPECT_EQ(RunSizeText(c.bytes), c.text) << c.bytes;
}
