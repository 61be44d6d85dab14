/*
 * Checks command-line splitting and quoting, then launches a helper binary through StartProgram,
 * OpenWithDesktop and ShowInFileManager. SplitCommandLine is driven by a table of lines and
 * expected arguments, and QuoteArgument is checked by splitting its output back. The ProcessTest
 * fixture points VEL_ARGDUMP at a file in the sandbox. The helper writes its working folder and
 * arguments into that file, and Dump polls for it and parses it. Where one test launches several
 * times, the dump is removed before each launch so Dump waits for that run's output.
 */
#include "platform/shell/Process.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace vel::shell {
namespace {

using vel::test::Sandbox;

TEST(CommandLine, SplitsByTheQuotingRules)
{
    struct Case
    {
        std::u16string line;
        std::vector<std::u16string> args;
    };
    // Quotes may open and close inside a token. In p a\"b c\"d the blank lies between quotes, so
    // ab cd is one argument. A quote left open runs to the end of the line.
    const Case cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"prog", {u"prog"}},
        {u"prog a  b\tc", {u"prog", u"a", u"b", u"c"}},
        // The program: quotes only toggle, backslashes stay.
        {u"\"C:\\Program Files\\P.exe\" x", {u"C:\\Program Files\\P.exe", u"x"}},
        {u"C:\\a\\\"b c\" d", {u"C:\\a\\b c", u"d"}},
        {u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {u"p a\"b c\"d", {u"p", u"ab cd"}},
        {u"p \\\"a", {u"p", u"\"a"}},         // 1 backslash + quote: a literal quote
        {u"p \\\\\"a b\"", {u"p", u"\\a b"}}, // 2 + quote: one backslash, quoting
        {u"p \\\\\\\"a", {u"p", u"\\\"a"}},   // 3 + quote: one backslash, a quote
        {u"p a\\\\b", {u"p", u"a\\\\b"}},     // not before a quote: kept
        {u"p \"C:\\dir\\\\\" x", {u"p", u"C:\\dir\\", u"x"}},
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}}, // a doubled quote inside quotes
        {u"p \"\" x", {u"p", u"", u"x"}},   // an empty argument
        {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
        {u"p -T -sf \"D:\\案件\\图 1.jpg\" -dx \"D:\\案件\\图 1.xml\"  -h 0x1a2b",
         {u"p", u"-T", u"-sf", u"D:\\案件\\图 1.jpg", u"-dx", u"D:\\案件\\图 1.xml", u"-h", u"0x1a2b"}},
    };
    // The UTF-8 copy of the line names the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << Utf16ToUtf8(c.line);
}

// Each argument is quoted and placed between a fixed first and last token. Quoting that leaks into
// a neighbour therefore shows up as a changed p or end.
TEST(CommandLine, QuotedArgumentsComeBackUnchanged)
{
    // These inputs are what quoting must get right: a trailing backslash that would otherwise
    // escape the closing quote, a run of backslashes before a quote, a lone quote, and the empty
    // string, which must still yield an argument.
    const std::u16string args[] = {
        u"plain",
        u"",
        u"a b",
        u"tab\there",
        u"say \"hi\"",
        u"C:\\dir\\",
        u"C:\\dir with blank\\",
        u"\\\\server\\share",
        u"back\\\\\"slash",
        u"\"",
        u"中文 路径\\",
        u"trailing\\\\",
    };
    for (const auto& a : args) {
        std::u16string line = u"p " + QuoteArgument(a) + u" end";
        std::vector<std::u16string> want{u"p", a, u"end"};
        EXPECT_EQ(SplitCommandLine(line), want) << Utf16ToUtf8(a) << " as " << Utf16ToUtf8(line);
    }
}

class ProcessTest : public ::testing::Test
{
protected:
    // The dump path lives in this test's own sandbox and is passed through the environment so the
    // started helper can find it. The helper's host path is turned into the emulated form with
    // fs::FromHost.
    void SetUp() override
    {
        dump = box.Root() + "/dump.bin";
        setenv("VEL_ARGDUMP", dump.c_str(), 1);
        program = fs::FromHost(vel::test::BinaryDir() + "/tests/platform/shell/vel_test_argdump");
    }
    // Clears the variables so later tests in the same process don't see them. VEL_OPEN_COMMAND is
    // set only by the open test.
    void TearDown() override
    {
        unsetenv("VEL_ARGDUMP");
        unsetenv("VEL_OPEN_COMMAND");
    }
    // The folder and arguments the helper wrote; waits for the started
    // program (a real process, so real time, bounded).
    std::pair<std::string, std::vector<std::string>> Dump()
    {
        // Polls every 5 ms for at most 20 s. If the file never appears, the read below gets an
        // empty string and an empty pair is returned, so the test's comparison fails instead of
        // hanging.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(dump) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(dump, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::pair<std::string, std::vector<std::string>> out;
        // The dump holds the folder up to the first newline, then each argument ended by a NUL
        // byte. Without a newline the dump counts as absent.
        size_t nl = all.find('\n');
        if (nl == std::string::npos)
            return out;
        out.first = all.substr(0, nl);
        size_t i = nl + 1;
        while (i < all.size()) {
            // Adjacent NULs give an empty argument, which the \"\" token in the launch test relies
            // on.
            size_t z = all.find('\0', i);
            out.second.push_back(all.substr(i, z - i));
            i = z + 1;
        }
        return out;
    }

    Sandbox box;
    std::string dump;
    std::u16string program;
};

// The program path is quoted because it may hold blanks. The rest of the line mixes a quoted path
// with a blank, a quote opened mid-token, escaped quotes, a backslash before a closing quote, an
// empty argument and a non-ASCII token. The helper must see each one decoded.
TEST_F(ProcessTest, StartsAProgramWithBlanksQuotesAndChineseInItsArguments)
{
    std::u16string line = QuoteArgument(program) +
                          u" \"D:\\案件 一\\图片.jpg\" -a:\"x y\" say\\\"hi\\\" \"C:\\dir\\\\\" \"\" 末尾";
    ASSERT_EQ(StartProgram(line, u"C:\\"), 0u);
    auto [cwd, args] = Dump();
    std::vector<std::string> want{"D:\\案件 一\\图片.jpg", "-a:x y", "say\"hi\"", "C:\\dir\\", "", "末尾"};
    EXPECT_EQ(args, want);
    EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(box.Drive('C')));
}

TEST_F(ProcessTest, FailuresGiveTheSystemErrorCode)
{
    std::string c = box.Drive('C');
    Sandbox::WriteHostFile(c + "/Tools/notes.txt", "not a program");
    Sandbox::WriteHostFile(c + "/Tools/garbage.exe", "\x01\x02 not a program either");
    // The execute bit is set so the failure comes from the file's content and not from access,
    // which yields the bad-format code.
    chmod((c + "/Tools/garbage.exe").c_str(), 0755);
    // A copy of the helper serves as a runnable program at a known emulated path.
    std::filesystem::copy_file(fs::ToHost(program), c + "/Tools/Tool.exe");
    struct Case
    {
        std::u16string line;
        uint32_t error;
    };
    // A missing file returns 2 and a missing folder returns 3. A bare name found nowhere, and an
    // empty line, both count as a missing file.
    const Case cases[] = {
        {u"\"C:\\Tools\\Missing.exe\" a", 2},
        {u"\"C:\\No Such Folder\\Tool.exe\" a", 3},
        {u"NoSuchProgramAnywhere_7f3a.exe", 2},
        {u"", 2},
        {u"\"C:\\Tools\\garbage.exe\"", kErrorBadExeFormat},
        {u"\"C:\\Tools\\Tool.exe\" ok", 0},
        {u"\"c:\\tools\\TOOL.EXE\" ok", 0}, // the disk ignores letter case
        {u"\"C:\\Tools\\Tool\" ok", 0},     // ".exe" is tried when there is no extension
    };
    for (const Case& k : cases) {
        // Removing the dump first makes Dump wait for this launch's output instead of a previous
        // one.
        std::filesystem::remove(dump);
        EXPECT_EQ(StartProgram(k.line), k.error) << Utf16ToUtf8(k.line);
        if (k.error == 0) {
            EXPECT_EQ(Dump().second, std::vector<std::string>{"ok"});
        }
    }
    // A working folder that does not exist fails with its own code, even though the program
    // exists.
    EXPECT_EQ(StartProgram(u"\"C:\\Tools\\Tool.exe\"", u"C:\\nowhere"), kErrorDirectoryInvalid);
    // A file that cannot be run: access denied as root would not be, so the
    // check is that it never reports success.
    EXPECT_NE(StartProgram(u"\"C:\\Tools\\notes.txt\""), 0u);
}

TEST_F(ProcessTest, OpenAndShowHandTheHostPathToTheOpener)
{
    // The helper stands in as the opener, so the dump records the exact path the shell hands over.
    setenv("VEL_OPEN_COMMAND", fs::ToHost(program).c_str(), 1);
    // No session bus: showing a file opens its folder instead.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + box.Root() + "/no-bus").c_str(), 1);
    std::string c = box.Drive('C');
    Sandbox::WriteHostFile(c + "/案件 1/a \"b\".mp4", "v");
    ASSERT_EQ(OpenWithDesktop(u"C:\\案件 1\\a \"b\".mp4"), 0u);
    EXPECT_EQ(Dump().second, std::vector<std::string>{c + "/案件 1/a \"b\".mp4"});
    std::filesystem::remove(dump);
    ASSERT_EQ(ShowInFileManager(u"C:\\案件 1\\a \"b\".mp4"), 0u);
    EXPECT_EQ(Dump().second, std::vector<std::string>{c + "/案件 1"});

    // A missing target gives 2 from both calls. An opener that cannot be found gives the
    // no-association code.
    EXPECT_EQ(OpenWithDesktop(u"C:\\missing.mp4"), 2u);
    EXPECT_EQ(ShowInFileManager(u"C:\\missing.mp4"), 2u);
    setenv("VEL_OPEN_COMMAND", "no-such-opener-7f3a", 1);
    EXPECT_EQ(OpenWithDesktop(u"C:\\案件 1"), kErrorNoAssociation);
    // TearDown does not clear this variable, so the test removes it itself.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Each byte outside letters, digits and - _ ~ . is percent-encoded from its UTF-8 form, so 中
// becomes three escapes. Slashes pass through.
TEST(FileUri, EscapesEverythingButPlainCharacters)
{
    EXPECT_EQ(FileUri("/a b/c'd\"e/中.txt"), "file:///a%20b/c%27d%22e/%E4%B8%AD.txt");
    EXPECT_EQ(FileUri("/x-y_z~.1"), "file:///x-y_z~.1");
}

} // namespace
} // namespace vel::shell
