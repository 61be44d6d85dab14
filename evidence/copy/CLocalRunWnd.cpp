/*
 * A child window that hosts the run list and paints its own background through an off-screen
 * bitmap. Create makes the window and then the list, and OnSize keeps the list inside ListRect so
 * a one-pixel frame of background stays visible around it.
 */
#include "CLocalRunWnd.h"

#include "platform/gui/Paint.h"

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kBackground = gfx::Rgb(225, 235, 245);
const gfx::Color kBottomLine = gfx::Rgb(164, 194, 220);

Rect ListRect(int cx, int cy)
{
    // For a 300x200 client the list gets {1,0,299,199}, leaving a column on each side and the
    // bottom row. The max calls keep the right edge at least 1 and the bottom at least 0 for tiny
    // sizes.
    return {1, 0, std::max(1, cx - 1), std::max(0, cy - 1)};
}

} // namespace

CLocalRunWnd::CLocalRunWnd()
{
    SetClassStyle(kCsDblClks);
}

CLocalRunWnd::~CLocalRunWnd()
{
    if (IsWindow())
        Destroy();
}

bool CLocalRunWnd::Create(Window& parent, const Rect& rect)
{
    if (!CreateChild(parent, rect, kWsChild | kWsVisible | kWsTabStop | kWsClipChildren, kId,
                     u"CLocalRunWnd"))
        return false;
    Rect client = ClientRect();
    if (!m_list.Create(*this, ListRect(client.Width(), client.Height()))) {
        // If the list cannot be made, the window is destroyed too, so a failed Create leaves no
        // window behind.
        Destroy();
        return false;
    }
    return true;
}

void CLocalRunWnd::OnSize(int kind, int cx, int cy)
{
    if (m_list.IsWindow()) {
        Rect r = ListRect(cx, cy);
        m_list.SetPos(0, r.left, r.top, r.Width(), r.Height(), kSwpNoZOrder | kSwpNoActivate);
    }
}

bool CLocalRunWnd::OnEraseBkgnd(gfx::Canvas&)
{
    return true; // all of it is painted in OnPaint, in one step
}

void CLocalRunWnd::OnPaint()
{
    PaintContext pc(*this);
    Rect client = ClientRect();
    if (client.IsEmpty())
        return;
    // The buffer starts at 1x1 and is reallocated only when the client size changes.
    if (m_buffer.Width() != client.Width() || m_buffer.Height() != client.Height())
        m_buffer = gfx::Bitmap(client.Width(), client.Height());
    gfx::Canvas c(m_buffer);
    c.FillRect(client, kBackground);
    c.Line({client.left, client.bottom - 1}, {client.right, client.bottom - 1}, kBottomLine);
    // The finished buffer is copied to the window in one draw, and OnEraseBkgnd skips erasing, so
    // no half-painted state is ever shown.
    pc.Canvas().DrawBitmap(m_buffer, client, 0, 0);
}

} // namespace vel::evd
