/*
 * Shows the entries of one task. Each entry is a caller-owned RUN_LIST_ITEM attached as item data
 * with no free function, so the list never deletes it. The name cell draws a check box, a kind
 * picture and a status mark, the size cell a progress bar, and the location cell a link. Painting
 * stores where the check box and link were drawn (checkRect, linkRect), and OnLButtonUp and
 * OnSetCursor hit-test clicks and the cursor against those places. The row mutex is recursive, so
 * a method that already holds it can call CheckedCount or Entry, which lock it again. Create fails
 * unless every skin image is found, and the painters use the images without checking them.
 */
#include "CListCtrlRun.h"

#include "PJFonts.h"
#include "evidence/skin/ZBImage.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Input.h"
#include "platform/shell/Process.h"

#include <algorithm>
#include <cstdio>

namespace vel::evd {

using namespace gui;

namespace {

enum Img
{
    kImgCase,
    kImgFolder,
    kImgVideo,
    kImgPic,
    kImgDoc,
    kImgCheck,
    kImgUncheck,
    kImgUpload,
    kImgOk,
    kImgIng,
    kImgErr,
};

constexpr int kColName = 0;
constexpr int kColSize = 1;
constexpr int kColLocation = 2;
constexpr int kInset = 10;

const gfx::Color kRowFill = gfx::Rgb(0xFF, 0xF5, 0xD9);
const gfx::Color kTextIdle = gfx::Rgb(0x66, 0x66, 0x66);
const gfx::Color kTextBlue = gfx::Rgb(0x3A, 0x5A, 0xD1);
const gfx::Color kTextError = gfx::Rgb(0xEF, 0x00, 0x00);
const gfx::Color kLoadingText = gfx::Rgb(0x33, 0x33, 0x33);
// The bar: frame, two bands and the core, outermost first.
const gfx::Color kGreens[4] = {gfx::Rgb(0x6E, 0xA3, 0x00), gfx::Rgb(0xB1, 0xD4, 0x54),
                               gfx::Rgb(0x9D, 0xCA, 0x2A), gfx::Rgb(0x94, 0xC5, 0x16)};
const gfx::Color kOrangeBand = gfx::Rgb(0xC8, 0x5B, 0x00);
const gfx::Color kOrangeInside = gfx::Rgb(0xFF, 0x74, 0x00);

constexpr uint32_t kCellFormat = gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextEndEllipsis |
                                 gfx::kTextWordEllipsis | gfx::kTextNoPrefix;

// An empty status, "ING" and "OK" are the only statuses that are not errors; any other text is the
// failure message.
bool IsError(const RUN_LIST_ITEM& e)
{
    return !e.status.empty() && e.status != u"ING" && e.status != u"OK";
}

} // namespace

// Draws only the image's own rectangle of the shared atlas, passing along the image's low and high
// keys.
void DrawSkinImage(gfx::Canvas& canvas, const _ZB_IMAGEEX* image, int x, int y)
{
    if (!image || !image->image)
        return;
    const Rect& r = image->rect;
    image->image->DrawPart(canvas, x, y, r.Width(), r.Height(), r.left, r.top, image->lowKey, image->highKey);
}

// Fills one slot of `out` for each name, in the order given, writing null for a missing image. It
// goes on after a miss, so `out` must hold as many slots as there are names.
bool FindSkinImages(std::initializer_list<std::u16string_view> names, const _ZB_IMAGEEX** out)
{
    bool all = true;
    for (auto name : names) {
        _ZB_IMAGEEX* image = nullptr;
        if (!ZBSkinLoader::Shared().GetImage(name, image) || !image || !image->image)
            all = false;
        *out++ = image;
    }
    return all;
}

CListCtrlRun::CListCtrlRun()
{
    SetHeaderHeight(22);
    SetDefaultRowHeight(40);
}

CListCtrlRun::~CListCtrlRun()
{
    if (IsWindow())
        Destroy();
}

bool CListCtrlRun::Create(Window& parent, const Rect& rect)
{
    // The order of the names must match the Img enum, because m_images is indexed by it; the
    // eleven names fill the eleven slots.
    if (!FindSkinImages({u"img_list_case", u"img_list_folder", u"img_list_video", u"img_list_pic",
                         u"img_list_doc", u"img_check", u"img_uncheck", u"img_upload", u"img_import_ok",
                         u"img_import_ing", u"img_import_err"},
                        m_images))
        return false;
    if (!CPJListCtrl::Create(parent, rect, kId))
        return false;
    InsertColumn(0, u"名称", kCellFormat, 200, 200);
    InsertColumn(1, u"大小", kCellFormat, 100, 200);
    InsertColumn(2, u"所在位置", kCellFormat, 140, 200);
    return true;
}

void CListCtrlRun::SetLoading(bool loading)
{
    m_loading = loading;
    RedrawList();
}

int CListCtrlRun::AddEntry(RUN_LIST_ITEM* entry)
{
    auto lock = Lock();
    int row = InsertItem(-1, 0, entry->name);
    if (row < 0)
        return -1;
    SetItemText(row, kColSize, entry->sizeText);
    SetItemText(row, kColLocation, entry->location);
    // No free function is given, so removing the row leaves the entry to its owner.
    SetItemData(row, entry);
    return row;
}

RUN_LIST_ITEM* CListCtrlRun::Entry(int row) const
{
    return static_cast<RUN_LIST_ITEM*>(GetItemData(row));
}

void CListCtrlRun::UpdateEntry(RUN_LIST_ITEM* entry, std::u16string_view status, int64_t filesDone,
                               int64_t filesAll, int64_t bytesDone, int64_t bytesAll)
{
    {
        auto lock = Lock();
        entry->status = status;
        entry->filesDone = filesDone;
        // The count only grows: a task that finds more files while it runs
        // reports the larger number.
        entry->filesAll = std::max(entry->filesAll, filesAll);
        entry->bytesDone = bytesDone;
        entry->bytesAll = bytesAll;
    }
    // The repaint is requested after the mutex is released, so the task thread does not hold it
    // while asking for the paint.
    Invalidate(false);
}

std::vector<RUN_LIST_ITEM*> CListCtrlRun::CheckedEntries() const
{
    auto lock = Lock();
    std::vector<RUN_LIST_ITEM*> out;
    for (int i = 0; i < GetItemCount(); ++i)
        if (auto* e = Entry(i); e && e->checked)
            out.push_back(e);
    return out;
}

int CListCtrlRun::CheckedCount() const
{
    return int(CheckedEntries().size());
}

void CListCtrlRun::CheckAll(bool checked)
{
    {
        auto lock = Lock();
        // The header box state and every entry are set together. A single toggle in OnLButtonUp
        // recomputes m_allChecked from the counts instead.
        m_allChecked = checked;
        for (int i = 0; i < GetItemCount(); ++i)
            if (auto* e = Entry(i))
                e->checked = checked;
    }
    RedrawList();
}

// An "OK" entry is full whatever its counters say. With no file count, the bar is hidden (-1).
// Otherwise finished files plus the current file's byte share are divided by the file count.
// Example: 2 of 4 files done and 50 of 100 bytes of the third give (2 + 0.5) / 4 = 0.625.
double CListCtrlRun::Fraction(const RUN_LIST_ITEM& e)
{
    if (e.status == u"OK")
        return 1.0;
    if (e.filesAll < 1)
        return -1.0;
    double current = e.bytesAll > 0 ? double(e.bytesDone) / double(e.bytesAll) : 0.0;
    return std::clamp((double(e.filesDone) + current) / double(e.filesAll), 0.0, 1.0);
}

std::u16string CListCtrlRun::PercentText(double fraction)
{
    std::u16string text = Format16(u"%.1f%%", fraction * 100.0);
    // 0.5 formats as "50.0%", and erasing the two characters ".0" at the match leaves "50%". 0.625
    // stays "62.5%", and 1.0 becomes "100%".
    auto dot = text.find(u".0%");
    if (dot != std::u16string::npos)
        text.erase(dot, 2);
    return text;
}

const _ZB_IMAGEEX* CListCtrlRun::KindImage(int32_t kind) const
{
    // Kinds 16, 1, 2 and 4 get their own pictures; every other kind is drawn as a document.
    switch (kind) {
    case 16:
        return m_images[kImgCase];
    case 1:
        return m_images[kImgFolder];
    case 2:
        return m_images[kImgVideo];
    case 4:
        return m_images[kImgPic];
    default:
        return m_images[kImgDoc];
    }
}

// --- Painting -------------------------------------------------------------------------

void CListCtrlRun::PaintRows(gfx::Canvas& canvas)
{
    // Holds the row mutex for the whole paint of the rows, so the task thread cannot change an
    // entry partway through.
    auto lock = Lock();
    CPJListCtrl::PaintRows(canvas);
}

void CListCtrlRun::PaintEmptyList(gfx::Canvas& canvas)
{
    CPJListCtrl::PaintEmptyList(canvas);
    if (!m_loading)
        return;
    Rect area = RowArea();
    // The loading text takes a 20-pixel band starting 20 pixels below the top of the row area.
    Rect text{area.left, area.top + 20, area.right, area.top + 40};
    canvas.DrawText(u"正在加载文件列表，请稍后...", text, *NormalFont(), kLoadingText,
                    gfx::kTextCenter | gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextNoPrefix);
}

Rect CListCtrlRun::CheckAllRect() const
{
    const auto* check = m_images[kImgCheck];
    // 16 pixels is used when the check image is missing. The box is shifted by the horizontal
    // scroll position so that it moves with the header.
    int w = check ? check->rect.Width() : 16;
    int h = check ? check->rect.Height() : 16;
    int left = InnerRect().left - GetScrollPos(kSbHorz) + kInset;
    int top = InnerRect().top + (HeaderHeight() - h) / 2;
    return {left, top, left + w, top + h};
}

void CListCtrlRun::PaintHeaderCell(gfx::Canvas& canvas, int col, const Rect& rect)
{
    if (col != kColName) {
        CPJListCtrl::PaintHeaderCell(canvas, col, rect);
        return;
    }
    // The name header carries the check-all box before its title.
    Rect box = CheckAllRect();
    DrawSkinImage(canvas, m_images[m_allChecked ? kImgCheck : kImgUncheck], box.left, box.top);
    Rect title{box.right + kInset, rect.top, rect.right - kInset, rect.bottom};
    canvas.DrawText(GetColumn(col)->title, title, *NormalFont(), Colors().headerText, kCellFormat);
    int bottom = rect.bottom;
    // Two separator lines at the cell's right edge stand in for the base class's header separator.
    canvas.Line({rect.right - 2, rect.top}, {rect.right - 2, bottom}, Colors().headerSeparator1);
    canvas.Line({rect.right - 1, rect.top}, {rect.right - 1, bottom}, Colors().headerSeparator2);
}

void CListCtrlRun::PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect)
{
    int state = GetItemState(row);
    // Only selected, focused or hovered rows get a fill; the others keep the background already
    // there.
    if ((state & (kPJStateSelected | kPJStateFocused)) || row == HoveredRow())
        canvas.FillRect(rect, kRowFill);
}

void CListCtrlRun::PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect)
{
    RUN_LIST_ITEM* e = Entry(row);
    if (!e) {
        CPJListCtrl::PaintCell(canvas, row, col, rect);
        return;
    }
    switch (col) {
    case kColName:
        PaintName(canvas, *e, rect);
        break;
    case kColSize:
        PaintProgress(canvas, *e, rect);
        break;
    case kColLocation:
        PaintLocation(canvas, *e, rect);
        break;
    default:
        CPJListCtrl::PaintCell(canvas, row, col, rect);
    }
}

void CListCtrlRun::PaintName(gfx::Canvas& canvas, RUN_LIST_ITEM& e, const Rect& rect)
{
    int x = rect.left + kInset;
    const _ZB_IMAGEEX* check = m_images[e.checked ? kImgCheck : kImgUncheck];
    int cw = check->rect.Width(), ch = check->rect.Height();
    // The check box is centred vertically in the row. Its rectangle is stored so that a later
    // click can be matched to it.
    e.checkRect = {x, rect.top + (rect.Height() - ch) / 2, x + cw, rect.top + (rect.Height() - ch) / 2 + ch};
    DrawSkinImage(canvas, check, e.checkRect.left, e.checkRect.top);
    x += cw + kInset;

    const _ZB_IMAGEEX* kind = KindImage(e.kind);
    int kw = kind->rect.Width(), kh = kind->rect.Height();
    int ky = rect.top + (rect.Height() - kh) / 2;
    DrawSkinImage(canvas, kind, x, ky);
    if (!e.status.empty()) {
        // The status mark sits over the kind picture's lower right part.
        const _ZB_IMAGEEX* mark = m_images[e.status == u"OK"    ? kImgOk
                                           : e.status == u"ING" ? kImgIng
                                                                : kImgErr];
        // The mark is aligned to the kind picture's bottom right corner.
        DrawSkinImage(canvas, mark, x + kw - mark->rect.Width(), ky + kh - mark->rect.Height());
    }
    x += kw + kInset;
    gfx::Color color = e.status.empty() ? kTextIdle : IsError(e) ? kTextError : kTextBlue;
    gfx::Size whole;
    canvas.DrawText(e.name, {x, rect.top, rect.right - 4, rect.bottom}, *NormalFont(), color, kCellFormat,
                    255, &whole);
    // Reports the width the name cell needs, which is the offset of the text plus its full
    // unclipped width.
    NoteColumnContentWidth(kColName, x - rect.left + whole.cx - 10);
}

void CListCtrlRun::PaintProgress(gfx::Canvas& canvas, const RUN_LIST_ITEM& e, const Rect& rect)
{
    double fraction = Fraction(e);
    if (fraction < 0)
        return;
    bool several = e.filesAll > 1;
    int barHeight = 16;
    // For a single file, the 16-pixel bar is centred in the row. For several files it is centred
    // in the upper half, with a count line below it. With 40-pixel rows, a single bar starts 12
    // pixels down; with several files it starts 4 pixels down, and the count takes the pixels from
    // 21 to 39.
    int top = several ? rect.top + (rect.Height() / 2 - barHeight) / 2 + 2
                      : rect.top + (rect.Height() - barHeight) / 2;
    Rect bar{rect.left + kInset, top, rect.right - kInset, top + barHeight};
    if (bar.Width() < 4)
        return;
    bool error = IsError(e);
    canvas.FillRect(bar, gfx::Rgb(255, 255, 255));
    canvas.FrameRect(bar, error ? kOrangeBand : kGreens[0]);
    // The filled part is rounded to whole pixels inside the 1-pixel frame. For a bar 100 pixels
    // wide at 0.625, 98 * 0.625 + 0.5 gives 61.
    int doneWidth = int((bar.Width() - 2) * fraction + 0.5);
    if (doneWidth > 0) {
        Rect done{bar.left + 1, bar.top + 1, bar.left + 1 + doneWidth, bar.bottom - 1};
        if (error) {
            canvas.FillRect(done, kOrangeBand);
            canvas.FillRect(done.Inflate(-1, -1), kOrangeInside);
        } else {
            // Nested bands, one pixel each, around the core.
            Rect band = done;
            // The loop stops when a band becomes empty, so a very thin fill shows only its outer
            // colours.
            for (int i = 0; i < 4 && !band.IsEmpty(); ++i) {
                canvas.FillRect(band, kGreens[i]);
                band = band.Inflate(-1, -1);
            }
        }
    }
    canvas.DrawText(PercentText(fraction), bar, *NormalFont(), kTextBlue,
                    gfx::kTextCenter | gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextNoPrefix);
    if (several) {
        Rect files{rect.left + kInset, bar.bottom + 1, rect.right - kInset, rect.bottom - 1};
        canvas.DrawText(Format16(u"已完成%ld/%ld个文件", long(e.filesDone), long(e.filesAll)), files,
                        *NormalFont(), kTextBlue,
                        gfx::kTextCenter | gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextNoPrefix);
    }
}

void CListCtrlRun::PaintLocation(gfx::Canvas& canvas, RUN_LIST_ITEM& e, const Rect& rect)
{
    Rect box{rect.left + kInset, rect.top, rect.right - kInset, rect.bottom};
    gfx::Size whole;
    Rect drawn = canvas.DrawText(e.location, box, *NormalFont(), kTextBlue, kCellFormat, 255, &whole);
    // The link is the text itself, underlined as links are.
    e.linkRect = drawn.Intersect(box);
    if (!e.linkRect.IsEmpty())
        canvas.Line({e.linkRect.left, e.linkRect.bottom}, {e.linkRect.right, e.linkRect.bottom}, kTextBlue);
    NoteColumnContentWidth(kColLocation, whole.cx);
}

// --- Input ----------------------------------------------------------------------------------

void CListCtrlRun::OnLButtonUp(uint32_t keys, Point pt)
{
    PJHitInfo hit = HitTest(pt);
    // The check-all box toggles only when the press also began on the header and the release is
    // off a column divider.
    if (hit.row == kPJHitHeader && !hit.onDivider && CheckAllRect().Contains(pt.x, pt.y) &&
        PressedRow() == kPJHitHeader) {
        CheckAll(!m_allChecked);
        return;
    }
    // A click counts only when the press and the release fall on the same row.
    if (hit.row >= 0 && hit.row == PressedRow()) {
        auto lock = Lock();
        if (RUN_LIST_ITEM* e = Entry(hit.row)) {
            if (e->checkRect.Contains(pt.x, pt.y)) {
                e->checked = !e->checked;
                // CheckedCount locks the recursive mutex again while this lock is held.
                m_allChecked = CheckedCount() == GetItemCount();
                RedrawList();
                CPJListCtrl::OnLButtonUp(keys, pt);
                return;
            }
            if (e->linkRect.Contains(pt.x, pt.y)) {
                // The entry is copied and the mutex released before the shell call, so the task
                // thread is not held up while the location opens.
                RUN_LIST_ITEM copy = *e;
                lock.unlock();
                OpenLocation(copy);
                CPJListCtrl::OnLButtonUp(keys, pt);
                return;
            }
        }
    }
    CPJListCtrl::OnLButtonUp(keys, pt);
}

void CListCtrlRun::OpenLocation(const RUN_LIST_ITEM& e)
{
    // Paths written with doubled separators (as some callers escape them)
    // still name the same file.
    std::u16string path = ReplaceAll(e.path, u"\\\\", u"\\");
    // Cases and folders are opened themselves; any other kind is shown selected in the file
    // manager.
    if (e.kind == 16 || e.kind == 1)
        shell::OpenWithDesktop(path);
    else
        shell::ShowInFileManager(path);
}

std::u16string CListCtrlRun::GetCellToolTipText(int row, int col)
{
    auto lock = Lock();
    // An entry that failed shows its error message as the tooltip of every one of its cells.
    if (RUN_LIST_ITEM* e = Entry(row); e && IsError(*e))
        return e->status;
    return CPJListCtrl::GetCellToolTipText(row, col);
}

bool CListCtrlRun::OnSetCursor(Window* window, int hit, uint32_t message)
{
    if (window == this && hit == kHtClient) {
        Point pt = ScreenToClient(CursorPos());
        PJHitInfo h = HitTest(pt);
        auto lock = Lock();
        // Uses the link rectangle from the last paint, so the hand cursor matches what is on
        // screen.
        if (RUN_LIST_ITEM* e = Entry(h.row); e && e->linkRect.Contains(pt.x, pt.y)) {
            SetCursor(Cursor::System(SystemCursor::kHand));
            return true;
        }
    }
    return CPJListCtrl::OnSetCursor(window, hit, message);
}

} // namespace vel::evd
