/*
 * Checks that PackageError is a move-only value with two texts per variant: a debug rendering that
 * names the variant and its carried value, and a one-line message() for readers. The rendering
 * helper from the matchers, fmt formatting and spdlog logging must all produce the same debug
 * text, while message() is checked separately. One table of cases feeds both the message test and
 * the formatting test, so each variant goes through both.
 */
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <qel_package/error.hpp>

#include "matchers.hpp"

namespace qel_package {
namespace {

using testing::render;

// Copying is refused at compile time and both moves must be noexcept, so every test below can only
// move an error, never copy it.
static_assert(!std::is_copy_constructible_v<PackageError>);
static_assert(!std::is_copy_assignable_v<PackageError>);
static_assert(std::is_nothrow_move_constructible_v<PackageError>);
static_assert(std::is_nothrow_move_assignable_v<PackageError>);

// Each variant renders as its name with the value in parentheses. Texts are quoted, an absent
// UTF-8 error length shows as none, and a Capnp exception shows its type and description but not
// its file or line. An Io error shows its numeric code together with the system's message.
TEST(PackageError, RendersVariantAndCarriedValue) {
  EXPECT_EQ(render(PackageError::Invalid{"incompatible package header"}),
            "Invalid(\"incompatible package header\")");
  EXPECT_EQ(render(PackageError::SchemaEnum{4}), "SchemaEnum(4)");
  EXPECT_EQ(render(PackageError::Utf8{3, 1}), "Utf8(Utf8Error { valid_up_to: 3, error_len: 1 })");
  EXPECT_EQ(render(PackageError::Utf8{7, std::nullopt}),
            "Utf8(Utf8Error { valid_up_to: 7, error_len: none })");
  EXPECT_EQ(render(PackageError::Capnp{kj::Exception(kj::Exception::Type::FAILED, "file.c++", 1,
                                                     kj::heapString("message is truncated"))}),
            "Capnp(Exception { type: Failed, description: \"message is truncated\" })");
  EXPECT_EQ(render(PackageError::Io{std::make_error_code(std::errc::no_such_file_or_directory)}),
            "Io(IoError { code: 2, message: \"No such file or directory\" })");
}

// Quotes, backslashes and newlines inside the text are escaped in the rendering, so a message
// holding quotes still renders as one unambiguous quoted string.
TEST(PackageError, QuotesMessageTextsWithEscapes) {
  EXPECT_EQ(render(PackageError::Invalid{"a \"b\" \\ c\n"}), "Invalid(\"a \\\"b\\\" \\\\ c\\n\")");
}

TEST(PackageError, MovesAndKeepsItsVariant) {
  PackageError error = PackageError::SchemaEnum{7};
  PackageError moved = std::move(error);
  ASSERT_NE(moved.get_if<PackageError::SchemaEnum>(), nullptr);
  EXPECT_EQ(moved.get_if<PackageError::SchemaEnum>()->value, 7);
  EXPECT_EQ(moved.get_if<PackageError::Invalid>(), nullptr);
  // Index 3 pins SchemaEnum's position among the variant's alternatives; reordering the
  // alternatives changes this number.
  EXPECT_EQ(moved.variant().index(), 3u);

  PackageError capnp = PackageError::Capnp{
      kj::Exception(kj::Exception::Type::FAILED, "file.c++", 1, kj::heapString("first"))};
  // Assigning a new Capnp over an old one replaces the whole exception, as the rendering that
  // follows shows only the second type and description.
  capnp = PackageError::Capnp{
      kj::Exception(kj::Exception::Type::OVERLOADED, "file.c++", 2, kj::heapString("second"))};
  EXPECT_EQ(render(capnp), "Capnp(Exception { type: Overloaded, description: \"second\" })");
  // Move-assigns across alternatives, a Capnp into an error holding SchemaEnum, and the exception
  // must arrive intact.
  moved = std::move(capnp);
  EXPECT_EQ(render(moved), "Capnp(Exception { type: Overloaded, description: \"second\" })");
}

// Wraps a FAILED exception with a fixed file and line, so cases built with it differ only in their
// description.
PackageError capnp_error(const char* description) {
  return PackageError::Capnp{
      kj::Exception(kj::Exception::Type::FAILED, "file.c++", 1, kj::heapString(description))};
}

// One of each variant, with its one-line message.
struct MessageCase {
  // Label shown through SCOPED_TRACE when a case fails.
  const char* name;
  // Builds a fresh error on each use, since a PackageError cannot be copied out of a shared
  // constant table.
  PackageError (*make)();
  // Exact expected text of message().
  std::string message;
};

// Traced through the cases: an Invalid with location tiles[1] yields its text, then " (at
// tiles[1])". A Capnp description of the form "expected <condition>; <text>" keeps only the text
// after the semicolon, prefixed with "not a well-formed message: ". An Io error yields the
// system's message alone.
const MessageCase MESSAGE_CASES[] = {
    {"Invalid: its message, then its location",
     []() -> PackageError {
       return PackageError::Invalid{"duplicate physical tile 3", "tiles[1]"};
     },
     "duplicate physical tile 3 (at tiles[1])"},
    {"Invalid without a location",
     []() -> PackageError { return PackageError::Invalid{"application has no tiles"}; },
     "application has no tiles"},
    {"Capnp: the layer's description", [] { return capnp_error("message is truncated"); },
     "not a well-formed message: message is truncated"},
    {"Capnp: a failed requirement without its source condition",
     [] { return capnp_error("expected segment != nullptr; Message ends prematurely."); },
     "not a well-formed message: Message ends prematurely."},
    {"Utf8 with an invalid sequence",
     []() -> PackageError {
       // Five valid bytes, then an invalid sequence one byte long.
       return PackageError::Utf8{5, 1};
     },
     "invalid UTF-8 sequence of 1 bytes after 5 valid bytes of a text"},
    {"Utf8 ending inside a sequence",
     []() -> PackageError {
       // A missing length means the text ended inside a sequence, which is worded differently from
       // an invalid sequence.
       return PackageError::Utf8{0, std::nullopt};
     },
     "text ends inside a UTF-8 sequence after 0 valid bytes"},
    {"SchemaEnum", []() -> PackageError { return PackageError::SchemaEnum{9}; },
     "enumeration value 9 is not defined by the schema"},
    {"Io: the system's message",
     []() -> PackageError {
       return PackageError::Io{std::make_error_code(std::errc::no_such_file_or_directory)};
     },
     "No such file or directory"},
};

TEST(PackageError, MessageIsOneLineForEveryVariant) {
  for (const MessageCase& c : MESSAGE_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.make().message(), c.message);
  }
}

// fmt and spdlog print the debug rendering, not message(). fmt::format("{}") must equal render
// exactly, and a logger whose pattern is only the payload (%v) must write that same text plus the
// newline the sink adds.
TEST(PackageError, FormatsWithFmtAndSpdlogAsItsDebugRendering) {
  std::ostringstream logged;
  // Single-threaded sink writing into the string stream above, so each log line can be read back.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(logged);
  sink->set_pattern("%v");
  spdlog::logger logger("errors", sink);
  for (const MessageCase& c : MESSAGE_CASES) {
    SCOPED_TRACE(c.name);
    const PackageError error = c.make();
    EXPECT_EQ(fmt::format("{}", error), render(error));
    // Clears the stream so each case compares only its own log line.
    logged.str("");
    logger.error("{}", error);
    EXPECT_EQ(logged.str(), render(error) + '\n');
  }
}

}  // namespace
}  // namespace qel_package
