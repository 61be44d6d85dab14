#pragma once
// CShellWnd: the computer's own folders for the Open/Save dialog: a folder
// tree on the left, a splitter, and the list of the folder chosen on the
// right. The split starts at 200 pixels and never leaves either side
// narrower than 200. A folder double-clicked in the list is opened in both
// views; in mode 2 an existing file double-clicked tells the parent
// (WM_NOTIFY, NM_DBLCLK, the view's id).

#include "CPJShellListCtrl.h"
#include "CPJShellTreeCtrl.h"
#include "CPJSplitterWnd.h"

namespace vel::evd {

class CShellWnd : public gui::Window
{
public:
    static constexpr int kId = 11006;
    static constexpr int kModeOpenFile = 2;
    static constexpr int kMinSide = 200;

    bool Create(gui::Window& parent, const gui::Rect& rect, std::u16string_view startPath, int mode);
    std::u16string_view ClassName() const override { return u"CShellWnd"; }

    // "*.*" shows every file; otherwise the list (a ";" added when missing)
    // in lower case keeps the files of those extensions.
    void SetTypeFilter(std::u16string_view types);
    const std::u16string& TypeFilter() const { return m_filter; }
    // Only folders in the list.
    void SetFolderMode(bool foldersOnly);
    // The first selected folder of the list when asked for folders, else
    // the folder shown.
    std::u16string SelectedPath(bool directories) const;
    // Shows a folder in both views.
    bool ShowFolder(std::u16string_view folder);

    int SplitPos() const { return m_split; }
    CPJShellTreeCtrl& Tree() { return m_tree; }
    CPJShellListCtrl& List() { return m_list; }
    CPJSplitterWnd& Splitter() { return m_splitter; }

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnSize(int kind, int cx, int cy) override;
    bool OnEraseBkgnd(gfx::Canvas& canvas) override;
    void OnPaint() override;
    bool OnNotify(gui::WParam wParam, gui::NotifyHeader& header, gui::LResult& result) override;
    bool OnMessage(uint32_t message, gui::WParam wParam, gui::LParam lParam, gui::LResult& result) override;

private:
    void Layout();
    void OpenEntry(int row);

    CPJShellTreeCtrl m_tree;
    CPJShellListCtrl m_list;
    CPJSplitterWnd m_splitter;
    std::u16string m_start;
    std::u16string m_filter;
    int m_mode = 0;
    int m_split = 200;
    bool m_syncing = false;
};

} // namespace vel::evd
