#pragma once
// What the markup class's own sources (XmlMarkup.cpp, XmlMarkupNavigate.cpp,
// XmlMarkupBuild.cpp, XmlMarkupText.cpp) share and nobody else uses: the
// character helpers of the build's character type, the size limit and the
// tokenizer's token. Each source is built once per character type.

#include "XmlMarkup.h"

#include "platform/base/Strings.h"

#include <climits>
#include <string>

#ifndef VEL_MARKUP_CHAR
#error "The XmlMarkup sources are built once per character type: define VEL_MARKUP_CHAR (char or char16_t)"
#endif

namespace vel {

namespace {

// Runs to the end of the text (still open when the text ended).
constexpr uint32_t kFlagUnended = 0x1000000;

[[maybe_unused]] inline unsigned Code(char c)
{
    return static_cast<unsigned char>(c);
}
[[maybe_unused]] inline unsigned Code(char16_t c)
{
    return c;
}

template <class Ch> std::basic_string<Ch> Ascii(std::string_view s)
{
    return std::basic_string<Ch>(s.begin(), s.end());
}

template <class Ch> std::basic_string<Ch> Number(long long v)
{
    return Ascii<Ch>(std::to_string(v));
}

template <class Ch> bool IsSpace(Ch c)
{
    return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\r');
}

template <class Ch> bool IsAsciiLetter(Ch c)
{
    unsigned u = Code(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

template <class Ch> bool IsDigit(Ch c)
{
    unsigned u = Code(c);
    return u >= '0' && u <= '9';
}

template <class Ch> bool IsNameStart(Ch c)
{
    return IsAsciiLetter(c) || c == Ch('_') || c == Ch(':') || Code(c) > 127;
}

// Characters that end a tag name.
template <class Ch> bool EndsName(Ch c)
{
    switch (Code(c)) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '<':
    case '>':
    case '=':
    case '\\':
    case '/':
    case '?':
    case '!':
        return true;
    default:
        return false;
    }
}

// ---- multibyte stepping (8-bit build) -------------------------------------

// How the ANSI code page groups bytes into characters. A lead byte only
// pairs with a byte that is a valid trail byte, so a stray lead byte never
// swallows the '<' or '&' after it.
struct CodePageBytes
{
    enum Kind
    {
        Single,
        DoubleByte,
        Utf8
    } kind = Single;
    bool gb18030 = false;
    bool lead[256] = {};
    bool trail[256] = {};
};

const CodePageBytes& AnsiBytes()
{
    static const CodePageBytes table = [] {
        CodePageBytes t;
        int cp = AnsiCodePage();
        auto range = [](bool* set, int lo, int hi) {
            for (int i = lo; i <= hi; ++i)
                set[i] = true;
        };
        switch (cp) {
        case 936:   // GBK
        case 54936: // GB18030
            t.kind = CodePageBytes::DoubleByte;
            t.gb18030 = cp == 54936;
            range(t.lead, 0x81, 0xFE);
            range(t.trail, 0x40, 0xFE);
            t.trail[0x7F] = false;
            break;
        case 950: // Big5
            t.kind = CodePageBytes::DoubleByte;
            range(t.lead, 0x81, 0xFE);
            range(t.trail, 0x40, 0x7E);
            range(t.trail, 0xA1, 0xFE);
            break;
        case 949: // Unified Hangul
            t.kind = CodePageBytes::DoubleByte;
            range(t.lead, 0x81, 0xFE);
            range(t.trail, 0x41, 0x5A);
            range(t.trail, 0x61, 0x7A);
            range(t.trail, 0x81, 0xFE);
            break;
        case 932: // Shift-JIS
            t.kind = CodePageBytes::DoubleByte;
            range(t.lead, 0x81, 0x9F);
            range(t.lead, 0xE0, 0xFC);
            range(t.trail, 0x40, 0xFC);
            t.trail[0x7F] = false;
            break;
        case 65001:
            t.kind = CodePageBytes::Utf8;
            break;
        default:
            break;
        }
        return t;
    }();
    return table;
}

// Length of the character that starts at p (remain >= 1 bytes available).
[[maybe_unused]] inline size_t CharLen(const char* p, size_t remain)
{
    unsigned c = Code(*p);
    if (c < 0x80 || remain < 2)
        return 1;
    const CodePageBytes& t = AnsiBytes();
    switch (t.kind) {
    case CodePageBytes::DoubleByte: {
        if (!t.lead[c])
            return 1;
        unsigned c1 = Code(p[1]);
        if (t.trail[c1])
            return 2;
        if (t.gb18030 && remain >= 4 && c1 >= '0' && c1 <= '9' && t.lead[Code(p[2])] && Code(p[3]) >= '0' &&
            Code(p[3]) <= '9')
            return 4;
        return 1;
    }
    case CodePageBytes::Utf8: {
        size_t n = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        if (n > remain)
            return 1;
        for (size_t i = 1; i < n; ++i)
            if ((Code(p[i]) & 0xC0) != 0x80)
                return 1;
        return n;
    }
    default:
        return 1;
    }
}

[[maybe_unused]] inline size_t CharLen(const char16_t*, size_t)
{
    return 1;
}

template <class Ch> size_t Step(std::basic_string_view<Ch> s, size_t i)
{
    return i + CharLen(s.data() + i, s.size() - i);
}

[[maybe_unused]] inline char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
[[maybe_unused]] inline char16_t Fold(char16_t c)
{
    return ToLower(c);
}

// Compares names character by character; only single-byte characters fold,
// so the bytes of a multibyte character are compared exactly.
template <class Ch> bool EqualNoCase(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size();) {
        size_t n = CharLen(a.data() + i, a.size() - i);
        if (n == 1) {
            if (Fold(a[i]) != Fold(b[i]))
                return false;
        } else if (a.substr(i, n) != b.substr(i, n)) {
            return false;
        }
        i += n;
    }
    return true;
}

// Finds `what` (ASCII) at or after `from`, stepping over whole characters.
template <class Ch> size_t FindAscii(std::basic_string_view<Ch> s, size_t from, std::string_view what)
{
    for (size_t i = from; i < s.size(); i = Step(s, i)) {
        if (s.size() - i < what.size())
            return std::basic_string_view<Ch>::npos;
        bool hit = true;
        for (size_t k = 0; k < what.size(); ++k)
            if (Code(s[i + k]) != Code(what[k])) {
                hit = false;
                break;
            }
        if (hit)
            return i;
    }
    return std::basic_string_view<Ch>::npos;
}

template <class Ch> bool StartsWithAscii(std::basic_string_view<Ch> s, size_t at, std::string_view what)
{
    if (at > s.size() || s.size() - at < what.size())
        return false;
    for (size_t k = 0; k < what.size(); ++k)
        if (Code(s[at + k]) != Code(what[k]))
            return false;
    return true;
}

// True when the rest of s from `at` is a proper prefix of `what` (the text
// ended before a construct could be recognised).
template <class Ch> bool IsCutPrefixOf(std::basic_string_view<Ch> s, size_t at, std::string_view what)
{
    size_t rest = s.size() - at;
    if (rest >= what.size())
        return false;
    for (size_t k = 0; k < rest; ++k)
        if (Code(s[at + k]) != Code(what[k]))
            return false;
    return true;
}

// Tag name scanning: after white space, up to a name terminator.
template <class Ch> std::basic_string_view<Ch> ScanName(std::basic_string_view<Ch> s, size_t p)
{
    while (p < s.size() && IsSpace(s[p]))
        ++p;
    size_t b = p;
    while (p < s.size() && !EndsName(s[p]))
        p = Step(s, p);
    return s.substr(b, p - b);
}

constexpr size_t kMaxDocument = size_t(INT32_MAX) - 1;

} // namespace

// ---- the tokenizer ---------------------------------------------------------

template <class Ch> struct XmlMarkupT<Ch>::Token
{
    int type = kNodeEndOfDocument;
    size_t start = 0;
    size_t end = 0;             // one past the token
    bool empty = false;         // start tag written as an empty-element tag
    const char* what = nullptr; // error tokens: the construct
    bool unterminated = false;  // error tokens: ran off the end (else "Incorrect")
};

} // namespace vel
