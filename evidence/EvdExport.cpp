// The exported functions of the evidence library. Each one converts its
// 8-bit arguments, runs the library's initialisation where it must, and
// hands the work to the core; nothing throws past this file.

#define EVD_BUILDING_LIBRARY 1
#include "EvdExport.h"

#include "evidence/core/CDbgPrint.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdLibrary.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdResult.h"
#include "evidence/core/EvdSettingsDialog.h"
#include "evidence/core/EvdTree.h"
#include "evidence/dialogs/CDlgConfig.h"
#include "evidence/dialogs/CDlgSaveAs.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Backend.h"
#include "platform/x11/X11Backend.h"

#include <algorithm>
#include <cstring>

using namespace vel;
using namespace vel::evd;

namespace {

bool NoDisplay();

// Module load: the logging configuration is read once up front, and the
// library learns how to open its settings dialog when it finds no library
// folder for new data.
struct ModuleInit
{
    ModuleInit()
    {
        CDbgPrint::Configure();
        SetSettingsDialogRunner([](uintptr_t owner) {
            if (NoDisplay()) {
                EVD_LOG_WARN(u"no library folder can take new data, and no screen for the settings dialog");
                return;
            }
            CDlgConfig::Run(owner);
        });
    }
} g_moduleInit;

// An incoming path in the ANSI code page; a host path ("/home/a/x.mp4") is
// taken in its Windows form, under the drive that holds it.
std::u16string IncomingPath(const char* path)
{
    std::u16string p = AnsiToUtf16(path);
    if (!p.empty() && p[0] == u'/' && !(p.size() > 1 && p[1] == u'/'))
        return fs::FromHost(Utf16ToUtf8(p));
    return p;
}

// Chooses how windows are shown (once); true when nobody could see or
// answer a modal window: the dialogs then end at once, and messages go to
// standard error instead of waiting for a user.
bool NoDisplay()
{
    x11::ChooseBackend();
    return !gui::ScreenAvailable();
}

template <typename F> int32_t Guarded(F&& body, int32_t onException = kEvdNodeMissing)
{
    try {
        return body();
    } catch (...) {
        EVD_LOG_ERROR(u"unexpected failure inside an export");
        return onException;
    }
}

int32_t WriteResult(char* buffer, int32_t length, const std::u16string& text, int32_t ifEmpty)
{
    if (text.empty())
        return ifEmpty;
    CopyToAnsiBuffer(buffer, size_t(length), text);
    return kEvdOk;
}

} // namespace

namespace {

// A text field of a caller's record, read no further than the field.
template <size_t N> std::u16string FieldText(const char (&field)[N])
{
    return AnsiToUtf16(std::string_view(field, strnlen(field, N)));
}

SAVEAS_START StartOf(const EVD_PATH_ITEM& item)
{
    SAVEAS_START s;
    s.given = true;
    s.kind = item.kind;
    s.id = item.id;
    std::string path(item.path, strnlen(item.path, sizeof item.path));
    s.path = IncomingPath(path.c_str());
    return s;
}

void WriteItem(EVD_PATH_ITEM& out, const SAVEAS_ITEM& item)
{
    out.kind = item.kind;
    out.id = item.id;
    CopyToAnsiBuffer(out.path, sizeof out.path, item.path);
    out.isDir = item.isDir ? 1 : 0;
}

// The host's owner of a dialog: a window of this process's window system, or
// (a handle it does not know) a window of another program on the display,
// which the dialog is then made transient for and modal to.
struct HostOwner
{
    gui::Window* window = nullptr;
    uintptr_t foreign = 0;
};
HostOwner OwnerOf(EVD_HWND owner)
{
    const auto id = reinterpret_cast<uintptr_t>(owner);
    if (gui::Window* w = id ? gui::Window::FromHandle(gui::WindowHandle(id)) : nullptr)
        return {w, 0};
    return {nullptr, id};
}

// The checks every dialog export makes first: a display to show it on, and
// the library initialised. kEvdOk when the dialog may run.
int32_t PrepareDialog()
{
    if (NoDisplay()) {
        EVD_LOG_ERROR(u"no display to show the dialog on: it ends at once with %d", int(kEvdCancelled));
        AppErrorBox(u"没有可用的显示，无法打开对话框。");
        return kEvdCancelled;
    }
    int32_t rc = Initialize();
    if (rc != kEvdOk)
        ShowErrorForCode(rc);
    return rc;
}

} // namespace

extern "C" {

EVD_API int32_t Evd_InitLib(void)
{
    Guarded([] { return Initialize(); });
    return kEvdOk;
}

EVD_API int32_t Evd_FiniLib(void)
{
    Guarded([] {
        Teardown();
        return 0;
    });
    return kEvdOk;
}

EVD_API int32_t Evd_GetDefaultDir(EVD_PATH_ITEM* item)
{
    if (!item)
        return kEvdBadArgument;
    return Guarded([&]() -> int32_t {
        Initialize();
        std::u16string dir;
        int32_t id = -1;
        if (WorkCase(dir, id)) {
            if (id == 0) {
                item->kind = EVD_PATH_FOLDER;
                item->id = -1;
            } else if (id >= 1) {
                item->kind = EVD_PATH_NODE;
                item->id = id;
            } else {
                dir.clear(); // fell back to the default: the caller's wish comes first
            }
        }
        if (dir.empty()) {
            if (item->kind == EVD_PATH_FOLDER) {
                item->path[sizeof item->path - 1] = 0;
                std::u16string wanted = IncomingPath(item->path);
                if (!wanted.empty() && fs::DirectoryChainOk(fs::CreateDirectoryChain(wanted)))
                    dir = wanted;
            } else if (item->kind == EVD_PATH_NODE) {
                int32_t rc = Initialize();
                if (rc != kEvdOk) {
                    ShowErrorForCode(rc);
                    return rc;
                }
                if (item->id >= 1) {
                    int32_t rootId = -1;
                    dir = FolderPath(item->id, -1, rootId, true);
                }
            }
        }
        if (dir.empty()) {
            item->kind = EVD_PATH_FOLDER;
            dir = DefaultDirectory();
        }
        CopyToAnsiBuffer(item->path, sizeof item->path, dir);
        item->isDir = 1;
        return kEvdOk;
    });
}

EVD_API int32_t Evd_GetParentDir(int32_t id, EVD_PATH_ITEM* item)
{
    if (!item)
        return kEvdBadArgument;
    return Guarded([&]() -> int32_t {
        Initialize();
        CEVDSqliteDb& db = CEVDSqliteDb::Instance();
        EVD_FILE_INFO node;
        if (!db.GetNode(id, node, true))
            return kEvdNodeMissing;
        item->kind = EVD_PATH_NODE;
        item->isDir = 1;
        item->id = node.PARENTID;
        CopyToAnsiBuffer(item->path, sizeof item->path, NodePath(node.PARENTID, true, true));
        return kEvdOk;
    });
}

EVD_API int32_t Evd_ShowOpenFileDlg(EVD_OPEN_PARAM* param, EVD_OPEN_RESULT* result)
{
    return Guarded(
        [&]() -> int32_t {
            int32_t rc = PrepareDialog();
            if (rc != kEvdOk)
                return rc;
            SAVEAS_REQUEST request;
            request.mode = kSaveAsModeOpen;
            request.hasResult = param && result;
            if (request.hasResult) {
                request.title = FieldText(param->title);
                request.start = StartOf(param->start);
                request.multiSelect = param->viewFlags != 0;
                request.filter = FieldText(param->filter);
                request.filterSelected = FieldText(param->filterSelected);
                request.browseMode = param->browseMode;
                request.capacity = result->items ? std::max(0, result->capacity) : 0;
            }
            SAVEAS_RESULT chosen;
            CDlgSaveAs dialog(request, &chosen);
            const HostOwner owner = OwnerOf(param ? param->owner : nullptr);
            if (dialog.Run(owner.window, owner.foreign) != gui::kIdOk || !request.hasResult)
                return kEvdCancelled;
            int32_t n = int32_t(std::min<size_t>(chosen.items.size(), size_t(request.capacity)));
            for (int32_t i = 0; i < n; ++i)
                WriteItem(result->items[i], chosen.items[size_t(i)]);
            result->count = n;
            return kEvdOk;
        },
        kEvdCancelled);
}

EVD_API int32_t Evd_ShowSaveFileDlg(EVD_SAVE_PARAM* param, EVD_SAVE_RESULT* result)
{
    return Guarded(
        [&]() -> int32_t {
            int32_t rc = PrepareDialog();
            if (rc != kEvdOk)
                return rc;
            SAVEAS_REQUEST request;
            request.mode = param && param->saveFlags == 0 ? kSaveAsModeChooseFolder : kSaveAsModeSaveFile;
            request.hasResult = param && result;
            if (request.hasResult) {
                request.title = FieldText(param->title);
                request.start = StartOf(param->start);
                request.filter = FieldText(param->filter);
                request.filterSelected = FieldText(param->filterSelected);
                request.defaultName = FieldText(param->defaultName);
                request.browseMode = param->browseMode;
            }
            SAVEAS_RESULT chosen;
            CDlgSaveAs dialog(request, &chosen);
            const HostOwner owner = OwnerOf(param ? param->owner : nullptr);
            if (dialog.Run(owner.window, owner.foreign) != gui::kIdOk || !request.hasResult)
                return kEvdCancelled;
            result->kind = chosen.target.kind;
            result->id = chosen.target.id;
            CopyToAnsiBuffer(result->folder, sizeof result->folder, chosen.target.path);
            result->reserved = 0;
            CopyToAnsiBuffer(result->fileType, sizeof result->fileType, chosen.fileType);
            CopyToAnsiBuffer(result->fileName, sizeof result->fileName, chosen.fileName);
            return kEvdOk;
        },
        kEvdCancelled);
}

EVD_API int32_t Evd_QueryPath(int32_t id, int32_t currentLibrary, char* buffer, int32_t length)
{
    if (!buffer || length < 1)
        return kEvdBadArgument;
    return Guarded([&]() -> int32_t {
        memset(buffer, 0, size_t(length));
        int32_t rc = Initialize();
        if (rc != kEvdOk)
            return rc;
        return WriteResult(buffer, length, NodePath(id, currentLibrary != 0, true), kEvdNodeMissing);
    });
}

EVD_API int32_t Evd_QueryRelativeName(int32_t id, char* buffer, int32_t length)
{
    if (!buffer || length < 1)
        return kEvdBadArgument;
    return Guarded([&]() -> int32_t {
        memset(buffer, 0, size_t(length));
        int32_t rc = Initialize();
        if (rc != kEvdOk)
            return rc;
        return WriteResult(buffer, length, RelativeName(id), kEvdNodeMissing);
    });
}

EVD_API int32_t Evd_QueryPathRelativeName(const char* path, char* buffer, int32_t length)
{
    if (!path || !buffer || length < 1)
        return kEvdBadArgument;
    return Guarded([&]() -> int32_t {
        memset(buffer, 0, size_t(length));
        return WriteResult(buffer, length, LogicalName(IncomingPath(path)), kEvdBadKind);
    });
}

EVD_API int32_t Evd_AddPathToCase(const char* path, int32_t kind, int32_t parentId, int32_t* newId)
{
    if (!path)
        return kEvdSourceMissing;
    return Guarded([&]() -> int32_t {
        std::u16string full = IncomingPath(path);
        if (full.empty() || !fs::Exists(full))
            return kEvdSourceMissing;
        int32_t rc = Initialize();
        if (rc != kEvdOk)
            return rc;
        CEVDSqliteDb& db = CEVDSqliteDb::Instance();
        // One lock over the check, the name test and the insert, so that two
        // hosts filing the same file cannot both succeed.
        CSqliteDbMan::LockScope scope(db, true);
        std::u16string cut = full.substr(0, std::min<size_t>(full.size(), 259));
        if (!EqualsIgnoreCase(fs::RemoveLastComponent(cut), NodePath(parentId, true, true)))
            return kEvdPathMismatch;

        EVD_FILE_INFO info;
        info.PARENTID = parentId;
        info.NAME = fs::LastComponent(full);
        info.SRCPATH = full;
        auto listed = fs::List(full);
        info.FILESIZE = listed.empty() ? 0 : int64_t(listed.front().info.size);

        switch (kind) {
        case kKindFolder:
        case kKindVideo:
        case kKindPicture:
        case kKindOther:
            info.EVDFILETYPE = kind;
            break;
        case -1:
            info.EVDFILETYPE = KindOfPath(full);
            break;
        default:
            return kEvdBadKind;
        }
        EVD_FILE_INFO existing;
        if (db.FindChildByName(parentId, info.NAME, existing, true))
            return kEvdNameExists;
        std::u16string error;
        if (!db.AddNode(info, &error, true))
            return kEvdNodeMissing;
        if (newId)
            *newId = info.ID;
        return kEvdOk;
    });
}

EVD_API void Evd_ShowMsg(int32_t code)
{
    Guarded([&] {
        NoDisplay();
        ShowErrorForCode(code);
        return 0;
    });
}

} // extern "C"
