// The case list on a small library: what a load lists and in which order,
// files gone from disk, thumbnails from the detail thread, size texts, a
// reload overtaking a load, the sync-failure tooltip and a new case.

#include "evidence/browser/CListCtrlCase.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"
#include "tests/evidence/browser/ToolStandIn.h"
#include "tests/evidence/core/LibraryNodes.h"

#include "platform/gui/GuiTest.h"

#include <chrono>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// The host popup's screen rectangle; the list fills its client area, so list client coordinates
// plus kRect.left and kRect.top give the screen points the robot clicks.
constexpr Rect kRect{60, 60, 760, 560};

class Probe : public CListCtrlCase
{
public:
    // The record takes the same AddOrRefreshRow path as loader rows, so a test can feed in a
    // changed node without reloading.
    void Inject(const EVD_FILE_INFO& info)
    {
        auto r = std::make_unique<CASE_LIST_RECORD>();
        r->info = info;
        AddOrRefreshRow(std::move(r));
    }
};

class CaseList : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The skin is loaded before the list is created in this SetUp.
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        box.Drive('D');
        // The root is set before any node is added, so node files resolve under D:\VelCaseLib.
        vel::evd::test::SetLibraryRoot(u"D:\\VelCaseLib");
        caseId = Add(0, u"交通事故", kKindCase, u"2026-03-01 08:00:00.000");
        folderId = Add(caseId, u"现场照片", kKindFolder);
        videoId = Add(caseId, u"执法视频.mp4", kKindVideo);
        pictureId = Add(caseId, u"现场.jpg", kKindPicture);
        // No file is ever written for this node, so its size cell reads "已删除".
        goneId = Add(caseId, u"笔录.doc", kKindOther);
        // 1536 bytes is what the size column must show as "1.5 KB".
        WriteFile(videoId, std::string(1536, 'v'));
        // A real 320 x 240 JPEG gives the detail thread a picture to scale and the preview a size
        // to report.
        gfx::Bitmap photo(320, 240, 0xFF3366CCu);
        WriteFile(pictureId, gfx::EncodeImage(photo, "jpeg"));
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            ASSERT_TRUE(list.Create(host, {0, 0, kRect.Width(), kRect.Height()}, 1300));
        });
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        CEVDSqliteDb::Instance().Close();
        GuiTest::TearDown();
    }
    // Cases are filed under the year group of their creation time.
    int32_t YearOf(int32_t id)
    {
        EVD_FILE_INFO n;
        // A case's PARENTID is the year group it is filed under.
        CEVDSqliteDb::Instance().GetNode(id, n, true);
        return n.PARENTID;
    }
    int32_t Add(int32_t parent, const std::u16string& name, int32_t kind, const std::u16string& created = {})
    {
        return vel::evd::test::AddLibraryNode(parent, name, kind, created);
    }
    void WriteFile(int32_t id, const std::string& bytes)
    {
        ASSERT_TRUE(vel::evd::test::WriteNodeFile(id, bytes));
    }
    void LoadChildren(int32_t parent)
    {
        ui.Call([&] {
            EVD_SEARCH_FILTER f;
            f.parentId = parent;
            // false sorts SHOWPRIORITY descending, so folders (90) precede files (80); true sorts
            // EVDFILETYPE ascending, giving video 2, picture 4, other 8.
            f.order[0] = {u"SHOWPRIORITY", false};
            f.order[1] = {u"EVDFILETYPE", true};
            list.SetQueryFilter(f);
            list.Load();
        });
        Settle();
    }
    // Waits for the loader's rows and the detail thread's pictures.
    void Settle()
    {
        // The 20-second cap ends a stuck wait instead of hanging; the loop runs until the loader
        // has finished and the detail thread is idle.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            robot.WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            robot.WaitIdle();
        } while ((list.DetailBusy() || !list.LoadFinished()) && std::chrono::steady_clock::now() < until);
        // A final pause and idle let messages posted at the very end be handled.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        robot.WaitIdle();
    }
    std::vector<std::u16string> Column(int col)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < list.GetItemCount(); ++i)
                out.push_back(list.GetItemText(i, col));
            return out;
        });
    }

    vel::test::Sandbox box;
    UiThread ui;
    Window host;
    Probe list;
    int32_t caseId = -1, folderId = -1, videoId = -1, pictureId = -1, goneId = -1;
};

} // namespace

TEST(CaseListText, SizesDropTrailingZeros)
{
    struct Case
    {
        int64_t bytes;
        std::u16string text;
    } cases[] = {{0, u"0 B"},        {1023, u"1023 B"},     {1024, u"1 KB"},       {1536, u"1.5 KB"},
                 {1048576, u"1 MB"}, {1100000, u"1.05 MB"}, {1073741824, u"1 GB"}, {5368709120, u"5 GB"}};
    // Sizes use 1024 steps with at most two decimals and no trailing zeros: 1100000 / 1048576 ≈
    // 1.049 gives "1.05 MB", and 5368709120 is exactly 5 GB.
    for (auto& c : cases)
        EXPECT_EQ(CListCtrlCase::SizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(CListCtrlCase::KindName(16), u"档案");
    // A kind the list does not know gets an empty name.
    EXPECT_EQ(CListCtrlCase::KindName(32), u"");
}

TEST_F(CaseList, ListsOneLevelInOrderWithDiskChecksAndPictures)
{
    LoadChildren(caseId);
    EXPECT_EQ(Column(0),
              (std::vector<std::u16string>{u"现场照片", u"执法视频.mp4", u"现场.jpg", u"笔录.doc"}))
        << "folders (90) before files (80), then by kind";
    EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"文件夹", u"视频", u"图片", u"文档"}));
    // The size comes from the file on disk, and the node's FILESIZE is updated to match.
    EXPECT_EQ(Column(2)[1], u"1.5 KB") << "the size the disk has now";
    EXPECT_EQ(Column(2)[3], u"已删除");
    ui.Call([&] {
        // Row 2 is the JPEG; its icon is scaled from 320 x 240 to 48 x 36, keeping the 4:3 ratio.
        auto* pic = static_cast<LIST_ROW_PICTURE*>(list.GetCellData(2, 0));
        ASSERT_NE(pic, nullptr);
        ASSERT_TRUE(pic->icon);
        EXPECT_EQ(pic->icon->Width(), 48);
        EXPECT_EQ(pic->icon->Height(), 36);
    });
    // Once rows and pictures are all in, the pending-work query answers false.
    EXPECT_FALSE(ui.Call([&] { return SendRecord(list, ListWorkPendingMsg{}); }))
        << "rows and pictures are in: nothing left to wait for";
    EVD_FILE_INFO video;
    CEVDSqliteDb::Instance().GetNode(videoId, video, true);
    EXPECT_EQ(video.FILESIZE, 1536) << "the node follows the file";
    // A 1 + 22 pixel offset and 62-pixel rows put this point 30 pixels into the second row.
    robot.Click({kRect.left + 100, kRect.top + 1 + 22 + 62 + 30});
    robot.WaitIdle();
    Keep("CaseList.case_content");

    ui.Call([&] {
        EVD_SEARCH_FILTER all;
        all.priorityIsNot = 80; // every node but files: year groups, cases, folders, 我的资源
        list.SetQueryFilter(all);
        list.Load();
        // Straight after Load the pending-work query answers true.
        EXPECT_TRUE(SendRecord(list, ListWorkPendingMsg{})) << "a load on its way";
    });
    Settle();
    EXPECT_EQ(Column(0), (std::vector<std::u16string>{u"交通事故", u"现场照片"}))
        << "year groups and 我的资源 are no rows";
}

TEST_F(CaseList, AReloadOvertakesTheLoadBeforeIt)
{
    for (int i = 0; i < 40; ++i)
        Add(folderId, Format16(u"f%02d.txt", i), kKindOther);
    ui.Call([&] {
        EVD_SEARCH_FILTER f;
        f.parentId = folderId;
        list.SetQueryFilter(f);
        // The second Load replaces the first before it finishes, so only the case's four children
        // may appear and none of the f names.
        list.Load();
        f.parentId = caseId;
        list.SetQueryFilter(f);
        list.Load();
    });
    Settle();
    auto names = Column(0);
    EXPECT_EQ(names.size(), 4u);
    for (auto& n : names)
        EXPECT_FALSE(n.starts_with(u"f")) << Utf16ToUtf8(n);
}

TEST_F(CaseList, SyncFailureTooltipAndTheWorkCase)
{
    LoadChildren(caseId);
    EVD_FILE_INFO failed;
    CEVDSqliteDb::Instance().GetNode(videoId, failed, true);
    // The copied node gets a failed sync state and an error; injecting it updates the listed row
    // in place and does not add a fifth.
    failed.syncState = 9;
    failed.syncCfgId = 4;
    failed.syncError = u"网络中断";
    ui.Call([&] { list.Inject(failed); }); // an already listed row only takes the sync state
    EXPECT_EQ(ui.Call([&] { return list.GetItemCount(); }), 4);
    int row = ui.Call([&] { return list.FindRowByNodeId(videoId); });
    EXPECT_EQ(ui.Call([&] { return list.Record(row)->syncState; }), 9);
    // Two moves a couple of pixels apart start the hover, and the 1000 ms advance lets the tooltip
    // show its prefix followed by syncError.
    robot.MoveTo({kRect.left + 120, kRect.top + 1 + 22 + 62 * row + 30});
    robot.MoveTo({kRect.left + 122, kRect.top + 1 + 22 + 62 * row + 30});
    robot.AdvanceTime(1000);
    EXPECT_EQ(ui.Call([&] { return list.ToolTipCtrl().ShownText(); }), u"同步失败：网络中断");

    // Each load that lists cases reads the work case from the store, so a
    // change made elsewhere shows at the next load (by name alone "交通事故"
    // would come first).
    int32_t other = Add(0, u"另一个档案", kKindCase, u"2026-03-02 08:00:00.000");
    for (auto [work, first] :
         {std::pair<int32_t, std::u16string>{other, u"另一个档案"}, {caseId, u"交通事故"}}) {
        // The work case is written to the store before each load; the loop sets the other case
        // first and then caseId, so the first row follows the store each time.
        CEVDSqliteDb::Instance().SetSetting(kSecEvd, kKeyWorkCase, ToString16(work), false, true);
        LoadChildren(YearOf(caseId));
        ASSERT_EQ(Column(0).size(), 2u);
        EXPECT_EQ(Column(0).front(), first) << "the work case comes first";
        EXPECT_EQ(ui.Call([&] { return list.WorkCaseId(); }), work);
    }
    Keep("CaseList.work_case");
}

TEST_F(CaseList, ANewCaseIsFiledAndRenamed)
{
    LoadChildren(YearOf(caseId));
    // NewCase returns an empty string and opens an inline editor holding the default name;
    // EndEditing(true) commits that name.
    EXPECT_EQ(ui.Call([&] { return list.NewCase(0); }), u"");
    robot.WaitIdle();
    EXPECT_TRUE(ui.Call([&] { return list.IsEditing(); }));
    EXPECT_EQ(ui.Call([&] { return list.Editor().Text(); }), u"新建档案");
    ui.Call([&] { list.EndEditing(true); });
    EXPECT_EQ(ui.Call([&] { return list.NewCase(0); }), u"");
    auto names = Column(0);
    ASSERT_GE(names.size(), 2u);
    // The second new case takes the next free name with "(1)" appended and lists first.
    EXPECT_EQ(names[0], u"新建档案(1)") << "the second gets a free name";
}

TEST_F(CaseList, RestingOnAPicturesIconShowsItsPreview)
{
    LoadChildren(caseId);
    int row = ui.Call([&] { return list.FindRowByNodeId(pictureId); });
    Rect icon = ui.Call([&] {
        auto* pic = static_cast<LIST_ROW_PICTURE*>(list.GetCellData(row, 0));
        return pic ? pic->iconRect : Rect{};
    });
    ASSERT_FALSE(icon.IsEmpty());
    // iconRect is in list client coordinates, so kRect's corner is added to get a screen point.
    Point on{kRect.left + (icon.left + icon.right) / 2, kRect.top + (icon.top + icon.bottom) / 2};
    robot.MoveTo(on);
    robot.MoveTo({on.x + 1, on.y});
    EXPECT_FALSE(ui.Call([&] { return list.Preview().Shown(); }));
    // The preview appears only after the 400 ms hover, never on the move alone.
    robot.AdvanceTime(400);
    ASSERT_TRUE(ui.Call([&] { return list.Preview().Shown(); }));
    EXPECT_EQ(ui.Call([&] { return list.Preview().PictureSize(); }), (gfx::Size{320, 240}));
    Rect popup = ui.Call([&] { return list.Preview().WindowRect(); });
    // The popup opens 4 pixels right of the icon and is 4 pixels wider than the 320-pixel picture.
    EXPECT_EQ(popup.left, kRect.left + icon.right + 4);
    EXPECT_EQ(popup.Width(), 324);
    Keep("CaseList.preview");
    robot.MoveTo({on.x + 200, on.y});
    EXPECT_FALSE(ui.Call([&] { return list.Preview().Shown(); })) << "leaving the picture hides it";
}

// The focused video's five tool buttons and the focused picture's one start
// the installed tools (found through the registry's InstallPath) with the
// file's library path; the marking tool also gets the window to answer.
TEST_F(CaseList, ToolButtonsStartTheInstalledTools)
{
    vel::test::ToolStandIns tools(box, u"C:\\Program Files\\VelMediaKit");
    LoadChildren(caseId);
    // The tools receive the node's full library path, as NodePath builds it here.
    const std::string video = Utf16ToUtf8(NodePath(videoId, false, true));
    const std::string picture = Utf16ToUtf8(NodePath(pictureId, false, true));
    // The mark file is the picture path with its extension replaced by .xml.
    const std::string mark = picture.substr(0, picture.rfind('.')) + ".xml";
    struct Case
    {
        int32_t node;
        ListTool tool;
        std::string line; // without the window handle the marking tool ends with
    } cases[] = {
        {videoId, kToolPlayer, "VelVideoPlayer.exe " + video},
        {videoId, kToolConverter, "VelVideoConverter.exe " + video + " -a"},
        {videoId, kToolEditor, "VelVideoEditor.exe -a:" + video},
        {videoId, kToolSpeed, "VelSpeedMeasure.exe " + video + " -a"},
        {videoId, kToolSize, "VelSizeMeasure.exe " + video + " -a"},
        {pictureId, kToolPicMark, "PicNote.exe -T -sf " + picture + " -dx " + mark + " -h 0x"},
    };
    size_t started = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        int row = ui.Call([&] { return list.FindRowByNodeId(c.node); });
        // Focus the row (on its size cell, away from the buttons), then
        // click the button at the end of its name cell.
        robot.AdvanceTime(1000);
        // The point 420 pixels in falls on the size cell, which focuses the row without touching a
        // tool button.
        robot.Click({kRect.left + 420, kRect.top + 1 + 22 + 62 * row + 30});
        robot.AdvanceTime(1000);
        Rect b = ui.Call([&] { return list.ToolButtonRect(c.tool); });
        ASSERT_FALSE(b.IsEmpty());
        robot.Click({kRect.left + (b.left + b.right) / 2, kRect.top + (b.top + b.bottom) / 2});
        // Each click must start exactly one tool, so after the k-th case there are k recorded
        // lines and the last one is checked.
        auto lines = tools.Lines(++started);
        ASSERT_EQ(lines.size(), started);
        // Only a prefix is compared, because the marking tool's line goes on past "-h 0x" with the
        // window handle.
        EXPECT_EQ(lines.back().substr(0, c.line.size()), c.line);
    }
    Keep("CaseList.tool_buttons");
}

// A reload hands the earlier rows back a part at a time between its own
// rows; once the window is idle they are all gone, and the new rows are
// whole and in order.
TEST_F(CaseList, AReloadFreesTheEarlierRowsOnceItsOwnAreIn)
{
    {
        // One transaction: a write of its own per node would take ages.
        TransactionHolder tx(CEVDSqliteDb::Instance());
        // 37 and 700 share no factor, so (i*37)%700 gives each of 0..699 once in scrambled order:
        // i=1 gives f037 and i=19 gives 703%700, which is f003.
        for (int i = 0; i < 700; ++i)
            Add(folderId, Format16(u"f%03d.txt", (i * 37) % 700), kKindOther);
        ASSERT_TRUE(tx.Commit());
    }
    auto loadFolder = [&] {
        ui.Call([&] {
            EVD_SEARCH_FILTER f;
            f.parentId = folderId;
            f.order[0] = {u"SHOWPRIORITY", false};
            f.order[1] = {u"EVDFILETYPE", true};
            list.SetQueryFilter(f);
            list.Load();
        });
        Settle();
    };
    loadFolder();
    ASSERT_EQ(Column(0).size(), 700u);
    EXPECT_EQ(ui.Call([&] {
        // Straight after Load all 700 old rows are retired but not yet freed.
        list.Load();
        return list.RetiredRowCount();
    }),
              700u)
        << "nothing freed before the new rows come";
    Settle();
    // After settling, the retired rows have all been freed.
    EXPECT_EQ(ui.Call([&] { return list.RetiredRowCount(); }), 0u);
    auto names = Column(0);
    ASSERT_EQ(names.size(), 700u);
    // The rows were added in scrambled name order, so being sorted shows they are placed by name.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()))
        << "rows arrive in id order and are placed by name";
    EXPECT_EQ(names.front(), u"f000.txt");
    // None of these nodes has a file on disk, so the loader's check marks them "已删除".
    EXPECT_EQ(Column(2).front(), u"已删除") << "the loader's disk check reached the row";
}

// A folder that gives many rows is read once: later rows are found in its
// listing, by exact name or in another letter case, and one that is not
// there reads "已删除" as a stat would have said.
TEST_F(CaseList, ALargeFolderIsCheckedFromItsListing)
{
    std::vector<int32_t> ids;
    {
        TransactionHolder tx(CEVDSqliteDb::Instance());
        for (int i = 0; i < 40; ++i)
            ids.push_back(Add(folderId, Format16(u"doc%02d.txt", i), kKindOther));
        ids.push_back(Add(folderId, u"MixedCase.TXT", kKindOther));
        ids.push_back(Add(folderId, u"gone.txt", kKindOther));
        ASSERT_TRUE(tx.Commit());
    }
    // Node i gets i+1 bytes, so doc39.txt must read "40 B".
    for (int i = 0; i < 40; ++i)
        WriteFile(ids[size_t(i)], std::string(size_t(i + 1), 'x'));
    std::u16string mixed = NodePath(ids[40], false, true);
    fs::CreateDirectoryChain(mixed.substr(0, mixed.rfind(u'\\')));
    // On disk the file is named in lower case; the row MixedCase.TXT must still find it and show
    // its 3 bytes.
    ASSERT_TRUE(fs::WriteFile(mixed.substr(0, mixed.rfind(u'\\')) + u"\\mixedcase.txt", "abc"));
    LoadChildren(folderId);
    auto names = Column(0), sizes = Column(2);
    // All 42 rows are listed, including gone.txt, which has no file.
    ASSERT_EQ(names.size(), 42u);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(Utf16ToUtf8(names[i]));
        if (names[i] == u"gone.txt")
            EXPECT_EQ(sizes[i], u"已删除");
        else if (names[i] == u"MixedCase.TXT")
            EXPECT_EQ(sizes[i], u"3 B");
        else if (names[i] == u"doc39.txt")
            EXPECT_EQ(sizes[i], u"40 B");
        else
            EXPECT_NE(sizes[i], u"已删除");
    }
}
