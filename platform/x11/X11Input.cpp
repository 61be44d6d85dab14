// Input from the display: keys (with the input method's text delivered as
// characters, not translated again), the pointer, and the keyboard focus.

#include "X11Impl.h"

#include "KeyMap.h"

#include "platform/base/Strings.h"
#include "platform/gui/Input.h"

#include <clocale>
#include <string>

namespace vel::x11 {

// The input method binds the locale it is opened in; UTF-8 text comes out of
// it whatever the process's locale is afterwards.
XIM OpenInputMethod(Display* dpy)
{
    XIM im = nullptr;
    // The current LC_CTYPE is saved first and put back before returning, whatever happens; in
    // between, the environment's locale is tried and C.UTF-8 is used when that fails or is plain
    // C, so the method opens in a UTF-8 locale where one exists.
    std::string saved = std::setlocale(LC_CTYPE, nullptr) ? std::setlocale(LC_CTYPE, nullptr) : "C";
    if (!std::setlocale(LC_CTYPE, "") || std::string(std::setlocale(LC_CTYPE, nullptr)) == "C")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    // When Xlib does not support the locale, no method is opened and null is returned; keys then
    // go through the plain lookup in Key.
    if (XSupportsLocale()) {
        XSetLocaleModifiers("");
        im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        if (!im) {
            // No method was opened with the default modifiers, so "@im=none" asks Xlib for its
            // built-in method instead.
            XSetLocaleModifiers("@im=none");
            im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return im;
}

namespace detail {

void Worker::Key(XKeyEvent& e, bool down)
{
    // Index 0 is the unshifted keysym, so the virtual key does not depend on Shift or Caps Lock.
    KeySym sym = XLookupKeysym(&e, 0);
    uint32_t vk = VirtualKeyOf(sym);
    std::u16string text;
    if (down) {
        auto h = m.HandleOf(e.window);
        XIC ic = nullptr;
        if (auto it = m.windows.find(h); it != m.windows.end())
            ic = it->second.ic;
        char buf[256];
        KeySym got = 0;
        int n = 0;
        if (ic) {
            Status st = 0;
            n = Xutf8LookupString(ic, &e, buf, int(sizeof buf) - 1, &got, &st);
            // An overflowing composition, or a status that carries no characters (keysym only or
            // nothing), yields no text.
            if (st == XBufferOverflow)
                n = 0;
            else if (st != XLookupChars && st != XLookupBoth)
                n = 0;
        } else {
            // Without an input context there is no UTF-8 lookup; this branch fills text itself and
            // then zeroes n so the UTF-8 step below does not overwrite it.
            n = XLookupString(&e, buf, int(sizeof buf) - 1, &got, nullptr);
            // Latin-1 from the plain lookup: widen it.
            std::u16string wide;
            for (int i = 0; i < n; ++i)
                wide.push_back(char16_t(static_cast<unsigned char>(buf[i])));
            // There are no bytes, but the keysym is in the 0x01000000 range, which X11 uses for
            // Unicode code points; its low 16 bits become one UTF-16 unit, e.g. 0x010020AC gives
            // U+20AC.
            if (n == 0 && (got & 0xFF000000) == 0x01000000)
                wide = Utf8ToUtf16(Utf16ToUtf8(std::u16string(1, char16_t(got & 0xFFFF))));
            text = wide;
            n = 0;
        }
        if (n > 0)
            text = Utf8ToUtf16(std::string_view(buf, size_t(n)));
    }
    // A key with no virtual key sends only its text; releases never carry text, because only
    // presses are looked up.
    if (vk) {
        gui::InputEvent ev;
        ev.kind = down ? gui::InputEvent::Kind::kKeyDown : gui::InputEvent::Kind::kKeyUp;
        ev.vk = vk;
        ev.textDelivered = true;
        gui::InjectInput(ev);
    }
    if (!text.empty())
        gui::display::Text(text);
}

void Worker::Pointer(XEvent& e)
{
    gui::InputEvent ev;
    switch (e.type) {
    case MotionNotify:
        ev.kind = gui::InputEvent::Kind::kMove;
        // Root coordinates, so positions are relative to the screen, not the window.
        ev.pt = {e.xmotion.x_root, e.xmotion.y_root};
        break;
    case ButtonPress:
    case ButtonRelease: {
        ev.pt = {e.xbutton.x_root, e.xbutton.y_root};
        const bool press = e.type == ButtonPress;
        switch (e.xbutton.button) {
        case Button1:
            ev.button = gui::MouseButton::kLeft;
            break;
        case Button2:
            ev.button = gui::MouseButton::kMiddle;
            break;
        case Button3:
            ev.button = gui::MouseButton::kRight;
            break;
        case Button4:
        // Buttons 4 and 5 are the wheel. Each notch arrives as a press and a release, so only the
        // press becomes one wheel event, and up (4) is positive.
        case Button5:
            if (!press)
                return;
            ev.kind = gui::InputEvent::Kind::kWheel;
            ev.wheelDelta = e.xbutton.button == Button4 ? gui::kWheelDelta : -gui::kWheelDelta;
            gui::InjectInput(ev);
            return;
        default:
            return;
        }
        ev.kind = press ? gui::InputEvent::Kind::kButtonDown : gui::InputEvent::Kind::kButtonUp;
        break;
    }
    default:
        return;
    }
    gui::InjectInput(ev);
}

void Worker::Focus(XFocusChangeEvent& e)
{
    if (e.type == FocusIn) {
        // Focus that moves because of the pointer, or into a child window, is not a change of
        // top-level focus.
        if (e.detail == NotifyPointer || e.detail == NotifyInferior)
            return;
        WindowHandle h = m.HandleOf(e.window);
        if (!h)
            return;
        // This cancels a focus-out seen earlier in the same turn, so focus moving between two of
        // our windows never reports 0 in between.
        m.focusOutPending = false;
        if (auto it = m.windows.find(h); it != m.windows.end() && it->second.ic)
            XSetICFocus(it->second.ic);
        if (m.focused != h) {
            m.focused = h;
            gui::display::FocusChanged(h);
        }
        return;
    }
    // Focus changes caused by grabs, and moves into children, do not count as losing focus.
    if (e.mode == NotifyGrab || e.mode == NotifyUngrab || e.detail == NotifyInferior ||
        e.detail == NotifyPointer)
        return;
    if (auto it = m.windows.find(m.HandleOf(e.window)); it != m.windows.end() && it->second.ic)
        XUnsetICFocus(it->second.ic);
    // Whether the focus left this process is known once the events of the
    // turn are read (AfterEvents): it may only move between our windows.
    m.focusOutPending = true;
}

void Worker::AfterEvents()
{
    if (!m.focusOutPending)
        return;
    m.focusOutPending = false;
    ::Window focus = 0;
    int revert;
    // This is the server's focus after all of the turn's events. If it is none of our windows
    // while one of ours was focused, the process lost focus and FocusChanged(0) is reported once.
    XGetInputFocus(m.dpy, &focus, &revert);
    if (!m.HandleOf(focus) && m.focused) {
        m.focused = 0;
        gui::display::FocusChanged(0);
    }
}

} // namespace detail

} // namespace vel::x11
