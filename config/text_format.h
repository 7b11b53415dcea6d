#pragma once
// What the text writer and reader share: which bytes a name may hold, and
// how whole numbers and reals are spelled.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwell::config::text {

// A byte that may stand in a name: ASCII letters, digits, '_', and every
// byte from 0x80 up (names in UTF-8 or a code page).
inline bool IsNameByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

bool IsWritableName(std::string_view name);

// The shortest spelling that reads back to the same 32-bit real, always
// with a '.' or an exponent so that it does not read as a whole number;
// nothing for a NaN, which no spelling gives back.
std::optional<std::string> SpellReal(float value);

// An unquoted value as a whole number (decimal or 0x hexadecimal, within 32
// bits) or a real; nothing when it is neither (the game takes it as a text).
std::optional<std::variant<std::int32_t, float>> ParseNumber(std::string_view spelling);

}  // namespace tarnwell::config::text
