// The module's entry points: the in-process server's own (FrameGrabX.h) and
// the automation ones this suite's hosts look for, which share one
// registration and one class factory.
#include "CIScreenShotActiveX.h"
#include "FrameGrabX.h"
#include "FrameGrabXTypeLib.h"

#include "platform/automation/ClassRegistry.h"
#include "platform/base/Strings.h"
#include "platform/registry/Registry.h"

#include <cstring>

using namespace vel;
using namespace vel::automation;

namespace {

namespace reg = vel::registry;

constexpr int32_t kSOk = 0;
constexpr int32_t kSFalse = 1;
// Returned by DllGetClassObject for any CLSID but the control's; kRegistryWriteFailed below is
// returned by Register on the first failed write.
constexpr int32_t kClassNotAvailable = int32_t(0x80040111);
constexpr int32_t kRegistryWriteFailed = int32_t(0x80040005);

// Every key is written under the current-user hive with this prefix.
const std::u16string kClasses = u"Software\\Classes\\";

std::u16string W(std::string_view s)
{
    return Utf8ToUtf16(s);
}

// Creates the key path, then opens it for writing and sets one value; a non-zero status from any
// step gives false. An empty name sets the key's default value.
bool Put(const std::u16string& path, std::u16string_view name, const reg::Value& value)
{
    if (reg::CreateKey(reg::Hive::CurrentUser, path) != 0)
        return false;
    reg::Key key;
    return key.Open(reg::Hive::CurrentUser, path, reg::Access::Write) == 0 && key.SetValue(name, value) == 0;
}

bool PutText(const std::u16string& path, std::u16string_view name, std::string_view text)
{
    return Put(path, name, reg::Value::String(W(text)));
}

// Hands out a new CIScreenShotActiveX per request; its ClassInfo comes from the same static table
// the control uses.
class Factory : public ClassFactory
{
public:
    const ClassInfo& Class() const override { return CIScreenShotActiveX::Table().Class(); }
    Object* CreateInstance() override { return new CIScreenShotActiveX(); }
};

// One static factory; DllGetClassObject returns its address rather than a new object, so callers
// must not delete it.
Factory g_factory;

std::string ModulePath()
{
    // The address of an exported function gives this module file's path, written as the type
    // library location.
    return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
}

int32_t Register()
{
    using namespace framegrab;
    const ClassInfo& cls = g_factory.Class();
    // If the platform registration fails, none of the keys below are written.
    if (RegisterClass(cls, ModulePath()) != kOk)
        return kRegistryWriteFailed;
    const std::u16string clsidKey = kClasses + u"CLSID\\" + W(kClsid);
    const std::u16string libKey = kClasses + u"TypeLib\\" + W(kLibId) + u"\\" + W(kTypeLibVersion);
    // The && chain stops at the first failed write, leaving the keys already written in place.
    bool ok =
        // Both ProgIDs lead to the class; the version-independent one names the current version.
        PutText(kClasses + W(kProgId), u"", kClassDisplayName) &&
        PutText(kClasses + W(kVersionIndependentProgId), u"", kClassDisplayName) &&
        PutText(kClasses + W(kVersionIndependentProgId) + u"\\CLSID", u"", kClsid) &&
        PutText(kClasses + W(kVersionIndependentProgId) + u"\\CurVer", u"", kProgId) &&
        PutText(clsidKey, u"AppID", kAppId) &&
        PutText(clsidKey + u"\\VersionIndependentProgID", u"", kVersionIndependentProgId) &&
        PutText(clsidKey + u"\\InprocServer32", u"ThreadingModel", kThreadingModel) &&
        PutText(clsidKey + u"\\Programmable", u"", "") && PutText(clsidKey + u"\\TypeLib", u"", kLibId) &&
        PutText(clsidKey + u"\\Version", u"", kTypeLibVersion) &&
        PutText(kClasses + u"AppID\\" + W(kAppId), u"", kAppName) &&
        PutText(kClasses + u"AppID\\" + W(kModuleKey), u"AppID", kAppId) &&
        PutText(libKey, u"", kTypeLibHelp) && PutText(libKey + u"\\0\\win32", u"", ModulePath()) &&
        PutText(libKey + u"\\FLAGS", u"", "0") &&
        PutText(kClasses + u"Interface\\" + W(kInterfaceIid), u"", kInterfaceName) &&
        PutText(kClasses + u"Interface\\" + W(kInterfaceIid) + u"\\TypeLib", u"", kLibId) &&
        PutText(kClasses + u"Interface\\" + W(kEventsIid), u"", kEventsName) &&
        PutText(kClasses + u"Interface\\" + W(kEventsIid) + u"\\TypeLib", u"", kLibId);
    return ok ? kSOk : kRegistryWriteFailed;
}

int32_t Unregister()
{
    using namespace framegrab;
    UnregisterClass(g_factory.Class());
    // Each top-level key is deleted whatever happened to earlier ones, and the result is always
    // S_OK.
    for (const std::u16string& key :
         {kClasses + W(kVersionIndependentProgId), kClasses + W(kProgId), kClasses + u"CLSID\\" + W(kClsid),
          kClasses + u"AppID\\" + W(kAppId), kClasses + u"AppID\\" + W(kModuleKey),
          kClasses + u"TypeLib\\" + W(kLibId), kClasses + u"Interface\\" + W(kInterfaceIid),
          kClasses + u"Interface\\" + W(kEventsIid)})
        reg::DeleteKey(reg::Hive::CurrentUser, key);
    return kSOk;
}

} // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" FRAMEGRABX_API int32_t DllCanUnloadNow(void)
{
    // 0 only when no control is alive and no worker is draining reports; the two values are read
    // under separate locks.
    return CIScreenShotActiveX::LiveControls() == 0 && !CIScreenShotActiveX::WorkerRunning() ? kSOk : kSFalse;
}

extern "C" FRAMEGRABX_API int32_t DllGetClassObject(const char* clsid, const char* iid, void** out)
{
    if (!out)
        return kErrException;
    *out = nullptr;
    // The CLSID is compared as text, braces included.
    if (!clsid || g_factory.Class().clsid != clsid)
        return kClassNotAvailable;
    // A null iid counts as asking for the class factory; AutomationGetClassFactory passes null.
    if (iid && std::strcmp(iid, "IClassFactory") != 0)
        return kErrNoInterface;
    *out = static_cast<ClassFactory*>(&g_factory);
    return kSOk;
}

extern "C" FRAMEGRABX_API int32_t DllRegisterServer(void)
{
    return Register();
}

extern "C" FRAMEGRABX_API int32_t DllUnregisterServer(void)
{
    return Unregister();
}

extern "C" FRAMEGRABX_API int32_t DllInstall(int32_t install, const char16_t* cmdLine)
{
    (void)cmdLine; // per-user and per-machine installs write the same sandbox classes
    // Any non-zero value registers.
    return install ? Register() : Unregister();
}

MODULE_EXPORT int32_t AutomationRegisterModule()
{
    return Register();
}

MODULE_EXPORT int32_t AutomationUnregisterModule()
{
    return Unregister();
}

MODULE_EXPORT ClassFactory* AutomationGetClassFactory(const char* clsid)
{
    void* out = nullptr;
    // Any failure comes back as null rather than as a result code.
    return DllGetClassObject(clsid, nullptr, &out) == kSOk ? static_cast<ClassFactory*>(out) : nullptr;
}

MODULE_EXPORT int32_t AutomationTerminateModule()
{
    // Reports still being delivered finish first (bounded: an upload has its own time-outs).
    return CIScreenShotActiveX::WaitWorkerIdle(120000) ? kSOk : kSFalse;
}

MODULE_EXPORT int32_t AutomationCanUnloadModule()
{
    return DllCanUnloadNow();
}
