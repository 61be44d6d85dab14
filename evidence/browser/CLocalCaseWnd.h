#pragma once
// CLocalCaseWnd: the offline cases pane (离线档案, id 11011) of the library
// window: the cases, folders and files the library store records, one level
// at a time, with the case list (10001).
//
// Places: the root level (node 0) lists every case, newest first, with the
// cases set on top above the others; inside a case or folder the pane lists
// that node's children. The path bar reads "离线档案" and one element per
// ancestor of the node shown (year groups are not shown), each carrying its
// node id. The case toolbar shows at the root level, the file toolbar
// inside a case.
//
// Renaming runs nine steps in order and stops at the first refusal, with
// its message: the text, the name's characters, the node still there, an
// unchanged name, duplicates, the directories under every library root
// (clash, leftover empty trees, path length), the disk rename, the store
// update (which undoes the disk rename when it fails) and the sync record.

#include "CListCtrlCase.h"
#include "CLocalBaseWnd.h"

namespace vel::evd {

class CLocalCaseWnd : public CLocalBaseWnd
{
public:
    static constexpr int kId = 11011;
    static constexpr char16_t kRootLabel[] = u"离线档案";

    CLocalCaseWnd();
    ~CLocalCaseWnd() override;
    std::u16string_view ClassName() const override { return u"CLocalCaseWnd"; }

    bool Create(gui::Window& parent, const Rect& rect, bool visible = false)
    {
        return CLocalBaseWnd::Create(parent, rect, kId, visible);
    }

    std::u16string_view TreeLabel() const override { return kRootLabel; }
    std::u16string_view TreeImage() const override { return u"img_local_case"; }
    CListCtrlBase* List() override { return &m_list; }
    CListCtrlCase& CaseList() { return m_list; }

    // Goes to node n (0 the root level), selecting `select` after the load.
    void GoTo(int32_t node, int32_t select = -1);
    void GoRoot() override { GoTo(0); }
    void GoUp() override;
    void SetFoldersOnly(bool only) override;

    bool EntryOfRow(int row, LOCAL_WND_ENTRY& out) const override;
    bool TargetFolder(LOCAL_WND_ENTRY& out) const override;
    LOCAL_DROP_SOURCE DropSourceKind() const override { return kDropFromCaseList; }
    void FillOwnSources(LOCAL_COPY_TASK& task) const override;
    bool FillTaskTarget(LOCAL_COPY_TASK& task) override;
    LOCAL_SEL_COUNTS CountSelection() const override;

    void OpenRow(int row) override;
    void NewEntry() override;
    void NewFolder() override;
    void DeleteSelection() override;
    void AddFiles() override;
    void SetOnTop(bool top) override;
    void SetWorkCase(bool set) override;
    void RefreshToolbarStates() override;
    void OnPathClick(const PJ_PATH_NODE& node) override;
    void OnRenameDone(LIST_RENAME& rename) override;
    gui::LResult OnSearchChanged(const std::vector<PJ_SEARCH_SETTING>& tags,
                                 std::u16string_view text) override;
    void OnSearchReset() override;
    std::u16string ShownDirectory() const override;
    void RecordTakenFile(const std::u16string& path) override;

    // The rename of a node to `text` as the pane does it; "" on success,
    // else the message shown ("" too when the rename ends silently).
    std::u16string RenameNode(int32_t id, std::u16string_view text);
    // The picture-marking command line of this pane.
    static std::u16string PicMarkCommandLine(std::u16string_view picture, uint64_t answerWindow);

protected:
    int ListId() const override { return kIdCaseList; }
    bool CasesMenuWhenEmpty() const override { return ShownNode() == 0; }
    void OnMenuCommand(uint32_t id) override;

private:
    EVD_SEARCH_FILTER NormalFilter() const;
    void RebuildPathBar(int32_t node);
    std::vector<EVD_FILE_INFO> SelectedRecords() const;
    // A row's node gone meanwhile: back to the root when it was the case shown.
    void NodeVanished(int32_t id);

    CListCtrlCase m_list;
};

} // namespace vel::evd
