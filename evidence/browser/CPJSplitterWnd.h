#pragma once
// CPJSplitterWnd: the bar between the shell tree and the shell list. A
// press starts a local loop that follows the pointer until the button is
// released, Escape is pressed or the right button goes down; every move is
// told to the parent (UM_SPLITTER_MOVED with the pointer's x in the
// parent's client coordinates), which decides where the split goes.

#include "BrowserMessages.h"
#include "platform/gui/Window.h"

namespace vel::evd {

class CPJSplitterWnd : public gui::Window
{
public:
    static constexpr int kWidth = 5;
    static constexpr int kId = 11009;

    bool Create(gui::Window& parent, const gui::Rect& rect);
    bool Tracking() const { return m_tracking; }

protected:
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnLButtonDown(uint32_t keys, gui::Point pt) override;
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;

private:
    void Track();
    bool m_tracking = false;
};

} // namespace vel::evd
