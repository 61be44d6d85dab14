// A module with two automation classes, loaded by the tests through the
// registry the way a host loads a control: one safe for scripting, one not.
#include "platform/automation/ClassRegistry.h"

#include <string>

using namespace vel::automation;

namespace {

// Serves both registered classes. `safe` chooses which static table an instance uses, and so which
// CLSID, ProgId and safety flags it reports.
class Counter : public Object
{
public:
    // Each table is built once and lives for the whole program, so the reference in m_table stays
    // valid for every instance.
    static const DispatchTable<Counter>& Table(bool safe)
    {
        static const DispatchTable<Counter> safeTable = Make(true);
        static const DispatchTable<Counter> unsafeTable = Make(false);
        return safe ? safeTable : unsafeTable;
    }
    // m_table is declared before m_events, so it is bound before m_events is built from its
    // ClassInfo.
    explicit Counter(bool safe) : m_table(Table(safe)), m_events(m_table.Class()) {}

    const ClassInfo& Class() const override { return m_table.Class(); }
    ConnectionPoint& Events() override { return m_events; }
    int32_t Invoke(DispId id, const std::vector<Variant>& args, Variant& result) override
    {
        return m_table.Invoke(*this, id, args, result);
    }

    // Fires event 1 with the new total before returning it. Adding 3 and then 4 fires 3 and then
    // 7.
    int32_t Add(int32_t n)
    {
        m_total += n;
        m_events.Fire(1, {Variant::Int(m_total)});
        return m_total;
    }

private:
    static DispatchTable<Counter> Make(bool safe)
    {
        using T = DispatchTable<Counter>;
        ClassInfo cls;
        cls.name = safe ? "Sample Counter" : "Sample Unsafe Counter";
        cls.clsid =
            safe ? "{0E1B2C3D-0001-4000-8000-0000000000A1}" : "{0E1B2C3D-0002-4000-8000-0000000000A2}";
        cls.progId = safe ? "Sample.Counter.1" : "Sample.Unsafe.1";
        // The unsafe class declares no safety flags, so a host that requires them refuses it.
        cls.safety = safe ? kSafeForScripting | kSafeForInitializing : 0;
        return T(cls, {T::Method(1, "Add", &Counter::Add)}, {T::Event(1, "Changed", {ParamType::Int})});
    }

    const DispatchTable<Counter>& m_table;
    ConnectionPoint m_events;
    int32_t m_total = 0;
};

class Factory : public ClassFactory
{
public:
    explicit Factory(bool safe) : m_safe(safe) {}
    const ClassInfo& Class() const override { return Counter::Table(m_safe).Class(); }
    Object* CreateInstance() override { return new Counter(m_safe); }

private:
    bool m_safe;
};

// These factories are globals, so the pointers handed out by AutomationGetClassFactory stay valid
// while the module is loaded.
Factory g_safe(true);
Factory g_unsafe(false);

} // namespace

// The module path comes from the address of this function. The safe class is registered first, and
// a failure there skips the unsafe one.
extern "C" __attribute__((visibility("default"))) int32_t AutomationRegisterModule()
{
    std::string path = ModulePathOf(reinterpret_cast<const void*>(&AutomationRegisterModule));
    int32_t rc = RegisterClass(g_safe.Class(), path);
    return rc != kOk ? rc : RegisterClass(g_unsafe.Class(), path);
}

// Both classes are unregistered, but only the second result is returned.
extern "C" __attribute__((visibility("default"))) int32_t AutomationUnregisterModule()
{
    UnregisterClass(g_safe.Class());
    return UnregisterClass(g_unsafe.Class());
}

// Returns nullptr for a null or unknown clsid. The match is an exact string comparison.
extern "C" __attribute__((visibility("default"))) ClassFactory* AutomationGetClassFactory(const char* clsid)
{
    for (Factory* f : {&g_safe, &g_unsafe})
        if (clsid && f->Class().clsid == clsid)
            return f;
    return nullptr;
}
