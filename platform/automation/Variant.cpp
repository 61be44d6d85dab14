/*
 * Coerces a Variant to each declared parameter kind. Integers are read from text through
 * ParseWhole, and UTF-16 text is first narrowed by AsciiOf. Booleans read from text try the words
 * first and then the integer path, and ToUInt reuses ToInt's bits. Each failure is a nullopt,
 * which the dispatch table reports as a type mismatch.
 */
#include "Variant.h"

#include "platform/base/Strings.h"

#include <charconv>

namespace vel::automation {

namespace {

// Accepts only a whole decimal number, with optional surrounding spaces or tabs and one leading
// sign. " +42\t" gives 42, while "4.5" and "12abc" fail because from_chars must use up every
// remaining character. Empty or blank text also fails.
std::optional<int64_t> ParseWhole(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    if (s.empty())
        return std::nullopt;
    if (s.front() == '+')
        s.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Any code unit above 0x7F fails the whole text, so non-ASCII characters never reach the parser.
std::optional<std::string> AsciiOf(const std::u16string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c > 0x7f)
            return std::nullopt;
        out.push_back(char(c));
    }
    return out;
}

} // namespace

std::optional<int32_t> Variant::ToInt() const
{
    std::optional<int64_t> v;
    switch (Type()) {
    case VarType::Empty:
        return std::nullopt;
    case VarType::Int:
        return *AsInt();
    case VarType::Bool:
        return *AsBool() ? -1 : 0;
    case VarType::Str16:
        if (auto ascii = AsciiOf(*AsStr16()))
            v = ParseWhole(*ascii);
        break;
    case VarType::Str8:
        v = ParseWhole(*AsStr8());
        break;
    }
    // Scripts have no unsigned type: accept the whole 32-bit range, either sign.
    if (!v || *v < INT32_MIN || *v > int64_t(UINT32_MAX))
        return std::nullopt;
    // Values from 2^31 to 2^32-1 keep their bits: "4294967295" becomes -1, while "4294967296" was
    // refused above.
    return int32_t(uint32_t(*v));
}

std::optional<uint32_t> Variant::ToUInt() const
{
    auto v = ToInt();
    if (!v)
        return std::nullopt;
    // This is the same bit pattern read as unsigned, so "-1" arrives as 4294967295.
    return uint32_t(*v);
}

std::optional<bool> Variant::ToBool() const
{
    switch (Type()) {
    case VarType::Empty:
        return std::nullopt;
    case VarType::Bool:
        return *AsBool();
    case VarType::Int:
        return *AsInt() != 0;
    case VarType::Str16:
    case VarType::Str8: {
        auto s = ToStr8();
        // Only these two spellings of each word are recognised. "TRUE" falls through to ToInt,
        // fails there and is a mismatch, while "0" gives false and "-1" gives true.
        if (*s == "true" || *s == "True")
            return true;
        if (*s == "false" || *s == "False")
            return false;
        if (auto n = ToInt())
            return *n != 0;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<std::u16string> Variant::ToStr16() const
{
    switch (Type()) {
    case VarType::Empty:
        return std::nullopt;
    case VarType::Int:
        return U16(std::to_string(*AsInt()));
    case VarType::Bool:
        return *AsBool() ? u"true" : u"false";
    case VarType::Str16:
        return *AsStr16();
    case VarType::Str8:
        return AnsiToUtf16(*AsStr8());
    }
    return std::nullopt;
}

std::optional<std::string> Variant::ToStr8() const
{
    switch (Type()) {
    case VarType::Empty:
        return std::nullopt;
    case VarType::Int:
        return std::to_string(*AsInt());
    case VarType::Bool:
        return std::string(*AsBool() ? "true" : "false");
    case VarType::Str16:
        return Utf16ToAnsi(*AsStr16());
    case VarType::Str8:
        return *AsStr8();
    }
    return std::nullopt;
}

} // namespace vel::automation
