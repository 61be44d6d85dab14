#pragma once
// The common part of the settings dialog's two lists (library paths and
// sync settings): 24-pixel rows on white, whole rows filled when selected,
// focused or hovered, and a delete button at the right end of the focused
// row that asks before it removes the row's setting.

#include "CPJListCtrl.h"

namespace vel {
struct _ZB_IMAGEEX;
}

namespace vel::evd {

class CListCtrlCfgBase : public CPJListCtrl
{
public:
    static constexpr int kId = 99;

    CListCtrlCfgBase();

    // False when a skin image is missing.
    bool Create(gui::Window& parent, const Rect& rect);
    // The delete button of the focused row (empty when no row is focused or
    // it is not drawn).
    Rect DeleteButtonRect() const { return m_deleteRect; }
    bool DeleteButtonHovered() const { return m_deleteHot; }

protected:
    // The columns: (title, minimum, width) twice.
    virtual void InsertColumns() = 0;
    // The question asked before a delete, and the delete itself.
    virtual std::u16string DeleteQuestion() const = 0;
    virtual void DeleteRow(int row) = 0;

    void PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect) override;
    void PaintRow(gfx::Canvas& canvas, int row, const Rect& rect) override;
    void OnMouseMove(uint32_t keys, Point pt) override;
    void OnLButtonUp(uint32_t keys, Point pt) override;
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;

    // Text 4 pixels in, vertically centred, cut with an ellipsis.
    void DrawCellText(gfx::Canvas& canvas, const Rect& cell, std::u16string_view text, gfx::Color color,
                      bool bold = false);

private:
    const _ZB_IMAGEEX* m_images[4] = {};
    Rect m_deleteRect;
    bool m_deleteHot = false;
};

// Sizes as the settings show them: "%I64d" B below 1 KiB, then whole KB,
// then MB and GB with one decimal; a trailing ".0" (or a bare point) is
// dropped and no blank stands before the unit.
std::u16string CfgSizeText(uint64_t bytes);

} // namespace vel::evd
