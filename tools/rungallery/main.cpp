// The copy and move task window at work on the headless screen, driven by
// the robot with the window system's clock stepped by hand, with a
// snapshot of each state: a copy into the library while it runs and when it
// has finished, a cancelled copy waiting for its retry, a delete waiting for
// its start button, and a copy to a full drive.
//
//   rungallery --snapshots DIR
//
// Runs in the sandbox the environment names (drives, Documents, locks); it
// makes a library root on D: and the files it copies there.

#include "evidence/copy/CDlgRun.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "tools/galleryutil/GalleryUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using vel::gallery::Check;
using vel::gallery::Snap;

namespace {

// Creates every missing parent folder first, so a scene can place a file at any depth below D: in
// one call. The content is `size` copies of `fill`, which sets only the file's length for the
// copy.
void Write(std::u16string_view path, size_t size, char fill)
{
    fs::CreateDirectoryChain(fs::RemoveLastComponent(path));
    fs::WriteFile(path, std::string(size, fill));
}

// Holds the copy at a chosen block of file data until let go or cancelled,
// so a snapshot shows a copy half done.
class Gate : public CopyIo
{
public:
    // The task is held by reference, so a Gate must not outlive the dialog whose task it watches.
    // `atBlock` counts from 1.
    Gate(CRunTask& task, int atBlock) : m_task(task), m_at(atBlock) {}
    // Each call counts one block. Only the call whose count equals m_at stops: it flags that
    // point, then waits in 2 ms steps until Open() or a cancel of the task. The timed wait matters
    // because cancelling the task does not notify m_cond. With atBlock 3, the first two calls pass
    // at once and the third waits.
    ssize_t CopyRange(int in, int out, size_t n) override
    {
        if (++m_blocks == m_at) {
            std::unique_lock lock(m_mutex);
            m_reached = true;
            m_cond.notify_all();
            while (!m_open && !m_task.Cancelled())
                m_cond.wait_for(lock, std::chrono::milliseconds(2));
        }
        return CopyIo::CopyRange(in, out, n);
    }
    // Returns once CopyRange has been called m_at times, so a snapshot taken after it shows a copy
    // stopped part way. It waits forever if that call never comes.
    void WaitReached()
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [&] { return m_reached; });
    }
    // Setting m_open under the lock keeps it from changing between the waiting thread's check and
    // its next wait.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }

private:
    CRunTask& m_task;
    int m_at;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    // Never reset, so a Gate holds the copy at most once.
    int m_blocks = 0;
    bool m_reached = false;
    bool m_open = false;
};

struct Session
{
    UiThread& ui;
    Robot& robot;
    // -100 marks that DoModal has not returned yet. Open resets it before each dialog, so a check
    // on `result` sees only the current dialog's answer.
    std::atomic<int> result{-100};

    // DoModal blocks, so it is posted to the UI thread rather than called. The lambda captures
    // `dlg` by reference, so the dialog must stay alive until DoModal returns.
    void Open(CDlgRun& dlg)
    {
        dlg.Task().SetPauses(0, 0);
        result = -100;
        ui.Post([&] { result = dlg.DoModal(nullptr); });
        robot.WaitIdle();
        Settle(dlg);
    }
    // Waits for the dialog's task, then for the UI to handle what the task left behind, so the
    // next snapshot or check sees the final state.
    void Settle(CDlgRun& dlg)
    {
        dlg.Task().Wait();
        robot.WaitIdle();
    }
    void Click(Window& w) { robot.Click(Robot::CenterOf(w.Handle())); }
    // Parks the pointer in a corner of the 1280x800 screen, so no hover highlight shows in a
    // snapshot.
    void Away() { robot.MoveTo({1270, 790}); }
};

// Adds a top-level case and returns the ID that AddNode left in `c`. The scenes use it as the
// target node.
int32_t AddCase(const std::u16string& name)
{
    EVD_FILE_INFO c;
    c.NAME = name;
    c.EVDFILETYPE = kKindCase;
    CEVDSqliteDb::Instance().AddNode(c, nullptr, true);
    return c.ID;
}

void CopyIntoTheLibrary(Session& s)
{
    std::printf("A folder and two files copied into a case, while it runs and when it is done:\n");
    const size_t block = kCopyBlock;
    // The video alone is six copy blocks long, so holding at the third block leaves the copy part
    // way.
    Write(u"D:\\采集\\现场记录\\监控01.mp4", 6 * block, 'v');
    Write(u"D:\\采集\\现场记录\\监控01.mp4_first.jpg", 2048, 'j');
    Write(u"D:\\采集\\现场记录\\照片\\门口.jpg", 300000, 'p');
    Write(u"D:\\采集\\现场记录\\照片\\门口.jpg.xml", 400, 'x');
    Write(u"D:\\采集\\询问笔录.docx", 80000, 'd');
    Write(u"D:\\采集\\车辆.png", 120000, 'c');
    int32_t c = AddCase(u"盗窃案");
    CDlgRun dlg(kRunAddPathsToNode);
    dlg.AddSourcePath(u"D:\\采集\\现场记录");
    dlg.AddSourcePath(u"D:\\采集\\询问笔录.docx");
    dlg.AddSourcePath(u"D:\\采集\\车辆.png");
    dlg.SetTargetNode(c);
    Gate gate(dlg.Task(), 3);
    SetCopyIo(&gate);
    s.Open(dlg);
    s.robot.AdvanceTime(200); // the execution starts by itself
    gate.WaitReached();
    s.robot.AdvanceTime(500); // the list repaints on its timer
    s.Away();
    s.robot.WaitIdle();
    Snap("copy-running", dlg.Handle());
    gate.Open();
    s.Settle(dlg);
    // The gate is a local, so it is unhooked before it goes out of scope. Later copies then use
    // the default I/O.
    SetCopyIo(nullptr);
    s.robot.AdvanceTime(100);
    s.robot.WaitIdle();
    Check(dlg.Task().State() == kRunFinished, "the copy finishes");
    Snap("copy-finished", dlg.Handle());
    // Two 100 ms steps make up the 200 ms after which the check expects the finished dialog to
    // have closed.
    s.robot.AdvanceTime(100);
    Check(s.result == gui::kIdOk, "the finished task closes after 200 ms");
}

void CancelAndRetry(Session& s)
{
    std::printf("A large copy cancelled half way, waiting for its retry:\n");
    Write(u"D:\\采集\\录像\\通道02.avi", 8 * kCopyBlock, 'a');
    Write(u"D:\\采集\\录像\\通道03.avi", 3 * kCopyBlock, 'b');
    int32_t c = AddCase(u"抢劫案");
    CDlgRun dlg(kRunAddPathsToNode);
    dlg.AddSourcePath(u"D:\\采集\\录像\\通道02.avi");
    dlg.AddSourcePath(u"D:\\采集\\录像\\通道03.avi");
    dlg.SetTargetNode(c);
    Gate gate(dlg.Task(), 4);
    SetCopyIo(&gate);
    s.Open(dlg);
    s.robot.AdvanceTime(200);
    gate.WaitReached();
    s.robot.AdvanceTime(500);
    // The cancel arrives while the gate holds block four. Gate sees Cancelled() within its 2 ms
    // poll and lets the block go.
    s.Click(dlg.CancelButton());
    s.Settle(dlg);
    SetCopyIo(nullptr);
    s.Away();
    s.robot.WaitIdle();
    Check(dlg.Task().Row(0).status == kRunCancelled, "the row reads 用户取消！");
    Check(dlg.StartButton().Text() == u"重 试", "the button reads 重 试");
    Snap("copy-cancelled", dlg.Handle());
    // The gate is already unhooked, so the retry runs without being held.
    s.Click(dlg.StartButton());
    s.Settle(dlg);
    s.Away();
    s.robot.WaitIdle();
    Check(dlg.Task().State() == kRunFinished, "the retry finishes");
    Snap("copy-retried", dlg.Handle());
    // Lets the finished dialog close before the next scene opens its own.
    s.robot.AdvanceTime(200);
}

void DeleteWaits(Session& s)
{
    std::printf("A delete task waiting for its start button:\n");
    int32_t c = AddCase(u"待删除档案");
    int32_t root = -1;
    // FolderPath gives the case's folder on disk, and the file written there gives the delete
    // something to remove.
    std::u16string dir = FolderPath(c, 0, root, true);
    Write(dir + u"\\旧录像.mp4", 5000, 'o');
    EVD_FILE_INFO f;
    f.NAME = u"旧录像.mp4";
    f.PARENTID = c;
    f.EVDFILETYPE = kKindVideo;
    CEVDSqliteDb::Instance().AddNode(f, nullptr, true);
    EVD_FILE_INFO node;
    CEVDSqliteDb::Instance().GetNode(c, node, true);
    CDlgRun dlg(kRunDeleteNodes);
    dlg.AddSourceNode(node);
    s.Open(dlg);
    // Two seconds of clock time pass without a click; the check then shows that a delete does not
    // start by itself.
    s.robot.AdvanceTime(2000);
    s.Away();
    s.robot.WaitIdle();
    Check(dlg.Task().State() == kRunPrepared, "the delete waits");
    Snap("delete-waiting", dlg.Handle());
    s.Click(dlg.StartButton());
    s.Settle(dlg);
    s.robot.AdvanceTime(200);
    Check(s.result == gui::kIdOk, "the delete finishes and closes");
}

void FullDrive(Session& s)
{
    std::printf("A copy to a drive without room:\n");
    // E: reports 8 << 20 bytes (8 MiB) free, and every other root reports the host's free space.
    // So the target can be filled while the sources on D: are unaffected.
    fs::SetFreeSpaceProvider([](std::u16string_view root) -> std::optional<uint64_t> {
        if (root == u"E:\\")
            return uint64_t(8) << 20;
        return fs::HostFreeBytes(root);
    });
    fs::CreateDirectoryChain(u"E:\\导出");
    CDlgRun dlg(kRunAddPathsToFolder);
    // These sources were written by CopyIntoTheLibrary and CancelAndRetry, so this scene must run
    // after them.
    dlg.AddSourcePath(u"D:\\采集\\录像\\通道02.avi");
    dlg.AddSourcePath(u"D:\\采集\\车辆.png");
    dlg.SetTargetFolder(u"E:\\导出");
    s.Open(dlg);
    s.robot.AdvanceTime(200);
    s.Settle(dlg);
    s.Away();
    s.robot.WaitIdle();
    Check(dlg.Task().Row(0).status == kRunDiskFull, "the large file does not fit");
    // The row's message shows as its tooltip.
    Point name = Robot::ClientPoint(dlg.List().Handle(), {120, 1 + 22 + 20});
    s.robot.MoveTo(name);
    // A second move, two pixels on, gives another pointer move over the same row. The clock then
    // steps one second so the tooltip can appear.
    s.robot.MoveTo({name.x + 2, name.y});
    s.robot.AdvanceTime(1000);
    s.robot.WaitIdle();
    Rect area = WindowRectOf(dlg.Handle());
    // The snapshot reaches 40 pixels below the window so it can take in the tooltip.
    area.bottom += 40;
    Snap("disk-full", area);
    s.Click(dlg.CancelButton());
    s.robot.WaitIdle();
    // Clears the provider set above, so E: no longer reports 8 MiB.
    fs::SetFreeSpaceProvider({});
}

} // namespace

int main(int argc, char** argv)
{
    gallery::GallerySetup setup;
    setup.usage = "rungallery --snapshots DIR";
    // Every message box the dialogs raise answers OK by itself.
    setup.messageBoxAnswer = evd::kIdOk;
    // Opens the store and makes D:\档案库 the library root. The path is added to the history, the
    // history is read back, and the last listed entry's ID is stored as the current path setting.
    // Returning false ends the run before any scene.
    setup.prepare = [] {
        CEVDSqliteDb& db = CEVDSqliteDb::Instance();
        if (!db.Open()) {
            std::fprintf(stderr, "the library store did not open\n");
            return false;
        }
        fs::CreateDirectoryChain(u"D:\\档案库");
        db.AddHistory(kSecTotal, kKeyCasePath, u"D:\\档案库", true);
        std::vector<EVD_CFG_HISTORY> roots;
        db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
        db.SetSetting(kSecTotal, kKeyCurPath, ToString16(roots.back().ID), false, true);
        return true;
    };
    // The section argument is ignored, so every scene runs on each invocation, in this order.
    return gallery::RunGallery(argc, argv, setup, [](UiThread& ui, Robot& robot, const std::string&) {
        Session s{ui, robot};
        CopyIntoTheLibrary(s);
        CancelAndRetry(s);
        DeleteWaits(s);
        FullDrive(s);
    });
}
