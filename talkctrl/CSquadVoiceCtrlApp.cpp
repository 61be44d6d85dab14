/*
 * Starts and stops the module once: TheApp holds a single instance, and both calls take the same
 * mutex, so repeated or concurrent calls start the reporter and talk library once and stop them
 * only after a start.
 */
#include "CSquadVoiceCtrlApp.h"

#include "CSquadVoiceCtrlCtrl.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/faulttrap/FaultTrap.h"
#include "talk/SquadVoice.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_appMutex;

} // namespace

CSquadVoiceCtrlApp& TheApp()
{
    static CSquadVoiceCtrlApp app;
    return app;
}

std::string CSquadVoiceCtrlApp::DumpFolder()
{
    // The system drive as the system names it; C: when it does not say.
    const char* drive = getenv("SystemDrive");
    // SystemDrive "D:" gives "D:\gtkocxexception"; when the variable is unset C: is used, unless
    // VEL_NO_SYSTEM_FOLDER is set, which gives a folder relative to the current one.
    char letter = drive && drive[0] && drive[1] == ':' ? drive[0] : 'C';
    if (!drive && getenv("VEL_NO_SYSTEM_FOLDER"))
        return ".\\gtkocxexception";
    return std::string(1, letter) + ":\\gtkocxexception";
}

bool CSquadVoiceCtrlApp::InitInstance()
{
    std::lock_guard lock(g_appMutex);
    if (m_started)
        return true;
    m_reporter = vel::faulttrap::FaultTrapStart() != 0;
    if (m_reporter)
        vel::faulttrap::FaultTrapSetDumpFolder(DumpFolder().c_str());
    GTK_CLIENT_Init();
    m_started = true;
    return true;
}

int CSquadVoiceCtrlApp::ExitInstance()
{
    std::lock_guard lock(g_appMutex);
    if (!m_started)
        return 0;
    GTK_CLIENT_Release();
    if (m_reporter)
        vel::faulttrap::FaultTrapStop();
    m_started = false;
    return 0;
}
