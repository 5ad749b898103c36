#include "lib/changed_ranges.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace qel_package::detail {
namespace {

constexpr std::size_t WORD = 8;
// Equal bytes are skipped this many at a time.
constexpr std::size_t BLOCK = 4096;

// Byte i of the bytes at p is byte i of the word, counted from the least significant.
std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, WORD);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

class RangeFinder {
 public:
  RangeFinder(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
      : a_(a), b_(b), size_(size) {}

  // The first byte at or after at that differs; size when none does.
  std::size_t first_difference(std::size_t at) const {
    while (size_ - at >= BLOCK && std::memcmp(a_ + at, b_ + at, BLOCK) == 0) {
      at += BLOCK;
    }
    for (; size_ - at >= WORD; at += WORD) {
      if (const std::uint64_t diff = load_word(a_ + at) ^ load_word(b_ + at); diff != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      }
    }
    while (at < size_ && a_[at] == b_[at]) {
      ++at;
    }
    return at;
  }

  // One past the last changed byte of the range that starts at the changed byte start: the
  // range ends where RANGE_GAP equal bytes follow it, or at the end.
  std::size_t range_end(std::size_t start) const {
    std::size_t last = start;
    std::size_t at = start + 1;
    while (at < size_ && at - last <= RANGE_GAP) {
      if (size_ - at >= WORD) {
        const std::uint64_t diff = load_word(a_ + at) ^ load_word(b_ + at);
        if (diff == 0) {
          // The gap now spans a whole word at least.
          break;
        }
        const std::size_t leading = static_cast<std::size_t>(std::countr_zero(diff)) / 8;
        if (at + leading - last > RANGE_GAP) {
          break;
        }
        last = at + WORD - 1 - static_cast<std::size_t>(std::countl_zero(diff)) / 8;
        at += WORD;
      } else {
        if (a_[at] != b_[at]) {
          last = at;
        }
        ++at;
      }
    }
    return last + 1;
  }

 private:
  const std::uint8_t* a_;
  const std::uint8_t* b_;
  std::size_t size_;
};

}  // namespace

std::vector<ByteRange> changed_ranges(std::span<const std::uint8_t> old_bytes,
                                      std::span<const std::uint8_t> new_bytes) {
  const std::size_t common = std::min(old_bytes.size(), new_bytes.size());
  const RangeFinder finder(old_bytes.data(), new_bytes.data(), common);
  std::vector<ByteRange> ranges;
  for (std::size_t at = finder.first_difference(0); at < common; at = finder.first_difference(at)) {
    const std::size_t end = finder.range_end(at);
    ranges.push_back({at, end});
    at = end;
  }
  const std::size_t longer = std::max(old_bytes.size(), new_bytes.size());
  if (longer > common) {
    if (!ranges.empty() && common - ranges.back().end < RANGE_GAP) {
      ranges.back().end = longer;
    } else {
      ranges.push_back({common, longer});
    }
  }
  return ranges;
}

}  // namespace qel_package::detail
