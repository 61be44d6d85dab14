#pragma once
// The XML texts a session hands its host through the notify callback:
//
//   <Notify><command>N</command><PARAM><name>text</name>...</PARAM></Notify>
//
// in one of the two layouts hosts have always received:
//   Compact  one line; no PARAM element when nothing was added (session
//            state, server notices, call and invitation results, incoming
//            calls, video channel switches)
//   Lined    every element on a line of its own, CR LF between them, an
//            empty element written as <name/> (messages, video pushes,
//            invitations)
// Every text is escaped as element data, byte by byte (&, <, >), so no text
// from the wire can open or close an element whatever its encoding.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class NotifyXml
{
public:
    enum class Layout
    {
        Compact,
        Lined,
    };

    explicit NotifyXml(int command, Layout layout = Layout::Compact) : m_command(command), m_layout(layout) {}

    NotifyXml& Add(std::string_view name, std::string_view text);
    NotifyXml& Add(std::string_view name, int64_t value);
    NotifyXml& Add(std::string_view name, int value) { return Add(name, int64_t(value)); }

    std::string Text() const;

private:
    int m_command;
    Layout m_layout;
    std::vector<std::pair<std::string, std::string>> m_children; // name, escaped text
};

} // namespace vel
