#pragma once
// The library browser's private messages, as records (the rule and the
// record shape: platform/gui/PrivateMessages.h): the lists with their
// editors, threads and parents, the search box, the splitter, the settings
// lists, and the library window with its panes. Every sender and receiver
// in this folder, and the settings dialog above it, goes through these
// records; the numbers are the ones the windows were written with.
//
// The panes live in a library of their own above the lists; their records
// are here as well so that one table holds every number of the folder, and
// name the pane type only as a declaration.

#include "evidence/skin/ZBSkinMessages.h"
#include "platform/gui/PrivateMessages.h"

#include <string>
#include <vector>

namespace vel::evd {

struct LIST_LOADED_RECORD;
struct LIST_ROW_PICTURE;
struct LIST_RENAME;
struct PJ_SEARCH_SETTING;
struct DISK_LOCATION;
class CLocalBaseWnd;

using gui::LParam;
using gui::LResult;
using gui::MessageParams;
using gui::WindowHandle;
using gui::WParam;

inline constexpr uint32_t UM_LIST_FOCUS_CHANGED = 7605;
inline constexpr uint32_t UM_LIST_ITEM_LOADED = 9784;
inline constexpr uint32_t UM_LIST_RENAME_DONE = 9785;
inline constexpr uint32_t UM_LIST_FILES_DROPPED = 9786;
inline constexpr uint32_t UM_LIST_PASTE = 9787;
inline constexpr uint32_t UM_LIST_ITEM_INFO = 9788;
inline constexpr uint32_t UM_LIST_FREE_RETIRED = 9789;
inline constexpr uint32_t UM_LIST_WORK_PENDING = 9790;
inline constexpr uint32_t UM_CFG_PATH_DELETED = 9885;
inline constexpr uint32_t UM_SEARCH_CHANGED = 9925;
inline constexpr uint32_t UM_SEARCH_RESET = 9926;
inline constexpr uint32_t UM_LOCAL_RUN_DROP = 9940;
inline constexpr uint32_t UM_LOCAL_FIND_SOURCE = 9941;
inline constexpr uint32_t UM_EDIT_COMMIT = 10894;
inline constexpr uint32_t UM_EDIT_CANCEL = 10895;
inline constexpr uint32_t UM_SPLITTER_MOVED = gui::kWmUser + 0x2A1;

// --- The lists -----------------------------------------------------------------------------------

// A list to itself at the paint after a derived list asked for a deferred
// edit (its own window and id), and a list to its parent when the focused
// row changed (no window, id 0). Only the list named acts on it.
struct ListFocusChangedMsg
{
    static constexpr uint32_t kMessage = UM_LIST_FOCUS_CHANGED;
    static constexpr const char* kName = "UM_LIST_FOCUS_CHANGED";
    WindowHandle list = 0;
    int id = 0;

    MessageParams Pack() const { return {WParam(list), LParam(id)}; }
    static ListFocusChangedMsg Unpack(WParam w, LParam l) { return {WindowHandle(w), int(l)}; }
    bool operator==(const ListFocusChangedMsg&) const = default;
};

// The loader thread to its list: a row's record of one load generation.
// The list owns the record and frees it unused when it belongs to an
// earlier load or the list is closing.
struct ListItemLoadedMsg
{
    static constexpr uint32_t kMessage = UM_LIST_ITEM_LOADED;
    static constexpr const char* kName = "UM_LIST_ITEM_LOADED";
    LIST_LOADED_RECORD* record = nullptr;
    uint32_t generation = 0;

    MessageParams Pack() const { return {WParam(record), LParam(generation)}; }
    static ListItemLoadedMsg Unpack(WParam w, LParam l)
    {
        return {reinterpret_cast<LIST_LOADED_RECORD*>(w), uint32_t(l)};
    }
    static void Drop(const ListItemLoadedMsg& m);
    bool operator==(const ListItemLoadedMsg&) const = default;
};

// The detail thread to its list: the picture of the row with this id,
// owned by the list from then on.
struct ListItemInfoMsg
{
    static constexpr uint32_t kMessage = UM_LIST_ITEM_INFO;
    static constexpr const char* kName = "UM_LIST_ITEM_INFO";
    int64_t rowId = 0;
    LIST_ROW_PICTURE* picture = nullptr;

    MessageParams Pack() const { return {WParam(rowId), LParam(picture)}; }
    static ListItemInfoMsg Unpack(WParam w, LParam l)
    {
        return {int64_t(w), reinterpret_cast<LIST_ROW_PICTURE*>(l)};
    }
    static void Drop(const ListItemInfoMsg& m);
    bool operator==(const ListItemInfoMsg&) const = default;
};

// A list to its parent: the name typed in place (valid during the send);
// the parent validates it and ends the edit.
struct ListRenameDoneMsg
{
    static constexpr uint32_t kMessage = UM_LIST_RENAME_DONE;
    static constexpr const char* kName = "UM_LIST_RENAME_DONE";
    LIST_RENAME* rename = nullptr;
    int id = 0; // the list's

    MessageParams Pack() const { return {WParam(rename), LParam(id)}; }
    static ListRenameDoneMsg Unpack(WParam w, LParam l)
    {
        return {reinterpret_cast<LIST_RENAME*>(w), int(l)};
    }
    bool operator==(const ListRenameDoneMsg&) const = default;
};

// A list to its parent: files dropped on it (valid during the send only).
struct ListFilesDroppedMsg
{
    static constexpr uint32_t kMessage = UM_LIST_FILES_DROPPED;
    static constexpr const char* kName = "UM_LIST_FILES_DROPPED";
    const std::vector<std::u16string>* files = nullptr;
    int id = 0; // the list's

    MessageParams Pack() const { return {WParam(files), LParam(id)}; }
    static ListFilesDroppedMsg Unpack(WParam w, LParam l)
    {
        return {reinterpret_cast<const std::vector<std::u16string>*>(w), int(l)};
    }
    bool operator==(const ListFilesDroppedMsg&) const = default;
};

// A list to its parent: paste the clipboard's files here.
struct ListPasteMsg
{
    static constexpr uint32_t kMessage = UM_LIST_PASTE;
    static constexpr const char* kName = "UM_LIST_PASTE";
    int id = 0; // the list's

    MessageParams Pack() const { return {0, LParam(id)}; }
    static ListPasteMsg Unpack(WParam, LParam l) { return {int(l)}; }
    bool operator==(const ListPasteMsg&) const = default;
};

// The case list to itself: free the next part of the rows a reload retired.
struct ListFreeRetiredMsg
{
    static constexpr uint32_t kMessage = UM_LIST_FREE_RETIRED;
    static constexpr const char* kName = "UM_LIST_FREE_RETIRED";

    MessageParams Pack() const { return {}; }
    static ListFreeRetiredMsg Unpack(WParam, LParam) { return {}; }
    bool operator==(const ListFreeRetiredMsg&) const = default;
};

// Anyone to a case list (sent): whether it is still at work on what it
// shows, i.e. rows of the latest load are still coming in or row pictures
// are still being made. Pictures already made may still be posted: a
// caller that wants them drawn lets the window's queue run dry afterwards.
struct ListWorkPendingMsg
{
    static constexpr uint32_t kMessage = UM_LIST_WORK_PENDING;
    static constexpr const char* kName = "UM_LIST_WORK_PENDING";

    MessageParams Pack() const { return {}; }
    static ListWorkPendingMsg Unpack(WParam, LParam) { return {}; }
    using Answer = bool;
    static LResult PackAnswer(bool pending) { return pending ? 1 : 0; }
    static bool UnpackAnswer(LResult r) { return r != 0; }
    bool operator==(const ListWorkPendingMsg&) const = default;
};

// The in-place editor to its list: Enter or a click elsewhere commits,
// Escape cancels (the editor's window and its id).
struct EditCommitMsg
{
    static constexpr uint32_t kMessage = UM_EDIT_COMMIT;
    static constexpr const char* kName = "UM_EDIT_COMMIT";
    WindowHandle editor = 0;
    int id = 0;

    MessageParams Pack() const { return {WParam(editor), LParam(id)}; }
    static EditCommitMsg Unpack(WParam w, LParam l) { return {WindowHandle(w), int(l)}; }
    bool operator==(const EditCommitMsg&) const = default;
};

struct EditCancelMsg
{
    static constexpr uint32_t kMessage = UM_EDIT_CANCEL;
    static constexpr const char* kName = "UM_EDIT_CANCEL";
    WindowHandle editor = 0;
    int id = 0;

    MessageParams Pack() const { return {WParam(editor), LParam(id)}; }
    static EditCancelMsg Unpack(WParam w, LParam l) { return {WindowHandle(w), int(l)}; }
    bool operator==(const EditCancelMsg&) const = default;
};

// The path list to the settings dialog (three windows up): the library
// path with this id was deleted.
struct CfgPathDeletedMsg
{
    static constexpr uint32_t kMessage = UM_CFG_PATH_DELETED;
    static constexpr const char* kName = "UM_CFG_PATH_DELETED";
    int32_t id = 0;

    MessageParams Pack() const { return {WParam(id), 0}; }
    static CfgPathDeletedMsg Unpack(WParam w, LParam) { return {int32_t(w)}; }
    bool operator==(const CfgPathDeletedMsg&) const = default;
};

// --- The search box and the splitter -------------------------------------------------------------

// The search box to its pane: the tags and the text (valid during the
// send). The pane answers 1 when it now shows a search.
struct SearchChangedMsg
{
    static constexpr uint32_t kMessage = UM_SEARCH_CHANGED;
    static constexpr const char* kName = "UM_SEARCH_CHANGED";
    const std::vector<PJ_SEARCH_SETTING>* tags = nullptr;
    const std::u16string* text = nullptr;

    MessageParams Pack() const { return {WParam(tags), LParam(text)}; }
    static SearchChangedMsg Unpack(WParam w, LParam l)
    {
        return {reinterpret_cast<const std::vector<PJ_SEARCH_SETTING>*>(w),
                reinterpret_cast<const std::u16string*>(l)};
    }
    bool operator==(const SearchChangedMsg&) const = default;
};

// The search box to its pane: everything was cleared.
struct SearchResetMsg
{
    static constexpr uint32_t kMessage = UM_SEARCH_RESET;
    static constexpr const char* kName = "UM_SEARCH_RESET";

    MessageParams Pack() const { return {}; }
    static SearchResetMsg Unpack(WParam, LParam) { return {}; }
    bool operator==(const SearchResetMsg&) const = default;
};

// The splitter to its parent: the pointer's x in the parent's client
// coordinates (negative left of it).
struct SplitterMovedMsg
{
    static constexpr uint32_t kMessage = UM_SPLITTER_MOVED;
    static constexpr const char* kName = "UM_SPLITTER_MOVED";
    int x = 0;

    MessageParams Pack() const { return {WParam(x), 0}; }
    static SplitterMovedMsg Unpack(WParam w, LParam) { return {int(intptr_t(w))}; }
    bool operator==(const SplitterMovedMsg&) const = default;
};

// --- The library window and its panes ------------------------------------------------------------

// A pane to itself: carry out the first drop it kept (after the drag loop).
struct LocalRunDropMsg
{
    static constexpr uint32_t kMessage = UM_LOCAL_RUN_DROP;
    static constexpr const char* kName = "UM_LOCAL_RUN_DROP";

    MessageParams Pack() const { return {}; }
    static LocalRunDropMsg Unpack(WParam, LParam) { return {}; }
    bool operator==(const LocalRunDropMsg&) const = default;
};

// A pane to the library window: which pane lists these files? The answer
// is the pane, or null.
struct LocalFindSourceMsg
{
    static constexpr uint32_t kMessage = UM_LOCAL_FIND_SOURCE;
    static constexpr const char* kName = "UM_LOCAL_FIND_SOURCE";
    using Answer = CLocalBaseWnd*;
    const std::vector<std::u16string>* files = nullptr;

    MessageParams Pack() const { return {WParam(files), 0}; }
    static LocalFindSourceMsg Unpack(WParam w, LParam)
    {
        return {reinterpret_cast<const std::vector<std::u16string>*>(w)};
    }
    static LResult PackAnswer(CLocalBaseWnd* pane) { return LResult(pane); }
    static CLocalBaseWnd* UnpackAnswer(LResult r) { return reinterpret_cast<CLocalBaseWnd*>(r); }
    bool operator==(const LocalFindSourceMsg&) const = default;
};

// WM_NOTIFY code 0x405 from the window with id 11012: open a location
// (the record is valid during the send).
struct LOCAL_LOCATION_NOTIFY
{
    static constexpr uint32_t kCode = 0x405;
    static constexpr int kSenderId = 11012;
    gui::NotifyHeader hdr;
    const DISK_LOCATION* location = nullptr;
};

using BrowserMessages =
    gui::MessageTable<ListFocusChangedMsg, ListItemLoadedMsg, ListItemInfoMsg, ListRenameDoneMsg,
                      ListFilesDroppedMsg, ListPasteMsg, ListFreeRetiredMsg, ListWorkPendingMsg,
                      EditCommitMsg, EditCancelMsg, CfgPathDeletedMsg, SearchChangedMsg, SearchResetMsg,
                      SplitterMovedMsg, LocalRunDropMsg, LocalFindSourceMsg>;
static_assert(BrowserMessages::Unique());
static_assert(BrowserMessages::ApartFrom<gui::WindowSystemMessages>() &&
              BrowserMessages::ApartFrom<ZBSkinMessages>());
static_assert(gui::PrivateNotification<LOCAL_LOCATION_NOTIFY>);

} // namespace vel::evd
