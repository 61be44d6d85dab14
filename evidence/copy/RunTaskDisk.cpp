#include "RunTaskParts.h"

#include "evidence/core/CDbgPrint.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdTree.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace vel::evd {

namespace runtask {

// One folder as the task reads it: each entry with its kind, size and time
// (one stat each, relative to the folder; the library's attributes are not
// needed to copy and are not read). Temporary files of killed copies are
// removed on the way.
std::vector<fs::DirEntry> ReadFolder(const std::string& host)
{
    std::vector<fs::DirEntry> out;
    DIR* d = host.empty() ? nullptr : opendir(host.c_str());
    if (!d)
        return out;
    int fd = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // What a killed copy left here goes now.
        if (e->d_name[0] == '.' && e->d_name[1] == '~' && RemoveStaleCopyTemp(fd, e->d_name))
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0)
            continue; // vanished, or a dangling link
        fs::DirEntry entry;
        entry.name = Utf8ToUtf16(e->d_name);
        entry.info.isDirectory = S_ISDIR(st.st_mode);
        entry.info.size = entry.info.isDirectory ? 0 : uint64_t(st.st_size);
        entry.info.attributes = entry.info.isDirectory ? fs::kAttrDirectory : fs::kAttrNormal;
        out.push_back(std::move(entry));
    }
    closedir(d);
    return out;
}

// The companions of a file that exist, each with the name it gets beside `to`.
std::vector<std::pair<std::u16string, std::u16string>>
Companions(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index)
{
    std::vector<std::pair<std::u16string, std::u16string>> out;
    auto add = [&](std::u16string a, std::u16string b) {
        if (a != from && (index ? index->Has(a) : fs::Exists(a)))
            out.emplace_back(std::move(a), std::move(b));
    };
    if (IsVideoPath(from)) {
        add(std::u16string(from) + u"_first.jpg", std::u16string(to) + u"_first.jpg");
    } else if (IsPicturePath(from)) {
        add(DescriptionName(from), DescriptionName(to));
        add(SourceCopyName(from), SourceCopyName(to));
    }
    return out;
}

// The first free name in `dir` for a file ("%s(%d)%s") or a directory ("%s(%d)").
std::u16string FreeDiskName(const std::u16string& dir, const std::u16string& name, bool directory,
                            CRunTask::DirIndex& index)
{
    if (!index.Has(fs::Join(dir, name)))
        return name;
    std::u16string ext = directory ? std::u16string() : fs::Extension(name);
    std::u16string stem = name.substr(0, name.size() - ext.size());
    for (int n = 1; n < 100000; ++n) {
        std::u16string candidate = directory ? Format16(u"%s(%d)", stem.c_str(), n)
                                             : Format16(u"%s(%d)%s", stem.c_str(), n, ext.c_str());
        if (!index.Has(fs::Join(dir, candidate)))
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
    std::vector<fs::DirEntry> out;
    for (const auto& e : index.Entries(dir)) {
        if (IsCopyTempName(e.name) || IsHiddenCompanion(fs::Join(dir, e.name)))
            continue;
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(),
              [](const fs::DirEntry& a, const fs::DirEntry& b) { return a.name < b.name; });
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
