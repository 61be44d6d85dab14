#include "RunTaskParts.h"

#include "evidence/core/CDbgPrint.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdTree.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vel::evd {

namespace {

// A path's folder and last component, as fs::RemoveLastComponent and
// fs::LastComponent give them, without copying either.
std::pair<std::u16string_view, std::u16string_view> SplitLast(std::u16string_view path)
{
    // fs::IsSeparator, inline: this runs several times per file.
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    size_t i = path.size();
    while (i > 0 && !separator(path[i - 1]))
        --i;
    std::u16string_view name = path.substr(i);
    if (i == 0)
        return {{}, name};
    if (i == 3 && path[1] == u':')
        return {path.substr(0, 3), name}; // a drive root keeps its separator
    while (i > 0 && separator(path[i - 1]))
        --i;
    return {path.substr(0, i), name};
}

} // namespace

namespace runtask {

FOLDER_LISTING ReadFolderAt(int dirFd, bool sizes)
{
    FOLDER_LISTING out;
    // The listing reads through its own descriptor; dirFd stays open.
    int own = dirFd < 0 ? -1 : fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* d = own < 0 ? nullptr : fdopendir(own);
    if (!d) {
        if (own >= 0)
            close(own);
        return out;
    }
    rewinddir(d);
    // Entries whose kind the listing does not say (or whose size is asked).
    std::vector<size_t> ask;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // What a killed copy left here goes now.
        if (e->d_name[0] == '.' && e->d_name[1] == '~' && RemoveStaleCopyTemp(dirFd, e->d_name))
            continue;
        fs::DirEntry entry;
        if (!sizes && (e->d_type == DT_REG || e->d_type == DT_DIR)) {
            entry.info.isDirectory = e->d_type == DT_DIR;
            entry.info.size = entry.info.isDirectory ? 0 : kSizeUnasked;
            entry.info.attributes = entry.info.isDirectory ? fs::kAttrDirectory : fs::kAttrNormal;
        } else {
            ask.push_back(out.entries.size());
        }
        entry.name = Utf8ToUtf16(e->d_name);
        out.entries.push_back(std::move(entry));
        out.hostNames.emplace_back(e->d_name);
    }
    closedir(d);
    if (ask.empty())
        return out;
    // One stat each, relative to the folder (a link is followed); a big
    // folder's on two threads, the stats being all the time it takes.
    std::vector<char> gone(out.entries.size(), 0);
    auto statRange = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const size_t i = ask[k];
            struct stat st;
            if (fstatat(dirFd, out.hostNames[i].c_str(), &st, 0) != 0) {
                gone[i] = 1; // vanished, or a dangling link
                continue;
            }
            fs::FileInfo& info = out.entries[i].info;
            info.isDirectory = S_ISDIR(st.st_mode);
            info.size = info.isDirectory ? 0 : uint64_t(st.st_size);
            info.attributes = info.isDirectory ? fs::kAttrDirectory : fs::kAttrNormal;
        }
    };
    constexpr size_t kSplitFrom = 512;
    std::thread second;
    size_t half = ask.size();
    if (ask.size() >= kSplitFrom && std::thread::hardware_concurrency() > 1) {
        try {
            second = std::thread(statRange, ask.size() / 2, ask.size());
            half = ask.size() / 2;
        } catch (const std::system_error&) {
        }
    }
    statRange(0, half);
    if (second.joinable())
        second.join();
    size_t kept = 0;
    for (size_t i = 0; i < out.entries.size(); ++i) {
        if (gone[i])
            continue;
        if (kept != i) {
            out.entries[kept] = std::move(out.entries[i]);
            out.hostNames[kept] = std::move(out.hostNames[i]);
        }
        ++kept;
    }
    out.entries.resize(kept);
    out.hostNames.resize(kept);
    return out;
}

std::vector<fs::DirEntry> ReadFolder(const std::string& host)
{
    int fd = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    FOLDER_LISTING listing = ReadFolderAt(fd, true);
    close(fd);
    return std::move(listing.entries);
}

// The companions of a file that exist, each with the name it gets beside `to`.
std::vector<std::pair<std::u16string, std::u16string>>
Companions(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index)
{
    std::vector<std::pair<std::u16string, std::u16string>> out;
    // The new name is made only for a companion that is there.
    auto add = [&](std::u16string a, const auto& nameFor) {
        if (a != from && (index ? index->Has(a) : fs::Exists(a)))
            out.emplace_back(std::move(a), nameFor(to));
    };
    if (IsVideoPath(from)) {
        add(std::u16string(from) + u"_first.jpg",
            [](std::u16string_view f) { return std::u16string(f) + u"_first.jpg"; });
    } else if (IsPicturePath(from)) {
        add(DescriptionName(from), [](std::u16string_view f) { return DescriptionName(f); });
        add(SourceCopyName(from), [](std::u16string_view f) { return SourceCopyName(f); });
    }
    return out;
}

// The first free name in `dir` for a file ("%s(%d)%s") or a directory ("%s(%d)").
std::u16string FreeDiskName(const std::u16string& dir, const std::u16string& name, bool directory,
                            CRunTask::DirIndex& index)
{
    // The folder as the index keys the names that are added to it.
    const std::u16string joined = fs::Join(dir, name);
    const std::u16string_view folder = SplitLast(joined).first;
    if (!index.HasIn(folder, name))
        return name;
    std::u16string ext = directory ? std::u16string() : fs::Extension(name);
    std::u16string stem = name.substr(0, name.size() - ext.size());
    for (int n = 1; n < 100000; ++n) {
        std::u16string candidate = directory ? Format16(u"%s(%d)", stem.c_str(), n)
                                             : Format16(u"%s(%d)%s", stem.c_str(), n, ext.c_str());
        if (!index.HasIn(folder, candidate))
            return candidate;
    }
    return {};
}

// A file name free among a node's children and in its folder: the proposal,
// then with the suffix, then numbered before the extension ("%s(%d)%s").
std::u16string UniqueNodeFileName(int32_t parent, const std::u16string& folder,
                                  const std::u16string& proposal, std::u16string_view suffix,
                                  CRunTask::DirIndex& index)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    auto taken = [&](const std::u16string& n) {
        return index.Has(folder + u"\\" + n) || db.NameTaken(parent, n, true);
    };
    if (folder.empty() || proposal.empty())
        return {};
    if (!taken(proposal))
        return proposal;
    std::u16string ext = fs::Extension(proposal);
    std::u16string stem = proposal.substr(0, proposal.size() - ext.size());
    if (!suffix.empty()) {
        stem += std::u16string(suffix);
        if (!taken(stem + ext))
            return stem + ext;
    }
    for (int n = 1; n < 100000; ++n) {
        std::u16string candidate = Format16(u"%s(%d)%s", stem.c_str(), n, ext.c_str());
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

// Entries of a directory the task carries (companions travel with their
// main file, the routine's own temporary files not at all), in name order.
std::vector<fs::DirEntry> TaskEntries(const std::u16string& dir, CRunTask::DirIndex& index)
{
    // Sorted by reference, copied once. Each carries its first four code
    // units packed into one number (missing ones as 0, which no name holds):
    // comparing those orders most pairs without touching the names.
    struct Kept
    {
        uint64_t head;
        const fs::DirEntry* entry;
    };
    std::vector<Kept> kept;
    const auto& entries = index.Entries(dir);
    kept.reserve(entries.size());
    std::u16string path = fs::Join(dir, u"");
    const size_t stem = path.size();
    for (const auto& e : entries) {
        if (IsCopyTempName(e.name))
            continue;
        path.resize(stem);
        path += e.name;
        if (IsHiddenCompanion(path))
            continue;
        uint64_t head = 0;
        for (size_t i = 0; i < 4; ++i)
            head = head << 16 | (i < e.name.size() ? uint64_t(e.name[i]) : 0);
        kept.push_back({head, &e});
    }
    // In name order (by code unit, as the strings compare), the loop spelled
    // out: the library's compare walks every name of a big folder a dozen times.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const std::u16string &x = a.entry->name, &y = b.entry->name;
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 4; i < n; ++i)
            if (x[i] != y[i])
                return x[i] < y[i];
        return x.size() < y.size();
    });
    std::vector<fs::DirEntry> out;
    out.reserve(kept.size());
    for (const Kept& k : kept)
        out.push_back(*k.entry);
    return out;
}

// True when `inner` is `outer` or lies below it (ignoring case and separators).
bool IsSameOrBelow(std::u16string_view outer, std::u16string_view inner)
{
    std::u16string rest;
    if (!PathStartsWith(outer, inner, &rest))
        return false;
    return rest.empty() || fs::IsSeparator(rest.front());
}

bool RoomFor(uint64_t free, uint64_t size)
{
    return int64_t(free >> 20) > int64_t(size >> 20) + 10;
}

bool DeleteDiskFile(const std::u16string& path)
{
    uint32_t attrs = fs::GetAttributes(path);
    if (attrs != fs::kInvalidAttributes && (attrs & fs::kAttrReadOnly))
        fs::SetAttributes(path, attrs & ~fs::kAttrReadOnly);
    return fs::DeleteFile(path);
}

} // namespace runtask

using namespace runtask;

// --- Folder index ------------------------------------------------------------------------

CRunTask::DirIndex::Dir::~Dir()
{
    if (fd >= 0)
        close(fd);
}

int CRunTask::DirIndex::Dir::Open()
{
    if (fd < 0 && !host.empty())
        fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

const std::u16string& CRunTask::DirIndex::Lower(std::u16string_view name)
{
    m_lower.assign(name);
    // ToLower, with its plain-letter case spelled out (names are mostly those).
    for (auto& ch : m_lower)
        ch = ch >= 0x80 ? ToLower(ch) : ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
    return m_lower;
}

bool CRunTask::DirIndex::Has(std::u16string_view path)
{
    auto [dir, name] = SplitLast(path);
    return HasIn(dir, name);
}

bool CRunTask::DirIndex::HasIn(std::u16string_view dir, std::u16string_view name)
{
    Dir& d = Get(dir);
    return d.names.count(Lower(name)) > 0;
}

void CRunTask::DirIndex::Add(std::u16string_view path, std::string host)
{
    auto [dir, name] = SplitLast(path);
    if (host.empty())
        host = Utf16ToUtf8(name);
    Dir& d = Get(dir);
    d.names.try_emplace(Lower(name), std::move(host));
}

void CRunTask::DirIndex::Expect(std::u16string_view dir, size_t more)
{
    // The folder as the index keys the names added to it.
    const std::u16string inside = fs::Join(std::u16string(dir), u"x");
    Dir& d = Get(SplitLast(inside).first);
    d.names.reserve(d.names.size() + more);
}

bool CRunTask::DirIndex::Claim(std::u16string_view path, std::string host)
{
    auto [dir, name] = SplitLast(path);
    if (host.empty())
        host = Utf16ToUtf8(name);
    Dir& d = Get(dir);
    return d.names.try_emplace(Lower(name), std::move(host)).second;
}

HOST_AT CRunTask::DirIndex::At(std::u16string_view path, std::string& name)
{
    return AtName(path, name, true);
}

HOST_AT CRunTask::DirIndex::AtNew(std::u16string_view path, std::string& name)
{
    return AtName(path, name, false);
}

HOST_AT CRunTask::DirIndex::AtName(std::u16string_view path, std::string& name, bool lookUp)
{
    auto [dir, last] = SplitLast(path);
    Dir& d = Get(dir);
    if (d.host.empty() || last.empty()) {
        name = fs::ToHost(path);
        return {AT_FDCWD, {}, name.c_str()};
    }
    auto it = lookUp ? d.names.find(Lower(last)) : d.names.end();
    if (it != d.names.end())
        name = it->second;
    else
        name = Utf16ToUtf8(last);
    if (d.Open() >= 0)
        return {d.fd, d.host, name.c_str()};
    name = (d.host == "/" ? d.host : d.host + "/") + name;
    return {AT_FDCWD, {}, name.c_str()};
}

bool CRunTask::DirIndex::SizeOf(std::u16string_view path, uint64_t& size)
{
    std::string name;
    HOST_AT at = At(path, name);
    struct stat st;
    if (fstatat(at.dirFd, at.name, &st, 0) != 0)
        return false;
    size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return true;
}

CRunTask::DirIndex::Dir& CRunTask::DirIndex::Get(std::u16string_view dir)
{
    for (auto& [path, known] : m_recent)
        if (known && SameText(path, dir))
            return *known;
    std::u16string key = ToLower(dir);
    auto it = m_dirs.find(key);
    if (it != m_dirs.end())
        return Remember(dir, it->second);
    if (m_dirs.size() > 64) {
        // A deep tree: keep only the folders of late (a caller may still
        // hold one of them open).
        for (auto d = m_dirs.begin(); d != m_dirs.end();) {
            bool recent = std::any_of(m_recent.begin(), m_recent.end(),
                                      [&](const auto& r) { return r.second == &d->second; });
            d = recent ? std::next(d) : m_dirs.erase(d);
        }
    }
    Dir& d = m_dirs[key];
    d.host = fs::ToHost(dir);
    if (d.Open() >= 0) {
        FOLDER_LISTING listing = ReadFolderAt(d.fd, false);
        d.names.reserve(listing.entries.size());
        for (size_t i = 0; i < listing.entries.size(); ++i)
            d.names.try_emplace(Lower(listing.entries[i].name), std::move(listing.hostNames[i]));
        d.entries = std::move(listing.entries);
    }
    return Remember(dir, d);
}

CRunTask::DirIndex::Dir& CRunTask::DirIndex::Remember(std::u16string_view dir, Dir& d)
{
    m_recent[m_next] = {std::u16string(dir), &d};
    m_next = (m_next + 1) % m_recent.size();
    return d;
}

// --- Companions ------------------------------------------------------------------------

bool CopyCacheFile(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index)
{
    for (auto& [a, b] : Companions(from, to, index)) {
        if (index)
            index->Add(b);
        if (!CopyFileWhole(a, b, true, {})) {
            EVD_LOG_ERROR(u"CopyFile %s failed", a.c_str());
            return false;
        }
    }
    return true;
}

bool MoveCacheFile(std::u16string_view from, std::u16string_view to, CMoveBatch* batch,
                   CRunTask::DirIndex* index)
{
    for (auto& [a, b] : Companions(from, to, index)) {
        if (index)
            index->Add(b);
        // Companions replace what stands under their new name.
        if (fs::Exists(b))
            DeleteDiskFile(b);
        if (!MoveFileWhole(a, b, {}, batch)) {
            EVD_LOG_ERROR(u"MoveFile %s failed", a.c_str());
            return false;
        }
    }
    return true;
}

} // namespace vel::evd
