/*
 * Builds the three modal dialogs (a message box, a file-open dialog and a folder browser) out of
 * the window system's controls, each laying out its own children and returning its answer through
 * EndDialog. Each Show function constructs its dialog, runs DoModal and, on kIdOk, hands back what
 * OnOK stored in m_result. The file dialog keeps m_entries as the single copy of the current
 * folder's items; every list row stores its index into m_entries as item data, so sorting rows
 * never touches that vector. The folder browser lists a branch's subfolders only when that branch
 * is first expanded.
 */
#include "CommonDialogs.h"

#include "Paint.h"
#include "Screen.h"
#include "SystemLook.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <algorithm>

namespace vel::gui {

namespace {

// Rectangle from origin and size, so the layout code can give widths rather than right edges.
Rect R(int x, int y, int w, int h)
{
    return Rect::FromXYWH(x, y, w, h);
}

// Splits a filter's pattern string on ';' and trims each piece, dropping blank pieces; " *.mp4;
// ;*.avi" gives "*.mp4" and "*.avi".
std::vector<std::u16string> SplitPatterns(std::u16string_view patterns)
{
    std::vector<std::u16string> out;
    for (auto& p : Split(patterns, u';'))
        if (!Trim(p).empty())
            out.push_back(Trim(p));
    return out;
}

} // namespace

std::vector<std::u16string> AvailableDrives()
{
    std::vector<std::u16string> out;
    // Only A through Y are probed; Z is appended after the loop without any check. A letter is
    // listed only when it has a drive root and its "X:\" path is a directory.
    for (char16_t c = u'A'; c <= u'Y'; ++c) {
        std::string root = fs::DriveRoot(c);
        if (root.empty())
            continue;
        std::u16string path{c, u':', u'\\'};
        if (fs::IsDirectory(path))
            out.push_back(path);
    }
    out.push_back(u"Z:\\");
    return out;
}

// --- Message box --------------------------------------------------------------------------------

MessageBoxDialog::MessageBoxDialog(std::u16string_view text, std::u16string_view caption, uint32_t type)
    : m_text(text), m_type(type)
{
    // The low type bits choose the buttons, left to right; an unknown type value gets a single OK
    // button.
    switch (type & kMbTypeMask) {
    case kMbOkCancel:
        m_buttons = {{u"确定", kIdOk}, {u"取消", kIdCancel}};
        break;
    case kMbAbortRetryIgnore:
        m_buttons = {{u"中止(&A)", kIdAbort}, {u"重试(&R)", kIdRetry}, {u"忽略(&I)", kIdIgnore}};
        break;
    case kMbYesNoCancel:
        m_buttons = {{u"是(&Y)", kIdYes}, {u"否(&N)", kIdNo}, {u"取消", kIdCancel}};
        break;
    case kMbYesNo:
        m_buttons = {{u"是(&Y)", kIdYes}, {u"否(&N)", kIdNo}};
        break;
    case kMbRetryCancel:
        m_buttons = {{u"重试(&R)", kIdRetry}, {u"取消", kIdCancel}};
        break;
    case kMbCancelTryContinue:
        m_buttons = {{u"取消", kIdCancel}, {u"重试(&T)", kIdTryAgain}, {u"继续(&C)", kIdContinue}};
        break;
    default:
        m_buttons = {{u"确定", kIdOk}};
        break;
    }
    const gfx::Font& font = *DefaultFont();
    // The text is wrapped at 400 pixels, so its measured width never exceeds that and long
    // messages grow downward.
    gfx::Size ts = gfx::Canvas::MeasureText(m_text, font, gfx::kTextWordBreak | gfx::kTextNoPrefix, 400);
    bool icon = (type & kMbIconMask) != 0;
    int left = icon ? 62 : 18;
    // Each button is 75 wide with a 6-pixel gap, so three buttons take 3*81-6 = 237 pixels.
    int buttonsW = int(m_buttons.size()) * 81 - 6;
    // The width is the widest of text plus margins, buttons plus 24, and 180. With an icon and
    // text 200 wide and three buttons: max(62+200+18, 261, 180) = 280.
    int w = std::max({left + ts.cx + 18, buttonsW + 24, 180});
    int textH = std::max(ts.cy, icon ? 32 : 0);
    m_iconRect = icon ? R(18, 18, 32, 32) : Rect{};
    m_textRect = R(left, 18 + (textH - ts.cy) / 2, ts.cx + 2, ts.cy);
    // Top margin, text (at least 32 high beside an icon), gap, a 23-high button row and a 12
    // bottom margin; with a 32-high text that is 103. The frame and caption are then added to give
    // the window size.
    int clientH = 18 + textH + 18 + 23 + 12;
    int frame = FrameThickness(kDefaultDialogStyle, 0);
    SetCreateParams({0, 0, w + 2 * frame, clientH + kCaptionHeight + 2 * frame}, kDefaultDialogStyle,
                    (type & kMbTopmost) ? kWsExTopmost : 0u, caption);
    SetBackground(GetSysColor(SysColor::kWindow));
}

Button* MessageBoxDialog::ButtonById(int id)
{
    for (auto& b : m_controls)
        if (b->Id() == id)
            return b.get();
    return nullptr;
}

bool MessageBoxDialog::OnInitDialog()
{
    Rect c = ClientRect();
    // Right-aligns the button row 12 pixels from the client edge, using the same 81-pixel pitch as
    // the constructor's width.
    int x = c.right - 12 - (int(m_buttons.size()) * 81 - 6);
    // kMbDefButton3 is tested first, then the index is clamped to the last button, so
    // kMbDefButton3 on a Yes/No box makes No the default.
    int def = (m_type & kMbDefButton3) ? 2 : (m_type & kMbDefButton2) ? 1 : 0;
    def = std::min(def, int(m_buttons.size()) - 1);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto b = std::make_unique<Button>();
        uint32_t style = kWsVisible | kWsTabStop | (int(i) == def ? kBsDefPushButton : kBsPushButton);
        b->Create(*this, R(x, c.bottom - 12 - 23, 75, 23), style, m_buttons[i].second, m_buttons[i].first);
        x += 81;
        m_controls.push_back(std::move(b));
    }
    // The dialog's default id and the focused button both come from the chosen index, so Enter and
    // the initial focus agree.
    SetDefaultId(m_buttons[size_t(def)].second);
    if (Button* b = ButtonById(DefaultId()))
        b->SetFocus();
    return false;
}

void MessageBoxDialog::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    Rect client = ClientRect();
    // The 47-pixel band at the bottom is the 23-high button row plus 12 pixels above and below.
    c.FillRect({client.left, client.bottom - 47, client.right, client.bottom},
               GetSysColor(SysColor::kBtnFace));
    if (!m_iconRect.IsEmpty()) {
        uint32_t kind = m_type & kMbIconMask;
        // Any icon value other than error, question or warning is drawn as the information icon.
        look::DrawSystemIcon(c, m_iconRect,
                             kind == kMbIconError      ? SystemIcon::kError
                             : kind == kMbIconQuestion ? SystemIcon::kQuestion
                             : kind == kMbIconWarning  ? SystemIcon::kWarning
                                                       : SystemIcon::kInformation);
    }
    c.DrawText(m_text, m_textRect, *DefaultFont(), GetSysColor(SysColor::kWindowText),
               gfx::kTextWordBreak | gfx::kTextNoPrefix);
}

bool MessageBoxDialog::OnCommand(WParam wp, LParam lp)
{
    int id = LoWord(wp);
    // Any id that belongs to one of this box's buttons ends the dialog with that id.
    for (auto& b : m_buttons)
        if (b.second == id) {
            EndDialog(id);
            return true;
        }
    // A Cancel command on a box without a Cancel button goes to OnCancel, which closes it only
    // when OK is the sole button.
    if (id == kIdCancel) {
        OnCancel();
        return true;
    }
    return Dialog::OnCommand(wp, lp);
}

void MessageBoxDialog::OnCancel()
{
    // Escape and the close box answer Cancel, or OK for a box that has
    // only OK; other boxes need a button.
    for (auto& b : m_buttons)
        if (b.second == kIdCancel) {
            EndDialog(kIdCancel);
            return;
        }
    if (m_buttons.size() == 1 && m_buttons[0].second == kIdOk)
        EndDialog(kIdOk);
}

int ShowMessageBox(Window* owner, std::u16string_view text, std::u16string_view caption, uint32_t type)
{
    MessageBoxDialog box(text, caption, type);
    return box.DoModal(owner);
}

// --- File open -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kOpenDialogStyle = kDefaultDialogStyle | kWsThickFrame | kWsMaximizeBox;

} // namespace

FileOpenDialog::FileOpenDialog(FileDialogOptions options) : m_options(std::move(options))
{
    // With no filters given, one catch-all "*.*" filter is added, so the type combo always has an
    // entry to select.
    if (m_options.filters.empty())
        m_options.filters.push_back({u"所有文件", u"*.*"});
    // Clamps the starting filter to a real entry: with two filters, 5 becomes 1 and -3 becomes 0.
    m_options.filterIndex = std::clamp(m_options.filterIndex, 0, int(m_options.filters.size()) - 1);
    int frame = FrameThickness(kOpenDialogStyle, 0);
    SetCreateParams({0, 0, 600 + 2 * frame, 400 + kCaptionHeight + 2 * frame}, kOpenDialogStyle, 0,
                    m_options.title);
    SetBackground(GetSysColor(SysColor::kBtnFace));
}

bool FileOpenDialog::OnInitDialog()
{
    m_folderLabel.Create(*this, R(10, 12, 80, 20), kWsVisible | kSsCenterImage, -1, u"查找范围：");
    m_folderEdit.Create(*this, R(90, 10, 370, 22), kWsVisible | kEsReadOnly | kEsAutoHScroll, kIdFolder, {},
                        kWsExClientEdge);
    m_up.Create(*this, R(466, 9, 84, 24), kWsVisible | kWsTabStop, kIdUp, u"向上一级");
    uint32_t sel = m_options.multiSelect ? 0u : kLvsSingleSel;
    m_list.Create(*this, R(10, 40, 540, 240),
                  kWsVisible | kWsTabStop | kWsVScroll | kWsHScroll | kLvsShowSelAlways | sel, kIdList, {},
                  kWsExClientEdge);
    m_list.SetExtendedStyle(kLvsExFullRowSelect | kLvsExGridLines);
    m_list.SetBackColor(gfx::Rgb(0xFC, 0xFC, 0xFC));
    m_list.InsertColumn(0, u"名称", 250);
    m_list.InsertColumn(1, u"大小", 80, kLvcfmtRight);
    m_list.InsertColumn(2, u"类型", 80);
    m_list.InsertColumn(3, u"修改时间", 120);
    m_nameLabel.Create(*this, R(10, 292, 80, 22), kWsVisible | kSsCenterImage, -1, u"文件名(&N)：");
    m_name.Create(*this, R(90, 290, 370, 22), kWsVisible | kWsTabStop | kEsAutoHScroll, kIdName, {},
                  kWsExClientEdge);
    m_typeLabel.Create(*this, R(10, 322, 80, 22), kWsVisible | kSsCenterImage, -1, u"文件类型(&T)：");
    // The 200-pixel height sets how far the combo's list may drop; the field itself keeps the
    // combo's own height.
    m_type.Create(*this, R(90, 320, 370, 200), kWsVisible | kWsTabStop | kCbsDropDownList, kIdType);
    for (auto& f : m_options.filters)
        m_type.AddString(f.first);
    m_type.SetCurSel(m_options.filterIndex);
    m_ok.Create(*this, R(470, 289, 80, 24), kWsVisible | kWsTabStop | kBsDefPushButton, kIdOk, u"打开(&O)");
    m_cancel.Create(*this, R(470, 319, 80, 24), kWsVisible | kWsTabStop, kIdCancel, u"取消");
    Layout();
    std::u16string start = m_options.initialFolder;
    // A missing or non-directory start folder falls back to the C: root.
    if (start.empty() || !fs::IsDirectory(start))
        start = u"C:\\";
    Navigate(start);
    m_name.SetFocus();
    return false;
}

void FileOpenDialog::Layout()
{
    Rect c = ClientRect();
    // Layout never goes below kMinClient, so controls keep sensible sizes even if the client is
    // smaller. At w = 600 the folder edit is 406 wide and the Up button sits at x = 506.
    int w = std::max(c.Width(), kMinClient.cx), h = std::max(c.Height(), kMinClient.cy);
    m_folderEdit.Move(R(90, 10, w - 90 - 104, 22));
    m_up.Move(R(w - 94, 9, 84, 24));
    m_list.Move(R(10, 40, w - 20, h - 40 - 90));
    m_nameLabel.Move(R(10, h - 78, 80, 22));
    m_name.Move(R(90, h - 80, w - 90 - 110, 22));
    m_typeLabel.Move(R(10, h - 48, 80, 22));
    m_type.Move(R(90, h - 50, w - 90 - 110, 200));
    m_ok.Move(R(w - 90, h - 81, 80, 24));
    m_cancel.Move(R(w - 90, h - 51, 80, 24));
}

void FileOpenDialog::OnSize(int kind, int cx, int cy)
{
    Dialog::OnSize(kind, cx, cy);
    // Layout moves the child controls, so it is skipped until the list has been created.
    if (m_list.IsWindow())
        Layout();
}

void FileOpenDialog::OnGetMinMaxInfo(MinMaxInfo& info)
{
    Rect frame = WindowRect(), client = ClientRect();
    // The minimum track size adds the frame and caption overhead to kMinClient, so the client area
    // itself cannot shrink below that size.
    info.minTrackSize = {kMinClient.cx + frame.Width() - client.Width(),
                         kMinClient.cy + frame.Height() - client.Height()};
}

bool FileOpenDialog::Matches(std::u16string_view name) const
{
    // A wildcard typed into the name box replaces the type filter until it is cleared.
    if (!m_wildcard.empty())
        return fs::MatchPattern(m_wildcard, name);
    int i = m_type.GetCurSel();
    // With no filter selected, every file matches.
    if (i < 0)
        return true;
    for (auto& p : SplitPatterns(m_options.filters[size_t(i)].second))
        if (fs::MatchPattern(p, name))
            return true;
    return false;
}

void FileOpenDialog::Navigate(std::u16string_view folder)
{
    m_folder = std::u16string(folder);
    // Strips trailing separators but leaves a three-character root intact: "C:\Foo\\" becomes
    // "C:\Foo", while "C:\" is kept as is.
    while (m_folder.size() > 3 && fs::IsSeparator(m_folder.back()))
        m_folder.pop_back();
    m_wildcard.clear();
    Refill();
}

std::u16string FileOpenDialog::Shown(const shell::FolderItem& item) const
{
    if (item.kind == shell::FolderItemKind::Drive)
        return item.path;
    if (item.kind == shell::FolderItemKind::Folder)
        return item.name + u"\\";
    return item.name;
}

void FileOpenDialog::Refill()
{
    m_entries.clear();
    // An empty folder lists the roots unfiltered; otherwise containers are always kept and files
    // only when they pass Matches.
    if (m_folder.empty()) {
        m_entries = shell::FolderModel::Roots();
    } else if (auto children = shell::FolderModel::Children(m_folder, {}, m_sort, m_ascending)) {
        for (auto& item : *children)
            if (item.IsContainer() || Matches(item.name))
                m_entries.push_back(std::move(item));
    }
    // One icon per kind of entry, drawn at the list's size.
    m_icons = std::make_unique<ImageList>(16, 16);
    std::vector<std::pair<std::u16string, int>> iconOf;
    m_list.SetImageList(nullptr);
    m_list.DeleteAllItems();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const shell::FolderItem& e = m_entries[i];
        // Icons are cached by key: containers by kind, files by lower-cased extension, and .exe
        // files by full path, so each executable gets its own icon while other files of one type
        // share one.
        std::u16string key =
            e.IsContainer() ? u"<" + ToString16(int(e.kind)) + u">" : ToLower(fs::Extension(e.name));
        if (ToLower(fs::Extension(e.name)) == u".exe")
            key = e.path;
        int icon = -1;
        for (auto& [k, index] : iconOf)
            if (k == key)
                icon = index;
        if (icon < 0) {
            icon = m_icons->Add(shell::FolderModel::Icon(e, 16));
            iconOf.push_back({key, icon});
        }
        int row =
            m_list.InsertItem(int(i), e.kind == shell::FolderItemKind::Drive ? e.path : e.name, icon, i);
        m_list.SetItemText(row, 1, shell::FolderModel::SizeText(e));
        m_list.SetItemText(row, 2, shell::FolderModel::TypeName(e));
        m_list.SetItemText(row, 3, shell::FolderModel::TimeText(e));
    }
    m_list.SetImageList(m_icons.get());
    m_folderEdit.SetText(m_folder.empty() ? u"我的电脑" : m_folder);
}

void FileOpenDialog::SortBy(int column)
{
    shell::FolderSort sort = column == 1   ? shell::FolderSort::Size
                             : column == 2 ? shell::FolderSort::Type
                             : column == 3 ? shell::FolderSort::Modified
                                           : shell::FolderSort::Name;
    // Choosing the current sort column again flips the direction; a different column starts
    // ascending.
    m_ascending = sort == m_sort ? !m_ascending : true;
    m_sort = sort;
    // At the roots only the sort setting is stored; the roots listing is not reordered.
    if (m_folder.empty())
        return;
    std::vector<shell::FolderItem> sorted = m_entries;
    shell::FolderModel::Sort(sorted, m_sort, m_ascending);
    // Rows keep their data (index into m_entries); reorder by the new rank.
    std::vector<size_t> rank(m_entries.size());
    for (size_t r = 0; r < sorted.size(); ++r)
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].path == sorted[r].path)
                rank[i] = r;
    m_list.SortItems([&](uintptr_t a, uintptr_t b) { return rank[a] < rank[b]; });
}

std::vector<std::u16string> FileOpenDialog::Entries() const
{
    std::vector<std::u16string> out;
    for (int row = 0; row < m_list.ItemCount(); ++row)
        out.push_back(Shown(m_entries[m_list.GetItemData(row)]));
    return out;
}

std::vector<std::u16string> FileOpenDialog::NamesInEdit() const
{
    std::u16string text = Trim(m_name.Text());
    std::vector<std::u16string> names;
    // Without quotes, the whole trimmed text is one name. With quotes, each quoted run becomes a
    // name: `"a.txt" "b` gives "a.txt" and "b", empty quotes are skipped and text outside quotes
    // is ignored.
    if (text.find(u'"') == std::u16string::npos) {
        if (!text.empty())
            names.push_back(text);
        return names;
    }
    size_t i = 0;
    while (i < text.size()) {
        size_t q = text.find(u'"', i);
        if (q == std::u16string::npos)
            break;
        size_t e = text.find(u'"', q + 1);
        if (e == std::u16string::npos) {
            names.push_back(text.substr(q + 1));
            break;
        }
        if (e > q + 1)
            names.push_back(text.substr(q + 1, e - q - 1));
        i = e + 1;
    }
    return names;
}

void FileOpenDialog::SelectionToEdit()
{
    std::vector<std::u16string> files;
    for (int row : m_list.SelectedItems()) {
        const shell::FolderItem& e = m_entries[m_list.GetItemData(row)];
        // Folders are skipped, and when no files are selected the name box is left unchanged.
        if (!e.IsContainer())
            files.push_back(e.name);
    }
    if (files.size() == 1) {
        m_name.SetText(files[0]);
    } else if (files.size() > 1) {
        std::u16string t;
        for (auto& f : files)
            t += (t.empty() ? u"\"" : u" \"") + f + u"\"";
        m_name.SetText(t);
    }
}

void FileOpenDialog::Open(const shell::FolderItem& item)
{
    if (item.IsContainer()) {
        Navigate(item.path);
        m_name.SetText(u"");
    } else {
        m_name.SetText(item.name);
        OnOK();
    }
}

bool FileOpenDialog::OnCommand(WParam wp, LParam lp)
{
    int id = LoWord(wp), code = HiWord(wp);
    if (id == kIdUp && code == kBnClicked) {
        if (!m_folder.empty())
            Navigate(m_folder.size() <= 3 ? std::u16string() : fs::RemoveLastComponent(m_folder));
        return true;
    }
    if (id == kIdType && code == kCbnSelChange) {
        m_wildcard.clear();
        Refill();
        return true;
    }
    return Dialog::OnCommand(wp, lp);
}

bool FileOpenDialog::OnNotify(WParam wp, NotifyHeader& header, LResult& result)
{
    if (header.idFrom != uintptr_t(kIdList))
        return Dialog::OnNotify(wp, header, result);
    auto& n = reinterpret_cast<ListViewNotify&>(header);
    switch (header.code) {
    case kLvnItemChanged:
        if ((n.newState ^ n.oldState) & kLvisSelected)
            SelectionToEdit();
        return true;
    case kNmDblClk:
        if (n.item >= 0)
            Open(m_entries[m_list.GetItemData(n.item)]);
        return true;
    case kNmReturn:
        OnOK();
        return true;
    case kLvnColumnClick:
        SortBy(n.subItem);
        return true;
    default:
        return false;
    }
}

void FileOpenDialog::OnOK()
{
    std::vector<std::u16string> names = NamesInEdit();
    if (names.empty()) {
        // Nothing typed: a selected folder opens.
        int row = m_list.FocusedItem();
        if (row >= 0 && m_list.IsSelected(row)) {
            const shell::FolderItem& e = m_entries[m_list.GetItemData(row)];
            if (e.IsContainer())
                Navigate(e.path);
        }
        return;
    }
    auto full = [&](const std::u16string& n) {
        fs::ParsedPath p = fs::Parse(n);
        // Drive and UNC paths are used as typed; other names are joined to the current folder, or
        // kept bare at the roots.
        if (p.kind == fs::PathKind::Drive || p.kind == fs::PathKind::Unc)
            return n;
        return m_folder.empty() ? n : fs::Join(m_folder, n);
    };
    if (names.size() == 1) {
        std::u16string path = full(names[0]);
        // Wildcards and folder names are honoured only when exactly one name was typed; a wildcard
        // refilters the list in place.
        if (names[0].find_first_of(u"*?") != std::u16string::npos) {
            m_wildcard = names[0];
            Refill();
            m_name.SetText(u"");
            return;
        }
        if (fs::IsDirectory(path)) {
            Navigate(path);
            m_name.SetText(u"");
            return;
        }
    }
    // Several names without multiSelect are refused with a warning, and the dialog stays open.
    if (names.size() > 1 && !m_options.multiSelect) {
        ShowMessageBox(this, u"只能选择一个文件。", m_options.title, kMbOk | kMbIconWarning);
        return;
    }
    std::vector<std::u16string> paths;
    for (auto& n : names) {
        std::u16string path = full(n);
        // With mustExist, the first missing file shows a warning and stops, so no result is
        // stored.
        if (m_options.mustExist && !fs::Exists(path)) {
            ShowMessageBox(this, n + u"\n文件不存在，请检查文件名是否正确。", m_options.title,
                           kMbOk | kMbIconWarning);
            return;
        }
        paths.push_back(path);
    }
    m_result = paths;
    EndDialog(kIdOk);
}

std::optional<std::vector<std::u16string>> ShowFileOpenDialog(Window* owner, const FileDialogOptions& options)
{
    FileOpenDialog dlg(options);
    if (dlg.DoModal(owner) != kIdOk)
        return std::nullopt;
    return dlg.Result();
}

// --- Folder browse --------------------------------------------------------------------------------

FolderBrowseDialog::FolderBrowseDialog(FolderDialogOptions options) : m_options(std::move(options))
{
    int frame = FrameThickness(kDefaultDialogStyle, 0);
    SetCreateParams({0, 0, 360 + 2 * frame, 420 + kCaptionHeight + 2 * frame}, kDefaultDialogStyle, 0,
                    m_options.title);
    SetBackground(GetSysColor(SysColor::kBtnFace));
}

bool FolderBrowseDialog::OnInitDialog()
{
    // OK starts disabled; the selection-change handler enables it once the selection is an
    // existing directory.
    m_prompt.Create(*this, R(12, 10, 336, 36), kWsVisible, -1, m_options.prompt);
    m_tree.Create(*this, R(12, 50, 336, 280),
                  kWsVisible | kWsTabStop | kWsVScroll | kTvsHasButtons | kTvsHasLines | kTvsLinesAtRoot |
                      kTvsShowSelAlways,
                  kIdTree, {}, kWsExClientEdge);
    m_path.Create(*this, R(12, 338, 336, 36), kWsVisible | kSsPathEllipsis | kSsNoPrefix, kIdPath);
    m_ok.Create(*this, R(184, 384, 80, 24), kWsVisible | kWsTabStop | kBsDefPushButton | kWsDisabled, kIdOk,
                u"确定");
    m_cancel.Create(*this, R(268, 384, 80, 24), kWsVisible | kWsTabStop, kIdCancel, u"取消");
    for (auto& d : AvailableDrives()) {
        // Roots are shown as "C:" and marked expandable without being read; PathOf restores the
        // trailing backslash.
        TreeItem item = m_tree.InsertItem(d.substr(0, 2), -1, -1, kTviRoot, kTviLast);
        m_tree.SetHasChildren(item, true);
    }
    if (!m_options.initialFolder.empty())
        SelectPath(m_options.initialFolder);
    m_tree.SetFocus();
    return false;
}

std::u16string FolderBrowseDialog::PathOf(TreeItem item) const
{
    std::u16string path;
    // Walks up through the parents, prefixing each label with a backslash: C: > Users > a gives
    // "C:\Users\a", and a bare "C:" gives "C:\".
    for (TreeItem i = item; i; i = m_tree.GetParentItem(i)) {
        std::u16string part = m_tree.GetItemText(i);
        path = path.empty() ? part : part + u"\\" + path;
    }
    if (path.size() == 2 && path[1] == u':')
        path += u"\\";
    return path;
}

std::u16string FolderBrowseDialog::SelectedPath() const
{
    TreeItem sel = m_tree.GetSelectedItem();
    return sel ? PathOf(sel) : std::u16string();
}

void FolderBrowseDialog::Fill(TreeItem item)
{
    // An item that already has a child was filled before and is not read again.
    if (m_tree.GetChildItem(item))
        return; // filled before
    // Branches show an expand button until they are opened and found empty,
    // so only the folders a person opens are ever listed.
    std::u16string path = PathOf(item);
    auto folders = shell::FolderModel::Children(path, shell::FolderFilter::FromTypes(u"", true));
    if (folders)
        for (auto& f : *folders) {
            TreeItem child = m_tree.InsertItem(f.name, -1, -1, item, kTviLast);
            m_tree.SetHasChildren(child, true);
        }
    // A failed or empty listing removes the expand button.
    if (!folders || folders->empty())
        m_tree.SetHasChildren(item, false);
}

bool FolderBrowseDialog::SelectPath(std::u16string_view path)
{
    std::u16string root = fs::RootOf(path);
    if (root.size() < 2)
        return false;
    std::u16string drive = root.substr(0, 2);
    TreeItem item = 0;
    // Drive labels are compared case-insensitively; if two match, the later one wins.
    for (TreeItem i = m_tree.GetRootItem(); i; i = m_tree.GetNextSiblingItem(i))
        if (EqualsIgnoreCase(m_tree.GetItemText(i), drive))
            item = i;
    if (!item)
        return false;
    for (auto& part : Split(path.substr(root.size()), u'\\')) {
        if (part.empty())
            continue;
        Fill(item);
        m_tree.Expand(item, kTveExpand);
        TreeItem found = 0;
        for (TreeItem c = m_tree.GetChildItem(item); c; c = m_tree.GetNextSiblingItem(c))
            if (EqualsIgnoreCase(m_tree.GetItemText(c), part))
                found = c;
        // Descent stops at the first part not found, and the deepest item reached is selected.
        if (!found)
            break;
        item = found;
    }
    m_tree.SelectItem(item);
    m_tree.EnsureVisible(item);
    // True when the selected item's path equals the requested path ignoring case, or when it names
    // an existing directory.
    return EqualsIgnoreCase(PathOf(item), std::u16string(path)) || fs::IsDirectory(PathOf(item));
}

bool FolderBrowseDialog::OnNotify(WParam, NotifyHeader& h, LResult& result)
{
    if (h.idFrom != uintptr_t(kIdTree))
        return false;
    if (h.code == kTvnItemExpanding) {
        auto& tn = reinterpret_cast<TreeNotify&>(h);
        // Children are listed only on an expand action; result 0 lets the expansion go ahead in
        // every case.
        if (tn.action == kTveExpand)
            Fill(tn.itemNew);
        result = 0;
        return true;
    }
    if (h.code == kTvnSelChanged) {
        std::u16string p = SelectedPath();
        m_path.SetText(p);
        // The path label shows the selection, and OK is enabled only for an existing directory.
        m_ok.Enable(!p.empty() && fs::IsDirectory(p));
        return true;
    }
    return false;
}

void FolderBrowseDialog::OnOK()
{
    std::u16string p = SelectedPath();
    // OK does nothing until the selection is an existing directory, repeating the check made when
    // the selection changed.
    if (p.empty() || !fs::IsDirectory(p))
        return;
    m_result = p;
    EndDialog(kIdOk);
}

std::optional<std::u16string> ShowFolderBrowseDialog(Window* owner, const FolderDialogOptions& options)
{
    FolderBrowseDialog dlg(options);
    // Any ending other than OK, including Cancel, gives no result.
    if (dlg.DoModal(owner) != kIdOk)
        return std::nullopt;
    return dlg.Result();
}

} // namespace vel::gui
