/*
 * Runs a library pane that lists cases at its root level (node 0) and the folders and files inside
 * a case or folder below it. GoTo is the one way between levels: it sets the shown node, parent
 * and case through SetPlace, rebuilds the path bar, reloads the list with a filter from
 * NormalFilter and refreshes the toolbar band. Selection helpers drive toolbar states and the
 * create, delete, pin, work-case and copy operations; search starts from the same base filter.
 * RenameNode moves disk directories, updates the store, sync record, path bar and row, undoing
 * disk moves on failure.
 */
#include "CLocalCaseWnd.h"

#include "CLocalCaseTopToolbarWnd.h"
#include "evidence/core/CDbgPrint.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdSearchFilter.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/base/Time.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/CopyData.h"
#include "platform/shell/Process.h"
#include "platform/shell/ShellInfo.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

// SHOWPRIORITY given to pinned cases; CountSelection counts such cases as on top.
constexpr int32_t kPriorityTop = 300;
// Characters that RenameNode refuses anywhere in a new name.
constexpr char16_t kBadChars[] = u"\\/:*?\"<>|";
// A renamed path of this many characters or more is refused.
constexpr size_t kMaxPath = 256;

CEVDSqliteDb& Db()
{
    return CEVDSqliteDb::Instance();
}

bool IsContainer(int32_t kind)
{
    return kind == kKindCase || kind == kKindFolder;
}

// A directory tree that holds no file at all (directories only).
bool TreeHoldsNoFiles(const std::u16string& dir)
{
    // Every entry is listed through the *.* pattern; a plain file anywhere below ends the walk
    // with false, while an empty directory gives true.
    for (const auto& e : fs::List(fs::Join(dir, u"*.*"))) {
        if (e.name == u"." || e.name == u"..")
            continue;
        std::u16string p = fs::Join(dir, e.name);
        if (!fs::IsDirectory(p) || !TreeHoldsNoFiles(p))
            return false;
    }
    return true;
}

// Sets normal attributes on the directory and, depth first, everything below it; RenameNode calls
// it just before removing such a tree.
void ResetAttributesTree(const std::u16string& dir)
{
    fs::SetAttributes(dir, fs::kAttrNormal);
    for (const auto& e : fs::List(fs::Join(dir, u"*.*"))) {
        if (e.name == u"." || e.name == u"..")
            continue;
        std::u16string p = fs::Join(dir, e.name);
        if (fs::IsDirectory(p))
            ResetAttributesTree(p);
        else
            fs::SetAttributes(p, fs::kAttrNormal);
    }
}

// The sync record of a renamed node asks for a new transfer: synchronised
// (1) or failed (9) become synchronising (3). The state the row shows
// afterwards; 2 (not synchronised) when the node has no record.
int32_t MarkSyncRecord(int32_t cfgId, int32_t nodeId)
{
    EVD_SYNC_INFO info;
    // A record ID below 0 is taken as no record.
    if (!CEVDSyncDb::Instance().GetSyncInfo(cfgId, nodeId, info) || info.ID < 0)
        return 2;
    // The stored XML is wrapped in one <Sync> root so the parser finds its SyncInfo child. Status
    // 9 is stored and returned as 3; status 5 is returned unchanged and nothing is written.
    std::string bytes = Utf16ToUtf8(u"<Sync>" + info.XML + u"</Sync>");
    auto doc = ZBXMLElement::ParseBuffer(bytes.data(), bytes.size());
    const ZBXMLElement* element = doc ? doc->FindChild(u"SyncInfo") : nullptr;
    EVD_SYNC_ENTRY entry;
    if (!element || !CSyncXml::ReadEntry(element, entry))
        return 2;
    if (entry.status == 1 || entry.status == 9) {
        entry.status = 3;
        CEVDSyncDb::Instance().UpdateSyncInfo(info.ID, CSyncXml::EntryText(entry));
    }
    return entry.status;
}

// The sync configuration whose directory holds one of a node's paths (the
// rows do not carry it from the store), -1 when none does.
int32_t CoveringSyncConfig(const std::vector<std::u16string>& paths)
{
    std::vector<EVD_SYNC_CONFIG> configs;
    if (!CEVDSyncDb::Instance().AllConfigs(configs))
        return -1;
    // Paths form the outer loop, so the first path with any covering configuration decides, and
    // among configurations the first in store order wins.
    for (const auto& path : paths)
        for (const auto& c : configs) {
            std::u16string rest;
            // Empty sources are skipped. The remainder test keeps the match at a path boundary: an
            // exact match, a remainder that starts with a separator, or a source that ends in a
            // backslash.
            if (!c.SRC.empty() && PathStartsWith(c.SRC, path, &rest) &&
                (rest.empty() || rest[0] == u'\\' || rest[0] == u'/' || c.SRC.back() == u'\\'))
                return c.ID;
        }
    return -1;
}

} // namespace

CLocalCaseWnd::CLocalCaseWnd() = default;

CLocalCaseWnd::~CLocalCaseWnd()
{
    if (IsWindow())
        Window::Destroy();
}

EVD_SEARCH_FILTER CLocalCaseWnd::NormalFilter() const
{
    EVD_SEARCH_FILTER f;
    // At the root the list shows every case, ordered by SHOWPRIORITY first and then by the list's
    // chosen column; below it the shared level filter is used.
    if (ShownNode() <= 0) {
        f.parentId = -1;
        f.kind = kKindCase;
        f.order[0] = {u"SHOWPRIORITY", false};
        f.order[1] = ListSortOrder(f, m_list.SortColumn(), m_list.SortAscending());
    } else {
        f = NormalListFilter(ShownNode(), m_list.SortColumn(), m_list.SortAscending());
    }
    // Folders-only mode drops rows whose priority marks them as files, in both branches.
    if (FoldersOnly())
        f.priorityIsNot = kPriorityFile;
    return f;
}

void CLocalCaseWnd::SetFoldersOnly(bool only)
{
    CLocalBaseWnd::SetFoldersOnly(only);
    // Before the list window exists there is nothing to reload; the mode is still stored by the
    // base class.
    if (m_list.IsWindow()) {
        m_list.SetQueryFilter(NormalFilter());
        m_list.Load();
    }
}

// --- Navigation ------------------------------------------------------------------------------------

void CLocalCaseWnd::GoTo(int32_t node, int32_t select)
{
    BeginNavigation();
    int32_t caseId = -1, parent = -1;
    if (node > 0) {
        EVD_FILE_INFO n;
        // A node that has gone, or is neither case nor folder, sends the pane to the root.
        if (!Db().GetNode(node, n, true) || !IsContainer(n.EVDFILETYPE)) {
            node = 0; // gone meanwhile, or not a level: the root instead
        } else {
            parent = n.PARENTID;
            EVD_FILE_INFO p;
            // A year node above the level is not shown, so going up from a case under a year lands
            // at the root: case 7 under year 3 gets parent 0 and case 7.
            if (parent > 0 && Db().GetNode(parent, p, true) && p.EVDFILETYPE == kKindYear)
                parent = 0;
            // The case the node lies in.
            EVD_FILE_INFO walk = n;
            // At most 64 steps up; a missing parent ends the walk and leaves caseId at -1. GetNode
            // overwrites walk itself with each parent.
            for (int depth = 0; depth < 64; ++depth) {
                if (walk.EVDFILETYPE == kKindCase) {
                    caseId = walk.ID;
                    break;
                }
                if (walk.PARENTID <= 0 || !Db().GetNode(walk.PARENTID, walk, true))
                    break;
            }
        }
    }
    // Every root visit, asked for or fallen back to, ends with parent -1 and no case.
    if (node <= 0) {
        node = 0;
        parent = -1;
        caseId = -1;
    }
    // SetPlace must come first: NormalFilter and RefreshToolbarStates read the shown node it sets.
    SetPlace(node, caseId, parent);
    RebuildPathBar(node);
    m_list.SetQueryFilter(NormalFilter());
    m_list.Load({}, select);
    RefreshToolbarStates();
}

void CLocalCaseWnd::GoUp()
{
    if (ShownNode() <= 0)
        return; // the root level has nothing above it
    // Passing the level being left as the selection highlights it in the parent's list; max maps a
    // parent of -1 to the root.
    GoTo(std::max(ParentNode(), 0), ShownNode());
}

void CLocalCaseWnd::RebuildPathBar(int32_t node)
{
    m_pathBar.Reset();
    // The root item carries "0" and every other item its node id as text, which OnPathClick parses
    // back into GoTo.
    m_pathBar.AppendNode(kRootLabel, u"0");
    std::vector<EVD_FILE_INFO> chain;
    EVD_FILE_INFO n;
    int32_t id = node;
    // Collects the node and its ancestors up to a year node, a missing node or 64 levels,
    // innermost first.
    for (int depth = 0; id > 0 && depth < 64 && Db().GetNode(id, n, true); ++depth) {
        if (n.EVDFILETYPE == kKindYear)
            break;
        chain.push_back(n);
        id = n.PARENTID;
    }
    // Reversed, so node 42 in case 7 reads root, case 7, folder 42.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        m_pathBar.AppendNode(it->NAME, ToString16(it->ID));
    m_pathBar.Invalidate(false);
}

void CLocalCaseWnd::OnPathClick(const PJ_PATH_NODE& node)
{
    GoTo(ParseInt(node.data));
}

void CLocalCaseWnd::NodeVanished(int32_t id)
{
    // Only the current case or the shown level forces a return to the root; other vanished nodes
    // leave the view as it is.
    if (id == CurrentCase() || id == ShownNode())
        GoRoot();
}

void CLocalCaseWnd::OpenRow(int row)
{
    const EVD_FILE_INFO* r = m_list.Record(row);
    if (!r)
        return;
    // Cases and folders are entered; every other kind is opened from its disk path.
    if (IsContainer(r->EVDFILETYPE)) {
        GoTo(r->ID);
        return;
    }
    OpenFileRow(row, NodePath(r->ID, false, true));
}

// --- Selection -----------------------------------------------------------------------------------

std::vector<EVD_FILE_INFO> CLocalCaseWnd::SelectedRecords() const
{
    std::vector<EVD_FILE_INFO> out;
    // Rows without a record are skipped, and records are copied so callers keep them past list
    // reloads.
    for (int row : m_list.GetSelectedItems())
        if (const EVD_FILE_INFO* r = m_list.Record(row))
            out.push_back(*r);
    return out;
}

bool CLocalCaseWnd::EntryOfRow(int row, LOCAL_WND_ENTRY& out) const
{
    const EVD_FILE_INFO* r = m_list.Record(row);
    if (!r)
        return false;
    out.kind = r->EVDFILETYPE;
    out.nodeId = r->ID;
    out.name = r->NAME;
    out.path = NodePath(r->ID, false, true);
    return true;
}

bool CLocalCaseWnd::TargetFolder(LOCAL_WND_ENTRY& out) const
{
    auto selected = SelectedRecords();
    // A single selected case or folder, other than the my-resources root, is the target; otherwise
    // the shown level is.
    if (selected.size() == 1 && IsContainer(selected[0].EVDFILETYPE) && !selected[0].IsMyResourcesRoot()) {
        out.kind = selected[0].EVDFILETYPE;
        out.nodeId = selected[0].ID;
        out.name = selected[0].NAME;
        out.path = NodePath(out.nodeId, false, true);
        return !out.path.empty();
    }
    // At the root no level exists to put things into.
    if (ShownNode() <= 0)
        return false;
    EVD_FILE_INFO n;
    if (!Db().GetNode(ShownNode(), n, true))
        return false;
    out.kind = n.EVDFILETYPE;
    out.nodeId = n.ID;
    out.name = n.NAME;
    out.path = NodePath(n.ID, false, true);
    // A node without a disk path is no usable target.
    return !out.path.empty();
}

LOCAL_SEL_COUNTS CLocalCaseWnd::CountSelection() const
{
    LOCAL_SEL_COUNTS c;
    int32_t lastCase = -1;
    for (const EVD_FILE_INFO& r : SelectedRecords()) {
        switch (r.EVDFILETYPE) {
        case kKindCase:
            // Pinned cases and the my-resources root both count as on top.
            if (r.SHOWPRIORITY == kPriorityTop || r.SHOWPRIORITY == kPriorityMyResources)
                ++c.casesOnTop;
            else
                ++c.casesNormal;
            lastCase = r.ID;
            break;
        case kKindFolder:
            ++c.folders;
            break;
        case kKindVideo:
            ++c.videos;
            break;
        case kKindPicture:
            ++c.pictures;
            break;
        default:
            ++c.documents;
            break;
        }
    }
    // lastCase is the only case when exactly one is selected; the >= 1 test keeps the unset -1
    // from ever matching.
    c.singleIsWorkCase = c.Cases() == 1 && lastCase >= 1 && lastCase == m_list.WorkCaseId();
    return c;
}

void CLocalCaseWnd::FillOwnSources(LOCAL_COPY_TASK& task) const
{
    // Takes the list's collected records, not the selection, leaving out the my-resources root.
    for (const EVD_FILE_INFO& r : m_list.CollectedRecords())
        if (!r.IsMyResourcesRoot())
            task.nodes.push_back(r);
}

bool CLocalCaseWnd::FillTaskTarget(LOCAL_COPY_TASK& task)
{
    // At the root level the items become cases (the library top, 0).
    task.targetNode = std::max(ShownNode(), 0);
    return true;
}

// --- Toolbars -------------------------------------------------------------------------------------

void CLocalCaseWnd::RefreshToolbarStates()
{
    CLocalCaseTopToolbarWnd* band = Band();
    if (!band)
        return;
    LOCAL_SEL_COUNTS c = CountSelection();
    bool root = ShownNode() <= 0;
    uint32_t want = root ? CLocalCaseTopToolbarWnd::kCaseBar : CLocalCaseTopToolbarWnd::kFileBar;
    // The band is only switched when the wanted bar differs, which avoids a fresh layout on each
    // selection change.
    if (band->ShownBars() != want)
        band->ShowBars(want);
    ZBToolBar* cases = band->CaseBar();
    // Create and add stay enabled, delete needs any selection, and pin or unpin needs a case or
    // folder.
    bool caseOrFolder = c.Cases() + c.folders > 0;
    EnableAnchor(cases, kAnchorCreate, true);
    EnableAnchor(cases, kAnchorDelete, c.Total() > 0);
    EnableAnchor(cases, kAnchorTop, caseOrFolder);
    EnableAnchor(cases, kAnchorUntop, caseOrFolder);
    ZBToolBar* files = band->FileBar();
    EnableAnchor(files, kAnchorCreate, true);
    EnableAnchor(files, kAnchorDelete, c.Total() > 0);
    EnableAnchor(files, kAnchorAdd, true);
}

// --- Operations -----------------------------------------------------------------------------------

void CLocalCaseWnd::OnMenuCommand(uint32_t id)
{
    if (id == kCmdPicMark) {
        // This pane's marking tool gets its own command line.
        for (int row : m_list.GetSelectedItems()) {
            const EVD_FILE_INFO* r = m_list.Record(row);
            if (!r || r->EVDFILETYPE != kKindPicture)
                continue;
            std::u16string file = NodePath(r->ID, false, true);
            if (file.empty() || !fs::Exists(file)) {
                ShowMessage(u"文件已被删除！");
                return;
            }
            std::u16string tool = CListCtrlBase::ToolPath(kToolPicMark);
            if (!fs::Exists(tool)) {
                ShowMessage(u"未安装图片标注工具！");
                return;
            }
            shell::StartProgram(PicMarkCommandLine(file, ProcessHandleOf(Handle())));
            return;
        }
        return;
    }
    // Every other command goes to the base pane.
    CLocalBaseWnd::OnMenuCommand(id);
}

std::u16string CLocalCaseWnd::PicMarkCommandLine(std::u16string_view picture, uint64_t answerWindow)
{
    std::u16string mark(picture);
    // The marks file is the picture path with fs::Extension's part replaced by .xml, unless the
    // picture path already ends in .xml.
    if (!EndsWithIgnoreCase(mark, u".xml")) {
        std::u16string ext = fs::Extension(mark);
        mark = mark.substr(0, mark.size() - ext.size()) + u".xml";
    }
    std::u16string pic(picture);
    // The process handle in hexadecimal, as the tool reads "-h".
    std::u16string handle = Format16(u"0x%I64x", int64_t(answerWindow));
    // An existing marks file is named both as source (-sx) and destination (-dx); otherwise only
    // as destination.
    std::u16string args = fs::Exists(mark) ? Format16(u"-T -sf \"%s\" -sx \"%s\" -dx \"%s\" -h %s",
                                                      pic.c_str(), mark.c_str(), mark.c_str(), handle.c_str())
                                           : Format16(u"-T -sf \"%s\" -dx \"%s\" -h %s", pic.c_str(),
                                                      mark.c_str(), handle.c_str());
    // The tool path is quoted so spaces in it survive.
    return u"\"" + CListCtrlBase::ToolPath(kToolPicMark) + u"\" " + args;
}

void CLocalCaseWnd::NewEntry()
{
    int32_t rootId = -1;
    // Nothing can be created until a library root exists.
    if (CurrentLibraryRoot(0, rootId).empty()) {
        ShowMessage(u"无可用档案库空间!");
        return;
    }
    // NewEntry and NewFolder only hand over to each other on opposite tests of the shown node, so
    // neither loops.
    if (ShownNode() > 0) {
        NewFolder();
        return;
    }
    std::u16string error = m_list.NewCase(0);
    if (!error.empty())
        ShowMessage(error);
}

void CLocalCaseWnd::NewFolder()
{
    if (ShownNode() <= 0) {
        NewEntry();
        return;
    }
    std::u16string error = m_list.NewFolder(ShownNode());
    if (!error.empty())
        ShowMessage(error);
}

void CLocalCaseWnd::DeleteSelection()
{
    LOCAL_COPY_TASK task;
    task.code = kTaskDeleteNodes;
    // The my-resources root is never deleted; with nothing else selected no task runs.
    for (const EVD_FILE_INFO& r : SelectedRecords())
        if (!r.IsMyResourcesRoot())
            task.nodes.push_back(r);
    if (task.nodes.empty())
        return;
    RunTask(task);
}

void CLocalCaseWnd::AddFiles()
{
    // At the root there is no node to add files to.
    if (ShownNode() <= 0)
        return; // files go into a case or folder
    LOCAL_COPY_TASK task;
    task.code = kTaskAddPathsToNode;
    task.targetNode = ShownNode();
    AddPickedFiles(task);
}

void CLocalCaseWnd::SetOnTop(bool top)
{
    bool changed = false;
    for (const EVD_FILE_INFO& r : SelectedRecords()) {
        // Only cases other than the my-resources root are pinned or unpinned.
        if (r.EVDFILETYPE != kKindCase || r.IsMyResourcesRoot())
            continue;
        EVD_FILE_INFO now;
        // The node is read again so a case deleted meanwhile is reported; if it was the current
        // case the pane returns to the root and stops.
        if (!Db().GetNode(r.ID, now, true)) {
            AppMessageBox(kMbOk | kMbIconInfo, u"%s 已被删除！", r.NAME.c_str());
            if (r.ID == CurrentCase()) {
                GoRoot();
                return;
            }
            continue;
        }
        int32_t priority = top ? kPriorityTop : kPriorityCase;
        // Cases already at the wanted priority are left alone, so the list reloads only when a
        // write succeeded.
        if (now.SHOWPRIORITY == priority)
            continue;
        now.SHOWPRIORITY = priority;
        if (Db().UpdateNode(now, nullptr, true))
            changed = true;
    }
    if (changed)
        m_list.Reload();
}

void CLocalCaseWnd::SetWorkCase(bool set)
{
    auto selected = SelectedRecords();
    std::vector<EVD_FILE_INFO> cases;
    for (auto& r : selected)
        if (r.EVDFILETYPE == kKindCase)
            cases.push_back(r);
    // Exactly one case must be among the selection; folders and files in it are ignored.
    if (cases.size() != 1)
        return;
    if (set) {
        // The marker is written and the list updated only after the case id was stored.
        if (!Db().SetSetting(kSecEvd, kKeyWorkCase, ToString16(cases[0].ID), false, true))
            return;
        Db().SetSetting(kSecEvd, kKeyWorkCaseSet, u"evd", false, true);
        m_list.SetWorkCaseId(cases[0].ID);
    } else {
        if (Db().SetSetting(kSecEvd, kKeyWorkCase, u"-1", false, true))
            m_list.SetWorkCaseId(-1);
    }
}

// --- Search ----------------------------------------------------------------------------------------

LResult CLocalCaseWnd::OnSearchChanged(const std::vector<PJ_SEARCH_SETTING>& tags, std::u16string_view text)
{
    EVD_SEARCH_FILTER base = NormalFilter();
    bool root = ShownNode() <= 0;
    if (root)
        base.kind = -1; // the root lists cases, but a search there finds anything
    auto filter = BuildSearchFilter(base, ShownNode(), tags, text, WallClock::now());
    // BuildSearchFilter gives no filter when there is nothing to search for; then the normal
    // listing returns and 0 is returned.
    if (filter && root) {
        // The root level is no node: its subtree is the whole library.
        filter->parentId = -1;
        filter->subtreeOf = -1;
    }
    if (filter) {
        // Folders-only mode is applied again, since the built filter may not carry it over from
        // the base.
        if (FoldersOnly())
            filter->priorityIsNot = kPriorityFile;
        m_list.SetQueryFilter(*filter);
        m_list.Load();
        return 1;
    }
    OnSearchReset();
    return 0;
}

void CLocalCaseWnd::OnSearchReset()
{
    m_list.SetQueryFilter(NormalFilter());
    m_list.Load();
}

// --- Files taken in --------------------------------------------------------------------------------

std::u16string CLocalCaseWnd::ShownDirectory() const
{
    // Empty at the root, which has no directory of its own.
    return ShownNode() > 0 ? NodePath(ShownNode(), false, true) : std::u16string();
}

void CLocalCaseWnd::RecordTakenFile(const std::u16string& path)
{
    // Files taken in at the root are not recorded.
    if (ShownNode() <= 0)
        return;
    std::u16string name = fs::LastComponent(path);
    auto st = fs::Stat(path);
    EVD_FILE_INFO existing;
    // A same-named child is updated instead of added twice; a failed stat keeps its old size.
    if (Db().FindChildByName(ShownNode(), name, existing, true)) {
        // The picture replaced one of the same name: the node follows it.
        existing.FILESIZE = st ? int64_t(st->size) : existing.FILESIZE;
        existing.MODIFYTIME = LocalTimestamp16();
        Db().UpdateNode(existing, nullptr, true);
        return;
    }
    EVD_FILE_INFO info;
    info.PARENTID = ShownNode();
    info.NAME = name;
    info.SRCPATH = path;
    info.EVDFILETYPE = KindOfPath(path);
    // A failed stat records size 0.
    info.FILESIZE = st ? int64_t(st->size) : 0;
    Db().AddNode(info, nullptr, true);
}

// --- Rename -----------------------------------------------------------------------------------------

void CLocalCaseWnd::OnRenameDone(LIST_RENAME& rename)
{
    const EVD_FILE_INFO* r = m_list.Record(rename.row);
    if (!r) {
        // Editing ends on every path, also when the row has gone.
        m_list.EndEditing(true);
        return;
    }
    int32_t id = r->ID;
    std::u16string message = RenameNode(id, rename.text);
    m_list.EndEditing(true);
    if (!message.empty())
        ShowMessage(message);
}

std::u16string CLocalCaseWnd::RenameNode(int32_t id, std::u16string_view typed)
{
    // 1. An empty text changes nothing.
    if (typed.empty())
        return {};
    std::u16string name = Trim(typed);
    // 2. The name itself.
    if (name.empty())
        return u"名称不可为空！";
    if (name.find_first_of(kBadChars) != std::u16string::npos)
        return u"文件名不能包含下列字符 \\/:*?\"<>|";
    auto cleaned = shell::CleanupName(name);
    // The shell's clean-up must return the name unchanged, otherwise it is refused.
    if (!cleaned || *cleaned != name)
        return u"名称不合法！";
    // 3. The node must still be there.
    EVD_FILE_INFO node;
    if (!Db().GetNode(id, node, true)) {
        NodeVanished(id);
        return u"档案已被删除！";
    }
    // 4. The same name again (letter case aside) is no rename.
    if (EqualsIgnoreCase(node.NAME, name))
        return {};
    // 5. Duplicates.
    if (node.EVDFILETYPE == kKindCase) {
        // Case names must be unique across the whole library, ignoring letter case and the node
        // itself.
        EVD_SEARCH_FILTER f;
        f.kind = kKindCase;
        f.exactName = name;
        std::vector<EVD_FILE_INFO> same;
        Db().QueryNodes(f, same, true);
        for (auto& s : same)
            if (s.ID != id && EqualsIgnoreCase(s.NAME, name))
                return u"档案名重复！";
    }
    EVD_FILE_INFO sibling;
    // Any node needs a name unique among its siblings.
    if (Db().FindChildByName(node.PARENTID, name, sibling, true) && sibling.ID != id)
        return u"名称重复！";
    // 6. The directories under every library root.
    bool container = !IsFileKind(node.EVDFILETYPE);
    std::vector<std::u16string> oldPaths = AllDiskPaths(id);
    struct Move
    {
        std::u16string from, to;
    };
    std::vector<Move> moves;
    for (const std::u16string& old : oldPaths) {
        std::u16string dir = fs::RemoveLastComponent(old);
        // The new path keeps the old parent directory; each library root may hold its own copy.
        std::u16string target = dir + u"\\" + name;
        if (fs::Exists(target)) {
            bool isDir = fs::IsDirectory(target);
            // A file already there, or any entry when renaming a file, is a clash; a directory
            // with no files in it is removed so the container can move there.
            if (!isDir || !container)
                return u"名称重复！";
            if (TreeHoldsNoFiles(target)) {
                ResetAttributesTree(target);
                fs::RemoveTree(target);
            }
        }
        if (target.size() >= kMaxPath) {
            // The longest name that keeps the full path below the limit.
            int allowed = int(kMaxPath) - 1 - int(dir.size() + 1);
            if (allowed <= 0)
                return u"路径过长，超过系统最大支持长度256字符！";
            return Format16(u"路径过长，建议名称不超过%d字符！", allowed);
        }
        // No move starts until every path has passed these checks.
        moves.push_back({old, target});
    }
    // 7. On disk; every step is undone when a later one fails.
    std::vector<Move> done;
    std::vector<std::u16string> created;
    // Moves are undone newest first, then directories created for missing sources are removed.
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            fs::MoveFile(it->to, it->from);
        for (auto& c : created)
            fs::RemoveDirectory(c);
    };
    try {
        for (const Move& m : moves) {
            if (fs::Exists(m.from)) {
                if (!fs::MoveFile(m.from, m.to)) {
                    undo();
                    return u"修改名称失败，权限不足！";
                }
                done.push_back(m);
            } else if (container) {
                if (!fs::DirectoryChainOk(fs::CreateDirectoryChain(m.to))) {
                    undo();
                    return u"创建文件夹失败！";
                }
                created.push_back(m.to);
            }
        }
    } catch (const std::exception&) {
        EVD_LOG_ERROR(u"File s not found, cause = %d\n", 0);
        undo();
        // An exception undoes the disk changes and returns an empty message.
        return {};
    }
    // 8. The store.
    EVD_FILE_INFO renamed = node;
    renamed.NAME = name;
    renamed.MODIFYTIME = LocalTimestamp16();
    std::u16string error;
    // A failed store write takes the disk back as well, reporting the store's text or a default.
    if (!Db().UpdateNode(renamed, &error, true)) {
        undo();
        return error.empty() ? u"写入数据库失败！" : error;
    }
    // 9. The sync record asks for a new transfer.
    int row = m_list.FindRowByNodeId(id);
    auto* record = row >= 0 ? static_cast<CASE_LIST_RECORD*>(m_list.GetItemData(row)) : nullptr;
    // The row's sync configuration is used first; without one the old paths are matched against
    // every configuration.
    int32_t cfgId = record ? record->info.syncCfgId : -1;
    if (cfgId <= 0)
        cfgId = CoveringSyncConfig(oldPaths);
    // With no row the state starts at 0; a found configuration replaces it with MarkSyncRecord's
    // result.
    int32_t syncState = record ? record->info.syncState : 0;
    if (cfgId > 0)
        syncState = MarkSyncRecord(cfgId, id);
    // The path bar and the row follow.
    if (ShownNode() == id || CurrentCase() == id) {
        RebuildPathBar(ShownNode());
    } else {
        // Items carry node ids as text, so a renamed ancestor anywhere in the path bar is found by
        // that text.
        for (int i = 0; i < m_pathBar.NodeCount(); ++i)
            if (m_pathBar.Node(i)->data == ToString16(id)) {
                RebuildPathBar(ShownNode());
                break;
            }
    }
    if (record) {
        record->info.NAME = name;
        record->info.MODIFYTIME = renamed.MODIFYTIME;
        record->info.syncState = syncState;
        m_list.SetItemText(row, 0, name);
        // Column 3 shows the first 19 characters of the new timestamp, and the row is re-sorted
        // under its new name.
        m_list.SetItemText(row, 3, renamed.MODIFYTIME.substr(0, 19));
        m_list.MoveItemToSortedPlace(row);
        m_list.Invalidate(false);
    }
    return {};
}

} // namespace vel::evd
