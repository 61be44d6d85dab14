/*
 * Runs Xvfb as a child process on a display number from 100 to 499 that has neither a lock file
 * nor a socket, and counts it as up once an X client can connect. The destructor ends and reaps
 * the child by its process id. SaveScreenshot opens its own connection by display name, reads the
 * screen or a window with XGetImage and writes it through a Bitmap as a PNG.
 */
#include "PrivateServer.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gui/Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vel::x11 {

namespace {

// A number counts as taken when either its lock file or its socket exists, whether or not a server
// is alive behind it.
bool Taken(int n)
{
    struct stat st;
    char lock[64], sock[64];
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
    std::snprintf(sock, sizeof sock, "/tmp/.X11-unix/X%d", n);
    return stat(lock, &st) == 0 || stat(sock, &st) == 0;
}

} // namespace

PrivateServer::PrivateServer(int width, int height)
{
    // Numbers from the process id spread parallel test processes apart.
    int start = 100 + int(getpid() % 400);
    // The scan wraps inside 100..499. With process id 1234 it starts at 134, runs to 499, then
    // covers 100..133, and it stops at the first number whose server comes up.
    for (int i = 0; i < 400 && m_pid <= 0; ++i) {
        int n = 100 + (start - 100 + i) % 400;
        if (Taken(n))
            continue;
        std::string name = ":" + std::to_string(n);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_t pid = fork();
        if (pid < 0)
            return;
        if (pid == 0) {
            // The server goes with the process that started it, even one
            // that crashed or was killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The parent may have ended before prctl ran, leaving the child under process 1 where
            // no death signal would come, so the child gives up.
            if (getppid() == 1)
                _exit(127);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up when a client gets in; gone when the server gave up (number taken meanwhile).
        for (int tries = 0; tries < 200; ++tries) {
            int status;
            // An exited child means Xvfb gave up on this number, so the next one is tried. Up to
            // 200 probes 50 ms apart allow it about 10 seconds.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                m_pid = pid;
                m_name = name;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
}

PrivateServer::~PrivateServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

bool SaveScreenshot(const char* displayName, unsigned long window, const std::string& pngPath)
{
    Display* d = XOpenDisplay(displayName);
    if (!d)
        return false;
    ::Window w = window ? ::Window(window) : DefaultRootWindow(d);
    XWindowAttributes wa;
    bool ok = false;
    if (XGetWindowAttributes(d, w, &wa)) {
        XImage* img = XGetImage(d, w, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
        if (img) {
            gfx::Bitmap b(wa.width, wa.height);
            for (int y = 0; y < wa.height; ++y)
                for (int x = 0; x < wa.width; ++x)
                    b.SetPixel(x, y, 0xFF000000u | (uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu));
            XDestroyImage(img);
            ok = gui::Screen::SavePng(b, pngPath);
        }
    }
    XCloseDisplay(d);
    return ok;
}

} // namespace vel::x11
