#pragma once
// What the robot-driven tests of the library window's panes share: the
// skin, the message box and the copy engine replaced by recorders, a
// sandbox, and the robot's view of a pane: its list's rows, its path bar,
// the navigation tree, toolbar anchors and popup menus.

#include "evidence/browser/CLocalBaseWnd.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "evidence/skin/ZBToolBar.h"
#include "platform/gui/Menu.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace vel::evd::test {

class PaneFixture : public gui::test::GuiTest
{
protected:
    // The library window's place on the screen; its pane's list starts right
    // of the 180-pixel column, below the path bar (26) and the band (33),
    // with a header 22 high and rows 62 apart.
    static constexpr gui::Rect kRect{40, 40, 1040, 640};
    static constexpr int kListTop = 26 + 33;
    static constexpr int kRowPitch = 62;

    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> g(mu);
            messageLog.push_back(r.text);
            return 1;
        });
        SetLocalTaskRunner([this](gui::Window*, const LOCAL_COPY_TASK& t) {
            std::lock_guard<std::mutex> g(mu);
            taskLog.push_back(t);
            return 1;
        });
    }
    void TearDown() override
    {
        SetMessageBoxPresenter({});
        SetLocalTaskRunner({});
        GuiTest::TearDown();
    }

    // Waits until a list has its loader's rows and its pictures.
    template <class List> void SettleList(List& list)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            robot.WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            robot.WaitIdle();
        } while ((list.DetailBusy() || !list.LoadFinished()) && std::chrono::steady_clock::now() < until);
        robot.WaitIdle();
    }
    // A column of a list's cells, top to bottom.
    std::vector<std::u16string> ColumnOf(const CListCtrlBase& list, int col = 0)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < list.GetItemCount(); ++i)
                out.push_back(list.GetItemText(i, col));
            return out;
        });
    }
    // The texts of a pane's path bar.
    std::vector<std::u16string> PathTextsOf(CLocalBaseWnd& pane)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < pane.PathBar().NodeCount(); ++i)
                out.push_back(pane.PathBar().Node(i)->text);
            return out;
        });
    }
    // The navigation tree's labels, top to bottom.
    std::vector<std::u16string> TreeLabelsOf(CLocalWnd& wnd)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            CLocalOptionTree& tree = wnd.Tree();
            for (gui::TreeItem i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
                out.push_back(tree.GetItemText(i));
            return out;
        });
    }
    // A screen point on a row of the pane shown, `dx` into its name.
    static gui::Point RowPoint(int row, int dx = 80)
    {
        return {kRect.left + CLocalWnd::kColumnWidth + dx,
                kRect.top + kListTop + 1 + 22 + kRowPitch * row + 30};
    }
    // Whether a toolbar's anchor is enabled.
    bool Enabled(ZBToolBar* bar, int anchor)
    {
        return ui.Call([&] { return bar && (bar->AnchorState(anchor) & kZBAnchorEnabled) != 0; });
    }
    // The items of a popup as "text" (enabled) or "-text" (disabled).
    static std::vector<std::u16string> Items(const gui::Menu& m)
    {
        std::vector<std::u16string> out;
        for (const gui::MenuItem& i : m.Items())
            if (!i.IsSeparator())
                out.push_back((i.IsEnabled() ? u"" : u"-") + i.text);
        return out;
    }

    // What the message box and the copy engine were given.
    std::vector<std::u16string> Messages()
    {
        std::lock_guard<std::mutex> g(mu);
        return messageLog;
    }
    std::vector<LOCAL_COPY_TASK> Tasks()
    {
        std::lock_guard<std::mutex> g(mu);
        return taskLog;
    }
    void ClearRecords()
    {
        std::lock_guard<std::mutex> g(mu);
        messageLog.clear();
        taskLog.clear();
    }

    vel::test::Sandbox box;
    gui::UiThread ui;

private:
    std::mutex mu;
    std::vector<std::u16string> messageLog;
    std::vector<LOCAL_COPY_TASK> taskLog;
};

} // namespace vel::evd::test
