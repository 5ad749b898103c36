#include "hex.hpp"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "character_run.hpp"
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

// A character that is no hex digit of either case.
struct NotHexDigit {
  static constexpr std::uint8_t ends(unsigned char c) {
    const auto digit = static_cast<std::uint8_t>(c - '0');
    const auto letter = static_cast<std::uint8_t>((c | 0x20) - 'a');
    return static_cast<std::uint8_t>((digit > 9) & (letter > 5));
  }
#if defined(__SSE2__)
  // Moved by an addition to the bottom of the signed range, the digits and, with the case
  // bit set, the letters are each found by one signed comparison.
  static unsigned ends(__m128i characters) {
    const __m128i digit =
        _mm_cmplt_epi8(_mm_add_epi8(characters, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                       _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(characters, _mm_set1_epi8(0x20)),
                                    _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                       _mm_set1_epi8(static_cast<char>(0x80 + 6)));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter))) & 0xFFFF;
  }
#endif
};

// Decodes count bytes from the 2 * count hex digits at digits.
void decode_run(const unsigned char* digits, std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // 32 digits into 16 bytes at a time. A digit's value is its low four bits, plus 9 for a
  // letter, as in digit_value; each 16-bit lane then holds a byte's two digits, the first
  // in its low half.
  const __m128i low_bits = _mm_set1_epi8(0x0F);
  const __m128i last_number = _mm_set1_epi8('9');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i low_half = _mm_set1_epi16(0xFF);
  const auto values = [&](const unsigned char* at) {
    const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i letter = _mm_cmpgt_epi8(characters, last_number);
    return _mm_add_epi8(_mm_and_si128(characters, low_bits), _mm_and_si128(letter, nine));
  };
  const auto pair_up = [&](__m128i value) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, low_half), 4),
                        _mm_srli_epi16(value, 8));
  };
  for (; count - i >= 16; i += 16) {
    const __m128i first = pair_up(values(digits + 2 * i));
    const __m128i second = pair_up(values(digits + 2 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(first, second));
  }
#endif
  for (; i < count; ++i) {
    bytes[i] =
        static_cast<std::uint8_t>(digit_value(digits[2 * i]) << 4 | digit_value(digits[2 * i + 1]));
  }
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

std::size_t hex_digits_end(std::string_view text) { return run_end<NotHexDigit>(text, 0); }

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
    decode_run(digits + 2 * block, bytes.data() + block,
               std::min(BLOCK_BYTES, bytes.size() - block));
  }
}

}  // namespace qelpkg
