// XmlMarkup: moving the position through the index (siblings, children,
// up and down) and reading the current element's name, data and attributes.

#include "XmlMarkupInternal.h"

#include <algorithm>
#include <new>

namespace vel {

// ---- navigation --------------------------------------------------------------

template <class Ch>
int32_t XmlMarkupT<Ch>::FindSibling(int32_t parent, int32_t from, StringView name, bool restart) const
{
    // Scans the sibling list that starts after from, or at the parent's first child when from is
    // 0, and returns the first whose name matches, or 0 when none does. With restart the scan
    // wraps to the first child and stops just before begin, so it can come back to from itself:
    // with children A, B, C, from = B and only B matching, it tries C, then A, then B and returns
    // B.
    const int32_t begin = from ? Rec(from).next : Rec(parent).child;
    for (int32_t c = begin; c; c = Rec(c).next)
        if (NameMatches(ElementNameOf(c), name))
            return c;
    if (restart)
        for (int32_t c = Rec(parent).child; c && c != begin; c = Rec(c).next)
            if (NameMatches(ElementNameOf(c), name))
                return c;
    return 0;
}

// Moves to the next matching sibling under the current parent; with no current element (m_pos 0)
// the search starts at the parent's first child. The child position is cleared because it belonged
// to the element being left, and on failure nothing moves.
template <class Ch> bool XmlMarkupT<Ch>::FindNext(StringView name, bool restart)
{
    int32_t r = FindSibling(m_posParent, m_pos, name, restart);
    if (!r)
        return false;
    m_pos = r;
    m_posChild = 0;
    return true;
}

// Searches the current element's children after the child position and leaves m_pos where it is;
// without a current element there are no children to search.
template <class Ch> bool XmlMarkupT<Ch>::FindChild(StringView name, bool restart)
{
    if (!m_pos)
        return false;
    int32_t r = FindSibling(m_pos, m_posChild, name, restart);
    if (!r)
        return false;
    m_posChild = r;
    return true;
}

// The parent must be saved before m_pos is overwritten. m_pos may become 0 when no child was
// found, and the next FindNext then starts at the new parent's first child.
template <class Ch> bool XmlMarkupT<Ch>::Descend()
{
    if (!m_pos)
        return false;
    m_posParent = m_pos;
    m_pos = m_posChild;
    m_posChild = 0;
    return true;
}

// The element that was current becomes the child position, so a following FindChild continues
// after it; the new parent comes from the record's parent link (0 at the top).
template <class Ch> bool XmlMarkupT<Ch>::Ascend()
{
    if (!m_posParent)
        return false;
    m_posChild = m_pos;
    m_pos = m_posParent;
    m_posParent = Rec(m_pos).parent;
    return true;
}

// With all three at 0, FindNext searches the list Rec(0).child, the top of the index.
template <class Ch> void XmlMarkupT<Ch>::ResetPos()
{
    m_posParent = m_pos = m_posChild = 0;
}

// ---- reading -------------------------------------------------------------------

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::DataOf(int32_t r) const
{
    if (r <= 0)
        return {};
    const ElemPos& e = Rec(r);
    // Only an element with no child elements and not written as <a/> has data; mixed content gives
    // an empty string.
    if (e.child || (e.flags & kFlagEmptyElement))
        return {};
    // The content lies between the tags: <a>x</a> at offset 0 has start 0, startTagLen 3, length 8
    // and endTagLen 4, giving begin 3 and end 4.
    const size_t begin = size_t(e.start) + size_t(e.startTagLen);
    const size_t end = size_t(e.start) + size_t(e.length) - size_t(e.endTagLen);
    const StringView d(m_doc);
    String out;
    for (size_t p = begin; p < end;) {
        Token t = NextToken(p);
        if (t.type == kNodeEndOfDocument)
            break;
        // A token may run past the end tag, so clipping it at end keeps the end tag out of the
        // data.
        size_t stop = std::min(t.end, end);
        switch (t.type) {
        case kNodeText:
        case kNodeWhitespace:
            out += UnescapeText(d.substr(p, stop - p));
            break;
        case kNodeCData:
            // A CDATA section counts only when it closes inside the content; the 9 characters of
            // "<![CDATA[" and the 3 of "]]>" are cut off and the rest is kept unescaped.
            if (stop == t.end)
                out += d.substr(p + 9, t.end - 3 - (p + 9));
            break;
        case kNodeError:
            // A '<' that starts nothing ("1 < 2") is part of the text.
            if (!t.unterminated)
                out += d.substr(p, stop - p);
            break;
        default:
            break; // comments, processing instructions, stray end tags
        }
        p = stop;
    }
    return out;
}

template <class Ch>
typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::AttributeOf(int32_t r, StringView name) const
{
    if (r <= 0 || name.empty())
        return {};
    const ElemPos& e = Rec(r);
    const StringView d(m_doc);
    // The inside of the start tag, without '<' and '>' (or "/>").
    size_t end = size_t(e.start) + size_t(e.startTagLen) - 1;
    if (e.flags & kFlagEmptyElement)
        --end;
    const StringView tag = d.substr(0, end);
    const StringView elementName = ElementNameOf(r);
    // Attribute parsing begins just after the element name, found from where the name's view sits
    // in the document.
    size_t p = size_t(elementName.data() - d.data()) + elementName.size();
    while (p < end) {
        while (p < end && IsSpace(tag[p]))
            ++p;
        if (p >= end)
            break;
        const size_t nameBegin = p;
        while (p < end && !IsSpace(tag[p]) && tag[p] != Ch('=') && tag[p] != Ch('/'))
            p = Step(tag, p);
        const StringView attrName = tag.substr(nameBegin, p - nameBegin);
        if (attrName.empty()) {
            ++p; // a stray '=' or '/'
            continue;
        }
        while (p < end && IsSpace(tag[p]))
            ++p;
        StringView value;
        if (p < end && tag[p] == Ch('=')) {
            ++p;
            while (p < end && IsSpace(tag[p]))
                ++p;
            if (p < end && (tag[p] == Ch('"') || tag[p] == Ch('\''))) {
                const Ch quote = tag[p++];
                size_t q = p;
                while (q < end && tag[q] != quote)
                    q = Step(tag, q);
                // An unclosed quote takes the value up to end; p then passes end and the loop
                // stops.
                value = tag.substr(p, std::min(q, end) - p);
                p = q + 1;
            } else {
                size_t q = p;
                while (q < end && !IsSpace(tag[q]))
                    q = Step(tag, q);
                value = tag.substr(p, q - p);
                p = q;
            }
        }
        // A name without '=' gets an empty value, and the first attribute whose name matches wins.
        if (NameMatches(attrName, name))
            return UnescapeText(value);
    }
    return {};
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::ElementName() const
{
    return String(ElementNameOf(m_pos));
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::ElementData() const
{
    // Running out of memory gives the same empty string as having no data.
    try {
        return DataOf(m_pos);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::AttributeValue(StringView name) const
{
    try {
        return AttributeOf(m_pos, name);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::ChildName() const
{
    return String(ElementNameOf(m_posChild));
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::ChildData() const
{
    try {
        return DataOf(m_posChild);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// XmlMarkup.cpp instantiates the class for this build; that covers only the
// members defined there, so the ones defined here are instantiated here.
using Markup = XmlMarkupT<VEL_MARKUP_CHAR>;
template int32_t Markup::FindSibling(int32_t, int32_t, StringView, bool) const;
template bool Markup::FindNext(StringView, bool);
template bool Markup::FindChild(StringView, bool);
template bool Markup::Descend();
template bool Markup::Ascend();
template void Markup::ResetPos();
template Markup::String Markup::DataOf(int32_t) const;
template Markup::String Markup::AttributeOf(int32_t, StringView) const;
template Markup::String Markup::ElementName() const;
template Markup::String Markup::ElementData() const;
template Markup::String Markup::AttributeValue(StringView) const;
template Markup::String Markup::ChildName() const;
template Markup::String Markup::ChildData() const;

} // namespace vel
