#include "hex.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "read_ahead.hpp"

namespace qelpkg {
namespace {

// Both digits of every byte value, so that each byte costs one table lookup.
constexpr std::array<char, 512> make_digit_pairs() {
  constexpr std::string_view digits = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t value = 0; value < 256; ++value) {
    pairs[2 * value] = digits[value >> 4];
    pairs[2 * value + 1] = digits[value & 0xF];
  }
  return pairs;
}

constexpr std::array<char, 512> DIGIT_PAIRS = make_digit_pairs();

// The value of a hex digit: digits have bit 6 clear, letters of either case set it and hold
// 1 to 6 in their low four bits.
constexpr unsigned digit_value(unsigned char c) { return (c & 0xFU) + 9 * (c >> 6); }

// The position of the first character of text that is no hex digit, or its size. Data runs
// to hundreds of kilobytes of digits, so whole blocks are checked first.
std::size_t hex_digits_end(std::string_view text) {
  constexpr std::size_t BLOCK = 64;
  const auto* const characters = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t position = 0;
  for (; text.size() - position >= BLOCK; position += BLOCK) {
    std::uint8_t found = 0;
    for (std::size_t k = 0; k < BLOCK; ++k) {
      found |= not_hex_digit(characters[position + k]);
    }
    if (found != 0) {
      break;
    }
  }
  while (position < text.size() && not_hex_digit(characters[position]) == 0) {
    ++position;
  }
  return position;
}

}  // namespace

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* text = out.data() + start;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = DIGIT_PAIRS[2 * bytes[i]];
    text[2 * i + 1] = DIGIT_PAIRS[2 * bytes[i] + 1];
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  append_hex(text, bytes);
  return text;
}

tl::expected<void, std::string> check_hex(std::string_view text, bool all_digits) {
  // The first character that is no digit is named before an odd count.
  if (const std::size_t end = all_digits ? text.size() : hex_digits_end(text); end != text.size()) {
    return tl::unexpected(
        fmt::format("character {} of the hex data, '{}', is not a hex digit", end + 1, text[end]));
  }
  if (text.size() % 2 != 0) {
    return tl::unexpected(
        fmt::format("expected an even number of hex digits, got {}", text.size()));
  }
  return {};
}

void decode_hex(std::string_view text, std::span<std::uint8_t> bytes) {
  const auto* const digits = reinterpret_cast<const unsigned char*>(text.data());
  constexpr std::size_t BLOCK_BYTES = READ_AHEAD_BLOCK / 2;
  for (std::size_t block = 0; block < bytes.size(); block += BLOCK_BYTES) {
    read_ahead(text, 2 * block);
    const std::size_t end = std::min(bytes.size(), block + BLOCK_BYTES);
    for (std::size_t i = block; i < end; ++i) {
      bytes[i] = static_cast<std::uint8_t>(digit_value(digits[2 * i]) << 4 |
                                           digit_value(digits[2 * i + 1]));
    }
  }
}

}  // namespace qelpkg
