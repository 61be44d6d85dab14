#pragma once
// Private messages: the messages windows of this system send each other
// beyond the standard vocabulary of Messages.h (a list telling its pane that
// files were dropped on it, a worker posting a loaded record, a repaint
// request with a packed rectangle), and the window system's own.
//
// The rule: every private message is a record type, declared once in the
// table header of its layer, and its two parameters are written only by the
// record's Pack and read only by its Unpack. No window casts a private
// message's WParam or LParam by hand. Why: the parameters are a contract
// between two files, often on two threads (a posted record the receiver
// frees), and a cast written on each side lets the two drift apart without
// a word from the compiler. With the record the layout is stated once, a
// round-trip test covers it, and changing a field's type breaks both sides'
// build instead of their behaviour.
//
// Tables: the window system knows no type of the layers above it, so each
// layer keeps one table header for its own messages (this one for the
// window system's; evidence/skin/ZBSkinMessages.h, evidence/browser/
// BrowserMessages.h and evidence/copy/CopyMessages.h above it), lists them
// in a MessageTable and checks at compile time that their numbers are
// unique and apart from the tables below. Numbers are wire values: a
// number is never changed or reused, new messages are appended.
//
// A record type R has
//   static constexpr uint32_t kMessage;        its number
//   static constexpr const char* kName;        its name, for diagnostics
//   MessageParams Pack() const;                the parameters it travels in
//   static R Unpack(WParam, LParam);           and back
//   bool operator==(const R&) const = default; for the round-trip test
// and, when the receiver owns what it carries (a posted heap record),
//   static void Drop(const R&);                frees it unread: called when
//                                              the post fails or the message
//                                              is dropped undelivered
// and, when the receiver answers with more than a number,
//   using Answer = T;
//   static LResult PackAnswer(T); static T UnpackAnswer(LResult);
//
// A private WM_NOTIFY code gets the same treatment: a record that starts
// with its NotifyHeader and names its code as kCode, read with
// NotificationAs<R>.

#include "platform/gui/Messages.h"
#include "platform/gui/Window.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>

namespace vel::gui {

struct MessageParams
{
    WParam wParam = 0;
    LParam lParam = 0;
    bool operator==(const MessageParams&) const = default;
};

template <class R>
concept PrivateMessage = requires(const R& r, WParam w, LParam l)
{
    {
        R::kMessage
        } -> std::convertible_to<uint32_t>;
    {
        R::kName
        } -> std::convertible_to<const char*>;
    {
        r.Pack()
        } -> std::same_as<MessageParams>;
    {
        R::Unpack(w, l)
        } -> std::same_as<R>;
};

template <class R>
concept OwningMessage = PrivateMessage<R> && requires(const R& r)
{
    R::Drop(r);
};

template <class R>
concept AnsweredMessage = PrivateMessage<R> && requires(const typename R::Answer& a, LResult l)
{
    {
        R::PackAnswer(a)
        } -> std::same_as<LResult>;
    {
        R::UnpackAnswer(l)
        } -> std::same_as<typename R::Answer>;
};

// What sending R gives back: its answer type, else the plain result.
template <PrivateMessage R> auto AnswerOf(LResult result)
{
    if constexpr (AnsweredMessage<R>)
        return R::UnpackAnswer(result);
    else
        return result;
}

// The drop handler of an owning record: unpacks what was posted and frees it.
template <OwningMessage R> void DropPosted(uint32_t, WParam wParam, LParam lParam)
{
    R::Drop(R::Unpack(wParam, lParam));
}

// --- Sending and posting -------------------------------------------------------------------------

template <PrivateMessage R> auto SendRecord(Window& to, const R& record)
{
    const MessageParams p = record.Pack();
    return AnswerOf<R>(to.Send(R::kMessage, p.wParam, p.lParam));
}

template <PrivateMessage R> auto SendRecordTo(WindowHandle to, const R& record)
{
    const MessageParams p = record.Pack();
    return AnswerOf<R>(SendMessageTo(to, R::kMessage, p.wParam, p.lParam));
}

// Posts to a window by handle (any thread). An owning record is freed
// whatever happens to it: by the receiver, by the drop handler when its
// window goes first, or here when the post fails.
template <PrivateMessage R> bool PostRecordTo(WindowHandle to, const R& record)
{
    const MessageParams p = record.Pack();
    if constexpr (OwningMessage<R>) {
        if (to && PostMessageTo(to, R::kMessage, p.wParam, p.lParam, &DropPosted<R>))
            return true;
        R::Drop(record);
        return false;
    } else {
        return PostMessageTo(to, R::kMessage, p.wParam, p.lParam);
    }
}

template <PrivateMessage R> bool PostRecord(Window& to, const R& record)
{
    if constexpr (OwningMessage<R>) {
        return PostRecordTo(to.Handle(), record);
    } else {
        const MessageParams p = record.Pack();
        return to.Post(R::kMessage, p.wParam, p.lParam);
    }
}

// --- Private notifications (WM_NOTIFY) -----------------------------------------------------------

template <class R>
concept PrivateNotification = std::is_standard_layout_v<R> && requires(R r)
{
    {
        R::kCode
        } -> std::convertible_to<uint32_t>;
    {
        r.hdr
        } -> std::same_as<NotifyHeader&>;
};

// The record behind a notification header when the header carries R's
// code; null otherwise.
template <PrivateNotification R> R* NotificationAs(NotifyHeader& header)
{
    static_assert(offsetof(R, hdr) == 0, "a notification record starts with its header");
    return header.code == R::kCode ? reinterpret_cast<R*>(&header) : nullptr;
}

// --- Tables --------------------------------------------------------------------------------------

template <PrivateMessage... R> struct MessageTable
{
    static constexpr std::array<uint32_t, sizeof...(R)> kMessages{R::kMessage...};

    static constexpr bool Has(uint32_t message)
    {
        for (uint32_t m : kMessages)
            if (m == message)
                return true;
        return false;
    }
    static constexpr bool Unique()
    {
        for (size_t i = 0; i < kMessages.size(); ++i)
            for (size_t j = i + 1; j < kMessages.size(); ++j)
                if (kMessages[i] == kMessages[j])
                    return false;
        return true;
    }
    template <class Other> static constexpr bool ApartFrom()
    {
        for (uint32_t m : kMessages)
            if (Other::Has(m))
                return false;
        return true;
    }
    // The name of one of the table's messages, for diagnostics; null for a
    // number the table does not hold.
    static constexpr const char* NameOf(uint32_t message)
    {
        constexpr std::array<const char*, sizeof...(R)> names{R::kName...};
        for (size_t i = 0; i < kMessages.size(); ++i)
            if (kMessages[i] == message)
                return names[i];
        return nullptr;
    }
    // Calls f(R{}) for each record type, in table order (tests walk a
    // table with it).
    template <class F> static void ForEach(F&& f) { (f(R{}), ...); }
};

// --- The window system's own ---------------------------------------------------------------------

// A notification or colour request handed back to the control that sent
// it; the control fills in the record's answer.
struct ReflectMsg
{
    static constexpr uint32_t kMessage = kWmReflect;
    static constexpr const char* kName = "reflect";
    ReflectedMessage* reflected = nullptr;

    MessageParams Pack() const { return {0, LParam(reflected)}; }
    static ReflectMsg Unpack(WParam, LParam l) { return {reinterpret_cast<ReflectedMessage*>(l)}; }
    bool operator==(const ReflectMsg&) const = default;
};

// A dialog's default button: asked (the answer carries the id in its low
// word and the mark 0x534B in its high word) and set (wParam the id).
struct GetDefIdMsg
{
    static constexpr uint32_t kMessage = kDmGetDefId;
    static constexpr const char* kName = "get default id";
    static constexpr uint16_t kMark = 0x534B;
    using Answer = int; // 0: no default button, or no dialog answered

    MessageParams Pack() const { return {}; }
    static GetDefIdMsg Unpack(WParam, LParam) { return {}; }
    static LResult PackAnswer(int id) { return MakeLParam(id, kMark); }
    static int UnpackAnswer(LResult r) { return HiWord(uintptr_t(r)) == kMark ? LoWord(uintptr_t(r)) : 0; }
    bool operator==(const GetDefIdMsg&) const = default;
};

struct SetDefIdMsg
{
    static constexpr uint32_t kMessage = kDmSetDefId;
    static constexpr const char* kName = "set default id";
    int id = 0;

    MessageParams Pack() const { return {WParam(id), 0}; }
    static SetDefIdMsg Unpack(WParam w, LParam) { return {int(w)}; }
    bool operator==(const SetDefIdMsg&) const = default;
};

// A task posted to a thread (PostTask): the task travels beside the
// message in the queue, so the message carries nothing.
struct RunTaskMsg
{
    static constexpr uint32_t kMessage = kWmRunTask;
    static constexpr const char* kName = "run task";

    MessageParams Pack() const { return {}; }
    static RunTaskMsg Unpack(WParam, LParam) { return {}; }
    bool operator==(const RunTaskMsg&) const = default;
};

using WindowSystemMessages = MessageTable<ReflectMsg, GetDefIdMsg, SetDefIdMsg, RunTaskMsg>;
static_assert(WindowSystemMessages::Unique());

} // namespace vel::gui
