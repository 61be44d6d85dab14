#pragma once
// CPlatformResWnd: the platform resources pane (平台资料, id 11014) of the
// library window: the folders into which the operator software saves
// snapshots (area 5, C:\Velmora\Snapshot), recordings (6, ...\Record) and
// clips (7, ...\Clip). The root lists each folder that exists; a missing
// one is simply not listed. The file toolbar shows throughout ("create"
// and "add" only inside a folder), and the search box works only while a
// folder is shown.

#include "CLocalFileBaseWnd.h"

namespace vel::evd {

class CPlatformResWnd : public CLocalFileBaseWnd
{
public:
    static constexpr int kId = 11014;
    static constexpr char16_t kRootLabel[] = u"平台资料";

    CPlatformResWnd();
    ~CPlatformResWnd() override;
    std::u16string_view ClassName() const override { return u"CPlatformResWnd"; }

    bool Create(gui::Window& parent, const Rect& rect, bool visible = false)
    {
        return CLocalBaseWnd::Create(parent, rect, kId, visible);
    }

    std::u16string_view TreeLabel() const override { return kRootLabel; }
    std::u16string_view TreeImage() const override { return u"img_local_plat"; }
    void RefreshToolbarStates() override;

protected:
    std::u16string RootText() const override { return kRootLabel; }
    std::vector<DISK_AREA> ReadAreas() const override { return PlatformAreas(); }
    uint32_t BandBars() const override;
};

} // namespace vel::evd
