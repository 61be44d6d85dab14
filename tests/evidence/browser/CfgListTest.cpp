// The settings dialog's lists: size texts, capacity texts of present,
// nearly full and removed drives, the current path, and the delete button
// with its question and what a delete removes from both stores.

#include "evidence/browser/CListCtrlPathCfg.h"
#include "evidence/browser/CListCtrlSyncCfg.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"

#include "platform/gui/GuiTest.h"

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// The dialog is a popup at this rectangle, and every child fills it. A point inside the list is
// therefore its list coordinate plus kRect.left and kRect.top, which is what ClickDelete and redIn
// rely on.
constexpr Rect kRect{100, 100, 420, 300};
// Bytes in a gibibyte. The free-space provider and the size cases both count in 1024-based units.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// The settings dialog stands three windows above its lists.
class Dialog : public Window
{
public:
    // Holds the WParam of each UM_CFG_PATH_DELETED the dialog receives, in arrival order. The
    // delete test expects exactly one entry, the removed path's ID.
    std::vector<WParam> deleted;

protected:
    // Only UM_CFG_PATH_DELETED is taken, answered with a result of 0. Every other message returns
    // false, so the window's usual handling still runs.
    bool OnMessage(uint32_t m, WParam wp, LParam, LResult& r) override
    {
        if (m != UM_CFG_PATH_DELETED)
            return false;
        deleted.push_back(wp);
        r = 0;
        return true;
    }
};

// One fixture serves both list types. SetUp loads the skin and opens both stores before Show
// creates any list, so Reload reads from open databases. Message boxes are replaced by a presenter
// that records each question's text and returns `answer`, so no modal box ever blocks the robot.
template <class List> class CfgList : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        ASSERT_TRUE(CEVDSyncDb::Instance().Open());
        // Every question text is pushed in order, so a test can check both how many questions were
        // asked and their wording. The returned answer decides the outcome of the delete.
        SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            questions.push_back(r.text);
            return answer;
        });
    }
    // Builds dialog, page, frame and list, each filling the same size, so the dialog stands three
    // windows above the list. The list is reloaded on the UI thread, and WaitIdle lets it paint
    // before any click or pixel read.
    void Show()
    {
        ui.Call([&] {
            dialog.Create(nullptr, kRect, kWsPopup | kWsVisible);
            page.CreateChild(dialog, {0, 0, kRect.Width(), kRect.Height()}, kWsVisible, 1);
            frame.CreateChild(page, {0, 0, kRect.Width(), kRect.Height()}, kWsVisible, 2);
            ASSERT_TRUE(list.Create(frame, {0, 0, kRect.Width(), kRect.Height()}));
            list.Reload();
        });
        robot.WaitIdle();
    }
    // The dialog is destroyed on the UI thread first. Then the presenter and the free-space
    // provider are reset, and the sync store and library store are closed. The GUI goes down next,
    // and the sandbox is dropped last.
    void TearDown() override
    {
        ui.Call([&] { dialog.Destroy(); });
        SetMessageBoxPresenter({});
        fs::SetFreeSpaceProvider({});
        CEVDSyncDb::Instance().Close();
        CEVDSqliteDb::Instance().Close();
        GuiTest::TearDown();
        box.reset();
    }
    // Focuses a row (24 pixels + 2 gap each, below the 22-pixel header),
    // then clicks its delete button.
    void ClickDelete(int row)
    {
        // For row 1 this gives x = 160 and y = 100 + 1 + 22 + 26 + 12 = 161, the vertical middle
        // of the row's 24 pixels.
        Point p{kRect.left + 60, kRect.top + 1 + 22 + 26 * row + 12};
        robot.Click(p);
        // The delete button rectangle is read only after the click and a second of time. It is
        // then taken in list coordinates and shifted by the dialog's origin to find its centre on
        // screen.
        robot.AdvanceTime(1000);
        Rect b = ui.Call([&] { return list.DeleteButtonRect(); });
        // An empty rectangle means no delete button is shown for the focused row, so the test
        // stops before clicking nowhere.
        ASSERT_FALSE(b.IsEmpty());
        robot.Click({kRect.left + (b.left + b.right) / 2, kRect.top + (b.top + b.bottom) / 2});
    }

    // Held through a pointer so TearDown can drop the sandbox after the stores and the GUI are
    // gone.
    std::unique_ptr<vel::test::Sandbox> box = std::make_unique<vel::test::Sandbox>();
    UiThread ui;
    Dialog dialog;
    Window page, frame;
    List list;
    // Question texts from the presenter, in the order they were asked.
    std::vector<std::u16string> questions;
    // What the presenter answers. Yes by default; the delete test switches it to No and back.
    int answer = evd::kIdYes;
};

using PathCfgList = CfgList<CListCtrlPathCfg>;
using SyncCfgList = CfgList<CListCtrlSyncCfg>;

// Adds a directory to the TOTAL/CASE_PATH history and takes the last listed entry as the new one's
// ID. The first root added while CUR_PATH is below 1 becomes current. In the capacity test D is
// added first and becomes current, and E and Q leave it unchanged.
int32_t AddRoot(const std::u16string& dir)
{
    auto& db = CEVDSqliteDb::Instance();
    EXPECT_TRUE(db.AddHistory(u"TOTAL", u"CASE_PATH", dir, true));
    std::vector<EVD_CFG_HISTORY> roots;
    db.ListHistory(u"TOTAL", u"CASE_PATH", roots, true);
    int32_t id = roots.back().ID;
    if (db.GetSettingInt(u"TOTAL", u"CUR_PATH", true) < 1)
        db.SetSetting(u"TOTAL", u"CUR_PATH", ToString16(id), false, true);
    return id;
}

} // namespace

// Sizes are 1024-based and drop trailing zeros. For example, 1536 × 1024 bytes is 1.5 MiB, shown
// as 1.5MB, and kGiB × 5 / 2 gives 2.5GB. Anything below 1024 stays in bytes.
TEST(CfgSize, UnitsAndTrailingZeros)
{
    struct Case
    {
        uint64_t bytes;
        std::u16string text;
    } cases[] = {
        {0, u"0B"},
        {1023, u"1023B"},
        {1024, u"1KB"},
        {1024 * 1023, u"1023KB"},
        {1024 * 1024, u"1MB"},
        {1536 * 1024, u"1.5MB"},
        {kGiB, u"1GB"},
        {kGiB * 5 / 2, u"2.5GB"},
        {kGiB * 100, u"100GB"},
    };
    for (auto& c : cases)
        EXPECT_EQ(CfgSizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(PathCfgList, CapacityOfPresentNearlyFullAndRemovedDrives)
{
    // Only D and E exist in the sandbox, so the Q root added below has no drive behind it.
    box->Drive('D');
    box->Drive('E');
    // D reports half a GiB free, below the 1G threshold of its text. Every other root, Q included,
    // reports 100 GiB.
    fs::SetFreeSpaceProvider([](std::u16string_view root) -> std::optional<uint64_t> {
        return root.starts_with(u"D") ? kGiB / 2 : 100 * kGiB;
    });
    int32_t d = AddRoot(u"D:\\VelCaseLib");
    int32_t e = AddRoot(u"E:\\VelCaseLib");
    AddRoot(u"Q:\\VelCaseLib"); // a drive that is not there
    Show();
    ui.Call([&] {
        // Rows come in the order the roots were added: D, E, Q.
        ASSERT_EQ(list.GetItemCount(), 3);
        EXPECT_EQ(list.CurrentPathId(), d);
        bool warning = false;
        // Half a GiB free gives the nearly-full text and sets the warning flag.
        EXPECT_EQ(CListCtrlPathCfg::CapacityText(*list.Row(0), &warning), u"不足1G，已不可用");
        EXPECT_TRUE(warning);
        // The same flag variable is reused, so EXPECT_FALSE below shows that CapacityText clears
        // it for a drive with room.
        std::u16string text = CListCtrlPathCfg::CapacityText(*list.Row(1), &warning);
        // Only the start is compared; the full text is printed on failure.
        EXPECT_TRUE(text.starts_with(u"100GB可用，共")) << Utf16ToUtf8(text);
        EXPECT_FALSE(warning);
        // Q gets the missing-disk text even though the provider would report 100 GiB for it, so
        // the drive's absence decides this row.
        EXPECT_EQ(CListCtrlPathCfg::CapacityText(*list.Row(2), &warning), u"磁盘不存在！");
        EXPECT_TRUE(warning);
    });
    (void)e;
    // The warnings are red (text is smoothed: look for a strongly red pixel).
    auto redIn = [&](int row) {
        // Scans 135 columns from x + 165, and the band 4 to 19 pixels into the row. Row 2's band
        // starts at y = 100 + 1 + 22 + 52 + 4 = 179.
        for (int x = kRect.left + 165; x < kRect.left + 300; ++x)
            for (int y = kRect.top + 1 + 22 + 26 * row + 4; y < kRect.top + 1 + 22 + 26 * row + 20; ++y) {
                gfx::Color c = gfx::ColorOfPixel(Screen::PixelAt({x, y}));
                // The colour's low byte is red, the next is green, the third blue. "Strongly red"
                // means red above 200 with both others below 90.
                int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                if (r > 200 && g < 90 && b < 90)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(redIn(0));
    EXPECT_FALSE(redIn(1));
    EXPECT_TRUE(redIn(2));
    Keep("CfgList.paths");
}

// The file node is stored under the current path, which is D because AddRoot made the first root
// current. The assertion on LIBPATHID confirms this before the delete is tried.
TEST_F(PathCfgList, DeleteAsksThenRemovesTheFilesOfThePathAndTellsTheDialog)
{
    box->Drive('D');
    int32_t d = AddRoot(u"D:\\VelCaseLib");
    auto& db = CEVDSqliteDb::Instance();
    EVD_FILE_INFO c;
    c.NAME = u"案件";
    c.EVDFILETYPE = kKindCase;
    c.CREATETIME = u"2020-01-01 00:00:00.000";
    ASSERT_TRUE(db.AddNode(c, nullptr, true));
    EVD_FILE_INFO f;
    f.NAME = u"a.mp4";
    f.PARENTID = c.ID;
    f.EVDFILETYPE = kKindVideo;
    ASSERT_TRUE(db.AddNode(f, nullptr, true));
    // This ties the file to d, so the delete below must take it.
    ASSERT_EQ(f.LIBPATHID, d);
    Show();

    // With No, the question is asked once and the row stays.
    answer = evd::kIdNo;
    ClickDelete(0);
    EXPECT_EQ(questions, std::vector<std::u16string>{u"将删除存储该路径下的文件映射，是否继续？"});
    EXPECT_EQ(ui.Call([&] { return list.GetItemCount(); }), 1) << "No keeps the path";

    answer = evd::kIdYes;
    robot.AdvanceTime(1000);
    ClickDelete(0);
    EXPECT_EQ(ui.Call([&] { return list.GetItemCount(); }), 0);
    EVD_FILE_INFO gone;
    // The file counts as gone if GetNode fails or returns some other node.
    EXPECT_FALSE(db.GetNode(f.ID, gone, true) && gone.ID == f.ID) << "the path's files left the library";
    EVD_FILE_INFO kept;
    // The case node added without a check of its path is still found after the delete.
    EXPECT_TRUE(db.GetNode(c.ID, kept, true));
    EXPECT_EQ(db.HistoryById(d, true), u"");
    // Deleting the only root also clears CUR_PATH.
    EXPECT_LT(db.GetSettingInt(u"TOTAL", u"CUR_PATH", true), 1) << "no path left, none current";
    // Lets the notification to the dialog arrive before dialog.deleted is read.
    robot.WaitIdle();
    EXPECT_EQ(dialog.deleted, std::vector<WParam>{WParam(d)});
}

// The kept source directory exists because a file is written into it. The gone source is never
// created.
TEST_F(SyncCfgList, AGoneSourceSaysSoAndDeleteRemovesTheSetting)
{
    box->Drive('D');
    vel::test::Sandbox::WriteHostFile(box->Drive('D') + "/案件/x", "x");
    auto& sync = CEVDSyncDb::Instance();
    // Fields are positional. The ID starts at -1, and AddConfig sets it, since gone.ID is used
    // afterwards.
    EVD_SYNC_CONFIG kept{-1, 1, u"u", u"p", u"D:\\案件", u"\\\\nas\\share"};
    EVD_SYNC_CONFIG gone{-1, 2, u"u", u"p", u"D:\\已删除", u"平台存储"};
    ASSERT_TRUE(sync.AddConfig(kept));
    ASSERT_TRUE(sync.AddConfig(gone));
    // A description tied to the gone setting under key 7, which the delete should remove with the
    // setting.
    EVD_SYNC_INFO info{-1, gone.ID, 7, u"<SyncInfo/>"};
    ASSERT_TRUE(sync.AddSyncInfo(info));
    Show();
    ui.Call([&] {
        ASSERT_EQ(list.GetItemCount(), 2);
        EXPECT_EQ(list.GetItemText(0, 0), u"D:\\案件");
        // A missing source shows a text in place of its path, while the second column still shows
        // the destination.
        EXPECT_EQ(list.GetItemText(1, 0), u"路径已被删除");
        EXPECT_EQ(list.GetItemText(1, 1), u"平台存储");
    });
    Keep("CfgList.sync");
    ClickDelete(1);
    EXPECT_EQ(questions, std::vector<std::u16string>{u"您将取消该同步设置，是否继续？"});
    EXPECT_EQ(ui.Call([&] { return list.GetItemCount(); }), 1);
    EVD_SYNC_CONFIG out;
    sync.GetConfig(gone.ID, out);
    // An ID of -1 shows that no setting was read for the deleted ID.
    EXPECT_EQ(out.ID, -1);
    EVD_SYNC_INFO left;
    sync.GetSyncInfo(gone.ID, 7, left);
    EXPECT_EQ(left.ID, -1) << "a platform sync's descriptions go with it";
}
