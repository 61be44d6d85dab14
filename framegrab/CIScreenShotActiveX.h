#pragma once
// The screenshot control: a page asks it to capture the screen to a local
// file or to capture and upload to the platform's storage service; every
// report reaches the page as an XML text through NotifyResult, an upload is
// announced before it starts through NotifyUpload.
//
// The capture component (a module beside this one, loaded when a control is
// created) runs the user's selection on its own UI thread and calls back,
// with no arguments, when the user has confirmed or cancelled. The pending
// operation is process-wide: a capture started before the previous one
// completed replaces it (the component closes the older selection without
// calling back).
//
// Threads:
//   page's thread   CaptureToLocal / CaptureToPlatform: record the operation,
//                   start the component, return at once;
//   component's UI  the completion: queues the operation it completes and
//                   starts the worker when none runs;
//   worker          one per process at a time: handles every queued
//                   operation in order (upload included), fires the events,
//                   and ends when the queue is empty.
// Each sink is called on its own thread: a sink advised on a UI thread gets
// its events through that thread's queue, other sinks are called from the
// worker.
//
// Lock order: the process-wide state's mutex is never held while a sink
// runs, the component is called or an upload is in progress.

#include "platform/automation/Dispatch.h"

#include <cstdint>
#include <memory>
#include <string>

struct CScreenShotShared;

class CIScreenShotActiveX : public vel::automation::Object
{
public:
    static const vel::automation::DispatchTable<CIScreenShotActiveX>& Table();

    CIScreenShotActiveX();
    ~CIScreenShotActiveX() override;

    const vel::automation::ClassInfo& Class() const override;
    int32_t Invoke(vel::automation::DispId id, const std::vector<vel::automation::Variant>& args,
                   vel::automation::Variant& result) override;
    vel::automation::ConnectionPoint& Events() override;

    // --- Methods (the page's thread); S_OK 0, S_FALSE 1 -------------------------
    int32_t CaptureToLocal(const std::u16string& bstrPath);
    int32_t CaptureToPlatform(const std::u16string& bstrIP, int32_t lPort, const std::u16string& bstrUserName,
                              const std::u16string& bstrPasswd, int32_t bCipherflag);

    // Whether the capture component was found and resolved.
    bool HasCaptureComponent() const;

    // --- The module (any thread) ---------------------------------------------------
    static int LiveControls();
    static bool WorkerRunning();
    // Waits until no worker runs (real time, up to `ms`); false on time-out.
    static bool WaitWorkerIdle(uint32_t ms);

    // The default folder (created when absent) and a new name in it.
    static std::u16string DefaultFolder();
    static std::u16string NewDefaultName();

private:
    void StartCapture(int op, const std::u16string& target);

    std::shared_ptr<CScreenShotShared> m_shared; // sinks, kept alive for the worker
    // Per-control state.
    std::u16string m_path;
    std::u16string m_ip;
    int32_t m_port = 0;
    std::u16string m_user;
    std::u16string m_password;
    int32_t m_cipher = 0;
    void* m_module = nullptr;
    using InitFn = int (*)(int, intptr_t);
    using StartFn = int (*)(const char*, const char*, void (*)(), intptr_t, intptr_t);
    InitFn m_init = nullptr;
    StartFn m_start = nullptr;
};
