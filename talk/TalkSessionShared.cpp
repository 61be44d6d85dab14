/*
 * Shared helpers for the session core: code-page conversions that pass through UTF-16, typed
 * lookups of TLV items, and the steps a reply handler takes in order, ReplyHeader, then StatusOf,
 * then ReplyItems.
 */
#include "TalkSessionShared.h"

#include "platform/base/Strings.h"
#include "talk/CDataReader.h"
#include "talk/NotifyXml.h"
#include "talk/StatusTable.h"

namespace vel::sessioncore {

std::string AnsiToUtf8(const std::string& ansi)
{
    // ANSI text is widened to UTF-16 first, then encoded as UTF-8; Utf8ToAnsi runs the same path
    // backwards.
    return Utf16ToUtf8(AnsiToUtf16(ansi));
}

std::string Utf8ToAnsi(const std::string& utf8)
{
    return Utf16ToAnsi(Utf8ToUtf16(utf8));
}

std::string MarkupNotify(int command, const std::vector<std::pair<const char*, std::string>>& children)
{
    NotifyXml x(command, NotifyXml::Layout::Lined);
    for (auto& [name, data] : children)
        x.Add(name, data);
    return x.Text();
}

bool HasInt(const TLVItems& items, uint16_t t)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsInteger();
}

bool HasBytes(const TLVItems& items, uint16_t t)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsBytes();
}

uint32_t IntOf(const TLVItems& items, uint16_t t, uint32_t otherwise)
{
    const TLVGroup* g = FindItem(items, t);
    // A missing item and an item of a non-integer class both give the default.
    return g && g->value.IsInteger() ? g->value.AsU32() : otherwise;
}

uint32_t ReplyHeader(const SessionReply& reply, MsgHeader& h)
{
    // A nonzero transport code means the reply bytes are not looked at.
    if (reply.transport != 0)
        return GTK_ERR_NO_REPLY;
    return ParseMsgHeader(reply.bytes.data(), reply.bytes.size(), h) ? 0 : GTK_ERR_BAD_REPLY;
}

bool ReplyItems(const SessionReply& reply, const MsgHeader& h, TLVItems& items)
{
    // The body is read from just past the fixed header for h.bodyLength bytes, so h must come from
    // a ReplyHeader call on this same reply that returned 0.
    return DecodeItems(reply.bytes.data() + kMsgHeaderSize, h.bodyLength, items);
}

uint32_t StatusOf(const MsgHeader& h)
{
    uint16_t status = NormalizeStatus(h.status);
    // The raw status is normalized first; any status other than kStatusOk is added to
    // GTK_ERR_SERVER_BASE, so the server's code is the result minus that base.
    return status == kStatusOk ? 0 : GTK_ERR_SERVER_BASE + status;
}

} // namespace vel::sessioncore
