#pragma once
// CLocalRunWnd: the runner window inside the task window. It holds the task
// list (CListCtrlRun), which fills its client area less one pixel on the
// left, right and bottom edges, and paints the rest itself in one step: a
// light blue background with a darker line along the bottom edge.
//
// Threads: made and painted on the task window's thread; the task thread
// reaches only the list's entries (under the list's row mutex).

#include "evidence/browser/CListCtrlRun.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gui/Window.h"

namespace vel::evd {

class CLocalRunWnd : public gui::Window
{
public:
    static constexpr int kId = 99;

    CLocalRunWnd();
    ~CLocalRunWnd() override;

    std::u16string_view ClassName() const override { return u"CLocalRunWnd"; }

    // A visible child with a tab stop; false when the window or its list
    // (a skin image missing) cannot be made.
    bool Create(gui::Window& parent, const gfx::Rect& rect);
    CListCtrlRun& List() { return m_list; }

protected:
    void OnSize(int kind, int cx, int cy) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas& canvas) override;

private:
    CListCtrlRun m_list;
    gfx::Bitmap m_buffer{1, 1};
};

} // namespace vel::evd
