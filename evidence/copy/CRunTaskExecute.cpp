/*
 * Executes the prepared rows. ExecuteBody walks the rows in order, skips those already OK, and
 * hands each to ProcessRow, which picks the work by the code's last digit and always ends with
 * FlushMoves. Each row gets a fresh Context holding the move batch, the name cache, free-space
 * counts and the tag maps for that row only, while the row's retry maps in m_rows outlive it, so a
 * later run reuses nodes, folders and files already made. File work reports through FileDone and
 * TransferFile's progress callback; node and disk work recurses through folders and returns "" or
 * the row's message at the first failure.
 */
#include "RunTaskParts.h"

#include "evidence/core/CDbgPrint.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/LastError.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>

namespace vel::evd {

using namespace runtask;

// --- Execution ------------------------------------------------------------------------------

int32_t CRunTask::ExecuteBody()
{
    int32_t failures = 0;
    size_t count = RowCount();
    for (size_t row = 0; row < count; ++row) {
        // Once cancelled, each remaining row keeps its status, and every one not already OK counts
        // as a failure.
        if (m_cancel) {
            // Rows never reached stay pending; they count as not done.
            if (Progress(row).status != kRunStatusOk)
                ++failures;
            continue;
        }
        // Waits m_rowMs before each row, 1 ms unless SetPauses changed it.
        Pause(m_rowMs);
        // A retry skips rows finished in an earlier run.
        if (Progress(row).status == kRunStatusOk)
            continue;
        SetRowStatus(row, kRunStatusBusy);
        std::u16string result = ProcessRow(row);
        // A row that returned "" while the cancel flag was set is still reported cancelled and
        // counts as a failure.
        if (result.empty() && m_cancel)
            result = kRunCancelled;
        {
            std::lock_guard lock(m_rowMutex);
            RUN_ROW& r = m_rows[row];
            r.status = result.empty() ? std::u16string(kRunStatusOk) : result;
            // On success the count is raised to the total, since work such as a local directory's
            // removal counts no file, e.g. 3 of 5 counted shows 5 of 5.
            if (result.empty())
                r.filesDone = std::max(r.filesDone, r.filesAll);
        }
        if (m_observer)
            m_observer->OnRowChanged(row);
        if (!result.empty())
            ++failures;
    }
    m_failures = failures;
    // Failed whenever any row failed or cancel was set, even if every row ended OK.
    return failures > 0 || m_cancel ? kRunFailed : kRunFinished;
}

std::u16string CRunTask::ProcessRow(size_t row)
{
    Context c;
    c.row = row;
    RUN_ROW r = Row(row);
    // A row with anything in its retry maps counts as a retry, which turns on the skip checks in
    // ItemToNode and ItemToFolder.
    c.retry = !r.madeNodes.empty() || !r.madePaths.empty();
    // Delete codes map to 0 because 31 and 32 end in 1 and 2, which would otherwise select the add
    // cases.
    const int32_t base = IsDeleteCode(m_code) ? 0 : m_code % 10;
    std::u16string result;
    switch (base) {
    case 1:
    case 3: {
        // Only local entries carry a kind; plain paths pass 0, so the kind follows the extension.
        int32_t kind = base == 3 ? m_locals[r.source].kind : 0;
        result = ItemToNode(c, r.path, m_targetNode, kind);
        break;
    }
    case 2:
    case 4:
        result = ItemToFolder(c, r.path, m_targetFolder);
        break;
    case 5:
        result = NodeToNode(c, m_nodes[r.source], m_targetNode);
        break;
    case 6:
        result = NodeToFolder(c, m_nodes[r.source], m_targetFolder);
        break;
    default:
        result =
            m_code == kRunDeleteNodes ? DeleteNodeTree(c, m_nodes[r.source]) : DeleteLocalEntry(c, r.path);
        break;
    }
    // Moves across volumes end with their verification, whatever happened
    // after them: a source goes only once its copy is known good.
    std::u16string verified = FlushMoves(c);
    // The row's own failure is reported before a verification failure; a clean row returns
    // whatever verification said.
    return result.empty() ? verified : result;
}

void CRunTask::FileDone(Context& c)
{
    {
        std::lock_guard lock(m_rowMutex);
        RUN_ROW& r = m_rows[c.row];
        // Each finished file or node bumps the count and clears the current file's byte progress.
        ++r.filesDone;
        r.bytesDone = r.bytesAll = 0;
    }
    if (m_observer)
        m_observer->OnRowChanged(c.row);
}

std::u16string CRunTask::FlushMoves(Context& c)
{
    if (c.batch.Empty())
        return {};
    std::u16string first;
    // Each verified move either commits, deleting the old node kept in deleteAfter, or rolls back:
    // the new node from undoNode is deleted and dropped from madeNodes, and madePaths entries
    // pointing at its target go, so a retry redoes that file.
    for (auto& res : c.batch.Verify()) {
        int64_t tag = res.move.tag;
        if (res.error == 0) {
            if (auto it = c.deleteAfter.find(tag); it != c.deleteAfter.end())
                Db().DeleteNode(it->second, true);
            continue;
        }
        EVD_LOG_ERROR(u"verifying the move of %S failed: %u", res.move.from.c_str(), res.error);
        if (auto it = c.undoNode.find(tag); it != c.undoNode.end()) {
            Db().DeleteNode(it->second, true);
            std::lock_guard lock(m_rowMutex);
            auto& made = m_rows[c.row].madeNodes;
            for (auto m = made.begin(); m != made.end();)
                m = m->second == it->second ? made.erase(m) : std::next(m);
        }
        {
            std::lock_guard lock(m_rowMutex);
            auto& made = m_rows[c.row].madePaths;
            const std::u16string& target = c.pendingTargets[tag];
            for (auto m = made.begin(); m != made.end();)
                m = m->second == target ? made.erase(m) : std::next(m);
        }
        // Only the first failure with a nonzero tag becomes the message, e.g. error 5 gives one
        // text with 5 in it; later failures are only logged.
        if (first.empty() && tag != 0)
            first = Format16(u"移动文件失败，错误号：%d！", int(res.error));
    }
    // The maps are emptied after each flush because the tags they hold belonged to the batch just
    // verified.
    c.deleteAfter.clear();
    c.undoNode.clear();
    c.pendingTargets.clear();
    return first;
}

std::u16string CRunTask::RemoveMovedDirectory(Context& c, const std::u16string& dir)
{
    // Its files' sources go only once their copies are verified; then the
    // directory is empty unless something the task does not carry is left.
    std::u16string err = FlushMoves(c);
    // The source directory is removed only after verification succeeded, and a failed removal is
    // not reported.
    if (err.empty())
        fs::RemoveDirectory(dir);
    return err;
}

bool CRunTask::FreeSpaceFor(Context& c, const std::u16string& dir, uint64_t size)
{
    // Every file is checked; the drive is asked again for every 64 files or
    // every 64 MB written (what this task wrote is counted meanwhile), and
    // always before a file is refused.
    if (!SameText(dir, c.freeDir)) {
        c.freeDir = dir;
        c.freeKnown = &c.free[ToLower(fs::RootOf(dir))];
    }
    auto& known = *c.freeKnown;
    // E.g. 500 MB free when asked and 30 MB written since: a 20 MB file is checked against the
    // remaining 470 MB and added; 64 cached approvals, or 64 MB written, force a fresh ask.
    if (known.asked && known.since < 64 && known.written < (uint64_t(64) << 20) &&
        RoomFor(known.bytes > known.written ? known.bytes - known.written : 0, size)) {
        ++known.since;
        known.written += size;
        return true;
    }
    // A cached refusal also lands here, so a file is refused only on a fresh count; an unreadable
    // count is taken as 0 free bytes.
    known = {};
    known.asked = true;
    known.bytes = fs::FreeBytes(dir).value_or(0);
    if (!RoomFor(known.bytes, size))
        return false;
    // After a fresh count, the written total starts with this file and since starts at 0.
    known.written = size;
    return true;
}

std::u16string CRunTask::FlushIfFull(Context& c)
{
    // Verifies early when the batch is full, between files, and otherwise returns "".
    return c.batch.Full() ? FlushMoves(c) : std::u16string();
}

std::u16string CRunTask::TransferFile(Context& c, const std::u16string& from, const std::u16string& to,
                                      bool move, int64_t tag, const CopyReadyFn& ready)
{
    // Returning false on cancel stops the copy; otherwise the current file's total and done bytes
    // are published for the row.
    auto progress = [this, &c](uint64_t total, uint64_t done) {
        if (m_cancel)
            return false;
        {
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].bytesAll = int64_t(total);
            m_rows[c.row].bytesDone = int64_t(done);
        }
        if (m_observer)
            m_observer->OnRowChanged(c.row);
        return true;
    };
    // The target's name was chosen free.
    std::string srcName, dstName;
    const HOST_AT src = c.names.At(from, srcName);
    const HOST_AT dst = c.names.AtNew(to, dstName);
    // Moves pass the batch and tag so the move can be held for verification; copies pass the ready
    // check, which can refuse before anything is written.
    bool ok = move ? MoveFileHost(HostPath(src), HostPath(dst), progress, &c.batch, tag)
                   : CopyFileAt(src, dst, false, progress, nullptr, ready);
    if (ok) {
        // The new name joins the row's name cache; a target resolved against the working directory
        // (AT_FDCWD) stores no host name.
        c.names.Add(to, dst.dirFd == AT_FDCWD ? std::string() : std::move(dstName));
        // Only tags the batch holds get a pending target, which FlushMoves uses to roll back the
        // retry map.
        if (c.batch.Holds(tag))
            c.pendingTargets[tag] = to;
        // Companions follow their file; one that fails is logged and does
        // not fail the file.
        if (move)
            MoveCacheFile(from, to, &c.batch, &c.names);
        else
            CopyCacheFile(from, to, &c.names);
        return {};
    }
    // The error is read right after the failed call; a set flag or the cancelled error code both
    // give the cancelled message.
    uint32_t err = GetLastError();
    if (m_cancel || err == kErrorCancelled)
        return kRunCancelled;
    return TransferFailed(move, err);
}

std::u16string CRunTask::MakeNode(Context& c, const std::u16string& key, std::u16string name, bool directory,
                                  uint64_t size, int32_t parent, std::u16string_view suffix,
                                  EVD_FILE_INFO& out, std::u16string& targetPath)
{
    if (m_cancel)
        return kRunCancelled;
    CEVDSqliteDb& db = Db();
    int32_t madeId = 0;
    {
        std::lock_guard lock(m_rowMutex);
        auto& made = m_rows[c.row].madeNodes;
        if (auto it = made.find(key); it != made.end())
            madeId = it->second;
    }
    // A node made in an earlier run that still exists is reused and only its disk path is derived;
    // one that is gone falls through and is made again.
    if (madeId > 0 && db.GetNode(madeId, out, true)) {
        int32_t root = -1;
        targetPath = directory ? FolderPath(out.ID, 0, root, true) : NodePath(out.ID, false, true);
        return {};
    }
    out = EVD_FILE_INFO{};
    int32_t rootId = -1;
    // File nodes are not added here: out gets parent, name and kind, and the caller adds the node
    // after the transfer, so a failed copy leaves no node.
    if (!directory) {
        EVD_FILE_INFO parentNode;
        bool inMy = parent > 0 && db.GetNode(parent, parentNode, true) && db.IsInMyResources(parentNode);
        // The reserve is the size in MB plus 10, e.g. 25 MB gives 35; a parent outside my
        // resources needs a library root with that room, or the library counts as full.
        int64_t reserve = int64_t(size >> 20) + 10;
        if (!inMy && CurrentLibraryRoot(reserve, rootId).empty())
            return kRunLibraryFull;
        // A parent of 0 gives no folder, which ends in the target-gone message, so a file cannot
        // go to the library top.
        std::u16string folder = parent > 0 ? FolderPath(parent, inMy ? 0 : reserve, rootId, true) : u"";
        name = UniqueNodeFileName(parent, folder, name, suffix, c.names);
        if (name.empty() || folder.empty())
            return kRunTargetGone;
        out.PARENTID = parent;
        out.NAME = name;
        out.EVDFILETYPE = KindOfExtension(name);
        targetPath = folder + u"\\" + name;
        return {};
    }
    // Folders are added at once, under a parent as a folder or at the top (0) as a case, and
    // recorded in madeNodes before their directory is created, so a retry reuses the node.
    if (parent > 0) {
        EVD_FILE_INFO parentNode;
        if (!db.GetNode(parent, parentNode, true))
            return kRunTargetGone;
        name = UniqueFolderName(parent, name, suffix);
        out.EVDFILETYPE = kKindFolder;
        out.PARENTID = parent;
    } else {
        name = UniqueCaseName(0, name, suffix);
        out.EVDFILETYPE = kKindCase;
    }
    if (name.empty())
        return kRunTargetGone;
    out.NAME = name;
    if (!db.AddNode(out, nullptr, true))
        return kRunLinkFailed;
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madeNodes[key] = out.ID;
    }
    // The disk path is tried with -1 first and with 0 when that gives nothing.
    targetPath = FolderPath(out.ID, -1, rootId, true);
    if (targetPath.empty())
        targetPath = FolderPath(out.ID, 0, rootId, true);
    if (targetPath.empty())
        return kRunTargetGone;
    uint32_t rc = fs::CreateDirectoryChain(targetPath);
    if (!fs::DirectoryChainOk(rc))
        return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
    return {};
}

std::u16string CRunTask::ItemToNode(Context& c, const std::u16string& src, int32_t parent, int32_t kind,
                                    const fs::FileInfo* info)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    // Listing info saves one stat per entry; without it the disk is asked.
    auto st = info ? std::optional<fs::FileInfo>(*info) : fs::Stat(src);
    if (!st)
        return TransferFailed(move, 2);
    if (st->isDirectory) {
        EVD_FILE_INFO node;
        std::u16string dir;
        // A directory becomes a node first; its entries follow with their listing info and kind 0,
        // and a move removes the source directory once its files are verified.
        std::u16string err = MakeNode(c, src, fs::LastComponent(src), true, 0, parent, {}, node, dir);
        if (!err.empty())
            return err;
        for (auto& e : TaskEntries(src, c.names)) {
            err = ItemToNode(c, fs::Join(src, e.name), node.ID, 0, &e.info);
            if (!err.empty())
                return err;
        }
        return move ? RemoveMovedDirectory(c, src) : std::u16string();
    }
    // A file already in madeNodes is counted and skipped without touching the disk.
    if (c.retry) {
        std::lock_guard lock(m_rowMutex);
        if (m_rows[c.row].madeNodes.count(src)) {
            // Done in an earlier run.
            ++m_rows[c.row].filesDone;
            return {};
        }
    }
    // The library root is chosen by the file's size.
    if (st->size == kSizeUnasked && !c.names.SizeOf(src, st->size))
        return TransferFailed(move, 2);
    EVD_FILE_INFO node;
    std::u16string target;
    std::u16string err = MakeNode(c, src, fs::LastComponent(src), false, st->size, parent, {}, node, target);
    if (!err.empty())
        return err;
    if (kind > 0 && IsFileKind(kind))
        node.EVDFILETYPE = kind;
    std::u16string folder = fs::RemoveLastComponent(target);
    // Each target folder is created once per row; c.folders remembers those done.
    if (!c.folders.count(folder)) {
        uint32_t rc = fs::CreateDirectoryChain(folder);
        if (!fs::DirectoryChainOk(rc))
            return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
        c.folders.insert(folder);
    }
    // Each transfer takes the next tag, which ties the batch entry to undoNode and pendingTargets.
    int64_t tag = c.nextTag++;
    err = TransferFile(c, src, target, move, tag);
    if (!err.empty())
        return err;
    node.SRCPATH = target;
    if (!Db().AddNode(node, nullptr, true)) {
        // A copy nobody can find in the library goes again; a moved file
        // stays where it is, so nothing is lost.
        if (!move)
            fs::DeleteFile(target);
        return kRunLinkFailed;
    }
    // undoNode lets a failed verification delete this node; madeNodes marks the file done for a
    // retry.
    c.undoNode[tag] = node.ID;
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madeNodes[src] = node.ID;
    }
    FileDone(c);
    return FlushIfFull(c);
}

std::u16string CRunTask::MakeDiskFolder(Context& c, const std::u16string& key, const std::u16string& dir,
                                        const std::u16string& name, std::u16string& made)
{
    // A folder from an earlier run is reused only while it still stands; otherwise a new free name
    // is made and recorded under key.
    if (!made.empty() && fs::IsDirectory(made))
        return {}; // made in an earlier run
    std::u16string free = FreeDiskName(dir, name, true, c.names);
    if (free.empty())
        return kRunTargetGone;
    made = fs::Join(dir, free);
    uint32_t rc = fs::CreateDirectory(made);
    if (rc != 0)
        return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
    c.names.Add(made);
    std::lock_guard lock(m_rowMutex);
    m_rows[c.row].madePaths[key] = made;
    return {};
}

std::u16string CRunTask::ItemToFolder(Context& c, const std::u16string& src, const std::u16string& dir,
                                      const fs::FileInfo* info)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    // Entries of a folder come with what its listing said; the folder
    // they go to was made (or checked) by the caller.
    auto st = info ? std::optional<fs::FileInfo>(*info) : fs::Stat(src);
    if (!st)
        return TransferFailed(move, 2);
    // Only a top-level call checks the target folder; entries from a listing rely on the caller.
    if (!info && !fs::IsDirectory(dir))
        return kRunTargetGone;
    std::u16string made;
    if (c.retry) {
        std::lock_guard lock(m_rowMutex);
        if (auto it = m_rows[c.row].madePaths.find(src); it != m_rows[c.row].madePaths.end())
            made = it->second;
    }
    if (st->isDirectory) {
        // A folder copied or moved into itself or below itself is refused.
        if (IsSameOrBelow(src, dir))
            return kRunIntoItself;
        if (std::u16string err = MakeDiskFolder(c, src, dir, fs::LastComponent(src), made); !err.empty())
            return err;
        // Copies hand the folder's entries to CopyEntriesToFolder; moves recurse entry by entry.
        if (!move)
            return CopyEntriesToFolder(c, src, made);
        for (auto& e : TaskEntries(src, c.names)) {
            std::u16string err = ItemToFolder(c, fs::Join(src, e.name), made, &e.info);
            if (!err.empty())
                return err;
        }
        return move ? RemoveMovedDirectory(c, src) : std::u16string();
    }
    // A file with a recorded target counts as done from an earlier run.
    if (!made.empty()) {
        std::lock_guard lock(m_rowMutex);
        ++m_rows[c.row].filesDone;
        return {};
    }
    // A copy learns its size when it opens the source (its folder's listing
    // did not ask), and is checked then, before anything is written.
    if (st->size == kSizeUnasked && move && !c.names.SizeOf(src, st->size))
        return TransferFailed(move, 2);
    if (st->size != kSizeUnasked && !FreeSpaceFor(c, dir, st->size))
        return kRunDiskFull;
    std::u16string name = FreeDiskName(dir, fs::LastComponent(src), false, c.names);
    if (name.empty())
        return kRunTargetGone;
    std::u16string target = fs::Join(dir, name);
    bool full = false;
    CopyReadyFn ready;
    if (st->size == kSizeUnasked)
        ready = RoomCheck(c, dir, full);
    std::u16string err = TransferFile(c, src, target, move, 0, ready);
    // A refusal by the ready check takes precedence over the transfer's own error.
    if (full)
        return kRunDiskFull;
    if (!err.empty())
        return err;
    CopiedToFolder(c, src, target);
    return FlushIfFull(c);
}

CopyReadyFn CRunTask::RoomCheck(Context& c, const std::u16string& dir, bool& full)
{
    // The lambda holds references to c, dir and full, so it may only be called while the
    // ItemToFolder call that made it is running.
    return [this, &c, &dir, &full](uint64_t size) {
        full = !FreeSpaceFor(c, dir, size);
        return full ? uint32_t(kErrorDiskFull) : 0u;
    };
}

void CRunTask::CopiedToFolder(Context& c, const std::u16string& key, const std::u16string& target)
{
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madePaths[key] = target;
    }
    FileDone(c);
}

std::u16string CRunTask::NodeToNode(Context& c, const EVD_FILE_INFO& node, int32_t target)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    CEVDSqliteDb& db = Db();
    // Moving a node to the parent it already has does nothing; at the top (0) this shortcut does
    // not apply.
    if (move && node.PARENTID == target && target > 0)
        return {};
    if (target > 0) {
        EVD_FILE_INFO t;
        if (!db.GetNode(target, t, true))
            return kRunTargetGone;
        // A node into itself or below itself would copy what it is making.
        if (t.ID == node.ID || t.PARENTTREE.find(u"(" + ToString16(node.ID) + u")") != std::u16string::npos)
            return kRunIntoItself;
    }
    // Copies into the source's own parent or to the top get kCopySuffix in their name.
    std::u16string suffix = (target == node.PARENTID || target == 0) ? kCopySuffix : u"";
    // Node keys carry the "node:" prefix, so they never equal a disk path key in the retry maps.
    const std::u16string key = u"node:" + ToString16(node.ID);
    if (IsFileKind(node.EVDFILETYPE)) {
        {
            std::lock_guard lock(m_rowMutex);
            if (m_rows[c.row].madeNodes.count(key)) {
                ++m_rows[c.row].filesDone;
                return {};
            }
        }
        std::u16string src = NodePath(node.ID, false, true);
        auto size = fs::FileSize(src);
        if (!size)
            return TransferFailed(move, 2);
        EVD_FILE_INFO made;
        std::u16string path;
        std::u16string err = MakeNode(c, key, node.NAME, false, *size, target, suffix, made, path);
        if (!err.empty())
            return err;
        // MakeNode set the kind by extension; the source's kind and case link are kept instead.
        made.EVDFILETYPE = node.EVDFILETYPE;
        made.CASEURL = node.CASEURL;
        uint32_t rc = fs::CreateDirectoryChain(fs::RemoveLastComponent(path));
        if (!fs::DirectoryChainOk(rc))
            return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
        int64_t tag = c.nextTag++;
        err = TransferFile(c, src, path, move, tag);
        if (!err.empty())
            return err;
        made.SRCPATH = path;
        if (!db.AddNode(made, nullptr, true)) {
            if (!move)
                fs::DeleteFile(path);
            return kRunLinkFailed;
        }
        c.undoNode[tag] = made.ID;
        {
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].madeNodes[key] = made.ID;
        }
        if (move)
            RetireMovedNode(c, tag, node.ID);
        FileDone(c);
        return FlushIfFull(c);
    }
    EVD_FILE_INFO made;
    std::u16string dir;
    std::u16string err = MakeNode(c, key, node.NAME, true, 0, target, suffix, made, dir);
    if (!err.empty())
        return err;
    // The folder itself counts as one file, matching the +1 in the preparation's count.
    FileDone(c);
    for (const auto& child : ChildNodes(node.ID)) {
        err = NodeToNode(c, child, made.ID);
        if (!err.empty())
            return err;
    }
    return move ? RetireMovedFolder(c, node.ID) : std::u16string();
}

std::u16string CRunTask::NodeToFolder(Context& c, const EVD_FILE_INFO& node, const std::u16string& dir)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    if (!fs::IsDirectory(dir))
        return kRunTargetGone;
    const std::u16string key = u"node:" + ToString16(node.ID);
    std::u16string made;
    {
        std::lock_guard lock(m_rowMutex);
        if (auto it = m_rows[c.row].madePaths.find(key); it != m_rows[c.row].madePaths.end())
            made = it->second;
    }
    if (IsFileKind(node.EVDFILETYPE)) {
        if (!made.empty()) {
            std::lock_guard lock(m_rowMutex);
            ++m_rows[c.row].filesDone;
            return {};
        }
        std::u16string src = NodePath(node.ID, false, true);
        auto size = fs::FileSize(src);
        if (!size)
            return TransferFailed(move, 2);
        // Known sizes are checked before a name is chosen or anything is written.
        if (!FreeSpaceFor(c, dir, *size))
            return kRunDiskFull;
        std::u16string name = FreeDiskName(dir, node.NAME, false, c.names);
        if (name.empty())
            return kRunTargetGone;
        std::u16string target = fs::Join(dir, name);
        int64_t tag = c.nextTag++;
        std::u16string err = TransferFile(c, src, target, move, tag);
        if (!err.empty())
            return err;
        {
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].madePaths[key] = target;
        }
        if (move)
            RetireMovedNode(c, tag, node.ID);
        FileDone(c);
        return FlushIfFull(c);
    }
    if (std::u16string err = MakeDiskFolder(c, key, dir, node.NAME, made); !err.empty())
        return err;
    // The folder counts as one file before its children go into the new directory.
    FileDone(c);
    for (const auto& child : ChildNodes(node.ID)) {
        std::u16string err = NodeToFolder(c, child, made);
        if (!err.empty())
            return err;
    }
    return move ? RetireMovedFolder(c, node.ID) : std::u16string();
}

std::u16string CRunTask::DeleteNodeTree(Context& c, const EVD_FILE_INFO& node)
{
    if (m_cancel)
        return kRunCancelled;
    CEVDSqliteDb& db = Db();
    if (IsFileKind(node.EVDFILETYPE)) {
        std::u16string path = NodePath(node.ID, false, true);
        // A file missing on disk still loses its node; companions are deleted without checking the
        // result.
        if (!path.empty() && fs::Exists(path)) {
            if (!DeleteDiskFile(path))
                return Format16(u"%s删除失败，可能只读或被其他程序使用。", node.NAME.c_str());
            for (auto& [companion, unused] : Companions(path, path, &c.names))
                DeleteDiskFile(companion);
        }
        db.DeleteNode(node.ID, true);
        FileDone(c);
        return {};
    }
    // Children go first, depth first, and the first failure stops the whole row.
    for (const auto& child : ChildNodes(node.ID)) {
        std::u16string err = DeleteNodeTree(c, child);
        if (!err.empty())
            return err;
    }
    // Each disk directory of the node loses its .evd companion directory and then must be empty to
    // be removed.
    for (auto& p : AllDiskPaths(node.ID)) {
        if (!fs::IsDirectory(p))
            continue;
        // The case's own companion directory goes with it.
        std::u16string companions = fs::Join(p, u".evd");
        if (fs::IsDirectory(companions))
            fs::RemoveTree(companions);
        if (!fs::RemoveDirectory(p))
            return Format16(u"%s删除失败,可能包含其他文件。", node.NAME.c_str());
    }
    db.DeleteNode(node.ID, true);
    FileDone(c);
    return {};
}

std::u16string CRunTask::DeleteLocalEntry(Context& c, const std::u16string& path)
{
    if (m_cancel)
        return kRunCancelled;
    auto st = fs::Stat(path);
    // A path already gone counts as deleted, with no file counted.
    if (!st)
        return {};
    std::u16string name = fs::LastComponent(path);
    if (!st->isDirectory) {
        if (!DeleteDiskFile(path))
            return Format16(u"%s删除失败，可能只读或被其他程序使用。", name.c_str());
        for (auto& [companion, unused] : Companions(path, path, &c.names))
            DeleteDiskFile(companion);
        FileDone(c);
        return {};
    }
    // Directories are emptied entry by entry; a directory itself counts no file.
    for (auto& e : fs::List(fs::Join(path, u"*.*"))) {
        std::u16string err = DeleteLocalEntry(c, fs::Join(path, e.name));
        if (!err.empty())
            return err;
    }
    if (!fs::RemoveDirectory(path))
        return Format16(u"%s删除失败,可能包含其他文件。", name.c_str());
    return {};
}

std::vector<EVD_FILE_INFO> CRunTask::ChildNodes(int32_t parent)
{
    EVD_SEARCH_FILTER filter;
    filter.parentId = parent;
    std::vector<EVD_FILE_INFO> children;
    Db().QueryNodes(filter, children, true);
    return children;
}

// When the batch holds the tag, FlushMoves deletes the old node after verification succeeds;
// otherwise the move has finished and the node goes now.
void CRunTask::RetireMovedNode(Context& c, int64_t tag, int32_t node)
{
    // The old node goes once the file is known to be at its new place.
    if (c.batch.Holds(tag))
        c.deleteAfter[tag] = node;
    else
        Db().DeleteNode(node, true);
}

// Called after all children are done; a verification failure keeps the old folder node and its
// directories, and directory removals that fail are not reported.
std::u16string CRunTask::RetireMovedFolder(Context& c, int32_t node)
{
    // Moved files of this folder may still wait for their verification:
    // verify them now, so the old folder goes only when all is well.
    if (std::u16string err = FlushMoves(c); !err.empty())
        return err;
    Db().DeleteNode(node, true);
    for (auto& p : AllDiskPaths(node))
        fs::RemoveDirectory(p);
    return {};
}

} // namespace vel::evd
