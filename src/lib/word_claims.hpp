#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/message_words.hpp"

namespace qel_package::detail {

// Which words of a message have an owner, a bit for each, so that a word reached twice is
// counted once, for whoever reached it first.
//
// SECURITY: pointers may alias one object, so a walk could look at the same words again and
// again. Every claim costs its words from an allowance of the message's size, whether or
// not they are still free, and a claim beyond it is refused: the walk's work stays within a
// fixed multiple of the message, as a reader's traversal limit does. A message in which no
// two objects share a word never runs out.
class WordClaims {
 public:
  WordClaims(std::uint64_t words, std::uint64_t allowance)
      : bits_((words + 63) / 64), allowance_(allowance) {}

  // Claims the words of range that have no owner yet and returns how many those are, or
  // nothing when the allowance does not cover the range.
  std::optional<std::uint64_t> claim(WordRange range) {
    if (range.count > allowance_) {
      allowance_ = 0;
      return std::nullopt;
    }
    allowance_ -= range.count;
    std::uint64_t claimed = 0;
    for (std::uint64_t word = range.first, end = range.first + range.count; word < end;) {
      const std::uint64_t bit = word % 64;
      const std::uint64_t run = std::min<std::uint64_t>(64 - bit, end - word);
      const std::uint64_t mask =
          run == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << run) - 1) << bit;
      std::uint64_t& bits = bits_[word / 64];
      // Most words are claimed once: a run of them needs no count.
      claimed += bits == 0 ? run : static_cast<std::uint64_t>(std::popcount(mask & ~bits));
      bits |= mask;
      word += run;
    }
    claimed_ += claimed;
    return claimed;
  }

  // Takes words from the allowance without claiming any, for words read once more; false
  // when the allowance does not cover them.
  bool spend(std::uint64_t words) {
    if (words > allowance_) {
      allowance_ = 0;
      return false;
    }
    allowance_ -= words;
    return true;
  }

  // Whether claims are still possible.
  bool exhausted() const { return allowance_ == 0; }

  // Every word claimed so far.
  std::uint64_t claimed() const { return claimed_; }

 private:
  std::vector<std::uint64_t> bits_;
  std::uint64_t allowance_;
  std::uint64_t claimed_ = 0;
};

}  // namespace qel_package::detail
