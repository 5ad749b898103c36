#pragma once

#include <string_view>

#include <fmt/format.h>

// Text as a JSON string, for the renderings that write JSON.
namespace qel_package::profile::detail {

// Appends text as a quoted JSON string. Texts are valid UTF-8, so only quotes, backslashes and
// control characters need escapes.
inline void append_json_string(fmt::memory_buffer& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (const auto byte = static_cast<unsigned char>(c); byte < 0x20) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace qel_package::profile::detail
