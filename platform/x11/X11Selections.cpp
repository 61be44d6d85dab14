// The CLIPBOARD selection with other programs: text and file lists offered
// and read, large data in pieces (INCR) both ways, conversions that end by
// themselves when the other side stops answering.

#include "X11Impl.h"

#include "UriList.h"

#include "platform/base/Strings.h"
#include "platform/gui/Clipboard.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace vel::x11 {

uint64_t X11Backend::PieceTransfers() const
{
    // Counts large (INCR) transfers completed in either direction; both kinds end in
    // PropertyEvent.
    return m_impl->pieceTransfers.load();
}

std::optional<std::string> X11Backend::ReadForeignClipboard(uint32_t format)
{
    // Only Unicode text and file lists are converted; any other format gives nullopt at once.
    if (format != gui::kCfUnicodeText && format != gui::kCfHDrop)
        return std::nullopt;
    // The promise is shared with the task, so it stays alive after this call if the wait below
    // times out.
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = result->get_future();
    bool started = RunOnThread([this, format, result] {
        Impl& m = *m_impl;
        ::Window owner = XGetSelectionOwner(m.dpy, m.a.clipboard);
        // With no owner, or with our own helper window as owner, there is no other program's data
        // to read.
        if (owner == None || owner == m.helper) {
            result->set_value(std::nullopt);
            return;
        }
        Impl::Conversion c;
        c.selection = m.a.clipboard;
        // Targets are listed in order of preference; SelectionNotifyEvent moves on to the next one
        // each time the owner refuses.
        if (format == gui::kCfUnicodeText)
            c.targets = {m.a.utf8String, m.a.textPlain, m.a.string};
        else
            c.targets = {m.a.textUriList};
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Runs on the worker with the bytes of the first target the owner answered, or with
        // nullopt on refusal, a non-8-bit reply or timeout.
        c.done = [format, result](std::optional<std::string> bytes, Atom) {
            if (!bytes) {
                result->set_value(std::nullopt);
                return;
            }
            if (format == gui::kCfUnicodeText) {
                // Text comes back as UTF-16 code units in memory order plus a terminating zero
                // unit, e.g. "hi" becomes 6 bytes.
                std::u16string text = Utf8ToUtf16(*bytes);
                text.push_back(u'\0');
                result->set_value(
                    std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)));
            } else {
                result->set_value(gui::PackFileList(PathsFromUriList(*bytes)));
            }
        };
        XConvertSelection(m.dpy, c.selection, c.targets[0], m.a.velClip, m.helper, CurrentTime);
        XFlush(m.dpy);
        // The conversion is keyed by the property the owner is asked to write into;
        // SelectionNotifyEvent and PropertyEvent find it by that atom.
        m.conversions[m.a.velClip] = std::move(c);
    });
    // The conversion ends by itself when the owner stops answering (a second
    // for the answer, two between pieces of a large transfer), so a long
    // wait here only ever covers data still coming.
    if (!started || future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

namespace detail {

void Worker::TakeClipboard()
{
    // Setting the owner returns no result, so ownership is read back; ownClipboard stays false
    // when another client kept the selection.
    XSetSelectionOwner(m.dpy, m.a.clipboard, m.helper, CurrentTime);
    m.ownClipboard = XGetSelectionOwner(m.dpy, m.a.clipboard) == m.helper;
}

void Worker::SelectionRequestEvent(XSelectionRequestEvent& e)
{
    const auto& a = m.a;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = e.requestor;
    reply.xselection.selection = e.selection;
    reply.xselection.target = e.target;
    reply.xselection.time = e.time;
    // Property None in the reply tells the requestor that the conversion was refused; it is
    // replaced only when one of the branches below serves the target.
    reply.xselection.property = None;
    // A requestor that names no property gets the data in a property named after the target.
    Atom property = e.property != None ? e.property : e.target;
    auto text = gui::Clipboard::OwnData(gui::kCfUnicodeText);
    auto files = gui::Clipboard::OwnData(gui::kCfHDrop);
    // The drag-and-drop selection offers only TARGETS and text/uri-list; the list is read from
    // m.out while outMu is held.
    if (e.selection == a.xdndSelection && (e.target == a.textUriList || e.target == a.targets)) {
        std::lock_guard<std::mutex> g(m.outMu);
        if (e.target == a.targets) {
            Atom t[] = {a.targets, a.textUriList};
            XChangeProperty(m.dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 2);
        } else {
            Reply(e.requestor, property, a.textUriList, m.out.uriList);
        }
        reply.xselection.property = property;
    } else if (e.selection == a.clipboard) {
        if (e.target == a.targets) {
            // TARGETS lists only what the own clipboard holds now: text adds four text targets,
            // and files add two file targets.
            std::vector<Atom> t = {a.targets};
            if (text)
                t.insert(t.end(), {a.utf8String, a.textPlain, a.string, a.text});
            if (files)
                t.insert(t.end(), {a.textUriList, a.gnomeCopied});
            XChangeProperty(m.dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t.data()), int(t.size()));
            reply.xselection.property = property;
        } else if (text && (e.target == a.utf8String || e.target == a.textPlain || e.target == a.string ||
                            e.target == a.text)) {
            // The own text is stored as UTF-16 bytes. Dividing the size by 2 drops an odd trailing
            // byte, and the text ends at the first zero unit.
            std::u16string t(text->size() / 2, u'\0');
            std::memcpy(t.data(), text->data(), t.size() * 2);
            if (auto nul = t.find(u'\0'); nul != std::u16string::npos)
                t.resize(nul);
            std::string utf8 = Utf16ToUtf8(t);
            // TEXT is answered with type UTF8_STRING; every other text target is answered with its
            // own type.
            Reply(e.requestor, property, e.target == a.text ? a.utf8String : e.target, std::move(utf8));
            reply.xselection.property = property;
        } else if (files && (e.target == a.textUriList || e.target == a.gnomeCopied)) {
            std::string list =
                UriListFromPaths(gui::ParseFileList(*files).value_or(std::vector<std::u16string>{}));
            // The GNOME copied-files form is the URI list with a "copy" line in front.
            if (e.target == a.gnomeCopied)
                list = "copy\n" + list;
            Reply(e.requestor, property, e.target, std::move(list));
            reply.xselection.property = property;
        }
    }
    // A reply goes out for every request, refused or not.
    XSendEvent(m.dpy, e.requestor, False, NoEventMask, &reply);
}

void Worker::SelectionNotifyEvent(XSelectionEvent& e)
{
    Atom key = e.property != None ? e.property : 0;
    // A refused conversion names no property: find it by selection.
    auto it = key ? m.conversions.find(key) : m.conversions.end();
    if (it == m.conversions.end())
        for (auto c = m.conversions.begin(); c != m.conversions.end(); ++c)
            if (c->second.selection == e.selection && c->second.next < c->second.targets.size() &&
                c->second.targets[c->second.next] == e.target) {
                it = c;
                break;
            }
    if (it == m.conversions.end())
        return;
    Atom property = it->first;
    auto& c = it->second;
    // On a refusal, the next target is asked for into the same property; after the last target,
    // the conversion ends with nullopt.
    if (e.property == None) {
        if (++c.next < c.targets.size()) {
            XConvertSelection(m.dpy, c.selection, c.targets[c.next], property, m.helper, c.time);
            return;
        }
        // done is moved out before erase destroys the conversion, and it is called only after the
        // map no longer holds the entry.
        auto done = std::move(c.done);
        m.conversions.erase(it);
        done(std::nullopt, None);
        return;
    }
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> bytes;
    bool incremental = false;
    // Deleting the property answers it; for INCR that asks for the first piece.
    if (XGetWindowProperty(m.dpy, m.helper, property, 0, 0x7FFFFFF, True, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success) {
        // Only 8-bit data is accepted; any other format leaves bytes empty, so the conversion ends
        // with nullopt.
        if (type == m.a.incr)
            incremental = true;
        else if (format == 8)
            bytes = std::string(reinterpret_cast<char*>(data), n);
    }
    if (data)
        XFree(data);
    // For INCR, the property only announced the size. The pieces arrive as new values on the
    // helper and are read in PropertyEvent, with two seconds allowed between pieces.
    if (incremental) {
        c.incremental = true;
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        return;
    }
    Finish(it, std::move(bytes));
}

void Worker::Finish(std::map<Atom, X11Backend::Impl::Conversion>::iterator it,
                    std::optional<std::string> bytes)
{
    auto done = std::move(it->second.done);
    // The target passed on is the one the owner accepted, because next was advanced past each
    // refused target.
    Atom target = it->second.targets[it->second.next];
    m.conversions.erase(it);
    done(std::move(bytes), target);
}

void Worker::Reply(::Window requestor, Atom property, Atom type, std::string bytes)
{
    // Data up to pieceBytes goes into one property of the requested type, at 8 bits per item.
    if (bytes.size() <= m.pieceBytes) {
        XChangeProperty(m.dpy, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        return;
    }
    // Too large for one request: the INCR property names a lower bound of
    // the size, and the pieces follow as the requestor deletes each.
    XSelectInput(m.dpy, requestor, PropertyChangeMask);
    long size = long(bytes.size());
    XChangeProperty(m.dpy, requestor, property, m.a.incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    // Transfers are keyed by window and property, so one requestor can take several at once; a
    // repeated request for the same pair starts that transfer over.
    auto& t = m.outgoing[{requestor, property}];
    t.type = type;
    t.data = std::move(bytes);
    t.sent = 0;
    // Each piece has five seconds to be taken before ExpireConversions gives the transfer up.
    t.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

// A property changed on the helper (a piece of incoming data) or on a
// requestor's window (it took a piece of outgoing data). True when it was one.
bool Worker::PropertyEvent(XPropertyEvent& e)
{
    const auto now = std::chrono::steady_clock::now();
    if (e.window == m.helper) {
        auto it = m.conversions.find(e.atom);
        // Every event on the helper is consumed, but only new values on an incremental
        // conversion's property are pieces; our own deletions are not.
        if (it == m.conversions.end() || !it->second.incremental || e.state != PropertyNewValue)
            return true;
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // Each piece is read and deleted in one call, and the deletion asks the owner for the next
        // piece; an unreadable piece or non-8-bit data ends the conversion with nullopt.
        bool ok = XGetWindowProperty(m.dpy, m.helper, e.atom, 0, 0x7FFFFFF, True, AnyPropertyType, &type,
                                     &format, &n, &after, &data) == Success &&
                  (format == 8 || n == 0);
        if (ok && n > 0)
            it->second.received.append(reinterpret_cast<char*>(data), n);
        if (data)
            XFree(data);
        if (!ok) {
            Finish(it, std::nullopt);
        } else if (n == 0) { // the empty piece ends it
            ++m.pieceTransfers;
            std::string all = std::move(it->second.received);
            Finish(it, std::move(all));
        } else {
            it->second.deadline = now + std::chrono::seconds(2);
        }
        return true;
    }
    // Otherwise the event may concern a requestor's window; false tells the caller it belonged to
    // no transfer.
    auto it = m.outgoing.find({e.window, e.atom});
    if (it == m.outgoing.end())
        return false;
    // Our own writes also raise new-value events; only a deletion means the piece was taken.
    if (e.state != PropertyDelete)
        return true;
    auto& t = it->second;
    // With pieceBytes 100 and 250 bytes of data, the deletions bring pieces of 100, 100 and 50
    // bytes, and the fourth brings the empty piece that ends the transfer.
    const size_t count = std::min(m.pieceBytes, t.data.size() - t.sent);
    XChangeProperty(m.dpy, e.window, e.atom, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data.data() + t.sent), int(count));
    t.sent += count;
    t.deadline = now + std::chrono::seconds(5);
    if (count == 0) { // the empty piece was the last
        ++m.pieceTransfers;
        const ::Window requestor = e.window;
        m.outgoing.erase(it);
        // Property events on the requestor are deselected only when no other transfer to that
        // window remains.
        bool more = false;
        for (auto& [key, other] : m.outgoing)
            more = more || key.first == requestor;
        if (!more)
            XSelectInput(m.dpy, requestor, NoEventMask);
    }
    return true;
}

void Worker::ExpireConversions()
{
    auto now = std::chrono::steady_clock::now();
    for (auto it = m.conversions.begin(); it != m.conversions.end();) {
        // A conversion past its deadline ends with nullopt; done is moved out before the entry is
        // erased.
        if (it->second.deadline < now) {
            auto done = std::move(it->second.done);
            it = m.conversions.erase(it);
            done(std::nullopt, None);
        } else {
            ++it;
        }
    }
    // A requestor that stopped taking pieces (or went away) is given up.
    for (auto it = m.outgoing.begin(); it != m.outgoing.end();) {
        // The same deselect rule as in PropertyEvent applies when a transfer expires.
        if (it->second.deadline < now) {
            const ::Window requestor = it->first.first;
            it = m.outgoing.erase(it);
            bool more = false;
            for (auto& [key, other] : m.outgoing)
                more = more || key.first == requestor;
            if (!more)
                XSelectInput(m.dpy, requestor, NoEventMask);
        } else {
            ++it;
        }
    }
}

} // namespace detail

} // namespace vel::x11
