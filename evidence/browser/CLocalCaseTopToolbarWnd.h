#pragma once
// CLocalCaseTopToolbarWnd: the toolbar band of a library pane, 33 pixels
// high: the pane's toolbars share one place from 6 to 410 pixels from the
// left, 2 pixels inside the band, and the search box sits right-aligned
// with a 2-pixel margin, 26 pixels high and vertically centred, at most 300
// pixels wide and starting at least 10 pixels right of the toolbars.
//
// The band holds the case toolbar (10001), the file toolbar (10003) and,
// in the local files pane, the link toolbar window (CLocalFileOprWnd with
// toolbar 10010); the pane decides which show. Toolbar clicks (WM_NOTIFY
// with the anchor id as code) and the search box's messages go on to the
// pane unchanged.

#include "CPJSearchCtrl.h"
#include "evidence/skin/ZBToolBar.h"

#include <memory>

namespace vel::evd {

class CLocalFileOprWnd;

class CLocalCaseTopToolbarWnd : public gui::Window
{
public:
    static constexpr int kToolbarLeft = 6;
    static constexpr int kToolbarRight = 410;
    static constexpr int kToolbarInset = 2;
    static constexpr int kSearchHeight = 26;
    static constexpr int kSearchMaxWidth = 300;
    static constexpr int kSearchGap = 10;
    static constexpr int kSearchMargin = 2;

    // Which toolbars the band has.
    enum : uint32_t
    {
        kCaseBar = 1,
        kFileBar = 2,
        kLinkBar = 4,
    };

    CLocalCaseTopToolbarWnd();
    ~CLocalCaseTopToolbarWnd() override;
    std::u16string_view ClassName() const override { return u"CLocalCaseTopToolbarWnd"; }

    bool Create(gui::Window& parent, const gui::Rect& rect, int id, uint32_t bars);
    // Shows the toolbars named by `bars` (the others hide), left to right.
    void ShowBars(uint32_t bars);
    uint32_t ShownBars() const { return m_shown; }

    ZBToolBar* CaseBar() { return m_case.get(); }
    ZBToolBar* FileBar() { return m_file.get(); }
    CLocalFileOprWnd* LinkBar() { return m_link.get(); }
    CPJSearchCtrl& Search() { return m_search; }

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnSize(int kind, int cx, int cy) override;
    bool OnEraseBkgnd(gfx::Canvas& canvas) override;
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;

private:
    void Layout();

    uint32_t m_bars = 0;
    uint32_t m_shown = 0;
    std::unique_ptr<ZBToolBar> m_case;
    std::unique_ptr<ZBToolBar> m_file;
    std::unique_ptr<CLocalFileOprWnd> m_link;
    CPJSearchCtrl m_search;
};

// CLocalFileOprWnd: the link toolbar of the local files pane (skin part
// toolbar_opr_localmenu, id 10010): "关联本地文件夹" (create) and
// "删除关联关系" (delete). Its clicks go on to the band and the pane.
class CLocalFileOprWnd : public gui::Window
{
public:
    static constexpr int kId = 10011;

    CLocalFileOprWnd();
    ~CLocalFileOprWnd() override;
    std::u16string_view ClassName() const override { return u"CLocalFileOprWnd"; }

    bool Create(gui::Window& parent, const gui::Rect& rect);
    ZBToolBar& Bar() { return *m_bar; }
    // The width its toolbar needs.
    int PreferredWidth() const;

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnSize(int kind, int cx, int cy) override;
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;

private:
    std::unique_ptr<ZBToolBar> m_bar;
};

} // namespace vel::evd
