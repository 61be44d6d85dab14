#pragma once
// CPJPathCtrl: the path bar of a browser pane. It shows "您的位置：" and the
// chain of nodes from the pane's root to the node shown; a click on an
// element tells the parent (WM_NOTIFY, NM_CLICK, with the element), which
// navigates there and builds the chain again.
//
// Layout: the prefix from x 2, then the elements, each as wide as its text
// plus 4 pixels, with a 17-pixel arrow between two of them. A chain too long
// for the bar first has every element cut to 100 pixels of text; when it
// still does not fit, scroll buttons appear at both ends and the bar shows
// a window of whole elements that the buttons move one element at a time.
//
// The part under the pointer is followed on a 200 ms timer (the bar hears
// no leave otherwise when the pointer jumps off it) and drawn hovered or
// pressed. Painting goes into an off-screen bitmap first.

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gui/Window.h"

#include <string>
#include <vector>

namespace vel::evd {

using gui::Point;
using gui::Rect;

struct PJ_PATH_NODE
{
    std::u16string text; // shown
    std::u16string data; // what it stands for (a node id, or the disk panes' record)
    Rect rect;           // at the last layout (empty when not shown)
};

// WM_NOTIFY record of a click on an element.
struct PJ_PATH_NOTIFY
{
    gui::NotifyHeader hdr;
    const PJ_PATH_NODE* node = nullptr;
};

class CPJPathCtrl : public gui::Window
{
public:
    static constexpr int kId = 20004;
    static constexpr int kArrowWidth = 17;
    static constexpr int kScrollButtonWidth = 17;
    static constexpr int kMaxCutText = 100;
    // Parts: an element index, or one of these.
    static constexpr int kPartNone = -999;
    static constexpr int kPartScrollLeft = -1;
    static constexpr int kPartScrollRight = -2;

    CPJPathCtrl();
    ~CPJPathCtrl() override;
    std::u16string_view ClassName() const override { return u"CPJPathCtrl"; }

    bool Create(gui::Window& parent, const Rect& rect);

    void Reset();
    void AppendNode(std::u16string_view text, std::u16string_view data);
    int NodeCount() const { return int(m_nodes.size()); }
    const PJ_PATH_NODE* Node(int i) const;
    // Where "up" goes: the data of the element before the last, or of the
    // first when the chain has at most two elements.
    std::u16string UpData() const;

    // The window of shown elements (-1 when none); scroll buttons shown.
    int FirstShown() const { return m_first; }
    int LastShown() const { return m_last; }
    bool Scrolling() const { return m_scrolling; }
    int HoveredPart() const { return m_hover; }
    int PressedPart() const { return m_pressed; }
    Rect ScrollButtonRect(bool right) const;
    int PartAt(Point client) const;

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnSize(int kind, int cx, int cy) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnMouseMove(uint32_t keys, Point pt) override;
    void OnLButtonDown(uint32_t keys, Point pt) override;
    void OnLButtonUp(uint32_t keys, Point pt) override;
    void OnLButtonDblClk(uint32_t keys, Point pt) override { OnLButtonDown(keys, pt); }
    void OnTimer(uintptr_t id) override;

private:
    void Layout();
    int TextWidth(std::u16string_view text) const;
    void Scroll(bool right);
    void SetHover(int part);

    std::vector<PJ_PATH_NODE> m_nodes;
    std::u16string m_prefix = u"您的位置：";
    int m_first = -1;
    int m_last = -1;
    bool m_scrolling = false;
    bool m_cut = false;
    int m_hover = kPartNone;
    int m_pressed = kPartNone;
    bool m_timer = false;
    gui::FontRef m_font;
    gfx::Bitmap m_buffer{1, 1};
};

} // namespace vel::evd
