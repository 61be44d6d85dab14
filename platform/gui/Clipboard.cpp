/*
 * Keeps the process-wide clipboard in one never-destroyed State guarded by a single mutex. Open
 * and Close bracket each edit, and Empty and SetData mark the state changed. Close then tells the
 * display backend, outside the lock. Reads look first at the process's own data; only when the
 * process holds nothing, and has set nothing during this open, do they fall through to the
 * backend's foreign clipboard. Registered names are numbered from 0xC000 by their position in the
 * list.
 */
#include "Clipboard.h"

#include "Backend.h"

#include "platform/base/Strings.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vel::gui {

namespace {

struct State
{
    std::mutex mu;
    bool open = false;
    WindowHandle owner = 0;
    // Data is keyed by format number; SetData replaces any earlier bytes for the same format.
    std::map<uint32_t, std::string> data;
    bool changed = false; // set while open; offered to the display on close
    std::vector<std::u16string> names;
};

State& S()
{
    // The state is allocated on the heap and never freed, so it is never destroyed during static
    // destruction at exit.
    static State* s = new State;
    return *s;
}

} // namespace

bool Clipboard::Open(WindowHandle owner)
{
    std::lock_guard<std::mutex> g(S().mu);
    if (S().open)
        return false;
    S().open = true;
    S().owner = owner;
    return true;
}

void Clipboard::Close()
{
    bool changed;
    {
        std::lock_guard<std::mutex> g(S().mu);
        // Changes count only if the clipboard was actually open. Close always resets the open
        // flag, the owner and the changed flag.
        changed = S().open && S().changed;
        S().open = false;
        S().owner = 0;
        S().changed = false;
    }
    // The backend is called after the lock is released, so it can call OwnData or OwnFormats
    // without locking the non-recursive mutex twice.
    if (changed)
        CurrentBackend().OnClipboardChanged();
}

bool Clipboard::Empty()
{
    std::lock_guard<std::mutex> g(S().mu);
    if (!S().open)
        return false;
    S().data.clear();
    S().changed = true;
    return true;
}

bool Clipboard::SetData(uint32_t format, std::string bytes)
{
    std::lock_guard<std::mutex> g(S().mu);
    if (!S().open)
        return false;
    S().data[format] = std::move(bytes);
    S().changed = true;
    return true;
}

std::optional<std::string> Clipboard::GetData(uint32_t format)
{
    {
        std::lock_guard<std::mutex> g(S().mu);
        if (!S().open)
            return std::nullopt;
        auto it = S().data.find(format);
        if (it != S().data.end())
            return it->second;
        // Once this process has emptied or set data during this open, foreign data is never
        // consulted. For example, after Empty with no SetData, every format reads as nullopt.
        if (!S().data.empty() || S().changed)
            return std::nullopt; // the process holds the clipboard, without that format
    }
    return CurrentBackend().ReadForeignClipboard(format);
}

bool Clipboard::HasFormat(uint32_t format)
{
    {
        std::lock_guard<std::mutex> g(S().mu);
        if (S().data.count(format))
            return true;
        if (!S().data.empty())
            return false;
    }
    return CurrentBackend().ReadForeignClipboard(format).has_value();
}

std::optional<std::string> Clipboard::OwnData(uint32_t format)
{
    std::lock_guard<std::mutex> g(S().mu);
    auto it = S().data.find(format);
    if (it == S().data.end())
        return std::nullopt;
    return it->second;
}

std::vector<uint32_t> Clipboard::OwnFormats()
{
    std::lock_guard<std::mutex> g(S().mu);
    std::vector<uint32_t> out;
    for (const auto& [format, bytes] : S().data)
        out.push_back(format);
    return out;
}

void Clipboard::ForgetOwnContents()
{
    std::lock_guard<std::mutex> g(S().mu);
    // The changed flag is left untouched, so no close later reports this drop to the backend.
    S().data.clear();
}

uint32_t Clipboard::RegisterFormat(std::u16string_view name)
{
    std::lock_guard<std::mutex> g(S().mu);
    auto& names = S().names;
    // A case-insensitive linear search over the names in order: the third name registered gets
    // 0xC002.
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsIgnoreCase(names[i], name))
            return uint32_t(0xC000 + i);
    names.emplace_back(name);
    return uint32_t(0xC000 + names.size() - 1);
}

bool Clipboard::SetText(std::u16string_view text, WindowHandle owner)
{
    if (!Open(owner))
        return false;
    Empty();
    // The bytes are zero-filled with one char16_t extra, so they always end in a NUL: "abc"
    // becomes 8 bytes.
    std::string bytes((text.size() + 1) * sizeof(char16_t), '\0');
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
    SetData(kCfUnicodeText, std::move(bytes));
    Close();
    return true;
}

std::optional<std::u16string> Clipboard::GetText(WindowHandle owner)
{
    if (!Open(owner))
        return std::nullopt;
    auto bytes = GetData(kCfUnicodeText);
    Close();
    if (!bytes)
        return std::nullopt;
    // An odd trailing byte is dropped by the division, and the text is cut at its first NUL.
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * sizeof(char16_t));
    size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos)
        text.resize(nul);
    return text;
}

} // namespace vel::gui
