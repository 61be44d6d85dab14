#pragma once
/* The screen-capture component, loaded at run time by the screenshot
 * control from the control's own folder.
 *
 *   InitCaptureParam(id, value)      sets one parameter (below); 0, or -1
 *                                    for an unknown id
 *   StartScreenCapture(tool, path, done, 0, 0)
 *       freezes the screen and opens a full-screen selection window over
 *       the frozen image; returns 0 at once (-1 without a path or callback).
 *       The user drags a rectangle, adjusts it with its handles or the
 *       arrow keys (1 pixel, with Shift 10; with Ctrl the keys resize), and
 *       confirms with Enter or a double-click (the selection is written to
 *       `path`, a Windows or host path in the ANSI code page, as a JPEG) or
 *       cancels with Escape or the right button (nothing is written). Either
 *       way `done` is called once, on the component's own UI thread, after
 *       the window has closed. Starting again while a selection is open
 *       closes that one without calling its callback: the newer request
 *       replaces it.
 *
 * Parameters:
 *   1  selection border width in pixels (1..16, default 2)
 *   2  draw the pointer into the frozen image: 0 no, 1 yes (default 0)
 *   3  magnifier opacity, 0..255 (default 255)
 *   4  border, handle and size-label colour as 0x00BBGGRR (default 0xFFAE00)
 *   5  picture quality on a 0..255 scale, written as JPEG quality
 *      value * 100 / 255 rounded (default 240: quality 94)
 *   6  show the magnifier near the pointer: 0 no, 1 yes (default 1)
 *   8  pointer to the hint text (ANSI code page) shown in the size label,
 *      copied at the call (default "截图")
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*SCREEN_CAPTURE_DONE)(void);

#define SCREEN_CAPTURE_API __attribute__((visibility("default")))

SCREEN_CAPTURE_API int InitCaptureParam(int id, intptr_t value);
SCREEN_CAPTURE_API int StartScreenCapture(const char* toolName, const char* jpegPath,
                                          SCREEN_CAPTURE_DONE done, intptr_t reserved1, intptr_t reserved2);

#ifdef __cplusplus
}
#endif
