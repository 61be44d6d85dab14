#pragma once
// What the library's demo galleries share. A gallery runs the library's
// windows on the headless screen, drives them with the robot on the manual
// clock and keeps a PNG snapshot of each state in the folder it is given:
//
//   NAME --snapshots DIR [--section NAME]
//
// RunGallery does the set-up every gallery needs (the shipped skin from the
// program's resources, message boxes that answer by themselves, the manual
// clock, a 1280x800 screen, a UI thread and a robot), runs the gallery's
// body and closes the library's stores afterwards. What fails along the way
// is said on standard error and counted; the exit code is 1 when anything
// failed.

#include "platform/gfx/Geometry.h"
#include "platform/gui/Robot.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vel::gallery {

// The folder the snapshots go to.
const std::string& OutDir();

// Counts a failure and says what failed on standard error.
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Fails with "  FAILED: what" unless `ok`.
void Check(bool ok, const char* what);

// Writes OutDir()/name.png of a part of the screen, or of one window, and
// prints its path.
void Snap(const char* name, const gfx::Rect& area);
void Snap(const char* name, gui::WindowHandle window);

struct GallerySetup
{
    const char* usage = "";        // printed when no folder is given
    int32_t messageBoxAnswer = 0;  // what every message box answers
    std::function<bool()> prepare; // before the clock is switched; false ends the run
};

using GalleryBody = std::function<void(gui::UiThread& ui, gui::Robot& robot, const std::string& section)>;

// The whole run of a gallery; returns the program's exit code.
int RunGallery(int argc, char** argv, const GallerySetup& setup, const GalleryBody& body);

} // namespace vel::gallery
