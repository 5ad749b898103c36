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

// The position of the first character of text that is no hex digit, or its size. Data runs
// to hundreds of kilobytes of digits, which this goes through in bulk.
std::size_t hex_digits_end(std::string_view text);

// Accepts digits of either case; otherwise says which character is no hex digit, or that
// the count of digits is odd. A caller that found every character a hex digit (with
// hex_digits_end) as it read the text says so in all_digits, and only the count is checked.
tl::expected<void, std::string> check_hex(std::string_view text, bool all_digits = false);

// The bytes of text, which check_hex accepts, into bytes of text.size() / 2.
void decode_hex(std::string_view text, std::span<std::uint8_t> bytes);

}  // namespace qelpkg
