/*
 * Shared behaviour for a configuration list built on CPJListCtrl. Create looks up four skin images
 * before any window exists, then asks the subclass for its columns. PaintRowBackground fills rows
 * that are selected, focused or hovered. PaintRow draws a close image at the right end of the
 * focused row and stores where it went in m_deleteRect; OnMouseMove, OnSetCursor and OnLButtonUp
 * hit-test against that stored rectangle, so the button responds only where a paint placed it. A
 * click on the button asks the subclass's DeleteQuestion, and on Yes clears the button state and
 * calls DeleteRow.
 */
#include "CListCtrlCfgBase.h"

#include "CListCtrlRun.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBImage.h"
#include "evidence/skin/ZBSkinTypes.h"
#include "platform/base/Strings.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Input.h"

namespace vel::evd {

using namespace gui;

namespace {

// Indexes into m_images; the order must match the order of the names passed to FindSkinImages in
// Create.
enum
{
    kImgCloseNormal,
    kImgCloseHigh,
    kImgOk,
    kImgErr
};

const gfx::Color kRowFill = gfx::Rgb(0xFF, 0xF5, 0xD9);
// Gap in pixels between the delete button and the right end of the row or of the last column.
constexpr int kButtonInset = 4;

} // namespace

std::u16string CfgSizeText(uint64_t bytes)
{
    // Trims only when the number has a point, so "10" stays "10" while "1.0" becomes "1"; the
    // "%.0f" KB branch has no point and is never trimmed.
    auto trim = [](std::u16string number) {
        if (number.find(u'.') != std::u16string::npos) {
            while (!number.empty() && number.back() == u'0')
                number.pop_back();
            if (!number.empty() && number.back() == u'.')
                number.pop_back();
        }
        return number;
    };
    constexpr uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    // 1023 bytes gives "1023B"; 2048 gives "2KB"; 1572864 gives "1.5MB"; 1048576 formats as "1.0",
    // which is trimmed to "1MB".
    if (bytes < kKiB)
        return Format16(u"%I64d", int64_t(bytes)) + u"B";
    if (bytes < kMiB)
        return trim(Format16(u"%.0f", double(bytes) / double(kKiB))) + u"KB";
    if (bytes < kGiB)
        return trim(Format16(u"%.1f", double(bytes) / double(kMiB))) + u"MB";
    return trim(Format16(u"%.1f", double(bytes) / double(kGiB))) + u"GB";
}

CListCtrlCfgBase::CListCtrlCfgBase()
{
    // Header 22 pixels high and rows 24 pixels, set before Create so the first layout already uses
    // them.
    SetHeaderHeight(22);
    SetDefaultRowHeight(24);
}

bool CListCtrlCfgBase::Create(Window& parent, const Rect& rect)
{
    // The images are looked up first, so a missing one makes Create fail before any window is
    // made.
    if (!FindSkinImages({u"img_close_normal", u"img_close_high", u"img_import_ok", u"img_import_err"},
                        m_images))
        return false;
    // The white background is set before the base Create.
    Colors().background = gfx::Rgb(255, 255, 255);
    if (!CPJListCtrl::Create(parent, rect, kId))
        return false;
    // The pure virtual InsertColumns runs only once the window exists.
    InsertColumns();
    return true;
}

void CListCtrlCfgBase::DrawCellText(gfx::Canvas& canvas, const Rect& cell, std::u16string_view text,
                                    gfx::Color color, bool bold)
{
    Rect box{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
    const gfx::Font& font = bold ? *BoldFont() : *NormalFont();
    canvas.DrawText(text, box, font, color,
                    gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextEndEllipsis |
                        gfx::kTextWordEllipsis | gfx::kTextNoPrefix);
}

void CListCtrlCfgBase::PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect)
{
    // Hovering counts as well, so the fill follows the pointer across unselected rows.
    if ((GetItemState(row) & (kPJStateSelected | kPJStateFocused)) || row == HoveredRow())
        canvas.FillRect(rect, kRowFill);
}

void CListCtrlCfgBase::PaintRow(gfx::Canvas& canvas, int row, const Rect& rect)
{
    // The base draws the cells first, so the button ends up on top of them.
    CPJListCtrl::PaintRow(canvas, row, rect);
    if (!(GetItemState(row) & kPJStateFocused))
        return;
    const _ZB_IMAGEEX* image = m_images[m_deleteHot ? kImgCloseHigh : kImgCloseNormal];
    int w = image->rect.Width(), h = image->rect.Height();
    // The right edge is the end of the last column in client coordinates: the inner left, minus
    // the horizontal scroll, plus every column width counted as at least 2. With columns of 100
    // and 150, inner left 0 and scroll 30, that is 220, which is used when the row's right is
    // larger.
    int right = std::min(
        rect.right, InnerRect().left - GetScrollPos(kSbHorz) + [&] {
            int sum = 0;
            for (int i = 0; i < GetColumnCount(); ++i)
                sum += std::max(2, GetColumnWidth(i));
            return sum;
        }());
    // The image is centred vertically: a 16-pixel image in a 24-pixel row starts 4 pixels below
    // the row top.
    m_deleteRect = {right - kButtonInset - w, rect.top + (rect.Height() - h) / 2, right - kButtonInset,
                    rect.top + (rect.Height() - h) / 2 + h};
    DrawSkinImage(canvas, image, m_deleteRect.left, m_deleteRect.top);
}

void CListCtrlCfgBase::OnMouseMove(uint32_t keys, Point pt)
{
    CPJListCtrl::OnMouseMove(keys, pt);
    // The button is hot only while a row is focused and the pointer is inside the stored
    // rectangle.
    bool hot = !m_deleteRect.IsEmpty() && m_deleteRect.Contains(pt.x, pt.y) && GetFocusedItem() >= 0;
    if (hot != m_deleteHot) {
        m_deleteHot = hot;
        // Only the button area is repainted, and only when the hot state changes.
        InvalidateRect(m_deleteRect, false);
    }
}

void CListCtrlCfgBase::OnLButtonUp(uint32_t keys, Point pt)
{
    // The test uses the state from before the base handler runs, because that handler may change
    // focus and the pressed row.
    int focused = GetFocusedItem();
    // Press and release must both be on the focused row, so dragging onto the button from another
    // row does not delete.
    bool onButton = focused >= 0 && !m_deleteRect.IsEmpty() && m_deleteRect.Contains(pt.x, pt.y) &&
                    HitTest(pt).row == focused && PressedRow() == focused;
    CPJListCtrl::OnLButtonUp(keys, pt);
    if (!onButton)
        return;
    if (AppMessageBox(kMbYesNo | kMbIconQuestion, u"%s", DeleteQuestion().c_str()) != kIdYes)
        return;
    // The button state is cleared before DeleteRow, so the removed row's rectangle cannot be hit
    // again before the next paint.
    m_deleteRect = {};
    m_deleteHot = false;
    DeleteRow(focused);
}

bool CListCtrlCfgBase::OnSetCursor(Window* window, int hit, uint32_t message)
{
    // Only the list's own client area gets the hand cursor; everything else goes to the base.
    if (window == this && hit == kHtClient) {
        Point pt = ScreenToClient(CursorPos());
        if (GetFocusedItem() >= 0 && m_deleteRect.Contains(pt.x, pt.y)) {
            SetCursor(Cursor::System(SystemCursor::kHand));
            return true;
        }
    }
    return CPJListCtrl::OnSetCursor(window, hit, message);
}

} // namespace vel::evd
