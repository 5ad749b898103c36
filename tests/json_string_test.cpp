/*
 * Checks that append_json_string writes a JSON string literal after whatever a std::string or
 * fmt::memory_buffer already holds, escaping only quotes, backslashes and control bytes below
 * 0x20.
 */
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <qel_package/json_string.hpp>

namespace qel_package {
namespace {

struct JsonStringCase {
  std::string_view text;
  std::string_view json;
};

TEST(JsonString, EscapesQuotesBackslashesAndControlCharactersOnly) {
  using namespace std::string_view_literals;
  const JsonStringCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f"sv, R"("\u0001\u001f")"},
      {"\0"sv, R"("\u0000")"},
      {"\x7f \xc3\xa9 \xf0\x9f\x98\x80", "\"\x7f \xc3\xa9 \xf0\x9f\x98\x80\""},  // as they are
  };
  for (const JsonStringCase& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    std::string text = "[";  // appended after what is there
    append_json_string(text, c.text);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(std::string_view(text).substr(1), c.json);
    // The buffer starts empty, so its whole content must equal the literal alone.
    fmt::memory_buffer buffer;
    append_json_string(buffer, c.text);
    EXPECT_EQ(fmt::to_string(buffer), c.json);
  }
}

}  // namespace
}  // namespace qel_package
