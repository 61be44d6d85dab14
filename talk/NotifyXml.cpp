/*
 * Renders a command number and name/text children, kept in the order added, as Notify XML. Text
 * children are escaped when added, and integers are written in decimal. Text puts CR LF between
 * elements, and writes an empty text as <name/>, only in the Lined layout.
 */
#include "NotifyXml.h"

#include "talk/ServerNotice.h"

namespace vel {

NotifyXml& NotifyXml::Add(std::string_view name, std::string_view text)
{
    m_children.emplace_back(std::string(name), XmlEscape(std::string(text)));
    return *this;
}

NotifyXml& NotifyXml::Add(std::string_view name, int64_t value)
{
    m_children.emplace_back(std::string(name), std::to_string(value));
    return *this;
}

std::string NotifyXml::Text() const
{
    const bool lined = m_layout == Layout::Lined;
    const char* sep = lined ? "\r\n" : "";
    std::string out = "<Notify>";
    out += sep;
    out += "<command>" + std::to_string(m_command) + "</command>";
    // Lined always has a PARAM element: command 5 with no children gives <Notify>,
    // <command>5</command>, <PARAM/> and </Notify> on four lines.
    if (lined && m_children.empty())
        return out + sep + "<PARAM/>" + sep + "</Notify>";
    if (!m_children.empty()) {
        out += sep;
        out += "<PARAM>";
        for (const auto& [name, text] : m_children) {
            out += sep;
            if (lined && text.empty())
                out += "<" + name + "/>";
            else
                out += "<" + name + ">" + text + "</" + name + ">";
        }
        out += sep;
        out += "</PARAM>";
    }
    out += sep;
    out += "</Notify>";
    return out;
}

} // namespace vel
