#pragma once
/* FrameGrabX: the screenshot control's module. Besides the automation entry
 * points every control module of this suite has (platform/automation), it
 * exports the usual in-process server entry points:
 *
 *   DllCanUnloadNow()                  0 when no control lives and no
 *                                      capture is being finished, else 1
 *   DllGetClassObject(clsid, iid, out) the class factory of the control's
 *                                      CLSID ("{...}" text); iid null or
 *                                      "IClassFactory"
 *   DllRegisterServer()                writes the class, both ProgIDs, the
 *   DllUnregisterServer()              type library and the AppID into the
 *                                      current user's classes, or removes them
 *   DllInstall(install, cmdLine)       registers (non-zero) or unregisters
 *
 * Results are the system's result codes: 0 S_OK, 1 S_FALSE, negative
 * failures.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRAMEGRABX_API __attribute__((visibility("default")))

FRAMEGRABX_API int32_t DllCanUnloadNow(void);
FRAMEGRABX_API int32_t DllGetClassObject(const char* clsid, const char* iid, void** out);
FRAMEGRABX_API int32_t DllRegisterServer(void);
FRAMEGRABX_API int32_t DllUnregisterServer(void);
FRAMEGRABX_API int32_t DllInstall(int32_t install, const char16_t* cmdLine);

#ifdef __cplusplus
}
#endif
