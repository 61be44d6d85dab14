/*
 * Runs a gallery tool's walk and keeps its pictures. RunGallery reads --snapshots DIR and
 * --section NAME, loads the skin from this module's resources, makes every message box answer with
 * the setup's fixed value, and runs the optional prepare step. It then runs the body on a UI
 * thread with a robot, on a 1280x800 screen with a manual clock. Snap and Write save PNGs into the
 * output directory, while Check and Fail count failures, and any failure turns the exit code to 1.
 * The sync and main databases are closed after the body returns.
 */
#include "GalleryUtil.h"

#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Screen.h"
#include "platform/res/Resources.h"
#include "platform/x11/X11Backend.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vel::gallery {

namespace {

// The snapshot directory; empty until RunGallery reads --snapshots.
std::string g_out;
// Counts every Fail call; a non-zero count makes RunGallery return 1.
int g_failures = 0;

// The skin among the program's own resources.
constexpr uint32_t kSkinResourceId = 3002;

// A failed write counts as a failure; each written path is printed indented.
void Write(const char* name, const gfx::Bitmap& picture)
{
    std::string path = g_out + "/" + name + ".png";
    if (!gui::Screen::SavePng(picture, path)) {
        Fail("could not write %s\n", path.c_str());
        return;
    }
    std::printf("  %s\n", path.c_str());
}

} // namespace

const std::string& OutDir()
{
    return g_out;
}

void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    ++g_failures;
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Fail("  FAILED: %s\n", what);
}

void Snap(const char* name, const gfx::Rect& area)
{
    Write(name, gui::Screen::Composite(area));
}

void Snap(const char* name, gui::WindowHandle window)
{
    Write(name, gui::Screen::SnapshotWindow(window));
}

int RunGallery(int argc, char** argv, const GallerySetup& setup, const GalleryBody& body)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string section;
    // i + 1 < argc ignores a flag given as the last word, and a repeated flag takes the later
    // value.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--snapshots") == 0)
            g_out = argv[i + 1];
        if (std::strcmp(argv[i], "--section") == 0)
            section = argv[i + 1];
    }
    if (g_out.empty()) {
        std::fprintf(stderr, "usage: %s\n", setup.usage);
        return 2;
    }
    if (!ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), kSkinResourceId)) {
        std::fprintf(stderr, "the skin did not load\n");
        return 1;
    }
    const int32_t answer = setup.messageBoxAnswer;
    // Every message box gets the setup's fixed answer at once, so none of them waits for input
    // during the walk.
    evd::SetMessageBoxPresenter([answer](const evd::MessageBoxRequest&) { return answer; });
    if (setup.prepare && !setup.prepare())
        return 1;
    gui::UseManualClock(true);
    gui::Screen::SetScreenSize({1280, 800});
    // Asked for a display: the same walk shows there as real windows.
    if (const char* backend = std::getenv("VEL_BACKEND"); backend && std::strcmp(backend, "x11") == 0)
        std::printf("%s\n", x11::ChooseBackend() == x11::BackendChoice::kX11
                                ? "Shown as real windows on the display."
                                : "No display: the headless screen.");
    {
        // The UiThread and Robot live only for the body and are destroyed before the databases
        // close.
        gui::UiThread ui;
        gui::Robot robot;
        body(ui, robot, section);
    }
    evd::CEVDSyncDb::Instance().Close();
    evd::CEVDSqliteDb::Instance().Close();
    return g_failures ? 1 : 0;
}

} // namespace vel::gallery
