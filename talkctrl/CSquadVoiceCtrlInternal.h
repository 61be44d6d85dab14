#pragma once
// What the talk control's own sources share and nobody else uses: its
// window, the records on their way to it and the waits for the page's
// answers, the two watch timers and the helpers for the texts the page
// gives. CSquadVoiceCtrlCtrl.cpp holds the window, the method table, life
// and the connection; CSquadVoiceCtrlTalk.cpp group talk, calls and
// messages; CSquadVoiceCtrlFiles.cpp files, downloads and voice files;
// CSquadVoiceCtrlCallbacks.cpp the library's callbacks and what the window
// does with them.

#include "CSquadVoiceCtrlCtrl.h"
#include "TalkAudio.h"
#include "TalkCtrlMessages.h"
#include "platform/gui/Window.h"

#include <string>
#include <vector>

using namespace vel::automation;
using talkaudio::kTalkGroup;
using talkaudio::kTalkIndiv;

namespace talkctrl {

constexpr uintptr_t kTimerSpeaker = 20;
constexpr uintptr_t kTimerCapture = 21;

bool Missing(const char* text);
// The text of PARAM/<name> (or of <name> under the root) of a notify or an answer.
std::string ParamOf(const std::string& xml, const char* name);
int32_t IntParam(const std::string& xml, const char* name, int32_t fallback);

} // namespace talkctrl

using talkctrl::IntParam;
using talkctrl::kTimerCapture;
using talkctrl::kTimerSpeaker;
using talkctrl::Missing;
using talkctrl::ParamOf;
using talkctrl::TalkCtrlMessages;

class CtrlWindow : public vel::gui::Window
{
public:
    explicit CtrlWindow(CSquadVoiceCtrlCtrl& ctrl) : m_ctrl(ctrl) {}
    std::u16string_view ClassName() const override { return u"SquadVoiceCtrl"; }

protected:
    void OnTimer(uintptr_t id) override { m_ctrl.OnTimer(id); }
    bool OnMessage(uint32_t message, vel::gui::WParam, vel::gui::LParam, vel::gui::LResult& result) override
    {
        if (!TalkCtrlMessages::Has(message))
            return false;
        m_ctrl.OnRecord(message);
        result = 0;
        return true;
    }

private:
    CSquadVoiceCtrlCtrl& m_ctrl;
};

struct CSquadVoiceCtrlCtrl::Record
{
    uint32_t message = 0;
    uint64_t number = 0;
    vel::automation::DispId event = 0;
    std::vector<Variant> args;
    std::string notifyXml; // notify records: also logged
    int32_t notifyId = 0;
};

struct CSquadVoiceCtrlCtrl::Waiter
{
    std::mutex mutex;
    std::condition_variable cond;
    bool signalled = false;
    std::string response; // up to 1,024 bytes
};
