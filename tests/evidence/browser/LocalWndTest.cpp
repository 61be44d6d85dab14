// The library window on a small library, driven by the robot: the
// navigation column, the offline cases pane with its path bar, toolbars,
// keys and context menus, the rename rules, drops and pastes handed to the
// copy engine, set on top, the work case and the marked picture.

#include "evidence/browser/CLocalCaseTopToolbarWnd.h"
#include "evidence/browser/CLocalCaseWnd.h"
#include "evidence/browser/CLocalWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/CopyData.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/Menu.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

constexpr Rect kRect{40, 40, 1040, 640};
// The list's rows: the pane starts right of the 180-pixel column; the list
// below the path bar (26) and the band (33), its header 22 high, rows 62.
constexpr int kListTop = 26 + 33;
constexpr int kRowPitch = 62;

// The window the library window lives in (the dialog in real use): it
// records the double-clicks the library window reports.
class Host : public Window
{
public:
    std::vector<std::pair<uintptr_t, uint32_t>> notes;

protected:
    bool OnNotify(WParam, NotifyHeader& h, LResult& r) override
    {
        notes.emplace_back(h.idFrom, h.code);
        r = 0;
        return true;
    }
};

class LocalWnd : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> g(mu);
            messages.push_back(r.text);
            return 1;
        });
        SetLocalTaskRunner([this](Window*, const LOCAL_COPY_TASK& t) {
            std::lock_guard<std::mutex> g(mu);
            tasks.push_back(t);
            return 1;
        });
        auto& db = CEVDSqliteDb::Instance();
        ASSERT_TRUE(db.Open());
        box.Drive('D');
        if (withRoot) {
            db.AddHistory(kSecTotal, kKeyCasePath, u"D:\\VelCaseLib", true);
            std::vector<EVD_CFG_HISTORY> roots;
            db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
            db.SetSetting(kSecTotal, kKeyCurPath, ToString16(roots.back().ID), false, true);
        }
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
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            ASSERT_TRUE(wnd.Create({0, 0, kRect.Width(), kRect.Height()}, &host, 0));
        });
        Settle();
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        SetMessageBoxPresenter({});
        SetLocalTaskRunner({});
        CEVDSqliteDb::Instance().Close();
        GuiTest::TearDown();
    }
    int32_t Add(int32_t parent, const std::u16string& name, int32_t kind, const std::u16string& created = {})
    {
        EVD_FILE_INFO n;
        n.NAME = name;
        n.PARENTID = parent;
        n.EVDFILETYPE = kind;
        n.CREATETIME = created;
        EXPECT_TRUE(CEVDSqliteDb::Instance().AddNode(n, nullptr, true));
        return n.ID;
    }
    void WriteFile(int32_t id, const std::string& bytes)
    {
        std::u16string path = NodePath(id, false, true);
        fs::CreateDirectoryChain(path.substr(0, path.rfind(u'\\')));
        ASSERT_TRUE(fs::WriteFile(path, bytes));
    }
    EVD_FILE_INFO Node(int32_t id)
    {
        EVD_FILE_INFO n;
        CEVDSqliteDb::Instance().GetNode(id, n, true);
        return n;
    }
    CLocalCaseWnd& Pane() { return *wnd.CasePane(); }
    CListCtrlCase& List() { return Pane().CaseList(); }
    // Waits for the loader's rows.
    void Settle()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            robot.WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            robot.WaitIdle();
        } while ((List().DetailBusy() || !List().LoadFinished()) && std::chrono::steady_clock::now() < until);
        robot.WaitIdle();
    }
    std::vector<std::u16string> Names()
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < List().GetItemCount(); ++i)
                out.push_back(List().GetItemText(i, 0));
            return out;
        });
    }
    int RowOf(int32_t id)
    {
        return ui.Call([&] { return List().FindRowByNodeId(id); });
    }
    // A screen point on a row's name.
    Point RowPoint(int row, int dx = 120)
    {
        return {kRect.left + CLocalWnd::kColumnWidth + dx, kRect.top + kListTop + 1 + 22 + kRowPitch * row + 30};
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
    std::vector<std::u16string> PathTexts()
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < Pane().PathBar().NodeCount(); ++i)
                out.push_back(Pane().PathBar().Node(i)->text);
            return out;
        });
    }
    std::vector<std::u16string> Messages()
    {
        std::lock_guard<std::mutex> g(mu);
        return messages;
    }
    std::vector<LOCAL_COPY_TASK> Tasks()
    {
        std::lock_guard<std::mutex> g(mu);
        return tasks;
    }
    void ClearRecords()
    {
        std::lock_guard<std::mutex> g(mu);
        messages.clear();
        tasks.clear();
    }

    bool withRoot = true;
    vel::test::Sandbox box;
    UiThread ui;
    Host host;
    CLocalWnd wnd;
    std::mutex mu;
    std::vector<std::u16string> messages;
    std::vector<LOCAL_COPY_TASK> tasks;
    int32_t caseA = -1, caseB = -1, folder = -1, video = -1, picture = -1;
};

} // namespace

TEST_F(LocalWnd, OpensOnTheCaseListWithItsNavigationColumn)
{
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"盗窃案", u"交通事故"})) << "the newest case first";
    EXPECT_EQ(PathTexts(), (std::vector<std::u16string>{u"离线档案"}));
    ui.Call([&] {
        CLocalOptionTree& tree = wnd.Tree();
        ASSERT_EQ(tree.GetCount(), 1);
        TreeItem item = tree.GetRootItem();
        EXPECT_EQ(tree.GetItemText(item), u"离线档案");
        EXPECT_EQ(tree.GetItemHeight(), 32);
        EXPECT_EQ(tree.GetSelectedItem(), item);
        EXPECT_EQ(tree.RectInParent(), (Rect{0, 40, 180, kRect.Height()}));
        EXPECT_EQ(Pane().RectInParent(), (Rect{180, 0, kRect.Width(), kRect.Height()}));
        EXPECT_TRUE(Pane().IsVisible());
        EXPECT_EQ(Pane().ShownNode(), 0);
        EXPECT_EQ(Pane().Band()->ShownBars(), uint32_t(CLocalCaseTopToolbarWnd::kCaseBar));
        Rect search = Pane().SearchBox().RectInParent();
        EXPECT_EQ(search.Height(), 26);
        EXPECT_EQ(search.right, kRect.Width() - 180 - 2);
        EXPECT_EQ(search.Width(), 300);
    });
    // The header band and the selected row, by their colours.
    auto at = [](int x, int y) { return gfx::ColorOfPixel(Screen::PixelAt({kRect.left + x, kRect.top + y})); };
    EXPECT_EQ(at(150, 5), gfx::Rgb(0xEB, 0xF3, 0xFA)) << "header band";
    EXPECT_EQ(at(150, 39), gfx::Rgb(0xB9, 0xCF, 0xDF)) << "its bottom line";
    EXPECT_EQ(at(170, 40 + 16), gfx::Rgb(0xC5, 0xE0, 0xF8)) << "the selected tree row";
    EXPECT_EQ(at(170, 40 + 32 + 16), gfx::Rgb(0xEB, 0xF3, 0xFA)) << "the column below the rows";
    Keep("LocalWnd.case_root");
}
