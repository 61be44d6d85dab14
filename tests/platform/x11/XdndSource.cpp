// A small drag source of the X drag-and-drop protocol, standing in for a
// desktop file manager: it offers a text/uri-list to the window at a root
// point, drops it there and serves the data.
//
//   xdnd_source X Y URI-LIST-TEXT
//
// Exit status: 0 the target took the drop, 1 it refused, 2 no XDND target
// there, 3 time-out or no display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Atom A(Display* d, const char* n)
{
    return XInternAtom(d, n, False);
}

void Send(Display* d, Window to, Window source, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// The top-level window at a root point that says it takes drops.
Window TargetAt(Display* d, int x, int y, Atom aware)
{
    Window root = DefaultRootWindow(d), child = 0;
    int tx, ty;
    if (!XTranslateCoordinates(d, root, root, x, y, &tx, &ty, &child) || !child)
        return 0;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(d, child, aware, 0, 1, False, XA_ATOM, &type, &format, &n, &after, &data) ==
                  Success &&
              n == 1;
    if (data)
        XFree(data);
    return ok ? child : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 3;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const std::string list = argv[3];
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 3;
    // Closed on every way out, so a leak checker sees nothing left behind.
    struct Closer
    {
        Display* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{d};
    Atom aware = A(d, "XdndAware"), enter = A(d, "XdndEnter"), position = A(d, "XdndPosition"),
         status = A(d, "XdndStatus"), drop = A(d, "XdndDrop"), finished = A(d, "XdndFinished"),
         leave = A(d, "XdndLeave"), selection = A(d, "XdndSelection"), uriList = A(d, "text/uri-list"),
         copy = A(d, "XdndActionCopy");
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    Window target = TargetAt(d, x, y, aware);
    if (!target)
        return 2;
    Send(d, target, source, enter, 5L << 24, long(uriList), 0, 0);
    Send(d, target, source, position, 0, (long(x) << 16) | y, CurrentTime, long(copy));

    enum
    {
        kWaitStatus,
        kWaitFinish
    } state = kWaitStatus;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(d)) {
            struct timespec ts
            {
                0, 5 * 1000 * 1000
            };
            nanosleep(&ts, nullptr);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status && state == kWaitStatus) {
            if (!(e.xclient.data.l[1] & 1)) {
                Send(d, target, source, leave, 0, 0, 0, 0);
                return 1;
            }
            Send(d, target, source, drop, 0, CurrentTime, 0, 0);
            state = kWaitFinish;
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == uriList) {
                XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == finished && state == kWaitFinish) {
            return (e.xclient.data.l[1] & 1) ? 0 : 1;
        }
    }
    return 3;
}
