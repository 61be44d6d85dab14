// The module's automation entry points: registration by ProgID and CLSID,
// and the class factory a host creates controls with.
#include "CSquadVoiceCtrlApp.h"
#include "CSquadVoiceCtrlCtrl.h"
#include "platform/automation/ClassRegistry.h"

using namespace vel::automation;

namespace {

class Factory : public ClassFactory
{
public:
    const ClassInfo& Class() const override { return CSquadVoiceCtrlCtrl::Table().Class(); }
    Object* CreateInstance() override
    {
        TheApp().InitInstance();
        return new CSquadVoiceCtrlCtrl();
    }
};

Factory g_factory;

} // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int32_t AutomationRegisterModule()
{
    return RegisterClass(g_factory.Class(),
                         ModulePathOf(reinterpret_cast<const void*>(&AutomationRegisterModule)));
}

MODULE_EXPORT int32_t AutomationUnregisterModule()
{
    return UnregisterClass(g_factory.Class());
}

MODULE_EXPORT ClassFactory* AutomationGetClassFactory(const char* clsid)
{
    return clsid && g_factory.Class().clsid == clsid ? &g_factory : nullptr;
}

MODULE_EXPORT int32_t AutomationTerminateModule()
{
    return TheApp().ExitInstance();
}

MODULE_EXPORT int32_t AutomationCanUnloadModule()
{
    return 1; // controls may still live: the module stays loaded
}
