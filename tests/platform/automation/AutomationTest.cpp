/*
 * Covers the automation layer from the ground up: Variant coercions, typed dispatch through
 * DispatchTable, event delivery through ConnectionPoint, and loading classes from a shared module
 * through registry entries. Talker is a plain class with no automation base, described to the
 * dispatcher only by TalkerTable. The registry tests load libvel_automation_sample.so and call its
 * register and unregister entries. They then create objects by ProgId and check the safety flags.
 * Each registry test owns a Sandbox, and the first one expects that no class is registered when it
 * starts.
 */
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/Dispatch.h"
#include "platform/registry/Registry.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vel::automation;

namespace {

// Int converts to bool as nonzero, and Bool true converts to int as -1. Text tolerates surrounding
// spaces for ints (" 12 " gives 12) but rejects trailing letters. "4294967295" wraps to -1, while
// "4294967296" overflows and is refused. "false" is a bool but not an int. Empty text, like the
// empty Variant, has no int or bool.
TEST(Variant, CoercionsFollowTheDeclaredType)
{
    struct Case
    {
        Variant in;
        std::optional<int32_t> asInt;
        std::optional<bool> asBool;
        std::optional<std::string> asStr8;
    };
    const Case cases[] = {
        {Variant(), std::nullopt, std::nullopt, std::nullopt},
        {Variant::Int(-7), -7, true, "-7"},
        {Variant::Int(0), 0, false, "0"},
        {Variant::Bool(true), -1, true, "true"},
        {Variant::Str(u"42"), 42, true, "42"},
        {Variant::Str(u" 12 "), 12, true, " 12 "},
        {Variant::Str(u"4294967295"), -1, true, "4294967295"},
        {Variant::Str(u"4294967296"), std::nullopt, std::nullopt, "4294967296"},
        {Variant::Str(u"12abc"), std::nullopt, std::nullopt, "12abc"},
        {Variant::Str(u"false"), std::nullopt, false, "false"},
        {Variant::Ansi("7"), 7, true, "7"},
        {Variant::Str(u""), std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // "<empty>" appears only for the empty Variant, whose text is nullopt.
        SCOPED_TRACE(c.asStr8.value_or("<empty>"));
        EXPECT_EQ(c.in.ToInt(), c.asInt);
        EXPECT_EQ(c.in.ToBool(), c.asBool);
        EXPECT_EQ(c.in.ToStr8(), c.asStr8);
    }
}

TEST(Variant, TextCrossesTheAnsiCodePage)
{
    // VEL_ACP picks the code page used for ANSI text. The same byte string is expected in both
    // directions, so the conversion must round-trip. setenv changes the whole process, not only
    // this test.
    setenv("VEL_ACP", "936", 1);
    Variant wide = Variant::Str(u"\u5bf9\u8bb2");
    EXPECT_EQ(wide.ToStr8(), std::string("\xb6\xd4\xbd\xb2"));
    EXPECT_EQ(Variant::Ansi("\xb6\xd4\xbd\xb2").ToStr16(), std::u16string(u"\u5bf9\u8bb2"));
}

// Records the last arguments it received, so a test can tell whether a member ran. Call returns
// strlen(to) + n, so "bob" with 2 gives 5, or -1 when `to` is null.
class Talker
{
public:
    int32_t Call(const char* to, int32_t n, bool loud)
    {
        lastTo = to ? to : "<null>";
        lastN = n;
        lastLoud = loud;
        return to ? int32_t(strlen(to)) + n : -1;
    }
    std::u16string Echo(const std::u16string& s) { return s + u"!"; }
    void Nothing() { ++nothingCalls; }
    // Int(-2) arrives as 0xFFFFFFFE, and shifting right by one gives 0x7FFFFFFF. That result
    // proves the argument reaches the member as a full unsigned 32-bit value.
    int32_t Unsigned(uint32_t v) { return int32_t(v >> 1); }

    std::string lastTo;
    int32_t lastN = 0;
    bool lastLoud = false;
    int nothingCalls = 0;
};

ClassInfo NamedClass(const char* name)
{
    ClassInfo cls;
    cls.name = name;
    return cls;
}

// Built once as a function-local static. Dispids need be neither contiguous nor positive (-552),
// and event 1 declares an Int and a Str8 argument.
const DispatchTable<Talker>& TalkerTable()
{
    using T = DispatchTable<Talker>;
    static const T table(NamedClass("Talker"),
                         {T::Method(1, "Call", &Talker::Call), T::Method(2, "Echo", &Talker::Echo),
                          T::Method(-552, "Nothing", &Talker::Nothing),
                          T::Method(3, "Unsigned", &Talker::Unsigned)},
                         {T::Event(1, "Said", {ParamType::Int, ParamType::Str8})});
    return table;
}

// Parameter types come from member signatures: const char* is Str8, int32_t is Int, bool is Bool,
// const std::u16string& is Str16, uint32_t is UInt and void is Void. Name lookup ignores case but
// not trailing spaces.
TEST(DispatchTable, DeclaresParameterTypesFromTheMembers)
{
    const ClassInfo& cls = TalkerTable().Class();
    ASSERT_EQ(cls.methods.size(), 4u);
    EXPECT_EQ(cls.methods[0].params,
              (std::vector<ParamType>{ParamType::Str8, ParamType::Int, ParamType::Bool}));
    EXPECT_EQ(cls.methods[0].result, ParamType::Int);
    EXPECT_EQ(cls.methods[1].params, std::vector<ParamType>{ParamType::Str16});
    EXPECT_EQ(cls.methods[2].result, ParamType::Void);
    EXPECT_EQ(cls.methods[3].params, std::vector<ParamType>{ParamType::UInt});
    ASSERT_NE(cls.MethodByName("echo"), nullptr);
    EXPECT_EQ(cls.MethodByName("ECHO")->id, 2);
    EXPECT_EQ(cls.MethodByName("Echo "), nullptr);
}

// The text "3" coerces to an int, and Int(0) to a bool. An empty Variant passed for const char*
// becomes null, so Call returns -1. An empty Variant for the bool is a mismatch reported at
// zero-based index 2. Every refusal leaves `result` empty.
TEST(DispatchTable, InvokeCoercesOrRefuses)
{
    struct Case
    {
        const char* what;
        DispId id;
        std::vector<Variant> args;
        int32_t rc;
        Variant result;
        size_t badArg;
    };
    const Case cases[] = {
        {"plain call",
         1,
         {Variant::Str(u"bob"), Variant::Int(2), Variant::Bool(true)},
         kOk,
         Variant::Int(5),
         0},
        {"texts become numbers",
         1,
         {Variant::Str(u"ab"), Variant::Str(u"3"), Variant::Int(0)},
         kOk,
         Variant::Int(5),
         0},
        {"missing text is null",
         1,
         {Variant(), Variant::Int(2), Variant::Bool(false)},
         kOk,
         Variant::Int(-1),
         0},
        {"too few", 1, {Variant::Str(u"a")}, kErrBadParamCount, Variant(), 0},
        {"too many", 2, {Variant::Str(u"a"), Variant::Str(u"b")}, kErrBadParamCount, Variant(), 0},
        {"not a number",
         1,
         {Variant::Str(u"a"), Variant::Str(u"x"), Variant::Bool(true)},
         kErrTypeMismatch,
         Variant(),
         1},
        {"missing number",
         1,
         {Variant::Str(u"a"), Variant::Int(1), Variant()},
         kErrTypeMismatch,
         Variant(),
         2},
        {"unknown dispid", 99, {}, kErrMemberNotFound, Variant(), 0},
        {"wide result", 2, {Variant::Str(u"hi")}, kOk, Variant::Str(u"hi!"), 0},
        {"no result", -552, {}, kOk, Variant(), 0},
        {"unsigned full range", 3, {Variant::Int(-2)}, kOk, Variant::Int(0x7fffffff), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Talker talker;
        // Prefilled so the test can see Invoke reset it, both on a refusal and for a void member.
        Variant result = Variant::Int(1234);
        size_t bad = 0;
        EXPECT_EQ(TalkerTable().Invoke(talker, c.id, c.args, result, &bad), c.rc);
        EXPECT_EQ(result, c.result);
        if (c.rc == kErrTypeMismatch) {
            EXPECT_EQ(bad, c.badArg);
            EXPECT_EQ(talker.lastN, 0) << "the member must not run";
        }
    }
}

// Sinks run in the order they were advised. A Fire whose id or argument count does not match a
// declared event returns false, and `seen` shows it called no sink. After Unadvise(a) only b
// hears, and a second Unadvise of the same cookie fails.
TEST(ConnectionPoint, FiresDeclaredEventsToEverySinkUntilUnadvised)
{
    ConnectionPoint cp(TalkerTable().Class());
    std::vector<std::string> seen;
    uint32_t a = cp.Advise([&](const EventInfo& e, const std::vector<Variant>& args) {
        seen.push_back("a:" + e.name + ":" + *args[1].ToStr8());
    });
    uint32_t b =
        cp.Advise([&](const EventInfo& e, const std::vector<Variant>&) { seen.push_back("b:" + e.name); });
    EXPECT_NE(a, b);
    EXPECT_TRUE(cp.Fire(1, {Variant::Int(1), Variant::Ansi("x")}));
    EXPECT_FALSE(cp.Fire(1, {Variant::Int(1)})) << "argument count differs from the declaration";
    EXPECT_FALSE(cp.Fire(7, {})) << "not a declared event";
    EXPECT_TRUE(cp.Unadvise(a));
    EXPECT_FALSE(cp.Unadvise(a));
    EXPECT_TRUE(cp.Fire(1, {Variant::Int(2), Variant::Ansi("y")}));
    EXPECT_EQ(seen, (std::vector<std::string>{"a:Said:x", "b:Said", "b:Said"}));
}

class ClassRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = vel::test::BinaryDir() + "/tests/platform/automation/libvel_automation_sample.so";
    }
    vel::test::Sandbox sandbox;
    std::string module;
};

// Passing true to CreateObject requires the class to be marked safe. The unsafe class is refused
// with true and created with false. InvokeByName matches "add" to Add regardless of case and
// coerces the text "4" to an int. Each Changed event carries the running total, 3 then 7.
// Unregistering removes the CLSID key under CurrentUser.
TEST_F(ClassRegistryTest, ModuleRegistersItsClassesAndHostCreatesThemByProgId)
{
    EXPECT_EQ(CreateObject("Sample.Counter.1", true).result, kErrClassNotRegistered);
    ASSERT_EQ(CallModuleEntry(module, kRegisterEntry), kOk);

    Registration r;
    ASSERT_EQ(LookUpProgId("Sample.Counter.1", r), kOk);
    EXPECT_EQ(r.clsid, "{0E1B2C3D-0001-4000-8000-0000000000A1}");
    EXPECT_EQ(r.safety, kSafeForScripting | kSafeForInitializing);

    Created made = CreateObject("Sample.Counter.1", true);
    ASSERT_EQ(made.result, kOk) << made.error;
    std::vector<int32_t> events;
    made.object->Events().Advise(
        [&](const EventInfo&, const std::vector<Variant>& args) { events.push_back(*args[0].AsInt()); });
    Variant result;
    EXPECT_EQ(made.object->InvokeByName("add", {Variant::Int(3)}, result), kOk);
    EXPECT_EQ(made.object->InvokeByName("add", {Variant::Str(u"4")}, result), kOk);
    EXPECT_EQ(result, Variant::Int(7));
    EXPECT_EQ(made.object->InvokeByName("Remove", {}, result), kErrUnknownName);
    EXPECT_EQ(events, (std::vector<int32_t>{3, 7}));

    Created unsafe = CreateObject("Sample.Unsafe.1", true);
    EXPECT_EQ(unsafe.result, kErrNotSafe);
    EXPECT_EQ(unsafe.object, nullptr);
    EXPECT_EQ(CreateObject("Sample.Unsafe.1", false).result, kOk) << "a trusted host may create it";

    ASSERT_EQ(CallModuleEntry(module, kUnregisterEntry), kOk);
    EXPECT_EQ(LookUpProgId("Sample.Counter.1", r), kErrClassNotRegistered);
    EXPECT_FALSE(
        vel::registry::KeyExists(vel::registry::Hive::CurrentUser,
                                 u"Software\\Classes\\CLSID\\{0E1B2C3D-0001-4000-8000-0000000000A1}"));
}

// Every bad entry is refused as not registered: a relative path as a CLSID, a DWORD where a string
// belongs, an empty ProgId, a ProgId that is itself a registry path, and an unknown name. The
// error for a missing module must still name the path it tried.
TEST_F(ClassRegistryTest, HostileRegistryEntriesAreRefused)
{
    using vel::registry::Hive;
    using vel::registry::Value;
    auto set = [](const std::u16string& path, const Value& v) {
        vel::registry::CreateKey(Hive::CurrentUser, path);
        vel::registry::Key k;
        k.Open(Hive::CurrentUser, path, vel::registry::Access::Write);
        k.SetValue(u"", v);
    };
    set(u"Software\\Classes\\Bad.Path\\CLSID", Value::String(u"..\\..\\x"));
    set(u"Software\\Classes\\Bad.Module\\CLSID", Value::String(u"{1}"));
    set(u"Software\\Classes\\CLSID\\{1}\\InprocServer32", Value::String(u"/nonexistent/lib.so"));
    // Marks {1} safe for scripting, so Bad.Module fails on its absent file and not on the safety
    // check.
    vel::registry::Key k;
    k.Open(Hive::CurrentUser, u"Software\\Classes\\CLSID\\{1}", vel::registry::Access::Write);
    k.SetValue(u"Safety", Value::Dword(kSafeForScripting));
    set(u"Software\\Classes\\Bad.Type\\CLSID", Value::Dword(5));

    for (const char* progId : {"Bad.Path", "Bad.Type", "", "Software\\Classes", "No.Such"}) {
        SCOPED_TRACE(progId);
        EXPECT_EQ(CreateObject(progId, true).result, kErrClassNotRegistered);
    }
    Created missing = CreateObject("Bad.Module", true);
    EXPECT_EQ(missing.result, kErrClassNotRegistered);
    EXPECT_NE(missing.error.find("nonexistent"), std::string::npos) << missing.error;
}

} // namespace
