#pragma once
// The disk areas the file panes of the library browser show, and the
// locations inside them.
//
//   area 0  the library's own "我的资源" directory      local files pane
//   area 1  a linked local folder (SEC_LOCAL/LOCAL_DIR)  local files pane
//   area 2  the public NAS area (SEC_NAS/PUBLIC)         online cases pane
//   area 3  the personal NAS area (SEC_NAS/PERSON)       online cases pane
//   area 5  snapshots  C:\Velmora\Snapshot              platform pane
//   area 6  recordings C:\Velmora\Record                platform pane
//   area 7  clips      C:\Velmora\Clip                  platform pane
//
// A location is what a path-bar element stands for: kind, area, directory
// and display name, carried as the text "%d|%d|%s|%s" and split again at
// "|" into exactly four fields (neither a Windows path nor a file name can
// hold a "|"). A pane's root level is the location of kind kKindPaneRoot.
//
// The NAS settings are written by whatever mounts the areas; the library
// only reads them. A NAS area whose path is empty is not mounted; ERRCODE
// then says why.

#include "evidence/browser/CPJPathCtrl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::evd {

enum DiskArea : int32_t
{
    kAreaNone = -1,
    kAreaMyResources = 0,
    kAreaLocalDir = 1,
    kAreaNasPublic = 2,
    kAreaNasPerson = 3,
    kAreaSnapshot = 5,
    kAreaRecord = 6,
    kAreaClip = 7,
};

// The location kind of a pane's root level (no node kind uses 0).
inline constexpr int32_t kKindPaneRoot = 0;

// The two workstation connection failures: the online pane is offered even
// without a public area, so that the operator sees why it is missing.
inline constexpr int32_t kErrWorkstationConnect = 0x100000D;
inline constexpr int32_t kErrWorkstationUsers = 0x100000E;

struct DISK_LOCATION
{
    int32_t kind = kKindPaneRoot; // node kinds: 1 folder, 16 case, 32 NAS area; 0 a pane root
    int32_t area = kAreaNone;
    std::u16string path; // the directory ("" for a pane root or an area not mounted)
    std::u16string name; // display name

    bool operator==(const DISK_LOCATION&) const = default;
};

std::u16string LocationText(const DISK_LOCATION& location);
// Exactly four fields with two integers; anything else is no location.
std::optional<DISK_LOCATION> ParseLocation(std::u16string_view text);

// One area as a pane lists it at its root.
struct DISK_AREA
{
    int32_t area = kAreaNone;
    std::u16string path;    // "" for a NAS area that is not mounted
    std::u16string name;    // "公共档案", "Snapshot", or a linked folder's own name
    int32_t historyId = -1; // the LOCAL_DIR entry of a linked folder
};

struct NAS_SETTINGS
{
    std::u16string publicPath;
    std::u16string personPath;
    std::u16string user;
    int32_t errorCode = 0;
};

NAS_SETTINGS ReadNasSettings();
// Whether the online cases are offered in the navigation tree.
bool OnlineCasesShown(const NAS_SETTINGS& nas);
// The public and the personal area, mounted or not, in this order.
std::vector<DISK_AREA> NasAreas(const NAS_SETTINGS& nas);
// The platform client's capture folders that exist, in the order
// snapshots, recordings, clips.
std::vector<DISK_AREA> PlatformAreas();
// "我的资源" and the linked folders (oldest link first).
std::vector<DISK_AREA> LocalAreas();
// The root text of an area's path-bar element and of its row.
std::u16string AreaName(int32_t area);

// The directories below an area's directory down to `path`: the area path
// is taken off, "/" counts as "\", empty parts are skipped. Empty when the
// path is not inside the area.
std::vector<std::u16string> PartsBelow(std::u16string_view areaPath, std::u16string_view path);

// The path-bar chain of a location: the pane's root element, then (inside
// an area) the area's element, then one element per directory below the
// area, each carrying its own location. `casesAtTop` marks the directories
// directly inside the area as cases (the online areas).
std::vector<PJ_PATH_NODE> PathBarChain(std::u16string_view rootText, const DISK_AREA* area,
                                       const DISK_LOCATION& location, bool casesAtTop);

// "C:\", "C:", "c:/": a whole drive, which is never linked.
bool IsDriveRoot(std::u16string_view path);

} // namespace vel::evd
