#pragma once
// The library window on a small library, in the window it lives in: two
// cases, a folder, a video and a picture, with their files on disk unless a
// test asks for no library root.

#include "evidence/browser/CLocalCaseWnd.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdTree.h"
#include "tests/evidence/browser/PaneFixture.h"
#include "tests/evidence/core/LibraryNodes.h"

#include "platform/gui/GuiTest.h"

namespace vel::evd::test {

// The window the library window lives in (the dialog in real use): it
// records the double-clicks the library window reports.
class LocalWndHost : public gui::Window
{
public:
    std::vector<std::pair<uintptr_t, uint32_t>> notes;

protected:
    bool OnNotify(gui::WParam, gui::NotifyHeader& h, gui::LResult& r) override
    {
        notes.emplace_back(h.idFrom, h.code);
        r = 0;
        return true;
    }
};

class LocalWnd : public PaneFixture
{
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        box.Drive('D');
        if (withRoot)
            SetLibraryRoot(u"D:\\VelCaseLib");
        caseA = Add(0, u"交通事故", kKindCase, u"2026-03-01 08:00:00.000");
        caseB = Add(0, u"盗窃案", kKindCase, u"2026-03-02 08:00:00.000");
        folder = Add(caseA, u"现场照片", kKindFolder);
        video = Add(caseA, u"执法视频.mp4", kKindVideo);
        picture = Add(folder, u"现场.jpg", kKindPicture);
        if (withRoot) {
            WriteFile(video, "video");
            WriteFile(picture, "picture");
        }
        ui.Call([&] {
            host.Create(nullptr, kRect, gui::kWsPopup | gui::kWsVisible);
            ASSERT_TRUE(wnd.Create({0, 0, kRect.Width(), kRect.Height()}, &host, 0));
        });
        Settle();
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        CEVDSqliteDb::Instance().Close();
        PaneFixture::TearDown();
    }
    int32_t Add(int32_t parent, const std::u16string& name, int32_t kind, const std::u16string& created = {})
    {
        return AddLibraryNode(parent, name, kind, created);
    }
    void WriteFile(int32_t id, const std::string& bytes) { ASSERT_TRUE(WriteNodeFile(id, bytes)); }
    EVD_FILE_INFO Node(int32_t id)
    {
        EVD_FILE_INFO n;
        CEVDSqliteDb::Instance().GetNode(id, n, true);
        return n;
    }
    CLocalCaseWnd& Pane() { return *wnd.CasePane(); }
    CListCtrlCase& List() { return Pane().CaseList(); }
    void Settle() { SettleList(List()); }
    std::vector<std::u16string> Names() { return ColumnOf(List()); }
    int RowOf(int32_t id)
    {
        return ui.Call([&] { return List().FindRowByNodeId(id); });
    }
    void ClickRow(int32_t id)
    {
        int row = RowOf(id);
        ASSERT_GE(row, 0);
        robot.Click(RowPoint(row));
        robot.AdvanceTime(600); // no double-click with the next click
    }
    void GoTo(int32_t node)
    {
        ui.Call([&] { Pane().GoTo(node); });
        Settle();
    }
    std::vector<std::u16string> PathTexts() { return PathTextsOf(Pane()); }

    bool withRoot = true;
    LocalWndHost host;
    CLocalWnd wnd;
    int32_t caseA = -1, caseB = -1, folder = -1, video = -1, picture = -1;
};

} // namespace vel::evd::test
