#pragma once
// CLocalFileBaseWnd: what the three disk panes of the library window share
// (local files, online cases, platform resources). They show directories
// of the disk that the library store does not own, with the file list
// (CListCtrlLocalFile, id 10002).
//
// Places. A pane is at its root level, where it lists its areas (DiskAreas.h)
// as rows, or at a location inside one area, where it lists that directory.
// The path bar reads the pane's root text, the area's name and one element
// per directory below the area; every element carries its location as text
// ("%d|%d|%s|%s"), and a click on one goes there. The location notification
// (0x405 from id 11012) opens a location the same way.
//
//   root --open an area row / element--> area top --open a folder--> deeper
//   deeper --Backspace--> one level up ... area top --Backspace--> root
//
// Operations on entries: rename (on disk with its companions, then the sync
// bookkeeping), delete (a task of the copy engine, code 32), add files
// (code 12 into the directory shown), new folder; never on an area row.
// What differs per pane (areas, root rows, toolbars, cases at the top of an
// area, extra commands) the concrete panes give through the virtuals below.

#include "CListCtrlLocalFile.h"
#include "CLocalBaseWnd.h"
#include "DiskAreas.h"

namespace vel::evd {

class CLocalFileBaseWnd : public CLocalBaseWnd
{
public:
    CLocalFileBaseWnd();
    ~CLocalFileBaseWnd() override;

    CListCtrlBase* List() override { return &m_list; }
    CListCtrlLocalFile& FileList() { return m_list; }
    const DISK_LOCATION& Location() const { return m_location; }
    bool AtRoot() const { return m_location.kind == kKindPaneRoot; }
    // The area the pane shows now (null at the root).
    const DISK_AREA* CurrentArea() const;
    const std::vector<DISK_AREA>& Areas() const { return m_areas; }

    // --- Navigation ----------------------------------------------------------------------
    void GoRoot() override;
    void GoUp() override;
    // At the root the areas are read again first.
    void Reload() override;
    void OpenLocation(const DISK_LOCATION& location) override;
    void OnPathClick(const PJ_PATH_NODE& node) override;
    void SetFoldersOnly(bool only) override;

    // --- Selection -------------------------------------------------------------------------
    bool EntryOfRow(int row, LOCAL_WND_ENTRY& out) const override;
    bool TargetFolder(LOCAL_WND_ENTRY& out) const override;
    LOCAL_DROP_SOURCE DropSourceKind() const override { return kDropFromDiskList; }
    void FillOwnSources(LOCAL_COPY_TASK& task) const override;
    bool FillTaskTarget(LOCAL_COPY_TASK& task) override;
    LOCAL_SEL_COUNTS CountSelection() const override;
    std::u16string ShownDirectory() const override;

    // --- Operations ------------------------------------------------------------------------
    void OpenRow(int row) override;
    void NewFolder() override;
    void DeleteSelection() override;
    void AddFiles() override;
    void OnRenameDone(LIST_RENAME& rename) override;
    gui::LResult OnSearchChanged(const std::vector<PJ_SEARCH_SETTING>& tags,
                                 std::u16string_view text) override;
    void OnSearchReset() override;

protected:
    // --- What a concrete pane gives ------------------------------------------------------
    // The text of the root element ("本地资料", "在线档案", "平台资料").
    virtual std::u16string RootText() const = 0;
    // The areas, read again whenever the pane returns to its root.
    virtual std::vector<DISK_AREA> ReadAreas() const = 0;
    // The row of an area at the root level.
    virtual LOCAL_FILE_INFO AreaRow(const DISK_AREA& area) const;
    // Whether the directories at the top of an area are cases.
    virtual bool CasesAtAreaTop() const { return false; }
    // Called after every navigation (the online pane finds its work case).
    virtual void LocationChanged() {}

    int ListId() const override { return kIdFileList; }
    bool CasesMenuWhenEmpty() const override;
    bool WantsMenu() const override { return !AtRoot(); }
    void AdjustMenu(gui::Menu& popup, bool casesMenu, const LOCAL_SEL_COUNTS& counts) override;

    // Whether the location is the top level of its area.
    bool AtAreaTop() const;
    // Entries of the selected rows that are not areas (what may be renamed,
    // deleted, set on top).
    std::vector<LOCAL_FILE_INFO> SelectedFileInfos() const;

    CListCtrlLocalFile m_list;

private:
    void Navigate(const DISK_LOCATION& location, std::u16string_view select = {});
    const DISK_AREA* AreaFor(const DISK_LOCATION& location) const;
    void RebuildPathBar();
    // The areas read again and listed as the root's rows.
    void ReadAreaRows();

    DISK_LOCATION m_location;
    std::vector<DISK_AREA> m_areas;
};

} // namespace vel::evd
