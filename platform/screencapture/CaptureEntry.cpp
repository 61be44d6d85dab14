// The component's two entry points.
#include "CCaptureWnd.h"
#include "ScreenCapture.h"

#include "platform/base/Strings.h"

// Returns 0 when SetParam recognised the id, -1 otherwise.
extern "C" SCREEN_CAPTURE_API int InitCaptureParam(int id, intptr_t value)
{
    bool known = false;
    vel::capture::SetParam(id, value, &known);
    return known ? 0 : -1;
}

extern "C" SCREEN_CAPTURE_API int StartScreenCapture(const char* toolName, const char* jpegPath,
                                                     SCREEN_CAPTURE_DONE done, intptr_t, intptr_t)
{
    if (!jpegPath || !jpegPath[0] || !done)
        return -1;
    try {
        // The path is converted from the ANSI code page, and the outcome is dropped because the C
        // callback takes no arguments.
        bool ok = vel::capture::StartCapture(vel::AnsiToUtf16(jpegPath),
                                             [done](vel::capture::CCaptureWnd::Outcome) { done(); });
        return ok ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
