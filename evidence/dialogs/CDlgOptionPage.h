#pragma once
// CDlgOptionPage: what the settings dialog's two pages share. A page is
// made from its dialog template as a child of the option control; it
// holds one list (made by the derived page) over the whole page but a
// 24-pixel strip at the bottom, where the page's one link sits at the
// right and a one-line notice runs from the left up to the link:
//
//   +---------------------------------------+
//   | list                                  |
//   |                                       |
//   +---------------------------------------+
//   | notice / hint ...           <a>link</a>|  24 px
//   +---------------------------------------+
//
// The notice, when set, is drawn in red (a failure of the page's action);
// otherwise the page's hint in grey. A click on the link runs the page's
// action. Both pages accept at once: what they change is stored when it is
// done, not on OK.

#include "CLinkCtrl.h"
#include "evidence/skin/ZBOptionCtrl.h"
#include "platform/gfx/Font.h"

#include <memory>
#include <string>

namespace vel::evd {

class CPJListCtrl;

class CDlgOptionPage : public ZBOptionPage
{
public:
    // The template `templateId` among the library's resources; its link
    // control has the id `linkId`.
    CDlgOptionPage(uint32_t templateId, int linkId);
    ~CDlgOptionPage() override;

    const std::u16string& Notice() const { return m_notice; }
    // Back to the hint.
    void ClearNotice()
    {
        m_notice.clear();
        Redraw();
    }
    // The text drawn in the notice area now: the notice, else the hint.
    std::u16string ShownNotice() const { return m_notice.empty() ? Hint() : m_notice; }
    CLinkCtrl& Link() { return m_link; }
    // The notice area (client coordinates) as last laid out.
    gfx::Rect NoticeRect() const { return m_noticeRect; }

    // Runs the page's action, as a click on the link does.
    virtual void RunAction() = 0;

    bool ApplyPage() override { return true; }

    static constexpr int kStripHeight = 24;
    static constexpr int kLinkMargin = 4;

protected:
    virtual std::u16string Hint() const = 0;
    // Makes the page's list in `rect`; false when it cannot be made.
    virtual bool CreateList(const gfx::Rect& rect) = 0;
    virtual CPJListCtrl* List() = 0;

    void SetNotice(std::u16string notice) { m_notice = std::move(notice); }

    bool OnInitDialog() override;
    void OnSize(int kind, int cx, int cy) override;
    void PaintWindow(gfx::Canvas& canvas) override;
    gfx::Brush* OnCtlColor(gui::ControlColors& colors, gui::Window* control, uint32_t message) override;
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;

private:
    void Layout(int cx, int cy);

    int m_linkId;
    CLinkCtrl m_link;
    std::u16string m_notice;
    gfx::Rect m_noticeRect;
    std::unique_ptr<gfx::Font> m_font;
    gfx::Brush m_background;
};

} // namespace vel::evd
