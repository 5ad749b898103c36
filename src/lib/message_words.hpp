#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// A framed message as the words that lie in its input, and where its pointers lead: what the
// size tree needs and Cap'n Proto's readers do not show (the words of list tags and of
// far-pointer landing pads). Every offset, size and segment number is checked against the
// segments before it is used, so any bytes at all are read safely; a pointer that leads
// outside its segment leads nowhere.
namespace qel_package::detail {

// Words numbered from the start of the framed message, segment table included.
struct WordRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// List element sizes as a list pointer codes them.
inline constexpr std::uint8_t POINTER_ELEMENTS = 6;
inline constexpr std::uint8_t COMPOSITE_ELEMENTS = 7;

// What a pointer leads to.
struct WireObject {
  enum class Kind : std::uint8_t { Struct, List };
  Kind kind = Kind::Struct;
  std::uint32_t segment = 0;
  // First word within the segment (a composite list's tag) and the words from there.
  std::uint64_t start = 0;
  std::uint64_t words = 0;
  // The sections of a struct, or of each element of a composite list.
  std::uint16_t data_words = 0;
  std::uint16_t pointer_count = 0;
  // A list's element size code and its elements.
  std::uint8_t element_size = 0;
  std::uint64_t element_count = 0;

  // The bits each element of a list takes outside a composite list, 64 for a pointer.
  unsigned element_bits() const;
};

struct ResolvedPointer {
  // The words a far pointer goes through; empty for a pointer within its segment.
  WordRange landing_pad;
  WireObject object;
};

class MessageWords {
 public:
  // The message framed at the front of input, or nothing when its framing does not hold.
  static std::optional<MessageWords> frame(std::span<const std::uint8_t> input);

  std::uint64_t table_words() const { return segment_first_.front(); }
  // The segment table and the segments.
  std::uint64_t total_words() const { return segment_first_.back(); }
  std::uint32_t segment_count() const {
    return static_cast<std::uint32_t>(segment_first_.size() - 1);
  }
  std::uint64_t segment_words(std::uint32_t segment) const {
    return segment_first_[segment + 1] - segment_first_[segment];
  }
  // The number of a word of a segment in the whole message.
  std::uint64_t word_number(std::uint32_t segment, std::uint64_t offset) const {
    return segment_first_[segment] + offset;
  }
  // The word at offset of segment; the caller checks that it lies in the segment.
  std::uint64_t word(std::uint32_t segment, std::uint64_t offset) const;
  // The first count bytes of the words from offset of segment; the caller checks that they
  // lie in the segment.
  std::span<const std::uint8_t> bytes(std::uint32_t segment, std::uint64_t offset,
                                      std::uint64_t count) const;

  // What the pointer at offset of segment leads to: nothing for a null or capability pointer
  // or for one that leads outside the segments.
  std::optional<ResolvedPointer> resolve(std::uint32_t segment, std::uint64_t offset) const;

 private:
  MessageWords(std::span<const std::uint8_t> input, std::vector<std::uint64_t> segment_first)
      : input_(input), segment_first_(std::move(segment_first)) {}

  // The object a struct or list pointer describes, starting at start of segment.
  std::optional<WireObject> object_at(std::uint64_t pointer, std::uint32_t segment,
                                      std::int64_t start) const;

  std::span<const std::uint8_t> input_;
  // The number of the first word of each segment, then the total.
  std::vector<std::uint64_t> segment_first_;
};

}  // namespace qel_package::detail
