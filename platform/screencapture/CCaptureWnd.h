#pragma once
// The selection window of the capture component: a full-screen, topmost
// window showing a frozen image of the screen, over which the user picks
// the area to keep.
//
// States:
//   idle (no selection) --left press--> drawing --release--> selected
//   selected --press inside--> moving --release--> selected
//   selected --press on a handle--> resizing --release--> selected
//   selected --press outside--> drawing (a new selection)
//   any --Enter / double-click inside the selection--> confirmed (written)
//   any --Escape / right button--> cancelled
// Arrow keys move the selection by 1 pixel (10 with Shift); with Ctrl they
// move its right or bottom edge instead (the selection keeps at least one
// pixel). The selection never leaves the screen.
//
// The frozen image is taken when the window opens (the real display's
// screen with the X11 backend, other programs included); what gets written is
// exactly the selection's pixels of that image, whatever the window draws
// over it (shade, border, handles, label, magnifier).
//
// Threads: the window lives on the component's UI thread; the session
// functions below carry every call there.

#include "platform/gfx/Bitmap.h"
#include "platform/gui/Window.h"

#include <functional>
#include <string>

namespace vel::capture {

struct CaptureParams
{
    int borderWidth = 2;
    bool drawPointer = false;
    uint8_t magnifierAlpha = 255;
    gfx::Color color = 0xFFAE00; // 0x00BBGGRR
    int quality255 = 240;
    bool magnifier = true;
    std::u16string hint = u"截图";

    int JpegQuality() const { return (quality255 * 100 + 127) / 255; }
    // Applies one parameter id; false for an unknown id.
    bool Set(int id, intptr_t value);
};

class CCaptureWnd : public gui::Window
{
public:
    enum class Outcome
    {
        kOpen,
        kConfirmed,
        kCancelled,
        kFailed, // confirmed, but the picture could not be written
    };

    // `path` is the target (Windows or host path); `done` runs once the
    // window has closed by confirm or cancel (not when Abandon closes it).
    CCaptureWnd(const CaptureParams& params, std::u16string path, std::function<void(Outcome)> done);

    // Freezes the screen and opens the window (its UI thread).
    bool Open();
    // Closes without calling `done` (a newer capture replaces this one).
    void Abandon();

    gfx::Rect Selection() const { return m_sel; }
    const gfx::Bitmap& Frozen() const { return m_frozen; }

    // Handle squares around the selection, in client coordinates:
    // 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom,
    // 6 bottom-left, 7 left.
    gfx::Rect HandleRect(int handle) const;

protected:
    std::u16string_view ClassName() const override { return u"VelCaptureWnd"; }
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnLButtonDown(uint32_t keys, gfx::Point pt) override;
    void OnMouseMove(uint32_t keys, gfx::Point pt) override;
    void OnLButtonUp(uint32_t keys, gfx::Point pt) override;
    void OnLButtonDblClk(uint32_t keys, gfx::Point pt) override;
    void OnRButtonDown(uint32_t keys, gfx::Point pt) override;
    void OnRButtonUp(uint32_t, gfx::Point) override {}
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    uint32_t OnGetDlgCode() override;
    void OnCaptureChanged(gui::Window* newCapture) override;
    void OnFinalMessage() override;

private:
    enum class Mode
    {
        kIdle,
        kDrawing,
        kSelected,
        kMoving,
        kResizing,
    };
    int HandleAt(gfx::Point pt) const;
    gfx::Rect Clamp(gfx::Rect r) const;
    void Finish(bool confirm);
    void DrawLabel(gfx::Canvas& canvas);
    void DrawMagnifier(gfx::Canvas& canvas);

    CaptureParams m_params;
    std::u16string m_path;
    std::function<void(Outcome)> m_done;
    gfx::Bitmap m_frozen;
    gfx::Rect m_sel;
    Mode m_mode = Mode::kIdle;
    gfx::Point m_anchor;  // drawing: the fixed corner; moving: the press point
    gfx::Rect m_startSel; // the selection when moving or resizing began
    int m_handle = -1;    // resizing: which handle
    gfx::Point m_pointer{-1, -1};
    bool m_finished = false;
    Outcome m_outcome = Outcome::kOpen;
};

// The component's session: one selection window at a time on the
// component's own UI thread.
void SetParam(int id, intptr_t value, bool* known = nullptr);
CaptureParams CurrentParams();
// Opens a selection window for `path`; a window still open is abandoned.
// `done` runs on the component's UI thread.
bool StartCapture(std::u16string path, std::function<void(CCaptureWnd::Outcome)> done);
// For tests and the host: the open window's handle (0 when none).
gui::WindowHandle OpenWindow();
// The open window's selection (empty when none).
gfx::Rect OpenSelection();

} // namespace vel::capture
