// The exported functions of libSquadVoice. Each one catches everything: no
// exception ever crosses into the host.
//
// Sessions live in a registry keyed by their handle and are held by shared
// pointers: a call looks its session up under the read lock and keeps it
// alive for its own duration without holding the lock, so a slow request
// never blocks Connect or DisConnect of other sessions, and a DisConnect
// never frees a session another thread is still using.

#include "talk/SquadVoice.h"

#include "talk/CDownLoadFile.h"
#include "talk/CGTKClient.h"
#include "talk/CPictureSender.h"
#include "talk/TalkLog.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include <map>
#include <memory>
#include <new>
#include <shared_mutex>
#include <vector>

using vel::CDownLoadFile;
using vel::CGTKClient;
using vel::CPictureSender;

namespace {

// Shared for every lookup and exclusive for Connect, DisConnect and Release. It guards only the
// map, never the calls made on a session.
std::shared_mutex g_registryLock;
// A function-local static, so the map is built on first use. Keys are whatever
// CGTKClient::Handle() returned at Connect, and the mapped shared_ptr is the registry's own
// reference to the session.
std::map<void*, std::shared_ptr<CGTKClient>>& Sessions()
{
    static std::map<void*, std::shared_ptr<CGTKClient>> sessions;
    return sessions;
}

// Per thread, so one host thread's failure never overwrites another's code. Only Fail writes it
// and nothing resets it to 0, so it keeps the last failure even after later calls succeed.
thread_local uint32_t t_lastError = 0;

void Fail(uint32_t code)
{
    t_lastError = code;
}

// Copies the shared_ptr while the read lock is held. The copy keeps the session alive after the
// lock is dropped, even if DisConnect erases the entry meanwhile. An unknown handle gives null
// without setting any error.
std::shared_ptr<CGTKClient> FindSession(void* handle)
{
    std::shared_lock lock(g_registryLock);
    auto it = Sessions().find(handle);
    return it == Sessions().end() ? nullptr : it->second;
}

// Stops the session first and then its UDP part. It is used both for a session that failed to
// connect and for one taken out of the registry, and each caller runs it without g_registryLock
// held.
void Close(const std::shared_ptr<CGTKClient>& s)
{
    s->Stop();
    s->Udp().Stop();
}

// Transfer ids for uploads and downloads come from one counter.
std::mutex g_idLock;
// Uploads and downloads draw from this one sequence: if an upload gets 5, the next download gets 6
// or later. The first id handed out is 1, and after INT32_MAX the counter wraps to 0.
int32_t g_nextId = 0;
int32_t NextTransferId()
{
    std::lock_guard lock(g_idLock);
    g_nextId = g_nextId == INT32_MAX ? 0 : g_nextId + 1;
    return g_nextId;
}

// An id-keyed table of running transfers with its own mutex. Every accessor hands back shared_ptr
// copies, so a task stays alive while a caller uses it after the lock is released.
template <class Task> struct Registry
{
    std::mutex lock;
    std::map<int32_t, std::shared_ptr<Task>> tasks;

    std::shared_ptr<Task> Find(int32_t id)
    {
        std::lock_guard l(lock);
        auto it = tasks.find(id);
        return it == tasks.end() ? nullptr : it->second;
    }
    // Removes and returns the task in one locked step. When two threads stop the same id, only one
    // of them gets the task and the other sees null.
    std::shared_ptr<Task> Take(int32_t id)
    {
        std::lock_guard l(lock);
        auto it = tasks.find(id);
        if (it == tasks.end())
            return nullptr;
        auto t = std::move(it->second);
        tasks.erase(it);
        return t;
    }
    // Moves every task out and clears the map under the lock. The caller stops the tasks
    // afterwards, outside the lock.
    std::vector<std::shared_ptr<Task>> TakeAll()
    {
        std::lock_guard l(lock);
        std::vector<std::shared_ptr<Task>> all;
        for (auto& [id, t] : tasks)
            all.push_back(std::move(t));
        tasks.clear();
        return all;
    }
};

// There is one registry per transfer kind, each a function-local static built on first use.
Registry<CPictureSender>& Uploads()
{
    static Registry<CPictureSender> r;
    return r;
}
Registry<CDownLoadFile>& Downloads()
{
    static Registry<CDownLoadFile> r;
    return r;
}

// A null pointer and an empty string are treated alike as missing input.
bool Empty(const char* s)
{
    return !s || !*s;
}

// The session for a handle, or null with the last error set.
std::shared_ptr<CGTKClient> Session(void* handle)
{
    auto s = FindSession(handle);
    if (!s)
        Fail(GTK_ERR_INVALID_STATE);
    return s;
}

// Maps a library status to the host convention: 0 stays 0, and anything else is recorded as the
// last error and returns -1. For example, GTK_ERR_INVALID_ARG returns -1, and GetLastError then
// gives GTK_ERR_INVALID_ARG.
int32_t Result(uint32_t code)
{
    if (code == 0)
        return 0;
    Fail(code);
    return -1;
}

// Synchronous call and invitation results as the host sees them.
int32_t CallReturn(uint32_t code, uint32_t busyStatus)
{
    if (code == 0)
        return 0;
    Fail(code);
    // Codes from server replies arrive offset by GTK_ERR_SERVER_BASE. A rejection (413) gives -3,
    // the caller's busy status gives -2, and 417 or no reply gives -4; the full code stays in the
    // last error either way. For example, TalkInvite passes 425, so a server 425 becomes -2.
    if (code == GTK_ERR_SERVER_BASE + 413)
        return -3;
    if (code == GTK_ERR_SERVER_BASE + busyStatus)
        return -2;
    if (code == GTK_ERR_SERVER_BASE + 417 || code == GTK_ERR_NO_REPLY)
        return -4;
    return -1;
}

// Checks run in a fixed order: session, then arguments, then registration. A bad handle therefore
// reports GTK_ERR_INVALID_STATE even when the arguments are bad too.
int32_t StartUpload(void* hSession, int kind, const std::string& to, const char* path)
{
    auto s = Session(hSession);
    if (!s)
        return -1;
    if (to.empty() || Empty(path)) {
        Fail(GTK_ERR_INVALID_ARG);
        return -1;
    }
    if (!s->IsRegistered()) {
        Fail(GTK_ERR_INVALID_STATE);
        return -1;
    }
    std::shared_ptr<CPictureSender> task;
    try {
        task = std::make_shared<CPictureSender>();
    } catch (...) {
        Fail(GTK_ERR_TASK_MEMORY);
        return -1;
    }
    // The upload uses the file server, port and user id that the session reports at this moment.
    // From here on the task is reached only through its id, never through the session.
    if (int err = task->Start(s->FileServer(), s->FilePort(), s->UserId(), kind, to, path)) {
        Fail(uint32_t(err));
        return -1;
    }
    // The id is drawn only after Start succeeds, so a failed start uses no id and leaves nothing
    // in Uploads() to stop.
    int32_t id = NextTransferId();
    std::lock_guard l(Uploads().lock);
    Uploads().tasks[id] = std::move(task);
    return id;
}

// Unlike an upload, the task gets its id and its registry entry before Start, so Start receives
// its own id. A failed Start is taken back out, so GetDownloadPos and StopDownload never see that
// id.
int32_t StartDownload(const std::string& url, GTK_DOWNLOAD_CALLBACK callback, void* user)
{
    std::shared_ptr<CDownLoadFile> task;
    try {
        task = std::make_shared<CDownLoadFile>();
    } catch (...) {
        Fail(GTK_ERR_TASK_MEMORY);
        return -1;
    }
    int32_t id = NextTransferId();
    // Registered before it starts, so its first block already finds its id known.
    {
        std::lock_guard l(Downloads().lock);
        Downloads().tasks[id] = task;
    }
    if (int err = task->Start(id, url, callback, user)) {
        Downloads().Take(id);
        Fail(uint32_t(err));
        return -1;
    }
    return id;
}

} // namespace

// The body must return on every path by itself, because the macro adds no return after the try.
// Any exception is logged with the function name and becomes -1 without setting the last error.
// name must be a string literal, since it is pasted next to the log text.
#define GTK_GUARD(name, body)                                                                                \
    try {                                                                                                    \
        body                                                                                                 \
    } catch (...) {                                                                                          \
        vel::TalkLog(name " Unexcepted error!\r\n");                                                         \
        return -1;                                                                                           \
    }

extern "C" {

GTK_API void GTK_CALL GTK_CLIENT_Init(void)
{
    // POSIX sockets need no start-up; sends use MSG_NOSIGNAL, so no signal
    // handling has to change either.
}

// Closes every session except one whose own thread is making this call. It then stops every upload
// and download, whichever session started it.
GTK_API void GTK_CALL GTK_CLIENT_Release(void)
{
    try {
        std::vector<std::shared_ptr<CGTKClient>> closing;
        {
            // Sessions are moved out under the exclusive lock but closed only after this block
            // ends. This way Close never runs while other calls are locked out of the registry.
            std::unique_lock lock(g_registryLock);
            for (auto it = Sessions().begin(); it != Sessions().end();) {
                if (it->second->IsOwnThread()) {
                    // Called from this session's own callback: it cannot wait
                    // for itself, so it stays open for a later DisConnect.
                    vel::TalkLog("GTK_CLIENT_Release: session %p is calling, left open\r\n", it->first);
                    ++it;
                    continue;
                }
                closing.push_back(std::move(it->second));
                it = Sessions().erase(it);
            }
        }
        for (auto& s : closing)
            Close(s);
        // Transfers are taken out of their registries before Stop. A concurrent StopSendFile or
        // StopDownload on the same id then finds nothing instead of stopping the task a second
        // time.
        for (auto& u : Uploads().TakeAll())
            u->Stop();
        for (auto& d : Downloads().TakeAll())
            d->Stop();
    } catch (...) {
        vel::TalkLog("GTK_CLIENT_Release Unexcepted error!\r\n");
    }
}

// Builds and starts a session, registers it with the given parameters, and only then publishes it
// under its handle; before that, no other call can find it. Any failure returns null, with the
// reason in GetLastError.
GTK_API void* GTK_CALL GTK_CLIENT_Connect(const GTK_CONNECT_PARAM* params)
{
    if (!params) {
        Fail(GTK_ERR_INVALID_ARG);
        return nullptr;
    }
    try {
        auto s = std::make_shared<CGTKClient>();
        uint32_t r = s->Start();
        // Register runs only when Start succeeded, so the first nonzero code is the one reported.
        if (r == 0)
            r = s->Register(*params);
        if (r != 0) {
            // A session that failed here is stopped at once, since nothing else holds it.
            Close(s);
            Fail(r);
            return nullptr;
        }
        void* handle = s->Handle();
        std::unique_lock lock(g_registryLock);
        Sessions()[handle] = std::move(s);
        return handle;
    } catch (const std::bad_alloc&) {
        Fail(GTK_ERR_NO_MEMORY);
    } catch (...) {
        vel::TalkLog("GTK_CLIENT_Connect Unexcepted error!\r\n");
        Fail(GTK_ERR_NO_MEMORY);
    }
    return nullptr;
}

// Works in two steps: the read-locked lookup checks the caller's thread, then the exclusive lock
// removes the entry. If another thread disconnects the same handle in between, the erase count
// catches it, so only the caller whose erase succeeds closes the session and gets 0.
GTK_API int32_t GTK_CALL GTK_CLIENT_DisConnect(void* hSession)
{
    try {
        auto s = FindSession(hSession);
        if (!s || s->IsOwnThread()) {
            // From one of the session's own callbacks the session cannot wait
            // for its own threads to end.
            Fail(GTK_ERR_INVALID_STATE);
            return -1;
        }
        {
            std::unique_lock lock(g_registryLock);
            if (Sessions().erase(hSession) == 0) {
                Fail(GTK_ERR_INVALID_STATE); // another thread disconnected it first
                return -1;
            }
        }
        // Threads that fetched the session earlier still hold their own references, so the session
        // is freed only after the last of them returns.
        Close(s);
        return 0;
    } catch (...) {
        vel::TalkLog("GTK_CLIENT_DisConnect Unexcepted error!\r\n");
        return -1;
    }
}

// Unlike the GTK_GUARD functions, an exception here gives -1 without a log line.
GTK_API int32_t GTK_CALL GTK_CLIENT_SetNotifyCallBack(void* hSession, GTK_NOTIFY_CALLBACK callback,
                                                      void* user)
{
    try {
        auto s = FindSession(hSession);
        if (!s) {
            Fail(GTK_ERR_INVALID_STATE);
            return -1;
        }
        s->SetNotifyCallback(callback, user);
        return 0;
    } catch (...) {
        return -1;
    }
}

// Session() records GTK_ERR_INVALID_STATE for an unknown handle. Otherwise JoinGroup's code goes
// through Result, giving 0, or -1 with the last error set.
GTK_API int32_t GTK_CALL GTK_CLIENT_JoinGroup(void* hSession, uint16_t channel,
                                              GTK_GROUP_VOICE_CALLBACK callback, void* user){
    GTK_GUARD("GTK_CLIENT_JoinGroup",
              {
                  auto s = Session(hSession);
                  return s ? Result(s->JoinGroup(channel, callback, user)) : -1;
              })}

// Follows the same pattern as JoinGroup.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_QuitGroup(void* hSession){GTK_GUARD("GTK_CLIENT_QuitGroup",
                                                   {
                                                       auto s = Session(hSession);
                                                       return s ? Result(s->QuitGroup()) : -1;
                                                   })}

// Uses FindSession rather than Session, so neither an unknown handle nor a failed send sets the
// last error. A null buffer or a length of 0 or less is not an error: it releases the floor
// instead of sending.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_SendGroupVoiceData(void* hSession, uint16_t channel, const uint8_t* data, int32_t length){
        GTK_GUARD("GTK_CLIENT_SendGroupVoiceData",
                  {
                      auto s = FindSession(hSession);
                      if (!s)
                          return -1;
                      if (!data || length <= 0)
                          return s->ReleaseFloor() == 0 ? 0 : -1;
                      return s->SendGroupVoice(channel, data, size_t(length)) == 0 ? 0 : -1;
                  })}

// The session is checked before userId, so a bad handle wins over a missing user.
GTK_API int32_t GTK_CALL GTK_CLIENT_BreakSpeak(void* hSession, uint16_t channel, const char* userId){
    GTK_GUARD("GTK_CLIENT_BreakSpeak",
              {
                  auto s = Session(hSession);
                  if (!s)
                      return -1;
                  if (Empty(userId))
                      return Result(GTK_ERR_INVALID_ARG);
                  return Result(s->BreakSpeak(channel, userId));
              })}

// A null invitee or text is passed on as an empty string rather than rejected. Replies map through
// CallReturn with 425 as the busy status.
GTK_API int32_t GTK_CALL GTK_CLIENT_TalkInvite(void* hSession, uint16_t channel, const char* invitee,
                                               const char* text){
    GTK_GUARD("GTK_CLIENT_TalkInvite",
              {
                  auto s = Session(hSession);
                  if (!s)
                      return -1;
                  return CallReturn(s->TalkInvite(channel, invitee ? invitee : "", text ? text : ""), 425);
              })}

// On success it returns the id that TalkInviteEx wrote, not 0. Failures go through plain Result,
// so there is no -2, -3 or -4 as in TalkInvite. Any nonzero forced byte counts as true.
GTK_API int32_t GTK_CALL GTK_CLIENT_TalkInviteEx(void* hSession, uint16_t channel, const char* invitee,
                                                 const char* text, uint8_t forced){
    GTK_GUARD("GTK_CLIENT_TalkInviteEx",
              {
                  auto s = Session(hSession);
                  if (!s)
                      return -1;
                  if (Empty(invitee))
                      return Result(GTK_ERR_INVALID_ARG);
                  uint32_t id = 0;
                  if (uint32_t r = s->TalkInviteEx(channel, invitee, text ? text : "", forced != 0, id))
                      return Result(r);
                  return int32_t(id);
              })}

// Busy here is status 416: a callee already in another call gives -2, a rejection gives -3, and no
// answer gives -4.
GTK_API int32_t GTK_CALL GTK_CLIENT_IndivCall(void* hSession, const char* callee, uint8_t video,
                                              GTK_INDIV_VOICE_CALLBACK callback, void* user){
    GTK_GUARD("GTK_CLIENT_IndivCall",
              {
                  auto s = Session(hSession);
                  if (!s)
                      return -1;
                  if (Empty(callee))
                      return Result(GTK_ERR_INVALID_ARG);
                  return CallReturn(s->IndivCall(callee, video, callback, user), 416);
              })}

// Like TalkInviteEx, it returns the call id on success, and every failure is plain -1.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_IndivCallEx(void* hSession, const char* callee, uint8_t video,
                           GTK_INDIV_VOICE_CALLBACK callback, void* user, uint8_t forced){
        GTK_GUARD("GTK_CLIENT_IndivCallEx",
                  {
                      auto s = Session(hSession);
                      if (!s)
                          return -1;
                      if (Empty(callee))
                          return Result(GTK_ERR_INVALID_ARG);
                      uint32_t id = 0;
                      if (uint32_t r = s->IndivCallEx(callee, video, callback, user, forced != 0, id))
                          return Result(r);
                      return int32_t(id);
                  })}

// Replaces the session's call callback and user pointer, and returns 0 for any known handle.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_SetIndivCallCallBack(void* hSession, GTK_INDIV_VOICE_CALLBACK callback,
                                    void* user){GTK_GUARD("GTK_CLIENT_SetIndivCallCallBack",
                                                          {
                                                              auto s = Session(hSession);
                                                              if (!s)
                                                                  return -1;
                                                              s->SetIndivCallCallback(callback, user);
                                                              return 0;
                                                          })}

GTK_API int32_t GTK_CALL GTK_CLIENT_HangUp(void* hSession){GTK_GUARD("GTK_CLIENT_HangUp",
                                                                     {
                                                                         auto s = Session(hSession);
                                                                         return s ? Result(s->HangUp()) : -1;
                                                                     })}

// A data path like group voice: any bad input gives -1 with no last error, and empty data releases
// nothing.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_SendIndivVoiceData(void* hSession, const char* destUser, const uint8_t* data, int32_t length){
        GTK_GUARD("GTK_CLIENT_SendIndivVoiceData",
                  {
                      auto s = FindSession(hSession);
                      if (!s || Empty(destUser) || !data || length <= 0)
                          return -1;
                      return s->SendIndivVoice(destUser, data, size_t(length)) == 0 ? 0 : -1;
                  })}

// session is the numeric identifier passed to BreakUpIndivCall, not a session handle.
GTK_API int32_t GTK_CALL GTK_CLIENT_BreakUpIndivCall(void* hSession, uint32_t session){
    GTK_GUARD("GTK_CLIENT_BreakUpIndivCall",
              {
                  auto s = Session(hSession);
                  return s ? Result(s->BreakUpIndivCall(session)) : -1;
              })}

// userId and url are required, while text is optional and becomes an empty string when null.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_PushVideo(void* hSession, const char* userId, const char* url, const char* text){
        GTK_GUARD("GTK_CLIENT_PushVideo",
                  {
                      auto s = Session(hSession);
                      if (!s)
                          return -1;
                      if (Empty(userId) || Empty(url))
                          return Result(GTK_ERR_INVALID_ARG);
                      return Result(s->PushVideo(userId, url, text ? text : ""));
                  })}

// length is only tested against zero. IndivInfo gets text as a C string, so what is sent ends at
// its first null byte, whatever length says.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_SendMsg(void* hSession, const char* userId, const char* text,
                       int32_t length){GTK_GUARD("GTK_CLIENT_SendMsg",
                                                 {
                                                     auto s = Session(hSession);
                                                     if (!s)
                                                         return -1;
                                                     if (Empty(userId) || Empty(text) || length == 0)
                                                         return Result(GTK_ERR_INVALID_ARG);
                                                     return Result(s->IndivInfo(userId, text));
                                                 })}

GTK_API int32_t GTK_CALL
    GTK_CLIENT_BroadCastMsg(void* hSession, uint16_t channel, const char* text,
                            int32_t length){GTK_GUARD("GTK_CLIENT_BroadCastMsg",
                                                      {
                                                          auto s = Session(hSession);
                                                          if (!s)
                                                              return -1;
                                                          if (Empty(text) || length == 0)
                                                              return Result(GTK_ERR_INVALID_ARG);
                                                          return Result(s->GroupInfo(channel, text));
                                                      })}

// This payload is binary, so length is passed on and must be positive.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_TransData(void* hSession, const char* userId, const uint8_t* data, int32_t length){
        GTK_GUARD("GTK_CLIENT_TransData",
                  {
                      auto s = Session(hSession);
                      if (!s)
                          return -1;
                      if (Empty(userId) || !data || length <= 0)
                          return Result(GTK_ERR_INVALID_ARG);
                      return Result(s->TransData(userId, data, size_t(length)));
                  })}

// Same checks as TransData, aimed at a channel instead of a user.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_TransGroupData(void* hSession, uint16_t channel, const uint8_t* data, int32_t length){
        GTK_GUARD("GTK_CLIENT_TransGroupData",
                  {
                      auto s = Session(hSession);
                      if (!s)
                          return -1;
                      if (!data || length <= 0)
                          return Result(GTK_ERR_INVALID_ARG);
                      return Result(s->TransGroupData(channel, data, size_t(length)));
                  })}

GTK_API int32_t GTK_CALL
    GTK_CLIENT_SetTransDataCallBack(void* hSession, GTK_DATA_CALLBACK callback,
                                    void* user){GTK_GUARD("GTK_CLIENT_SetTransDataCallBack",
                                                          {
                                                              auto s = Session(hSession);
                                                              if (!s)
                                                                  return -1;
                                                              s->SetTransDataCallback(callback, user);
                                                              return 0;
                                                          })}

// Like the other setters, it replaces the callback and user pointer and returns 0 for any known
// handle.
GTK_API int32_t GTK_CALL GTK_CLIENT_SetGPSNotify(void* hSession, GTK_GPS_CALLBACK callback,
                                                 void* user){GTK_GUARD("GTK_CLIENT_SetGPSNotify",
                                                                       {
                                                                           auto s = Session(hSession);
                                                                           if (!s)
                                                                               return -1;
                                                                           s->SetGpsCallback(callback, user);
                                                                           return 0;
                                                                       })}

GTK_API int32_t GTK_CALL GTK_CLIENT_SetAlarmNotify(void* hSession, GTK_ALARM_CALLBACK callback, void* user){
    GTK_GUARD("GTK_CLIENT_SetAlarmNotify",
              {
                  auto s = Session(hSession);
                  if (!s)
                      return -1;
                  s->SetAlarmCallback(callback, user);
                  return 0;
              })}

// Kind 2 sends to one user. A null userId becomes an empty string, which StartUpload rejects with
// GTK_ERR_INVALID_ARG.
GTK_API int32_t GTK_CALL GTK_CLIENT_SendFile(void* hSession, const char* userId, const char* localPath){
    GTK_GUARD("GTK_CLIENT_SendFile", { return StartUpload(hSession, 2, userId ? userId : "", localPath); })}

// Kind 1 sends to a channel named by its decimal number; for example, channel 12 becomes "12".
GTK_API int32_t GTK_CALL GTK_CLIENT_SendGroupFile(void* hSession, uint16_t channel, const char* localPath){
    GTK_GUARD("GTK_CLIENT_SendGroupFile",
              { return StartUpload(hSession, 1, std::to_string(channel), localPath); })}

// Find leaves the task registered, so progress can be polled again and again. An unknown id gives
// -1 with GTK_ERR_UNKNOWN_TRANSFER.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_GetSendFilePos(int32_t uploadId){GTK_GUARD("GTK_CLIENT_GetSendFilePos",
                                                          {
                                                              auto t = Uploads().Find(uploadId);
                                                              if (!t)
                                                                  return Result(GTK_ERR_UNKNOWN_TRANSFER);
                                                              return t->Progress();
                                                          })}

// Take removes the id before Stop, so a second stop of the same id gives -1 with
// GTK_ERR_UNKNOWN_TRANSFER.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_StopSendFile(int32_t uploadId){GTK_GUARD("GTK_CLIENT_StopSendFile",
                                                        {
                                                            auto t = Uploads().Take(uploadId);
                                                            if (!t)
                                                                return Result(GTK_ERR_UNKNOWN_TRANSFER);
                                                            t->Stop();
                                                            return 0;
                                                        })}

// pos must lie in 0..100 inclusive, and a callback is required. The URL comes from the session's
// file server and port, and after that the download no longer depends on the session: DisConnect
// leaves it running, and only StopDownload or Release end it.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_StartDownloadVoice(void* hSession, int32_t type, const char* fileName, int32_t pos,
                                  GTK_DOWNLOAD_CALLBACK callback, void* user){
        GTK_GUARD("GTK_CLIENT_StartDownloadVoice",
                  {
                      auto s = Session(hSession);
                      if (!s)
                          return -1;
                      if (Empty(fileName) || pos < 0 || pos > 100 || !callback)
                          return Result(GTK_ERR_INVALID_ARG);
                      return StartDownload(
                          CDownLoadFile::VoiceUrl(s->FileServer(), s->FilePort(), type, pos, fileName),
                          callback, user);
                  })}

// Same as the voice download, but without a position.
GTK_API int32_t GTK_CALL GTK_CLIENT_StartDownloadFile(void* hSession, int32_t type, const char* filePath,
                                                      GTK_DOWNLOAD_CALLBACK callback, void* user){
    GTK_GUARD("GTK_CLIENT_StartDownloadFile",
              {
                  auto s = Session(hSession);
                  if (!s)
                      return -1;
                  if (Empty(filePath) || !callback)
                      return Result(GTK_ERR_INVALID_ARG);
                  return StartDownload(CDownLoadFile::FileUrl(s->FileServer(), s->FilePort(), type, filePath),
                                       callback, user);
              })}

// Like StopSendFile, a repeated stop of the same id reports an unknown transfer.
GTK_API int32_t GTK_CALL
    GTK_CLIENT_StopDownload(int32_t downloadId){GTK_GUARD("GTK_CLIENT_StopDownload",
                                                          {
                                                              auto t = Downloads().Take(downloadId);
                                                              if (!t)
                                                                  return Result(GTK_ERR_UNKNOWN_TRANSFER);
                                                              t->Stop();
                                                              return 0;
                                                          })}

GTK_API int32_t GTK_CALL
    GTK_CLIENT_GetDownloadPos(int32_t downloadId){GTK_GUARD("GTK_CLIENT_GetDownloadPos",
                                                            {
                                                                auto t = Downloads().Find(downloadId);
                                                                if (!t)
                                                                    return Result(GTK_ERR_UNKNOWN_TRANSFER);
                                                                return t->Progress();
                                                            })}

// Reports the last failure recorded on the calling thread, never one from another thread.
GTK_API uint32_t GTK_CALL GTK_CLIENT_GetLastError(void)
{
    return t_lastError;
}

} // extern "C"
