/*
 * Holds the control's registered identity as compile-time constants. CIScreenShotActiveX::Table
 * builds its ClassInfo from the names, CLSID and ProgID, and Register writes these strings, GUIDs
 * and help texts under the current user's classes. The dispids in kMethods and kEvents repeat the
 * ids the dispatch table assigns, so changing one side means changing the other. LoadModuleString
 * serves the single string-table entry.
 */
#pragma once
// The control's identity as its type library and registration describe it:
// names, GUIDs and help strings, as data.

#include <cstdint>
#include <string_view>

namespace framegrab {

// One member row: its dispid, its name and its help text.
struct TypeLibMember
{
    int32_t dispid;
    std::string_view name;
    std::string_view help;
};

inline constexpr std::string_view kTypeLibName = "FrameGrabXLib";
inline constexpr std::string_view kTypeLibHelp = "FrameGrabX 1.0 类型库";
inline constexpr std::string_view kTypeLibVersion = "1.0";
inline constexpr std::string_view kLibId = "{6C1D2B7E-3F4A-4E8B-9C0D-1A2B3C4D5E61}";
inline constexpr std::string_view kClsid = "{6C1D2B7E-3F4A-4E8B-9C0D-1A2B3C4D5E62}";
inline constexpr std::string_view kInterfaceIid = "{6C1D2B7E-3F4A-4E8B-9C0D-1A2B3C4D5E63}";
inline constexpr std::string_view kEventsIid = "{6C1D2B7E-3F4A-4E8B-9C0D-1A2B3C4D5E64}";
inline constexpr std::string_view kAppId = "{6C1D2B7E-3F4A-4E8B-9C0D-1A2B3C4D5E65}";

inline constexpr std::string_view kInterfaceName = "IIScreenShotActiveX";
inline constexpr std::string_view kEventsName = "_IIScreenShotActiveXEvents";
inline constexpr std::string_view kCoClassName = "IScreenShotActiveX";
inline constexpr std::string_view kClassDisplayName = "IScreenShotActiveX Class";
inline constexpr std::string_view kProgId = "FrameGrabX.IScreenShotActiv.1";
// Register makes this ProgID's CurVer name kProgId, and both lead to kClsid.
inline constexpr std::string_view kVersionIndependentProgId = "FrameGrabX.IScreenShotActiveX";
inline constexpr std::string_view kAppName = "FrameGrabX";
inline constexpr std::string_view kModuleKey = "FrameGrabX.DLL";
// Written as the ThreadingModel value of the InprocServer32 key.
inline constexpr std::string_view kThreadingModel = "Apartment";
// The module's string table: the project name is string 4.
inline constexpr int kProjectNameId = 4;
// Returned by LoadModuleString for kProjectNameId; any other id gets an empty view.
inline constexpr std::string_view kProjectName = "FrameGrabX";

inline constexpr TypeLibMember kMethods[] = {
    {1, "CaptureToLocal", "截图保存至本地"},
    {2, "CaptureToPlatform", "保存截图至平台"},
};
inline constexpr TypeLibMember kEvents[] = {
    {1, "NotifyResult", "通知截图完成"},
    {2, "NotifyUpload", "用于上传前的通知"},
};

// The module's string table (the project name only).
std::string_view LoadModuleString(int id);

} // namespace framegrab
