#pragma once
// ZBMessageBox: the message box of every window of the library. Same call
// shape and answers as the system's message box (owner, text, caption,
// type flags; the id of the button pressed), drawn with the `messagebox`
// frame skin and `button` skinned buttons with Chinese texts. The dialog is
// made from a template built in memory without controls (pop-up, clipping
// siblings and children, the system's dialog font); the buttons are made
// when it initialises. Without a
// loaded loader (or when the skin itself does not load) the system's
// message box is shown instead.
//
// Window geometry (window coordinates; cap = the skin's caption height):
//   width  = text width + 96 with an icon, + 48 without; at least 180 and at
//            least the button row (102, 196 or 290 for 1, 2 or 3 buttons);
//            never wider than the work area (the text is then cut);
//   height = text height + 72, + 56 with buttons; with an icon at least
//            108 (+ 56 with buttons); then + cap.
//   icon   at (24, cap + 30), 32 x 32;
//   text   from (72 with an icon, else 24; cap + 36) to (width - 24,
//          client bottom - 56 with buttons), one line;
//   buttons 86 x 28, 8 apart, the row ending 8 from the right edge and 14
//          above the bottom, on a band 56 high in the client's bottom.

#include "ZBButton.h"
#include "ZBDialogFrame.h"

#include <memory>
#include <utility>
#include <vector>

namespace vel {

class ZBMessageBox : public ZBDialogFrame
{
public:
    ZBMessageBox(uint32_t type, std::u16string_view caption, gui::WindowHandle owner,
                 std::u16string_view text, ZBSkinLoader* loader);
    ~ZBMessageBox() override;

    // Shows the box modally on the calling thread and returns the button
    // pressed (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No,
    // 10 Try again, 11 Continue).
    static int ShowMessageBox(uint32_t type, std::u16string_view caption, gui::WindowHandle owner,
                              std::u16string_view text, ZBSkinLoader* loader);

    // The buttons of a type, left to right (text, id); none for 7 to 15.
    static std::vector<std::pair<std::u16string, int>> ButtonsOf(uint32_t type);
    // The window size for a text in a font with the skin's caption height.
    static gfx::Size SizeFor(std::u16string_view text, const gfx::Font& font, uint32_t type,
                             int captionHeight);

    int Run();
    bool HasButtonBand() const { return !m_buttonTexts.empty(); }
    const std::vector<std::pair<std::u16string, int>>& Buttons() const { return m_buttonTexts; }
    ZBButton* ButtonById(int id);
    const std::u16string& MessageText() const { return m_text; }
    gfx::Rect TextRect() const;
    gfx::Rect BandRect() const;
    gfx::Rect IconRect() const;

    void PaintWindow(gfx::Canvas& canvas) override;

protected:
    void InitSkin() override;
    bool OnCommand(gui::WParam wp, gui::LParam lp) override;
    void OnCancel() override { EndDialog(gui::kIdCancel); }

private:
    const gfx::Font& ClientFont() const;

    std::u16string m_text;
    std::u16string m_caption;
    uint32_t m_type;
    gui::WindowHandle m_owner;
    ZBSkinLoader* m_loader;
    std::vector<std::pair<std::u16string, int>> m_buttonTexts;
    std::vector<std::unique_ptr<ZBButton>> m_buttons;
    gfx::Size m_size; // the window before the skin adds its caption
};

// The system's message box icon of a type's icon bits, drawn into a 32 x 32
// square at `at` (0x10 error, 0x20 question, 0x30 warning, 0x40
// information; others draw nothing).
void ZBDrawMessageIcon(gfx::Canvas& canvas, uint32_t icon, const gfx::Rect& at);

} // namespace vel
