#pragma once
// CDlgSaveAs: the library's own Open/Save dialog, which the suite's tools
// use instead of the system's file dialogs. Two views share the area above
// the name and type rows, switched by the two tab-like caption anchors of
// the `evd_export` frame: the library view (the library browser, anchor 7
// "本地档案") and the computer view (the shell folder tree and list, anchor
// 8 "我的电脑"). Three modes:
//
//   open           pick files (one, or several when the request allows);
//   save a file    pick a folder and type a name fitted to the chosen type;
//   choose folder  pick a folder only.
//
// States:
//
//   made --DoModal--> OK disabled, 200 ms check running
//        --check: a choice fits the mode--> OK enabled (and back)
//        --OK / double click / 10008 code 7--> validated? result kept, place
//          remembered, ends with IDOK : message, stays open
//        --Cancel / Escape / close / 10008 code 8--> lists stopped, ends with IDCANCEL
//
// The result is only written on a completed OK; without a result record
// (hasResult false) the request is not read and OK never completes.
//
// Threads: everything runs on the thread that called DoModal (the host's);
// the embedded lists load on their own threads and post to their windows.

#include "SaveAsPlace.h"
#include "SaveAsRules.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/browser/CShellWnd.h"
#include "evidence/skin/ZBButton.h"
#include "evidence/skin/ZBDialogFrame.h"

#include <memory>
#include <vector>

namespace vel::gui {
class ComboBox;
class Edit;
} // namespace vel::gui

namespace vel::evd {

// What a host asks for, in the dialog's own text (the exports convert the
// 8-bit records).
struct SAVEAS_REQUEST
{
    int mode = kSaveAsModeOpen;
    bool hasResult = true; // false: started with defaults, OK never completes
    std::u16string title;  // "" -> "浏览" / "保存"
    SAVEAS_START start;
    bool multiSelect = false; // open: several entries may be chosen
    std::u16string filter;    // "desc|patterns|..."
    std::u16string filterSelected;
    std::u16string defaultName; // save a file: "" hides the name row
    int32_t browseMode = 0;     // handed to the library view
    int capacity = 0;           // open: at most this many entries
};

// One chosen location (an EVD_PATH_ITEM).
struct SAVEAS_ITEM
{
    int32_t kind = 1; // 1 a folder or file of the computer, 2 a library node
    int32_t id = -1;
    std::u16string path;
    bool isDir = false;
    friend bool operator==(const SAVEAS_ITEM&, const SAVEAS_ITEM&) = default;
};

struct SAVEAS_RESULT
{
    std::vector<SAVEAS_ITEM> items; // open
    SAVEAS_ITEM target;             // save: the folder
    std::u16string fileType;        // save a file: the chosen description
    std::u16string fileName;        // save a file: the fitted name
};

class CDlgSaveAs : public ZBDialogFrame
{
public:
    static constexpr uint32_t kTemplateId = 3003;
    static constexpr int kIdTypeLabel = 3005;
    static constexpr int kIdTypeCombo = 3006;
    static constexpr int kIdNameLabel = 3004;
    static constexpr int kIdNameEdit = 3007;
    static constexpr int kAnchorLibrary = 7;
    static constexpr int kAnchorComputer = 8;
    static constexpr int kLibraryViewId = 11004;
    static constexpr int kComputerViewId = 11006;
    static constexpr int kCommandChildId = 10008;
    static constexpr uintptr_t kCheckTimer = 1;
    static constexpr uint32_t kCheckPeriodMs = 200;

    // Colours the dialog draws its view tabs and caption line with.
    static constexpr gfx::Color kTabBack = gfx::Rgb(213, 213, 213);
    static constexpr gfx::Color kTabTextOnBack = gfx::Rgb(0x1E, 0x3C, 0x5A);
    static constexpr gfx::Color kTabText = gfx::Rgb(255, 255, 255);
    static constexpr gfx::Color kCaptionLine = gfx::Rgb(170, 190, 210);

    CDlgSaveAs(const SAVEAS_REQUEST& request, SAVEAS_RESULT* result);
    ~CDlgSaveAs() override;

    // Runs modally over `owner` (may be null), or over a window of another
    // program named by the display's id (`foreignOwner`, with no `owner`):
    // kIdOk or kIdCancel (-1 when the dialog could not be made).
    int Run(gui::Window* owner, uintptr_t foreignOwner = 0);

    int Mode() const { return m_request.mode; }
    int CurrentView() const { return m_view; }
    const SAVEAS_PLACE& StartPlace() const { return m_start; }
    const std::vector<EVD_FILE_TYPE>& Types() const { return m_types; }
    bool NameRowShown() const { return m_showName; }
    bool TypeRowShown() const { return m_showType; }
    // The patterns of the selected type ("" when none is selected).
    std::u16string SelectedPatterns() const;

    void ShowView(int view);
    // One round of the OK check (what the 200 ms timer runs).
    void CheckOk();
    // Whether the current choice lets OK complete (the check's answer).
    bool ChoiceFitsMode();

    CShellWnd& ComputerView() { return m_computer; }
    CLocalWnd& LibraryView() { return m_library; }
    gui::Rect ViewArea() const { return m_viewArea; }
    // The rectangle of a view tab in window coordinates (its hot spot).
    gfx::Rect TabRect(int anchor) const;

    void PaintWindow(gfx::Canvas& canvas) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnSize(int kind, int cx, int cy) override;
    void OnTimer(uintptr_t id) override;
    bool OnCommand(gui::WParam wParam, gui::LParam lParam) override;
    bool OnNotify(gui::WParam wParam, gui::NotifyHeader& header, gui::LResult& result) override;
    void OnDestroy() override;

private:
    void Layout();
    bool MakeComputerView();
    void ApplyType();
    void FillTypeRow();
    void FillNameRow();
    void SetCaptionIcon();
    void DrawTab(gfx::Canvas& canvas, int anchor) const;
    void StopViews();

    // OK in each mode; false keeps the dialog open.
    bool CompleteOpen();
    bool CompleteSave(bool withName);
    // The chosen target folder in the current view; false (and the place
    // untouched) when none is chosen.
    bool TargetFolder(SAVEAS_ITEM& folder, SAVEAS_PLACE& place);
    void Message(const char16_t* text);

    SAVEAS_REQUEST m_request;
    SAVEAS_RESULT* m_result;
    SAVEAS_PLACE m_start;
    int m_view = kSaveAsViewComputer;
    std::vector<EVD_FILE_TYPE> m_types;
    bool m_showName = false;
    bool m_showType = false;
    gui::Rect m_viewArea;

    ZBButton m_ok;
    ZBButton m_cancel;
    CShellWnd m_computer;
    CLocalWnd m_library;
};

} // namespace vel::evd
