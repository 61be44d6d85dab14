#pragma once
// The module: started when the first control is made (crash reporter with
// its dump folder, then the talk library), ended when the module is
// unloaded or the process ends (talk library, then the crash reporter).

#include <string>

class CSquadVoiceCtrlApp
{
public:
    bool InitInstance();
    int ExitInstance();
    bool Started() const { return m_started; }
    // "%c:\gtkocxexception" on the system drive.
    static std::string DumpFolder();

private:
    bool m_started = false;
    bool m_reporter = false;
};

CSquadVoiceCtrlApp& TheApp();
