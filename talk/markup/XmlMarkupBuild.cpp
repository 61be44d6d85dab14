// XmlMarkup: building. New elements, attributes and data are spliced into
// the document text and the index is shifted to match.

#include "XmlMarkupInternal.h"

#include <algorithm>
#include <new>

namespace vel {

// ---- building ------------------------------------------------------------------

template <class Ch> bool XmlMarkupT<Ch>::IsValidName(StringView name)
{
    // The first character must be an ASCII letter, '_', ':' or any character above 127; an empty
    // name is rejected.
    if (name.empty() || !IsNameStart(name[0]))
        return false;
    // Steps by whole characters, so in the 8-bit build a multibyte character's trail byte is never
    // tested as '[', ']' or another delimiter.
    for (size_t i = 0; i < name.size(); i = Step(name, i)) {
        Ch c = name[i];
        if (EndsName(c) || c == Ch('&') || c == Ch('"') || c == Ch('\'') || c == Ch('[') || c == Ch(']') ||
            Code(c) < 0x20)
            return false;
    }
    return true;
}

// Replaces doc[offset, offset+removeLen) with text and shifts the index:
// records after the replaced range move by the difference, `container` and
// its ancestors (the records that enclose the range) change length. Records
// inside the removed range must have been freed by the caller. The caller
// has checked the size with CanGrow, so this cannot fail.
template <class Ch>
bool XmlMarkupT<Ch>::Splice(size_t offset, size_t removeLen, const String& text, int32_t container)
{
    // Grows by half again plus 128, capped at kMaxDocument, so repeated appends do not reallocate
    // every time; callers have already kept `needed` within the cap.
    const size_t needed = m_doc.size() - removeLen + text.size();
    if (needed > m_doc.capacity())
        m_doc.reserve(std::min(needed + needed / 2 + 128, kMaxDocument));
    m_doc.replace(offset, removeLen, text);
    // Computed in 64 bits so that shrinking gives a negative delta rather than a wrapped size;
    // inserting 10 characters in place of 4 gives +6.
    const int32_t delta = int32_t(int64_t(text.size()) - int64_t(removeLen));
    const size_t after = offset + removeLen;
    // Record 0 stands for the whole document and is set from the new text size afterwards; free
    // records are skipped.
    for (int32_t i = 1; i < m_used; ++i) {
        ElemPos& e = Rec(i);
        // A record starting exactly at the end of the replaced range also moves, which covers the
        // sibling right after an insertion point and the children behind an attribute inserted
        // into a start tag.
        if (!(e.flags & kFlagFree) && size_t(e.start) >= after)
            e.start += delta;
    }
    // Every ancestor encloses the change, so each grows by the same delta; the walk stops at
    // record 0.
    for (int32_t c = container; c > 0; c = Rec(c).parent)
        Rec(c).length += delta;
    Rec(0).length = int32_t(m_doc.size());
    return true;
}

template <class Ch>
bool XmlMarkupT<Ch>::InsertElement(int32_t parent, int32_t after, StringView name, StringView data,
                                   int32_t& made)
{
    if (!IsValidName(name))
        return false;
    const String esc = EscapeText(data);
    // Empty escaped data gives a self-closing element, e.g. "<a/>".
    String elem = Ascii<Ch>("<") + String(name);
    if (esc.empty())
        elem += Ascii<Ch>("/>");
    else
        elem += Ascii<Ch>(">") + esc + Ascii<Ch>("</") + String(name) + Ascii<Ch>(">");
    const String crlf = Ascii<Ch>("\r\n");

    size_t at = 0;         // where the text goes
    size_t removeLen = 0;  // what it replaces
    size_t elemOffset = 0; // of the new element inside the text
    int32_t container = parent;
    String text;
    enum
    {
        Plain,
        OpenEmptyTag,
        AddEndTag
    } fix = Plain;
    String parentName;

    // Parent 0 means the new element becomes the root: `after` is ignored, and the call fails once
    // a root exists.
    if (parent == 0) {
        if (Rec(0).child)
            return false; // a document has one root element
        at = m_doc.size();
        if (!m_doc.empty() && m_doc.back() != Ch('\n'))
            text = crlf;
        elemOffset = text.size();
        text += elem;
    } else if (after) {
        // An unended element runs to the end of the text, so there is no position after it.
        if (Rec(after).flags & kFlagUnended)
            return false; // it has no end: nothing can follow it
        at = size_t(Rec(after).start) + size_t(Rec(after).length);
        text = crlf;
        elemOffset = text.size();
        text += elem;
    } else {
        const ElemPos& p = Rec(parent);
        parentName = String(ElementNameOf(parent));
        const size_t contentBegin = size_t(p.start) + size_t(p.startTagLen);
        const size_t contentEnd = size_t(p.start) + size_t(p.length) - size_t(p.endTagLen);
        // Example: "<p x='1'/>" becomes "<p x='1'>", CR LF, the new element, CR LF, "</p>"; the
        // parent is rewritten, so only its ancestors are passed to Splice as enclosing records.
        if (p.flags & kFlagEmptyElement) {
            // "<name .../>" opens into "<name ...>", CR LF, element, CR LF, end tag.
            at = size_t(p.start);
            removeLen = size_t(p.startTagLen);
            text = m_doc.substr(at, removeLen - 2) + Ascii<Ch>(">") + crlf;
            elemOffset = text.size();
            text += elem + crlf + Ascii<Ch>("</") + parentName + Ascii<Ch>(">");
            container = p.parent;
            fix = OpenEmptyTag;
        } else if (contentBegin >= contentEnd) {
            at = contentBegin;
            text = crlf;
            elemOffset = text.size();
            text += elem + crlf;
            if (p.flags & kFlagEndTagMissing) {
                text += Ascii<Ch>("</") + parentName + Ascii<Ch>(">");
                fix = AddEndTag;
            }
        } else {
            // The parent holds text but no child elements, e.g. "<p>hi</p>" becomes "<p>hi", CR
            // LF, the new element, CR LF, "</p>"; the leading CR LF is left out when the content
            // already ends in a line feed.
            at = contentEnd;
            if (m_doc[contentEnd - 1] != Ch('\n'))
                text = crlf;
            elemOffset = text.size();
            text += elem + crlf;
        }
    }
    // Checked before anything changes, so a refused insert leaves both the text and the index as
    // they were.
    if (m_doc.size() - removeLen + text.size() > kMaxDocument)
        return false;

    made = NewRecord();
    Splice(at, removeLen, text, container);

    if (fix == OpenEmptyTag) {
        ElemPos& p = Rec(parent);
        // "/>" became ">", one character shorter; the end tag "</name>" is the name plus 3, and
        // the parent now spans exactly the spliced text.
        p.startTagLen -= 1;
        p.endTagLen = int32_t(parentName.size() + 3);
        p.length = int32_t(text.size());
        p.flags &= ~kFlagEmptyElement;
    } else if (fix == AddEndTag) {
        ElemPos& p = Rec(parent);
        // Splice already added the end tag's characters to the parent's length; only the end tag
        // length and the flags are left to set.
        p.endTagLen = int32_t(parentName.size() + 3);
        p.flags &= ~(kFlagEndTagMissing | kFlagUnended);
    }
    ElemPos& e = Rec(made);
    e.start = int32_t(at + elemOffset);
    e.length = int32_t(elem.size());
    if (esc.empty()) {
        e.startTagLen = e.length;
        e.flags = kFlagEmptyElement;
    } else {
        // "<a>" is the name plus 2 and "</a>" the name plus 3.
        e.startTagLen = int32_t(name.size() + 2);
        e.endTagLen = int32_t(name.size() + 3);
    }
    LinkAfter(parent, after, made);
    return true;
}

template <class Ch> bool XmlMarkupT<Ch>::AppendElement(StringView name, StringView data)
{
    try {
        // With no current element, the new one goes after the parent's last child; at the top
        // level this fails once a root exists.
        const int32_t after = m_pos ? m_pos : LastChild(m_posParent);
        int32_t made = 0;
        if (!InsertElement(m_posParent, after, name, data, made))
            return false;
        m_pos = made;
        // The new element has no children yet, so no child position can stand.
        m_posChild = 0;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::AppendElement(StringView name, long long number)
{
    return AppendElement(name, StringView(Number<Ch>(number)));
}

template <class Ch> bool XmlMarkupT<Ch>::AppendChild(StringView name, StringView data)
{
    if (!m_pos)
        return false;
    try {
        int32_t made = 0;
        // Passing the last child makes the new element the final child, or the first child when
        // there are none.
        if (!InsertElement(m_pos, LastChild(m_pos), name, data, made))
            return false;
        m_posChild = made;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::AppendAttribute(StringView name, StringView value)
{
    if (!m_pos || !IsValidName(name))
        return false;
    try {
        ElemPos& e = Rec(m_pos);
        // Example: "<a/>" at offset 0 has a start tag length of 4, so `at` is 3, then 2, and the
        // attribute lands before "/>".
        size_t at = size_t(e.start) + size_t(e.startTagLen) - 1; // the '>'
        if (e.flags & kFlagEmptyElement)
            --at; // before "/>"
        const String text = Ascii<Ch>(" ") + String(name) + Ascii<Ch>("=\"") +
                            EscapeText(value, kEscapeAttribute) + Ascii<Ch>("\"");
        if (m_doc.size() + text.size() > kMaxDocument)
            return false;
        Splice(at, 0, text, m_pos);
        // Splice lengthened the element as a whole; its start tag grows by the same amount.
        Rec(m_pos).startTagLen += int32_t(text.size());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::ReplaceDataOf(int32_t r, StringView data)
{
    if (r <= 0)
        return false;
    const String esc = EscapeText(data);
    const String name(ElementNameOf(r));
    const String endTag = Ascii<Ch>("</") + name + Ascii<Ch>(">");
    ElemPos& e = Rec(r);
    // An empty element given empty data stays as it is; otherwise it is rewritten with an end tag,
    // like a parent opened in InsertElement.
    if (e.flags & kFlagEmptyElement) {
        if (esc.empty())
            return true;
        const size_t at = size_t(e.start);
        const String text = m_doc.substr(at, size_t(e.startTagLen) - 2) + Ascii<Ch>(">") + esc + endTag;
        if (m_doc.size() - size_t(e.startTagLen) + text.size() > kMaxDocument)
            return false;
        const int32_t removeLen = e.startTagLen;
        Splice(at, size_t(removeLen), text, e.parent);
        ElemPos& f = Rec(r);
        f.startTagLen = removeLen - 1;
        f.endTagLen = int32_t(endTag.size());
        f.length = int32_t(text.size());
        f.flags &= ~kFlagEmptyElement;
        return true;
    }
    const size_t begin = size_t(e.start) + size_t(e.startTagLen);
    const size_t end = size_t(e.start) + size_t(e.length) - size_t(e.endTagLen);
    const bool addEnd = (e.flags & kFlagEndTagMissing) != 0;
    // An element whose end tag was missing gets one after the new data.
    const String text = addEnd ? esc + endTag : esc;
    if (m_doc.size() - (end - begin) + text.size() > kMaxDocument)
        return false;
    // Reserving first means a memory failure throws here, before any child record is freed; Splice
    // then finds the capacity sufficient and does not allocate.
    m_doc.reserve(m_doc.size() - (end - begin) + text.size());
    // The old content, child elements included, is removed, and Splice requires the records inside
    // the removed range to be freed first.
    FreeSubtree(e.child);
    Rec(r).child = 0;
    Splice(begin, end - begin, text, Rec(r).parent);
    ElemPos& f = Rec(r);
    if (addEnd)
        f.endTagLen = int32_t(endTag.size());
    // Example: "<a>" 3, plus "hi" 2, plus "</a>" 4, gives 9.
    f.length = f.startTagLen + int32_t(esc.size()) + f.endTagLen;
    f.flags &= ~(kFlagEndTagMissing | kFlagUnended);
    return true;
}

template <class Ch> bool XmlMarkupT<Ch>::ReplaceData(StringView data)
{
    try {
        if (!ReplaceDataOf(m_pos, data))
            return false;
        // The children were freed with the old content, so the child position is cleared.
        m_posChild = 0;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::ReplaceChildData(StringView data)
{
    try {
        // With no current child the position is 0, which ReplaceDataOf refuses.
        return ReplaceDataOf(m_posChild, data);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// XmlMarkup.cpp instantiates the class for this build; that covers only the
// members defined there, so the ones defined here are instantiated here.
using Markup = XmlMarkupT<VEL_MARKUP_CHAR>;
// Each member defined in this source needs its own line here, or code in other sources that calls
// it finds no definition when linking.
template bool Markup::IsValidName(StringView);
template bool Markup::Splice(size_t, size_t, const String&, int32_t);
template bool Markup::InsertElement(int32_t, int32_t, StringView, StringView, int32_t&);
template bool Markup::AppendElement(StringView, StringView);
template bool Markup::AppendElement(StringView, long long);
template bool Markup::AppendChild(StringView, StringView);
template bool Markup::AppendAttribute(StringView, StringView);
template bool Markup::ReplaceDataOf(int32_t, StringView);
template bool Markup::ReplaceData(StringView);
template bool Markup::ReplaceChildData(StringView);

} // namespace vel
