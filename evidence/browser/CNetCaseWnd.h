#pragma once
// CNetCaseWnd: the online cases pane (在线档案, id 11013) of the library
// window: the two NAS areas of the platform and the cases and files in
// them. Whatever mounts the areas writes their paths, the operator's NAS
// user name and the last mount error into SEC_NAS; the pane only reads
// them, each time it returns to its root level.
//
// The root lists "公共档案" (area 2) and "个人档案" (area 3) as area rows; an
// area without a path is not mounted and says why in its tooltip. The
// directories at the top of an area are cases; a case's show priority and
// the work-case mark live in the case's companion files for the NAS user
// (.evd\<user>\case.xml, .evd\<user>\workcase.xml). The work case set here
// makes SEC_EVD/WORK_CASE_SET "net".
//
// Toolbars: at the root the case toolbar with every button disabled; at
// the top of an area the case toolbar (create; delete with a selection;
// totop/untop with a case or folder selected); deeper the file toolbar.
//
// The navigation tree lists the pane while a public area is set or the
// last mount failed with one of the two workstation connection errors; the
// library window checks that again while it is open, and at once when this
// pane reads its settings at its root.

#include "CLocalFileBaseWnd.h"

namespace vel::evd {

class CNetCaseWnd : public CLocalFileBaseWnd
{
public:
    static constexpr int kId = 11013;
    static constexpr char16_t kRootLabel[] = u"在线档案";
    static constexpr char16_t kWorkCaseFailed[] = u"设置失败，请确认改路径是否可写！";

    CNetCaseWnd();
    ~CNetCaseWnd() override;
    std::u16string_view ClassName() const override { return u"CNetCaseWnd"; }

    bool Create(gui::Window& parent, const Rect& rect, bool visible = false)
    {
        return CLocalBaseWnd::Create(parent, rect, kId, visible);
    }

    std::u16string_view TreeLabel() const override { return kRootLabel; }
    std::u16string_view TreeImage() const override { return u"img_net_case"; }
    bool ShowsInTree() const override;

    const NAS_SETTINGS& Nas() const { return m_nas; }
    void NewEntry() override;
    void SetOnTop(bool top) override;
    void SetWorkCase(bool set) override;
    void RefreshToolbarStates() override;

protected:
    std::u16string RootText() const override { return kRootLabel; }
    std::vector<DISK_AREA> ReadAreas() const override;
    LOCAL_FILE_INFO AreaRow(const DISK_AREA& area) const override;
    bool CasesAtAreaTop() const override { return true; }
    void LocationChanged() override;

private:
    mutable NAS_SETTINGS m_nas;
};

} // namespace vel::evd
