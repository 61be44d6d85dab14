#pragma once
// What the file panes do to the disk and to the sync bookkeeping besides
// listing: renaming an entry (with its companions and the sync documents
// and configurations that name it), linking a local folder into the local
// files pane, and unlinking it again with the sync clean-up of its tree.
//
// Sync documents of a directory D live at D\.evd[\USER]\Sync_<id>.xml, one
// per sync configuration (its id and user), and list the synchronised files
// of D by name. A configuration covers an entry when its source directory
// is the entry or one of the entry's ancestors.
//
// Each operation answers with the message to show ("" when there is none);
// a refused operation changes nothing.

#include "CListCtrlLocalFile.h"

#include <string>
#include <string_view>

namespace vel::evd {

// The checks every new name passes: not empty, none of \ / : * ? " < > |,
// and a name the shell takes as it stands. The message, or "".
std::u16string CheckEntryName(std::u16string_view name);

// Whether `path` is `dir` or lies below it (separators "\" or "/", letter
// case ignored, whole components only).
bool IsAtOrBelow(std::u16string_view path, std::u16string_view dir);

// Renames a disk entry to `text`. On success `info` takes the new path,
// name, modification time and the sync state of its own configuration, and
// `renamed` is set; an empty text or an unchanged name ends silently.
std::u16string RenameDiskEntry(LOCAL_FILE_INFO& info, std::u16string_view text, bool& renamed);

// Links a folder (SEC_LOCAL/LOCAL_DIR history) unless it is linked already.
std::u16string LinkLocalFolder(std::u16string_view dir);

// Unlinks a linked folder: the sync documents of every configuration at,
// above or below it are deleted throughout its tree, the configurations at
// or below it are removed (their per-node records stay), and the link goes.
// False when the link could not be removed.
bool UnlinkLocalFolder(std::u16string_view dir, int32_t historyId);

} // namespace vel::evd
