/*
 * Builds and runs the modal settings dialog. The constructor loads the template and binds OK and
 * Cancel. OnInitDialog lays the option control over the template's placeholder and adds the path
 * page, then the sync page. OK ends the dialog only when every page applies. A folder-deleted
 * message from the path list is recorded and clears the path page's notice. Run builds the dialog
 * on the stack, resolves the owner handle and returns what DoModal returns.
 */
#include "CDlgConfig.h"

#include "evidence/browser/CListCtrlPathCfg.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/res/Resources.h"

namespace vel::evd {

using namespace gui;

CDlgConfig::CDlgConfig(void* data)
    : ZBDialogFrame(&ZBSkinLoader::Shared(), u"child_domodal"), m_data(data),
      m_options(&ZBSkinLoader::Shared())
{
    LoadTemplate(VEL_RES_THIS_MODULE(), kTemplateId);
    Bind(kIdOk, m_ok);
    Bind(kIdCancel, m_cancel);
}

CDlgConfig::~CDlgConfig()
{
    // The pages and buttons are children of the dialog's window: it goes
    // before they do.
    Destroy();
}

bool CDlgConfig::OnInitDialog()
{
    SetText(u"参数设置");
    Window* placeholder = Item(kIdPlaceholder);
    // The pages load their templates in their own constructors. A missing placeholder or page
    // template ends the dialog with -1 before anything is built over it.
    if (!placeholder || !m_pathPage.Template() || !m_syncPage.Template()) {
        EndDialog(-1);
        return false;
    }
    // The option control takes the placeholder's rectangle, so the pages fill the area the
    // template set aside for them.
    if (!m_options.Create(placeholder->RectInParent(), this, kIdOptionCtrl)) {
        EndDialog(-1);
        return false;
    }
    m_options.AddPage(u"路径设置", &m_pathPage);
    m_options.AddPage(u"同步设置", &m_syncPage);
    m_ok.LoadSkin(&ZBSkinLoader::Shared(), u"button_ok_white");
    m_cancel.LoadSkin(&ZBSkinLoader::Shared(), u"button_cancel_white");
    return true;
}

void CDlgConfig::OnOK()
{
    if (m_options.ApplyAll())
        EndDialog(kIdOk);
}

bool CDlgConfig::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    if (message == CfgPathDeletedMsg::kMessage) {
        // Ids are appended in the order of deletion, and repeats are kept. The caller reads them
        // through DeletedPathIds after DoModal returns.
        m_deletedPaths.push_back(CfgPathDeletedMsg::Unpack(wp, lp).id);
        m_pathPage.ClearNotice();
        result = 0;
        return true;
    }
    return ZBDialogFrame::OnMessage(message, wp, lp, result);
}

int CDlgConfig::Run(uintptr_t owner, void* data)
{
    CDlgConfig dlg(data);
    // A handle that is not one of this program's windows gives null. The raw handle is then kept
    // as a foreign owner, and DoModal gets a null owner.
    Window* own = Window::FromHandle(WindowHandle(owner));
    if (!own)
        dlg.SetForeignOwner(owner); // a window of another program, if the display has it
    return dlg.DoModal(own);
}

} // namespace vel::evd
