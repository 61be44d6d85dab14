#pragma once
// Classes registered by ProgID and CLSID, and the entry points of a module
// that holds automation classes.
//
// A module (a shared library) exports four C functions under the names
// below. Its registration entry point writes, for each of its classes,
//   Software\Classes\<ProgID>\CLSID            (default) = <CLSID>
//   Software\Classes\CLSID\<CLSID>             (default) = class name,
//                                              "Safety"  = kSafeFor* flags
//   Software\Classes\CLSID\<CLSID>\ProgID      (default) = <ProgID>
//   Software\Classes\CLSID\<CLSID>\InprocServer32 (default) = module path
// in the current user's hive (the sandbox registry), and its unregistration
// entry point removes them again. A host creates an object by ProgID: the
// registry leads to the module, which is loaded once and kept loaded for the
// life of the process, and the module's class factory makes the object.

#include "Dispatch.h"

#include <memory>
#include <string>

namespace vel::automation {

class ClassFactory
{
public:
    virtual ~ClassFactory() = default;
    virtual const ClassInfo& Class() const = 0;
    // A new object, owned by the caller (null when it cannot be made).
    virtual Object* CreateInstance() = 0;
};

// Names of a module's entry points (extern "C").
inline constexpr const char* kRegisterEntry = "AutomationRegisterModule";     // int32_t (void)
inline constexpr const char* kUnregisterEntry = "AutomationUnregisterModule"; // int32_t (void)
inline constexpr const char* kFactoryEntry = "AutomationGetClassFactory"; // ClassFactory* (const char* clsid)
inline constexpr const char* kCanUnloadEntry = "AutomationCanUnloadModule"; // int32_t (void): 0 when idle
// The module's shut-down, called by a host before it ends (int32_t (void)):
// process exit itself is too late, the libraries below are gone by then.
inline constexpr const char* kTerminateEntry = "AutomationTerminateModule";

using RegisterFn = int32_t (*)();
using FactoryFn = ClassFactory* (*)(const char* clsid);

// Registry side, called from a module's entry points.
int32_t RegisterClass(const ClassInfo& cls, const std::string& modulePath);
int32_t UnregisterClass(const ClassInfo& cls);
// The host path of the module that contains `address` (a function of it).
std::string ModulePathOf(const void* address);

// Host side. What the registry says about a ProgID.
struct Registration
{
    std::string clsid;
    std::string modulePath;
    uint32_t safety = 0;
};
// kOk, or kErrClassNotRegistered.
int32_t LookUpProgId(const std::string& progId, Registration& out);

// Loads (once) a module and calls one of its no-argument entry points.
int32_t CallModuleEntry(const std::string& modulePath, const char* entry);

// Creates an object by ProgID. With `requireSafe`, classes that are not
// both registered and created as safe for scripting are refused
// (kErrNotSafe) and the object is destroyed before it is returned.
// `error` gets a readable reason on failure.
struct Created
{
    int32_t result = kErrClassNotRegistered;
    std::unique_ptr<Object> object;
    std::string error;
};
Created CreateObject(const std::string& progId, bool requireSafe);

} // namespace vel::automation
