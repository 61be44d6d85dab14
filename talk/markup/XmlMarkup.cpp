// XmlMarkup implementation: the tokenizer, the index records, parsing and
// the index check. Reading and navigating are in XmlMarkupNavigate.cpp,
// building in XmlMarkupBuild.cpp, escaping, references and files in
// XmlMarkupText.cpp. Each of these sources is compiled once per build of the
// class: VEL_MARKUP_CHAR is `char` for the 8-bit library and `char16_t` for
// the UTF-16 one (see CMakeLists.txt). Everything character-dependent goes
// through the small helpers in XmlMarkupInternal.h; the rest is shared.
//
// Index invariants (checked by CheckIndex in tests):
//   - record 0 is the document: start 0, length = document length;
//   - every live record starts at a '<' followed by its name; a record with
//     an end tag ends with ">" and its end tag starts at start+length-endTagLen;
//   - children lie inside their parent's content, siblings in text order;
//   - a first child's `prev` is the last sibling.
// An element closed by a non-matching end tag keeps only its start tag (its
// children moved up to its parent); an element still open at the end of the
// text runs to the end of the text and keeps its children (kFlagUnended).

#include "XmlMarkupInternal.h"

#include <algorithm>
#include <new>
#include <unordered_map>

namespace vel {

// ---- the tokenizer ---------------------------------------------------------

template <class Ch> typename XmlMarkupT<Ch>::Token XmlMarkupT<Ch>::NextToken(size_t p) const
{
    const StringView d(m_doc);
    const size_t n = d.size();
    Token t;
    t.start = p;
    if (p >= n) {
        t.end = n;
        return t;
    }
    auto unterminated = [&](const char* what) {
        t.type = kNodeError;
        t.what = what;
        t.unterminated = true;
        t.end = n;
        return t;
    };
    auto incorrect = [&](const char* what) {
        t.type = kNodeError;
        t.what = what;
        t.end = p + 1; // only the '<': what follows is read as text
        return t;
    };
    auto through = [&](size_t at, size_t len, int type) {
        t.type = type;
        t.end = at + len;
        return t;
    };

    if (d[p] != Ch('<')) {
        bool blank = true;
        size_t q = p;
        while (q < n && d[q] != Ch('<')) {
            if (!IsSpace(d[q]))
                blank = false;
            q = Step(d, q);
        }
        t.type = blank ? kNodeWhitespace : kNodeText;
        t.end = q;
        return t;
    }
    if (p + 1 >= n)
        return unterminated("tag");
    const Ch c = d[p + 1];
    if (c == Ch('/')) {
        size_t q = FindAscii(d, p + 2, ">");
        if (q == StringView::npos)
            return unterminated("Element end tag");
        return through(q, 1, kNodeEndTag);
    }
    if (c == Ch('?')) {
        size_t q = FindAscii(d, p + 2, "?>");
        if (q == StringView::npos)
            return unterminated("Processing instruction");
        return through(q, 2, kNodeProcessingInstruction);
    }
    if (c == Ch('!')) {
        if (p + 2 >= n)
            return unterminated("tag");
        const Ch c2 = d[p + 2];
        if (c2 == Ch('-')) {
            if (p + 3 >= n)
                return unterminated("tag");
            if (d[p + 3] != Ch('-'))
                return incorrect("comment tag");
            size_t q = FindAscii(d, p + 4, "-->");
            if (q == StringView::npos)
                return unterminated("Comment");
            return through(q, 3, kNodeComment);
        }
        if (c2 == Ch('[')) {
            if (IsCutPrefixOf(d, p, "<![CDATA["))
                return unterminated("tag");
            if (!StartsWithAscii(d, p, "<![CDATA["))
                return incorrect("! tag");
            size_t q = FindAscii(d, p + 9, "]]>");
            if (q == StringView::npos)
                return unterminated("CDATA Section");
            return through(q, 3, kNodeCData);
        }
        if (IsCutPrefixOf(d, p, "<!DOCTYPE"))
            return unterminated("tag");
        if (!StartsWithAscii(d, p, "<!DOCTYPE"))
            return incorrect("! tag");
        // Up to the '>' that closes the declaration: quoted literals and a
        // bracketed internal subset may hold '>' of their own.
        int depth = 0;
        Ch quote = 0;
        for (size_t q = p + 9; q < n; q = Step(d, q)) {
            Ch x = d[q];
            if (quote) {
                if (x == quote)
                    quote = 0;
            } else if (x == Ch('"') || x == Ch('\'')) {
                quote = x;
            } else if (x == Ch('[')) {
                ++depth;
            } else if (x == Ch(']')) {
                if (depth > 0)
                    --depth;
            } else if (x == Ch('>') && depth == 0) {
                return through(q, 1, kNodeDocType);
            }
        }
        return unterminated("Doctype");
    }
    if (IsNameStart(c)) {
        Ch quote = 0;
        for (size_t q = p + 1; q < n; q = Step(d, q)) {
            Ch x = d[q];
            if (quote) {
                if (x == quote)
                    quote = 0;
            } else if (x == Ch('"') || x == Ch('\'')) {
                quote = x;
            } else if (x == Ch('>')) {
                t.type = kNodeElement;
                t.end = q + 1;
                t.empty = d[q - 1] == Ch('/');
                return t;
            }
        }
        return unterminated("Element tag");
    }
    return incorrect("tag name character");
}

// ---- records -----------------------------------------------------------------

template <class Ch> XmlMarkupT<Ch>::XmlMarkupT()
{
    ClearIndex(0);
}

template <class Ch> XmlMarkupT<Ch>::XmlMarkupT(StringView text)
{
    ClearIndex(0);
    LoadText(text);
}

template <class Ch> const typename XmlMarkupT<Ch>::ElemPos* XmlMarkupT<Ch>::Record(int32_t i) const
{
    if (i < 0 || i >= m_used || (Rec(i).flags & kFlagFree))
        return nullptr;
    return &Rec(i);
}

template <class Ch> int32_t XmlMarkupT<Ch>::NewRecord()
{
    if (!m_freeList.empty()) {
        int32_t i = m_freeList.back();
        m_freeList.pop_back();
        Rec(i) = ElemPos{};
        return i;
    }
    int32_t i = m_used;
    size_t block = size_t(i) >> kBlockBits;
    if (block == m_blocks.size())
        m_blocks.emplace_back().reserve(16);
    m_blocks[block].push_back(ElemPos{});
    ++m_used;
    return i;
}

template <class Ch> void XmlMarkupT<Ch>::ClearIndex(size_t expected)
{
    m_blocks.clear();
    m_freeList.clear();
    m_used = 0;
    m_blocks.emplace_back().reserve(std::min<size_t>(expected, kBlockSize));
    NewRecord(); // record 0: the document
    m_posParent = m_pos = m_posChild = 0;
}

template <class Ch> int32_t XmlMarkupT<Ch>::LastChild(int32_t parent) const
{
    int32_t first = Rec(parent).child;
    return first ? Rec(first).prev : 0;
}

template <class Ch> void XmlMarkupT<Ch>::LinkLast(int32_t parent, int32_t r)
{
    LinkAfter(parent, LastChild(parent), r);
}

// Links r into parent's children after `after` (0: as the first child).
template <class Ch> void XmlMarkupT<Ch>::LinkAfter(int32_t parent, int32_t after, int32_t r)
{
    ElemPos& e = Rec(r);
    e.parent = parent;
    int32_t first = Rec(parent).child;
    if (!first) {
        Rec(parent).child = r;
        e.prev = r;
        e.next = 0;
    } else if (!after) {
        e.next = first;
        e.prev = Rec(first).prev;
        Rec(first).prev = r;
        Rec(parent).child = r;
    } else {
        e.prev = after;
        e.next = Rec(after).next;
        Rec(after).next = r;
        if (e.next)
            Rec(e.next).prev = r;
        else
            Rec(first).prev = r;
    }
}

template <class Ch> void XmlMarkupT<Ch>::FreeSubtree(int32_t first)
{
    std::vector<int32_t> todo;
    if (first)
        todo.push_back(first);
    while (!todo.empty()) {
        int32_t c = todo.back();
        todo.pop_back();
        while (c) {
            ElemPos& e = Rec(c);
            int32_t next = e.next;
            if (e.child)
                todo.push_back(e.child);
            e = ElemPos{};
            e.flags = kFlagFree;
            m_freeList.push_back(c);
            c = next;
        }
    }
}

// ---- parsing -----------------------------------------------------------------

template <class Ch> void XmlMarkupT<Ch>::AddError(const String& text)
{
    if (!m_error.empty())
        m_error += Ascii<Ch>(", ");
    m_error += text;
}

template <class Ch> typename XmlMarkupT<Ch>::StringView XmlMarkupT<Ch>::NameAt(size_t tagStart) const
{
    const StringView d(m_doc);
    size_t p = tagStart + 1;
    if (p < d.size() && d[p] == Ch('/'))
        ++p;
    return ScanName(d, p);
}

template <class Ch> typename XmlMarkupT<Ch>::StringView XmlMarkupT<Ch>::ElementNameOf(int32_t r) const
{
    if (r <= 0)
        return {};
    return NameAt(size_t(Rec(r).start));
}

template <class Ch> bool XmlMarkupT<Ch>::NameMatches(StringView elementName, StringView name) const
{
    if (name.empty())
        return true;
    if (m_docFlags & kMatchNoCase)
        return EqualNoCase(elementName, name);
    return elementName == name;
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::NameKey(StringView name) const
{
    String key(name);
    if (m_docFlags & kMatchNoCase) {
        for (size_t i = 0; i < key.size();) {
            size_t n = CharLen(key.data() + i, key.size() - i);
            if (n == 1)
                key[i] = Fold(key[i]);
            i += n;
        }
    }
    return key;
}

// Closes every open element above stack[keep] with its end tag missing. Each
// keeps only its start tag; its children become children of stack[keep], in
// text order. Done for all of them in one pass, so no element is moved more
// than once however deep the unclosed run is.
template <class Ch> void XmlMarkupT<Ch>::CloseMissingAbove(std::vector<int32_t>& stack, size_t keep)
{
    const int32_t target = stack[keep];
    for (size_t j = keep + 1; j < stack.size(); ++j) {
        const int32_t r = stack[j];
        ElemPos& e = Rec(r);
        e.length = e.startTagLen;
        e.endTagLen = 0;
        e.flags |= kFlagEndTagMissing | kFlagIllFormed;
        const int32_t first = e.child;
        if (!first)
            continue;
        e.child = 0;
        const int32_t last = Rec(first).prev;
        for (int32_t c = first; c; c = Rec(c).next)
            Rec(c).parent = target;
        // r is the last child of target here: its own children follow it.
        Rec(r).next = first;
        Rec(first).prev = r;
        Rec(Rec(target).child).prev = last;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::Parse()
{
    const StringView d(m_doc);
    const size_t n = d.size();
    m_error.clear();
    ClearIndex(n / 64 + 8);
    Rec(0).length = int32_t(n);
    if (n == 0) {
        AddError(Ascii<Ch>("Empty document"));
        Rec(0).flags |= kFlagNotWellFormed;
        return false;
    }

    std::vector<int32_t> stack;
    std::vector<String> keys; // NameKey of each stack entry
    stack.reserve(6);
    keys.reserve(6);
    // How many open elements carry each name: an end tag that matches none
    // is found out without walking the whole stack.
    std::unordered_map<String, size_t> openCount;

    auto popTo = [&](size_t size) {
        while (stack.size() > size) {
            auto it = openCount.find(keys.back());
            if (it != openCount.end() && --it->second == 0)
                openCount.erase(it);
            stack.pop_back();
            keys.pop_back();
        }
    };

    for (size_t p = 0;;) {
        const Token t = NextToken(p);
        if (t.type == kNodeEndOfDocument)
            break;
        p = t.end;
        if (t.type == kNodeError) {
            if (t.unterminated)
                AddError(Ascii<Ch>(t.what) + Ascii<Ch>(" at offset ") + Number<Ch>((long long)t.start) +
                         Ascii<Ch>(" unterminated"));
            else
                AddError(Ascii<Ch>("Incorrect ") + Ascii<Ch>(t.what) + Ascii<Ch>(" at offset ") +
                         Number<Ch>((long long)t.start));
            continue;
        }
        if (t.type == kNodeElement) {
            const int32_t parent = stack.empty() ? 0 : stack.back();
            const int32_t r = NewRecord();
            ElemPos& e = Rec(r);
            e.start = int32_t(t.start);
            e.startTagLen = int32_t(t.end - t.start);
            LinkLast(parent, r);
            if (t.empty) {
                e.length = e.startTagLen;
                e.flags |= kFlagEmptyElement;
            } else {
                keys.push_back(NameKey(NameAt(t.start)));
                stack.push_back(r);
                ++openCount[keys.back()];
            }
            continue;
        }
        if (t.type != kNodeEndTag)
            continue;

        const StringView name = NameAt(t.start);
        const String key = NameKey(name);
        if (!openCount.count(key)) {
            AddError(Ascii<Ch>("No start tag for end tag '") + String(name) + Ascii<Ch>("' at offset ") +
                     Number<Ch>((long long)t.start));
            continue;
        }
        size_t match = stack.size() - 1;
        while (keys[match] != key)
            --match; // openCount guarantees a match below
        for (size_t j = stack.size() - 1; j > match; --j) {
            const int32_t open = stack[j];
            AddError(Ascii<Ch>("End tag '") + String(name) + Ascii<Ch>("' at offset ") +
                     Number<Ch>((long long)t.start) + Ascii<Ch>(" does not match start tag '") +
                     String(ElementNameOf(open)) + Ascii<Ch>("' at offset ") +
                     Number<Ch>((long long)Rec(open).start));
        }
        CloseMissingAbove(stack, match);
        ElemPos& e = Rec(stack[match]);
        e.length = int32_t(t.end) - e.start;
        e.endTagLen = int32_t(t.end - t.start);
        popTo(match);
    }

    // Still open at the end of the text: each runs to the end and keeps its
    // children, so a cut-off document can still be navigated.
    for (size_t j = stack.size(); j-- > 0;) {
        ElemPos& e = Rec(stack[j]);
        AddError(Ascii<Ch>("Element '") + String(ElementNameOf(stack[j])) + Ascii<Ch>("' at offset ") +
                 Number<Ch>((long long)e.start) + Ascii<Ch>(" not ended"));
        e.length = int32_t(n) - e.start;
        e.endTagLen = 0;
        e.flags |= kFlagEndTagMissing | kFlagIllFormed | kFlagUnended;
    }
    popTo(0);

    const int32_t root = Rec(0).child;
    if (!root)
        AddError(Ascii<Ch>("No root element"));
    else if (Rec(root).next)
        AddError(Ascii<Ch>("Root element has sibling"));

    if (!m_error.empty())
        Rec(0).flags |= kFlagNotWellFormed;
    return m_error.empty();
}

template <class Ch> bool XmlMarkupT<Ch>::LoadText(StringView text)
{
    try {
        if (text.size() > kMaxDocument) {
            m_doc.clear();
            ClearIndex(0);
            m_error = Ascii<Ch>("Document too large");
            Rec(0).flags |= kFlagNotWellFormed;
            return false;
        }
        m_doc.assign(text);
        return Parse();
    } catch (const std::bad_alloc&) {
        m_doc.clear();
        m_doc.shrink_to_fit();
        ClearIndex(0);
        m_error = Ascii<Ch>("Out of memory");
        Rec(0).flags |= kFlagNotWellFormed;
        return false;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::LoadText(const Ch* text)
{
    return LoadText(text ? StringView(text) : StringView());
}

template <class Ch> bool XmlMarkupT<Ch>::IsWellFormed() const
{
    return !(Rec(0).flags & kFlagNotWellFormed);
}

// ---- index check -----------------------------------------------------------------

template <class Ch> std::string XmlMarkupT<Ch>::CheckIndex() const
{
    const StringView d(m_doc);
    auto fail = [](int32_t r, const char* what) { return "record " + std::to_string(r) + ": " + what; };
    if (Rec(0).start != 0 || size_t(Rec(0).length) != d.size())
        return fail(0, "document record does not span the text");
    std::vector<int32_t> todo{0};
    size_t seen = 0;
    while (!todo.empty()) {
        const int32_t r = todo.back();
        todo.pop_back();
        ++seen;
        const ElemPos& e = Rec(r);
        if (e.flags & kFlagFree)
            return fail(r, "free record is linked");
        size_t contentBegin = 0, contentEnd = d.size();
        if (r) {
            const size_t s = size_t(e.start), len = size_t(e.length);
            if (s + len > d.size() || e.startTagLen <= 0 || size_t(e.startTagLen) > len)
                return fail(r, "extent out of range");
            if (d[s] != Ch('<') || ElementNameOf(r).empty())
                return fail(r, "does not start with a tag");
            if (d[s + size_t(e.startTagLen) - 1] != Ch('>'))
                return fail(r, "start tag does not end with '>'");
            if ((e.flags & kFlagEmptyElement) && (e.endTagLen || size_t(e.startTagLen) != len))
                return fail(r, "empty-element tag with content");
            if (e.endTagLen) {
                const size_t et = s + len - size_t(e.endTagLen);
                if (d[et] != Ch('<') || d[et + 1] != Ch('/') || d[s + len - 1] != Ch('>'))
                    return fail(r, "end tag not where recorded");
            } else if (!(e.flags & (kFlagEmptyElement | kFlagEndTagMissing))) {
                return fail(r, "no end tag and not marked");
            }
            contentBegin = s + size_t(e.startTagLen);
            contentEnd = s + len - size_t(e.endTagLen);
        }
        size_t last = contentBegin;
        int32_t prev = 0, lastChild = 0;
        for (int32_t c = e.child; c; c = Rec(c).next) {
            const ElemPos& k = Rec(c);
            if (k.parent != r)
                return fail(c, "parent link wrong");
            if (prev && k.prev != prev)
                return fail(c, "prev link wrong");
            if (size_t(k.start) < last || size_t(k.start) + size_t(k.length) > contentEnd)
                return fail(c, "not inside its parent in order");
            last = size_t(k.start) + size_t(k.length);
            prev = lastChild = c;
            todo.push_back(c);
        }
        if (e.child && Rec(e.child).prev != lastChild)
            return fail(e.child, "first child's prev is not the last sibling");
    }
    if (seen + m_freeList.size() != size_t(m_used))
        return "records leaked: " + std::to_string(m_used - int32_t(seen + m_freeList.size()));
    return {};
}

template class XmlMarkupT<VEL_MARKUP_CHAR>;

} // namespace vel
