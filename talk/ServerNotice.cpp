/*
 * Turns the TLV items of a server notice into the command-33 XML that a session reports to its
 * host, and supplies the escaping NotifyXml applies to texts. BuildServerNotice picks the notice
 * type and fills type-specific children (user id, para, channel number or reason), mostly from the
 * type item's integer value. It marks a quit notice as clearing the call, and a quit for another
 * call session yields BadSession with no XML.
 */
#include "ServerNotice.h"

#include "talk/NotifyXml.h"
#include "talk/TalkLog.h"
#include "talk/TalkTags.h"

namespace vel {

namespace {

// When several of these tags carry integer values, the earliest one listed decides the notice
// type.
constexpr uint16_t kNoticeTypeOrder[] = {tag::Notice0206, tag::Notice0207, tag::QuitIndivCall,
                                         tag::Notice0308, tag::Notice0208, tag::Notice0405,
                                         tag::Notice0406, tag::Notice0408};

} // namespace

std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

ServerNotice BuildServerNotice(const TLVItems& items, uint32_t knownCallSession, uint32_t transactionId)
{
    ServerNotice n;
    const TLVGroup* typeItem = nullptr;
    for (uint16_t t : kNoticeTypeOrder) {
        const TLVGroup* item = FindItem(items, t);
        if (item && item->value.IsInteger()) {
            typeItem = item;
            break;
        }
    }
    if (!typeItem)
        return n;
    n.type = typeItem->tag;
    uint32_t value = typeItem->value.AsU32();
    std::string user = ItemText(items, tag::UserId);
    NotifyXml x(33);
    x.Add("type", int(n.type));
    switch (n.type) {
    case tag::Notice0208:
        // The low 16 bits are the channel and the high 16 bits the para, so 0x00030005 gives
        // channelno 5 and para 3.
        x.Add("channelno", int(value & 0xFFFF)).Add("para", int(value >> 16));
        break;
    case tag::QuitIndivCall: {
        // A known session of 0 accepts a quit for any call.
        if (knownCallSession != 0 && knownCallSession != value) {
            n.outcome = ServerNotice::BadSession;
            return n;
        }
        const TLVGroup* reason = FindItem(items, tag::Reason);
        int reasonValue = reason && reason->value.IsInteger() ? reason->value.AsI32() : 0;
        x.Add("userid", user).Add("para", int(transactionId)).Add("reason", reasonValue);
        n.clearsCall = true;
        break;
    }
    case tag::Notice0308:
    case tag::Notice0408:
        // The value is read as signed, so 0xFFFFFFFF reports para -1.
        x.Add("userid", user).Add("para", int(int32_t(value)));
        break;
    case tag::Notice0405:
    case tag::Notice0406:
        x.Add("userid", user).Add("para", int(value >> 16)).Add("channelno", int(value & 0xFFFF));
        break;
    default: // 0x0206, 0x0207
        x.Add("userid", user).Add("para", 0);
        break;
    }
    n.outcome = ServerNotice::Report;
    n.xml = x.Text();
    return n;
}

} // namespace vel
