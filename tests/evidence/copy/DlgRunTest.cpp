// The task window driven by the robot on the headless screen, with the
// window system's clock stepped by hand: the caption and buttons of each
// code, an add that starts by itself and closes, a delete that waits for
// its start button, cancel during a large copy and the retry, a full drive,
// and the finished row's full bar.

#include "evidence/copy/CDlgRun.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/res/Resources.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

class DlgRun : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        box.Drive('D');
        ASSERT_TRUE(db.Open());
        ASSERT_TRUE(db.AddHistory(kSecTotal, kKeyCasePath, u"D:\\Lib", true));
        std::vector<EVD_CFG_HISTORY> roots;
        db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
        db.SetSetting(kSecTotal, kKeyCurPath, ToString16(roots.back().ID), false, true);
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
    }
    void TearDown() override
    {
        GuiTest::TearDown();
        SetCopyIo(nullptr);
        fs::SetFreeSpaceProvider({});
        db.Close();
    }

    static void Write(std::u16string_view path, const std::string& bytes)
    {
        vel::test::Sandbox::WriteHostFile(fs::ToHost(path), bytes);
    }
    int32_t AddCase(const std::u16string& name)
    {
        EVD_FILE_INFO c;
        c.NAME = name;
        c.EVDFILETYPE = kKindCase;
        EXPECT_TRUE(db.AddNode(c, nullptr, true));
        return c.ID;
    }
    static std::u16string Folder(int32_t id)
    {
        int32_t root = -1;
        return FolderPath(id, 0, root, true);
    }
    // A file of the library: its bytes in its parent's folder and its node.
    EVD_FILE_INFO AddFile(int32_t parent, const std::u16string& name, int32_t kind, const std::string& bytes)
    {
        Write(Folder(parent) + u"\\" + name, bytes);
        EVD_FILE_INFO f;
        f.NAME = name;
        f.PARENTID = parent;
        f.EVDFILETYPE = kind;
        EXPECT_TRUE(db.AddNode(f, nullptr, true));
        return f;
    }

    // Opens the window modally on the UI thread and waits until its
    // preparation has listed the rows.
    void Open(CDlgRun& dlg)
    {
        dlg.Task().SetPauses(0, 0);
        result = -100;
        ui.Post([&] { result = dlg.DoModal(nullptr); });
        robot.WaitIdle();
        Settle(dlg);
    }
    // Lets the task's worker finish and the window take its messages.
    void Settle(CDlgRun& dlg)
    {
        dlg.Task().Wait();
        robot.WaitIdle();
    }
    std::u16string StartText(CDlgRun& dlg)
    {
        return ui.Call([&] { return dlg.StartButton().Text(); });
    }
    bool StartEnabled(CDlgRun& dlg)
    {
        return ui.Call([&] { return dlg.StartButton().IsEnabled(); });
    }
    void Click(Window& w) { robot.Click(Robot::CenterOf(w.Handle())); }
    gfx::Color ColorAt(Point p) const { return gfx::ColorOfPixel(Screen::PixelAt(p)); }

    vel::test::Sandbox box;
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    UiThread ui;
    std::atomic<int> result{-100};
};

// Holds the copy at its second block until the task is cancelled or the
// test lets it go, so the test can act while a large file is half copied.
class Gate : public CopyIo
{
public:
    explicit Gate(CRunTask& task) : m_task(task) {}
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        if (++m_blocks == 2) {
            std::unique_lock lock(m_mutex);
            m_reached = true;
            m_cond.notify_all();
            // The cancel flag has no one to notify this wait; look at it often.
            while (!m_open && !m_task.Cancelled())
                m_cond.wait_for(lock, std::chrono::milliseconds(2));
        }
        return CopyIo::CopyRange(in, out, n);
    }
    void WaitReached()
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [&] { return m_reached; });
    }

private:
    CRunTask& m_task;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_blocks = 0;
    bool m_reached = false;
    bool m_open = false;
};

} // namespace

TEST_F(DlgRun, AnAddStartsByItselfShowsAFullBarAndCloses)
{
    Write(u"D:\\in\\现场\\a.mp4", "video");
    Write(u"D:\\in\\现场\\a.mp4_first.jpg", "first");
    Write(u"D:\\in\\b.jpg", std::string(3000, 'b'));
    AddCase(u"现场");
    CDlgRun dlg(kRunAddPathsToNode);
    dlg.AddSourcePath(u"D:\\in\\现场");
    dlg.AddSourcePath(u"D:\\in\\b.jpg");
    dlg.SetTargetNode(0);
    Open(dlg);
    EXPECT_EQ(WindowText(dlg.Handle()), u"添加");
    EXPECT_EQ(dlg.Task().State(), kRunPrepared);
    EXPECT_EQ(ui.Call([&] { return dlg.List().GetItemCount(); }), 2);
    EXPECT_EQ(StartText(dlg), u"开 始");
    EXPECT_EQ(ui.Call([&] { return dlg.RunWnd().Id(); }), 99);
    EXPECT_EQ(WindowText(dlg.RunWnd().Handle()), u"CLocalRunWnd");

    // 200 ms after the preparation the execution starts by itself.
    robot.AdvanceTime(199);
    EXPECT_EQ(dlg.Task().State(), kRunPrepared);
    robot.AdvanceTime(1);
    Settle(dlg);
    // The folder dropped on the top is a case of its own, numbered; a file
    // has no folder there.
    EXPECT_EQ(dlg.Task().Row(0).status, u"OK");
    EXPECT_EQ(dlg.Task().Row(1).status, kRunTargetGone);
    EXPECT_EQ(StartText(dlg), u"重 试");

    // The finished row: 100 without decimals and a green bar to its end.
    RUN_LIST_ITEM* done = ui.Call([&] { return dlg.List().Entry(0); });
    EXPECT_EQ(CListCtrlRun::PercentText(CListCtrlRun::Fraction(*done)), u"100%");
    // Row 0 lies below the 22-pixel header; its bar spans 211..391 of the list.
    Point barEnd = Robot::ClientPoint(dlg.List().Handle(), {386, 1 + 22 + 20});
    EXPECT_EQ(ColorAt(barEnd), gfx::Rgb(0x94, 0xC5, 0x16));
    Keep("DlgRun.add_finished_with_failure");

    // Retry: the failed row fails again, the window stays.
    Click(dlg.StartButton());
    Settle(dlg);
    EXPECT_EQ(dlg.Task().State(), kRunFailed);
    Click(dlg.CancelButton());
    robot.WaitIdle();
    EXPECT_EQ(result, kIdCancel);
    EXPECT_FALSE(IsWindowHandle(dlg.Handle()));
}

TEST_F(DlgRun, AFinishedTaskClosesAfter200Ms)
{
    int32_t c = AddCase(u"盗窃案");
    EVD_FILE_INFO v = AddFile(c, u"clip.mp4", kKindVideo, "frames");
    CDlgRun dlg(kRunAddNodesToNode);
    dlg.AddSourceNode(v);
    dlg.SetTargetNode(c);
    Open(dlg);
    robot.AdvanceTime(200);
    Settle(dlg);
    EXPECT_EQ(dlg.Task().State(), kRunFinished);
    EXPECT_EQ(StartText(dlg), u"完 成");
    EXPECT_EQ(result, -100);
    robot.AdvanceTime(200);
    EXPECT_EQ(result, kIdOk);
    EXPECT_TRUE(fs::Exists(Folder(c) + u"\\clip - 副本.mp4"));
}

TEST_F(DlgRun, ADeleteWaitsForTheStartButton)
{
    int32_t c = AddCase(u"删");
    EVD_FILE_INFO x = AddFile(c, u"x.txt", kKindOther, "x");
    CDlgRun dlg(kRunDeleteNodes);
    dlg.AddSourceNode(x);
    Open(dlg);
    EXPECT_EQ(WindowText(dlg.Handle()), u"删除");
    robot.AdvanceTime(5000);
    EXPECT_EQ(dlg.Task().State(), kRunPrepared);
    EXPECT_TRUE(fs::Exists(Folder(c) + u"\\x.txt"));
    EXPECT_TRUE(StartEnabled(dlg));
    Keep("DlgRun.delete_waiting");
    Click(dlg.StartButton());
    Settle(dlg);
    EXPECT_EQ(dlg.Task().State(), kRunFinished);
    EXPECT_FALSE(fs::Exists(Folder(c) + u"\\x.txt"));
    // Start closes a finished task at once.
    Click(dlg.StartButton());
    robot.WaitIdle();
    EXPECT_EQ(result, kIdOk);
}

TEST_F(DlgRun, CancelDuringALargeCopyAndRetry)
{
    Write(u"D:\\in\\big.bin", std::string(3 * kCopyBlock, 'x'));
    Write(u"D:\\in\\small.txt", "small");
    int32_t c = AddCase(u"大");
    CDlgRun dlg(kRunMovePathsToNode);
    dlg.AddSourcePath(u"D:\\in\\big.bin");
    dlg.AddSourcePath(u"D:\\in\\small.txt");
    dlg.SetTargetNode(c);
    EXPECT_EQ(RunCaption(dlg.Code()), u"移动");

    // A copy (moves on one volume are renames): code 11 with the same sources.
    CDlgRun copy(kRunAddPathsToNode);
    copy.AddSourcePath(u"D:\\in\\big.bin");
    copy.AddSourcePath(u"D:\\in\\small.txt");
    copy.SetTargetNode(c);
    Gate gate(copy.Task());
    SetCopyIo(&gate);
    Open(copy);
    robot.AdvanceTime(200);
    gate.WaitReached();
    robot.AdvanceTime(500); // the repaint timer shows the progress
    robot.WaitIdle();
    EXPECT_FALSE(StartEnabled(copy));
    Keep("DlgRun.copy_running");
    Click(copy.CancelButton());
    Settle(copy);
    SetCopyIo(nullptr);
    EXPECT_EQ(copy.Task().Row(0).status, u"用户取消！");
    EXPECT_EQ(copy.Task().Row(1).status, u"");
    EXPECT_EQ(StartText(copy), u"重 试");
    EXPECT_TRUE(StartEnabled(copy));
    EXPECT_EQ(result, -100) << "a cancelled task stays open";
    EXPECT_FALSE(fs::Exists(Folder(c) + u"\\big.bin")) << "no partial file under the final name";
    Keep("DlgRun.copy_cancelled");

    Click(copy.StartButton());
    Settle(copy);
    EXPECT_EQ(copy.Task().Row(0).status, u"OK");
    EXPECT_EQ(copy.Task().Row(1).status, u"OK");
    EXPECT_EQ(fs::FileSize(Folder(c) + u"\\big.bin").value_or(0), 3 * kCopyBlock);
    robot.AdvanceTime(200);
    EXPECT_EQ(result, kIdOk);
}

TEST_F(DlgRun, AFullDriveFailsEachFileUntouched)
{
    box.Drive('E');
    Write(u"D:\\in\\a.bin", std::string(2 << 20, 'a'));
    Write(u"D:\\in\\b.bin", std::string(2 << 20, 'b'));
    fs::SetFreeSpaceProvider([](std::u16string_view root) -> std::optional<uint64_t> {
        return root == u"E:\\" ? std::optional<uint64_t>(uint64_t(11) << 20) : std::nullopt;
    });
    CDlgRun dlg(kRunAddPathsToFolder);
    dlg.AddSourcePath(u"D:\\in\\a.bin");
    dlg.AddSourcePath(u"D:\\in\\b.bin");
    dlg.SetTargetFolder(u"E:\\");
    Open(dlg);
    robot.AdvanceTime(200);
    Settle(dlg);
    EXPECT_EQ(dlg.Task().Row(0).status, u"磁盘空间不足！");
    EXPECT_EQ(dlg.Task().Row(1).status, u"磁盘空间不足！");
    EXPECT_EQ(StartText(dlg), u"重 试");
    EXPECT_TRUE(std::filesystem::is_empty(box.Drive('E')));
    Keep("DlgRun.disk_full");
    Click(dlg.CancelButton());
    robot.WaitIdle();
    EXPECT_EQ(result, kIdCancel);
}

// A window of the owner that takes the focus on its own timer (as a list
// does when it shows a picture's preview).
class FocusOnTimer : public Window
{
protected:
    void OnTimer(uintptr_t) override
    {
        KillTimer(1);
        SetFocus();
    }
};

TEST_F(DlgRun, EscapeClosesItOverAnOwnerWhoseTimerWantsTheFocus)
{
    int32_t c = AddCase(u"删");
    EVD_FILE_INFO x = AddFile(c, u"x.txt", kKindOther, "x");
    Window host;
    FocusOnTimer pane;
    ui.Call([&] {
        host.Create(nullptr, {40, 40, 600, 500}, kWsPopup | kWsVisible);
        pane.Create(&host, {0, 0, 500, 400}, kWsChild | kWsVisible | kWsTabStop, 0, 7);
        pane.SetFocus();
        pane.SetTimer(1, 500);
    });
    CDlgRun dlg(kRunDeleteNodes);
    dlg.AddSourceNode(x);
    dlg.Task().SetPauses(0, 0);
    ui.Post([&] { result = dlg.DoModal(&pane); });
    robot.WaitIdle();
    Settle(dlg);
    robot.AdvanceTime(1000); // the owner's timer fires under the dialog
    EXPECT_EQ(dlg.Task().State(), kRunPrepared);
    EXPECT_EQ(ui.Call([&] { return GetActiveWindow(); }), dlg.Handle());
    robot.Key(kVkEscape);
    robot.WaitIdle();
    EXPECT_EQ(result, kIdCancel);
    EXPECT_TRUE(fs::Exists(Folder(c) + u"\\x.txt")) << "a cancelled delete deletes nothing";
    ui.Call([&] { host.Destroy(); });
}
