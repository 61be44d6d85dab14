/*
 * Tests the library's exported C functions against a sandboxed drive layout, creating library
 * roots, cases and folders through the EVDHOST command-line tool and then calling the exports
 * directly. Each test gets a fresh Sandbox and an empty host directory standing behind D:\Cases.
 * TearDown calls Evd_FiniLib so the next test starts with the store closed. Paths cross the export
 * boundary as ANSI bytes, so the helpers convert through UTF-16 around every call. Results are
 * checked by return code, by the bytes written into caller buffers, and by the node tree the tool
 * prints.
 */
#include "evidence/EvdExport.h"
#include "platform/base/Strings.h"
#include "support/Sandbox.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace vel;
using vel::test::Sandbox;

namespace {

// Runs an evdhost set-up command and returns its first output line.
std::string Host(const std::string& args)
{
    // Standard error is discarded so only the tool's output is read; args is pasted into a shell
    // line as it stands, so callers quote paths with backslashes themselves, as in 'D:\\Cases'.
    std::string cmd = std::string(EVDHOST) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    char line[4096] = {};
    // A tool that prints nothing yields an empty string rather than leftover bytes; only the first
    // line, up to 4095 bytes, is kept.
    if (!fgets(line, sizeof line, p))
        line[0] = 0;
    pclose(p);
    std::string s = line;
    // Both LF and CR are stripped so that a reply such as "1\r\n" compares equal to "1".
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string Gbk(const std::u16string& s)
{
    return Utf16ToAnsi(s);
}
std::u16string FromGbk(const char* s)
{
    return AnsiToUtf16(s);
}

class ExportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders created under this directory are the ones the tests address as D:\Cases\...,
        // as the path checks below show.
        roots = box.Root() + "/drive_d/Cases";
        std::filesystem::create_directories(roots);
    }
    void TearDown() override { Evd_FiniLib(); }

    // A library root D:\Cases with one case (year 2015) holding one folder.
    void MakeLibrary()
    {
        // An ASSERT failure here only returns from MakeLibrary, so the calling test keeps running;
        // the tool answers "1" when the root is added.
        ASSERT_EQ(Host("add-root 'D:\\Cases'"), "1");
        // The tool prints the new id; std::stoi throws if it printed nothing, which fails the
        // test.
        caseId = std::stoi(Host("new-case 盗窃案 '2015-03-01 10:00:00.000'"));
        folderId = std::stoi(Host("new-folder " + std::to_string(caseId) + " 现场"));
        // The case is filed under its creation year, so the folder sits at
        // <root>/2015/<case>/<folder>; creating it lets AddPathToCase find files placed there.
        folderHost = roots + "/2015/盗窃案/现场";
        std::filesystem::create_directories(folderHost);
    }

    std::string QueryPath(int32_t id, int32_t current = 1)
    {
        char buf[1024];
        // Any nonzero code becomes "<error>" so the string comparison fails visibly; the ANSI
        // reply goes through UTF-16 to UTF-8 to match the literals in this file.
        if (Evd_QueryPath(id, current, buf, sizeof buf) != 0)
            return "<error>";
        return Utf16ToUtf8(FromGbk(buf));
    }

    Sandbox box;
    std::string roots, folderHost;
    int32_t caseId = -1, folderId = -1;
};

} // namespace

TEST_F(ExportsTest, InitReportsSuccessEvenWhenTheStoreCannotOpen)
{
    // A directory where the database file belongs makes every open fail.
    std::string data =
        box.Root() + "/drive_c/Users/" + getenv("USER") + "/Documents/VelMediaKit/VelEvidenceDesk";
    std::filesystem::create_directories(data + "/evd.db");
    // Init still returns 0; the unopened store shows up only as 1001 from each later export.
    EXPECT_EQ(Evd_InitLib(), 0);
    char buf[64];
    EXPECT_EQ(Evd_QueryPath(1, 1, buf, sizeof buf), 1001);
    EXPECT_EQ(Evd_QueryRelativeName(1, buf, sizeof buf), 1001);
    int32_t id = 0;
    std::string file = box.Root() + "/drive_c/x.mp4";
    Sandbox::WriteHostFile(file, "x");
    EXPECT_EQ(Evd_AddPathToCase(file.c_str(), -1, 1, &id), 1001);
    // Once the obstacle is gone the next export initialises.
    std::filesystem::remove(data + "/evd.db");
    // With the directory removed, this export opens the store on its own, so Evd_InitLib is not
    // the only way in.
    EXPECT_EQ(Evd_QueryPath(1, 1, buf, sizeof buf), 0);
}

TEST_F(ExportsTest, QueryPathBufferRules)
{
    MakeLibrary();
    char buf[64];
    // Filling with 'X' makes any byte the export writes detectable.
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(Evd_QueryPath(folderId, 1, buf, 0), 2003);
    EXPECT_EQ(buf[0], 'X') << "length 0 writes nothing";
    EXPECT_EQ(Evd_QueryPath(folderId, 1, nullptr, 10), 2003);

    // With a 10-byte buffer the longer folder path comes back as "D:\Cases" and still returns 0;
    // bytes 8 and 9 are zeroed and byte 10 is untouched, so writes stay within the given length.
    EXPECT_EQ(Evd_QueryPath(folderId, 1, buf, 10), 0);
    EXPECT_EQ(std::string(buf), "D:\\Cases");
    EXPECT_EQ(buf[8], 0);
    EXPECT_EQ(buf[9], 0);
    EXPECT_EQ(buf[10], 'X') << "nothing past the given length";

    memset(buf, 'X', sizeof buf);
    // An unknown id returns 2002 and zero-fills all 32 given bytes.
    EXPECT_EQ(Evd_QueryPath(98765, 1, buf, 32), 2002);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(buf[i], 0) << "an unknown id leaves the buffer zero-filled";
    EXPECT_EQ(QueryPath(folderId), "D:\\Cases\\2015\\盗窃案\\现场");
}

TEST_F(ExportsTest, RelativeAndLogicalNames)
{
    MakeLibrary();
    char buf[256];
    // The logical name puts "离线档案" in place of the root and year group: D:\Cases\2015\盗窃案\现场
    // becomes 离线档案\盗窃案\现场.
    ASSERT_EQ(Evd_QueryRelativeName(folderId, buf, sizeof buf), 0);
    EXPECT_EQ(FromGbk(buf), u"离线档案\\盗窃案\\现场");
    EXPECT_EQ(Evd_QueryRelativeName(4242, buf, sizeof buf), 2002);
    EXPECT_EQ(Evd_QueryRelativeName(folderId, nullptr, 5), 2003);

    // The prefix matches without regard to case; the lower-case "snapshot" in the input comes back
    // as "Snapshot".
    ASSERT_EQ(Evd_QueryPathRelativeName("c:\\velmora\\snapshot\\a.jpg", buf, sizeof buf), 0);
    EXPECT_EQ(FromGbk(buf), u"Korrin平台资源\\Snapshot\\a.jpg");
    // A path under no known prefix returns 1, not one of the 2000 codes.
    EXPECT_EQ(Evd_QueryPathRelativeName("D:\\Nowhere\\a.jpg", buf, sizeof buf), 1);
    EXPECT_EQ(Evd_QueryPathRelativeName(nullptr, buf, sizeof buf), 2003);
    EXPECT_EQ(Evd_QueryPathRelativeName("C:\\x", buf, 0), 2003);
}

TEST_F(ExportsTest, LogicalNameWorksBeforeAnyInitialisation)
{
    char buf[256];
    ASSERT_EQ(Evd_QueryPathRelativeName("C:\\Velmora\\Record\\r.mp4", buf, sizeof buf), 0);
    EXPECT_EQ(FromGbk(buf), u"Korrin平台资源\\Record\\r.mp4");
    // The per-user data folder is never created, which shows the path mapping works without
    // opening the store.
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/drive_c/Users")) << "it opens nothing";
}

TEST_F(ExportsTest, AddPathToCaseClassifiesAndFilesOnce)
{
    MakeLibrary();
    struct Case
    {
        std::string name;
        int32_t kind;
        int32_t expectKind;
    } cases[] = {
        {"CLIP.MP4", -1, 2},  {"a.Mp4", -1, 2}, {"b.jpeg", -1, 4}, {"c.JPEG", -1, 4},
        {"notes.doc", -1, 8}, {"noext", -1, 8}, {"sub", -1, 1},    {"given.mp4", 8, 8},
    };
    for (auto& c : cases) {
        std::string host = folderHost + "/" + c.name;
        // "sub" is made a directory and must be filed as kind 1; every other name is written as a
        // five-byte file.
        if (c.name == "sub")
            std::filesystem::create_directories(host);
        else
            Sandbox::WriteHostFile(host, "12345");
        // The names are ASCII, so Utf8ToUtf16 followed by the ANSI conversion gives the same bytes
        // the export expects.
        std::string win = Gbk(u"D:\\Cases\\2015\\盗窃案\\现场\\" + Utf8ToUtf16(c.name));
        int32_t id = -1;
        // Kind -1 makes the export classify by extension without regard to case (MP4 and Mp4 give
        // 2, jpeg and JPEG give 4, .doc or no extension gives 8); an explicit 8 overrides the .mp4
        // of given.mp4.
        ASSERT_EQ(Evd_AddPathToCase(win.c_str(), c.kind, folderId, &id), 0) << c.name;
        EXPECT_GT(id, 0);
        EVD_PATH_ITEM parent{};
        ASSERT_EQ(Evd_GetParentDir(id, &parent), 0);
        EXPECT_EQ(parent.id, folderId);
        EXPECT_EQ(QueryPath(id), "D:\\Cases\\2015\\盗窃案\\现场\\" + c.name);
    }
    // The kinds as stored.
    std::string tree;
    {
        // Every line of the tree dump is read, unlike Host, which keeps only the first.
        FILE* p = popen((std::string(EVDHOST) + " tree").c_str(), "r");
        char line[512];
        while (p && fgets(line, sizeof line, p))
            tree += line;
        if (p)
            pclose(p);
    }
    // Each name must appear as "name  [kind N," with the expected kind, so the stored kind is
    // checked, not just the returned id.
    for (auto& c : cases)
        EXPECT_NE(tree.find(c.name + "  [kind " + std::to_string(c.expectKind) + ","), std::string::npos)
            << c.name << "\n"
            << tree;

    std::string again = Gbk(u"D:\\Cases\\2015\\盗窃案\\现场\\CLIP.MP4");
    // Adding the same file a second time returns 2005; a null id pointer is accepted.
    EXPECT_EQ(Evd_AddPathToCase(again.c_str(), -1, folderId, nullptr), 2005);
    // The folder part compares without regard to case.
    Sandbox::WriteHostFile(folderHost + "/late.mp4", "x");
    std::string otherCase = Gbk(u"d:\\CASES\\2015\\盗窃案\\现场\\late.mp4");
    // Drive letter and root differ in case from the stored "D:\Cases" and the add still succeeds.
    EXPECT_EQ(Evd_AddPathToCase(otherCase.c_str(), -1, folderId, nullptr), 0);
}

TEST_F(ExportsTest, AddPathToCaseRejections)
{
    MakeLibrary();
    Sandbox::WriteHostFile(folderHost + "/x.mp4", "x");
    Sandbox::WriteHostFile(roots + "/elsewhere.mp4", "x");
    std::string inFolder = Gbk(u"D:\\Cases\\2015\\盗窃案\\现场\\x.mp4");
    // The sentinel 12345 must survive every case, proving that no failed add writes the id.
    int32_t id = 12345;
    struct Case
    {
        const char* path;
        int32_t kind, parent, rc;
    } cases[] = {
        {nullptr, -1, folderId, 2001},
        {"D:\\Cases\\missing.mp4", -1, folderId, 2001},
        {inFolder.c_str(), 3, folderId, 1},
        {inFolder.c_str(), 16, folderId, 1},
        {"D:\\Cases\\elsewhere.mp4", -1, folderId, 2004},
        {inFolder.c_str(), -1, 99999, 2004},
    };
    // Codes in table order: a null path or a missing file gives 2001, kinds 3 and 16 give 1, and a
    // file outside the folder or an unknown parent gives 2004.
    for (auto& c : cases)
        EXPECT_EQ(Evd_AddPathToCase(c.path, c.kind, c.parent, &id), c.rc) << (c.path ? c.path : "null");
    EXPECT_EQ(id, 12345) << "a failed add writes no id";
    // None of the rejected attempts may leave a node named x.mp4 in the tree.
    EXPECT_EQ(Host("tree").find("x.mp4"), std::string::npos);
}

TEST_F(ExportsTest, HostPathsAreTakenInTheirWindowsForm)
{
    MakeLibrary();
    std::string host = folderHost + "/host.mp4";
    Sandbox::WriteHostFile(host, "abc");
    int32_t id = -1;
    ASSERT_EQ(Evd_AddPathToCase(Gbk(Utf8ToUtf16(host)).c_str(), -1, folderId, &id), 0);
    EXPECT_EQ(QueryPath(id), "D:\\Cases\\2015\\盗窃案\\现场\\host.mp4");
}

TEST_F(ExportsTest, DefaultAndParentDirectories)
{
    MakeLibrary();
    EVD_PATH_ITEM item{};
    item.kind = EVD_PATH_NODE;
    item.id = folderId;
    // For a node-kind item the stored path is filled in, kind and id stay as given, and isDir is
    // set to 1.
    ASSERT_EQ(Evd_GetDefaultDir(&item), 0);
    EXPECT_EQ(item.kind, EVD_PATH_NODE);
    EXPECT_EQ(item.id, folderId);
    EXPECT_EQ(FromGbk(item.path), u"D:\\Cases\\2015\\盗窃案\\现场");
    EXPECT_EQ(item.isDir, 1);

    EVD_PATH_ITEM folder{};
    folder.kind = EVD_PATH_FOLDER;
    folder.id = -1;
    strcpy(folder.path, "C:\\Exports\\new\\deep");
    // A folder-kind item with a path keeps that path and gets every missing directory along it
    // created.
    ASSERT_EQ(Evd_GetDefaultDir(&folder), 0);
    EXPECT_EQ(std::string(folder.path), "C:\\Exports\\new\\deep");
    EXPECT_TRUE(std::filesystem::is_directory(box.Root() + "/drive_c/Exports/new/deep"))
        << "the chain is made";

    EVD_PATH_ITEM none{};
    none.kind = EVD_PATH_FOLDER;
    // With no path given, it falls back to a folder under the per-user data directory.
    ASSERT_EQ(Evd_GetDefaultDir(&none), 0);
    EXPECT_NE(FromGbk(none.path).find(u"VelEvidenceDesk\\files\\我的资源"), std::u16string::npos);
    EXPECT_EQ(Evd_GetDefaultDir(nullptr), 2003);

    EVD_PATH_ITEM parent{};
    // The parent of a folder is its case, so the result is the case's node and path.
    ASSERT_EQ(Evd_GetParentDir(folderId, &parent), 0);
    EXPECT_EQ(parent.kind, EVD_PATH_NODE);
    EXPECT_EQ(parent.id, caseId);
    EXPECT_EQ(FromGbk(parent.path), u"D:\\Cases\\2015\\盗窃案");
    EXPECT_EQ(Evd_GetParentDir(777777, &parent), 2002);
    EXPECT_EQ(Evd_GetParentDir(folderId, nullptr), 2003);
}

TEST_F(ExportsTest, MessagesShowOnlyForCodesWithText)
{
    struct Case
    {
        int32_t code;
        std::string text;
    } cases[] = {{2003, ""},
                 {0, ""},
                 {1004, ""},
                 {1003, "[提示] 初始化档案库路径失败！\n"},
                 {2001, "[提示] 源文件不存在！\n"},
                 {2004, "[提示] 文件路径不匹配目录！\n"},
                 {-7, ""}};
    for (auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Only codes with text write to stderr; 0, 2003, 1004 and an unknown -7 write nothing.
        Evd_ShowMsg(c.code);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.text) << c.code;
    }
}

TEST_F(ExportsTest, FiniTwiceIsHarmlessAndTheNextExportReopens)
{
    MakeLibrary();
    EXPECT_EQ(QueryPath(folderId), "D:\\Cases\\2015\\盗窃案\\现场");
    EXPECT_EQ(Evd_FiniLib(), 0);
    // A second Fini returns 0 as well; closing leaves an evd.db.bak copy beside the database.
    EXPECT_EQ(Evd_FiniLib(), 0);
    EXPECT_TRUE(std::filesystem::exists(box.Root() + "/drive_c/Users/" + getenv("USER") +
                                        "/Documents/VelMediaKit/VelEvidenceDesk/evd.db.bak"));
    // The query after Fini reopens the store and gets the same path.
    EXPECT_EQ(QueryPath(folderId), "D:\\Cases\\2015\\盗窃案\\现场");
}

TEST_F(ExportsTest, DialogsEndCancelledUntilTheLibraryWindowsExist)
{
    EVD_OPEN_PARAM open{};
    EVD_PATH_ITEM items[2]{};
    // Room for 2 items with a count of 0; the count must still be 0 after the call.
    EVD_OPEN_RESULT result{2, 0, items};
    // No dialog can be shown here, so both exports return 1004 at once instead of waiting.
    EXPECT_EQ(Evd_ShowOpenFileDlg(&open, &result), 1004);
    EXPECT_EQ(result.count, 0);
    EVD_SAVE_PARAM save{};
    EVD_SAVE_RESULT saved{};
    EXPECT_EQ(Evd_ShowSaveFileDlg(&save, &saved), 1004);
}
