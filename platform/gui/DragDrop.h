#pragma once
// Drag and drop between windows: a data object that carries the dragged
// data by format, drop targets registered per window, and the drag loop.
//
// Data: a DataObject maps clipboard formats (Clipboard.h: kCfUnicodeText,
// kCfHDrop, formats registered by name) to bytes, laid out exactly as they
// would be on the clipboard. The file list (kCfHDrop) is a 20-byte header
// (offset of the names, a drop point, a non-client flag, a wide flag) and
// the names as NUL-terminated strings with one more NUL at the end; wide
// names are UTF-16, narrow ones are in the ANSI code page. PackFileList and
// ParseFileList build and read it for drags and the clipboard alike. A data
// object that comes from another program (a display backend's drag
// protocol) may derive from DataObject and fetch a format's bytes only when
// Get asks for them.
//
// Loop: DoDragDrop runs on the thread of the source window, which holds the
// pointer captured while it runs. Pointer moves find the window under the
// pointer and climb to the nearest window (itself or a parent) that has a
// drop target; the targets see enter, over (at each move and key change),
// leave (on leaving, or when the drag is cancelled over them) and drop.
// The effect proposed to a target is copy while Ctrl is held, else move
// (whichever of the two the source allows); the target answers the effect
// it would perform, within what the source allows, or none; the pointer
// shows the "no" cursor where a release would not drop. Releasing the
// left button over a target that answered an effect drops there; releasing
// elsewhere, Escape, the right button or losing the capture cancels.
//
// Ownership: DoDragDrop takes its reference to the data; a target that
// wants the data after its drop returns keeps the reference OnDrop gets.
// When the drop is refused or cancelled nobody keeps one, and the data is
// freed as DoDragDrop returns.
//
// Threads: a target's calls run on the thread of the window it is
// registered for (carried there when the source lives on another thread),
// while the source's loop waits. Register and revoke on the window's thread;
// revoke before the target object goes (a window's OnDestroy is the place).

#include "Clipboard.h"
#include "Window.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vel::gui {

inline constexpr uint32_t kDropEffectNone = 0;
inline constexpr uint32_t kDropEffectCopy = 1;
inline constexpr uint32_t kDropEffectMove = 2;
inline constexpr uint32_t kDropEffectLink = 4;

class DataObject
{
public:
    virtual ~DataObject() = default;
    void Set(uint32_t format, std::string bytes) { m_data[format] = std::move(bytes); }
    virtual std::optional<std::string> Get(uint32_t format) const;
    virtual bool Has(uint32_t format) const { return m_data.count(format) != 0; }
    virtual std::vector<uint32_t> Formats() const;

    // Text as kCfUnicodeText (UTF-16 with a closing NUL).
    void SetText(std::u16string_view text);
    std::optional<std::u16string> Text() const;
    void SetFiles(const std::vector<std::u16string>& paths);
    // The file list, or nullopt when there is none or it is malformed.
    std::optional<std::vector<std::u16string>> Files() const;

private:
    std::map<uint32_t, std::string> m_data;
};
using DataObjectRef = std::shared_ptr<DataObject>;

// The file-list block: header with the names at offset 20 and the wide flag
// set, then the names (2 x characters including each name's NUL, + 22 bytes
// in all).
inline constexpr size_t kFileListHeaderSize = 20;
std::string PackFileList(const std::vector<std::u16string>& paths);
// Reads a file-list block, wide or narrow. nullopt when the header is cut
// short or points outside the block; names run to the first empty one or
// the end of the block (a last name without its NUL is kept).
std::optional<std::vector<std::u16string>> ParseFileList(std::string_view bytes);

struct DragInfo
{
    uint32_t keyState = 0;  // kMkLButton, kMkControl, kMkShift, ... at the moment
    Point screen;           // the pointer
    uint32_t allowed = 0;   // the effects the source allows
    uint32_t suggested = 0; // copy with Ctrl, else move, within `allowed`
};

class DropTarget
{
public:
    virtual ~DropTarget() = default;
    // Each returns the effect the target would perform (bits outside
    // `allowed` are dropped; kDropEffectNone refuses).
    virtual uint32_t OnDragEnter(const DataObject& data, const DragInfo& info) = 0;
    virtual uint32_t OnDragOver(const DragInfo& info) = 0;
    virtual void OnDragLeave() = 0;
    virtual uint32_t OnDrop(const DataObjectRef& data, const DragInfo& info) = 0;
};

// One target per window; registering again replaces it. False for a
// window that does not exist.
bool RegisterDropTarget(WindowHandle window, DropTarget* target);
void RevokeDropTarget(WindowHandle window);
// The target registered for exactly this window (null: none). Call its
// methods on the window's thread only.
DropTarget* DropTargetOf(WindowHandle window);
// The window (itself or its nearest parent) whose target a pointer over
// `window` reaches; 0 for none.
WindowHandle DropTargetWindowFor(WindowHandle window);

struct DragResult
{
    uint32_t effect = kDropEffectNone; // what the target performed
    bool dropped = false;              // false: cancelled or released over no target
    WindowHandle target = 0;           // the window whose target took the drop
};
// Runs the drag loop (above) from `source`, a window of the calling thread,
// usually called from its pointer handler once the pointer has moved far
// enough with the button held.
DragResult DoDragDrop(WindowHandle source, DataObjectRef data, uint32_t allowedEffects);

} // namespace vel::gui
