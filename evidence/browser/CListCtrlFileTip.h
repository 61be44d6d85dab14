#pragma once
// CListCtrlFileTip: the large preview of a picture or video thumbnail that
// a browser list shows while the pointer rests on a row's picture. A popup
// without caption or frame, owned by a hidden helper window so it never
// gets a taskbar entry; the picture fits 320 pixels on its longer side,
// with a 2-pixel margin, 4 pixels right of the row's picture and centred on
// it. It hides on a click into it, when the pointer leaves the row's
// picture, when the list scrolls, and (a 200 ms check, timer 101) once the
// list is no longer visible.

#include "platform/gfx/Bitmap.h"
#include "platform/gui/Window.h"

namespace vel::evd {

class CListCtrlFileTip : public gui::Window
{
public:
    static constexpr int kFit = 320;
    static constexpr int kMargin = 2;
    static constexpr uintptr_t kCheckTimer = 101;

    ~CListCtrlFileTip() override;
    std::u16string_view ClassName() const override { return u"CListCtrlFileTip"; }

    // Shows `picture` (scaled to fit) beside `iconScreen`, for `list`.
    bool ShowPreview(gui::Window& list, const gfx::Bitmap& picture, const gui::Rect& iconScreen);
    void HidePreview();
    bool Shown() const { return IsWindow() && IsVisible(); }
    gfx::Size PictureSize() const { return {m_picture.Width(), m_picture.Height()}; }

protected:
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnLButtonDown(uint32_t keys, gui::Point pt) override { HidePreview(); }
    void OnTimer(uintptr_t id) override;
    int OnMouseActivate(gui::Window*, int, uint32_t) override { return gui::kMaNoActivate; }

private:
    gui::Window m_helper; // the hidden owner
    gfx::Bitmap m_picture;
    gui::WindowHandle m_list = 0;
};

} // namespace vel::evd
