#pragma once
// The host's operator console on its standard input: drives the window
// system's screen the way a person at this machine would, for the browser
// tests and the demo (a control's own windows, such as the screenshot
// control's selection window, open on that screen). One command per line;
// each answers one line, "done <command>" or "error <why>":
//
//   robot move X Y | robot click X Y [right] | robot dblclick X Y
//   robot drag X1 Y1 X2 Y2 | robot key NAME [shift] [ctrl]
//       NAME: Return, Escape, Left, Right, Up, Down
//   snapshot PATH        the whole screen as a PNG file
//   screen               answers "screen W H"
//
// The robot waits until every UI thread is idle after each step, so the
// answer comes once the screen shows the step's effect.

#include <memory>
#include <string>

namespace vel::ctrlhost {

class HostConsole
{
public:
    HostConsole();
    ~HostConsole();
    // A sample desktop under every other window (wallpaper and a few
    // windows' worth of shapes and text).
    void ShowDesktop();
    void Command(const std::string& line);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace vel::ctrlhost
