/*
 * Shows an enlarged picture in a topmost popup that does not take activation, beside a list row,
 * and hides it again. ShowPreview scales the bitmap to fit kFit, remembers the list's handle,
 * creates the hidden owner and the popup on first use, places and shows the popup and starts the
 * check timer. OnTimer hides the preview once the list's handle no longer maps to a visible
 * window. OnPaint frames the client area and draws the stored picture kMargin pixels in.
 */
#include "CListCtrlFileTip.h"

#include "evidence/core/EvdThumbnail.h"
#include "platform/gui/Paint.h"

namespace vel::evd {

using namespace gui;

CListCtrlFileTip::~CListCtrlFileTip()
{
    // Both windows are destroyed here, the popup first and then its hidden owner.
    if (IsWindow())
        Destroy();
    if (m_helper.IsWindow())
        m_helper.Destroy();
}

bool CListCtrlFileTip::ShowPreview(Window& list, const gfx::Bitmap& picture, const Rect& icon)
{
    // An empty picture shows nothing and returns false.
    if (picture.Empty())
        return false;
    int w, h;
    FitInBox(picture.Width(), picture.Height(), kFit, w, h);
    // A scaled copy is made only when FitInBox changed the size.
    m_picture = picture.Width() == w && picture.Height() == h ? picture : picture.Scaled(w, h);
    m_list = list.Handle();
    // The popup is centred on the icon: for an icon spanning 100 to 148 and a 200-pixel picture,
    // the height is 204 and the top is 124 − 102 = 22.
    Rect r = Rect::FromXYWH(icon.right + 4, (icon.top + icon.bottom) / 2 - (h + 2 * kMargin) / 2,
                            w + 2 * kMargin, h + 2 * kMargin);
    // The helper is created once and stays as the popup's owner.
    if (!m_helper.IsWindow() && !m_helper.Create(nullptr, {0, 0, 1, 1}, kWsPopup))
        return false;
    if (!IsWindow() && !Create(&m_helper, r, kWsPopup, kWsExTopmost | kWsExNoActivate))
        return false;
    SetPos(kInsertTopmost, r.left, r.top, r.Width(), r.Height(), kSwpNoActivate);
    Invalidate(false);
    Show(kSwShowNoActivate);
    // Starts the 200 ms check that OnTimer handles.
    SetTimer(kCheckTimer, 200);
    return true;
}

void CListCtrlFileTip::HidePreview()
{
    if (!IsWindow())
        return;
    KillTimer(kCheckTimer);
    Show(kSwHide);
    // The list's rest timer (100) belongs to this preview's showing.
    if (Window* list = Window::FromHandle(m_list))
        list->KillTimer(100);
}

void CListCtrlFileTip::OnTimer(uintptr_t id)
{
    if (id != kCheckTimer)
        return;
    // The handle is looked up on each tick, so a list that has been destroyed gives null and hides
    // the preview.
    Window* list = Window::FromHandle(m_list);
    if (!list || !list->IsVisible())
        HidePreview();
}

void CListCtrlFileTip::OnPaint()
{
    PaintContext pc(*this);
    Rect c = ClientRect();
    // One copy of a ready picture: drawn in a buffer first, as the lists do.
    gfx::Bitmap buffer(c.Width(), c.Height(), 0xFFFFFFFFu);
    {
        gfx::Canvas canvas(buffer);
        // The frame is drawn inside the client rectangle, and the picture sits kMargin pixels in
        // from it.
        canvas.FrameRect(c, gfx::Rgb(0x8F, 0xAB, 0xC1));
        canvas.DrawBitmap(m_picture, {0, 0, m_picture.Width(), m_picture.Height()}, kMargin, kMargin);
    }
    pc.Canvas().DrawBitmap(buffer, c, 0, 0);
}

} // namespace vel::evd
