#pragma once
// CLocalWnd: the library browser that the Open/Save dialog embeds: a
// 180-pixel navigation column on the left (a 40-pixel header band titled
// "全部目录" over the tree of panes) and, on the right, the pane the tree
// selects; the others stay hidden and keep their place, selection and
// filter.
//
// Panes, in the order created: offline cases (11011), online cases (11013;
// only when the creator's mode flag allows them and the library's NAS
// settings call for them), local files (11012), platform resources
// (11014). Selecting a tree item shows its pane; when the selection follows
// a click on the tree by less than 500 ms, the pane first returns to its
// root level.
//
// Whether the online cases are offered depends on settings that whatever
// mounts the NAS areas writes while the window is open: the tree is checked
// again every second while the window is visible, and at once whenever the
// online pane reads its areas again (its root level, a refresh there).
//
// The window speaks for its panes towards the dialog: a double-click on a
// file in the Open mode reaches the dialog as NM_DBLCLK from this window
// (id 11004); it answers the panes' question which pane's rows a dropped or
// pasted file list is (asking offline cases, local files, online cases,
// platform resources in turn); and it offers the selection queries, the
// filters and the stop of background work the dialog needs.

#include "CLocalBaseWnd.h"
#include "CLocalOptionTree.h"

#include <memory>
#include <vector>

namespace vel::evd {

class CLocalCaseWnd;

class CLocalWnd : public gui::Window
{
public:
    static constexpr int kId = 11004;
    static constexpr int kColumnWidth = 180;
    static constexpr int kHeaderHeight = 40;
    static constexpr uint64_t kRootReturnMs = 500;
    static constexpr char16_t kTitle[] = u"全部目录";
    // Pane ids.
    static constexpr int kPaneCases = 11011;
    static constexpr int kPaneFiles = 11012;
    static constexpr int kPaneNetCases = 11013;
    static constexpr int kPanePlatform = 11014;
    // Mode flag: online cases may be shown.
    static constexpr int kModeNetCases = 1;
    // The tree's items are checked against the panes' wishes on this timer.
    static constexpr uintptr_t kTreeTimer = 1;
    static constexpr uint32_t kTreeCheckMs = 1000;

    CLocalWnd();
    ~CLocalWnd() override;
    std::u16string_view ClassName() const override { return u"CLocalWnd"; }

    bool Create(const Rect& rect, gui::Window* parent, int modeFlag, int id = kId);

    CLocalOptionTree& Tree() { return m_tree; }
    // A pane by id (null when it does not exist).
    CLocalBaseWnd* Pane(int paneId) const;
    CLocalCaseWnd* CasePane() const;
    // The pane shown.
    CLocalBaseWnd* CurrentPane() const { return m_current; }
    // Shows a pane (selecting its tree item); `rootReturn` first takes it
    // to its root level.
    bool SelectPane(int paneId, bool rootReturn = false);
    // Adds or removes tree items as the panes ask (ShowsInTree); whether
    // anything changed. A pane shown whose item goes gives way to the first.
    bool UpdateTreeItems();

    // --- For the Open/Save dialog --------------------------------------------------
    void SetOpenMode(bool open);
    void SetTypeFilter(std::u16string_view types);
    void SetFoldersOnly(bool only);
    // The offline cases pane at a library node (0 the root level).
    bool OpenNode(int32_t node);
    std::vector<LOCAL_WND_ENTRY> SelectedEntries() const;
    bool TargetFolder(LOCAL_WND_ENTRY& out) const;
    void StopWork();

    // Which pane's rows `files` are (the panes asked in turn); null for
    // files from outside the browser.
    CLocalBaseWnd* FindSourcePane(const std::vector<std::u16string>& files) const;

protected:
    // Creates the panes in their order; online cases only when `modeFlag`
    // allows them.
    virtual bool CreatePanes(int modeFlag);
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnDestroy() override;
    void OnSize(int kind, int cx, int cy) override;
    void OnTimer(uintptr_t id) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas& canvas) override;
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;

    void AddPane(std::unique_ptr<CLocalBaseWnd> pane, int paneId);

private:
    void Layout();
    gui::Rect PaneRect() const;

    int m_mode = 0;
    CLocalOptionTree m_tree;
    std::vector<std::pair<int, std::unique_ptr<CLocalBaseWnd>>> m_panes; // in creation order
    CLocalBaseWnd* m_current = nullptr;
    bool m_selecting = false;
    bool m_updatingTree = false;
};

} // namespace vel::evd
