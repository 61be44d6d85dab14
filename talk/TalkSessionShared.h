#pragma once
// Helpers the talk session core's source files share: text conversions,
// reading TLV items and server replies, notify texts. Internal to the core.

#include "talk/TLVGroup.h"
#include "talk/TalkMessage.h"
#include "talk/TalkSessionCore.h"

#include <string>
#include <utility>
#include <vector>

namespace vel::sessioncore {

std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);

// A notify text in the lined layout, children in order.
std::string MarkupNotify(int command, const std::vector<std::pair<const char*, std::string>>& children);

bool HasInt(const TLVItems& items, uint16_t t);
bool HasBytes(const TLVItems& items, uint16_t t);
uint32_t IntOf(const TLVItems& items, uint16_t t, uint32_t otherwise = 0);

// 0 with the reply's header, 0xE009000A without a reply, 0xE0090006 when
// its header cannot be read.
uint32_t ReplyHeader(const SessionReply& reply, MsgHeader& h);
// The reply's items (false when they cannot be decoded).
bool ReplyItems(const SessionReply& reply, const MsgHeader& h, TLVItems& items);
// 0 on 200, otherwise 0xE0000000 + the status.
uint32_t StatusOf(const MsgHeader& h);

} // namespace vel::sessioncore
