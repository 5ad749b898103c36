#pragma once

#include <cstddef>
#include <string_view>

namespace qel_package {

// Appends text to out as a JSON string: quotes, backslashes and control characters escaped
// (the short forms where JSON has one), every other byte as it is, since texts are UTF-8.
// Out is a std::string or a fmt::memory_buffer: anything with push_back(char) and
// append(std::string_view).
template <class Out>
void append_json_string(Out& out, std::string_view text) {
  constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
  const auto append = [&out](std::string_view piece) { out.append(piece); };
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        append("\\\"");
        break;
      case '\\':
        append("\\\\");
        break;
      case '\b':
        append("\\b");
        break;
      case '\f':
        append("\\f");
        break;
      case '\n':
        append("\\n");
        break;
      case '\r':
        append("\\r");
        break;
      case '\t':
        append("\\t");
        break;
      default:
        append("\\u00");
        out.push_back(HEX_DIGITS[c >> 4]);
        out.push_back(HEX_DIGITS[c & 0xF]);
    }
  }
  append(text.substr(run));
  out.push_back('"');
}

}  // namespace qel_package
