// uigallery: the control gallery. It walks through the controls with the
// robot and keeps a snapshot of each step, so people can look at them; on
// the headless screen, or, with VEL_BACKEND=x11 and a display, shown there
// as a real window while the robot drives it:
//
//   uigallery [--snapshots DIR]
//
// Exit status 0 when every step did what it should.

#include "Gallery.h"

#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/Clock.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/x11/X11Backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vel::gui;
using namespace vel::gallery;

namespace {

// Counts failed checks across all steps; main turns a non-zero count into exit status 1.
int g_failures = 0;

// Prints one ok/FAIL line per step and never stops the run, so later steps still execute after a
// failure.
void Check(bool ok, const char* what)
{
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++g_failures;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = "uigallery-snapshots";
    // Any argument other than a complete "--snapshots DIR" pair ends the program with status 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--snapshots") && i + 1 < argc)
            dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: uigallery [--snapshots DIR]\n");
            return 2;
        }
    }
    // The clock is switched to manual before any window exists, so the robot's AdvanceTime calls
    // below decide when delays such as hover and tooltip times run out.
    UseManualClock(true);
    Screen::SetScreenSize({1024, 700});
    if (const char* backend = std::getenv("VEL_BACKEND"); backend && !std::strcmp(backend, "x11")) {
        bool real = vel::x11::ChooseBackend() == vel::x11::BackendChoice::kX11;
        std::printf("%s\n",
                    real ? "Shown as a real window on the display." : "No display: the headless screen.");
    }
    Robot robot;
    // Stays -1 unless DoModal returns, so a dialog that never closes fails the final check.
    int result = -1;
    {
        UiThread ui;
        GalleryDialog dlg;
        // DoModal runs on the UI thread; this thread only drives input through the robot and waits
        // for the UI to go idle.
        ui.Post([&] { result = dlg.DoModal(nullptr); });
        robot.WaitIdle();
        // By default only the dialog is saved; whole-screen shots are needed where a drop list,
        // menu, tooltip or second dialog lies outside it.
        auto save = [&](const char* name, bool wholeScreen = false) {
            std::string path = dir + "/" + name;
            bool ok = wholeScreen ? Screen::SaveScreen(path) : Screen::SaveWindow(dlg.Handle(), path);
            std::printf("  wrote %s%s\n", path.c_str(), ok ? "" : " (failed)");
        };
        std::printf("The gallery dialog \"%s\" is open.\n", vel::Utf16ToUtf8(dlg.Text()).c_str());
        save("gallery.png");

        std::printf("Typing a case name, selecting a word with the keyboard:\n");
        robot.Click(Robot::CenterOf(dlg.name.Handle()));
        robot.Text(u"盗窃案 现场");
        robot.Key(kVkLeft, kModShift | kModCtrl);
        Check(dlg.name.Text() == u"盗窃案 现场", "the edit holds the typed text");
        Check(dlg.name.SelectedText() == u"现场", "Ctrl+Shift+Left selected the last word");
        save("gallery-edit.png");

        std::printf("Choosing a kind in the owner-drawn combo box:\n");
        robot.Click(Robot::CenterOf(dlg.kind.Handle()));
        Check(dlg.kind.GetDroppedState(), "the list dropped down");
        save("gallery-combo.png", true);
        if (Window* drop = dlg.kind.DropList()) {
            Rect item = static_cast<ListBox*>(drop)->GetItemRect(2);
            robot.Click(Robot::CenterOfClientRect(drop->Handle(), item));
        }
        Check(dlg.kind.GetCurSel() == 2 && !dlg.kind.GetDroppedState(),
              "\"图片\" chosen and the list closed");

        std::printf("Opening the tree down to a case and selecting it:\n");
        // The year's rectangle is read before the double-click, but the case's rectangle is read
        // after it, so it reflects the tree once the year is opened.
        Rect year = dlg.tree.GetItemRect(dlg.yearItem, true);
        robot.DoubleClick(Robot::CenterOfClientRect(dlg.tree.Handle(), year));
        Rect theCase = dlg.tree.GetItemRect(dlg.caseItem, true);
        // Moves the manual clock on by 600 ms between the double-click and the click on the case.
        robot.AdvanceTime(600);
        robot.Click(Robot::CenterOfClientRect(dlg.tree.Handle(), theCase));
        Check(dlg.tree.GetSelectedItem() == dlg.caseItem, "\"盗窃案\" is selected");
        save("gallery-tree.png");

        std::printf("A command from a sub-menu of the popup menu:\n");
        robot.Click(Robot::CenterOf(dlg.menuButton.Handle()));
        // menus[0] is the popup; hovering its item 3 for HoverTime opens a second menu window,
        // which is why the list is fetched again before clicking item 2 of menus[1].
        auto menus = OpenMenuWindows();
        if (!menus.empty()) {
            robot.MoveTo(Robot::CenterOfClientRect(0, MenuItemScreenRect(menus[0], 3)));
            robot.AdvanceTime(HoverTime());
            menus = OpenMenuWindows();
            save("gallery-menu.png", true);
            if (menus.size() > 1)
                robot.Click(Robot::CenterOfClientRect(0, MenuItemScreenRect(menus[1], 2)));
        }
        // If either menu window is missing, no command is sent and this check fails.
        Check(dlg.lastMenuCommand == kCmdDetails, "\"详细信息\" came back from the sub-menu");

        std::printf("A tooltip after resting on the owner-drawn button:\n");
        robot.MoveTo(Robot::CenterOf(dlg.ownerDrawn.Handle()));
        // Rests exactly the tooltip's initial delay before checking that it shows.
        robot.AdvanceTime(dlg.tips.DelayTime(kTtdtInitial));
        Check(dlg.tips.IsShown(), "the tip shows");
        save("gallery-tooltip.png", true);
        robot.MoveTo(Robot::CenterOf(dlg.list.Handle()));
        Check(!dlg.tips.IsShown(), "and hides when the pointer leaves");

        std::printf("The file-open dialog on a folder of case files, in columns:\n");
        {
            const std::u16string folder = u"C:\\案件资料";
            vel::fs::CreateDirectoryChain(folder + u"\\现场照片");
            // Six files, filled with zero bytes up to the listed sizes, plus the subfolder, give
            // the seven entries checked below; the 9,600,000-byte video is the largest.
            const std::pair<const char16_t*, size_t> files[] = {
                {u"监控录像 01.mp4", 4'200'000}, {u"监控录像 02.mp4", 1'800'000}, {u"现场图.jpg", 350'000},
                {u"询问笔录.doc", 48'000},       {u"案情摘要.txt", 2'100},        {u"车辆.avi", 9'600'000}};
            for (auto& [name, size] : files)
                vel::fs::WriteFile(folder + u"\\" + name, std::string(size, '\0'));
            robot.Click(Robot::CenterOf(dlg.openFile.Handle()));
            WindowHandle openHandle = GetActiveWindow();
            // Window lookups and control calls go through ui.Call so they run on the UI thread
            // while the robot works from this one.
            FileOpenDialog* open =
                ui.Call([&] { return dynamic_cast<FileOpenDialog*>(Window::FromHandle(openHandle)); });
            Check(open != nullptr, "the file-open dialog is up");
            if (open) {
                ui.Call([&] {
                    open->TypeCombo().SetCurSel(1);
                    // Changing the selection alone does not notify the dialog, so the
                    // selection-change command is sent as the combo box would send it.
                    open->Send(kWmCommand, MakeWParam(FileOpenDialog::kIdType, kCbnSelChange), 0);
                    open->Navigate(folder);
                });
                robot.WaitIdle();
                Check(ui.Call([&] { return open->Entries().size(); }) == 7u,
                      "a folder and six files are listed");
                ListView& list = open->List();
                // Row 1 is clicked and row 2 Shift-clicked, so exactly two rows end up selected.
                robot.Click(Robot::CenterOfClientRect(list.Handle(),
                                                      ui.Call([&] { return list.SubItemRect(1, 0); })));
                robot.KeyDown(kVkShift);
                robot.Click(Robot::CenterOfClientRect(list.Handle(),
                                                      ui.Call([&] { return list.SubItemRect(2, 0); })));
                robot.KeyUp(kVkShift);
                Check(ui.Call([&] { return list.SelectedCount(); }) == 2, "two files selected with Shift");
                save("gallery-fileopen.png", true);
                Rect sizeHeader = ui.Call([&] { return list.HeaderItemRect(1); });
                // The two header clicks sort by size and then reverse that order; the check
                // expects entry 1 to be the largest file, 车辆.avi.
                robot.Click(Robot::CenterOfClientRect(list.Handle(), sizeHeader));
                robot.Click(Robot::CenterOfClientRect(list.Handle(), sizeHeader));
                Check(ui.Call([&] { return open->Entries().at(1); }) == u"车辆.avi",
                      "a second click on \"大小\" puts the largest file first");
                std::string path = dir + "/gallery-columnlist.png";
                bool ok = Screen::SaveWindow(list.Handle(), path);
                std::printf("  wrote %s%s\n", path.c_str(), ok ? "" : " (failed)");
                robot.Key(kVkEscape);
                // Escape should hand activation back to the gallery dialog.
                Check(GetActiveWindow() == dlg.Handle(), "Escape closes it");
            }
        }

        std::printf("The dialog made translucent (a layered window):\n");
        robot.Click(Robot::CenterOf(dlg.fade.Handle()));
        save("gallery-layered.png", true);

        // OK ends the modal loop; leaving the block then ends the UI thread before the result is
        // checked.
        robot.Click(Robot::CenterOf(dlg.ok.Handle()));
        robot.WaitIdle();
    }
    Check(result == kIdOk, "the dialog ended with OK");
    std::printf("%s\n", g_failures ? "Some steps failed." : "Every step did what it should.");
    return g_failures ? 1 : 0;
}
