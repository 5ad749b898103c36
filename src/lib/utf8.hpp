#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include <qel_package/error.hpp>

#include "lib/fail.hpp"

namespace qel_package::detail {

// The first UTF-8 error in bytes, or empty when they are all valid. Overlong forms,
// surrogates and code points above U+10FFFF are errors.
std::optional<PackageError::Utf8> find_utf8_error(std::span<const std::uint8_t> bytes) noexcept;

// True when every byte of text is ASCII, as in most texts, which then need no decoding. Words
// are read whole, the last one overlapping the one before, so that a short text costs a few
// loads.
inline bool is_ascii(std::string_view text) noexcept {
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  const auto load = [bytes]<class Word>(std::size_t position, Word word) {
    std::memcpy(&word, bytes + position, sizeof(word));
    return std::uint64_t{word};
  };
  std::uint64_t bits = 0;
  if (size >= 8) {
    for (std::size_t position = 0; size - position > 8; position += 8) {
      bits |= load(position, std::uint64_t{});
    }
    bits |= load(size - 8, std::uint64_t{});
  } else if (size >= 4) {
    bits = load(0, std::uint32_t{}) | load(size - 4, std::uint32_t{});
  } else {
    for (std::size_t position = 0; position < size; ++position) {
      bits |= static_cast<std::uint8_t>(bytes[position]);
    }
  }
  return (bits & HIGH_BITS) == 0;
}

// A Utf8 error when text is not valid UTF-8.
[[nodiscard]] inline Status check_utf8(std::string_view text) {
  if (is_ascii(text)) {
    return {};
  }
  if (auto error = find_utf8_error(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    return tl::unexpected<PackageError>(*error);
  }
  return {};
}

}  // namespace qel_package::detail
