// A small drop target of the X drag-and-drop protocol, standing in for a
// desktop file manager's window: it takes a text/uri-list, prints it and
// ends.
//
//   xdnd_target X Y W H
//
// Prints "ready" once its window is up, then the dropped list. Exit
// status: 0 after a drop, 3 on time-out or without a display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 3;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 3;
    // Closed on every way out, so a leak checker sees nothing left behind.
    struct Closer
    {
        Display* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{d};
    // Interns each protocol atom by name, creating it on the server if it does not exist yet, so
    // the atoms compare equal to the ones the drag source interns.
    auto atom = [&](const char* n) { return XInternAtom(d, n, False); };
    Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
         status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
         selection = atom("XdndSelection"), uriList = atom("text/uri-list"), copy = atom("XdndActionCopy"),
         property = atom("XDND_TARGET_DATA");
    // The window is placed and sized from the X Y W H arguments, read with atoi, with a white
    // background.
    Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), std::atoi(argv[1]), std::atoi(argv[2]),
                            unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])), 0, 0, 0xFFFFFF);
    long version = 5;
    // XdndAware holds the protocol version as a single 32-bit ATOM-typed item, which Xlib takes
    // from a long. A source that requires exactly one item there will find this window.
    XChangeProperty(d, w, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
    // ClientMessages sent with an empty event mask and SelectionNotify reach the window's client
    // without being selected, so they arrive anyway.
    XSelectInput(d, w, PropertyChangeMask);
    XMapWindow(d, w);
    // XSync waits until the server has handled the property, input selection and map requests, so
    // "ready" is printed only after them.
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);

    // Set by each XdndEnter. Status and finished replies go to this window.
    Window source = 0;
    bool offered = false;
    // Every reply is a 32-bit ClientMessage whose first long names this window, as the XDND
    // messages require.
    auto reply = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = source;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(w);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, source, False, NoEventMask, &e);
        XFlush(d);
    };
    // The loop polls with XPending and sleeps 5 ms instead of blocking in XNextEvent, so the
    // deadline is still checked when no events come.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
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
        if (e.type == ClientMessage && e.xclient.message_type == enter) {
            source = Window(e.xclient.data.l[0]);
            // Reset on every enter. Longs 2 to 4 carry up to three offered types, and any one
            // equal to text/uri-list counts as offered.
            offered = false;
            for (int i = 2; i < 5; ++i)
                offered = offered || Atom(e.xclient.data.l[i]) == uriList;
        } else if (e.type == ClientMessage && e.xclient.message_type == position) {
            // Bit 0 of long 1 accepts or refuses the drop, and long 4 names the copy action only
            // when accepting.
            reply(status, offered ? 1 : 0, 0, 0, offered ? long(copy) : 0);
        } else if (e.type == ClientMessage && e.xclient.message_type == drop) {
            // Asks the source to convert XdndSelection to text/uri-list into XDND_TARGET_DATA on
            // this window, using the drop's timestamp from long 2. The answer comes back as
            // SelectionNotify.
            XConvertSelection(d, selection, uriList, property, w, Time(e.xclient.data.l[2]));
            XFlush(d);
        } else if (e.type == SelectionNotify && e.xselection.property == property) {
            Atom type;
            int format;
            unsigned long n = 0, after;
            unsigned char* data = nullptr;
            // The length is counted in 32-bit units. With 8-bit data, n is the byte count. Passing
            // True deletes the property once it is read.
            XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after,
                               &data);
            std::string list = data ? std::string(reinterpret_cast<char*>(data), n) : std::string();
            if (data)
                XFree(data);
            std::printf("%s", list.c_str());
            std::fflush(stdout);
            // An empty list is reported as unsuccessful with no action.
            reply(finished, list.empty() ? 0 : 1, list.empty() ? 0 : long(copy), 0, 0);
            return 0;
        }
    }
    return 3;
}
