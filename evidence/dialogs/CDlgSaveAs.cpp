/*
 * Runs the modal browse-and-save dialog that answers a SAVEAS_REQUEST. Open mode returns the
 * chosen files. Save-file mode returns a folder together with a typed name and the selected type.
 * Other modes return a folder only. A library view made at init and a computer view made when
 * first shown share one area above the name and type rows; two tabs drawn over the skin caption
 * switch between them. A timer keeps OK enabled only while the selection fits the mode. OK then
 * fills the caller's SAVEAS_RESULT, remembers the place, and stops the views' work before the
 * dialog ends.
 */
#include "CDlgSaveAs.h"

#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBImage.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/ComboBox.h"
#include "platform/gui/Edit.h"
#include "platform/res/Resources.h"
#include "platform/shell/ShellIcons.h"

#include <algorithm>
#include <unistd.h>

namespace vel::evd {

using namespace gui;

namespace {

// Margins of the bottom rows and buttons (client pixels).
constexpr int kButtonRight = 14;
constexpr int kButtonBottom = 20;
constexpr int kButtonGap = 20;
constexpr int kLabelRight = 196;
constexpr int kFieldLeft = 200;
constexpr int kFieldRight = 8;
constexpr int kRowGap = 10;
constexpr int kStackGap = 14; // save a file with both rows
constexpr int kViewGap = 10;
// The type combo is moved with this height below its top. The rows themselves use only the combo's
// placed height.
constexpr int kComboDrop = 200;

// The view tabs' drawing.
constexpr int kTabIconLeft = 18;
constexpr int kTabIconSize = 20;
// The text starts this far from the icon's left edge, which is 3 pixels past a 20-pixel icon.
constexpr int kTabTextAfterIcon = 23;

std::u16string HostProgramPath()
{
    char self[4096];
    // readlink does not add a terminator, so one byte is held back for it. A failed or empty read
    // gives an empty path, and then no caption icon is set.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = 0;
    return fs::FromHost(self);
}

} // namespace

CDlgSaveAs::CDlgSaveAs(const SAVEAS_REQUEST& request, SAVEAS_RESULT* result)
    : m_request(request), m_result(result)
{
    // With hasResult false, OnOK returns at once. Such a dialog ends only through the Cancel
    // paths.
    if (!m_request.hasResult || !result) {
        // Without a place for the answer the request is not read either.
        SAVEAS_REQUEST defaults;
        defaults.mode = request.mode;
        defaults.hasResult = false;
        m_request = defaults;
    }
    ZBSkinLoader* loader = &ZBSkinLoader::Shared();
    LoadSkin(loader, u"evd_export");
    m_ok.LoadSkin(loader, u"button_ok_white");
    m_cancel.LoadSkin(loader, u"button_cancel_white");
    Bind(kIdOk, m_ok);
    Bind(kIdCancel, m_cancel);
}

CDlgSaveAs::~CDlgSaveAs() = default;

int CDlgSaveAs::Run(Window* owner, uintptr_t foreignOwner)
{
    // The foreign owner is used only when no owner window is given. Otherwise it is reset to 0.
    SetForeignOwner(owner ? 0 : foreignOwner);
    // The template is loaded here rather than in the constructor, so a failed load returns -1
    // before anything is shown.
    if (!LoadTemplate(VEL_RES_THIS_MODULE(), kTemplateId))
        return -1;
    // Messages shown while the dialog runs belong to it.
    uintptr_t previousMain = MainWindow();
    int rc = -1;
    {
        // The guard's destructor puts the previous main window back as soon as the block is left,
        // even if DoModal throws. OnInitDialog is what sets the dialog itself as the main window.
        struct Restore
        {
            uintptr_t main;
            ~Restore() { SetMainWindow(main); }
        } restore{previousMain};
        rc = DoModal(owner);
    }
    return rc;
}

// --- Set-up ---------------------------------------------------------------------------------------

bool CDlgSaveAs::OnInitDialog()
{
    // This is done here because the handle exists only once the window is made.
    SetMainWindow(uintptr_t(Handle()));
    std::u16string title = m_request.title;
    if (title.empty())
        title = m_request.mode == kSaveAsModeOpen ? u"浏览" : u"保存";
    SetText(title);
    // InitialPlace gives the starting view, node and path. The rest of init, and the computer view
    // when it is first made, read m_start.
    m_start = InitialPlace(m_request.mode, m_request.start);

    // The library view: in open mode a double-clicked file answers as OK;
    // folders only when a folder is chosen.
    if (!m_library.Create({}, this, m_request.browseMode, kLibraryViewId))
        return false;
    m_library.SetOpenMode(m_request.mode == kSaveAsModeOpen);
    // Single selection is forced on the library panes only when opening without multiSelect. Save
    // and folder modes leave the panes' selection style alone.
    if (m_request.mode == kSaveAsModeOpen && !m_request.multiSelect) {
        for (int id : {CLocalWnd::kPaneCases, CLocalWnd::kPaneFiles, CLocalWnd::kPaneNetCases,
                       CLocalWnd::kPanePlatform})
            if (CLocalBaseWnd* pane = m_library.Pane(id); pane && pane->List())
                pane->List()->SetSingleSelection(true);
    }
    m_library.SetFoldersOnly(m_request.mode == kSaveAsModeChooseFolder);
    if (m_start.view == kSaveAsViewLibrary)
        m_library.OpenNode(m_start.nodeId);

    // The order matters. The rows are filled before ApplyType reads the combo and before Layout
    // decides which rows to place. A computer view made by ShowView gets its real rectangle from
    // the Layout that follows.
    FillTypeRow();
    FillNameRow();
    ApplyType();
    ShowView(m_start.view);
    Layout();

    // OK starts disabled, and the periodic check enables it once the selection fits the mode.
    m_ok.Enable(false);
    SetTimer(kCheckTimer, kCheckPeriodMs);
    SetCaptionIcon();
    // The name when there is one to type, else the list to choose from.
    if (Window* edit = Item(kIdNameEdit); m_showName && edit) {
        edit->SetFocus();
        return false;
    }
    if (m_view == kSaveAsViewComputer) {
        m_computer.List().SetFocus();
        return false;
    }
    if (CLocalBaseWnd* pane = m_library.CurrentPane(); pane && pane->List()) {
        pane->List()->SetFocus();
        return false;
    }
    return true;
}

bool CDlgSaveAs::MakeComputerView()
{
    if (m_computer.IsWindow())
        return true;
    // Made when first shown: listing the computer's folders costs time the
    // library view should not wait for. Files as well in open mode, where a
    // double-clicked file answers as OK; folders only when a folder is
    // chosen. It starts at the place: a library node's folder is a folder
    // of the computer too.
    int shellMode = m_request.mode == kSaveAsModeOpen ? CShellWnd::kModeOpenFile : 0;
    // The computer view starts at the place's path only when that path is an existing folder.
    // Otherwise it gets an empty start.
    std::u16string computerStart = fs::IsDirectory(m_start.path) ? m_start.path : std::u16string();
    if (!m_computer.Create(*this, m_viewArea, computerStart, shellMode))
        return false;
    m_computer.SetId(kComputerViewId);
    bool multi = m_request.mode == kSaveAsModeOpen && m_request.multiSelect;
    // Several rows may be selected only in open mode with multiSelect. Every other case sets
    // single selection.
    if (multi)
        m_computer.List().ModifyStyle(kLvsSingleSel, 0);
    else
        m_computer.List().ModifyStyle(0, kLvsSingleSel);
    if (m_request.mode == kSaveAsModeChooseFolder)
        m_computer.SetFolderMode(true);
    std::u16string patterns = SelectedPatterns();
    m_computer.SetTypeFilter(patterns.empty() ? u"*.*" : patterns);
    return true;
}

void CDlgSaveAs::FillTypeRow()
{
    // An empty filter, or one that yields no types, leaves m_types empty. That hides the type row,
    // and ChoiceFitsMode and CompleteSave then ignore the type.
    m_types = ParseFileTypes(m_request.filter);
    auto* combo = dynamic_cast<ComboBox*>(Item(kIdTypeCombo));
    m_showType = combo && !m_types.empty();
    if (combo) {
        combo->ResetContent();
        for (const EVD_FILE_TYPE& t : m_types)
            combo->AddString(t.description);
        // The combo is filled even when it is hidden, but a current selection is set only when the
        // row is shown.
        if (m_showType)
            combo->SetCurSel(PreselectedType(m_types, m_request.filterSelected));
        combo->Show(m_showType ? kSwShow : kSwHide);
    }
    if (Window* label = Item(kIdTypeLabel))
        label->Show(m_showType ? kSwShow : kSwHide);
}

void CDlgSaveAs::FillNameRow()
{
    auto* edit = dynamic_cast<Edit*>(Item(kIdNameEdit));
    // The name row appears only in save-file mode, with an edit control and a default name.
    // Without it, CompleteSave saves with an empty file name.
    m_showName = edit && m_request.mode == kSaveAsModeSaveFile && !m_request.defaultName.empty();
    if (edit) {
        edit->Show(m_showName ? kSwShow : kSwHide);
        if (m_showName) {
            edit->SetText(m_request.defaultName);
            // The stem is selected, so typing replaces the name and keeps the type.
            size_t dot = m_request.defaultName.rfind(u'.');
            // For report.xlsx the dot is at 6, so characters 0 to 6 ("report") are selected. A
            // name without a dot is selected whole through -1.
            edit->SetSel(0, dot == std::u16string::npos ? -1 : int(dot));
        }
    }
    if (Window* label = Item(kIdNameLabel))
        label->Show(m_showName ? kSwShow : kSwHide);
}

void CDlgSaveAs::SetCaptionIcon()
{
    std::u16string program = HostProgramPath();
    if (program.empty())
        return;
    gfx::Icon icon;
    icon.image = shell::ProgramIcon(program, 32);
    // A zero width means no program icon was found, and the caption keeps the icon from its skin.
    if (icon.image.Width() <= 0)
        return;
    // The same picture names the dialog in the display's task bar.
    SetWindowIcon(std::make_shared<const gfx::Bitmap>(icon.image), true);
    // The 32-pixel picture goes to the large window icon and to the caption skin. A separate
    // 16-pixel picture goes to the small icon.
    SetWindowIcon(std::make_shared<const gfx::Bitmap>(shell::ProgramIcon(program, 16)), false);
    Skin().SetIcon(std::move(icon));
    Redraw();
}

std::u16string CDlgSaveAs::SelectedPatterns() const
{
    auto* combo = dynamic_cast<ComboBox*>(Item(kIdTypeCombo));
    // Gives empty when the row is hidden or the selection is out of range. ApplyType and
    // MakeComputerView read empty as *.*.
    if (!combo || !m_showType)
        return {};
    int sel = combo->GetCurSel();
    if (sel < 0 || sel >= int(m_types.size()))
        return {};
    return m_types[size_t(sel)].patterns;
}

void CDlgSaveAs::ApplyType()
{
    std::u16string patterns = SelectedPatterns();
    if (patterns.empty())
        patterns = u"*.*";
    // Either view may not exist yet. The computer view picks up the current patterns when
    // MakeComputerView makes it.
    if (m_computer.IsWindow())
        m_computer.SetTypeFilter(patterns);
    if (m_library.IsWindow())
        m_library.SetTypeFilter(patterns);
}

// --- Layout and views ---------------------------------------------------------------------------------

void CDlgSaveAs::Layout()
{
    if (!IsWindow())
        return;
    Rect c = ClientRect();
    // With a skin, the usable area is the skin's client rectangle, shifted back by the client
    // area's offset inside the window so that it is in client coordinates.
    if (SkinLoaded()) {
        Rect ci = ClientRectInWindow();
        c = Skin().ClientRect().Offset(-ci.left, -ci.top);
    }
    Rect ok = m_ok.RectInParent(), cancel = m_cancel.RectInParent();
    // Cancel is pinned 14 pixels from the right and 20 from the bottom, with OK 20 pixels to its
    // left. In a 600x400 area with 80x24 buttons, Cancel goes to (506,356) and OK to (406,356).
    Rect cancelAt =
        Rect::FromXYWH(c.right - kButtonRight - cancel.Width(), c.bottom - kButtonBottom - cancel.Height(),
                       cancel.Width(), cancel.Height());
    Rect okAt =
        Rect::FromXYWH(cancelAt.left - kButtonGap - ok.Width(), cancelAt.top, ok.Width(), ok.Height());
    m_cancel.Move(cancelAt);
    m_ok.Move(okAt);

    // The rows from the bottom up: the type row above the buttons, the
    // name row above it.
    struct Row
    {
        int label, field;
    };
    std::vector<Row> rows;
    if (m_showType)
        rows.push_back({kIdTypeLabel, kIdTypeCombo});
    if (m_showName)
        rows.push_back({kIdNameLabel, kIdNameEdit});
    // The same gap separates the buttons from the first row and the two rows from each other: 14
    // when both rows are shown, 10 when only one is.
    const int gap = rows.size() == 2 ? kStackGap : kRowGap;
    int top = cancelAt.top;
    for (const Row& r : rows) {
        Window* label = Item(r.label);
        Window* field = Item(r.field);
        if (!label || !field)
            continue;
        // Both rows take the placed height of the type combo. If there is no combo, the name row
        // gets a height of zero.
        int h = r.field == kIdTypeCombo ? field->RectInParent().Height() : 0;
        if (r.field == kIdNameEdit) {
            if (Window* combo = Item(kIdTypeCombo))
                h = combo->RectInParent().Height();
        }
        // Rows stack upward from the buttons' top. With buttons at 356, one 22-pixel row and a gap
        // of 10, the row spans 324 to 346, and the views then end at 314.
        int bottom = top - gap;
        int rowTop = bottom - h;
        field->Move({c.left + kFieldLeft, rowTop, c.right - kFieldRight,
                     r.field == kIdTypeCombo ? rowTop + kComboDrop : bottom});
        label->Move({c.left + 14, rowTop, c.left + kLabelRight, bottom});
        top = rowTop;
    }
    // One pixel is left at each side. The bottom never goes above the top, so a crowded dialog
    // gets an empty view area rather than an inverted one.
    m_viewArea = {c.left + 1, c.top, c.right - 1, std::max(c.top, top - kViewGap)};
    if (m_computer.IsWindow())
        m_computer.Move(m_viewArea);
    if (m_library.IsWindow())
        m_library.Move(m_viewArea);
}

void CDlgSaveAs::OnSize(int kind, int cx, int cy)
{
    ZBDialogFrame::OnSize(kind, cx, cy);
    Layout();
}

void CDlgSaveAs::ShowView(int view)
{
    // Any value other than the library view selects the computer view, which is made here on first
    // use.
    m_view = view == kSaveAsViewLibrary ? kSaveAsViewLibrary : kSaveAsViewComputer;
    if (m_view == kSaveAsViewComputer)
        MakeComputerView();
    m_computer.Show(m_view == kSaveAsViewComputer ? kSwShow : kSwHide);
    m_library.Show(m_view == kSaveAsViewLibrary ? kSwShow : kSwHide);
    Redraw();
}

gfx::Rect CDlgSaveAs::TabRect(int anchor) const
{
    const _ZB_ANCHOR* a = Skin().GetAnchors().Find(anchor);
    if (!a)
        return {};
    Rect wr = WindowRect();
    // The anchor's hotspot is used when it is not empty, otherwise its rect. Either is resolved
    // against the current window size.
    return ZBResolveRect(a->hotspot.IsEmpty() ? a->rect : a->hotspot, wr.Width(), wr.Height());
}

void CDlgSaveAs::PaintWindow(gfx::Canvas& canvas)
{
    // The frame draws everything but the two view tabs, which are drawn here.
    std::vector<std::pair<_ZB_ANCHOR*, uint32_t>> tabs;
    // The tabs' visible flag is cleared only for the frame's pass. Each saved state is put back
    // right after, so DrawTab, which skips invisible anchors, still draws them.
    for (int id : {kAnchorLibrary, kAnchorComputer})
        if (_ZB_ANCHOR* a = Skin().GetAnchors().Find(id)) {
            tabs.push_back({a, a->state});
            a->state &= ~kZBAnchorVisible;
        }
    ZBDialogFrame::PaintWindow(canvas);
    for (auto& [a, state] : tabs)
        a->state = state;
    if (!SkinLoaded())
        return;
    Rect wr = WindowRect();
    const Rect caption = Skin().CaptionRect();
    // The line under the caption sits on the caption band's last row, or lower when the caption
    // rect reaches further down.
    int lineY = Skin().TopBand().top + Skin().GetCaptionHeight() - 1;
    if (!caption.IsEmpty())
        lineY = std::max(lineY, caption.bottom - 1);
    canvas.FillRect({0, lineY, wr.Width(), lineY + 1}, kCaptionLine);
    for (int id : {kAnchorLibrary, kAnchorComputer})
        DrawTab(canvas, id);
}

void CDlgSaveAs::DrawTab(gfx::Canvas& canvas, int anchor) const
{
    const _ZB_ANCHOR* a = Skin().GetAnchors().Find(anchor);
    if (!a || !a->Visible())
        return;
    Rect wr = WindowRect();
    Rect tab = TabRect(anchor);
    Rect at = ZBResolveRect(a->rect, wr.Width(), wr.Height());
    int lineY = Skin().TopBand().top + Skin().GetCaptionHeight() - 1;
    // The tab's fill stops at the caption line, so the line drawn in PaintWindow stays visible.
    tab.bottom = std::min(tab.bottom, lineY);
    const ZBPointerState& ptr = Skin().pointer;
    // A tab is current when its anchor matches the shown view. It is also lit while the pointer
    // hovers over it or it is drawn pressed.
    bool current = (anchor == kAnchorLibrary) == (m_view == kSaveAsViewLibrary);
    bool lit = current || ptr.hover == anchor || ptr.drawnPressed == anchor;
    if (lit)
        canvas.FillRect(tab, kTabBack);
    // The icon sits 18 pixels in from the anchor's resolved left and is centred in the tab. A
    // 30-pixel tab puts the icon's top 5 pixels down.
    Rect icon = Rect::FromXYWH(at.left + kTabIconLeft, tab.top + (tab.Height() - kTabIconSize) / 2,
                               kTabIconSize, kTabIconSize);
    const _ZB_IMAGEEX* image = Skin().GetImage();
    // The icon is cut from the skin image at the anchor's normal rectangle, offset by the image's
    // own rect, and clipped to 20x20.
    if (image && image->image && !a->normal.IsEmpty()) {
        Rect src = a->normal.Offset(image->rect.left, image->rect.top);
        image->image->DrawPart(canvas, icon.left, icon.top, std::min(src.Width(), kTabIconSize),
                               std::min(src.Height(), kTabIconSize), src.left, src.top, image->lowKey,
                               image->highKey);
    }
    // White text is unreadable on the light tab, so a lit tab's text is dark.
    Rect text{icon.left + kTabTextAfterIcon, tab.top, tab.right, tab.bottom};
    // The skin's title font is used when it has one, otherwise the dialog's own font.
    const gfx::Font* font = Skin().GetTitle().font;
    FontRef own = Font();
    canvas.DrawText(a->text, text, font ? *font : *own, lit ? kTabTextOnBack : kTabText,
                    gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextLeft, 254);
}

// --- The OK check -----------------------------------------------------------------------------------

void CDlgSaveAs::OnTimer(uintptr_t id)
{
    if (id != kCheckTimer) {
        ZBDialogFrame::OnTimer(id);
        return;
    }
    // The check never overlaps itself: the timer waits while it runs.
    KillTimer(kCheckTimer);
    CheckOk();
    // The timer is set again only if the window still exists after the check.
    if (IsWindow())
        SetTimer(kCheckTimer, kCheckPeriodMs);
}

void CDlgSaveAs::CheckOk()
{
    bool enable = ChoiceFitsMode();
    // Enable is called only when the state changes, not on every tick.
    if (m_ok.IsWindow() && m_ok.IsEnabled() != enable)
        m_ok.Enable(enable);
}

bool CDlgSaveAs::ChoiceFitsMode()
{
    if (m_view == kSaveAsViewComputer) {
        if (!m_computer.IsWindow())
            return false;
        // Open mode needs at least one selected row that is not a container. The other modes need
        // the selected path to be an existing folder.
        if (m_request.mode == kSaveAsModeOpen) {
            for (int row : m_computer.List().SelectedItems())
                if (const auto* e = m_computer.List().Entry(row); e && !e->IsContainer())
                    return true;
            return false;
        }
        std::u16string folder = m_computer.SelectedPath(true);
        return !folder.empty() && fs::IsDirectory(folder);
    }
    if (!m_library.IsWindow())
        return false;
    // In the library, open mode needs one selected entry that is not a folder. The other modes
    // need TargetFolder to find a folder.
    if (m_request.mode == kSaveAsModeOpen) {
        for (const LOCAL_WND_ENTRY& e : m_library.SelectedEntries())
            if (!e.IsFolder())
                return true;
        return false;
    }
    LOCAL_WND_ENTRY folder;
    return m_library.TargetFolder(folder);
}

// --- OK and Cancel --------------------------------------------------------------------------------------

void CDlgSaveAs::Message(const char16_t* text)
{
    // Every refusal on OK is shown through this plain OK box, and the dialog stays open.
    AppMessageBox(kMbOk, u"%s", text);
}

void CDlgSaveAs::OnOK()
{
    // Without a result record there is nowhere to put the answer.
    if (!m_request.hasResult || !m_result)
        return;
    bool done = false;
    // Save-file mode takes a name and a type. Every mode other than open and save-file completes
    // with the folder only.
    switch (m_request.mode) {
    case kSaveAsModeOpen:
        done = CompleteOpen();
        break;
    case kSaveAsModeSaveFile:
        done = CompleteSave(true);
        break;
    default:
        done = CompleteSave(false);
        break;
    }
    if (!done)
        return;
    // As in OnCancel, the library's work is stopped and the check timer killed before the dialog
    // ends.
    StopViews();
    KillTimer(kCheckTimer);
    EndDialog(kIdOk);
}

bool CDlgSaveAs::CompleteOpen()
{
    std::vector<SAVEAS_ITEM> chosen;
    SAVEAS_PLACE place;
    if (m_view == kSaveAsViewComputer) {
        for (int row : m_computer.List().SelectedItems()) {
            const auto* e = m_computer.List().Entry(row);
            if (!e || e->IsContainer())
                continue;
            // Files from the computer view are stored with 1 and node -1. In the library, entries
            // with a node id of 1 or more are stored with 2 and that id, and all others are stored
            // like computer files.
            chosen.push_back({1, -1, e->path, false});
        }
        // The place remembered for the computer view is the list's current folder.
        place = {kSaveAsViewComputer, -1, m_computer.List().Folder()};
    } else {
        for (const LOCAL_WND_ENTRY& e : m_library.SelectedEntries()) { // in selection order
            if (e.IsFolder())
                continue;
            if (e.nodeId >= 1)
                chosen.push_back({2, e.nodeId, e.path, false});
            else
                chosen.push_back({1, -1, e.path, false});
        }
        const CLocalBaseWnd* pane = m_library.CurrentPane();
        int32_t shown = pane ? pane->ShownNode() : -1;
        place = {kSaveAsViewLibrary, shown, {}};
    }
    // One entry only unless the host allows several.
    if (!m_request.multiSelect && chosen.size() > 1)
        chosen.resize(1);
    if (chosen.empty())
        return false;
    // Capacity trims after the single-selection cut and the empty check. With three files,
    // multiSelect and a capacity of 2, the result gets the first two.
    size_t capacity = size_t(std::max(0, m_request.capacity));
    if (chosen.size() > capacity)
        chosen.resize(capacity);
    m_result->items = std::move(chosen);
    RememberPlace(m_request.mode, place);
    return true;
}

bool CDlgSaveAs::CompleteSave(bool withName)
{
    auto* edit = dynamic_cast<Edit*>(Item(kIdNameEdit));
    const bool named = withName && m_showName && edit;
    std::u16string name;
    if (named) {
        // Surrounding whitespace is trimmed before any check, so a name of spaces alone reaches
        // NameProblem as empty.
        name = Trim(edit->Text());
        // The name as typed is checked first, so that its extension cannot
        // hide a bad character or stand in for an empty name.
        if (std::u16string problem = NameProblem(name); !problem.empty()) {
            Message(problem.c_str());
            return false;
        }
        if (m_showType) {
            // FitNameToType may change the name to suit the selected patterns. The edit then shows
            // the changed name, and the changed name is checked again.
            std::u16string fitted = FitNameToType(name, SelectedPatterns());
            if (fitted != name) {
                name = fitted;
                edit->SetText(name);
            }
            if (std::u16string problem = NameProblem(name); !problem.empty()) {
                Message(problem.c_str());
                return false;
            }
        }
    }
    std::u16string type;
    // A missing or invalid type selection refuses OK only while the type row is shown. The stored
    // type is the entry's description, not its patterns.
    if (withName && m_showType) {
        auto* combo = dynamic_cast<ComboBox*>(Item(kIdTypeCombo));
        int sel = combo ? combo->GetCurSel() : -1;
        if (sel < 0 || sel >= int(m_types.size())) {
            Message(kMsgChooseType);
            return false;
        }
        type = m_types[size_t(sel)].description;
    }
    SAVEAS_ITEM folder;
    SAVEAS_PLACE place;
    if (!TargetFolder(folder, place)) {
        Message(kMsgChooseFolder);
        return false;
    }
    // An existing file is never overwritten from here.
    if (named && fs::Exists(fs::Join(folder.path, name))) {
        Message(kMsgFileExists);
        return false;
    }
    // The result is written only after every check has passed, so a refusal leaves the record
    // untouched.
    m_result->target = folder;
    m_result->fileType = withName ? type : std::u16string();
    m_result->fileName = name;
    RememberPlace(m_request.mode, place);
    return true;
}

bool CDlgSaveAs::TargetFolder(SAVEAS_ITEM& folder, SAVEAS_PLACE& place)
{
    if (m_view == kSaveAsViewComputer) {
        std::u16string path = m_computer.SelectedPath(true);
        if (path.empty() || !fs::IsDirectory(path))
            return false;
        folder = {1, -1, path, true};
        place = {kSaveAsViewComputer, -1, path};
        return true;
    }
    LOCAL_WND_ENTRY e;
    if (!m_library.IsWindow() || !m_library.TargetFolder(e) || e.path.empty())
        return false;
    // Node ids of 1 or more are library nodes, and anything lower is handled as a disk folder.
    if (e.nodeId >= 1) {
        folder = {2, e.nodeId, e.path, true};
        place = {kSaveAsViewLibrary, e.nodeId, e.path};
    } else {
        // A folder of a disk pane is a folder of the computer: it is
        // remembered as one.
        folder = {1, -1, e.path, true};
        place = {kSaveAsViewComputer, -1, e.path};
    }
    return true;
}

void CDlgSaveAs::StopViews()
{
    if (m_library.IsWindow())
        m_library.StopWork();
}

void CDlgSaveAs::OnCancel()
{
    StopViews();
    KillTimer(kCheckTimer);
    EndDialog(kIdCancel);
}

void CDlgSaveAs::OnDestroy()
{
    KillTimer(kCheckTimer);
    ZBDialogFrame::OnDestroy();
}

bool CDlgSaveAs::OnCommand(WParam wParam, LParam lParam)
{
    // The low word of wParam carries the control id and the high word the notification code.
    const int id = int(wParam & 0xFFFF);
    const int code = int((wParam >> 16) & 0xFFFF);
    if (id == kIdTypeCombo && code == kCbnSelChange) {
        ApplyType();
        return true;
    }
    return ZBDialogFrame::OnCommand(wParam, lParam);
}

bool CDlgSaveAs::OnNotify(WParam wParam, NotifyHeader& h, LResult& result)
{
    // Tab clicks arrive from the dialog's own window, with the anchor id as the code.
    if (h.hwndFrom == Handle() &&
        (h.code == uint32_t(kAnchorLibrary) || h.code == uint32_t(kAnchorComputer))) {
        ShowView(h.code == uint32_t(kAnchorLibrary) ? kSaveAsViewLibrary : kSaveAsViewComputer);
        result = 0;
        return true;
    }
    // A double click in either view goes through OnOK, so it completes only when the choice passes
    // the same checks as the OK button.
    if ((h.idFrom == uintptr_t(kLibraryViewId) || h.idFrom == uintptr_t(kComputerViewId)) &&
        h.code == kNmDblClk) {
        OnOK();
        result = 0;
        return true;
    }
    if (h.idFrom == uintptr_t(kCommandChildId) && (h.code == 7 || h.code == 8)) {
        if (h.code == 7)
            OnOK();
        else
            OnCancel();
        result = 0;
        return true;
    }
    return ZBDialogFrame::OnNotify(wParam, h, result);
}

} // namespace vel::evd
