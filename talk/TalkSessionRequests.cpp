/*
 * Builds the session core's requests for the group, the floor, text messages, video pushes and
 * data transfer, and applies the replies that change group state. Each request method packs its
 * TLV items, a command number from TalkTags.h and a wait profile into the caller's SessionRequest.
 * OnJoinGroupReply and OnQuitGroupReply set and reset m_group, and ReleaseFloorRequest later takes
 * its channel from there, so a join must succeed before the floor can be released. Text from the
 * host arrives in the ANSI code page and is converted to UTF-8 before it is sent.
 */
#include "TalkSessionCore.h"

#include "talk/TalkSessionShared.h"
#include "talk/TalkTags.h"

// The host's requests other than calls and invitations: the group, the
// floor, messages, video pushes and data.

namespace vel {

using namespace sessioncore;

// The channel is only sent here; it is not stored until OnJoinGroupReply sees a successful reply.
uint32_t TalkSessionCore::JoinGroupRequest(uint16_t channel, SessionRequest& request)
{
    return BuildRegistered(cmd::JoinGroup,
                           {{tag::UserId, TLVValue::Str(UserId())}, {tag::Channel, TLVValue::UI2(channel)}},
                           kShortWaits, request);
}

// The channel, callback and user pointer come from the caller, not from the reply, so they must be
// the ones the matching JoinGroupRequest used; only the token is read from the reply.
uint32_t TalkSessionCore::OnJoinGroupReply(uint16_t channel, GTK_GROUP_VOICE_CALLBACK callback, void* user,
                                           const SessionReply& reply)
{
    MsgHeader h;
    // A transport failure or an unreadable header returns here, before the status is looked at.
    if (uint32_t r = ReplyHeader(reply, h))
        return r;
    if (uint32_t r = StatusOf(h))
        return r;
    TLVItems got;
    if (!ReplyItems(reply, h, got))
        return GTK_ERR_BAD_REPLY;
    const TLVGroup* token = FindItem(got, tag::GroupToken);
    // A reply without an integer GroupToken is rejected. No field of m_group is written until
    // every check has passed, so a failed join leaves the earlier group state untouched.
    if (!token || !token->value.IsInteger())
        return GTK_ERR_BAD_REPLY;
    m_group.channel = channel;
    m_group.voiceCallback = callback;
    m_group.voiceUser = user;
    // The token is kept to its low 16 bits: a reply value of 0x12345 is stored as 0x2345.
    m_group.token = uint16_t(token->value.AsU32());
    return 0;
}

uint32_t TalkSessionCore::QuitGroupRequest(SessionRequest& request)
{
    return BuildRegistered(cmd::QuitGroup, {{tag::UserId, TLVValue::Str(UserId())}}, kShortWaits, request);
}

uint32_t TalkSessionCore::OnQuitGroupReply(const SessionReply& reply)
{
    // Any failure, from transport to server status, leaves the group state in place; only a zero
    // result resets it to a default GroupState.
    uint32_t r = StatusResult(reply);
    if (r == 0)
        m_group = GroupState{};
    return r;
}

uint32_t TalkSessionCore::ReleaseFloorRequest(SessionRequest& request)
{
    // Checks registration and a joined channel itself, then calls Build rather than
    // BuildRegistered; the channel is the one a successful join stored in m_group.
    if (!m_registered || m_group.channel < 0)
        return GTK_ERR_INVALID_STATE;
    return Build(
        cmd::ReleaseFloor,
        {{tag::UserId, TLVValue::Str(UserId())}, {tag::Channel, TLVValue::UI2(uint16_t(m_group.channel))}},
        kShortWaits, request);
}

uint32_t TalkSessionCore::BreakSpeakRequest(uint16_t channel, const std::string& user,
                                            SessionRequest& request)
{
    return BuildRegistered(cmd::BreakSpeak,
                           {{tag::UserId, TLVValue::Str(UserId())},
                            {tag::Channel, TLVValue::UI2(channel)},
                            {tag::BreakUser, TLVValue::Str(user)}},
                           kMediumWaits, request);
}

uint32_t TalkSessionCore::PushVideoRequest(const std::string& user, const std::string& url,
                                           const std::string& ansiText, SessionRequest& request)
{
    return BuildRegistered(cmd::PushVideo,
                           {{tag::FromUser, TLVValue::Str(UserId())},
                            {tag::ToUser, TLVValue::Str(user)},
                            {tag::VideoUrl, TLVValue::Str(url)},
                            {tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))}},
                           kMediumWaits, request);
}

uint32_t TalkSessionCore::IndivInfoRequest(const std::string& user, const std::string& ansiText,
                                           SessionRequest& request)
{
    // MsgType 0 marks the message as text rather than a file reference.
    return BuildRegistered(cmd::IndivInfo,
                           {{tag::FromUser, TLVValue::Str(UserId())},
                            {tag::ToUser, TLVValue::Str(user)},
                            {tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))},
                            {tag::MsgType, TLVValue::UI2(0)}},
                           kShortWaits, request);
}

uint32_t TalkSessionCore::GroupInfoRequest(uint16_t channel, const std::string& ansiText,
                                           SessionRequest& request)
{
    return BuildRegistered(cmd::GroupInfo,
                           {{tag::UserId, TLVValue::Str(UserId())},
                            {tag::Channel, TLVValue::UI2(channel)},
                            {tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))},
                            {tag::MsgType, TLVValue::UI2(0)}},
                           kShortWaits, request);
}

uint32_t TalkSessionCore::TransDataRequest(const std::string& user, const uint8_t* bytes, size_t length,
                                           SessionRequest& request)
{
    // The data must be 1 to 65535 bytes long: a null pointer, an empty buffer or 65536 bytes
    // returns GTK_ERR_INVALID_ARG before anything is built.
    if (!bytes || length == 0 || length > 0xFFFF)
        return GTK_ERR_INVALID_ARG;
    // The bytes are copied into a Blob item as they are, with no text conversion.
    return BuildRegistered(
        cmd::IndivTransData,
        {{tag::FromUser, TLVValue::Str(UserId())},
         {tag::ToUser, TLVValue::Str(user)},
         {tag::Data, TLVValue::Blob(std::string(reinterpret_cast<const char*>(bytes), length))}},
        kShortWaits, request);
}

uint32_t TalkSessionCore::TransGroupDataRequest(uint16_t channel, const uint8_t* bytes, size_t length,
                                                SessionRequest& request)
{
    // The same bounds as TransDataRequest; the group form sends the sender's UserId and the
    // channel instead of a FromUser and ToUser pair.
    if (!bytes || length == 0 || length > 0xFFFF)
        return GTK_ERR_INVALID_ARG;
    return BuildRegistered(
        cmd::GroupTransData,
        {{tag::UserId, TLVValue::Str(UserId())},
         {tag::Channel, TLVValue::UI2(channel)},
         {tag::Data, TLVValue::Blob(std::string(reinterpret_cast<const char*>(bytes), length))}},
        kShortWaits, request);
}

} // namespace vel
