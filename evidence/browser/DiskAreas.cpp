/*
 * Helpers for the library's disk areas and locations. They name the areas and list the areas of
 * the NAS, platform and local panes, and they read the NAS settings. They also turn a location
 * into the text "kind|area|path|name" and back. PathBarChain builds the path bar's chain from a
 * pane root through an area down to the folder shown.
 */
#include "DiskAreas.h"

#include "CListCtrlLocalFile.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdRecords.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

namespace vel::evd {

namespace {

// At least one character is kept: "C:\" becomes "C:", and a lone "\" stays as it is.
std::u16string WithoutTrailingSeparators(std::u16string_view path)
{
    std::u16string p(path);
    while (p.size() > 1 && fs::IsSeparator(p.back()))
        p.pop_back();
    return p;
}

// Accepts an optional minus sign followed by one or more digits only. Anything else fails, and
// ParseLocation then rejects the whole text.
bool ParseField(std::u16string_view s, int32_t& out)
{
    if (s.empty())
        return false;
    size_t i = s[0] == u'-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < u'0' || s[j] > u'9')
            return false;
    out = ParseInt(s);
    return true;
}

} // namespace

std::u16string LocationText(const DISK_LOCATION& l)
{
    // Example: kind 2, area 5, path "C:\x" and name "x" give "2|5|C:\x|x", which ParseLocation
    // reads back.
    return Format16(u"%d|%d|%s|%s", l.kind, l.area, l.path.c_str(), l.name.c_str());
}

std::optional<DISK_LOCATION> ParseLocation(std::u16string_view text)
{
    std::vector<std::u16string> fields = Split(text, u'|', true);
    // Anything other than exactly four fields is not a location.
    if (fields.size() != 4)
        return std::nullopt;
    DISK_LOCATION l;
    if (!ParseField(fields[0], l.kind) || !ParseField(fields[1], l.area))
        return std::nullopt;
    l.path = fields[2];
    l.name = fields[3];
    return l;
}

NAS_SETTINGS ReadNasSettings()
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    NAS_SETTINGS nas;
    nas.publicPath = db.GetSetting(kSecNas, kKeyPublic, true);
    nas.personPath = db.GetSetting(kSecNas, kKeyPerson, true);
    nas.user = db.GetSetting(kSecNas, kKeyUserName, true);
    nas.errorCode = db.GetSettingInt(kSecNas, kKeyNasError, true);
    return nas;
}

// Online cases are shown when a public path is set, or when the stored error is one of the two
// workstation errors.
bool OnlineCasesShown(const NAS_SETTINGS& nas)
{
    return !nas.publicPath.empty() || nas.errorCode == kErrWorkstationConnect ||
           nas.errorCode == kErrWorkstationUsers;
}

std::u16string AreaName(int32_t area)
{
    switch (area) {
    case kAreaMyResources:
        return u"我的资源";
    case kAreaNasPublic:
        return u"公共档案";
    case kAreaNasPerson:
        return u"个人档案";
    case kAreaSnapshot:
        return u"Snapshot";
    case kAreaRecord:
        return u"Record";
    case kAreaClip:
        return u"Clip";
    default:
        return {};
    }
}

std::vector<DISK_AREA> NasAreas(const NAS_SETTINGS& nas)
{
    return {{kAreaNasPublic, nas.publicPath, AreaName(kAreaNasPublic)},
            {kAreaNasPerson, nas.personPath, AreaName(kAreaNasPerson)}};
}

// Only folders that exist are listed, in the order snapshot, record, clip.
std::vector<DISK_AREA> PlatformAreas()
{
    std::vector<DISK_AREA> out;
    const std::pair<int32_t, const char16_t*> folders[] = {
        {kAreaSnapshot, kSnapshotDir}, {kAreaRecord, kRecordDir}, {kAreaClip, kClipDir}};
    for (auto& [area, dir] : folders)
        if (fs::IsDirectory(dir))
            out.push_back({area, dir, AreaName(area)});
    return out;
}

std::vector<DISK_AREA> LocalAreas()
{
    // My resources always comes first, followed by each stored local folder. A folder that is
    // empty once its separators are stripped is skipped. The label is its last component, while
    // the path is kept as stored.
    std::vector<DISK_AREA> out{{kAreaMyResources, DefaultDirectory(), AreaName(kAreaMyResources)}};
    std::vector<EVD_CFG_HISTORY> links;
    CEVDSqliteDb::Instance().ListHistory(kSecLocal, kKeyLocalDir, links, true);
    for (auto& h : links) {
        std::u16string dir = WithoutTrailingSeparators(h.VALUE);
        if (dir.empty())
            continue;
        out.push_back({kAreaLocalDir, h.VALUE, fs::LastComponent(dir), h.ID});
    }
    return out;
}

std::vector<std::u16string> PartsBelow(std::u16string_view areaPath, std::u16string_view path)
{
    std::u16string rest;
    // The result is empty when the area has no path or `path` does not lie under it. Otherwise the
    // remainder, with '/' turned into '\', is cut at each backslash.
    if (areaPath.empty() || !PathStartsWith(areaPath, path, &rest))
        return {};
    return Split(ReplaceAll(rest, u"/", u"\\"), u'\\', false);
}

std::vector<PJ_PATH_NODE> PathBarChain(std::u16string_view rootText, const DISK_AREA* area,
                                       const DISK_LOCATION& location, bool casesAtTop)
{
    std::vector<PJ_PATH_NODE> chain;
    DISK_LOCATION root;
    root.name = std::u16string(rootText);
    chain.push_back({root.name, LocationText(root), {}});
    // The chain always starts with the pane's root node and ends there when there is no area or
    // the location is the pane root itself.
    if (!area || location.kind == kKindPaneRoot)
        return chain;
    DISK_LOCATION at;
    // The two NAS areas get their own kind; every other area is a folder.
    at.kind = (area->area == kAreaNasPublic || area->area == kAreaNasPerson) ? kKindNasArea : kKindFolder;
    at.area = area->area;
    at.path = area->path;
    at.name = area->name;
    chain.push_back({at.name, LocationText(at), {}});
    std::u16string dir = WithoutTrailingSeparators(area->path);
    bool top = true;
    for (auto& part : PartsBelow(area->path, location.path)) {
        DISK_LOCATION d;
        // With casesAtTop, only the first part below the area is a case and deeper parts are
        // folders. Example: an area at "D:\A" and a location "D:\A\c1\sub" give root, area, "c1"
        // (case, "D:\A\c1") and "sub" (folder, "D:\A\c1\sub").
        d.kind = top && casesAtTop ? kKindCase : kKindFolder;
        d.area = area->area;
        dir = fs::Join(dir, part);
        d.path = dir;
        d.name = part;
        chain.push_back({part, LocationText(d), {}});
        top = false;
    }
    return chain;
}

bool IsDriveRoot(std::u16string_view path)
{
    std::u16string p = Trim(path);
    while (p.size() > 2 && fs::IsSeparator(p.back()))
        p.pop_back();
    if (p.size() != 2 || p[1] != u':')
        return false;
    char16_t letter = ToUpper(p[0]);
    return letter >= u'A' && letter <= u'Z';
}

} // namespace vel::evd
