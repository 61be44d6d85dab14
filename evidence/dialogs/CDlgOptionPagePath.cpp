/*
 * Runs the library-folder page. On init the list is made and reloaded. The link opens the folder
 * picker and hands its answer to AddLibraryPath. AddLibraryPath normalises the folder, checks its
 * length, and compares its drive with the CASE_PATH folders already in the database. It then
 * stores the folder and reloads the list, and returns either an empty string or the refusal text.
 * RunAction shows that text as the page's notice, so an empty result brings the grey hint back.
 */
#include "CDlgOptionPagePath.h"

#include "evidence/core/CEVDSqliteDb.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/CommonDialogs.h"

namespace vel::evd {

using namespace gui;

namespace {

constexpr std::u16string_view kLibraryFolder = u"\\VelCaseLib";
// The space the library keeps free on a library folder's disk, in GB.
constexpr int kReserveGb = 1;

// The drive of a path as the notice names it: its root without ':', '\'
// and '/' ("D" for D:\...).
std::u16string DriveName(std::u16string_view path)
{
    std::u16string out;
    for (char16_t c : fs::RootOf(path))
        if (c != u':' && c != u'\\' && c != u'/')
            out += c;
    return out;
}

} // namespace

CDlgOptionPagePath::CDlgOptionPagePath() : CDlgOptionPage(kTemplateId, kIdLink) {}

std::u16string CDlgOptionPagePath::Hint() const
{
    return Format16(u"提示：系统将在磁盘保留%dG空间不使用。", kReserveGb);
}

bool CDlgOptionPagePath::CreateList(const Rect& rect)
{
    if (!m_list.Create(*this, rect))
        return false;
    m_list.Reload();
    return true;
}

std::u16string CDlgOptionPagePath::NormaliseLibraryPath(std::u16string_view chosen)
{
    std::u16string path(chosen);
    // Only as many trailing characters as the folder name has are compared, with '/' read as '\'.
    // So C:/Data/velcaselib keeps its ending, while C:\Data gets \VelCaseLib appended.
    std::u16string tail = path.size() >= kLibraryFolder.size()
                              ? path.substr(path.size() - kLibraryFolder.size())
                              : std::u16string();
    for (char16_t& c : tail)
        if (c == u'/')
            c = u'\\';
    if (!EqualsIgnoreCase(tail, kLibraryFolder))
        path += kLibraryFolder;
    // A network path keeps the two backslashes it starts with.
    size_t keep = path.starts_with(u"\\\\") ? 2 : 0;
    std::u16string out = path.substr(0, keep);
    for (size_t i = keep; i < path.size(); ++i) {
        if (path[i] == u'\\' && out.size() > keep && out.back() == u'\\')
            continue;
        out += path[i];
    }
    return out;
}

std::u16string CDlgOptionPagePath::AddLibraryPath(std::u16string_view chosen)
{
    if (chosen.empty())
        return u"所选路径无效！";
    std::u16string path = NormaliseLibraryPath(chosen);
    // The limit is checked after normalising, so the appended \VelCaseLib counts towards the 100
    // characters.
    if (path.size() > kMaxPath)
        return u"路径过长，不利于后续使用！";
    auto& db = CEVDSqliteDb::Instance();
    std::vector<EVD_CFG_HISTORY> folders;
    db.ListHistory(u"TOTAL", u"CASE_PATH", folders, true);
    std::u16string root = fs::RootOf(path);
    // A path whose root comes out empty skips the drive check altogether. Roots are compared
    // without regard to letter case.
    for (const EVD_CFG_HISTORY& f : folders)
        if (!root.empty() && EqualsIgnoreCase(fs::RootOf(f.VALUE), root))
            return Format16(u"%s 磁盘已配置档案库！", DriveName(path).c_str());
    if (!db.AddHistory(u"TOTAL", u"CASE_PATH", path, true))
        return u"配置失败！";
    // The list is reloaded only after a successful store, so a refusal leaves the list as it was.
    m_list.Reload();
    return {};
}

void CDlgOptionPagePath::RunAction()
{
    // The old notice is cleared before the picker opens, so a stale failure is not shown while the
    // user chooses. Cancelling the picker leaves the hint in place.
    SetNotice({});
    Redraw();
    FolderDialogOptions options;
    options.prompt = u"请选择档案库路径：";
    std::optional<std::u16string> chosen = ShowFolderBrowseDialog(this, options);
    if (!chosen)
        return;
    SetNotice(AddLibraryPath(*chosen));
    Redraw();
}

} // namespace vel::evd
