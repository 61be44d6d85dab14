#pragma once
// Automation objects: a class declares its methods and events once, in one
// table (DISPID, name, parameter types, result type), and scripts reach them
// by DISPID or by name through Object::Invoke / InvokeByName. Arguments
// arrive as Variants and are coerced to the declared parameter types before
// the member function runs; a wrong count, an argument that cannot be
// coerced or an unknown DISPID or name gets an error result and never
// reaches the object.
//
// Events go out through the object's connection point: sinks advise and
// unadvise by cookie, and Fire calls every sink with the event's declared
// DISPID and name. Which thread fires is the object's business (a control
// fires from its window thread); sinks must not call back into the
// connection point of the same object from inside the sink.

#include "Variant.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vel::automation {

using DispId = int32_t;

// Results of dispatch calls (the system's own numbers, so scripts and logs
// read the same values the platform reported).
enum : int32_t
{
    kOk = 0,
    kErrMemberNotFound = int32_t(0x80020003),
    kErrTypeMismatch = int32_t(0x80020005),
    kErrUnknownName = int32_t(0x80020006),
    kErrException = int32_t(0x80020009),
    kErrBadParamCount = int32_t(0x8002000E),
    kErrNoInterface = int32_t(0x80004002),
    kErrClassNotRegistered = int32_t(0x80040154),
    kErrNotSafe = int32_t(0x800A01AD),
};

enum class ParamType
{
    Void,
    Int,
    UInt,
    Bool,
    Str8,  // 8-bit string of the ANSI code page; may be missing (null)
    Str16, // UTF-16 string
};

// Object safety: what a class promises a scripting host.
enum : uint32_t
{
    kSafeForScripting = 1,
    kSafeForInitializing = 2,
};

struct MemberInfo
{
    DispId id = 0;
    std::string name;
    std::vector<ParamType> params;
    ParamType result = ParamType::Void;
};

struct EventInfo
{
    DispId id = 0;
    std::string name;
    std::vector<ParamType> params;
};

struct ClassInfo
{
    std::string name;           // e.g. "SquadVoiceCtrl Control"
    std::string clsid;          // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    std::string progId;         // e.g. "SQUADVOICECTRL.SquadVoiceCtrlCtrl.1"
    std::string typeLib;        // type library name
    std::string dispInterface;  // the dispatch interface's name
    std::string eventInterface; // the event interface's name
    uint32_t safety = 0;        // kSafeFor* flags
    std::vector<MemberInfo> methods;
    std::vector<EventInfo> events;

    const MemberInfo* Method(DispId id) const;
    const MemberInfo* MethodByName(std::string_view wanted) const; // letter case ignored
    const EventInfo* Event(DispId id) const;
};

// One event as a sink receives it.
using EventSink = std::function<void(const EventInfo& event, const std::vector<Variant>& args)>;

class ConnectionPoint
{
public:
    explicit ConnectionPoint(const ClassInfo& cls) : m_class(cls) {}
    // Returns a cookie (never 0).
    uint32_t Advise(EventSink sink);
    // Wraps each sink as it is advised, on the advising thread (an object
    // that fires from a worker uses it to carry each event to the thread
    // its sink lives on).
    void SetAdviseWrapper(std::function<EventSink(EventSink)> wrap);
    bool Unadvise(uint32_t cookie);
    size_t SinkCount() const;
    // Calls every sink (in advise order). False when the DISPID is not a
    // declared event or the argument count differs from its declaration.
    bool Fire(DispId id, const std::vector<Variant>& args) const;

private:
    const ClassInfo& m_class;
    mutable std::mutex m_mutex;
    std::map<uint32_t, EventSink> m_sinks;
    uint32_t m_nextCookie = 1;
    std::function<EventSink(EventSink)> m_wrap;
};

class Object
{
public:
    virtual ~Object() = default;
    virtual const ClassInfo& Class() const = 0;
    // Calls a method. `result` is Empty for methods without a result.
    virtual int32_t Invoke(DispId id, const std::vector<Variant>& args, Variant& result) = 0;
    virtual ConnectionPoint& Events() = 0;
    // What the object promises (the class's flags unless it says otherwise).
    virtual uint32_t SafetyOptions() const { return Class().safety; }

    int32_t GetIDOfName(std::string_view name, DispId& id) const;
    int32_t InvokeByName(std::string_view name, const std::vector<Variant>& args, Variant& result);
};

// ---- The declared table -------------------------------------------------------

namespace detail {

template <class A> struct Arg;
template <> struct Arg<int32_t>
{
    static constexpr ParamType kType = ParamType::Int;
    using Storage = int32_t;
    static std::optional<Storage> From(const Variant& v) { return v.ToInt(); }
    static int32_t Pass(const Storage& s) { return s; }
};
template <> struct Arg<uint32_t>
{
    static constexpr ParamType kType = ParamType::UInt;
    using Storage = uint32_t;
    static std::optional<Storage> From(const Variant& v) { return v.ToUInt(); }
    static uint32_t Pass(const Storage& s) { return s; }
};
template <> struct Arg<bool>
{
    static constexpr ParamType kType = ParamType::Bool;
    using Storage = bool;
    static std::optional<Storage> From(const Variant& v) { return v.ToBool(); }
    static bool Pass(const Storage& s) { return s; }
};
// An 8-bit text that a script may leave out (null, undefined): the member
// sees a null pointer then.
template <> struct Arg<const char*>
{
    static constexpr ParamType kType = ParamType::Str8;
    using Storage = std::optional<std::string>;
    static std::optional<Storage> From(const Variant& v)
    {
        if (v.IsEmpty())
            return Storage{};
        auto s = v.ToStr8();
        if (!s)
            return std::nullopt;
        return Storage{std::move(*s)};
    }
    static const char* Pass(const Storage& s) { return s ? s->c_str() : nullptr; }
};
template <> struct Arg<const std::u16string&>
{
    static constexpr ParamType kType = ParamType::Str16;
    using Storage = std::u16string;
    static std::optional<Storage> From(const Variant& v)
    {
        if (v.IsEmpty())
            return Storage{};
        return v.ToStr16();
    }
    static const std::u16string& Pass(const Storage& s) { return s; }
};

template <class R> struct Result;
template <> struct Result<void>
{
    static constexpr ParamType kType = ParamType::Void;
};
template <> struct Result<int32_t>
{
    static constexpr ParamType kType = ParamType::Int;
    static Variant To(int32_t v) { return Variant::Int(v); }
};
template <> struct Result<bool>
{
    static constexpr ParamType kType = ParamType::Bool;
    static Variant To(bool v) { return Variant::Bool(v); }
};
template <> struct Result<std::string>
{
    static constexpr ParamType kType = ParamType::Str8;
    static Variant To(std::string v) { return Variant::Ansi(std::move(v)); }
};
template <> struct Result<std::u16string>
{
    static constexpr ParamType kType = ParamType::Str16;
    static Variant To(std::u16string v) { return Variant::Str(std::move(v)); }
};

} // namespace detail

template <class T> class DispatchTable
{
public:
    using Call = std::function<int32_t(T&, const std::vector<Variant>&, Variant&, size_t& badArg)>;
    struct Entry
    {
        MemberInfo info;
        Call call;
    };

    template <class R, class... A> static Entry Method(DispId id, const char* name, R (T::*fn)(A...))
    {
        Entry e;
        e.info.id = id;
        e.info.name = name;
        e.info.params = {detail::Arg<A>::kType...};
        e.info.result = detail::Result<R>::kType;
        e.call = [fn](T& obj, const std::vector<Variant>& args, Variant& result, size_t& badArg) {
            return CallWith<R, A...>(obj, fn, args, result, badArg, std::index_sequence_for<A...>{});
        };
        return e;
    }

    static EventInfo Event(DispId id, const char* name, std::vector<ParamType> params)
    {
        return EventInfo{id, name, std::move(params)};
    }

    DispatchTable(ClassInfo cls, std::vector<Entry> methods, std::vector<EventInfo> events)
        : m_class(std::move(cls)), m_entries(std::move(methods))
    {
        m_class.methods.clear();
        for (const Entry& e : m_entries)
            m_class.methods.push_back(e.info);
        m_class.events = std::move(events);
    }

    const ClassInfo& Class() const { return m_class; }

    // Coerces the arguments and calls the member. `badArg` names the first
    // argument that could not be coerced (for a type mismatch).
    int32_t Invoke(T& obj, DispId id, const std::vector<Variant>& args, Variant& result,
                   size_t* badArg = nullptr) const
    {
        size_t bad = 0;
        result = Variant();
        for (const Entry& e : m_entries) {
            if (e.info.id != id)
                continue;
            if (args.size() != e.info.params.size())
                return kErrBadParamCount;
            int32_t rc = e.call(obj, args, result, bad);
            if (badArg)
                *badArg = bad;
            return rc;
        }
        return kErrMemberNotFound;
    }

private:
    template <class R, class... A, size_t... I>
    static int32_t CallWith(T& obj, R (T::*fn)(A...), const std::vector<Variant>& args, Variant& result,
                            size_t& badArg, std::index_sequence<I...>)
    {
        std::tuple<std::optional<typename detail::Arg<A>::Storage>...> converted{
            detail::Arg<A>::From(args[I])...};
        bool ok = true;
        ((ok = ok && (std::get<I>(converted).has_value() || ((badArg = I), false))), ...);
        if (!ok)
            return kErrTypeMismatch;
        if constexpr (std::is_void_v<R>) {
            (obj.*fn)(detail::Arg<A>::Pass(*std::get<I>(converted))...);
        } else {
            result = detail::Result<R>::To((obj.*fn)(detail::Arg<A>::Pass(*std::get<I>(converted))...));
        }
        return kOk;
    }

    ClassInfo m_class;
    std::vector<Entry> m_entries;
};

} // namespace vel::automation
