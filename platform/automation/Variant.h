#pragma once
// The value a script passes to or gets from an automation object: nothing,
// a 32-bit integer, a boolean, a UTF-16 string (what a script's strings are)
// or an 8-bit string of the ANSI code page (what a control's dispatch table
// may take instead). Conversions between the kinds are the ones a scripting
// host makes when a method declares a different parameter type; each one
// either succeeds or reports a type mismatch, never guesses.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vel::automation {

enum class VarType
{
    Empty,
    Int,
    Bool,
    Str16,
    Str8,
};

class Variant
{
public:
    Variant() = default;
    static Variant Int(int32_t v) { return Variant(v); }
    static Variant Bool(bool v) { return Variant(v); }
    static Variant Str(std::u16string s) { return Variant(std::move(s)); }
    static Variant Ansi(std::string s) { return Variant(std::move(s)); }

    VarType Type() const { return VarType(m_value.index()); }
    bool IsEmpty() const { return Type() == VarType::Empty; }

    // Exact readers: the value when it is of that kind.
    const int32_t* AsInt() const { return std::get_if<int32_t>(&m_value); }
    const bool* AsBool() const { return std::get_if<bool>(&m_value); }
    const std::u16string* AsStr16() const { return std::get_if<std::u16string>(&m_value); }
    const std::string* AsStr8() const { return std::get_if<std::string>(&m_value); }

    // Coercions. Integers accept booleans (true is -1, as scripts see it)
    // and decimal text that is a whole number in range; booleans accept
    // integers (non-zero is true) and the texts "true"/"false"; strings
    // accept integers and booleans in their decimal or word form and the
    // other kind of string (through the ANSI code page). Empty coerces to
    // nothing. nullopt: a type mismatch.
    std::optional<int32_t> ToInt() const;
    std::optional<uint32_t> ToUInt() const;
    std::optional<bool> ToBool() const;
    std::optional<std::u16string> ToStr16() const;
    std::optional<std::string> ToStr8() const;

    bool operator==(const Variant&) const = default;

private:
    explicit Variant(int32_t v) : m_value(v) {}
    explicit Variant(bool v) : m_value(v) {}
    explicit Variant(std::u16string s) : m_value(std::move(s)) {}
    explicit Variant(std::string s) : m_value(std::move(s)) {}

    std::variant<std::monostate, int32_t, bool, std::u16string, std::string> m_value;
};

} // namespace vel::automation
