/*
 * Draws the splitter bar and shows a west-east sizing cursor over it. On a left press it runs its
 * own message loop, which reports each pointer move to the parent. The loop holds mouse capture
 * and sends every move as a SplitterMovedMsg record. It drops the other mouse and key messages and
 * dispatches all the rest. m_tracking is true only while the loop runs.
 */
#include "CPJSplitterWnd.h"

#include "platform/gui/Cursor.h"
#include "platform/gui/Input.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/Paint.h"

namespace vel::evd {

using namespace gui;

bool CPJSplitterWnd::Create(Window& parent, const Rect& rect)
{
    return CreateChild(parent, rect, kWsChild | kWsVisible, kId, u"CPJSplitterWnd");
}

void CPJSplitterWnd::OnPaint()
{
    PaintContext pc(*this);
    Rect r = ClientRect();
    pc.Canvas().FillRect(r, gfx::Rgb(0xDD, 0xEB, 0xF5));
    // The dividing line sits at the horizontal middle; with the five-pixel width it is at x = 2.
    int mid = r.Width() / 2;
    pc.Canvas().Line({mid, r.top}, {mid, r.bottom}, gfx::Rgb(0xAA, 0xBE, 0xD2));
}

bool CPJSplitterWnd::OnSetCursor(Window* window, int hit, uint32_t message)
{
    if (window == this) {
        SetCursor(Cursor::System(SystemCursor::kSizeWE));
        return true;
    }
    return Window::OnSetCursor(window, hit, message);
}

void CPJSplitterWnd::OnLButtonDown(uint32_t, Point)
{
    Track();
}

void CPJSplitterWnd::Track()
{
    Window* parent = Parent();
    if (!parent)
        return;
    m_tracking = true;
    SetCapture();
    // The loop owns the pointer and the keys until it ends; everything else
    // is dispatched as usual, so the panes go on painting as the split moves.
    while (IsWindow() && HasCapture()) {
        Msg msg;
        // A false return means the quit message was taken. It is posted again with its exit code,
        // so the outer loop ends too.
        if (!GetMessage(msg)) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (msg.message == kWmMouseMove) {
            // msg.pt is in screen coordinates, and the parent wants an x in its own client
            // coordinates.
            Point inParent = parent->ScreenToClient(msg.pt);
            SendRecord(*parent, SplitterMovedMsg{inParent.x});
            continue;
        }
        if (msg.message == kWmLButtonUp || msg.message == kWmRButtonDown ||
            (msg.message == kWmKeyDown && msg.wParam == kVkEscape))
            break;
        // The other mouse messages in this range are dropped, so no click reaches any window while
        // the split is dragged.
        if (msg.message >= kWmMouseMove && msg.message <= kWmMouseWheel)
            continue;
        if (msg.message == kWmKeyDown || msg.message == kWmKeyUp || msg.message == kWmChar)
            continue;
        DispatchMessage(msg);
    }
    // Capture may already be gone, or the window destroyed, so it is released only while this
    // window still holds it.
    if (IsWindow() && HasCapture())
        ReleaseCapture();
    m_tracking = false;
}

} // namespace vel::evd
