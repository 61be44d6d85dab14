/*
 * Checks resources embedded into modules: res::Find looks one up by type name and numeric id in a
 * given module, res::List enumerates a module's table, and res::MainModule and res::ModuleOf name
 * the module that owns an address. Expected bytes are read from the fixture files on disk, so each
 * case compares an embedded copy with its source. A plugin is checked before and after dlclose,
 * and the generator program is run with bad argument lists to check its exit codes.
 */
#include "platform/res/Resources.h"
#include "support/Sandbox.h"

#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace vel;

// Returns the module handle of the shared fixture library linked into this test; the plugin
// exports a function of the same name.
extern "C" const void* ResFixtureModule(); // from test_res_shared_fixture

namespace {

// Reads a whole fixture file in binary mode; a file that cannot be opened yields an empty string,
// which fails any comparison with non-empty bytes.
std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(VEL_RES_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Bytes(std::span<const unsigned char> s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

} // namespace

TEST(Resources, EmbeddedBytesAreTheFilesBytes)
{
    struct Case
    {
        const char* type;
        uint32_t id;
        const char* file;
    } cases[] = {
        {"txt", 1, "hello.txt"},
        {"bin", 2, "bytes.bin"}, // every byte value, NULs, quotes, backslash, octal-looking digits
        {"empty", 3, "empty.txt"},
        {"PNG", 3001, "hello.txt"},  // type names ignore case
        {"Xml", 3002, "static.xml"}, // from a static library linked into the program
    };
    for (const Case& c : cases) {
        // A null module looks in the main program: ModulesAreToldApart finds the same hello.txt
        // bytes through res::MainModule.
        auto r = res::Find(nullptr, c.type, c.id);
        ASSERT_TRUE(r.has_value()) << c.type << " " << c.id;
        EXPECT_EQ(Bytes(*r), ReadFixture(c.file)) << c.type << " " << c.id;
        // Every embedded block must start on a 16-byte boundary, even the empty one.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r->data()) % 16, 0u) << c.type;
    }
    EXPECT_EQ(ReadFixture("bytes.bin").size(), 520u); // the fixture itself is what we think
}

TEST(Resources, MissingTypeIdOrModuleFindsNothing)
{
    EXPECT_FALSE(res::Find(nullptr, "txt", 2).has_value());
    // Type names must match whole: a prefix, a longer name and the empty name all miss.
    EXPECT_FALSE(res::Find(nullptr, "tx", 1).has_value());
    EXPECT_FALSE(res::Find(nullptr, "txtx", 1).has_value());
    EXPECT_FALSE(res::Find(nullptr, "", 1).has_value());
    // bin 2 exists in the main program but not in the shared fixture, so a lookup stays within the
    // module it is given.
    EXPECT_FALSE(res::Find(ResFixtureModule(), "bin", 2).has_value());
    int local = 0;
    EXPECT_FALSE(res::Find(&local, "txt", 1).has_value()); // a stack address is no module
}

TEST(Resources, ModulesAreToldApart)
{
    const res::Module main = res::MainModule();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(VEL_RES_THIS_MODULE(), main);
    EXPECT_EQ(res::ModuleOf(reinterpret_cast<const void*>(&ReadFixture)), main);
    EXPECT_EQ(res::ModuleOf(nullptr), nullptr);

    const res::Module shared = ResFixtureModule();
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared, main);
    EXPECT_EQ(res::ModuleOf(reinterpret_cast<const void*>(&ResFixtureModule)), shared);
    // The same type and id in two modules: each module sees its own.
    auto inShared = res::Find(shared, "txt", 1);
    ASSERT_TRUE(inShared.has_value());
    EXPECT_EQ(Bytes(*inShared), ReadFixture("shared.txt"));
    EXPECT_EQ(Bytes(*res::Find(main, "txt", 1)), ReadFixture("hello.txt"));

    auto listed = res::List(shared);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].type, "txt");
    EXPECT_EQ(listed[0].id, 1u);
    EXPECT_EQ(listed[0].size, ReadFixture("shared.txt").size());
    // Five resources in the main program, the five cases of EmbeddedBytesAreTheFilesBytes.
    EXPECT_EQ(res::List(main).size(), 5u);
}

TEST(Resources, LoadedModuleRegistersAndUnloadedOneLeaves)
{
    void* h = dlopen(VEL_RES_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto moduleOf = reinterpret_cast<const void* (*)()>(dlsym(h, "ResFixtureModule"));
    ASSERT_NE(moduleOf, nullptr);
    const res::Module plugin = moduleOf();
    ASSERT_NE(plugin, nullptr);
    // Loaded with RTLD_LOCAL, the plugin is a module of its own, distinct from the linked shared
    // fixture even though both export ResFixtureModule.
    EXPECT_NE(plugin, ResFixtureModule());
    auto r = res::Find(plugin, "txt", 7);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(Bytes(*r), ReadFixture("shared.txt"));
    ASSERT_EQ(dlclose(h), 0);
    // After dlclose the old handle no longer resolves, so both lookup and listing come back empty.
    EXPECT_FALSE(res::Find(plugin, "txt", 7).has_value());
    EXPECT_TRUE(res::List(plugin).empty());
}

TEST(Resources, GeneratorRefusesBadInput)
{
    vel::test::Sandbox box;
    const std::string gen = VEL_RESGEN;
    const std::string out = box.Root() + "/out.cpp";
    const std::string data = VEL_RES_TEST_DATA;
    struct Case
    {
        std::string args;
        int rc;
    } cases[] = {
        {"", 2},                                         // no table name
        {"t txt 1", 2},                                  // incomplete triple
        {"t 'x\"y' 1 " + data + "/hello.txt", 2},        // type that would break the source
        {"t txt one " + data + "/hello.txt", 2},         // id not a number
        {"t txt 99999999999 " + data + "/hello.txt", 2}, // id past 32 bits
        {"t txt 1 " + data + "/missing.txt", 1},         // unreadable file
        {"t txt 1 " + data + "/hello.txt txt 1 " + data + "/bytes.bin", 2}, // listed twice
        {"t txt 1 " + data + "/hello.txt txt 0x10 " + data + "/bytes.bin", 0},
    };
    // Arguments are the output path, a table name, then type, id and file triples; exit code 2
    // marks bad arguments and 1 an unreadable file, and the last case shows a hexadecimal id is
    // accepted; stderr is discarded.
    for (const Case& c : cases)
        EXPECT_EQ(vel::test::RunCommand(gen + " " + out + " " + c.args + " 2>/dev/null"), c.rc) << c.args;
}
