// The Open/Save dialog on the headless screen, driven by the robot: its
// rows and layout per mode, the view tabs it draws, the 200 ms OK check on
// the stepped clock, OK in each mode with its messages, Cancel, and a
// dialog without a result record.

#include "evidence/browser/CLocalCaseWnd.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdTree.h"
#include "evidence/dialogs/CDlgSaveAs.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/ComboBox.h"
#include "platform/gui/Edit.h"
#include "platform/gui/Screen.h"
#include "platform/res/Resources.h"
#include "support/Sandbox.h"
#include "tests/evidence/core/LibraryNodes.h"

#include "platform/gui/GuiTest.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

class SaveAsDialog : public GuiTest
{
protected:
    // SetUp opens the skin before any dialog is built and the settings store before the settings
    // are written. The five videos named a to e, plus old.mp4 and notes.txt, feed the ordering,
    // capacity, overwrite and filter tests. The folders sub and sub2 are the folder rows.
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        ASSERT_TRUE(CEVDSqliteDb::Instance().Open());
        // Drive returns the host directory behind drive D. Files are written there directly and
        // show up in the dialog under D:\work.
        std::string d = box.Drive('D');
        for (auto f : {"/work/a.mp4", "/work/b.mp4", "/work/c.mp4", "/work/d.mp4", "/work/e.mp4",
                       "/work/old.mp4", "/work/notes.txt"})
            vel::test::Sandbox::WriteHostFile(d + f, "x");
        fs::CreateDirectoryChain(u"D:\\work\\sub");
        fs::CreateDirectoryChain(u"D:\\work\\sub2");
        // Storing "1" together with D:\work in both the save and the open keys makes every dialog
        // in this fixture start in the computer view at D:\work. Later tests read these same keys
        // back to see what OK remembered; the library tests find "2" there instead.
        CEVDSqliteDb::Instance().SetSetting(kSecEvd, kKeyLastSaveWnd, u"1", false, true);
        CEVDSqliteDb::Instance().SetSetting(kSecEvd, kKeyLastSaveComputer, u"D:\\work", false, true);
        CEVDSqliteDb::Instance().SetSetting(kSecEvd, kKeyLastOpenWnd, u"1", false, true);
        CEVDSqliteDb::Instance().SetSetting(kSecEvd, kKeyLastOpenComputer, u"D:\\work", false, true);
        // The presenter runs on the UI thread while the tests read the messages from the test
        // thread, so the list is guarded by the mutex. Every box is answered OK, which lets the
        // dialog keep running after a refusal.
        SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            std::lock_guard g(mu);
            messages.push_back(r.text);
            return int(evd::kIdOk);
        });
    }
    // Escape ends any dialog a test left open, so the posted modal run returns before the dialog
    // object is destroyed. The presenter is cleared before the store closes.
    void TearDown() override
    {
        if (running)
            robot.Key(kVkEscape);
        robot.WaitIdle();
        dialog.reset();
        SetMessageBoxPresenter({});
        CEVDSqliteDb::Instance().Close();
        GuiTest::TearDown();
    }

    // Runs the dialog modally on the UI thread and waits until it is up.
    void Open(const SAVEAS_REQUEST& request, bool withResult = true)
    {
        // The result is reset and its name set to a sentinel. A record that Cancel or a refused OK
        // left alone can then be told apart from one the dialog filled.
        result = SAVEAS_RESULT{};
        result.fileName = u"untouched";
        // When withResult is false the dialog gets a null result pointer. The last Cancel test
        // shows what that changes: default title, no name row, and OK never ending the dialog.
        dialog = std::make_unique<CDlgSaveAs>(request, withResult ? &result : nullptr);
        running = true;
        // Run is modal and blocks the UI thread, so it is posted rather than called. rc and
        // running are written on the UI thread and read on the test thread, which is why both are
        // atomics.
        ui.Post([this] {
            rc = dialog->Run(nullptr);
            running = false;
        });
        // WaitIdle lets the modal loop create the window. A zero handle means the dialog never
        // came up.
        robot.WaitIdle();
        handle = ui.Call([&] { return dialog->Handle(); });
        ASSERT_NE(handle, 0u);
    }
    // The filter holds description|pattern pairs separated by '|'. Several patterns for one
    // description are joined with ';'.
    static SAVEAS_REQUEST Save(std::u16string name, std::u16string filter = u"视频|*.mp4;*.avi|所有文件|*.*")
    {
        SAVEAS_REQUEST r;
        r.mode = kSaveAsModeSaveFile;
        r.filter = std::move(filter);
        r.defaultName = std::move(name);
        return r;
    }
    // capacity caps how many chosen entries OK returns. For example, capacity 2 with five files
    // selected returns two of them.
    static SAVEAS_REQUEST OpenFiles(bool multi, int capacity)
    {
        SAVEAS_REQUEST r;
        r.mode = kSaveAsModeOpen;
        r.multiSelect = multi;
        r.capacity = capacity;
        r.filter = u"视频|*.mp4|所有文件|*.*";
        return r;
    }
    Window* Item(int id) { return dialog->Item(id); }
    Rect ScreenRectOf(int id)
    {
        // An unknown control id yields an empty rect instead of a null dereference.
        return ui.Call([&] { return Item(id) ? Item(id)->WindowRect() : Rect{}; });
    }
    bool OkEnabled()
    {
        return ui.Call([&] { return Item(gui::kIdOk)->IsEnabled(); });
    }
    // The computer list's row of a name.
    int RowOf(const std::u16string& name)
    {
        // Searches the rows by their text and returns -1 when a name is absent or filtered out.
        // Tests use -1 to prove that a row is hidden.
        return ui.Call([&] {
            auto& list = dialog->ComputerView().List();
            for (int i = 0; i < list.ItemCount(); ++i)
                if (list.GetItemText(i) == name)
                    return i;
            return -1;
        });
    }
    Point RowPoint(const std::u16string& name)
    {
        // A name that is not found records a failure, but a point is still computed for row -1.
        int row = RowOf(name);
        EXPECT_GE(row, 0) << Utf16ToUtf8(name);
        return ui.Call([&] {
            auto& list = dialog->ComputerView().List();
            Rect r = list.GetItemRect(row);
            // Takes x 40 inside the list at the row's vertical centre and converts it to screen
            // coordinates for the robot.
            return list.ClientToScreen(Point{40, (r.top + r.bottom) / 2});
        });
    }
    void SetName(const std::u16string& name)
    {
        ui.Call([&] { Item(CDlgSaveAs::kIdNameEdit)->SetText(name); });
    }
    std::u16string Name()
    {
        return ui.Call([&] { return Item(CDlgSaveAs::kIdNameEdit)->Text(); });
    }
    void ClickOk()
    {
        // OK's enabled state is refreshed by a check that runs every kCheckPeriodMs on the stepped
        // clock. Advancing one full period first means a click right after a selection change does
        // not meet a button that is still stale.
        robot.AdvanceTime(CDlgSaveAs::kCheckPeriodMs);
        robot.Click(Robot::CenterOf(ui.Call([&] { return Item(gui::kIdOk)->Handle(); })));
    }
    std::vector<std::u16string> TakeMessages()
    {
        std::lock_guard g(mu);
        // exchange empties the list under the lock, so each check sees only the messages raised
        // since the previous one.
        return std::exchange(messages, {});
    }
    std::u16string Setting(const char16_t* key)
    {
        return CEVDSqliteDb::Instance().GetSetting(kSecEvd, key, true);
    }

    // Members are destroyed in reverse order, so the sandbox outlives the UI thread and the
    // dialog.
    vel::test::Sandbox box;
    UiThread ui;
    std::unique_ptr<CDlgSaveAs> dialog;
    SAVEAS_RESULT result;
    WindowHandle handle = 0;
    std::atomic<int> rc{-2};
    std::atomic<bool> running{false};
    std::mutex mu;
    std::vector<std::u16string> messages;
};

} // namespace

// For each mode this test checks the title, which optional rows are shown, and the pixel layout of
// the buttons, rows and view, each measured from the skin's client rect.
TEST_F(SaveAsDialog, RowsAndLayoutFollowTheMode)
{
    struct Case
    {
        const char* what;
        SAVEAS_REQUEST request;
        bool nameRow, typeRow;
        const char16_t* title;
    } cases[] = {
        {"save a file with a name and types", Save(u"clip.mp4"), true, true, u"保存"},
        {"save a file without a name", Save(u""), false, true, u"保存"},
        {"open with types", OpenFiles(false, 1), false, true, u"浏览"},
        {"choose a folder, no types",
         [] {
             SAVEAS_REQUEST r;
             r.mode = kSaveAsModeChooseFolder;
             r.title = u"选择目录";
             return r;
         }(),
         false, false, u"选择目录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.request);
        EXPECT_EQ(ui.Call([&] { return dialog->Text(); }), c.title);
        EXPECT_EQ(ui.Call([&] { return dialog->NameRowShown(); }), c.nameRow);
        EXPECT_EQ(ui.Call([&] { return dialog->TypeRowShown(); }), c.typeRow);
        for (int id : {CDlgSaveAs::kIdNameEdit, CDlgSaveAs::kIdNameLabel})
            EXPECT_EQ(ui.Call([&] { return Item(id)->IsVisible(); }), c.nameRow) << id;
        for (int id : {CDlgSaveAs::kIdTypeCombo, CDlgSaveAs::kIdTypeLabel})
            EXPECT_EQ(ui.Call([&] { return Item(id)->IsVisible(); }), c.typeRow) << id;

        // Buttons at the bottom right: Cancel 14 from the right and 20 from
        // the bottom of the skin's client, OK 20 to its left.
        Rect client = ui.Call([&] {
            // The skin's client rect is given in window coordinates. Offsetting it by the client
            // origin inside the window makes it client-relative before it is converted to the
            // screen.
            Rect ci = dialog->ClientRectInWindow();
            return dialog->ClientToScreen(dialog->Skin().ClientRect().Offset(-ci.left, -ci.top));
        });
        Rect ok = ScreenRectOf(gui::kIdOk), cancel = ScreenRectOf(gui::kIdCancel);
        EXPECT_EQ(client.right - cancel.right, 14);
        EXPECT_EQ(client.bottom - cancel.bottom, 20);
        EXPECT_EQ(cancel.left - ok.right, 20);
        EXPECT_EQ(ok.top, cancel.top);
        // top follows the upper edge of the lowest row stacked so far, starting at the buttons.
        // Each row above is measured against it.
        int top = cancel.top;
        if (c.typeRow) {
            Rect combo = ScreenRectOf(CDlgSaveAs::kIdTypeCombo),
                 label = ScreenRectOf(CDlgSaveAs::kIdTypeLabel);
            // The label ends at x 196 and its control starts at x 200, so there is a 4-pixel gap;
            // the name edit starts at the same x 200.
            EXPECT_EQ(label.right - client.left, 196);
            EXPECT_EQ(combo.left - client.left, 200);
            EXPECT_EQ(client.right - combo.right, 8);
            // The type row sits 14 pixels above the buttons when a name row is shown and 10 pixels
            // when it stands alone.
            EXPECT_EQ(cancel.top - combo.bottom, c.nameRow ? 14 : 10);
            top = combo.top;
        }
        if (c.nameRow) {
            Rect edit = ScreenRectOf(CDlgSaveAs::kIdNameEdit);
            EXPECT_EQ(top - edit.bottom, 14) << "the name row above the type row";
            EXPECT_EQ(edit.left - client.left, 200);
            top = edit.top;
        }
        Rect view = ui.Call([&] { return dialog->ClientToScreen(dialog->ViewArea()); });
        // The view fills the client area from its top down to 10 pixels above the highest row,
        // less 1 pixel on each side. The computer view window matches that area exactly.
        EXPECT_EQ(top - view.bottom, 10);
        EXPECT_EQ(view.top, client.top);
        EXPECT_EQ(view.left - client.left, 1);
        EXPECT_EQ(client.right - view.right, 1);
        EXPECT_EQ(ui.Call([&] { return dialog->ComputerView().WindowRect(); }), view);
        // For the default name clip.mp4 only the stem clip is selected, so typing replaces it and
        // the extension stays.
        if (c.nameRow) {
            // The stem is selected, ready to be typed over.
            EXPECT_EQ(
                ui.Call([&] { return static_cast<Edit*>(Item(CDlgSaveAs::kIdNameEdit))->SelectedText(); }),
                u"clip");
            Keep("SaveAsDialog.save");
        }
        // Escape has to end the modal run with kIdCancel before the next case opens another dialog
        // on the same fixture.
        robot.Key(kVkEscape);
        EXPECT_FALSE(running);
        EXPECT_EQ(rc, gui::kIdCancel);
    }
}

TEST_F(SaveAsDialog, TypeListPreselectsAndFiltersTheComputerList)
{
    SAVEAS_REQUEST r = OpenFiles(false, 1);
    // The middle pair has an empty description and is dropped. filterSelected matches by
    // description, so All lands at index 1 of the two entries that remain.
    r.filter = u"Video|*.mp4||*.txt|All|*.*";
    r.filterSelected = u"All";
    Open(r);
    auto combo = [&] { return static_cast<ComboBox*>(Item(CDlgSaveAs::kIdTypeCombo)); };
    EXPECT_EQ(ui.Call([&] { return combo()->Count(); }), 2) << "the pair without a description is left out";
    EXPECT_EQ(ui.Call([&] { return combo()->GetLBText(0); }), u"Video");
    EXPECT_EQ(ui.Call([&] { return combo()->GetCurSel(); }), 1);
    EXPECT_GE(RowOf(u"notes.txt"), 0) << "All lists every file";
    // Choosing Video filters the list as the user would: open the box, pick.
    robot.Click(Robot::CenterOf(ui.Call([&] { return combo()->Handle(); })));
    robot.Key(kVkUp);
    robot.Key(kVkReturn);
    EXPECT_EQ(ui.Call([&] { return combo()->GetCurSel(); }), 0);
    EXPECT_EQ(ui.Call([&] { return dialog->ComputerView().TypeFilter(); }), u"*.mp4;");
    EXPECT_EQ(RowOf(u"notes.txt"), -1);
    EXPECT_GE(RowOf(u"a.mp4"), 0);
}

// In a multi-select open dialog, OK follows the selection only when the periodic check runs.
// Folders alone leave it disabled, and any file enables it.
TEST_F(SaveAsDialog, OkFollowsTheChoiceOnTheTwoHundredMillisecondCheck)
{
    Open(OpenFiles(true, 5));
    EXPECT_FALSE(OkEnabled());
    struct Step
    {
        const char* what;
        std::vector<const char16_t*> select; // first click, then Ctrl+clicks
        bool enabled;
    } steps[] = {
        {"a folder only", {u"sub"}, false},     {"two folders", {u"sub", u"sub2"}, false},
        {"a file", {u"a.mp4"}, true},           {"a folder and a file", {u"sub", u"b.mp4"}, true},
        {"back to a folder", {u"sub2"}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // before holds the state left by the previous step. It shows that the clicks alone change
        // nothing until the check period has passed.
        bool before = OkEnabled();
        for (size_t i = 0; i < s.select.size(); ++i) {
            // The first name is a plain click that replaces the selection. Later names are clicked
            // with Ctrl held and added to it.
            if (i == 0) {
                robot.Click(RowPoint(s.select[i]));
            } else {
                robot.KeyDown(kVkControl);
                robot.Click(RowPoint(s.select[i]));
                robot.KeyUp(kVkControl);
            }
        }
        // With a 200 ms period, the state stays unchanged at 199 ms after the clicks and updates
        // at 200 ms.
        robot.AdvanceTime(CDlgSaveAs::kCheckPeriodMs - 1);
        EXPECT_EQ(OkEnabled(), before) << "nothing changes before the check runs";
        robot.AdvanceTime(1);
        EXPECT_EQ(OkEnabled(), s.enabled);
        robot.AdvanceTime(1000); // no double click across steps
    }
}

// Capacity 2 with the folder sub and five files clicked in the order e, b, a, c, d returns a and
// b. In the computer view this is list order, not click order, and the folder is skipped.
TEST_F(SaveAsDialog, OpenReturnsTheChosenFilesUpToTheCapacity)
{
    Open(OpenFiles(true, 2));
    robot.Click(RowPoint(u"sub"));
    for (auto name : {u"e.mp4", u"b.mp4", u"a.mp4", u"c.mp4", u"d.mp4"}) {
        robot.KeyDown(kVkControl);
        robot.Click(RowPoint(name));
        robot.KeyUp(kVkControl);
    }
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(rc, gui::kIdOk);
    // Each item holds the view (1 for the computer), the node id (-1 outside the library), the
    // full path and a folder flag, false for files.
    std::vector<SAVEAS_ITEM> want{{1, -1, u"D:\\work\\a.mp4", false}, {1, -1, u"D:\\work\\b.mp4", false}};
    EXPECT_EQ(result.items, want) << "the folder skipped, the first two files in list order";
    EXPECT_EQ(Setting(kKeyLastOpenWnd), u"1");
    EXPECT_EQ(Setting(kKeyLastOpenComputer), u"D:\\work");
}

// One dialog serves every case. Each refused OK leaves it running with exactly one message, and
// the final name completes it.
TEST_F(SaveAsDialog, SaveChecksTheNameAndNeverOverwrites)
{
    struct Case
    {
        const char16_t* typed;
        const char16_t* message; // "" completes
        const char16_t* shown;   // the edit afterwards
    } cases[] = {
        {u"", kMsgNameEmpty, u""},
        {u"   ", kMsgNameEmpty, u"   "},
        {u"a/b", kMsgNameBadChars, u"a/b"},
        {u"x.y\\z", kMsgNameBadChars, u"x.y\\z"},
        {u"what?", kMsgNameBadChars, u"what?"},
        {u"old", kMsgFileExists, u"old.mp4"},
        {u"OLD.MP4", kMsgFileExists, u"OLD.MP4"},
        {u"report", u"", nullptr},
    };
    // The existing file's contents are kept here to prove afterwards that they never changed.
    const std::string before = fs::ReadFile(u"D:\\work\\old.mp4").value_or("");
    Open(Save(u"clip.mp4"));
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.typed));
        SetName(c.typed);
        ClickOk();
        std::vector<std::u16string> want;
        // An empty message means this case should complete, so running must be false exactly then.
        if (*c.message)
            want.push_back(c.message);
        EXPECT_EQ(TakeMessages(), want);
        // ASSERT stops the loop if the dialog ended early, because later cases need it still open.
        ASSERT_EQ(running, *c.message != 0);
        if (running) {
            EXPECT_EQ(Name(), c.shown);
        }
        // A second passes on the stepped clock before the next case, keeping consecutive OK clicks
        // apart.
        robot.AdvanceTime(1000);
    }
    EXPECT_EQ(rc, gui::kIdOk);
    // The stored name carries the extension of the selected type and the type's description. The
    // target is the shown folder D:\work with the folder flag set, and no file is created.
    EXPECT_EQ(result.fileName, u"report.mp4");
    EXPECT_EQ(result.fileType, u"视频");
    EXPECT_EQ(result.target, (SAVEAS_ITEM{1, -1, u"D:\\work", true}));
    EXPECT_EQ(fs::ReadFile(u"D:\\work\\old.mp4").value_or(""), before) << "never overwritten";
    EXPECT_FALSE(fs::Exists(u"D:\\work\\report.mp4")) << "the dialog only names the file";
    EXPECT_EQ(Setting(kKeyLastSaveWnd), u"1");
    EXPECT_EQ(Setting(kKeyLastSaveComputer), u"D:\\work");
}

TEST_F(SaveAsDialog, SaveWithoutATypeOrAFolderSaysWhatIsMissing)
{
    // Enter in the name edit asks for OK whatever the button's state.
    auto enterInName = [&] {
        // Each call first lets a full check period pass, then sends Return to the focused edit and
        // waits so the presenter has run before messages are read.
        robot.AdvanceTime(CDlgSaveAs::kCheckPeriodMs);
        ui.Call([&] { Item(CDlgSaveAs::kIdNameEdit)->SetFocus(); });
        robot.Key(kVkReturn);
        robot.WaitIdle();
    };
    // The type list's selection taken away.
    Open(Save(u"clip"));
    // With no type selected, a save has nothing to build the extension from, and the dialog asks
    // for a type instead of closing.
    ui.Call([&] { static_cast<ComboBox*>(Item(CDlgSaveAs::kIdTypeCombo))->SetCurSel(-1); });
    enterInName();
    EXPECT_EQ(TakeMessages(), std::vector<std::u16string>{kMsgChooseType});
    ASSERT_TRUE(running);
    robot.Key(kVkEscape);
    robot.WaitIdle();
    ASSERT_FALSE(running);

    // The library's root level with nothing selected: no folder to save in.
    // OK stays disabled; the command child's OK (code 7) still asks.
    Open(Save(u"clip"));
    // The library view at its root level with nothing selected offers no folder to save into.
    ui.Call([&] { dialog->ShowView(kSaveAsViewLibrary); });
    robot.AdvanceTime(CDlgSaveAs::kCheckPeriodMs);
    EXPECT_FALSE(OkEnabled());
    ui.Call([&] {
        // The notification comes from the command child with code 7, and the dialog treats it as
        // OK even though the OK button is disabled. It answers with the choose-folder message and
        // leaves the result untouched.
        NotifyHeader nm{0, uintptr_t(CDlgSaveAs::kCommandChildId), 7};
        dialog->Send(kWmNotify, WParam(CDlgSaveAs::kCommandChildId), LParam(&nm));
    });
    EXPECT_EQ(TakeMessages(), std::vector<std::u16string>{kMsgChooseFolder});
    EXPECT_TRUE(running);
    EXPECT_EQ(result.fileName, u"untouched");
}

// In folder mode the list holds folders only. A selected row, sub2, overrides the shown folder
// D:\work as the target, and that path is also what gets remembered.
TEST_F(SaveAsDialog, ASelectedFolderRowIsTheTarget)
{
    SAVEAS_REQUEST r;
    r.mode = kSaveAsModeChooseFolder;
    Open(r);
    EXPECT_EQ(RowOf(u"a.mp4"), -1) << "folders only";
    robot.Click(RowPoint(u"sub2"));
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(result.target, (SAVEAS_ITEM{1, -1, u"D:\\work\\sub2", true}));
    EXPECT_EQ(result.fileName, u"") << "no name in folder mode";
    EXPECT_EQ(Setting(kKeyLastSaveComputer), u"D:\\work\\sub2");
}

TEST_F(SaveAsDialog, CancelAndAMissingResultLeaveEverythingAsItWas)
{
    // Cancel: the result as it was, nothing remembered.
    CEVDSqliteDb::Instance().SetSetting(kSecEvd, kKeyLastSaveComputer, u"D:\\work\\sub", false, true);
    Open(Save(u"clip.mp4"));
    SetName(u"fresh");
    robot.Click(Robot::CenterOf(ui.Call([&] { return Item(gui::kIdCancel)->Handle(); })));
    EXPECT_FALSE(running);
    EXPECT_EQ(rc, gui::kIdCancel);
    EXPECT_EQ(result.fileName, u"untouched");
    EXPECT_EQ(Setting(kKeyLastSaveComputer), u"D:\\work\\sub");

    // Without a result record: defaults (no name row), and OK never ends it.
    SAVEAS_REQUEST r = Save(u"clip.mp4");
    // Without a result record the requested title is ignored and the dialog falls back to its
    // default title.
    r.title = u"不读";
    Open(r, false);
    EXPECT_EQ(ui.Call([&] { return dialog->Text(); }), u"保存");
    EXPECT_FALSE(ui.Call([&] { return dialog->NameRowShown(); }));
    robot.AdvanceTime(CDlgSaveAs::kCheckPeriodMs);
    // OK is enabled because a folder is shown, yet neither a click nor Return ends a dialog that
    // has no result record.
    EXPECT_TRUE(OkEnabled()) << "a folder is shown";
    ClickOk();
    EXPECT_TRUE(running);
    robot.Key(kVkReturn);
    EXPECT_TRUE(running);
    // The caption's close button ends it as Cancel.
    Point close = ui.Call([&] {
        // The close button's rect comes from the skin's close anchor, resolved against the
        // window's size and offset to the window's screen position.
        Rect wr = dialog->WindowRect();
        const _ZB_ANCHOR* a = dialog->Skin().GetAnchors().Find(kZBAnchorClose);
        Rect at = ZBResolveRect(a->rect, wr.Width(), wr.Height());
        return Point{wr.left + (at.left + at.right) / 2, wr.top + (at.top + at.bottom) / 2};
    });
    robot.Click(close);
    EXPECT_FALSE(running);
    EXPECT_EQ(rc, gui::kIdCancel);
}

TEST_F(SaveAsDialog, TheDialogDrawsItsViewTabsReadably)
{
    Open(Save(u"clip.mp4"));
    EXPECT_EQ(ui.Call([&] { return dialog->CurrentView(); }), kSaveAsViewComputer);
    // Reads pixels from the composited headless screen.
    auto pixel = [&](Point p) { return gfx::ColorOfPixel(Screen::PixelAt(p)); };
    auto tabScreen = [&](int anchor) {
        return ui.Call([&] {
            Rect wr = dialog->WindowRect();
            return dialog->TabRect(anchor).Offset(wr.left, wr.top);
        });
    };
    Rect computer = tabScreen(CDlgSaveAs::kAnchorComputer), library = tabScreen(CDlgSaveAs::kAnchorLibrary);
    // The current tab is light grey; its text is dark enough to read there.
    EXPECT_EQ(pixel({computer.left + 3, computer.top + 3}), CDlgSaveAs::kTabBack);
    EXPECT_NE(pixel({library.left + 3, library.top + 3}), CDlgSaveAs::kTabBack);
    // Sums RGB over the tab, starting 40 pixels in (18 + 20 + 2), and keeps the minimum. A result
    // below 330 means at least one pixel averages under 110 per channel.
    auto darkest = [&](Rect r) {
        int best = 255 * 3;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left + 18 + 20 + 2; x < r.right; ++x) {
                gfx::Color c = pixel({x, y});
                best = std::min(best, int(gfx::RedOf(c)) + gfx::GreenOf(c) + gfx::BlueOf(c));
            }
        return best;
    };
    EXPECT_LT(darkest(computer), 3 * 110) << "readable text on the grey tab";
    // The line under the caption.
    int lineY = ui.Call([&] {
        // The last pixel row of the caption is the window top, plus the skin's top band offset,
        // plus the caption height, minus one.
        return dialog->WindowRect().top + dialog->Skin().TopBand().top + dialog->Skin().GetCaptionHeight() -
               1;
    });
    Rect wr = ui.Call([&] { return dialog->WindowRect(); });
    EXPECT_EQ(pixel({wr.left + 5, lineY}), CDlgSaveAs::kCaptionLine);
    Keep("SaveAsDialog.tabs-computer");

    // Hovering the other tab lights it too; a click switches the view.
    robot.MoveTo({library.left + 5, library.top + 10});
    EXPECT_EQ(pixel({library.left + 3, library.top + 3}), CDlgSaveAs::kTabBack);
    robot.Click({library.left + 5, library.top + 10});
    EXPECT_EQ(ui.Call([&] { return dialog->CurrentView(); }), kSaveAsViewLibrary);
    EXPECT_FALSE(ui.Call([&] { return dialog->ComputerView().IsVisible(); }));
    robot.MoveTo({wr.left + 20, wr.bottom - 10});
    EXPECT_NE(pixel({computer.left + 3, computer.top + 3}), CDlgSaveAs::kTabBack);
    EXPECT_EQ(pixel({library.left + 3, library.top + 3}), CDlgSaveAs::kTabBack);
    robot.Click({computer.left + 5, computer.top + 10});
    EXPECT_EQ(ui.Call([&] { return dialog->CurrentView(); }), kSaveAsViewComputer);
    EXPECT_TRUE(ui.Call([&] { return dialog->ComputerView().IsVisible(); }));
}

namespace {

// The same dialog over a small library: a case with a folder of videos.
class SaveAsLibrary : public SaveAsDialog
{
protected:
    // Adds a library rooted at D:\VelCaseLib with one case, a folder, a subfolder and three videos
    // under the folder, each with a file on disk.
    void SetUp() override
    {
        SaveAsDialog::SetUp();
        vel::evd::test::SetLibraryRoot(u"D:\\VelCaseLib");
        caseId = Add(0, u"交通事故", kKindCase, u"2026-03-01 08:00:00.000");
        folderId = Add(caseId, u"现场", kKindFolder);
        subId = Add(folderId, u"补充", kKindFolder);
        for (auto name : {u"v1.mp4", u"v2.mp4", u"v3.mp4"}) {
            videos.push_back(Add(folderId, name, kKindVideo));
            vel::evd::test::WriteNodeFile(videos.back(), "video");
        }
        // The subfolder holds no files, so its directory is created explicitly.
        fs::CreateDirectoryChain(NodePath(subId, true, true));
    }
    int32_t Add(int32_t parent, const std::u16string& name, int32_t kind, const std::u16string& created = {})
    {
        return vel::evd::test::AddLibraryNode(parent, name, kind, created);
    }
    CLocalCaseWnd& Pane() { return *dialog->LibraryView().CasePane(); }
    CListCtrlCase& List() { return Pane().CaseList(); }
    // Waits for the library list's rows.
    void Settle()
    {
        // The case list loads its rows and details asynchronously. This polls in real time for up
        // to 20 seconds and carries on without failing if the deadline passes.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto busy = [&] { return ui.Call([&] { return List().DetailBusy() || !List().LoadFinished(); }); };
        do {
            robot.WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (busy() && std::chrono::steady_clock::now() < until);
        robot.WaitIdle();
    }
    void OpenLibrary(const SAVEAS_REQUEST& r)
    {
        Open(r);
        Settle();
    }
    static SAVEAS_REQUEST At(SAVEAS_REQUEST r, int32_t node)
    {
        // Makes the dialog start in view 2, the library, at the given node; 2 is the same value
        // the settings record for the library.
        r.start = {true, 2, node, {}};
        return r;
    }
    // A screen point on the name of a node's row (rows 62 high under a
    // 22-pixel header).
    Point NodePoint(int32_t id)
    {
        // Row 2, for example, lands at list top + 1 + 22 + 124 + 30. This holds only while the
        // list is not scrolled.
        return ui.Call([&] {
            int row = List().FindRowByNodeId(id);
            EXPECT_GE(row, 0) << id;
            Rect r = List().WindowRect();
            return Point{r.left + 30, r.top + 1 + 22 + 62 * row + 30};
        });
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

    int32_t caseId = -1, folderId = -1, subId = -1;
    std::vector<int32_t> videos;
};

} // namespace

TEST_F(SaveAsLibrary, OpenReturnsLibraryNodesAndRemembersTheFolderShown)
{
    // Opens at the folder, whose rows are the subfolder first and then the three videos.
    OpenLibrary(At(OpenFiles(true, 2), folderId));
    EXPECT_EQ(ui.Call([&] { return dialog->CurrentView(); }), kSaveAsViewLibrary);
    EXPECT_TRUE(ui.Call([&] { return dialog->LibraryView().IsVisible(); }));
    EXPECT_FALSE(ui.Call([&] { return dialog->ComputerView().IsVisible(); }));
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), folderId);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"补充", u"v1.mp4", u"v2.mp4", u"v3.mp4"}));
    Keep("SaveAsDialog.open-library");
    // A folder alone keeps OK disabled; a file enables it.
    robot.Click(NodePoint(subId));
    robot.AdvanceTime(1000);
    EXPECT_FALSE(OkEnabled());
    // Ctrl-clicking v3, v1, v2 returns v3 then v1. Unlike the computer view, the library keeps
    // selection order and cuts it at capacity.
    for (int i : {2, 0, 1}) {
        robot.KeyDown(kVkControl);
        robot.Click(NodePoint(videos[size_t(i)]));
        robot.KeyUp(kVkControl);
        // 600 ms between clicks keeps them apart as separate clicks.
        robot.AdvanceTime(600);
    }
    EXPECT_TRUE(OkEnabled());
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(rc, gui::kIdOk);
    ASSERT_EQ(result.items.size(), 2u) << "the capacity";
    EXPECT_EQ(result.items[0], (SAVEAS_ITEM{2, videos[2], NodePath(videos[2], false, true), false}))
        << "in the order of selection";
    EXPECT_EQ(result.items[1].id, videos[0]);
    // OK remembers the library view as "2" and the shown folder by its node id.
    EXPECT_EQ(Setting(kKeyLastOpenWnd), u"2");
    EXPECT_EQ(Setting(kKeyLastOpen), ToString16(folderId));
}

TEST_F(SaveAsLibrary, OpenWithCapacityTwoOfFiveSelectedTakesTheFirstTwoSelected)
{
    for (auto name : {u"v4.mp4", u"v5.mp4"}) {
        videos.push_back(Add(folderId, name, kKindVideo));
        vel::evd::test::WriteNodeFile(videos.back(), "video");
    }
    OpenLibrary(At(OpenFiles(true, 2), folderId));
    // Five rows do not fit: each is scrolled into view first.
    auto visiblePoint = [&](int32_t id) {
        int row = ui.Call([&] { return List().FindRowByNodeId(id); });
        ui.Call([&] { List().EnsureVisible(row); });
        robot.WaitIdle();
        return ui.Call([&] {
            Rect r = List().GetItem(row)->rect;
            return List().ClientToScreen(Point{r.left + 30, (r.top + r.bottom) / 2});
        });
    };
    // Selection order is v4, v2, v5, v1, v3, so capacity 2 returns videos[3] then videos[1].
    robot.Click(visiblePoint(videos[3]));
    robot.AdvanceTime(600);
    for (int i : {1, 4, 0, 2}) {
        robot.KeyDown(kVkControl);
        robot.Click(visiblePoint(videos[size_t(i)]));
        robot.KeyUp(kVkControl);
        robot.AdvanceTime(600);
    }
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems().size(); }), 5u);
    ClickOk();
    ASSERT_FALSE(running);
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].id, videos[3]);
    EXPECT_EQ(result.items[1].id, videos[1]);
}

// Without multiple selection, a Ctrl-click acts as a plain click and Ctrl+A selects nothing more.
// A double-click on a file ends the dialog with OK and one entry.
TEST_F(SaveAsLibrary, ADoubleClickedFileOpensAtOnceAndOneEntryWithoutMultipleSelection)
{
    OpenLibrary(At(OpenFiles(false, 5), folderId));
    robot.Click(NodePoint(videos[0]));
    robot.AdvanceTime(600);
    robot.KeyDown(kVkControl);
    robot.Click(NodePoint(videos[1]));
    robot.KeyUp(kVkControl);
    robot.AdvanceTime(600);
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems().size(); }), 1u) << "Ctrl acts as a plain click";
    robot.Key('A', kModCtrl);
    EXPECT_EQ(ui.Call([&] { return List().GetSelectedItems().size(); }), 1u) << "no select-all";
    robot.DoubleClick(NodePoint(videos[1]));
    ASSERT_FALSE(running);
    EXPECT_EQ(rc, gui::kIdOk);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].id, videos[1]);
}

TEST_F(SaveAsLibrary, SaveGoesIntoTheChosenFolderAndTheNextDialogOpensThere)
{
    // Opening at the case shows the folder as a row, and choosing that row makes it the target.
    OpenLibrary(At(Save(u"v1.mp4"), caseId));
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), caseId);
    // The folder row chosen in the case.
    robot.Click(NodePoint(folderId));
    robot.AdvanceTime(1000);
    EXPECT_TRUE(OkEnabled());
    SetName(u"v1");
    ClickOk();
    // v1 becomes v1.mp4, which already exists in the chosen folder, so OK is refused.
    EXPECT_EQ(TakeMessages(), std::vector<std::u16string>{kMsgFileExists}) << "v1.mp4 is there";
    SetName(u"v4");
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(result.target, (SAVEAS_ITEM{2, folderId, NodePath(folderId, true, true), true}));
    EXPECT_EQ(result.fileName, u"v4.mp4");
    EXPECT_EQ(Setting(kKeyLastSaveWnd), u"2");
    EXPECT_EQ(Setting(kKeyLastSave), ToString16(folderId));

    // The next save opens in the library at that folder, which is also the
    // target when no row is chosen.
    OpenLibrary(Save(u"v5.mp4"));
    EXPECT_EQ(ui.Call([&] { return dialog->CurrentView(); }), kSaveAsViewLibrary);
    EXPECT_EQ(ui.Call([&] { return Pane().ShownNode(); }), folderId);
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(result.target.id, folderId);
    EXPECT_EQ(result.fileName, u"v5.mp4");
}

TEST_F(SaveAsLibrary, ChoosingAFolderListsFoldersOnly)
{
    SAVEAS_REQUEST r;
    r.mode = kSaveAsModeChooseFolder;
    OpenLibrary(At(r, folderId));
    // In folder mode the library lists only the subfolder, and the selected subfolder becomes the
    // target with its folder flag set.
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"补充"});
    robot.Click(NodePoint(subId));
    ClickOk();
    ASSERT_FALSE(running);
    EXPECT_EQ(result.target, (SAVEAS_ITEM{2, subId, NodePath(subId, true, true), true}));
}
