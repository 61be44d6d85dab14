/*
 * Turns page calls into screen captures run by a separately loaded capture component, and reports
 * each finished capture back to the page as result XML. A call records one process-wide pending
 * operation and starts the component. The component's argument-less completion moves that
 * operation onto a queue under the shared mutex. A detached worker, started only when none runs,
 * drains that queue, reports local files or uploads them, and fires events through each control's
 * connection point. Operations refer to their control only weakly, and controls are counted so the
 * module can tell when it may unload.
 */
#include "CIScreenShotActiveX.h"

#include "FrameGrabXTypeLib.h"
#include "ScreenShotResult.h"

#include "platform/automation/ClassRegistry.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/ThreadRole.h"
#include "platform/shell/Shell.h"
#include "platform/vaultstore/VaultStore.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::automation;
using framegrab::Operation;

namespace {

constexpr int32_t kSOk = 0;
// Returned when CaptureToPlatform refuses incomplete account data and starts nothing.
constexpr int32_t kSFalse = 1;

// Method dispids and event dispids are separate spaces, so both start at 1; they equal the ids
// listed in kMethods and kEvents of the type library data.
enum : DispId
{
    kDispCaptureToLocal = 1,
    kDispCaptureToPlatform = 2,
    kEventNotifyResult = 1,
    kEventNotifyUpload = 2,
};

} // namespace

// What the worker needs of a control, kept alive by the operations that
// name it even when the page has let the control go.
struct CScreenShotShared
{
    explicit CScreenShotShared(const ClassInfo& cls) : events(cls) {}
    ConnectionPoint events;
};

namespace {

// One capture request, copied when started, so later calls on the control cannot change what a
// queued operation uploads or which file it checks.
struct PendingOp
{
    int op = framegrab::kOpNone;
    std::u16string target;
    // Capture and upload: the account, as the operation was started.
    std::u16string ip, user, password;
    int32_t port = 0;
    int32_t cipher = 0;
    // Held weakly: a pending or queued operation does not keep the control's shared part alive, so
    // once the control is gone its events are dropped.
    std::weak_ptr<CScreenShotShared> receiver;
};

// The process-wide state.
struct ProcessState
{
    std::mutex mutex;
    std::condition_variable idle;
    // Holds at most one operation; an op of kOpNone means nothing awaits a completion.
    PendingOp pending;          // the operation the next completion completes
    std::deque<PendingOp> done; // completed, waiting for the worker
    // Set by the completion that spawns a worker and cleared by that worker, both under the mutex,
    // so at most one worker exists at a time.
    bool workerRunning = false;
    // Raised by each control's constructor and lowered by its destructor; DllCanUnloadNow reads
    // it.
    int liveControls = 0;
};

ProcessState& State()
{
    // Every call returns this one object, and it is never deleted, so exit-time destruction cannot
    // tear down a mutex a detached worker still locks.
    static ProcessState* state = new ProcessState(); // outlives every worker
    return *state;
}

void Fire(const PendingOp& op, DispId event, const std::u16string& text)
{
    // lock() yields null once the control's shared part is gone, and the event is skipped;
    // otherwise it keeps the connection point alive while the sinks run.
    if (auto receiver = op.receiver.lock())
        receiver->events.Fire(event, {Variant::Str(text)});
}

void HandleUpload(const PendingOp& op)
{
    // NotifyUpload carries the file path and goes out before the upload, which can block for its
    // own time-outs.
    Fire(op, kEventNotifyUpload, op.target);
    VAULT_STORE_SERVER server;
    // Zeroing first keeps the unused bytes of each fixed-size field zero after the bounded copies
    // below.
    memset(&server, 0, sizeof server);
    CopyToAnsiBuffer(server.szIP, sizeof server.szIP, op.ip);
    server.nPort = op.port;
    CopyToAnsiBuffer(server.szUserName, sizeof server.szUserName, op.user);
    CopyToAnsiBuffer(server.szPassword, sizeof server.szPassword, op.password);
    // Only a flag of exactly 1 sets bCipher; 2 or -1 both give 0.
    server.bCipher = op.cipher == 1 ? 1 : 0;
    char extra[VAULT_STORE_EXTRA_SIZE];
    memset(extra, 0, sizeof extra);
    VAULT_STORE_RESULT result;
    memset(&result, 0, sizeof result);
    std::string path = Utf16ToAnsi(op.target);
    // The report is built from the result fields alone, which the zeroing above leaves empty for
    // any field the call does not fill.
    vault_store_file_upload(&server, path.c_str(), extra, &result);

    framegrab::ScreenShotResult r;
    // Operate type 3 marks an upload report; LocalResult uses 1 and 2.
    r.operateType = 3;
    // strnlen caps each read at the array size, so a field filled to the brim without a terminator
    // still converts without reading past it.
    auto field = [](const char* text, size_t size) {
        return AnsiToUtf16(std::string(text, strnlen(text, size)));
    };
    r.picId = field(result.szPicID, sizeof result.szPicID);
    r.fileName = op.target;
    // A file that vanished after the upload reports size 0 rather than an empty FileSize.
    r.fileSize = fs::FileSize(op.target).value_or(0);
    r.errorCode = field(result.szErrorCode, sizeof result.szErrorCode);
    r.errorMsg = field(result.szErrorMsg, sizeof result.szErrorMsg);
    Fire(op, kEventNotifyResult, framegrab::BuildResultXml(r));
}

void Handle(const PendingOp& op)
{
    // A target that is not a file means the user cancelled: nothing to say.
    if (op.target.empty() || !fs::Exists(op.target) || fs::IsDirectory(op.target))
        return;
    // Local captures send one result; an upload announces itself first and then reports the
    // service's reply. Any other op value sends nothing.
    if (op.op == framegrab::kOpCaptureDefault || op.op == framegrab::kOpCaptureToPath) {
        uint64_t size = fs::FileSize(op.target).value_or(0);
        Fire(op, kEventNotifyResult,
             framegrab::BuildResultXml(framegrab::LocalResult(Operation(op.op), op.target, size)));
    } else if (op.op == framegrab::kOpCaptureUpload) {
        HandleUpload(op);
    }
}

void WorkerMain()
{
    ProcessState& s = State();
    std::unique_lock lock(s.mutex);
    // The queue is tested under the lock, and workerRunning is cleared below without releasing it
    // in between, so a completion that queues after the last test sees false and starts a new
    // worker; no operation is left behind.
    while (!s.done.empty()) {
        PendingOp op = std::move(s.done.front());
        s.done.pop_front();
        // Released while handling so completions can keep queueing and no sink or upload runs
        // under the mutex.
        lock.unlock();
        try {
            Handle(op);
        } catch (...) {
            // A failure in one report must not stop the others.
        }
        lock.lock();
    }
    s.workerRunning = false;
    // Wakes WaitWorkerIdle callers, which test workerRunning under the same mutex.
    s.idle.notify_all();
}

// The capture component's completion: takes no arguments, so it completes
// whatever operation is pending now.
void OnCaptureDone()
{
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    // A completion with nothing pending, such as a second callback for an operation already
    // queued, is ignored.
    if (s.pending.op == framegrab::kOpNone)
        return;
    s.done.push_back(std::move(s.pending));
    // Reset explicitly: moving copies the int op and leaves the strings unspecified, so without
    // this a repeated callback would queue the operation again.
    s.pending = PendingOp();
    // Completions that arrive while the worker runs are queued for it, never dropped.
    if (!s.workerRunning) {
        s.workerRunning = true;
        // Detached, so nothing joins it; WorkerRunning and WaitWorkerIdle observe it only through
        // workerRunning.
        std::thread(WorkerMain).detach();
    }
}

// A sink advised on a UI thread hears its events on that thread; any other
// sink is free-threaded and hears them on the worker.
EventSink InItsApartment(EventSink sink)
{
    // Off a UI thread the sink is returned unwrapped and runs on the worker.
    if (!gui::IsUiThread())
        return sink;
    // The advising thread is captured now, at advise time, because the events fire later from the
    // worker.
    gui::ThreadId home = gui::CurrentThreadId();
    return [home, sink = std::move(sink)](const EventInfo& e, const std::vector<Variant>& args) {
        gui::InvokeOnThread(home, [&] { sink(e, args); });
    };
}

std::string ModuleFolder()
{
    // The address of a function in this module yields the path of this module's file, not the
    // host's.
    std::string self = ModulePathOf(reinterpret_cast<const void*>(&OnCaptureDone));
    size_t slash = self.rfind('/');
    // For example "/a/b/m.so" gives "/a/b"; a bare name with no slash gives ".".
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

} // namespace

const DispatchTable<CIScreenShotActiveX>& CIScreenShotActiveX::Table()
{
    using T = DispatchTable<CIScreenShotActiveX>;
    // A function-local static, built once on first use; every control and the factory share this
    // table and its ClassInfo.
    static const T table(
        [] {
            ClassInfo cls;
            cls.name = framegrab::kClassDisplayName;
            cls.clsid = framegrab::kClsid;
            cls.progId = framegrab::kProgId;
            cls.typeLib = framegrab::kTypeLibName;
            cls.dispInterface = framegrab::kInterfaceName;
            cls.eventInterface = framegrab::kEventsName;
            cls.safety = kSafeForScripting | kSafeForInitializing;
            return cls;
        }(),
        {
            T::Method(kDispCaptureToLocal, "CaptureToLocal", &CIScreenShotActiveX::CaptureToLocal),
            T::Method(kDispCaptureToPlatform, "CaptureToPlatform", &CIScreenShotActiveX::CaptureToPlatform),
        },
        {
            T::Event(kEventNotifyResult, "NotifyResult", {ParamType::Str16}),
            T::Event(kEventNotifyUpload, "NotifyUpload", {ParamType::Str16}),
        });
    return table;
}

CIScreenShotActiveX::CIScreenShotActiveX() : m_shared(std::make_shared<CScreenShotShared>(Table().Class()))
{
    // Installed before any page can advise, so every sink passes through InItsApartment.
    m_shared->events.SetAdviseWrapper(InItsApartment);
    std::string path = ModuleFolder() + "/libNiuNiuCapture.so";
    // RTLD_NOW resolves the component's symbols at load, so an unresolved dependency makes dlopen
    // fail here and both function pointers stay null.
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module) {
        // Either symbol can be missing on its own; HasCaptureComponent needs both, while
        // StartCapture checks only m_start.
        m_init = reinterpret_cast<InitFn>(dlsym(m_module, "InitCaptureParam"));
        m_start = reinterpret_cast<StartFn>(dlsym(m_module, "StartScreenCapture"));
    }
    // Settings are pushed only when InitCaptureParam resolved, once for each control created.
    if (m_init) {
        static const std::string hint = Utf16ToAnsi(u"截图"); // kept: the component may read it later
        m_init(1, 2);
        m_init(2, 0);
        m_init(3, 255);
        m_init(4, 0xFFAE00);
        m_init(5, 240);
        // The string's address travels as an intptr_t; as a function-local static it stays valid
        // after this constructor returns.
        m_init(8, reinterpret_cast<intptr_t>(hint.c_str()));
        m_init(6, 1);
    }
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    ++s.liveControls;
}

CIScreenShotActiveX::~CIScreenShotActiveX()
{
    // The component stays loaded: its UI thread may still be finishing.
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    // The count drops at once, but the worker may still handle a queued operation of this control;
    // its events are then skipped unless a Fire already holds the shared part.
    --s.liveControls;
}

const ClassInfo& CIScreenShotActiveX::Class() const
{
    return Table().Class();
}

int32_t CIScreenShotActiveX::Invoke(DispId id, const std::vector<Variant>& args, Variant& result)
{
    return Table().Invoke(*this, id, args, result);
}

ConnectionPoint& CIScreenShotActiveX::Events()
{
    return m_shared->events;
}

bool CIScreenShotActiveX::HasCaptureComponent() const
{
    // Both pointers must be non-null; a loaded module lacking either symbol counts as absent.
    return m_init && m_start;
}

std::u16string CIScreenShotActiveX::DefaultFolder()
{
    std::u16string folder = Format16(u"%s\\Velmora\\%s", shell::DocumentsFolder().c_str(), u"ScreenShot");
    // Created on every call, so a deleted folder is restored before the next default name is
    // built.
    fs::CreateDirectoryChain(folder);
    return folder;
}

std::u16string CIScreenShotActiveX::NewDefaultName()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the name is img_ followed by
    // 14 digits, year to second, so two captures in the same second get the same name.
    return Format16(u"%s\\img_%04d%02d%02d%02d%02d%02d.jpg", DefaultFolder().c_str(), local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void CIScreenShotActiveX::StartCapture(int op, const std::u16string& target)
{
    {
        ProcessState& s = State();
        std::lock_guard lock(s.mutex);
        // The account is copied only for uploads, so a local capture's operation carries empty
        // credentials.
        PendingOp p;
        p.op = op;
        p.target = target;
        if (op == framegrab::kOpCaptureUpload) {
            p.ip = m_ip, p.user = m_user, p.password = m_password;
            p.port = m_port, p.cipher = m_cipher;
        }
        p.receiver = m_shared;
        // Replaces any operation still pending, so the next completion is attributed to this one.
        s.pending = std::move(p);
    }
    // The operation stays recorded even without a component, until the next StartCapture replaces
    // it.
    if (!m_start)
        return; // no component: nothing can be captured
    std::string ansi = Utf16ToAnsi(target);
    // Called after the mutex is released: the completion takes the same mutex, and holding it here
    // would block a completion that arrives before m_start returns.
    m_start("niuniu", ansi.c_str(), &OnCaptureDone, 0, 0);
}

int32_t CIScreenShotActiveX::CaptureToLocal(const std::u16string& bstrPath)
{
    if (!bstrPath.empty()) {
        m_path = bstrPath;
        // An existing file at the path is deleted first, so Handle's existence check passes only
        // if the component writes a new one and a cancelled capture sends no report. A directory
        // path is left alone and later yields no report either.
        if (fs::Exists(m_path) && !fs::IsDirectory(m_path))
            fs::DeleteFile(m_path);
        StartCapture(framegrab::kOpCaptureToPath, m_path);
    } else {
        // With no path, a timestamped name in the default folder is used; LocalResult reports it
        // as type 2 without file name or size.
        m_path = NewDefaultName();
        StartCapture(framegrab::kOpCaptureDefault, m_path);
    }
    return kSOk;
}

int32_t CIScreenShotActiveX::CaptureToPlatform(const std::u16string& bstrIP, int32_t lPort,
                                               const std::u16string& bstrUserName,
                                               const std::u16string& bstrPasswd, int32_t bCipherflag)
{
    m_ip = bstrIP;
    m_port = lPort;
    m_user = bstrUserName;
    m_password = bstrPasswd;
    m_cipher = bCipherflag;
    // The arguments are stored before the check, so a refused call still replaces the control's
    // account; port 0, for example, returns 1 with no capture started.
    if (m_ip.empty() || m_user.empty() || m_password.empty() || m_port == 0)
        return kSFalse;
    // Uploads always capture to a new default name, never to a caller's path.
    m_path = NewDefaultName();
    StartCapture(framegrab::kOpCaptureUpload, m_path);
    return kSOk;
}

int CIScreenShotActiveX::LiveControls()
{
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    // A snapshot; another thread can change it as soon as the lock is released.
    return s.liveControls;
}

bool CIScreenShotActiveX::WorkerRunning()
{
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    return s.workerRunning;
}

bool CIScreenShotActiveX::WaitWorkerIdle(uint32_t ms)
{
    ProcessState& s = State();
    std::unique_lock lock(s.mutex);
    // The predicate is tested before waiting, so with no worker this returns true at once even for
    // ms 0; a spurious wake-up only retests it.
    return s.idle.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !s.workerRunning; });
}
