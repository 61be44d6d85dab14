// The sandbox registry: keys that must exist, values of each type, the hive
// text format a person edits, damaged hive files, and writers in several
// processes and threads that must never lose each other's changes.

#include "platform/registry/Registry.h"
#include "platform/registry/HiveFormat.h"

#include "platform/base/LastError.h"
#include "platform/base/Strings.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace vel::registry;
namespace stdfs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets its own `Sandbox`, and the hive files live under its root (see
// HivesAreSeparateFiles). `kZones` is a deep path that none of the tests creates before using it,
// so a test starts with none of its parts existing.
class RegistryTest : public ::testing::Test
{
protected:
    vel::test::Sandbox sandbox;
    const std::u16string kZones =
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";
};

// Opening a key that does not exist fails for both read and write access. Neither attempt may
// create the key or even the hive file.
TEST_F(RegistryTest, OpeningAMissingKeyFailsAndCreatesNothing)
{
    Key key;
    EXPECT_EQ(key.Open(Hive::CurrentUser, kZones, Access::Read), vel::kErrorFileNotFound);
    EXPECT_EQ(key.Open(Hive::CurrentUser, kZones, Access::Write), vel::kErrorFileNotFound);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(stdfs::exists(HivePath(Hive::CurrentUser)));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, kZones));

    // Creating `Software\A` creates only that path, never a child below it. The empty path names
    // the hive root and always exists.
    ASSERT_EQ(CreateKey(Hive::CurrentUser, u"Software\\A"), 0u);
    EXPECT_EQ(key.Open(Hive::CurrentUser, u"Software\\A\\B", Access::Write), vel::kErrorFileNotFound);
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, u"Software\\A\\B"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, u"")); // the root always exists
}

// Names are looked up without regard to case. A `SetValue` whose name differs only in case
// replaces the data but keeps the name as it was first written. Values stay in the order they were
// first set, so `DisplayName` sits at index 1 after `1001`.
TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirCase)
{
    ASSERT_EQ(CreateKey(Hive::CurrentUser, kZones), 0u);
    Key key;
    ASSERT_EQ(key.Open(Hive::CurrentUser,
                       u"SOFTWARE\\microsoft\\Windows\\currentversion\\INTERNET SETTINGS\\zones\\2",
                       Access::Write),
              0u);
    ASSERT_EQ(key.SetValue(u"1001", Value::Dword(3)), 0u);
    ASSERT_EQ(key.SetValue(u"DisplayName", Value::String(u"受信任的站点")), 0u);
    ASSERT_EQ(key.SetValue(u"displayname", Value::String(u"Trusted")), 0u); // same value
    std::vector<NamedValue> values;
    ASSERT_EQ(key.Values(values), 0u);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].name, u"DisplayName");
    EXPECT_EQ(values[1].value.Text(), u"Trusted");

    Value v;
    ASSERT_EQ(key.QueryValue(u"DISPLAYNAME", v), 0u);
    EXPECT_EQ(v.type, kTypeSz);
    ASSERT_EQ(key.QueryValue(u"1001", v), 0u);
    EXPECT_EQ(v.type, kTypeDword);
    EXPECT_EQ(v.Number(), 3u);
    EXPECT_EQ(key.QueryValue(u"nope", v), vel::kErrorFileNotFound);

    // The hive file holds the key path in its stored case and writes a dword as eight zero-padded
    // hex digits, so 3 becomes `00000003`.
    const std::string file = ReadAll(HivePath(Hive::CurrentUser));
    EXPECT_NE(
        file.find(
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2]\n"
            "\"1001\"=dword:00000003\n\"DisplayName\"=\"Trusted\"\n"),
        std::string::npos)
        << file;

    // `SubKeys` reports the stored name, and the parent can be opened through any casing of its
    // path.
    std::vector<std::u16string> subs;
    Key zones;
    ASSERT_EQ(zones.Open(Hive::CurrentUser,
                         u"software\\microsoft\\windows\\currentversion\\internet settings\\zones"),
              0u);
    ASSERT_EQ(zones.SubKeys(subs), 0u);
    EXPECT_EQ(subs, std::vector<std::u16string>{u"2"});
}

// A handle opened without `Access::Write` refuses writes with access denied. `DeleteValue` matches
// names without case, so removing `X` removes `x` and a second delete reports not found.
TEST_F(RegistryTest, HandlesEnforceAccessAndNoticeDeletedKeys)
{
    ASSERT_EQ(CreateKey(Hive::CurrentUser, u"Software\\T\\Sub"), 0u);
    Key reader, writer;
    ASSERT_EQ(reader.Open(Hive::CurrentUser, u"Software\\T"), 0u);
    EXPECT_EQ(reader.SetValue(u"x", Value::Dword(1)), vel::kErrorAccessDenied);
    ASSERT_EQ(writer.Open(Hive::CurrentUser, u"Software\\T", Access::Write), 0u);
    ASSERT_EQ(writer.SetValue(u"x", Value::Dword(1)), 0u);
    ASSERT_EQ(writer.DeleteValue(u"X"), 0u);
    EXPECT_EQ(writer.DeleteValue(u"x"), vel::kErrorFileNotFound);

    // Deleting a key removes its whole subtree. Handles still open on it then fail with
    // `kErrorKeyDeleted` instead of acting on a stale key.
    ASSERT_EQ(DeleteKey(Hive::CurrentUser, u"software\\t"), 0u);
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, u"Software\\T\\Sub")); // the subtree went with it
    Value v;
    EXPECT_EQ(reader.QueryValue(u"x", v), kErrorKeyDeleted);
    EXPECT_EQ(writer.SetValue(u"x", Value::Dword(1)), kErrorKeyDeleted);
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, u"Software\\T")); // a write did not bring it back
    EXPECT_EQ(DeleteKey(Hive::CurrentUser, u"Software\\T"), vel::kErrorFileNotFound);
    // The root cannot be deleted. `u"a\\\\b"` holds two backslashes in a row, which makes an empty
    // path component, so it is refused.
    EXPECT_EQ(DeleteKey(Hive::CurrentUser, u""), vel::kErrorInvalidParameter);
    EXPECT_EQ(CreateKey(Hive::CurrentUser, u"a\\\\b"), vel::kErrorInvalidParameter);
    // Names the text form cannot hold are refused, so the hive stays readable.
    EXPECT_EQ(CreateKey(Hive::CurrentUser, u"a\nb"), vel::kErrorInvalidParameter);
    EXPECT_EQ(CreateKey(Hive::CurrentUser, std::u16string(1, char16_t(0xDC00))), vel::kErrorInvalidParameter);
    ASSERT_EQ(CreateKey(Hive::CurrentUser, u"Software\\Names"), 0u);
    Key names;
    ASSERT_EQ(names.Open(Hive::CurrentUser, u"Software\\Names", Access::Write), 0u);
    EXPECT_EQ(names.SetValue(u"line\nbreak", Value::Dword(1)), vel::kErrorInvalidParameter);
    EXPECT_EQ(names.SetValue(std::u16string(1, char16_t(0xD800)), Value::Dword(1)),
              vel::kErrorInvalidParameter);
    // Quotes, brackets and `=` are accepted in value names. The writer escapes them.
    EXPECT_EQ(names.SetValue(u"fine \"name\" [x] = y", Value::Dword(1)), 0u);
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, u"Software\\Names"));
    // A default-constructed `Key` was never opened, so every call on it gives
    // `kErrorInvalidHandle`.
    Key closed;
    EXPECT_EQ(closed.QueryValue(u"x", v), vel::kErrorInvalidHandle);
}

// Each hive is its own file named after the long hive name. `ParseHive` accepts the short and long
// forms in any case, and `HKEY_CLASSES_ROOT` is not recognized.
TEST_F(RegistryTest, HivesAreSeparateFiles)
{
    ASSERT_EQ(CreateKey(Hive::LocalMachine, u"Software\\M"), 0u);
    EXPECT_TRUE(KeyExists(Hive::LocalMachine, u"Software\\M"));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, u"Software\\M"));
    EXPECT_EQ(HivePath(Hive::LocalMachine), sandbox.Root() + "/registry/HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(ParseHive(u"hkcu"), Hive::CurrentUser);
    EXPECT_EQ(ParseHive(u"HKEY_LOCAL_MACHINE"), Hive::LocalMachine);
    EXPECT_FALSE(ParseHive(u"HKEY_CLASSES_ROOT"));
}

// Format and parse an in-memory tree without touching disk; each value must come back with the
// same name, type, bytes and order. The list includes data that is not well formed: a one-byte
// dword, UTF-16 without a terminator, and a multi-string with extra zero bytes. These must still
// round-trip exactly.
TEST_F(RegistryTest, EveryValueSurvivesTheTextForm)
{
    KeyNode root;
    KeyNode& k = root.AddChild(u"Software").AddChild(u"Odd \"name\" [x]");
    const std::vector<NamedValue> values = {
        {u"", Value::String(u"default")},
        {u"quote\"back\\slash", Value::String(u"say \"hi\" C:\\dir\\")},
        {u"empty", Value::String(u"")},
        {u"lines", Value::String(u"a\r\nb\tc")},
        {u"cjk", Value::String(u"中文\U0001F600")},
        {u"lone surrogate", Value::String(std::u16string(1, char16_t(0xD800)))},
        {u"dword", Value::Dword(0xFFFFFFFFu)},
        {u"binary", Value{kTypeBinary, std::string("\x00\x01\xFF", 3)}},
        {u"empty binary", Value{kTypeBinary, ""}},
        {u"multi", Value{kTypeMultiSz, std::string("a\0\0\0\0\0", 6)}},
        {u"short dword", Value{kTypeDword, "\x01"}},
        {u"unterminated sz",
         Value{
             kTypeSz,
             "A\0B\0",
         }},
    };
    k.values = values;
    const std::string text = FormatHiveText(root, Hive::CurrentUser);
    KeyNode back;
    std::string error;
    ASSERT_TRUE(ParseHiveText(text, Hive::CurrentUser, back, error)) << error << "\n" << text;
    // `Child` matches names without case, so the lookup uses different casing from the stored
    // names.
    KeyNode* k2 = back.Child(u"SOFTWARE") ? back.Child(u"SOFTWARE")->Child(u"odd \"NAME\" [X]") : nullptr;
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(k2->name, u"Odd \"name\" [x]");
    ASSERT_EQ(k2->values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(k2->values[i].name, values[i].name);
        EXPECT_EQ(k2->values[i].value, values[i].value) << vel::Utf16ToUtf8(values[i].name);
    }
    // A string holding line breaks cannot sit on one quoted line, so it is written as `hex(1)`.
    // The bytes are UTF-16LE and include the two-byte terminator: `a` is `61,00` and the
    // terminator is `00,00`.
    EXPECT_NE(text.find("\"lines\"=hex(1):61,00,0d,00,0a,00,62,00,09,00,63,00,00,00"), std::string::npos)
        << text;
    EXPECT_NE(text.find("@=\"default\""), std::string::npos);
}

// The text mimics a hand edit. It has a byte-order mark, a `;` comment, CRLF line ends, spaces
// around `=`, an unpadded dword (`2a` is 42) and a `hex(2)` line continued with a trailing
// backslash. It also has a duplicated value name and a key header in other case.
TEST_F(RegistryTest, HandEditedTextIsRead)
{
    const std::string text = "\xEF\xBB\xBF; edited by hand\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
                             "  \"n\" = dword:2a\r\n"
                             "\"s\"=\"x\"\r\n"
                             "\"h\"=hex(2):41,00,\\\r\n"
                             "    00,00\r\n"
                             "\"s\"=\"later wins\"\r\n"
                             "[hkey_current_user\\software\\hand\\deeper\\still]\r\n";
    vel::test::Sandbox::WriteHostFile(HivePath(Hive::CurrentUser), text);
    Key key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, u"Software\\Hand"), 0u);
    Value v;
    ASSERT_EQ(key.QueryValue(u"n", v), 0u);
    EXPECT_EQ(v.Number(), 42u);
    ASSERT_EQ(key.QueryValue(u"h", v), 0u);
    // The `hex(2)` bytes `41,00,00,00` give type `kTypeExpandSz`. `Text()` stops at the
    // terminator, so the result is `A`.
    EXPECT_EQ(v.type, kTypeExpandSz);
    EXPECT_EQ(v.Text(), u"A");
    ASSERT_EQ(key.QueryValue(u"s", v), 0u);
    EXPECT_EQ(v.Text(), u"later wins");
    // A `[...]` line for a deep key implies every key above it, so `Deeper` exists without its own
    // header.
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, u"Software\\Hand\\Deeper")); // implied by its subkey
}

// Each damaged text must be refused with exactly the given message, which carries a line number
// where one applies. Written to disk as the hive, the same text makes `CreateKey` and `Open` fail
// with `kErrorBadDb`, and the file must keep its bytes unchanged. Case one has nine hex digits and
// exceeds the 1 to 8 allowed; case three names another hive than the one being parsed.
TEST_F(RegistryTest, DamagedHiveIsRefusedAndLeftAsItIs)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", "line 2: dword value needs 1 to 8 hex digits"},
        {"\"v\"=\"x\"\n", "line 1: value before the first [key] line"},
        {"[HKEY_LOCAL_MACHINE\\A]\n", "line 1: key must start with HKEY_CURRENT_USER"},
        {"[HKEY_CURRENT_USER\\A\n", "line 1: key line must end with ']'"},
        {"[HKEY_CURRENT_USER\\A]\n\"v\"=\"open\n", "line 2: string value not closed by a quote"},
        {"[HKEY_CURRENT_USER\\A]\nv=1\n", "line 2: value name must be quoted"},
        {"[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1,2\n",
         "line 2: hex bytes must be two hex digits each, separated by commas"},
        {"[HKEY_CURRENT_USER\\A]\n\"v\"=word:1\n",
         "line 2: value must be \"text\", dword:, hex: or hex(type):"},
        {"[HKEY_CURRENT_USER\\A\\\\B]\n", "line 1: bad key name"},
        {"[HKEY_CURRENT_USER\\\xD6\xD0]\n", "the file is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KeyNode root;
        std::string error;
        EXPECT_FALSE(ParseHiveText(c.text, Hive::CurrentUser, root, error));
        EXPECT_EQ(error, c.error);

        vel::test::Sandbox::WriteHostFile(HivePath(Hive::CurrentUser), c.text);
        EXPECT_EQ(CreateKey(Hive::CurrentUser, u"Software\\New"), kErrorBadDb);
        Key key;
        EXPECT_EQ(key.Open(Hive::CurrentUser, u"A"), kErrorBadDb);
        EXPECT_EQ(ReadAll(HivePath(Hive::CurrentUser)), c.text); // nothing was overwritten
    }
}

// Hive files are edited by people, so the reader meets damaged text. Every
// mutation of a valid hive either reads (and then writes back to text that
// reads the same) or is refused with a line number; none crashes.
TEST_F(RegistryTest, MutatedHiveTextIsReadOrRefusedCleanly)
{
    // The valid base hive covers a default value, escapes, a dword, binary data, an expandable
    // string with CRLF and a subkey.
    KeyNode root;
    KeyNode& k = root.AddChild(u"Software").AddChild(u"Mutations");
    k.values = {{u"", Value::String(u"d")},
                {u"s", Value::String(u"a \"b\" \\c 中")},
                {u"n", Value::Dword(42)},
                {u"h", Value{kTypeBinary, std::string("\x00\x7f\xff", 3)}},
                {u"x", Value::String(u"l\r\nm", kTypeExpandSz)}};
    k.AddChild(u"Sub").values = {{u"v", Value::Dword(1)}};
    const std::string valid = FormatHiveText(root, Hive::CurrentUser);
    // Mutations draw from the format's own syntax characters plus some non-ASCII bytes, so they
    // tend to hit the parser's branches rather than only corrupt plain text.
    const std::string alphabet = "[]\\\"=@:,;\n\r x0fhexdword()\xE4\xB8\xAD\xFF";
    // The fixed seed makes every run apply the same 3000 mutations, so a failure reproduces.
    std::mt19937 rng(20240611);
    int parsed = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        // Each round applies 1 to 4 edits. An edit erases 1 to 8 bytes (erase stops at the end of
        // the text), inserts one byte, or replaces one byte.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text.erase(at, 1 + rng() % 8);
                break;
            case 1:
                text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                break;
            default:
                text[at] = alphabet[rng() % alphabet.size()];
                break;
            }
        }
        KeyNode read;
        std::string error;
        if (!ParseHiveText(text, Hive::CurrentUser, read, error)) {
            ++refused;
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++parsed;
        // A parsed mutation need not equal the original. Formatting it once must, however, give
        // text that parses and formats back to itself unchanged.
        const std::string again = FormatHiveText(read, Hive::CurrentUser);
        KeyNode reread;
        ASSERT_TRUE(ParseHiveText(again, Hive::CurrentUser, reread, error)) << error << "\n" << again;
        EXPECT_EQ(FormatHiveText(reread, Hive::CurrentUser), again);
    }
    // Both counts above 100 out of 3000 show that the mutations reach both the accepting and the
    // refusing paths.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(refused, 100);
}

// Adds `count` values named prefix0..prefixN to one key, one change each.
void WriteMany(const std::u16string& prefix, int count)
{
    // A fresh handle for every value makes each `SetValue` a separate change to the shared key, so
    // interleaved writers get many chances to lose one another's updates. Failures end the process
    // with `_exit` codes 3 or 4, which a forked child reports through its exit status; from a
    // thread they end the whole test process.
    for (int i = 0; i < count; ++i) {
        Key key;
        if (key.Open(Hive::CurrentUser, u"Software\\Shared", Access::Write) != 0)
            _exit(3);
        if (key.SetValue(prefix + vel::ToString16(i), Value::Dword(uint32_t(i))) != 0)
            _exit(4);
    }
}

// Checks for exactly `prefixes.size() * count` values, so any lost, duplicated or stray value
// fails. Each value must also hold its own index. An `ASSERT` here returns only from this helper.
void ExpectAll(const std::vector<std::u16string>& prefixes, int count)
{
    Key key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, u"Software\\Shared"), 0u);
    std::vector<NamedValue> values;
    ASSERT_EQ(key.Values(values), 0u);
    EXPECT_EQ(values.size(), prefixes.size() * size_t(count));
    for (const auto& prefix : prefixes)
        for (int i = 0; i < count; ++i) {
            Value v;
            ASSERT_EQ(key.QueryValue(prefix + vel::ToString16(i), v), 0u) << vel::Utf16ToUtf8(prefix) << i;
            EXPECT_EQ(v.Number(), uint32_t(i));
        }
}

// Two forked children each add 150 values to the same key at the same time. A lost update would
// show up in `ExpectAll` as a missing value.
TEST_F(RegistryTest, TwoProcessesWritingOneKeyKeepBothChanges)
{
    ASSERT_EQ(CreateKey(Hive::CurrentUser, u"Software\\Shared"), 0u);
    const int kCount = 150;
    pid_t children[2];
    const char16_t* prefixes[2] = {u"first", u"second"};
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            WriteMany(prefixes[c], kCount);
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // `WIFEXITED` rejects a child killed by a signal. A status other than 0 means `WriteMany`
        // hit its code 3 or 4.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ExpectAll({u"first", u"second"}, kCount);
    // No temporary file was left behind.
    for (const auto& entry : stdfs::directory_iterator(HiveFolder()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

// Three threads in one process add 60 values each, with prefixes `t0_` to `t2_`, to the same key.
TEST_F(RegistryTest, ThreadsWritingOneKeyKeepAllChanges)
{
    ASSERT_EQ(CreateKey(Hive::CurrentUser, u"Software\\Shared"), 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] { WriteMany(u"t" + vel::ToString16(t) + u"_", 60); });
    for (auto& th : threads)
        th.join();
    ExpectAll({u"t0_", u"t1_", u"t2_"}, 60);
}

// `WindowsVersion` reads `VEL_WINVER`. When it is unset the result is 10.0 NT. Surrounding spaces
// are trimmed and a bare major gives minor 0. A trailing `9x` marks a non-NT system, and text that
// does not parse, such as `junk` or `5.x`, falls back to 10.0 NT.
TEST_F(RegistryTest, ReportedWindowsVersion)
{
    const struct
    {
        const char* env;
        uint32_t major, minor;
        bool nt;
    } cases[] = {
        {nullptr, 10, 0, true}, {"5.1", 5, 1, true},       {"6.1", 6, 1, true},   {" 5.2 ", 5, 2, true},
        {"6", 6, 0, true},      {"4.10 9x", 4, 10, false}, {"junk", 10, 0, true}, {"5.x", 10, 0, true},
    };
    for (const auto& c : cases) {
        if (c.env)
            setenv("VEL_WINVER", c.env, 1);
        else
            unsetenv("VEL_WINVER");
        WinVersion v = WindowsVersion();
        EXPECT_EQ(v.major, c.major) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(v.minor, c.minor) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(v.nt, c.nt) << (c.env ? c.env : "(unset)");
    }
    // Unset the variable so later tests see the default version.
    unsetenv("VEL_WINVER");
}

} // namespace
