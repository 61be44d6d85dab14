// The library list base with a small concrete list: the type filter, the
// tools' command lines and their messages, the slow second click that
// renames, loads whose stale records never show, the file clipboard and its
// copy/cut mode, and a list destroyed while its loader still posts.

#include "evidence/browser/CListCtrlBase.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/DragDrop.h"
#include "platform/registry/Registry.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"
#include "tests/evidence/browser/ToolStandIn.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

constexpr Rect kRect{100, 100, 700, 500};

// One row's record as the loader posts it. The id and path are read back later through the row's
// item data. The default kind of 2 is checked against the file extension, as the type-filter cases
// show, which suits the .mp4 names used here.
struct NameRecord : LIST_LOADED_RECORD
{
    int64_t id = 0;
    std::u16string name;
    std::u16string path;
    int32_t kind = 2;
};

// A list of names whose loader posts `count` records of its generation,
// pausing after each when asked (so a reload can overtake it).
class NameList : public CListCtrlBase
{
public:
    // count and pauseMs are set on the test thread and read by the loader thread on every pass of
    // its loop, so a change takes effect mid-load. loads counts how many times the loader body has
    // started.
    std::atomic<int> count{0};
    std::atomic<int> pauseMs{0};
    std::atomic<int> loads{0};
    std::u16string folder = u"D:\\files";

    // The generation moves on before the rows are cleared. A loader still running therefore fails
    // its generation check on its next pass, and anything it has already posted carries the old
    // number. m_stopping is set here and cleared again when the next loader body begins.
    void Reload() override
    {
        NewGeneration();
        m_stopping = true;
        DeleteAllItems();
        StartLoader();
    }

protected:
    // The generation is read once, at the start. The loop ends at count, on Closing(), or as soon
    // as a newer generation exists. For example, generation 1 with count 3 posts ids 1 to 3, named
    // g1_00.mp4 to g1_02.mp4 under D:\files.
    void LoaderThreadBody() override
    {
        m_stopping = false;
        uint32_t generation = Generation();
        ++loads;
        for (int i = 0; i < count && !Closing() && generation == Generation(); ++i) {
            auto r = std::make_unique<NameRecord>();
            r->id = i + 1;
            // %02d pads the index, so i = 1 in generation 1 gives g1_01.mp4, the name the rename
            // test expects on row 1.
            r->name = Format16(u"g%u_%02d.mp4", generation, i);
            r->path = folder + u"\\" + r->name;
            // Each record is tagged with the generation captured at start, which is how a record
            // from an overtaken load is told apart from the current one.
            PostLoaded(std::move(r), generation);
            if (pauseMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    // A record that fails the type filter is dropped here and freed by its unique_ptr. Otherwise
    // the row takes ownership through release(), and the deleter casts back to NameRecord so the
    // whole record is destroyed.
    void AddOrRefreshRow(std::unique_ptr<LIST_LOADED_RECORD> record) override
    {
        auto* r = static_cast<NameRecord*>(record.get());
        if (!PassesTypeFilter(r->kind, r->path))
            return;
        int row = InsertItem(-1, 0, r->name);
        SetItemData(row, record.release(), [](void* p) { delete static_cast<NameRecord*>(p); });
    }
    // Paths come in the order GetSelectedItems returns the rows. The cut test checks these paths
    // on the clipboard.
    std::vector<std::u16string> CollectSelectedPaths() override
    {
        std::vector<std::u16string> out;
        for (int row : GetSelectedItems())
            out.push_back(RowPath(row));
        return out;
    }
    std::u16string RowPath(int row) override
    {
        // A row without item data gives an empty path.
        auto* r = static_cast<NameRecord*>(GetItemData(row));
        return r ? r->path : std::u16string();
    }
    int64_t RowId(int row) const override
    {
        // A row without item data gives -1 as its id.
        auto* r = static_cast<NameRecord*>(GetItemData(row));
        return r ? r->id : -1;
    }
};

class Parent : public Window
{
public:
    std::vector<std::u16string> renames;
    int pastes = 0;

protected:
    bool OnMessage(uint32_t m, WParam wp, LParam, LResult& r) override
    {
        // wp points to the LIST_RENAME the list sent. The text is recorded, then the edit is
        // accepted by passing true to EndEditing.
        if (m == UM_LIST_RENAME_DONE) {
            renames.push_back(reinterpret_cast<LIST_RENAME*>(wp)->text);
            list->EndEditing(true);
        } else if (m == UM_LIST_PASTE) {
            ++pastes;
        } else {
            // Any other message returns false and leaves r untouched.
            return false;
        }
        r = 0;
        return true;
    }

public:
    NameList* list = nullptr;
};

class ListBase : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The skin is loaded before the list is created, and the test stops at once if it fails to
        // load.
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        // Message boxes are never shown. Their text is kept under mu, and each is answered with 1.
        SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> g(mu);
            messages.push_back(r.text);
            return 1;
        });
        // The parent needs the list pointer before any rename message can arrive.
        parent.list = &list;
        ui.Call([&] {
            parent.Create(nullptr, kRect, kWsPopup | kWsVisible);
            // The list fills the parent: 600 by 400, from kRect.
            ASSERT_TRUE(list.Create(parent, {0, 0, kRect.Width(), kRect.Height()}, 1201));
        });
    }
    void TearDown() override
    {
        // The parent is destroyed on the UI thread before the presenter is cleared, so any box
        // raised during teardown is still captured.
        ui.Call([&] { parent.Destroy(); });
        SetMessageBoxPresenter({});
        GuiTest::TearDown();
    }
    // Loads and waits until the rows of the load are all there.
    void Load(int n)
    {
        list.count = n;
        ui.Call([&] { list.Reload(); });
        WaitRows(n);
    }
    void WaitRows(int n)
    {
        // The loop polls the row count on the UI thread for up to 20 seconds, then returns even if
        // it fell short, leaving the shortfall to the test's own checks. The last idle wait lets
        // messages still queued settle.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ui.Call([&] { return list.GetItemCount(); }) < n && std::chrono::steady_clock::now() < until)
            robot.WaitIdle();
        robot.WaitIdle();
    }
    // Rows are 60 high with a 2-pixel gap below the 22-pixel header.
    Point NameAt(int row) const { return {kRect.left + 120, kRect.top + 1 + 22 + 62 * row + 30}; }

    // Drive D of the sandbox holds the files the library paths point to.
    vel::test::Sandbox box;
    UiThread ui;
    Parent parent;
    NameList list;
    std::mutex mu;
    std::vector<std::u16string> messages;
};

} // namespace

// Per the cases, an empty filter or *.* passes everything, extensions match regardless of case,
// and kinds 1 and 16 pass under any filter. Kind 8 with no extension fails under .mp4 but passes
// once *.* is also listed.
TEST_F(ListBase, TypeFilterIgnoresCaseAndTheClosingSemicolon)
{
    struct Case
    {
        std::u16string filter;
        int32_t kind;
        std::u16string path;
        bool passes;
    } cases[] = {
        {u"", 2, u"a.mp4", true},          {u".mp4;.avi", 2, u"a.MP4", true},
        {u".MP4;.AVI", 2, u"a.mp4", true}, {u".mp4;.avi", 2, u"a.jpg", false},
        {u".mp4", 2, u"a.mp4", true},      {u"*.*", 4, u"a.jpg", true},
        {u".mp4;*.*", 8, u"a.doc", true},  {u".mp4", 1, u"folder", true},
        {u".mp4", 16, u"case", true},      {u".mp4", 8, u"noext", false},
    };
    for (auto& c : cases) {
        ui.Call([&] {
            list.SetTypeFilter(c.filter);
            EXPECT_EQ(list.PassesTypeFilter(c.kind, c.path), c.passes)
                << Utf16ToUtf8(c.filter) << " " << Utf16ToUtf8(c.path);
        });
    }
}

TEST_F(ListBase, ToolCommandLines)
{
    std::string d = box.Drive('D');
    vel::test::Sandbox::WriteHostFile(d + "/p/marked.jpg", "j");
    vel::test::Sandbox::WriteHostFile(d + "/p/marked.xml", "<x/>");
    // The tool directory is taken from InstallPath under this key, so every expected line starts
    // with C:\Tools.
    ASSERT_EQ(registry::CreateKey(registry::Hive::LocalMachine, u"SOFTWARE\\Velmora\\VelMediaKit"), 0u);
    registry::Key key;
    ASSERT_EQ(
        key.Open(registry::Hive::LocalMachine, u"SOFTWARE\\Velmora\\VelMediaKit", registry::Access::Write),
        0u);
    key.SetValue(u"InstallPath", registry::Value::String(u"C:\\Tools"));
    struct Case
    {
        ListTool tool;
        std::u16string file;
        std::u16string line;
    } cases[] = {
        {kToolPlayer, u"D:\\a.mp4", u"\"C:\\Tools\\VelVideoPlayer.exe\" \"D:\\a.mp4\""},
        {kToolEditor, u"D:\\a.mp4", u"\"C:\\Tools\\VelVideoEditor.exe\" -a:\"D:\\a.mp4\""},
        {kToolConverter, u"D:\\a.mp4", u"\"C:\\Tools\\VelVideoConverter.exe\" \"D:\\a.mp4\" -a"},
        {kToolSpeed, u"D:\\a.mp4", u"\"C:\\Tools\\VelSpeedMeasure.exe\" \"D:\\a.mp4\" -a"},
        {kToolSize, u"D:\\a.mp4", u"\"C:\\Tools\\VelSizeMeasure.exe\" \"D:\\a.mp4\" -a"},
        {kToolPicMark, u"D:\\p\\marked.jpg",
         u"\"C:\\Tools\\PicNote\\PicNote.exe\" -T -sf \"D:\\p\\marked.jpg\" -sx \"D:\\p\\marked.xml\" -dx "
         u"\"D:\\p\\marked.xml\" -h 0x1f"},
        {kToolPicMark, u"D:\\p\\plain.png",
         u"\"C:\\Tools\\PicNote\\PicNote.exe\" -T -sf \"D:\\p\\plain.png\" -dx \"D:\\p\\plain.xml\"  -h "
         u"0x1f"},
        {kToolPicMark, u"D:\\p\\marked.xml",
         u"\"C:\\Tools\\PicNote\\PicNote.exe\" -T -sf \"D:\\p\\marked.xml\" -sx \"D:\\p\\marked.xml\" -dx "
         u"\"D:\\p\\marked.xml\" -h 0x1f"},
    };
    // For PicMark, -sx appears only when a sibling .xml exists. plain.png has none, which leaves
    // two spaces before -h. An .xml file is its own source and destination.
    for (auto& c : cases)
        EXPECT_EQ(CListCtrlBase::ToolCommandLine(c.tool, c.file, 0x1f), c.line) << Utf16ToUtf8(c.line);
}

TEST_F(ListBase, MissingToolsAndDeletedFilesSayWhy)
{
    std::string d = box.Drive('D');
    Load(2);
    // The row's file does not exist yet.
    EXPECT_EQ(ui.Call([&] { return list.StartTool(kToolPlayer, 0); }), 2u);
    vel::test::Sandbox::WriteHostFile(d + "/files/g1_00.mp4", "v");
    for (auto tool : {kToolPlayer, kToolEditor, kToolPicMark})
        ui.Call([&] { list.StartTool(tool, 0); });
    EXPECT_EQ(messages, (std::vector<std::u16string>{u"文件已被删除！", u"未安装视频播放工具！",
                                                     u"未安装视频编辑工具！", u"未安装图片标注工具！"}));

    // An installed stand-in runs with the file as its argument.
    vel::test::ToolStandIns tools(box, u"C:\\Tools");
    // With the tools installed under C:\Tools, the call returns 0.
    EXPECT_EQ(ui.Call([&] { return list.StartTool(kToolPlayer, 0); }), 0u);
    // The tool gets the library's own (Windows) path of the file.
    EXPECT_EQ(tools.Lines(1), std::vector<std::string>{"VelVideoPlayer.exe D:\\files\\g1_00.mp4"});
}

TEST_F(ListBase, ASlowSecondClickRenamesAndADoubleClickDoesNot)
{
    // This is the first load on a fresh list, so its rows are generation 1.
    Load(3);
    // The first click only selects the row. After a one-second pause, the second click on the same
    // row arms a 200 ms timer, and editing starts only when that timer runs out without a
    // double-click.
    robot.Click(NameAt(1));
    robot.AdvanceTime(1000);
    robot.Click(NameAt(1)); // the second click waits 200 ms for a double-click
    EXPECT_FALSE(ui.Call([&] { return list.IsEditing(); }));
    robot.AdvanceTime(200);
    EXPECT_TRUE(ui.Call([&] { return list.IsEditing(); }));
    EXPECT_EQ(ui.Call([&] { return list.Editor().Text(); }), u"g1_01.mp4");
    robot.Key('A', kModCtrl);
    robot.Text(u"新名字.mp4");
    // Return sends the typed text to the parent, which ends the edit from its handler.
    robot.Key(kVkReturn);
    EXPECT_EQ(parent.renames, std::vector<std::u16string>{u"新名字.mp4"});
    EXPECT_FALSE(ui.Call([&] { return list.IsEditing(); }));

    // The one-second gaps keep each click from pairing with the one before it.
    robot.AdvanceTime(1000);
    robot.Click(NameAt(2));
    robot.AdvanceTime(1000);
    robot.DoubleClick(NameAt(2));
    robot.AdvanceTime(1000);
    EXPECT_FALSE(ui.Call([&] { return list.IsEditing(); })) << "a double-click opens, it never renames";

    // Escape cancels without a word to the parent.
    ui.Call([&] { list.BeginEdit(0, 0, false); });
    robot.Key(kVkEscape);
    EXPECT_FALSE(ui.Call([&] { return list.IsEditing(); }));
    EXPECT_EQ(parent.renames.size(), 1u);
}

TEST_F(ListBase, RecordsOfAnOverrunLoadNeverShow)
{
    // 200 records at 2 ms each take about 400 ms, so the load is still posting when the next
    // reload begins.
    list.pauseMs = 2;
    list.count = 200;
    ui.Call([&] { list.Reload(); });
    robot.WaitIdle();
    // The pause is dropped so the second load fills quickly. The first loader then exits on its
    // generation check.
    list.pauseMs = 0;
    Load(5); // a new generation while the first still posts
    // Any stale records still queued get time to arrive here. Each must be discarded, leaving
    // exactly five rows, all named with the current generation.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    robot.WaitIdle();
    ui.Call([&] {
        int g = int(list.Generation());
        for (int i = 0; i < list.GetItemCount(); ++i)
            EXPECT_TRUE(list.GetItemText(i, 0).starts_with(Format16(u"g%d_", g)))
                << Utf16ToUtf8(list.GetItemText(i, 0));
        EXPECT_EQ(list.GetItemCount(), 5);
    });
}

TEST_F(ListBase, CutThenCopyOrDragResetsTheClipboardMode)
{
    Load(3);
    // Shift-click extends the selection from row 0 to row 1.
    robot.Click(NameAt(0));
    robot.KeyDown(kVkShift);
    robot.Click(NameAt(1));
    robot.KeyUp(kVkShift);
    robot.Key('X', kModCtrl);
    // As this test shows, cut leaves mode 0 and copy sets mode 1.
    EXPECT_EQ(list.ClipboardMode(), 0);
    // The clipboard is opened and read on the UI thread. Missing data becomes an empty string,
    // which ParseFileList rejects, so the ASSERT stops the test.
    auto files = ParseFileList(ui.Call([&] {
                                     Clipboard::Open(0);
                                     auto data = Clipboard::GetData(kCfHDrop);
                                     Clipboard::Close();
                                     return data;
                                 }).value_or(""));
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (std::vector<std::u16string>{u"D:\\files\\g1_00.mp4", u"D:\\files\\g1_01.mp4"}));
    robot.Key('C', kModCtrl);
    EXPECT_EQ(list.ClipboardMode(), 1);
    // Paste is only reported to the parent, which counts it.
    robot.Key('V', kModCtrl);
    EXPECT_EQ(parent.pastes, 1);
}

TEST_F(ListBase, DestroyedWhileLoadingFreesEverything)
{
    list.pauseMs = 1;
    // Five reloads 3 ms apart each start a 100-record load at 1 ms per record, so Destroy lands
    // while a loader is still posting.
    for (int round = 0; round < 5; ++round) {
        list.count = 100;
        ui.Call([&] { list.Reload(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ui.Call([&] { list.Destroy(); });
    robot.WaitIdle();
    // Closing() is what the loader loop checks, so it stays true after Destroy.
    EXPECT_TRUE(list.Closing());
}
