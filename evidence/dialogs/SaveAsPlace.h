#pragma once
// Where the Open/Save dialog opens and what it remembers.
//
// The first place that applies:
//   1. the work case (a library node; a network work case by its folder);
//   2. the request's node (id >= 1 with a disk path), or the request's
//      folder of the computer when it names one that exists;
//   3. the last place of this kind of dialog (LAST_OPEN* for opening,
//      LAST_SAVE* for saving) in the view it was in;
//   4. the computer view at the library's default folder.
// A folder of the computer that no longer exists is dropped: the view
// opens without a folder. Settings live in section SEC_EVD; the view keys
// hold "1" for the computer view and "2" for the library view.

#include <cstdint>
#include <string>

namespace vel::evd {

enum : int
{
    kSaveAsViewLibrary = 0,
    kSaveAsViewComputer = 3,
};

enum : int
{
    kSaveAsModeOpen = 0,
    kSaveAsModeSaveFile = 1,
    kSaveAsModeChooseFolder = 2,
};

struct SAVEAS_PLACE
{
    int view = kSaveAsViewComputer;
    int32_t nodeId = -1; // library view: the node shown
    std::u16string path; // its disk path, or the folder of the computer ("" none)
    friend bool operator==(const SAVEAS_PLACE&, const SAVEAS_PLACE&) = default;
};

struct SAVEAS_START
{
    bool given = false; // false: the caller's records are not read (a null result)
    int32_t kind = 0;
    int32_t id = -1;
    std::u16string path;
};

inline constexpr char16_t kKeyLastOpenWnd[] = u"LAST_OPEN_WND";
inline constexpr char16_t kKeyLastOpen[] = u"LAST_OPEN";
inline constexpr char16_t kKeyLastOpenComputer[] = u"LAST_OPEN_COMPUTER";
inline constexpr char16_t kKeyLastSaveWnd[] = u"LAST_SAVE_WND";
inline constexpr char16_t kKeyLastSave[] = u"LAST_SAVE";
inline constexpr char16_t kKeyLastSaveComputer[] = u"LAST_SAVE_COMPUTER";

// The place to open at for a mode (reads the store and the disk).
SAVEAS_PLACE InitialPlace(int mode, const SAVEAS_START& start);
// Writes the view and its place for a mode after a successful OK; false
// when the store refused (the dialog's result stands all the same).
bool RememberPlace(int mode, const SAVEAS_PLACE& place);

} // namespace vel::evd
