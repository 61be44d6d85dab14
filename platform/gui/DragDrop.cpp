/*
 * Stores drag data by format, keeps the per-window drop-target registry, and runs the modal drag
 * loop. DoDragDrop runs on the source window's thread: it captures the pointer, pumps messages,
 * and feeds pointer moves and modifier-key changes into DragLoop. DragLoop climbs from the window
 * under the pointer to the nearest window with a registered target and calls enter, over, leave or
 * drop on it through WithTarget, which runs on that window's thread. Over none of this process's
 * windows, DragLoop passes the drag to the current backend's other-program path instead. The
 * registry is a mutex-guarded map that RegisterDropTarget, RevokeDropTarget, DropTargetOf and
 * DropTargetWindowFor all share.
 */
#include "DragDrop.h"

#include "Backend.h"

#include "Cursor.h"
#include "Input.h"
#include "MessageLoop.h"
#include "platform/base/Strings.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vel::gui {

// --- Data -----------------------------------------------------------------------------------------

std::optional<std::string> DataObject::Get(uint32_t format) const
{
    // Returns a copy of the stored bytes; nullopt tells an absent format apart from one stored
    // with empty bytes.
    auto it = m_data.find(format);
    if (it == m_data.end())
        return std::nullopt;
    return it->second;
}

std::vector<uint32_t> DataObject::Formats() const
{
    std::vector<uint32_t> out;
    // m_data is a std::map, so formats come out in ascending order.
    for (auto& [format, bytes] : m_data)
        out.push_back(format);
    return out;
}

void DataObject::SetText(std::u16string_view text)
{
    // The buffer holds size+1 UTF-16 units, all zeroed, so the copy leaves a closing NUL unit;
    // "ab" becomes 6 bytes, the last two zero. Units are copied in host byte order.
    std::string bytes((text.size() + 1) * sizeof(char16_t), '\0');
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
    Set(kCfUnicodeText, std::move(bytes));
}

std::optional<std::u16string> DataObject::Text() const
{
    auto bytes = Get(kCfUnicodeText);
    if (!bytes)
        return std::nullopt;
    // An odd trailing byte is dropped by the division; the result is then cut at the first NUL,
    // which removes the closing NUL and anything after it.
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * sizeof(char16_t));
    if (size_t nul = text.find(u'\0'); nul != std::u16string::npos)
        text.resize(nul);
    return text;
}

void DataObject::SetFiles(const std::vector<std::u16string>& paths)
{
    Set(kCfHDrop, PackFileList(paths));
}

std::optional<std::vector<std::u16string>> DataObject::Files() const
{
    auto bytes = Get(kCfHDrop);
    if (!bytes)
        return std::nullopt;
    return ParseFileList(*bytes);
}

namespace {

void PutU32(std::string& out, size_t at, uint32_t v)
{
    // Writes v little-endian into four bytes that must already exist at `at`.
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(std::string_view in, size_t at)
{
    uint32_t v = 0;
    // Reads four bytes little-endian; callers check the size first (ParseFileList needs at least
    // the 20-byte header to read at 16).
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return v;
}

} // namespace

std::string PackFileList(const std::vector<std::u16string>& paths)
{
    size_t chars = 0;
    // Each name counts its characters plus its NUL; with 2 bytes per unit and 2 for the list's
    // closing NUL, {"a","bc"} gives chars 5 and a block of 20+10+2 = 32 bytes.
    for (auto& p : paths)
        chars += p.size() + 1;
    std::string out(kFileListHeaderSize + 2 * chars + 2, '\0'); // zero-filled: point, flags, NULs
    // Offset 0 holds where the names start (right after the header) and offset 16 the wide flag;
    // every other header byte stays zero.
    PutU32(out, 0, uint32_t(kFileListHeaderSize));
    PutU32(out, 16, 1); // wide names
    size_t at = kFileListHeaderSize;
    for (auto& p : paths) {
        for (char16_t c : p) {
            // Each unit is written low byte first, matching what ParseFileList reads back.
            out[at++] = char(c & 0xFF);
            out[at++] = char(c >> 8);
        }
        // Skips the name's NUL, which the zero fill already provides.
        at += 2;
    }
    return out;
}

std::optional<std::vector<std::u16string>> ParseFileList(std::string_view bytes)
{
    if (bytes.size() < kFileListHeaderSize)
        return std::nullopt;
    uint32_t offset = GetU32(bytes, 0);
    bool wide = GetU32(bytes, 16) != 0;
    // The names must start inside the block; an offset equal to the size yields an empty list.
    if (offset < kFileListHeaderSize || offset > bytes.size())
        return std::nullopt;
    std::vector<std::u16string> out;
    size_t at = offset;
    if (wide) {
        std::u16string name;
        // Stops once fewer than two bytes remain, so an odd last byte is ignored.
        for (; at + 1 < bytes.size(); at += 2) {
            char16_t c = char16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
            if (c != 0) {
                name.push_back(c);
                continue;
            }
            // An empty name means two NULs in a row, the end of the list.
            if (name.empty())
                return out;
            out.push_back(std::move(name));
            name.clear();
        }
        if (!name.empty())
            out.push_back(std::move(name));
        return out;
    }
    // Narrow names are collected byte by byte and converted with AnsiToUtf16 as each one ends.
    std::string name;
    for (; at < bytes.size(); ++at) {
        if (bytes[at] != 0) {
            name.push_back(bytes[at]);
            continue;
        }
        if (name.empty())
            return out;
        out.push_back(AnsiToUtf16(name));
        name.clear();
    }
    if (!name.empty())
        out.push_back(AnsiToUtf16(name));
    return out;
}

// --- Targets ----------------------------------------------------------------------------------------

namespace {

// Guards the map that Targets returns. The map is allocated once and never destroyed.
std::mutex g_targetsMu;
std::unordered_map<WindowHandle, DropTarget*>& Targets()
{
    static auto* t = new std::unordered_map<WindowHandle, DropTarget*>;
    return *t;
}

DropTarget* TargetOf(WindowHandle window)
{
    // The lock covers only the lookup; the pointer is used after it is released.
    std::lock_guard lock(g_targetsMu);
    auto it = Targets().find(window);
    return it == Targets().end() ? nullptr : it->second;
}

// Runs `f` with the window's target on the window's thread; false when the
// window or its target is gone.
bool WithTarget(WindowHandle window, const std::function<void(DropTarget&)>& f)
{
    // Set only when a live window with a target was reached, and read after the call returns.
    bool reached = false;
    auto call = [&] {
        // Checked again on the window's thread, since the window may have gone before the call got
        // there.
        if (!IsWindowHandle(window))
            return;
        if (DropTarget* t = TargetOf(window)) {
            reached = true;
            f(*t);
        }
    };
    // On the window's own thread the call runs directly; otherwise it is carried to that thread.
    if (WindowThread(window) == CurrentThreadId())
        call();
    else
        InvokeOnWindowThread(window, call);
    return reached;
}

} // namespace

bool RegisterDropTarget(WindowHandle window, DropTarget* target)
{
    if (!IsWindowHandle(window) || !target)
        return false;
    std::lock_guard lock(g_targetsMu);
    // Forget targets of windows that are gone (their objects may be too).
    for (auto it = Targets().begin(); it != Targets().end();)
        it = IsWindowHandle(it->first) ? std::next(it) : Targets().erase(it);
    // Replaces any target already registered for this window.
    Targets()[window] = target;
    return true;
}

void RevokeDropTarget(WindowHandle window)
{
    std::lock_guard lock(g_targetsMu);
    // Erasing a window with no entry does nothing.
    Targets().erase(window);
}

DropTarget* DropTargetOf(WindowHandle window)
{
    return TargetOf(window);
}

WindowHandle DropTargetWindowFor(WindowHandle window)
{
    // Each step checks this window's own entry, then asks the window's thread for its parent. The
    // climb ends at the first window with a target, at a window that is gone, or where no parent
    // is passed on (0).
    while (window && IsWindowHandle(window)) {
        if (TargetOf(window))
            return window;
        WindowHandle parent = 0;
        InvokeOnWindowThread(window, [&] {
            Window* w = Window::FromHandle(window);
            // Only child windows pass the pointer to their parent.
            if (w && w->IsChild() && w->Parent())
                parent = w->Parent()->Handle();
        });
        window = parent;
    }
    return 0;
}

// --- The loop -------------------------------------------------------------------------------------

namespace {

uint32_t Suggest(uint32_t keyState, uint32_t allowed)
{
    // Ctrl asks for copy, otherwise move; failing that, move, then copy, then link or none. With
    // Ctrl held and Move|Link allowed, copy is missing, so move is returned.
    uint32_t want = (keyState & kMkControl) ? kDropEffectCopy : kDropEffectMove;
    if (allowed & want)
        return want;
    if (allowed & kDropEffectMove)
        return kDropEffectMove;
    if (allowed & kDropEffectCopy)
        return kDropEffectCopy;
    return allowed & kDropEffectLink;
}

uint32_t CurrentKeys(uint32_t buttons)
{
    // Keeps only the button bits of the message's key state and adds Ctrl and Shift from the live
    // keyboard state.
    uint32_t keys = buttons & (kMkLButton | kMkRButton | kMkMButton);
    if (IsKeyDown(kVkControl))
        keys |= kMkControl;
    if (IsKeyDown(kVkShift))
        keys |= kMkShift;
    return keys;
}

bool IsPointerMessage(uint32_t m)
{
    return (m >= kWmMouseMove && m <= 0x020E) || (m >= 0x00A0 && m <= 0x00AD);
}

bool IsKeyMessage(uint32_t m)
{
    return m >= kWmKeyDown && m <= 0x0109;
}

// Keeps the drag's state between messages: the window whose target last received enter (m_target),
// whether the pointer is over another program (m_outside), and the last effect answered
// (m_effect). It holds only a reference to the data, so it must not outlive DoDragDrop's `data`.
class DragLoop
{
public:
    DragLoop(const DataObjectRef& data, uint32_t allowed) : m_data(data), m_allowed(allowed) {}

    // Follows the pointer to the target under it.
    void Track(Point screen, uint32_t keys)
    {
        m_point = screen;
        m_keys = keys;
        WindowHandle under = WindowFromPoint(screen);
        if (!under) {
            // Over none of this process's windows: another program may take it.
            Leave();
            m_outside = true;
            m_effect = CurrentBackend().DragToOtherProgram(m_data, screen, m_allowed, false) & m_allowed;
            return;
        }
        // Coming back from another program ends that drag and clears its effect before the
        // in-process targets are consulted.
        if (m_outside) {
            m_outside = false;
            m_effect = kDropEffectNone;
            CurrentBackend().DragToOtherProgramEnded();
        }
        WindowHandle now = DropTargetWindowFor(under);
        // A different target window: the old one gets leave and the new one enter. If the new
        // window or its target is gone, m_target is cleared so the next move tries again.
        if (now != m_target) {
            Leave();
            m_target = now;
            if (m_target) {
                DragInfo info = Info();
                m_effect = kDropEffectNone;
                if (!WithTarget(m_target,
                                [&](DropTarget& t) { m_effect = t.OnDragEnter(*m_data, info) & m_allowed; }))
                    m_target = 0;
            }
            return;
        }
        // Same target as before: only over is sent, refreshing the effect.
        if (m_target) {
            DragInfo info = Info();
            WithTarget(m_target, [&](DropTarget& t) { m_effect = t.OnDragOver(info) & m_allowed; });
        }
    }
    void Leave()
    {
        if (m_outside) {
            m_outside = false;
            CurrentBackend().DragToOtherProgramEnded();
        }
        if (m_target)
            WithTarget(m_target, [](DropTarget& t) { t.OnDragLeave(); });
        // Clearing the effect as well makes ShowCursor show the "no" cursor until some target
        // answers again.
        m_target = 0;
        m_effect = kDropEffectNone;
    }
    DragResult Drop()
    {
        DragResult r;
        // The other program gets the final call (passing true) only when its last answer allowed
        // something; otherwise the drop falls through to a cancel.
        if (m_outside && m_effect != kDropEffectNone) {
            m_outside = false;
            r.effect = CurrentBackend().DragToOtherProgram(m_data, m_point, m_allowed, true) & m_allowed;
            r.dropped = r.effect != kDropEffectNone;
            m_effect = kDropEffectNone;
            return r;
        }
        // No target, or one that refused: this is a cancel, so the target gets leave rather than
        // drop.
        if (!m_target || m_effect == kDropEffectNone) {
            Leave();
            return r;
        }
        DragInfo info = Info();
        WindowHandle target = m_target;
        // m_target is cleared before OnDrop, so no later Leave sends leave to a target that
        // already had its drop.
        m_target = 0;
        uint32_t effect = kDropEffectNone;
        if (!WithTarget(target, [&](DropTarget& t) { effect = t.OnDrop(m_data, info) & m_allowed; }))
            return r;
        r.effect = effect;
        r.dropped = effect != kDropEffectNone;
        r.target = r.dropped ? target : 0;
        return r;
    }
    uint32_t Keys() const { return m_keys; }
    Point Where() const { return m_point; }
    // The pointer shows whether a release here would drop.
    void ShowCursor() const
    {
        SetCursor(Cursor::System((m_target || m_outside) && m_effect != kDropEffectNone ? SystemCursor::kArrow
                                                                                        : SystemCursor::kNo));
    }

private:
    // Built from the last tracked keys and point, with the suggestion worked out from them.
    DragInfo Info() const { return {m_keys, m_point, m_allowed, Suggest(m_keys, m_allowed)}; }

    const DataObjectRef& m_data;
    uint32_t m_allowed;
    WindowHandle m_target = 0;
    bool m_outside = false; // over another program's window (the display's drag)
    uint32_t m_effect = kDropEffectNone;
    uint32_t m_keys = 0;
    Point m_point;
};

} // namespace

DragResult DoDragDrop(WindowHandle source, DataObjectRef data, uint32_t allowedEffects)
{
    Window* src = Window::FromHandle(source);
    allowedEffects &= kDropEffectCopy | kDropEffectMove | kDropEffectLink;
    // allowedEffects is first masked to copy, move and link; an empty result, a missing window or
    // data, or a call from another thread returns an empty DragResult.
    if (!src || !data || !allowedEffects || WindowThread(source) != CurrentThreadId())
        return {};
    DragLoop loop(data, allowedEffects);
    CursorRef cursorBefore = CurrentCursor();
    // Capture keeps pointer messages coming to this loop wherever the pointer goes.
    src->SetCapture();
    // The first step assumes the left button is held, since a drag starts with it down.
    loop.Track(CursorPos(), CurrentKeys(kMkLButton));
    loop.ShowCursor();
    DragResult result;
    bool quit = false;
    int quitCode = 0;
    while (true) {
        // A destroyed source or lost capture cancels the drag.
        if (!src->IsWindow() || !src->HasCapture()) {
            loop.Leave();
            break;
        }
        Msg msg;
        // The quit code is kept and posted again after the loop, so the caller's own loop still
        // sees the quit.
        if (!GetMessage(msg)) {
            quit = true;
            quitCode = int(msg.wParam);
            loop.Leave();
            break;
        }
        // Pointer messages are consumed here; only move, left-button release and right-button
        // press act on the drag.
        if (IsPointerMessage(msg.message)) {
            if (msg.message == kWmMouseMove) {
                loop.Track(msg.pt, CurrentKeys(uint32_t(msg.wParam)));
                loop.ShowCursor();
            } else if (msg.message == kWmLButtonUp) {
                result = loop.Drop();
                break;
            } else if (msg.message == kWmRButtonDown) {
                loop.Leave();
                break;
            }
            continue; // the drag owns the pointer meanwhile
        }
        if (IsKeyMessage(msg.message)) {
            if (msg.message == kWmKeyDown && msg.wParam == kVkEscape) {
                loop.Leave();
                break;
            }
            if (msg.wParam == kVkControl || msg.wParam == kVkShift) {
                // A Ctrl or Shift change tracks again at the last point. CurrentKeys keeps only
                // the button bits of the old keys and reads the modifiers afresh.
                loop.Track(loop.Where(), CurrentKeys(loop.Keys()));
                loop.ShowCursor();
            }
            continue;
        }
        // Everything else is dispatched as usual, so windows keep working while the drag runs.
        DispatchMessage(msg);
    }
    // Capture is released only if the source still holds it.
    if (src->IsWindow() && src->HasCapture())
        ReleaseCapture();
    SetCursor(cursorBefore);
    if (quit)
        PostQuitMessage(quitCode);
    data.reset(); // refused or cancelled: nobody else holds it, and it goes now
    return result;
}

} // namespace vel::gui
