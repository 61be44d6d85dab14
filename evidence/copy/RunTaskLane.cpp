// Folder copies into a disk folder with the copy lane's help: the worker
// walks the folder in name order and names every file; runs of small files
// are copied by the lane (see CopyLane.h), everything else (folders, files
// with companions) by the worker itself once all handed-over files ended.

#include "RunTaskParts.h"

#include "platform/base/LastError.h"

#include <algorithm>
#include <fcntl.h>

namespace vel::evd {

using namespace runtask;

namespace {

// Below this many files a folder is copied by the worker alone.
constexpr size_t kLaneMinFiles = 2;

// Whether a name could be a companion of another file (a video's first
// frame, a picture's description or source copy), whatever its case.
bool MayBeCompanion(std::u16string_view name)
{
    if (EndsWithIgnoreCase(name, u"_first.jpg") || EndsWithIgnoreCase(name, u".xml"))
        return true;
    for (size_t i = 0; i + 4 <= name.size(); ++i)
        if (name[i] == u'_' && EqualsIgnoreCase(name.substr(i, 4), u"_src"))
            return true;
    return false;
}

// fs::Join into a string kept for it (no allocation once it has room).
void JoinInto(std::u16string& out, std::u16string_view a, std::u16string_view b)
{
    out.assign(a);
    if (!out.empty() && !fs::IsSeparator(out.back()))
        out.push_back(u'\\');
    out += b;
}

} // namespace

std::u16string CRunTask::CopyEntriesToFolder(Context& c, const std::u16string& src, const std::u16string& dir)
{
    const std::vector<fs::DirEntry> entries = TaskEntries(src, c.names);
    if (!c.laneTried) {
        size_t files = 0;
        for (const auto& e : entries)
            files += e.info.isDirectory ? 0 : 1;
        if (files >= kLaneMinFiles) {
            c.laneTried = true;
            c.lane =
                std::make_unique<CopyLane>(m_cancel, [this, &c](const std::u16string& to, uint64_t size) {
                    return FreeSpaceFor(c, to, size);
                });
            if (!c.lane->Start())
                c.lane.reset();
        }
    }
    CopyLane* lane = c.lane.get();
    if (lane) {
        // The folder's files all get a name in `dir` and a place in the
        // retry map: room for them at once, not step by step.
        c.names.Expect(dir, entries.size());
        std::lock_guard lock(m_rowMutex);
        auto& made = m_rows[c.row].madePaths;
        made.reserve(made.size() + entries.size());
    }
    // Files are asked for companions only where the folder holds a name
    // that could be one (a big folder of plain files asks nothing).
    const auto& all = c.names.Entries(src);
    const bool companions = lane && std::any_of(all.begin(), all.end(),
                                                [](const fs::DirEntry& e) { return MayBeCompanion(e.name); });
    std::u16string err, from;
    for (const auto& e : entries) {
        JoinInto(from, src, e.name);
        // A file's companions are named beside its copy: it goes alone.
        if (lane && !e.info.isDirectory && (!companions || Companions(from, from, &c.names).empty())) {
            err = HandOver(c, from, e.name, dir);
            if (err.empty())
                err = TakeLaneResults(c, false);
        } else {
            // What was handed over ends first, so the folder's order holds.
            err = lane ? TakeLaneResults(c, true) : std::u16string();
            if (err.empty())
                err = ItemToFolder(c, from, dir, &e.info);
        }
        if (!err.empty())
            break;
    }
    if (!lane)
        return err;
    if (!err.empty())
        lane->DropQueued();
    // Every handed-over file ends before the folder does; those copied count
    // even after a failure (a retry must not copy them again).
    std::u16string rest = TakeLaneResults(c, true);
    return err.empty() ? rest : err;
}

std::u16string CRunTask::HandOver(Context& c, const std::u16string& from, std::u16string_view name,
                                  const std::u16string& dir)
{
    if (m_cancel)
        return kRunCancelled;
    if (c.retry) {
        std::lock_guard lock(m_rowMutex);
        if (m_rows[c.row].madePaths.count(from)) {
            ++m_rows[c.row].filesDone; // copied in an earlier run
            return {};
        }
    }
    // Its own name when that is free (taken at once, so the next file's
    // free name differs), else the first free numbered one.
    CopyLane::Job& job = c.lane->NewJob();
    JoinInto(job.to, dir, name);
    std::string host = Utf16ToUtf8(name);
    if (!c.names.Claim(job.to, host)) {
        const std::u16string free = FreeDiskName(dir, std::u16string(name), false, c.names);
        if (free.empty()) {
            c.lane->Recycle(job);
            return kRunTargetGone;
        }
        JoinInto(job.to, dir, free);
        host = Utf16ToUtf8(free);
        c.names.Add(job.to, host);
    }
    job.from = from;
    job.dir = &dir;
    const HOST_AT src = c.names.At(job.from, job.srcName);
    job.srcFd = src.dirFd;
    job.srcDir.assign(src.dir);
    const HOST_AT dst = c.names.AtNew(job.to, job.dstName);
    job.dstFd = dst.dirFd;
    job.dstDir.assign(dst.dir);
    c.lane->Push(job);
    // The worker copies too while the helper has enough queued.
    c.lane->Help(6);
    return {};
}

std::u16string CRunTask::TakeLaneResults(Context& c, bool wait)
{
    CopyLane& lane = *c.lane;
    auto finish = [&](CopyLane::Job& job) -> std::u16string {
        if (job.skipped)
            return {}; // untouched: a later entry or the row tells why
        if (job.full)
            return kRunDiskFull;
        if (job.tooBig) {
            // More than one block: copied here with its progress, once
            // nothing else runs (the free-space bookkeeping is the worker's again).
            lane.Settle();
            bool full = false;
            std::u16string err = TransferFile(c, job.from, job.to, false, 0, RoomCheck(c, *job.dir, full));
            if (full)
                return kRunDiskFull;
            if (!err.empty())
                return err;
        } else if (job.error != 0) {
            return m_cancel || job.error == kErrorCancelled ? std::u16string(kRunCancelled)
                                                            : TransferFailed(false, job.error);
        }
        CopiedToFolder(c, job.from, job.to);
        return {};
    };
    std::u16string first;
    while (CopyLane::Job* job = lane.Front(wait || !first.empty())) {
        if (first.empty()) {
            first = finish(*job);
            if (!first.empty())
                lane.DropQueued(); // what has not started stays untouched
        } else if (!job->skipped && !job->full && !job->tooBig && job->error == 0) {
            CopiedToFolder(c, job->from, job->to);
        }
        lane.PopFront();
    }
    return first;
}

} // namespace vel::evd
