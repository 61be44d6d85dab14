/*
 * Shows every library message through one routine that copies the presenter and the owner window
 * under a mutex, then shows the box outside it. The setters share that mutex, so they can be
 * called from any thread.
 */
#include "EvdMessageBox.h"

#include "CDbgPrint.h"
#include "EvdResult.h"
#include "evidence/skin/ZBMessageBox.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/gui/Backend.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vel::evd {

namespace {

std::mutex g_mutex;
MessageBoxPresenter g_presenter;
uintptr_t g_mainWindow = 0;

// Answers OK whatever buttons the style asks for, so a yes/no question reads as OK when there is
// no screen.
int StandardErrorPresenter(const MessageBoxRequest& r)
{
    std::string line = "[" + Utf16ToUtf8(r.caption) + "] " + Utf16ToUtf8(r.text) + "\n";
    fputs(line.c_str(), stderr);
    return kIdOk;
}

int Show(std::u16string text, uint32_t style)
{
    MessageBoxRequest r;
    r.text = std::move(text);
    r.caption = u"提示";
    r.style = style | kMbTopMost;
    MessageBoxPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        // The presenter is called after the lock is released, so it may block or replace itself
        // without deadlocking on g_mutex.
        presenter = g_presenter;
        r.owner = g_mainWindow;
    }
    if (presenter)
        return presenter(r);
    // The skinned box wherever someone can see it; a console host without a
    // screen must not wait on a window nobody can answer.
    if (gui::ScreenAvailable())
        return ZBMessageBox::ShowMessageBox(r.style, r.caption, r.owner, r.text, &ZBSkinLoader::Shared());
    EVD_LOG_WARN(u"no screen for the message box; on standard error: %s", r.text.c_str());
    return StandardErrorPresenter(r);
}

} // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard lock(g_mutex);
    g_presenter = std::move(presenter);
}

void SetMainWindow(uintptr_t window)
{
    std::lock_guard lock(g_mutex);
    g_mainWindow = window;
}

uintptr_t MainWindow()
{
    std::lock_guard lock(g_mutex);
    return g_mainWindow;
}

int AppMessageBox(uint32_t style, const char16_t* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::u16string text = VFormat16Truncated(1024, fmt, ap);
    va_end(ap);
    return Show(std::move(text), style);
}

int AppErrorBox(const std::u16string& text)
{
    return Show(text, kMbIconError);
}

void ShowErrorForCode(int32_t code)
{
    const char16_t* text = ResultText(code);
    // The text goes through "%s" so that a percent sign inside it is printed rather than read as a
    // format.
    if (text && *text)
        AppMessageBox(kMbOk, u"%s", text);
}

} // namespace vel::evd
