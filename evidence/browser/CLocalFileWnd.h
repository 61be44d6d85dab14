#pragma once
// CLocalFileWnd: the local files pane (本地资料, id 11012) of the library
// window. Its root level lists "我的资源" (area 0, the library's own default
// directory, always first) and the linked local folders (area 1, oldest
// link first); inside, the disk directories.
//
// The band holds the link toolbar (CLocalFileOprWnd: "关联本地文件夹" links a
// folder chosen in the folder picker, never a drive root; "删除关联关系"
// unlinks the selected linked folders with their sync clean-up) beside the
// file toolbar. Both return the pane to its root level, which lists the
// links again.

#include "CLocalFileBaseWnd.h"

namespace vel::evd {

class CLocalFileWnd : public CLocalFileBaseWnd
{
public:
    static constexpr int kId = 11012;
    static constexpr char16_t kRootLabel[] = u"本地资料";
    static constexpr char16_t kPickerTitle[] = u"请选择文件夹";

    CLocalFileWnd();
    ~CLocalFileWnd() override;
    std::u16string_view ClassName() const override { return u"CLocalFileWnd"; }

    bool Create(gui::Window& parent, const Rect& rect, bool visible = false)
    {
        return CLocalBaseWnd::Create(parent, rect, kId, visible);
    }

    std::u16string_view TreeLabel() const override { return kRootLabel; }
    std::u16string_view TreeImage() const override { return u"img_local_file"; }

    void RefreshToolbarStates() override;
    // Asks for a folder and links it.
    void LinkFolder();
    // Links a folder (the message shown when refused) and lists the links.
    void LinkFolder(std::u16string_view dir);
    void UnlinkSelected();

protected:
    std::u16string RootText() const override { return kRootLabel; }
    std::vector<DISK_AREA> ReadAreas() const override;
    LOCAL_FILE_INFO AreaRow(const DISK_AREA& area) const override;
    uint32_t BandBars() const override;
    void OnLinkToolbar(int code) override;
};

} // namespace vel::evd
