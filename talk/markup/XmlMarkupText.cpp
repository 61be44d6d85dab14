// XmlMarkup: escaping and unescaping text (entity and numeric character
// references, in the build's character set) and whole files (reading,
// writing and the encoding on disk).

#include "XmlMarkupInternal.h"

#include "platform/fs/WinPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace vel {

namespace {

// ---- numeric character references ----------------------------------------

// Appends the character with code point v; false when this build cannot
// represent it (the reference then stays as written).
[[maybe_unused]] inline bool AppendCodePoint(std::u16string& out, uint32_t v)
{
    // Code 0, the surrogate range and anything above U+10FFFF are refused, so the reference is
    // kept as written.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
        return false;
    if (v < 0x10000) {
        out.push_back(char16_t(v));
    } else {
        // Above U+FFFF a surrogate pair is written: 0x1F600 less 0x10000 is 0xF600, giving 0xD800
        // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        v -= 0x10000;
        out.push_back(char16_t(0xD800 + (v >> 10)));
        out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    }
    return true;
}

// The 8-bit build keeps its text in the ANSI code page, so the character is
// written in that code page (UTF-8 when the code page is 65001).
[[maybe_unused]] inline bool AppendCodePoint(std::string& out, uint32_t v)
{
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
        return false;
    // ASCII goes in as one byte without a conversion.
    if (v < 0x80) {
        out.push_back(char(v));
        return true;
    }
    std::u16string wide;
    AppendCodePoint(wide, v);
    int cp = AnsiCodePage();
    std::string bytes = Utf16ToCodePage(cp, wide);
    // The character is converted through UTF-16 into the code page and back; if the round trip
    // does not give the same UTF-16, the code page cannot hold it exactly.
    if (bytes.empty() || CodePageToUtf16(cp, bytes) != wide)
        return false; // not in the code page: keep the reference
    out += bytes;
    return true;
}

// ---- host files ------------------------------------------------------------

[[maybe_unused]] inline std::string HostPathOf(std::string_view ansiPath)
{
    // An ANSI path is widened to UTF-16 before fs::ToHost; callers take an empty result as a
    // missing file.
    return fs::ToHost(AnsiToUtf16(ansiPath));
}
[[maybe_unused]] inline std::string HostPathOf(std::u16string_view path)
{
    return fs::ToHost(path);
}

// Report texts are optional: a null pointer skips them, and the 16-bit build widens the text as
// UTF-8.
[[maybe_unused]] inline void SetReport(std::string* report, const std::string& ascii)
{
    if (report)
        *report = ascii;
}
[[maybe_unused]] inline void SetReport(std::u16string* report, const std::string& ascii)
{
    if (report)
        *report = Utf8ToUtf16(ascii);
}

std::string ErrorTextOf(int err)
{
    return std::strerror(err);
}

// File bytes to document text: unchanged in the 8-bit build.
[[maybe_unused]] inline void DecodeFile(const std::string& bytes, std::string& out)
{
    out = bytes;
}
[[maybe_unused]] inline void DecodeFile(const std::string& bytes, std::u16string& out)
{
    // Bytes FF FE mark UTF-16 little-endian: each following pair is read low byte first, so FF FE
    // 41 00 gives "A", and an odd last byte is dropped.
    if (bytes.size() >= 2 && Code(bytes[0]) == 0xFF && Code(bytes[1]) == 0xFE) {
        out.clear();
        out.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out.push_back(char16_t(Code(bytes[i]) | (Code(bytes[i + 1]) << 8)));
        return;
    }
    std::string_view v(bytes);
    // Otherwise a leading UTF-8 byte-order mark is dropped and the rest is read as UTF-8.
    if (v.size() >= 3 && Code(v[0]) == 0xEF && Code(v[1]) == 0xBB && Code(v[2]) == 0xBF)
        v.remove_prefix(3);
    out = Utf8ToUtf16(v);
}

// The 8-bit build saves the document bytes as they are; the 16-bit build saves UTF-8 without a
// byte-order mark.
[[maybe_unused]] inline std::string EncodeFile(const std::string& doc)
{
    return doc;
}
[[maybe_unused]] inline std::string EncodeFile(const std::u16string& doc)
{
    return Utf16ToUtf8(doc);
}

} // namespace

// ---- entities ------------------------------------------------------------------

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::EscapeText(StringView text, int options)
{
    String out;
    try {
        // Room for about a tenth more plus a few characters, since escapes lengthen the text.
        out.reserve(text.size() + text.size() / 10 + 7);
        for (size_t i = 0; i < text.size();) {
            // A character that takes more than one code unit is copied whole, so none of its units
            // is matched as '<' or '&'.
            const size_t n = CharLen(text.data() + i, text.size() - i);
            if (n > 1) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            const Ch c = text[i];
            switch (Code(c)) {
            case '<':
                out += Ascii<Ch>("&lt;");
                break;
            case '>':
                out += Ascii<Ch>("&gt;");
                break;
            // Quotes are escaped only for attribute values.
            case '\'':
                if (options & kEscapeAttribute)
                    out += Ascii<Ch>("&apos;");
                else
                    out += c;
                break;
            case '"':
                if (options & kEscapeAttribute)
                    out += Ascii<Ch>("&quot;");
                else
                    out += c;
                break;
            case '&': {
                // With kEscapeKeepReferences a complete reference stays: "&amp;" and "&#65;" are
                // copied, while "&x y" has no ';' after the name and becomes "&amp;x y".
                if (options & kEscapeKeepReferences) {
                    // "&" name-start name-chars* ";" is already a reference.
                    size_t j = i + 1;
                    if (j < text.size() && (IsNameStart(text[j]) || text[j] == Ch('#'))) {
                        j = Step(text, j);
                        while (j < text.size() &&
                               (IsAsciiLetter(text[j]) || IsDigit(text[j]) || text[j] == Ch('_') ||
                                text[j] == Ch(':') || text[j] == Ch('-') || text[j] == Ch('.') ||
                                Code(text[j]) > 127))
                            j = Step(text, j);
                        if (j < text.size() && text[j] == Ch(';')) {
                            out.append(text.substr(i, j + 1 - i));
                            i = j + 1;
                            continue;
                        }
                    }
                }
                out += Ascii<Ch>("&amp;");
                break;
            }
            default:
                out += c;
                break;
            }
            ++i;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory returns an empty string, the same as for empty input.
        return {};
    }
    return out;
}

template <class Ch> typename XmlMarkupT<Ch>::String XmlMarkupT<Ch>::UnescapeText(StringView text)
{
    // Only these five entities are known by name; any other "&name;" is kept as written.
    static const struct
    {
        std::string_view ref;
        char c;
    } kNamed[] = {{"&lt;", '<'}, {"&amp;", '&'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    String out;
    try {
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            // Text other than '&' is copied a whole character at a time.
            if (text[i] != Ch('&')) {
                const size_t n = CharLen(text.data() + i, text.size() - i);
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            bool done = false;
            for (const auto& named : kNamed)
                if (StartsWithAscii(text, i, named.ref)) {
                    out += Ch(named.c);
                    i += named.ref.size();
                    done = true;
                    break;
                }
            if (!done && i + 1 < text.size() && text[i + 1] == Ch('#')) {
                // "&#" up to seven decimal digits ";" or "&#x" hex digits ";".
                size_t j = i + 2;
                // Only a lowercase 'x' starts the hex form.
                const bool hex = j < text.size() && text[j] == Ch('x');
                if (hex)
                    ++j;
                const size_t digitsBegin = j;
                // Seven decimal or six hex digits reach 1114111 = 0x10FFFF, and the cap also keeps
                // v far below uint32_t overflow.
                const size_t maxDigits = hex ? 6 : 7;
                uint32_t v = 0;
                while (j < text.size() && j - digitsBegin < maxDigits) {
                    unsigned u = Code(text[j]);
                    int digit = -1;
                    if (u >= '0' && u <= '9')
                        digit = int(u - '0');
                    else if (hex && u >= 'a' && u <= 'f')
                        digit = int(u - 'a' + 10);
                    else if (hex && u >= 'A' && u <= 'F')
                        digit = int(u - 'A' + 10);
                    if (digit < 0)
                        break;
                    v = v * (hex ? 16 : 10) + uint32_t(digit);
                    ++j;
                }
                // The reference is replaced only with at least one digit, a closing ';' and a
                // character this build can hold: "&#65;" gives "A", while "&#xD800;" or "&#65"
                // keep their '&', and scanning goes on after it.
                if (j > digitsBegin && j < text.size() && text[j] == Ch(';') && AppendCodePoint(out, v)) {
                    i = j + 1;
                    done = true;
                }
            }
            if (!done) {
                out += text[i];
                ++i;
            }
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

// ---- files ---------------------------------------------------------------------

template <class Ch> bool XmlMarkupT<Ch>::ReadTextFile(StringView path, String* report)
{
    try {
        // An empty host path is reported as a missing file.
        const std::string host = HostPathOf(path);
        FILE* f = host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
        if (!f) {
            SetReport(report, ErrorTextOf(host.empty() ? ENOENT : errno));
            return false;
        }
        std::string bytes;
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
            // The limit is checked before a chunk is appended, so the text never passes
            // kMaxDocument; the file is then closed and EFBIG reported.
            if (bytes.size() + got > kMaxDocument) {
                std::fclose(f);
                SetReport(report, ErrorTextOf(EFBIG));
                return false;
            }
            bytes.append(buf, got);
        }
        // ferror tells a read error from the end of the file, and errno is taken before fclose can
        // change it.
        const bool failed = std::ferror(f) != 0;
        const int err = errno;
        std::fclose(f);
        if (failed) {
            SetReport(report, ErrorTextOf(err));
            return false;
        }
        String text;
        // The text is decoded and loaded only after the whole file has been read; the report gives
        // the file's byte count.
        DecodeFile(bytes, text);
        LoadText(text);
        SetReport(report, std::to_string(bytes.size()) + " bytes");
        return true;
    } catch (const std::bad_alloc&) {
        SetReport(report, ErrorTextOf(ENOMEM));
        return false;
    }
}

template <class Ch> bool XmlMarkupT<Ch>::WriteTextFile(StringView path, String* report) const
{
    try {
        const std::string host = HostPathOf(path);
        // Opening with "wb" empties an existing file before anything is written.
        FILE* f = host.empty() ? nullptr : std::fopen(host.c_str(), "wb");
        if (!f) {
            SetReport(report, ErrorTextOf(host.empty() ? ENOENT : errno));
            return false;
        }
        const std::string bytes = EncodeFile(m_doc);
        const size_t put = std::fwrite(bytes.data(), 1, bytes.size(), f);
        // errno is saved right after fwrite; a failing fclose, which flushes buffered bytes,
        // replaces it only when the write itself succeeded, so the first error is the one
        // reported.
        int err = errno;
        bool ok = put == bytes.size();
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            SetReport(report, ErrorTextOf(err));
            return false;
        }
        SetReport(report, std::to_string(bytes.size()) + " bytes");
        return true;
    } catch (const std::bad_alloc&) {
        SetReport(report, ErrorTextOf(ENOMEM));
        return false;
    }
}

// XmlMarkup.cpp instantiates the class for this build; that covers only the
// members defined there, so the ones defined here are instantiated here.
using Markup = XmlMarkupT<VEL_MARKUP_CHAR>;
template Markup::String Markup::EscapeText(StringView, int);
template Markup::String Markup::UnescapeText(StringView);
template bool Markup::ReadTextFile(StringView, String*);
template bool Markup::WriteTextFile(StringView, String*) const;

} // namespace vel
