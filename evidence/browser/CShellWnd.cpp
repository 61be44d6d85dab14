/*
 * Joins a folder tree, a splitter and a folder list into one browsing view and keeps the tree and
 * the list on the same folder. ShowFolder selects the path in the tree while m_syncing is set,
 * then lists it. Tree selections made otherwise list their folder, and double-clicks in the list
 * open folders or report files. Splitter moves reposition the three children around m_split.
 */
#include "CShellWnd.h"

#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Paint.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

bool CShellWnd::Create(Window& parent, const Rect& rect, std::u16string_view startPath, int mode)
{
    m_start = startPath;
    m_mode = mode;
    return CreateChild(parent, rect, kWsChild | kWsVisible | kWsClipChildren, kId, u"CShellWnd");
}

int CShellWnd::OnCreate(const CreateStruct&)
{
    Rect c = ClientRect();
    // The children get rough rectangles here, with the splitter at an empty one; Layout then
    // places all three exactly.
    if (!m_tree.Create(*this, {0, 0, m_split, c.bottom}) || !m_splitter.Create(*this, {}) ||
        !m_list.Create(*this, {m_split, 0, c.right, c.bottom}))
        return -1;
    Layout();
    if (!m_start.empty())
        ShowFolder(m_start);
    return 0;
}

void CShellWnd::Layout()
{
    Rect c = ClientRect();
    // The splitter is centred on m_split. With m_split 200 and a width of 5, half is 2: the tree
    // spans 0 to 198, the splitter 198 to 203, and the list starts at 203.
    int half = CPJSplitterWnd::kWidth / 2;
    m_tree.Move({0, 0, m_split - half, c.bottom});
    m_splitter.Move({m_split - half, 0, m_split - half + CPJSplitterWnd::kWidth, c.bottom});
    m_list.Move({m_split - half + CPJSplitterWnd::kWidth, 0, c.right, c.bottom});
}

void CShellWnd::OnSize(int, int, int)
{
    Layout();
}

bool CShellWnd::OnEraseBkgnd(gfx::Canvas&)
{
    return true; // the three children cover the whole view
}

void CShellWnd::OnPaint()
{
    PaintContext pc(*this);
    pc.Canvas().FillRect(ClientRect(), gfx::Rgb(0xFC, 0xFC, 0xFC));
}

void CShellWnd::SetTypeFilter(std::u16string_view types)
{
    std::u16string t(types);
    if (!t.empty() && t.back() != u';')
        t += u';';
    // Example: "*.JPG;*.BMP" becomes "*.jpg;*.bmp;". Any list containing "*.*" clears the filter
    // so that every file shows. FromTypes turns the result into the extension list that the list
    // control filters by.
    m_filter = t.find(u"*.*") != std::u16string::npos ? std::u16string() : ToLower(t);
    m_list.SetTypeFilter(shell::FolderFilter::FromTypes(m_filter).extensions);
    if (!m_list.Folder().empty())
        m_list.ShowFolder(m_list.Folder());
}

void CShellWnd::SetFolderMode(bool foldersOnly)
{
    m_list.SetFolderMode(foldersOnly);
    if (!m_list.Folder().empty())
        m_list.ShowFolder(m_list.Folder());
}

std::u16string CShellWnd::SelectedPath(bool directories) const
{
    if (directories) {
        // The first selected row that is a container wins. With none selected, or when files are
        // asked for, the shown folder is returned.
        for (int row : m_list.SelectedItems())
            if (const auto* e = m_list.Entry(row); e && e->IsContainer())
                return e->path;
    }
    return m_list.Folder();
}

bool CShellWnd::ShowFolder(std::u16string_view folder)
{
    // Selecting in the tree raises kTvnSelChanged. m_syncing makes OnNotify skip that notice,
    // which would otherwise list the tree's path as well as the explicit listing below.
    m_syncing = true;
    bool inTree = m_tree.SelectPath(folder);
    m_syncing = false;
    bool listed = m_list.ShowFolder(folder);
    // True when either view finds the folder; a path that the tree cannot reach can still be
    // listed.
    return inTree || listed;
}

void CShellWnd::OpenEntry(int row)
{
    const shell::FolderItem* e = m_list.Entry(row);
    if (!e)
        return;
    // A file only notifies the parent in open-file mode and when it still exists; otherwise the
    // double-click does nothing.
    if (!e->IsContainer()) {
        if (m_mode == kModeOpenFile && fs::Exists(e->path)) {
            NotifyHeader nm{Handle(), uintptr_t(Id()), kNmDblClk};
            if (Window* parent = Parent())
                parent->Send(kWmNotify, WParam(Id()), LParam(&nm));
        }
        return;
    }
    // The path is copied first because ShowFolder clears m_entries, which `e` points into.
    std::u16string path = e->path;
    ShowFolder(path);
}

bool CShellWnd::OnNotify(WParam, NotifyHeader& h, LResult& result)
{
    if (h.hwndFrom == m_tree.Handle()) {
        auto& tn = reinterpret_cast<TreeNotify&>(h);
        // Children are listed on demand just before the item opens; a result of 0 lets the
        // expansion go ahead.
        if (h.code == kTvnItemExpanding) {
            m_tree.FillChildren(tn.itemNew);
            result = 0;
            return true;
        }
        if (h.code == kTvnSelChanged && !m_syncing) {
            std::u16string path = m_tree.PathOf(tn.itemNew);
            // The root's path is empty, so selecting the root leaves the list as it is.
            if (!path.empty())
                m_list.ShowFolder(path);
            result = 0;
            return true;
        }
    }
    if (h.hwndFrom == m_list.Handle() && h.code == kNmDblClk) {
        OpenEntry(reinterpret_cast<ListViewNotify&>(h).item);
        result = 0;
        return true;
    }
    return false;
}

bool CShellWnd::OnMessage(uint32_t message, WParam wParam, LParam lParam, LResult& result)
{
    if (message != SplitterMovedMsg::kMessage)
        return false;
    int x = SplitterMovedMsg::Unpack(wParam, lParam).x;
    // Both sides keep at least kMinSide pixels: the split stops there.
    int width = ClientRect().Width();
    // Example: with a width of 500, x is clamped to 200..300. A view narrower than 400 ignores
    // moves and keeps its old split.
    if (width >= 2 * kMinSide) {
        x = std::clamp(x, kMinSide, width - kMinSide);
        if (x != m_split) {
            m_split = x;
            Layout();
        }
    }
    result = 0;
    return true;
}

} // namespace vel::evd
