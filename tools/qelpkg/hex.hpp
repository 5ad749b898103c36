#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

// Byte data as the JSON forms carry it: two hexadecimal digits per byte.
namespace qelpkg {

// Lower-case digits, no separators.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Appends the lower-case digits of bytes to out.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);

// 1 for a character that is no hex digit of either case. Free of branches, so that the
// compiler checks many characters at once.
constexpr std::uint8_t not_hex_digit(unsigned char c) {
  const auto digit = static_cast<std::uint8_t>(c - '0');
  const auto letter = static_cast<std::uint8_t>((c | 0x20) - 'a');
  return static_cast<std::uint8_t>((digit > 9) & (letter > 5));
}

// Accepts digits of either case; otherwise says which character is no hex digit, or that
// the count of digits is odd. A caller that found every character a hex digit (with
// not_hex_digit) as it read the text says so in all_digits, and only the count is checked.
tl::expected<void, std::string> check_hex(std::string_view text, bool all_digits = false);

// The bytes of text, which check_hex accepts, into bytes of text.size() / 2.
void decode_hex(std::string_view text, std::span<std::uint8_t> bytes);

}  // namespace qelpkg
