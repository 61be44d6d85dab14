#pragma once
// CDlgOptionPagePath ("路径设置"): the library folders, with the link that
// adds one. Adding asks for a folder with the system's folder picker, turns
// it into a library folder (ending in \VelCaseLib), and refuses, with a
// red notice and nothing stored, a choice without a path, a folder of 101
// characters or more, and a second library folder on a drive that holds
// one already.

#include "CDlgOptionPage.h"
#include "evidence/browser/CListCtrlPathCfg.h"

#include <functional>
#include <optional>

namespace vel::evd {

class CDlgOptionPagePath : public CDlgOptionPage
{
public:
    static constexpr uint32_t kTemplateId = 107;
    static constexpr int kIdLink = 1011;
    // The longest library folder taken, in characters.
    static constexpr size_t kMaxPath = 100;

    CDlgOptionPagePath();

    CListCtrlPathCfg& PathList() { return m_list; }
    void RunAction() override;

    // The library folder a chosen folder becomes: \VelCaseLib appended
    // unless it ends so already (any letter case, '/' read as '\'), then
    // doubled backslashes collapsed (a leading \\ of a network path kept).
    static std::u16string NormaliseLibraryPath(std::u16string_view chosen);
    // Adds a library folder as the link does after the picker: the notice
    // text of a refusal, or "" when it was stored.
    std::u16string AddLibraryPath(std::u16string_view chosen);

protected:
    std::u16string Hint() const override;
    bool CreateList(const gfx::Rect& rect) override;
    CPJListCtrl* List() override { return &m_list; }

private:
    CListCtrlPathCfg m_list;
};

} // namespace vel::evd
