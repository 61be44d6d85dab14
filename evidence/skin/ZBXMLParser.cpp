// The reader: a single forward pass over the text that builds the tree.
//
// It reads UTF-16 (char16_t) and UTF-8 (char) text alike, so a UTF-8
// document is never converted as a whole (ZBXMLText.h says why the result
// is the same). The text is copied into the document's arena first; nodes
// keep their names, values and character data as ranges of that copy, and
// the parse only checks what decoding them later cannot fail on (character
// references), so a document is refused exactly when reading it eagerly
// would refuse it.
//
// Open elements are kept on an explicit stack instead of the call stack, so
// hostile nesting costs heap, not stack, and is refused past kMaxDepth.
// Every node is attached to its parent as soon as it is made, so on any
// failure freeing the root frees everything built so far.
//
// Lexical rules: tokens are separated by tab, LF, CR or space; a literal
// matches after such white space and leaves the position alone when it does
// not match; a name is the longest run of alphanumeric characters (by the
// wide-character classification, so CJK letters count) and - . : _.
// Character data and attribute values are decoded alike: white space runs
// (by the wide-character space class) are dropped at the start and folded to
// one space elsewhere; the predefined entities and &nbsp; (names ignoring
// case) and decimal character references are replaced; any other & is kept
// as it stands.

#include "ZBXMLText.h"

#include <cstring>

namespace vel {

using xmltext::kAscii;
using xmltext::Unit;

namespace {

constexpr size_t kListBlock = 10; // first block of a child or attribute list
constexpr size_t kLinearAttributes = 8;

} // namespace

template <class Ch> struct ZBXMLParser
{
    static constexpr bool kUtf8 = sizeof(Ch) == 1;

    const Ch* p;
    const Ch* end;
    ZBXMLDocument* doc = nullptr;

    // The name of an open element as written, for its end tag, and whether
    // its character data has a piece yet.
    struct Open
    {
        ZBXMLElement* e;
        const Ch* name;
        size_t nameLen;
        ZBXMLTextPiece* lastPiece;
    };

    void SkipSpace()
    {
        while (p < end && xmlchar::IsSkipSpace(static_cast<char16_t>(Unit(*p))))
            ++p;
    }

    static bool StartsWith(const Ch* at, const Ch* end, std::u16string_view lit)
    {
        if (static_cast<size_t>(end - at) < lit.size())
            return false;
        for (size_t i = 0; i < lit.size(); ++i)
            if (Unit(at[i]) != lit[i])
                return false;
        return true;
    }

    bool Match(std::u16string_view lit)
    {
        const Ch* save = p;
        SkipSpace();
        if (StartsWith(p, end, lit)) {
            p += lit.size();
            return true;
        }
        p = save;
        return false;
    }

    bool MatchChar(char c)
    {
        const Ch* save = p;
        SkipSpace();
        if (p < end && Unit(*p) == static_cast<unsigned>(c)) {
            ++p;
            return true;
        }
        p = save;
        return false;
    }

    static const Ch* Find(const Ch* from, const Ch* to, Ch c)
    {
        if constexpr (kUtf8)
            return static_cast<const Ch*>(std::memchr(from, c, static_cast<size_t>(to - from)));
        else
            return std::char_traits<char16_t>::find(from, static_cast<size_t>(to - from), c);
    }

    // The position just after the next occurrence of `lit` at or after
    // `from`, or null.
    const Ch* After(const Ch* from, std::u16string_view lit) const
    {
        const Ch* q = from;
        while (true) {
            const size_t left = static_cast<size_t>(end - q);
            if (left < lit.size())
                return nullptr;
            q = Find(q, q + (left - lit.size() + 1), static_cast<Ch>(lit[0]));
            if (!q)
                return nullptr;
            if (StartsWith(q, end, lit))
                return q + lit.size();
            ++q;
        }
    }

    // The end of the name starting at `q`.
    const Ch* NameEnd(const Ch* q) const
    {
        while (q < end) {
            const unsigned c = Unit(*q);
            if (c < 0x80) {
                if (!kAscii.name[c])
                    break;
                ++q;
                continue;
            }
            if constexpr (kUtf8) {
                xmltext::Utf8Char u = xmltext::ReadUtf8(reinterpret_cast<const unsigned char*>(q),
                                                        reinterpret_cast<const unsigned char*>(end));
                // A character beyond the plane is a surrogate pair in
                // UTF-16, and a surrogate is no name character.
                if (u.cp > 0xFFFF || u.cp == 0xFFFD || !xmlchar::IsAlnum(static_cast<char16_t>(u.cp)))
                    break;
                q += u.len;
            } else {
                if (!xmlchar::IsAlnum(static_cast<char16_t>(c)))
                    break;
                ++q;
            }
        }
        return q;
    }

    // Skips white space and reads a name; false when there is none.
    bool ReadName(const Ch*& at, size_t& len)
    {
        SkipSpace();
        const Ch* start = p;
        p = NameEnd(p);
        if (p == start)
            return false;
        at = start;
        len = static_cast<size_t>(p - start);
        return true;
    }

    template <class T> T* New() { return static_cast<T*>(doc->arena.Take(sizeof(T), alignof(T))); }

    ZBXMLElement* NewElement(ZBXMLElement* parent)
    {
        ZBXMLElement* e = new (New<ZBXMLElement>()) ZBXMLElement(parent, doc);
        e->m_inArena = true;
        return e;
    }

    // Both ranges of a new node, which has no other state yet.
    static void SetRawNameValue(ZBXMLNode* n, const Ch* name, size_t nameLen, const Ch* value,
                                size_t valueLen)
    {
        n->m_name.raw = name;
        n->m_rawNameLength = static_cast<uint32_t>(nameLen);
        n->m_value.raw = value;
        n->m_rawValueLength = static_cast<uint32_t>(valueLen);
        n->m_raw.store(ZBXMLNode::kRawName | ZBXMLNode::kRawValue, std::memory_order_relaxed);
    }
    static void SetRawName(ZBXMLNode* n, const Ch* at, size_t len)
    {
        n->m_name.raw = at;
        n->m_rawNameLength = static_cast<uint32_t>(len);
        n->m_raw.store(n->m_raw.load(std::memory_order_relaxed) | ZBXMLNode::kRawName,
                       std::memory_order_relaxed);
    }
    static void SetRawValue(ZBXMLNode* n, const Ch* at, size_t len)
    {
        n->m_value.raw = at;
        n->m_rawValueLength = static_cast<uint32_t>(len);
        n->m_raw.store(n->m_raw.load(std::memory_order_relaxed) | ZBXMLNode::kRawValue,
                       std::memory_order_relaxed);
    }

    // The attribute of `e` whose name equals [name, name + len) without
    // regard to case, or null.
    ZBXMLAttribute* FindRaw(ZBXMLElement* e, const Ch* name, size_t len)
    {
        if (e->m_attributes.size() > kLinearAttributes) {
            std::u16string key;
            xmltext::AppendPlain(key, name, name + len);
            return e->FindAttribute(key);
        }
        const unsigned first = Unit(name[0]) | 0x20;
        for (ZBXMLAttribute* a : e->m_attributes) {
            if (a->m_raw.load(std::memory_order_relaxed) & ZBXMLNode::kRawName) {
                const Ch* other = static_cast<const Ch*>(a->m_name.raw);
                // Names that start with different ASCII letters differ.
                if (Unit(name[0]) < 0x80 && Unit(other[0]) < 0x80 && (Unit(other[0]) | 0x20) != first)
                    continue;
                if (xmltext::NamesEqualIgnoringCase(other, a->m_rawNameLength, name, len))
                    return a;
            } else {
                std::u16string key;
                xmltext::AppendPlain(key, name, name + len);
                if (e->FindAttribute(key) == a)
                    return a;
            }
        }
        return nullptr;
    }

    // Parses one attribute "name = 'value'" into the element; a later
    // attribute whose name differs only in case replaces the earlier one.
    bool ParseAttribute(ZBXMLElement* e)
    {
        const Ch* name;
        size_t nameLen;
        if (!ReadName(name, nameLen))
            return false;
        if (!MatchChar('='))
            return false;
        SkipSpace();
        if (p >= end || (Unit(*p) != u'"' && Unit(*p) != u'\''))
            return false;
        const Ch quote = *p;
        const Ch* b = p + 1;
        const Ch* q = Find(b, end, quote);
        if (!q)
            return false;
        if (Find(b, q, static_cast<Ch>(u'&')) && !xmltext::ReferencesValid(b, q))
            return false;
        p = q + 1;
        if (ZBXMLAttribute* old = FindRaw(e, name, nameLen)) {
            // Replace in place: same key, so the table slot and index stay.
            SetRawName(old, name, nameLen);
            SetRawValue(old, b, static_cast<size_t>(q - b));
            return true;
        }
        ZBXMLAttribute* a = new (New<ZBXMLAttribute>()) ZBXMLAttribute(e);
        a->m_inArena = true;
        a->m_doc = doc;
        SetRawNameValue(a, name, nameLen, b, static_cast<size_t>(q - b));
        try {
            if (e->m_attributes.empty())
                e->m_attributes.reserve(kListBlock);
            if (e->m_attributes.size() < kLinearAttributes)
                e->m_attributes.push_back(a); // no index to keep yet
            else
                e->AppendAttribute(a);
        } catch (...) {
            a->~ZBXMLAttribute();
            throw;
        }
        return true;
    }

    // Parses "<name attributes" up to and including "/>" or ">". Sets
    // `empty` for the first.
    bool ParseStartTag(Open& open, bool& empty)
    {
        if (!MatchChar('<'))
            return false;
        if (!ReadName(open.name, open.nameLen))
            return false;
        SetRawName(open.e, open.name, open.nameLen);
        while (true) {
            // White space is skipped once for the three choices (a literal
            // that does not match leaves the position where it was, and a
            // name skips white space too).
            SkipSpace();
            if (p < end && Unit(*p) == u'>') {
                ++p;
                empty = false;
                return true;
            }
            if (p < end && Unit(*p) == u'/') {
                ++p;
                empty = true;
                return MatchChar('>');
            }
            if (!ParseAttribute(open.e))
                return false;
        }
    }

    bool AtEndTag(const Open& o) const
    {
        return static_cast<size_t>(end - p) >= o.nameLen + 3 && Unit(p[0]) == u'<' && Unit(p[1]) == u'/' &&
               std::memcmp(p + 2, o.name, o.nameLen * sizeof(Ch)) == 0 && Unit(p[2 + o.nameLen]) == u'>';
    }

    // A piece of character data of the open element. Pieces of white space
    // only decode to nothing while nothing came before them, so they are
    // not kept until a first real piece is.
    // `blank`: all of it is ASCII white space; `amp`: it holds an '&'.
    bool AddText(Open& o, const Ch* b, const Ch* e, bool amp, bool blank)
    {
        if (amp && !xmltext::ReferencesValid(b, e))
            return false;
        ZBXMLElement* el = o.e;
        if (!(el->m_raw.load(std::memory_order_relaxed) & ZBXMLNode::kRawValue)) {
            if (blank || xmltext::AllSpace(b, e))
                return true;
            SetRawValue(el, b, static_cast<size_t>(e - b));
            return true;
        }
        ZBXMLTextPiece* piece = New<ZBXMLTextPiece>();
        *piece = {b, static_cast<uint32_t>(e - b), nullptr};
        if (o.lastPiece)
            o.lastPiece->next = piece;
        else
            el->m_morePieces = piece;
        o.lastPiece = piece;
        return true;
    }

    // The root element and everything inside it; null on failure.
    std::unique_ptr<ZBXMLElement> ParseElement()
    {
        auto root = std::unique_ptr<ZBXMLElement>(new ZBXMLElement(nullptr, doc));
        bool empty = false;
        std::vector<Open> open{{root.get(), nullptr, 0, nullptr}};
        if (!ParseStartTag(open.back(), empty))
            return nullptr;
        if (empty)
            return root;
        while (!open.empty()) {
            Open& cur = open.back();
            const Ch* lt = p;
            bool amp = false, blank = true;
            while (lt < end) {
                const unsigned c = Unit(*lt);
                if (c == u'<')
                    break;
                amp |= c == u'&';
                blank &= c < 0x80 && kAscii.space[c];
                ++lt;
            }
            if (lt == end)
                return nullptr;
            if (lt > p && !AddText(cur, p, lt, amp, blank))
                return nullptr;
            p = lt;
            if (AtEndTag(cur)) {
                p += cur.nameLen + 3;
                open.pop_back();
                continue;
            }
            if (StartsWith(p, end, u"<!--")) {
                const Ch* after = After(p + 4, u"-->");
                if (!after)
                    return nullptr;
                p = after;
                continue;
            }
            if (open.size() >= ZBXMLElement::kMaxDepth)
                return nullptr;
            ZBXMLElement* parent = cur.e;
            ZBXMLElement* child = NewElement(parent);
            try {
                if (parent->m_children.empty())
                    parent->m_children.reserve(kListBlock);
                parent->m_children.push_back(child);
            } catch (...) {
                child->~ZBXMLElement();
                throw;
            }
            open.push_back({child, nullptr, 0, nullptr});
            if (!ParseStartTag(open.back(), empty))
                return nullptr;
            if (empty)
                open.pop_back();
        }
        return root;
    }

    std::unique_ptr<ZBXMLElement> ParseDocument()
    {
        if (Match(u"<?xml version=\"")) {
            const Ch* after = After(p, u"?>");
            if (!after)
                return nullptr;
            p = after;
        }
        if (!SkipComments())
            return nullptr;
        if (Match(u"<!DOCTYPE")) {
            const Ch* gt = Find(p, end, static_cast<Ch>(u'>'));
            if (!gt)
                return nullptr;
            p = gt + 1;
            if (!SkipComments())
                return nullptr;
        }
        return ParseElement();
    }

    bool SkipComments()
    {
        while (Match(u"<!--")) {
            const Ch* after = After(p, u"-->");
            if (!after)
                return false;
            p = after;
        }
        return true;
    }

    // Copies the text into a new document and reads it; the root owns the
    // document.
    static std::unique_ptr<ZBXMLElement> ParseCopy(const Ch* text, size_t length);
};

template <class Ch> std::unique_ptr<ZBXMLElement> ZBXMLParser<Ch>::ParseCopy(const Ch* text, size_t length)
{
    // Nodes take several times the room of the text they come from.
    const size_t firstBlock = std::min<size_t>(length * sizeof(Ch) * 6 + 1024, size_t(64) << 20);
    auto doc = std::make_unique<ZBXMLDocument>(firstBlock);
    doc->utf8 = sizeof(Ch) == 1;
    Ch* copy = static_cast<Ch*>(doc->arena.Take(length * sizeof(Ch) + 1, alignof(Ch)));
    if (length)
        std::memcpy(copy, text, length * sizeof(Ch));
    ZBXMLParser<Ch> parser{copy, copy + length, doc.get()};
    std::unique_ptr<ZBXMLElement> root = parser.ParseDocument();
    if (!root)
        return nullptr; // the root (if any) went first, then the document
    doc->arena.Seal();
    root->m_document = std::move(doc);
    return root;
}

std::unique_ptr<ZBXMLElement> ZBXMLElement::ParseText(std::u16string_view text)
{
    try {
        size_t n = text.find(u'\0');
        if (n != std::u16string_view::npos)
            text = text.substr(0, n);
        return ZBXMLParser<char16_t>::ParseCopy(text.data(), text.size());
    } catch (...) {
        // Out of memory: whatever was built went with the unwinding root.
        return nullptr;
    }
}

std::unique_ptr<ZBXMLElement> ZBXMLElement::ParseText(const char16_t* text)
{
    if (!text)
        return nullptr;
    return ParseText(std::u16string_view(text));
}

// UTF-8 text without its mark, read as if it had been converted to UTF-16
// first (up to its first NUL, as ParseText reads).
std::unique_ptr<ZBXMLElement> ParseUtf8Text(std::string_view text)
{
    try {
        size_t n = text.find('\0');
        if (n != std::string_view::npos)
            text = text.substr(0, n);
        return ZBXMLParser<char>::ParseCopy(text.data(), text.size());
    } catch (...) {
        return nullptr;
    }
}

} // namespace vel
