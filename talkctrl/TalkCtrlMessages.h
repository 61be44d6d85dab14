#pragma once
// The talk control's private messages, as records (the rule and the record
// shape: platform/gui/PrivateMessages.h). A library callback queues what it
// brings - the event to fire and its arguments - in the control's inbox and
// posts one of these to the control's window; the window's handler takes
// the oldest record from the inbox and fires its event. The message itself
// carries nothing: the inbox keeps the records in order and frees them, so
// no parameter outlives its message or needs a drop handler.
//
// The numbers are the control's own since its first version
// (WM_USER+900..904); never changed, new ones appended.
//
// kSenderWaits is how the callback hands its record over: true where the
// library thread waits until the event has been fired, as a sent message
// makes its sender wait (GPS, alarm, notify), false where it posts and goes
// on (relayed data, a new speaker: voice keeps flowing meanwhile).

#include "platform/gui/PrivateMessages.h"

namespace talkctrl {

// What every record here shares: no parameters.
template <class R> struct InboxSignal
{
    vel::gui::MessageParams Pack() const { return {}; }
    static R Unpack(vel::gui::WParam, vel::gui::LParam) { return {}; }
    bool operator==(const InboxSignal&) const = default;
};

// A GPS report of a user (event 2).
struct TalkGpsMsg : InboxSignal<TalkGpsMsg>
{
    static constexpr uint32_t kMessage = vel::gui::kWmUser + 900;
    static constexpr const char* kName = "talk GPS";
    static constexpr bool kSenderWaits = true;
};

// An alarm with the GPS report at its time (event 3).
struct TalkAlarmMsg : InboxSignal<TalkAlarmMsg>
{
    static constexpr uint32_t kMessage = vel::gui::kWmUser + 901;
    static constexpr const char* kName = "talk alarm";
    static constexpr bool kSenderWaits = true;
};

// A notify of the talk library (event 1); the page may answer a request.
struct TalkNotifyMsg : InboxSignal<TalkNotifyMsg>
{
    static constexpr uint32_t kMessage = vel::gui::kWmUser + 902;
    static constexpr const char* kName = "talk notify";
    static constexpr bool kSenderWaits = true;
};

// Data relayed by another user (event 4).
struct TalkDataMsg : InboxSignal<TalkDataMsg>
{
    static constexpr uint32_t kMessage = vel::gui::kWmUser + 903;
    static constexpr const char* kName = "talk relayed data";
    static constexpr bool kSenderWaits = false;
};

// A new speaker in the channel (event 1 with notify 4097, flag 1); its
// handler also starts the speaker watch (timer 20).
struct TalkSpeakerMsg : InboxSignal<TalkSpeakerMsg>
{
    static constexpr uint32_t kMessage = vel::gui::kWmUser + 904;
    static constexpr const char* kName = "talk new speaker";
    static constexpr bool kSenderWaits = false;
};

using TalkCtrlMessages =
    vel::gui::MessageTable<TalkGpsMsg, TalkAlarmMsg, TalkNotifyMsg, TalkDataMsg, TalkSpeakerMsg>;
static_assert(TalkCtrlMessages::Unique());
static_assert(TalkCtrlMessages::ApartFrom<vel::gui::WindowSystemMessages>());

} // namespace talkctrl
