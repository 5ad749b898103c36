#include "lib/utf8.hpp"

#include <cstddef>
#include <cstring>

#include <qel_package/utf8.hpp>

namespace qel_package {
namespace detail {
namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The range that the second byte of a sequence must lie in; narrower than a continuation
// byte after E0 and F0 (overlong forms), ED (surrogates) and F4 (above U+10FFFF).
struct SecondByte {
  std::uint8_t low;
  std::uint8_t high;
};

SecondByte second_byte_range(std::uint8_t first) {
  switch (first) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

// Number of bytes of the sequence that starts with first, or 0 for a byte that never
// starts one.
std::size_t sequence_width(std::uint8_t first) {
  if (first < 0x80) {
    return 1;
  }
  if (first >= 0xC2 && first <= 0xDF) {
    return 2;
  }
  if (first >= 0xE0 && first <= 0xEF) {
    return 3;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    return 4;
  }
  return 0;
}

// The width of the well-formed sequence at position, or the error there: the invalid
// sequence is the longest prefix of the sequence that was still valid.
tl::expected<std::size_t, PackageError::Utf8> sequence_at(std::span<const std::uint8_t> bytes,
                                                          std::size_t position) {
  const std::uint8_t first = bytes[position];
  const std::size_t width = sequence_width(first);
  if (width == 0) {
    return tl::unexpected(PackageError::Utf8{position, 1});
  }
  const SecondByte second = second_byte_range(first);
  for (std::size_t k = 1; k < width; ++k) {
    if (position + k >= bytes.size()) {
      return tl::unexpected(PackageError::Utf8{position, std::nullopt});
    }
    const std::uint8_t byte = bytes[position + k];
    const bool valid = k == 1 ? byte >= second.low && byte <= second.high : is_continuation(byte);
    if (!valid) {
      return tl::unexpected(PackageError::Utf8{position, k});
    }
  }
  return width;
}

// Skips whole 8-byte words of ASCII from position on; most texts are all ASCII, and every
// ASCII byte is a complete sequence, so this cannot step over an error.
std::size_t skip_ascii_words(std::span<const std::uint8_t> bytes, std::size_t position) {
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  std::uint64_t word = 0;
  while (bytes.size() - position >= sizeof(word)) {
    std::memcpy(&word, bytes.data() + position, sizeof(word));
    if ((word & HIGH_BITS) != 0) {
      break;
    }
    position += sizeof(word);
  }
  return position;
}

}  // namespace

std::optional<PackageError::Utf8> find_utf8_error(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t position = 0;
  while (true) {
    position = skip_ascii_words(bytes, position);
    while (position < bytes.size() && bytes[position] < 0x80) {
      ++position;
    }
    if (position == bytes.size()) {
      return std::nullopt;
    }
    const auto width = sequence_at(bytes, position);
    if (!width) {
      return width.error();
    }
    position += *width;
  }
}

}  // namespace detail

std::size_t utf8_sequence_length(std::string_view text) noexcept {
  if (text.empty()) {
    return 0;
  }
  return detail::sequence_at(
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0)
      .value_or(0);
}

}  // namespace qel_package
