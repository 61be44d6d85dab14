#pragma once
// What a browser pane hands the copy and move engine: one task with an
// operation code, its sources and its target. The panes never copy, move
// or delete files themselves; they describe the task, run it (the engine's
// dialog is modal and the work runs on its worker) and reload afterwards.
//
// Operation codes: 11-16 add (copy), 21-26 move, 31 delete library nodes,
// 32 delete disk entries. For adds and moves the last digit names the
// source and the target:
//
//   source \ target        library node   disk folder
//   disk paths (outside)        1              2
//   disk entries (panes)        3              4
//   library nodes               5              6

#include "CListCtrlLocalFile.h"
#include "evidence/core/EvdRecords.h"
#include "platform/gui/Window.h"

#include <functional>
#include <vector>

namespace vel::evd {

enum LOCAL_TASK_CODE : int
{
    kTaskAddPathsToNode = 11,
    kTaskAddPathsToFolder = 12,
    kTaskAddEntriesToNode = 13,
    kTaskAddEntriesToFolder = 14,
    kTaskAddNodesToNode = 15,
    kTaskAddNodesToFolder = 16,
    kTaskMoveOffset = 10, // 21-26: the moves of 11-16
    kTaskDeleteNodes = 31,
    kTaskDeleteEntries = 32,
};

// Where dropped or pasted files come from.
enum LOCAL_DROP_SOURCE : int
{
    kDropFromOutside = 0,  // disk paths
    kDropFromCaseList = 1, // library nodes
    kDropFromDiskList = 2, // disk entries of a disk pane
};

// The code of an add or move: the source, whether the target is a disk
// folder, and whether the files move.
int TaskCodeFor(LOCAL_DROP_SOURCE source, bool intoDiskFolder, bool move);

struct LOCAL_COPY_TASK
{
    int code = 0;
    std::vector<std::u16string> paths;    // codes x1, x2
    std::vector<EVD_FILE_INFO> nodes;     // codes x5, x6, 31
    std::vector<LOCAL_FILE_INFO> entries; // codes x3, x4, 32
    int32_t targetNode = 0;               // codes x1, x3, x5 (0: the library top)
    std::u16string targetFolder;          // codes x2, x4, x6
};

// Runs a task modally over `owner` and returns when it is done (the
// dialog's result: 1 OK, 2 cancelled, -1 could not run).
using LocalTaskRunner = std::function<int(gui::Window* owner, const LOCAL_COPY_TASK& task)>;
int RunLocalTask(gui::Window* owner, const LOCAL_COPY_TASK& task);
// Replaces the runner (tests and hosts); an empty one restores the engine.
void SetLocalTaskRunner(LocalTaskRunner runner);

} // namespace vel::evd
