/*
 * Checks the Cap'n Proto framing helpers. copy_framed_message refuses frames that claim more than
 * the input holds and copies a sound message into aligned words. framed_message_bytes tells from a
 * prefix how many bytes the whole message needs. The reader options turn off the traversal limit
 * but keep a nesting limit.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qel_package/message_framing.hpp>

#include "lib/message.hpp"
#include "matchers.hpp"

namespace qel_package {
namespace {

using testing::FailedAs;

// Expected debug rendering of a FAILED Capnp error carrying the given description.
std::string framing_error(const std::string& description) {
  return "Capnp(Exception { type: Failed, description: \"" + description + "\" })";
}

TEST(MessageFraming, RefusesFramesThatClaimMoreThanTheInputHolds) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::string description;
  };
  // The segment count is stored as one less than the count, so the largest 32-bit value claims
  // 2^32 segments and must be widened before adding one. A table for n segments takes 4 + 4n
  // bytes, rounded up to a multiple of eight.
  const Case cases[] = {
      {"empty input", {}, "message of 0 bytes ends before its segment count"},
      {"three bytes", {0, 0, 0}, "message of 3 bytes ends before its segment count"},
      {"600 segments",
       {0x57, 0x02, 0, 0, 1, 0, 0, 0},
       "message claims 600 segments, more than the 512 accepted"},
      {"2^32 segments",
       {0xFF, 0xFF, 0xFF, 0xFF},
       "message claims 4294967296 segments, more than the 512 accepted"},
      {"a table cut short",
       {3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
       "message of 16 bytes ends inside its segment table of 24 bytes"},
      {"2^31 words in a 16-byte frame",
       {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},
       "message claims 2147483648 words of segments but only 1 follow its segment table"},
      {"a segment one word short",
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9},
       "message claims 2 words of segments but only 1 follow its segment table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(detail::copy_framed_message(c.input), FailedAs(framing_error(c.description)));
  }
}

TEST(MessageFraming, CopiesExactlyTheMessageFromUnalignedInput) {
  // One byte of misalignment, then two segments of 1 and 2 words, then trailing bytes.
  std::vector<std::uint8_t> input = {0xEE, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint8_t byte = 1; byte <= 24; ++byte) {
    input.push_back(byte);
  }
  input.insert(input.end(), {0xDD, 0xDD, 0xDD});
  // Skipping the first byte leaves the message at an odd address; the copy must still come out as
  // whole words and stop where the framing ends, before the three trailing bytes.
  const auto words = detail::copy_framed_message(std::span(input).subspan(1));
  ASSERT_TRUE(words);
  // Two segments need 4 + 8 = 12 table bytes, padded to 16, which is 2 words; the segments add 1 +
  // 2 words, making 5 in all.
  ASSERT_EQ(words->size(), 5u);
  const auto bytes = words->asBytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            std::vector<std::uint8_t>(input.begin() + 1, input.end() - 3));
}

TEST(MessageFraming, FramedSizeFromAPrefix) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> prefix;
    std::uint64_t bytes;
  };
  // Traced: four segments need 4 + 16 = 20 table bytes, rounded up to 24. One segment of 2^31
  // words needs 8 table bytes plus 2^34 segment bytes. For 512 segments the table takes 4 + 2048 =
  // 2052 bytes, rounded up to 2056. A prefix too short to hold the count, or a refused count, asks
  // for only the 4 count bytes.
  const Case cases[] = {
      {"no segment count yet", {0, 0, 0}, 4},
      {"a refused segment count ends the message", {0x57, 0x02, 0, 0, 1, 0, 0, 0}, 4},
      {"2^32 segments", {0xFF, 0xFF, 0xFF, 0xFF}, 4},
      {"four segments, the table not yet there", {3, 0, 0, 0, 1, 0, 0, 0}, 24},
      {"a table of 2^31 words", {0, 0, 0, 0, 0, 0, 0, 0x80}, 8 + (std::uint64_t{1} << 34)},
      {"512 segments of 2^32 - 1 words",
       [] {
         std::vector<std::uint8_t> table(2056, 0xFF);
         table[1] = 0x01;  // 511 + 1 segments
         table[2] = table[3] = 0;
         return table;
       }(),
       2056 + 512 * ((std::uint64_t{1} << 32) - 1) * 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(framed_message_bytes(c.prefix), c.bytes);
  }
}

// Reading a stream as far as the framing says takes exactly the message, whatever follows.
TEST(MessageFraming, AStreamIsReadToTheEndOfItsMessage) {
  // Three segments of 1, 0 and 2 words, then bytes of the next message.
  const std::vector<std::uint8_t> stream = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                                            0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                            2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0};
  // Feeds back as many bytes as the last answer asked for, until the answer stops growing. Here it
  // asks for 16 once the count is known (4 + 12 table bytes), then 40 once the table shows 1 + 0 +
  // 2 words. The five bytes after the message are never requested.
  std::size_t read = 0;
  for (std::uint64_t needed = framed_message_bytes({}); read < needed;
       needed = framed_message_bytes(std::span(stream).first(read))) {
    read = needed;
  }
  EXPECT_EQ(read, 40u);
  // Counts the same message in words, which must agree with the byte length the loop settled on.
  const auto words = detail::framed_message_words(stream);
  ASSERT_TRUE(words);
  EXPECT_EQ(*words * 8, read);
}

// The traversal limit is switched off (UINT64_MAX), while nesting deeper than 64 levels is still
// refused.
TEST(MessageFraming, ReaderOptionsKeepTheNestingLimit) {
  EXPECT_EQ(capnp_reader_options().traversalLimitInWords, UINT64_MAX);
  EXPECT_EQ(capnp_reader_options().nestingLimit, 64);
}

}  // namespace
}  // namespace qel_package
