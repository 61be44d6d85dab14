// Drag and drop with other programs (XDND): file lists dropped from another
// program reach the drop targets, and rows dragged out of this process reach
// another program as a uri-list.

#include "X11Impl.h"

#include "UriList.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace vel::x11 {

// Reads one atom of XdndAware. Only a successful read that yields exactly one item counts, so a
// window without the property (n stays 0) does not take drops.
bool X11Backend::Impl::HasXdndAware(::Window w)
{
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool yes = XGetWindowProperty(dpy, w, a.xdndAware, 0, 1, False, XA_ATOM, &type, &format, &n, &after,
                                  &data) == Success &&
               n == 1;
    if (data)
        XFree(data);
    return yes;
}

// The window of another program at a root point that takes drops (its
// top level or, under a window manager's frame, the client inside).
::Window X11Backend::Impl::ForeignDropTargetAt(Point p)
{
    ::Window w = root;
    // Descends from the root at most eight levels, each step taking the child of w under the
    // point. This passes through a window manager's frame: root, then a frame without XdndAware,
    // then a client with it returns the client at the second level.
    for (int level = 0; level < 8; ++level) {
        ::Window child = 0;
        int x, y;
        if (!XTranslateCoordinates(dpy, root, w, p.x, p.y, &x, &y, &child) || !child)
            return 0;
        // Our own top-level windows (found in byX) and the helper are never foreign targets, so
        // the search stops with 0.
        if (byX.count(child) || child == helper)
            return 0;
        if (HasXdndAware(child))
            return child;
        w = child;
    }
    return 0;
}

// DragToOtherProgram does its X work on the backend thread through RunOnThread, then waits on
// outCv on the calling thread. The answer counts as arrived once the target's XdndStatus or
// XdndFinished has raised statusSeq or finishSeq.
uint32_t X11Backend::DragToOtherProgram(const std::shared_ptr<gui::DataObject>& data, Point screen,
                                        uint32_t allowed, bool drop)
{
    // Only a copy of a file list is offered; no data, no copy allowed, or an empty uri-list sends
    // nothing.
    if (!(allowed & gui::kDropEffectCopy) || !data)
        return gui::kDropEffectNone;
    auto files = data->Files();
    std::string list = files ? UriListFromPaths(*files) : std::string();
    if (list.empty())
        return gui::kDropEffectNone;
    Impl& m = *m_impl;
    uint64_t seq = 0;
    bool sent = false;
    RunOnThread([&] {
        std::lock_guard<std::mutex> g(m.outMu);
        // seq is read under outMu before any message goes out. An answer to this message therefore
        // raises the counter past it, and the wait below sees the change.
        seq = drop ? m.out.finishSeq : m.out.statusSeq;
        ::Window target = m.ForeignDropTargetAt(screen);
        if (target != m.out.target) {
            if (m.out.target)
                m.SendClientMessage(m.out.target, m.out.target, m.a.xdndLeave, long(m.helper), 0, 0, 0, 0);
            m.out.target = target;
            m.out.accepted = false;
            // On a new target, the helper takes XdndSelection and XdndEnter goes out with version
            // 5 in the top byte and text/uri-list as the only type.
            if (target) {
                XSetSelectionOwner(m.dpy, m.a.xdndSelection, m.helper, CurrentTime);
                m.SendClientMessage(target, target, m.a.xdndEnter, long(m.helper), 5L << 24,
                                    long(m.a.textUriList), 0, 0);
            }
        }
        m.out.uriList = list;
        if (!target)
            return;
        // A drop on a target that never accepted becomes XdndLeave; sent stays false, so no effect
        // is reported.
        if (drop) {
            if (!m.out.accepted) {
                m.SendClientMessage(target, target, m.a.xdndLeave, long(m.helper), 0, 0, 0, 0);
                m.out.target = 0;
                XFlush(m.dpy);
                return;
            }
            m.SendClientMessage(target, target, m.a.xdndDrop, long(m.helper), 0, CurrentTime, 0, 0);
            m.out.target = 0;
        } else {
            // The root point is packed as x in the high 16 bits and y in the low 16, so (100, 200)
            // becomes 6553800.
            m.SendClientMessage(target, target, m.a.xdndPosition, long(m.helper), 0,
                                (long(screen.x) << 16) | screen.y, CurrentTime, long(m.a.xdndActionCopy));
        }
        XFlush(m.dpy);
        sent = true;
    });
    if (!sent)
        return gui::kDropEffectNone;
    std::unique_lock<std::mutex> lock(m.outMu);
    // Waits up to 3 s for XdndFinished on a drop and 500 ms for XdndStatus while moving. Comparing
    // with seq lets an answer that came before the wait still count.
    const bool answered = m.outCv.wait_for(lock, std::chrono::milliseconds(drop ? 3000 : 500),
                                           [&] { return (drop ? m.out.finishSeq : m.out.statusSeq) != seq; });
    if (drop)
        return answered && m.out.finishedOk ? gui::kDropEffectCopy : gui::kDropEffectNone;
    // After a time-out while moving, the last known accepted value is returned.
    return m.out.accepted ? gui::kDropEffectCopy : gui::kDropEffectNone;
}

void X11Backend::DragToOtherProgramEnded()
{
    // Queued without waiting. After a drop has cleared out.target, nothing is sent.
    Enqueue([this] {
        Impl& m = *m_impl;
        std::lock_guard<std::mutex> g(m.outMu);
        if (m.out.target) {
            m.SendClientMessage(m.out.target, m.out.target, m.a.xdndLeave, long(m.helper), 0, 0, 0, 0);
            m.out.target = 0;
            m.out.accepted = false;
        }
    });
}

namespace detail {

void Worker::XdndMessage(XClientMessageEvent& e)
{
    const auto& a = m.a;
    // Status and Finished answer our outgoing drag, while Enter, Position, Leave and Drop drive
    // the incoming one.
    if (e.message_type == a.xdndStatus || e.message_type == a.xdndFinished) {
        std::lock_guard<std::mutex> g(m.outMu);
        if (e.message_type == a.xdndStatus) {
            // A Status from a window other than the current target is ignored; Finished is taken
            // from any window.
            if (::Window(e.data.l[0]) != m.out.target)
                return;
            m.out.accepted = (e.data.l[1] & 1) != 0;
            ++m.out.statusSeq;
        } else {
            m.out.finishedOk = (e.data.l[1] & 1) != 0;
            ++m.out.finishSeq;
        }
        m.outCv.notify_all();
        return;
    }
    if (e.message_type == a.xdndEnter) {
        // An Enter while a drag is open ends the old drag first. The new generation turns late
        // answers for the old drag into no-ops.
        if (m.drag.source)
            gui::display::DragLeave();
        m.drag = {};
        m.drag.generation = ++m.dragGeneration;
        m.drag.source = ::Window(e.data.l[0]);
        m.drag.target = e.window;
        std::vector<Atom> types;
        // Bit 0 of l[1] means more than three types, read from the source's XdndTypeList (up to 64
        // atoms). Otherwise l[2] to l[4] hold up to three types, with 0 meaning unused.
        if (e.data.l[1] & 1) {
            Atom type;
            int format;
            unsigned long n = 0, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m.dpy, m.drag.source, a.xdndTypeList, 0, 64, False, XA_ATOM, &type,
                                   &format, &n, &after, &data) == Success &&
                data && format == 32)
                types.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (e.data.l[i])
                    types.push_back(Atom(e.data.l[i]));
        }
        m.drag.uriList = std::find(types.begin(), types.end(), a.textUriList) != types.end();
        // Without text/uri-list nothing is fetched; Position then answers with no effect at once.
        if (!m.drag.uriList)
            return;
        // The targets decide on the files themselves, so they come first.
        X11Backend::Impl::Conversion c;
        c.selection = a.xdndSelection;
        c.targets = {a.textUriList};
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        uint64_t generation = m.drag.generation;
        // Data arriving after Leave or a newer Enter fails the generation check. A failed
        // conversion still yields an empty DataObject, and a position or drop that came while
        // fetching is replayed.
        c.done = [this, generation](std::optional<std::string> bytes, Atom) {
            if (m.drag.generation != generation)
                return;
            m.drag.fetching = false;
            auto data = std::make_shared<gui::DataObject>();
            if (bytes)
                data->SetFiles(PathsFromUriList(*bytes));
            m.drag.data = data;
            if (m.drag.havePosition)
                DragPosition();
            if (m.drag.dropPending)
                DragDrop();
        };
        m.drag.fetching = true;
        XConvertSelection(m.dpy, a.xdndSelection, a.textUriList, a.velDnd, m.helper, CurrentTime);
        m.conversions[a.velDnd] = std::move(c);
        return;
    }
    if (e.message_type == a.xdndPosition) {
        if (::Window(e.data.l[0]) != m.drag.source || !m.drag.source)
            return;
        // Unpacks the root point from l[2]: x from the high 16 bits, y from the low 16.
        m.drag.point = {int((unsigned long)e.data.l[2] >> 16), int(e.data.l[2] & 0xFFFF)};
        m.drag.havePosition = true;
        if (m.drag.data)
            DragPosition();
        else if (!m.drag.fetching)
            DragStatus(m.drag.generation, gui::kDropEffectNone);
        return;
    }
    if (e.message_type == a.xdndLeave) {
        if (m.drag.source)
            gui::display::DragLeave();
        m.drag = {};
        return;
    }
    if (e.message_type == a.xdndDrop) {
        if (::Window(e.data.l[0]) != m.drag.source || !m.drag.source)
            return;
        // A drop before the file list is deferred through dropPending and carried out by the
        // conversion callback.
        if (!m.drag.data && m.drag.fetching) {
            m.drag.dropPending = true;
            return;
        }
        DragDrop();
        return;
    }
}

void Worker::DragStatus(uint64_t generation, uint32_t effect)
{
    if (m.drag.generation != generation || !m.drag.source)
        return;
    const bool accept = effect != gui::kDropEffectNone;
    // Bit 1 of l[1] is set with an empty rectangle, so the source keeps sending positions.
    m.SendClientMessage(m.drag.source, m.drag.source, m.a.xdndStatus, long(m.drag.target),
                        (accept ? 1 : 0) | 2, 0, 0, accept ? long(m.a.xdndActionCopy) : 0);
    XFlush(m.dpy);
}

void Worker::DragPosition()
{
    // DragOver's answer may come on any thread. It is queued back to the backend thread with the
    // generation, so DragStatus ignores answers for a drag that has ended.
    m.drag.havePosition = false;
    uint64_t generation = m.drag.generation;
    X11Backend* b = &m_b;
    Worker* self = this;
    gui::display::DragOver(
        m.drag.data, m.drag.point, gui::kDropEffectCopy, [b, self, generation](uint32_t effect) {
            b->Enqueue([self, generation, effect] { self->DragStatus(generation, effect); });
        });
}

void Worker::DragDrop()
{
    ::Window source = m.drag.source, target = m.drag.target;
    X11Backend* b = &m_b;
    X11Backend::Impl* mp = &m;
    auto finish = [b, mp, source, target](uint32_t effect) {
        b->Enqueue([mp, source, target, effect] {
            const bool taken = effect != gui::kDropEffectNone;
            mp->SendClientMessage(source, source, mp->a.xdndFinished, long(target), taken ? 1 : 0,
                                  taken ? long(mp->a.xdndActionCopy) : 0, 0, 0);
            XFlush(mp->dpy);
        });
    };
    if (m.drag.data)
        gui::display::Drop(m.drag.data, m.drag.point, gui::kDropEffectCopy, finish);
    else
        finish(gui::kDropEffectNone);
    // After the reset, a late Position or Drop from the same source fails the source check and is
    // ignored.
    m.drag = {};
}

} // namespace detail

} // namespace vel::x11
