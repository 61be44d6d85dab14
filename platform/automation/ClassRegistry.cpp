/*
 * Keeps a per-user registry of in-process classes and makes objects from it. RegisterClass writes
 * a ProgID key that names a CLSID, and a CLSID key holding the display name, a Safety number, the
 * ProgID and the module path; LookUpProgId follows that path back. CreateObject looks a ProgID up
 * and loads its module with dlopen through a cache that never unloads. It then asks the module's
 * factory entry for that CLSID's factory and makes an object, checking safe-for-scripting both in
 * the registry and on the object when requireSafe is set.
 */
#include "ClassRegistry.h"

#include "platform/base/Strings.h"
#include "platform/registry/Registry.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace vel::automation {

namespace reg = vel::registry;

namespace {

const std::u16string kClasses = u"Software\\Classes\\";

std::u16string W(const std::string& s)
{
    return Utf8ToUtf16(s);
}

// Creates the key if needed, then opens it for writing; an empty name means the key's default
// value, and any nonzero status counts as failure.
bool SetDefault(const std::u16string& path, const reg::Value& value, std::u16string_view name = u"")
{
    if (reg::CreateKey(reg::Hive::CurrentUser, path) != 0)
        return false;
    reg::Key key;
    if (key.Open(reg::Hive::CurrentUser, path, reg::Access::Write) != 0)
        return false;
    return key.SetValue(name, value) == 0;
}

std::optional<reg::Value> Query(const std::u16string& path, std::u16string_view name = u"")
{
    reg::Key key;
    if (key.Open(reg::Hive::CurrentUser, path) != 0)
        return std::nullopt;
    reg::Value v;
    if (key.QueryValue(name, v) != 0)
        return std::nullopt;
    return v;
}

// Modules stay loaded for the life of the process: objects and factories
// they made may still run code in them.
std::mutex g_modulesMutex;
std::map<std::string, void*> g_modules;

// RTLD_NOW resolves all of a module's symbols at load, so unresolved ones fail here rather than at
// a later call, and RTLD_LOCAL keeps them out of other modules' lookups. Failed loads are not
// cached, so a later call tries again.
void* LoadModule(const std::string& path, std::string& error)
{
    std::lock_guard lock(g_modulesMutex);
    if (auto it = g_modules.find(path); it != g_modules.end())
        return it->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load the module";
        return nullptr;
    }
    g_modules.emplace(path, handle);
    return handle;
}

} // namespace

int32_t RegisterClass(const ClassInfo& cls, const std::string& modulePath)
{
    std::u16string clsidKey = kClasses + u"CLSID\\" + W(cls.clsid);
    // The five writes stop at the first failure, which may leave the earlier ones in place.
    bool ok = SetDefault(kClasses + W(cls.progId) + u"\\CLSID", reg::Value::String(W(cls.clsid))) &&
              SetDefault(clsidKey, reg::Value::String(W(cls.name))) &&
              SetDefault(clsidKey, reg::Value::Dword(cls.safety), u"Safety") &&
              SetDefault(clsidKey + u"\\ProgID", reg::Value::String(W(cls.progId))) &&
              SetDefault(clsidKey + u"\\InprocServer32", reg::Value::String(W(modulePath)));
    return ok ? kOk : kErrException;
}

int32_t UnregisterClass(const ClassInfo& cls)
{
    // Delete results are ignored, so unregistering a class that is not there still returns kOk.
    reg::DeleteKey(reg::Hive::CurrentUser, kClasses + W(cls.progId));
    reg::DeleteKey(reg::Hive::CurrentUser, kClasses + u"CLSID\\" + W(cls.clsid));
    return kOk;
}

std::string ModulePathOf(const void* address)
{
    Dl_info info{};
    // dladdr finds the loaded file that contains address; realpath makes the path absolute,
    // falling back to the name the loader recorded.
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[4096];
    if (realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

int32_t LookUpProgId(const std::string& progId, Registration& out)
{
    // A backslash would let the name reach a different key path, so it is refused, as is one in
    // the stored CLSID below.
    if (progId.empty() || progId.find('\\') != std::string::npos)
        return kErrClassNotRegistered;
    auto clsid = Query(kClasses + W(progId) + u"\\CLSID");
    if (!clsid || clsid->type != reg::kTypeSz)
        return kErrClassNotRegistered;
    std::u16string clsidText = clsid->Text();
    if (clsidText.empty() || clsidText.find(u'\\') != std::u16string::npos)
        return kErrClassNotRegistered;
    std::u16string clsidKey = kClasses + u"CLSID\\" + clsidText;
    auto module = Query(clsidKey + u"\\InprocServer32");
    if (!module || module->Text().empty())
        return kErrClassNotRegistered;
    auto safety = Query(clsidKey, u"Safety");
    out.clsid = Utf16ToUtf8(clsidText);
    out.modulePath = Utf16ToUtf8(module->Text());
    // A missing Safety value means no flags, so requireSafe then refuses the class.
    out.safety = safety ? safety->Number() : 0;
    return kOk;
}

int32_t CallModuleEntry(const std::string& modulePath, const char* entry)
{
    std::string error;
    void* module = LoadModule(modulePath, error);
    if (!module)
        return kErrClassNotRegistered;
    auto fn = reinterpret_cast<RegisterFn>(dlsym(module, entry));
    if (!fn)
        return kErrNoInterface;
    // The entry's own result is returned unchanged.
    return fn();
}

Created CreateObject(const std::string& progId, bool requireSafe)
{
    Created out;
    Registration r;
    if (LookUpProgId(progId, r) != kOk) {
        out.error = "class not registered: " + progId;
        return out;
    }
    // The registry's flag is checked before the module is loaded, so here a class not marked safe
    // never has its module loaded.
    if (requireSafe && !(r.safety & kSafeForScripting)) {
        out.result = kErrNotSafe;
        out.error = "class not marked safe for scripting: " + progId;
        return out;
    }
    void* module = LoadModule(r.modulePath, out.error);
    if (!module)
        return out;
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, kFactoryEntry));
    ClassFactory* factory = getFactory ? getFactory(r.clsid.c_str()) : nullptr;
    if (!factory) {
        out.result = kErrNoInterface;
        out.error = "module has no factory for " + r.clsid;
        return out;
    }
    // The object is owned from here; if the check below refuses it, it is deleted on return.
    std::unique_ptr<Object> object(factory->CreateInstance());
    if (!object) {
        out.result = kErrException;
        out.error = "the class factory made no object";
        return out;
    }
    if (requireSafe && !(object->SafetyOptions() & kSafeForScripting)) {
        out.result = kErrNotSafe;
        out.error = "object not safe for scripting: " + progId;
        return out;
    }
    out.result = kOk;
    out.object = std::move(object);
    return out;
}

} // namespace vel::automation
