#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <qel_package/error.hpp>

#include "lib/fail.hpp"

namespace qel_package::detail {

// The first UTF-8 error in bytes, or empty when they are all valid. Overlong forms,
// surrogates and code points above U+10FFFF are errors.
std::optional<PackageError::Utf8> find_utf8_error(std::span<const std::uint8_t> bytes) noexcept;

// A Utf8 error when text is not valid UTF-8.
[[nodiscard]] inline Status check_utf8(std::string_view text) {
  if (auto error = find_utf8_error(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    return tl::unexpected<PackageError>(*error);
  }
  return {};
}

}  // namespace qel_package::detail
