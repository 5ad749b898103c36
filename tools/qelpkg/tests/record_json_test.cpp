/*
 * Tests the JSON side of the package tool: decoding records from JSON text, encoding them back,
 * hex encoding of byte data, error messages and the streaming writer. Records are read with
 * from_json_text<T> and written with to_json, and round trips compare the two. Hex digits are
 * checked by check_hex, turned into bytes by decode_hex and produced by to_hex. segment_data feeds
 * the same edited fixture to both from_json_text<Application> and read_package_json, which must
 * agree on bytes and on error text. The DecodeCase tables wrap each decoder with as<T> so that
 * records of different types share one checking loop.
 */
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <qel_package/application.hpp>
#include <qel_package/profile.hpp>

#include "hex.hpp"
#include "json_writer.hpp"
#include "package_json.hpp"
#include "record_json.hpp"
#include "record_json_reader.hpp"

namespace qelpkg {
namespace {

using qel_package::Application;
using qel_package::Segment;
using namespace qel_package::profile;

// Reads the whole fixture file into one string. QELPKG_FIXTURE_DIR is pasted onto the file name as
// a string literal, so the build must define it as one.
std::string fixture() {
  std::ifstream file(QELPKG_FIXTURE_DIR "/full_package.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Decodes the full fixture, checks a few deep fields and requires that encoding gives back the
// same JSON.
TEST(RecordJson, PackageRoundTrip) {
  const std::string text = fixture();
  const auto application = from_json_text<Application>(text);
  ASSERT_TRUE(application) << application.error();
  EXPECT_TRUE(application->validate());
  EXPECT_EQ(application->tiles[0].segments[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(application->profile_tiles[0].steps[0].exchange_activities[1].kind,
            ExchangeActivityKind::PartnerBusy);
  // 4294967295 is the largest unsigned 32-bit value, so this field must survive the decoder's
  // range check at its upper limit.
  EXPECT_EQ(application->debug_regions[0].physical_tile, 4294967295u);
  // Both sides are parsed before comparing, so spacing and layout in the fixture file do not
  // count, but every value must match.
  EXPECT_EQ(nlohmann::json::parse(to_json(*application).dump()), nlohmann::json::parse(text));
}

// Values sit at their type limits: clock_hz is 2^64-1 and fanout is 65535, the 16-bit maximum.
// start_cycle 4294967285 is larger than end_cycle 7, so the round trip must keep such pairs as
// they are.
TEST(RecordJson, ReportRoundTrip) {
  const ProfileReport report{
      .clock_hz = 18446744073709551615u,
      .tiles = {{.physical_tile = 17,
                 .samples = {{.step = {.local_index = 0,
                                       .phase = 1,
                                       .epoch = 2,
                                       .operation = "accumulate",
                                       .kind = StepKind::Compute,
                                       .kernel = "gemm",
                                       .metadata = {{.name = "innerBlock", .value = "8"}},
                                       .exchange_activities = {{.fanout = 65535,
                                                                .paired = true,
                                                                .kind = ExchangeActivityKind::Send,
                                                                .start_cycle = 1,
                                                                .end_cycle = 2}},
                                       .exchange_event_cycles = 3},
                              .start_cycle = 4294967285u,
                              .end_cycle = 7}}}},
  };
  const Json json = to_json(report);
  // The step kind is written as its name, not as a number.
  EXPECT_EQ(json["tiles"][0]["samples"][0]["step"]["kind"], "Compute");
  const auto read = from_json_text<ProfileReport>(json.dump());
  ASSERT_TRUE(read) << read.error();
  // Equality of the whole report means that no field is lost or changed on the way through text.
  EXPECT_EQ(*read, report);
}

// Pins the exact encoded text. Fields come out in declaration order with no spaces, data becomes
// lowercase hex ("0aff00" for 0x0a, 0xff, 0x00) and the enumeration is written by name.
TEST(RecordJson, Encoding) {
  const Segment segment{
      .address = 311296, .memory_size = 8, .data = {0x0a, 0xff, 0x00}, .flags = 5};
  EXPECT_EQ(to_json(segment).dump(),
            R"({"address":311296,"memory_size":8,"data":"0aff00","flags":5})");
  const ProfileExchangeActivity activity{.fanout = 2,
                                         .paired = false,
                                         .kind = ExchangeActivityKind::PartnerBusy,
                                         .start_cycle = 3,
                                         .end_cycle = 4};
  EXPECT_EQ(to_json(activity).dump(),
            R"({"fanout":2,"paired":false,"kind":"PartnerBusy","start_cycle":3,"end_cycle":4})");
}

// The bytes of text, which check_hex must accept.
std::vector<std::uint8_t> decoded(std::string_view text) {
  // EXPECT rather than ASSERT, so a refused string is still decoded and the caller's comparison
  // also reports it.
  EXPECT_TRUE(check_hex(text));
  // Two digits make one byte: for example, "ABcd" gives 2 bytes.
  std::vector<std::uint8_t> bytes(text.size() / 2);
  decode_hex(text, bytes);
  return bytes;
}

// Covers every byte value, both letter cases, mixed case, the empty string, every possible
// character and error positions across block boundaries.
TEST(RecordJson, Hex) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<std::uint8_t>(i);
  }
  // to_hex writes lowercase, as the first and last eight digits show: bytes 0..3 give "00010203"
  // and bytes 252..255 give "fcfdfeff".
  const std::string text = to_hex(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 8), "fcfdfeff");
  EXPECT_EQ(decoded(text), all);
  std::string upper = text;
  // Uppercase digits must decode to the same bytes.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(decoded(upper), all);
  EXPECT_EQ(decoded("ABcd"), (std::vector<std::uint8_t>{0xab, 0xcd}));
  EXPECT_EQ(decoded(""), std::vector<std::uint8_t>{});
  // Every character, alone and filling a whole block.
  constexpr std::string_view DIGITS = "0123456789abcdefABCDEF";
  // Tries all 256 char values, so only the 22 characters in DIGITS may pass, whether they stand
  // alone or repeat 64 times.
  for (int c = 0; c < 256; ++c) {
    const auto character = static_cast<char>(c);
    const bool digit = DIGITS.find(character) != std::string_view::npos;
    EXPECT_EQ(check_hex(std::string(2, character)).has_value(), digit) << c;
    EXPECT_EQ(check_hex(std::string(64, character)).has_value(), digit) << c;
  }
  // Many bytes are decoded at a time, the rest one by one: every length decodes alike.
  for (std::size_t size = 0; size <= 40; ++size) {
    // Slices start at offset 3 * size, so both start and length change with size. For example,
    // size 40 takes bytes 120..159, and the largest end, 160, stays inside the 256 bytes.
    const std::span<const std::uint8_t> part(all.data() + 3 * size, size);
    EXPECT_EQ(decoded(to_hex(part)), std::vector<std::uint8_t>(part.begin(), part.end())) << size;
  }
  // Digits are checked a block at a time: a fault in the first, a middle or the last block,
  // or in the characters after the last whole block, is found where it stands.
  const std::string long_digits(200, 'a');
  // Positions in messages count from 1. A non-digit is reported even when the length is also odd:
  // "abcdz" has 5 characters but names 'z', and the 301-character case names '/'. The parity error
  // appears only when every character is a digit, as with "abc" or 201 'a's.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"abc", "expected an even number of hex digits, got 3"},
      {"0g", "character 2 of the hex data, 'g', is not a hex digit"},
      {"zz", "character 1 of the hex data, 'z', is not a hex digit"},
      {"0xdeadbeef", "character 2 of the hex data, 'x', is not a hex digit"},
      {"abcdz", "character 5 of the hex data, 'z', is not a hex digit"},
      {long_digits.substr(0, 63) + "G", "character 64 of the hex data, 'G', is not a hex digit"},
      {long_digits.substr(0, 100) + "/" + long_digits,
       "character 101 of the hex data, '/', is not a hex digit"},
      {long_digits.substr(0, 197) + ":" + "a",
       "character 198 of the hex data, ':', is not a hex digit"},
      {long_digits + "@" + "b", "character 201 of the hex data, '@', is not a hex digit"},
      {long_digits + "a", "expected an even number of hex digits, got 201"},
  };
  // SCOPED_TRACE names the input, and ASSERT_FALSE stops the test before error() is read on a
  // success.
  for (const auto& [input, message] : refused) {
    SCOPED_TRACE(input);
    const auto checked = check_hex(input);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), message);
  }
  // Moves one bad digit across all 80 positions, so a fault at any offset is found where it
  // stands. For example, 'G' at index 0 is reported as character 1.
  for (std::size_t position = 0; position < 80; ++position) {
    std::string digits(80, 'F');
    digits[position] = 'G';
    EXPECT_EQ(check_hex(digits).error(),
              fmt::format("character {} of the hex data, 'G', is not a hex digit", position + 1));
  }
}

// The data of the first segment of the fixture with digits for its data, as records hold
// it and as pack reads it: the same bytes or the same error either way.
tl::expected<std::vector<std::uint8_t>, std::string> segment_data(const std::string& digits) {
  std::string text = fixture();
  const std::string_view data = R"("data": "0102030405")";
  // Needs the fixture to contain exactly `"data": "0102030405"`. If it does not, find returns npos
  // and replace throws.
  text.replace(text.find(data), data.size(), R"("data": ")" + digits + '"');
  const auto records = from_json_text<Application>(text);
  const auto json = read_package_json(text);
  // Both readers must accept or refuse the same text.
  EXPECT_EQ(records.has_value(), json.has_value());
  if (!records || !json) {
    // Both readers must also refuse with identical text, including the field path before the
    // message.
    EXPECT_EQ(records.error(), json.error());
    return tl::unexpected(records.error());
  }
  // The package reader's bytes are sized and copied with indices 0, 0, and they must equal the
  // first segment's data in the decoded records.
  std::vector<std::uint8_t> bytes(json->data.size(0, 0));
  json->data.copy(0, 0, bytes);
  EXPECT_EQ(bytes, records->tiles[0].segments[0].data);
  return bytes;
}

// Strings are scanned a block at a time, their digits checked on the way: a character that
// is no digit, or a digit written as an escape, counts where it stands in any block.
TEST(RecordJson, HexDataInText) {
  const std::string path = "tiles[0].segments[0].data: ";
  // The sizes sit on both sides of 256 digits. Positions 0, 255, 256, 257 and the last are tried,
  // and any position past the end is skipped: for size 2, only positions 0 and 1 run.
  for (const std::size_t size : {2, 254, 256, 258, 512, 1000}) {
    for (const std::size_t position :
         {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{257}, size - 1}) {
      if (position >= size) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << size << " digits, at " << position);
      std::string digits(size, 'e');
      // Each pair "ee" is the byte 0xee, so size digits give size / 2 bytes.
      const std::vector<std::uint8_t> all_e(size / 2, 0xee);
      EXPECT_EQ(segment_data(digits), all_e);
      // Each wrong character overwrites the same position, so after the loop the string holds '~'
      // there.
      for (const char wrong : {'g', ' ', '~'}) {
        digits[position] = wrong;
        EXPECT_EQ(segment_data(digits).error(),
                  fmt::format("{}character {} of the hex data, '{}', is not a hex digit", path,
                              position + 1, wrong));
      }
      digits.replace(position, 1, "\\u0065");
      EXPECT_EQ(segment_data(digits), all_e);
      digits.replace(position, 6, "\\u0067");
      EXPECT_EQ(segment_data(digits).error(),
                fmt::format("{}character {} of the hex data, 'g', is not a hex digit", path,
                            position + 1));
    }
  }
  // 257 'e' digits are all valid but odd in number, so the parity error is given, with the field
  // path in front.
  EXPECT_EQ(segment_data(std::string(257, 'e')).error(),
            path + "expected an even number of hex digits, got 257");
}

// One row of a decoding table: a name for the trace, the decoder to run, the JSON text and the
// expected error.
struct DecodeCase {
  const char* name;
  std::function<tl::expected<void, std::string>(std::string_view)> decode;
  const char* json;
  std::string message;  // empty: decodes
};

// Wraps from_json_text<T> and drops the decoded record, so decoders for different record types fit
// one std::function type and one table.
template <class T>
std::function<tl::expected<void, std::string>(std::string_view)> as() {
  return [](std::string_view text) -> tl::expected<void, std::string> {
    auto record = from_json_text<T>(text);
    if (!record) {
      return tl::unexpected(record.error());
    }
    return {};
  };
}

// Covers field presence, value kinds, integer limits for 16, 32 and 64 bits, hex data, enumeration
// names and nested paths. In each message the failing field's path comes before the message.
// Enumerations are accepted only by exact, case-sensitive name. A number of 40 digits is shown by
// its first 24 characters and its length.
TEST(RecordJson, DecodeErrors) {
  const auto segment = as<Segment>();
  const auto activity = as<ProfileExchangeActivity>();
  const auto slice = as<qel_package::HostSlice>();
  const std::vector<DecodeCase> cases{
      {"a segment", segment, R"({"address":1,"memory_size":2,"data":"","flags":3})", ""},
      {"fields in any order", segment, R"({"flags":3,"data":"AB","memory_size":2,"address":1})",
       ""},
      {"missing field", segment, R"({"address":1,"memory_size":2,"data":""})",
       R"(missing field "flags")"},
      {"unknown field", segment, R"({"address":1,"memory_size":2,"data":"","flags":3,"size":4})",
       R"(unknown field "size")"},
      {"not an object", segment, "[1]", "expected an object, got array"},
      {"number as text", segment, R"({"address":"0x4c000","memory_size":2,"data":"","flags":3})",
       "address: expected an unsigned 32-bit integer, got string"},
      {"null number", segment, R"({"address":null,"memory_size":2,"data":"","flags":3})",
       "address: expected an unsigned 32-bit integer, got null"},
      {"beyond 32 bits", segment, R"({"address":4294967296,"memory_size":2,"data":"","flags":3})",
       "address: 4294967296 is not an unsigned 32-bit integer"},
      {"32-bit maximum", segment, R"({"address":4294967295,"memory_size":2,"data":"","flags":3})",
       ""},
      {"negative", segment, R"({"address":-1,"memory_size":2,"data":"","flags":3})",
       "address: -1 is not an unsigned 32-bit integer"},
      {"fraction", segment, R"({"address":1.5,"memory_size":2,"data":"","flags":3})",
       "address: 1.5 is not an unsigned 32-bit integer"},
      {"odd hex", segment, R"({"address":1,"memory_size":2,"data":"abc","flags":3})",
       "data: expected an even number of hex digits, got 3"},
      {"non-hex digit", segment, R"({"address":1,"memory_size":2,"data":"0x","flags":3})",
       "data: character 2 of the hex data, 'x', is not a hex digit"},
      {"overlong number", segment,
       R"({"address":1234567890123456789012345678901234567890,"memory_size":2,"data":"",)"
       R"("flags":3})",
       "address: 123456789012345678901234... (40 characters) is not an unsigned 32-bit integer"},
      {"bytes as a list", segment, R"({"address":1,"memory_size":2,"data":[1],"flags":3})",
       "data: expected a string of hex digits, got array"},
      {"beyond 16 bits", activity,
       R"({"fanout":65536,"paired":true,"kind":"Send","start_cycle":0,"end_cycle":0})",
       "fanout: 65536 is not an unsigned 16-bit integer"},
      {"boolean as number", activity,
       R"({"fanout":1,"paired":1,"kind":"Send","start_cycle":0,"end_cycle":0})",
       "paired: expected a boolean, got number"},
      {"unknown enumeration name", activity,
       R"({"fanout":1,"paired":true,"kind":"send","start_cycle":0,"end_cycle":0})",
       R"(kind: unknown name "send")"},
      {"enumeration by number", activity,
       R"({"fanout":1,"paired":true,"kind":0,"start_cycle":0,"end_cycle":0})",
       "kind: expected a name, got number"},
      {"64-bit maximum", slice,
       R"({"page":0,"page_offset":0,"file_offset":0,"size":18446744073709551615})", ""},
      {"beyond 64 bits", slice,
       R"({"page":0,"page_offset":0,"file_offset":0,"size":18446744073709551616})",
       "size: 18446744073709551616 is not an unsigned 64-bit integer"},
      {"nested path", as<Application>(), R"({"compiler_version":"1",
          "tiles":[{"physical_tile":0,"entry_point":0,"command_address":0,"diagnostic_address":0,
                    "segments":[{"address":1,"memory_size":2,"data":"","flags":3},
                                {"address":1,"memory_size":2,"data":"","flags":true}]}]})",
       "tiles[0].segments[1].flags: expected an unsigned 32-bit integer, got boolean"},
      {"list expected", as<qel_package::Binding>(),
       R"({"name":"x","dtype":"u8","shape":4,"slices":[]})",
       "shape: expected an array, got number"},
      {"text expected", as<qel_package::Binding>(),
       R"({"name":1,"dtype":"u8","shape":[4],"slices":[]})", "name: expected a string, got number"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = c.decode(c.json);
    // An empty message means the text must decode. Otherwise the exact error text is required, and
    // ASSERT_FALSE stops the test at the first row that decodes by mistake.
    if (c.message.empty()) {
      EXPECT_TRUE(decoded) << decoded.error();
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.message);
    }
  }
}

TEST(RecordJson, SyntaxAndDuplicates) {
  const auto segment = as<Segment>();
  const auto tile = as<qel_package::TileImage>();
  // Exactly 49 characters, so the NUL appended below stands at column 50.
  const std::string valid = R"({"address":1,"memory_size":2,"data":"","flags":3})";
  const std::vector<DecodeCase> cases{
      {"trailing comma", segment, "{\n  \"address\": 1,\n  }",
       "syntax error at line 3, column 3: unexpected '}'; expected a field name in double quotes"},
      {"empty text", segment, "",
       "syntax error at line 1, column 1: unexpected end of text; "
       "expected a value"},
      {"text after the value", segment, R"({"address":1,"memory_size":2,"data":"","flags":3} x)",
       "syntax error at line 1, column 51: unexpected 'x' after the document"},
      {"missing colon", segment, R"({"address" 1})",
       "syntax error at line 1, column 12: unexpected '1'; expected ':'"},
      {"missing comma", segment, R"({"address":1 "flags":3})",
       "syntax error at line 1, column 14: unexpected '\"'; expected ',' or '}'"},
      {"unclosed string", segment, R"({"address)",
       "syntax error at line 1, column 10: unexpected end of text in a string"},
      {"raw control character", segment, "{\"addr\x01\":1}",
       "syntax error at line 1, column 7: control character 0x01 in a string must be escaped"},
      {"not UTF-8", segment, "{\"addr\xff\":1}",
       "syntax error at line 1, column 7: byte 0xff in a string is not UTF-8"},
      {"bad escape", segment, R"({"a\q":1})",
       "syntax error at line 1, column 4: invalid escape in a string"},
      {"lone surrogate", segment, R"({"\udc00":1})",
       "syntax error at line 1, column 3: unpaired surrogate in a \\u escape"},
      {"short unicode escape", segment, R"({"\u12":1})",
       "syntax error at line 1, column 3: \\u must be followed by four hex digits"},
      {"leading zero", segment, R"({"address":01})",
       "syntax error at line 1, column 12: a number must not start with 0"},
      {"bare minus", segment, R"({"address":-})",
       "syntax error at line 1, column 13: unexpected '}'; expected a digit"},
      {"bad literal", segment, R"({"address":nul})",
       "syntax error at line 1, column 12: unexpected 'n'; expected null"},
      {"duplicate field", segment,
       R"({"address":1,"address":2,"memory_size":2,"data":"","flags":3})",
       R"(duplicate field "address")"},
      {"nested duplicate", tile, R"({"physical_tile":0,"entry_point":0,"command_address":0,
          "diagnostic_address":0,"segments":[{"address":1,"memory_size":2,"data":"","flags":3},
          {"address":1,"memory_size":2,"data":"","data":"","flags":3}]})",
       R"(segments[1]: duplicate field "data")"},
  };
  // Every row here must be refused with its exact message.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = c.decode(c.json);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.message);
  }
  // Text after the document, a NUL byte first, is refused where it starts; a string_view
  // keeps the NUL that a C string would end at.
  const std::string after_nul = valid + std::string("\0garbage", 8);
  const auto decoded = segment(after_nul);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(),
            "syntax error at line 1, column 50: unexpected NUL byte after the "
            "document");
}

TEST(RecordJson, Escapes) {
  const auto binding = from_json_text<qel_package::Binding>(
      R"({"name":"a\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00","dtype":"u8","shape":[],)"
      R"("slices":[]})");
  ASSERT_TRUE(binding) << binding.error();
  EXPECT_EQ(binding->name, "a\"\\/\b\f\n\r\tA\u00e9\U0001F600");
}

// Strings are lexed many characters at a time, hex digits first: an escape, a character
// beyond ASCII or a fault counts where it stands, after a run of digits or of other
// characters of any length.
TEST(RecordJson, StringRunsOfEveryLength) {
  // 'a' is a hex digit and 'x' is not, so runs of both kinds are lexed at every length from 0 to
  // 40.
  for (const char filler : {'a', 'x'}) {
    for (std::size_t size = 0; size <= 40; ++size) {
      SCOPED_TRACE(testing::Message() << size << " of " << filler);
      const std::string run(size, filler);
      // The name holds a run, an escape, a run, a non-ASCII character taken raw and another run.
      // Each must decode in place.
      const auto binding =
          from_json_text<qel_package::Binding>(R"({"name":")" + run + R"(\n)" + run + "\u00e9" +
                                               run + R"(","dtype":"u8","shape":[],"slices":[]})");
      ASSERT_TRUE(binding) << binding.error();
      EXPECT_EQ(binding->name, run + "\n" + run + "\u00e9" + run);
      // The prefix {"name":" is 9 characters, so the control character after a run of size
      // characters stands at column size + 10. For example, with size 0 it is at column 10.
      const auto broken = from_json_text<qel_package::Binding>(R"({"name":")" + run + "\x01\"}");
      ASSERT_FALSE(broken);
      EXPECT_EQ(broken.error(), fmt::format("syntax error at line 1, column {}: control character "
                                            "0x01 in a string must be escaped",
                                            size + 10));
    }
  }
}

// Adds a name with ESC, DEL, a quote, a backslash and é, and 100000 bytes of data. The pieces that
// write_json passes to the sink, joined together, must equal the document dumped with indent 2
// plus a final newline.
TEST(RecordJson, StreamingWriterMatchesDocument) {
  qel_package::Application application = *from_json_text<qel_package::Application>(fixture());
  application.debug_symbols.push_back({.name = "ctl\x1b\x7f\"\\\u00e9", .address = 1});
  application.tiles[0].segments[0].data.assign(100000, 0xab);
  std::string text;
  write_json(application, [&](std::string_view piece) { text += piece; });
  EXPECT_EQ(text, to_json(application).dump(2) + "\n");
}

}  // namespace
}  // namespace qelpkg
