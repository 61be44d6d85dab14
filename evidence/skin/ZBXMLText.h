#pragma once
// Inside the XML reader: the document a parse builds (its arena, a copy of
// the text it was read from, and what it must free), and the decoding of
// names, values and character data from that text, shared by the parser
// (which checks) and the nodes (which decode when first asked).
//
// A parsed node keeps its name and value as ranges of the document's text
// until they are asked for; then they are decoded once, under the
// document's lock, so that readers on several threads may share a tree.
// The text is UTF-16 (char16_t) or UTF-8 (char); reading UTF-8 gives
// exactly what converting it to UTF-16 first (Utf8ToUtf16) and reading that
// would give: every character the markup cares about is ASCII, an ASCII byte
// is never inside a multi-byte sequence, and a malformed sequence becomes
// U+FFFD one byte at a time, as the conversion makes it.

#include "CharClass.h"
#include "ZBXMLElement.h"

#include "platform/base/Strings.h"

#include <cstring>
#include <memory_resource>
#include <mutex>
#include <string>

namespace vel {

// Further pieces of an element's character data (the first is the node's
// own range): text between and after child elements.
struct ZBXMLTextPiece
{
    const void* text;
    uint32_t length;
    ZBXMLTextPiece* next;
};

// The memory of a parsed document: while the parse runs, blocks that only
// grow (nodes, lists, the text); once it is sealed, lists that grow further
// take their memory one by one from the heap, and give it back, so that a
// change that fails for want of memory leaves nothing behind.
class ZBXMLArena final : public std::pmr::memory_resource
{
public:
    explicit ZBXMLArena(size_t firstBlock) : m_nextBlock(firstBlock < 4096 ? 4096 : firstBlock) {}
    ~ZBXMLArena() override
    {
        while (m_blocks) {
            Block* next = m_blocks->next;
            ::operator delete(m_blocks);
            m_blocks = next;
        }
    }
    ZBXMLArena(const ZBXMLArena&) = delete;
    ZBXMLArena& operator=(const ZBXMLArena&) = delete;

    // Room in the blocks (also after sealing, for the parser's own use).
    void* Take(size_t n, size_t align)
    {
        uintptr_t at = (reinterpret_cast<uintptr_t>(m_cur) + (align - 1)) & ~uintptr_t(align - 1);
        if (at + n > reinterpret_cast<uintptr_t>(m_end)) {
            Grow(n + align);
            at = (reinterpret_cast<uintptr_t>(m_cur) + (align - 1)) & ~uintptr_t(align - 1);
        }
        m_cur = reinterpret_cast<char*>(at + n);
        return reinterpret_cast<void*>(at);
    }
    // After the parse, room is taken only for strings a reader decodes or
    // a change sets, a little at a time: blocks no longer double.
    void Seal()
    {
        m_sealed = true;
        m_nextBlock = kSealedBlock;
    }

private:
    struct Block
    {
        Block* next;
        size_t size; // bytes after the header
    };

    void Grow(size_t atLeast)
    {
        size_t size = m_nextBlock > atLeast ? m_nextBlock : atLeast;
        Block* b = static_cast<Block*>(::operator new(sizeof(Block) + size));
        b->next = m_blocks;
        b->size = size;
        m_blocks = b;
        m_cur = reinterpret_cast<char*>(b + 1);
        m_end = m_cur + size;
        m_nextBlock = m_sealed ? kSealedBlock : size * 2;
    }
    bool Holds(const void* p) const
    {
        for (const Block* b = m_blocks; b; b = b->next)
            if (p >= static_cast<const void*>(b + 1) &&
                p < static_cast<const void*>(reinterpret_cast<const char*>(b + 1) + b->size))
                return true;
        return false;
    }

    void* do_allocate(size_t n, size_t align) override
    {
        if (m_sealed)
            return ::operator new(n);
        return Take(n, align);
    }
    void do_deallocate(void* p, size_t, size_t) override
    {
        if (!Holds(p))
            ::operator delete(p);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }

    static constexpr size_t kSealedBlock = 16384;

    Block* m_blocks = nullptr;
    char* m_cur = nullptr;
    char* m_end = nullptr;
    size_t m_nextBlock;
    bool m_sealed = false;
};

// A string of a parsed node: decoded from the text, or set by a change.
// It lives in the arena; the document destroys it.
struct ZBXMLString
{
    std::u16string s;
    ZBXMLString* next;
};

struct ZBXMLDocument
{
    explicit ZBXMLDocument(size_t firstBlock) : arena(firstBlock) {}
    ~ZBXMLDocument()
    {
        for (ZBXMLString* s = strings; s; s = s->next)
            s->~ZBXMLString();
    }
    ZBXMLDocument(const ZBXMLDocument&) = delete;
    ZBXMLDocument& operator=(const ZBXMLDocument&) = delete;

    // A new empty string in the arena, to be freed with the document. The
    // lock is held, or the parse is running.
    std::u16string* NewString()
    {
        void* at = arena.Take(sizeof(ZBXMLString), alignof(ZBXMLString));
        ZBXMLString* str = new (at) ZBXMLString{std::u16string(), strings};
        strings = str;
        return &str->s;
    }

    ZBXMLArena arena;
    bool utf8 = false;
    ZBXMLString* strings = nullptr;
    // Taken while a node decodes its text or sets a string.
    std::mutex lock;
    // A node from the heap hangs in the tree, or an element of the arena
    // holds memory of its own (an attribute index): freeing the document
    // must then visit the tree.
    bool held = false;
};

namespace xmltext {

// One character of UTF-8 text as Utf8ToUtf16 reads it: the code point and
// the bytes it takes; U+FFFD for one byte when the sequence is malformed.
struct Utf8Char
{
    uint32_t cp;
    size_t len;
};

inline Utf8Char ReadUtf8(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = *p;
    uint32_t cp;
    size_t len;
    if (c < 0x80)
        return {c, 1};
    if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        len = 2;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        len = 3;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        len = 4;
    } else {
        return {0xFFFD, 1};
    }
    if (static_cast<size_t>(end - p) < len)
        return {0xFFFD, 1};
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return {0xFFFD, 1};
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, len};
}

inline void AppendCodePoint(std::u16string& out, uint32_t cp)
{
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

struct AsciiClass
{
    bool name[128];
    bool space[128];
    constexpr AsciiClass() : name(), space()
    {
        for (int c = 0; c < 128; ++c) {
            name[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '.' || c == ':' || c == '_';
            space[c] = c == ' ' || (c >= 0x09 && c <= 0x0D);
        }
    }
};
inline constexpr AsciiClass kAscii;

inline unsigned Unit(char c)
{
    return static_cast<unsigned char>(c);
}
inline unsigned Unit(char16_t c)
{
    return c;
}

// Appends well-formed text (a name) as UTF-16.
template <class Ch> void AppendPlain(std::u16string& out, const Ch* b, const Ch* e)
{
    if constexpr (sizeof(Ch) == 1) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(e - b));
        char16_t* o = out.data() + at;
        const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
        const unsigned char* qe = reinterpret_cast<const unsigned char*>(e);
        while (q < qe) {
            if (*q < 0x80) {
                *o++ = *q++;
                continue;
            }
            Utf8Char u = ReadUtf8(q, qe);
            if (u.cp > 0xFFFF) {
                uint32_t v = u.cp - 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (v >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            } else {
                *o++ = static_cast<char16_t>(u.cp);
            }
            q += u.len;
        }
        out.resize(static_cast<size_t>(o - out.data()));
    } else {
        out.append(b, e);
    }
}

// Whether the character at q is white space by the wide-character class;
// `len` gets its length.
template <class Ch> bool SpaceAt(const Ch* q, const Ch* e, size_t& len, uint32_t& cp)
{
    const unsigned c = Unit(*q);
    len = 1;
    cp = c;
    if (c < 0x80)
        return kAscii.space[c];
    if constexpr (sizeof(Ch) == 1) {
        Utf8Char u =
            ReadUtf8(reinterpret_cast<const unsigned char*>(q), reinterpret_cast<const unsigned char*>(e));
        cp = u.cp;
        len = u.len;
        return cp <= 0xFFFF && xmlchar::IsSpace(static_cast<char16_t>(cp));
    } else {
        return xmlchar::IsSpace(static_cast<char16_t>(c));
    }
}

// Whether [b, e) is all white space (decodes to nothing).
template <class Ch> bool AllSpace(const Ch* b, const Ch* e)
{
    for (const Ch* q = b; q < e;) {
        size_t len;
        uint32_t cp;
        if (!SpaceAt(q, e, len, cp))
            return false;
        q += len;
    }
    return true;
}

// Whether every character reference of [b, e) is one the reader takes: a
// "&#" must be followed by decimal digits and ";", and name a code point
// from 1 to U+10FFFF. This is the only way decoding can fail.
template <class Ch> bool ReferencesValid(const Ch* b, const Ch* e)
{
    const Ch* q = b;
    while (true) {
        if constexpr (sizeof(Ch) == 1)
            q = static_cast<const Ch*>(std::memchr(q, '&', static_cast<size_t>(e - q)));
        else
            q = std::char_traits<char16_t>::find(q, static_cast<size_t>(e - q), u'&');
        if (!q)
            return true;
        const Ch* r = q + 1;
        if (r >= e || Unit(*r) != u'#') {
            q = r;
            continue;
        }
        ++r;
        if (r >= e || Unit(*r) < u'0' || Unit(*r) > u'9')
            return false;
        uint32_t v = 0;
        while (r < e && Unit(*r) >= u'0' && Unit(*r) <= u'9') {
            if (v <= 0x10FFFF)
                v = v * 10 + static_cast<uint32_t>(Unit(*r) - u'0');
            ++r;
        }
        if (r >= e || Unit(*r) != u';' || v == 0 || v > 0x10FFFF)
            return false;
        q = r + 1;
    }
}

// Decodes [b, e) (checked by ReferencesValid) and appends it to `out`:
// white space dropped at the start and folded to one space elsewhere,
// entities and references replaced.
template <class Ch> void Decode(const Ch* b, const Ch* e, std::u16string& out)
{
    bool started = false; // something kept from this run
    bool pendingSpace = false;
    for (const Ch* q = b; q < e;) {
        size_t len;
        uint32_t cp;
        if (SpaceAt(q, e, len, cp)) {
            pendingSpace = started;
            q += len;
            continue;
        }
        if (pendingSpace) {
            out.push_back(u' ');
            pendingSpace = false;
        }
        started = true;
        const unsigned c = Unit(*q);
        if (c != u'&') {
            if constexpr (sizeof(Ch) == 1) {
                if (c >= 0x80) {
                    AppendCodePoint(out, cp);
                    q += len;
                    continue;
                }
                // Copy the run of plain ASCII characters in one go.
                const Ch* r = q + 1;
                while (r < e && Unit(*r) < 0x80 && Unit(*r) != u'&' && !kAscii.space[Unit(*r)])
                    ++r;
                AppendPlain(out, q, r);
                q = r;
            } else {
                const Ch* r = q + 1;
                while (r < e && *r != u'&' && !xmlchar::IsSpace(*r))
                    ++r;
                out.append(q, r);
                q = r;
            }
            continue;
        }
        const Ch* r = q + 1;
        if (r < e && Unit(*r) == u'#') {
            ++r;
            uint32_t v = 0;
            while (r < e && Unit(*r) >= u'0' && Unit(*r) <= u'9') {
                if (v <= 0x10FFFF)
                    v = v * 10 + static_cast<uint32_t>(Unit(*r) - u'0');
                ++r;
            }
            AppendCodePoint(out, v);
            q = r + 1; // past the ';' that ReferencesValid saw
            continue;
        }
        struct Entity
        {
            std::u16string_view name; // without '&'
            char16_t value;
        };
        static constexpr Entity kEntities[] = {
            {u"amp;", u'&'},  {u"lt;", u'<'},    {u"gt;", u'>'},
            {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", u' '},
        };
        bool matched = false;
        for (const Entity& ent : kEntities) {
            if (static_cast<size_t>(e - r) < ent.name.size())
                continue;
            size_t i = 0;
            // The entity names are ASCII, and no other character folds to
            // one of their letters, so a byte of UTF-8 compares as its
            // character would.
            while (i < ent.name.size() && ToLower(static_cast<char16_t>(Unit(r[i]))) == ent.name[i])
                ++i;
            if (i == ent.name.size()) {
                out.push_back(ent.value);
                q = r + ent.name.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            out.push_back(u'&');
            q = r;
        }
    }
    if (pendingSpace)
        out.push_back(u' ');
}

// Two names (well-formed text) equal without regard to case.
template <class Ch> bool NamesEqualIgnoringCase(const Ch* a, size_t an, const Ch* b, size_t bn)
{
    if constexpr (sizeof(Ch) == 1) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
        const unsigned char* pe = p + an;
        const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
        const unsigned char* qe = q + bn;
        // ASCII on both sides, the common case, byte by byte.
        while (p < pe && q < qe && *p < 0x80 && *q < 0x80) {
            unsigned x = *p, y = *q;
            if (x != y && (x | 0x20) != (y | 0x20))
                return false;
            if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z'))
                return false;
            ++p;
            ++q;
        }
        while (p < pe && q < qe) {
            Utf8Char x = ReadUtf8(p, pe), y = ReadUtf8(q, qe);
            if (x.cp != y.cp && ToLower(static_cast<char16_t>(x.cp)) != ToLower(static_cast<char16_t>(y.cp)))
                return false;
            p += x.len;
            q += y.len;
        }
        return p == pe && q == qe;
    } else {
        if (an != bn)
            return false;
        for (size_t i = 0; i < an; ++i)
            if (a[i] != b[i] && ToLower(a[i]) != ToLower(b[i]))
                return false;
        return true;
    }
}

} // namespace xmltext
} // namespace vel
