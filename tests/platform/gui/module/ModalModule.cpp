// A module built the way the suite's deliverables are (hidden symbols, its
// static libraries kept private): it exports one function that runs a modal
// dialog owned by a window of the program that loaded it.

#include "platform/gui/Button.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/Static.h"

using namespace vel::gui;

namespace {

class ModuleDialog : public Dialog
{
protected:
    bool OnInitDialog() override
    {
        Own<Static>().Create(*this, {16, 16, 260, 36}, kWsVisible, 100, u"来自模块的对话框");
        auto& ok = Own<Button>();
        ok.Create(*this, {96, 60, 176, 86}, kWsVisible | kWsTabStop | kBsDefPushButton, kIdOk, u"确定");
        return true;
    }
};

} // namespace

// Runs the dialog modally over `owner` (a handle of the host's window) and
// returns its result; -1 when the handle is unknown here.
extern "C" __attribute__((visibility("default"))) int ModuleRunDialog(WindowHandle owner)
{
    Window* w = Window::FromHandle(owner);
    if (!w)
        return -1;
    ModuleDialog dlg;
    dlg.SetCreateParams({0, 0, 280, 130}, kDefaultDialogStyle, 0, u"模块");
    return dlg.DoModal(w);
}
