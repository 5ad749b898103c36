#include "lib/message_words.hpp"

#include <capnp/common.h>

#include "lib/little_endian.hpp"
#include "lib/message.hpp"

namespace qel_package::detail {
namespace {

constexpr std::uint64_t WORD_BYTES = sizeof(capnp::word);

// A pointer word: the kind in its two low bits, then a signed 30-bit offset in words from the
// end of the pointer (for a far pointer, a landing-pad flag and a 29-bit word offset), then
// 32 bits that depend on the kind.
enum class PointerKind : std::uint8_t { Struct = 0, List = 1, Far = 2, Other = 3 };

PointerKind kind_of(std::uint64_t pointer) { return static_cast<PointerKind>(pointer & 3); }

std::int64_t offset_of(std::uint64_t pointer) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(pointer)) >> 2;
}

std::uint32_t upper_of(std::uint64_t pointer) { return static_cast<std::uint32_t>(pointer >> 32); }

}  // namespace

unsigned WireObject::element_bits() const {
  constexpr unsigned BITS[] = {0, 1, 8, 16, 32, 64, 64, 0};
  return BITS[element_size & 7];
}

std::optional<MessageWords> MessageWords::frame(std::span<const std::uint8_t> input) {
  const auto message_words = framed_message_words(input);
  if (!message_words) {
    return std::nullopt;
  }
  // Accepted framing: the count and the sizes are there, and the segments fit in input.
  const std::uint32_t segment_count = read_le32(input, 0) + 1;
  std::vector<std::uint64_t> segment_first;
  segment_first.reserve(segment_count + 1);
  std::uint64_t next = (segment_count / 2 + 1);
  for (std::uint32_t segment = 0; segment < segment_count; ++segment) {
    segment_first.push_back(next);
    next += read_le32(input, 4 + 4 * std::size_t{segment});
  }
  segment_first.push_back(next);
  return MessageWords(input, std::move(segment_first));
}

std::uint64_t MessageWords::word(std::uint32_t segment, std::uint64_t offset) const {
  return read_le64(input_, word_number(segment, offset) * WORD_BYTES);
}

std::span<const std::uint8_t> MessageWords::bytes(std::uint32_t segment, std::uint64_t offset,
                                                  std::uint64_t count) const {
  return input_.subspan(word_number(segment, offset) * WORD_BYTES, count);
}

std::optional<WireObject> MessageWords::object_at(std::uint64_t pointer, std::uint32_t segment,
                                                  std::int64_t start) const {
  const std::uint64_t available = segment_words(segment);
  if (start < 0 || static_cast<std::uint64_t>(start) > available) {
    return std::nullopt;
  }
  WireObject object{.segment = segment, .start = static_cast<std::uint64_t>(start)};
  const std::uint64_t room = available - object.start;
  if (kind_of(pointer) == PointerKind::Struct) {
    object.kind = WireObject::Kind::Struct;
    object.data_words = static_cast<std::uint16_t>(pointer >> 32);
    object.pointer_count = static_cast<std::uint16_t>(pointer >> 48);
    object.words = std::uint64_t{object.data_words} + object.pointer_count;
    return object.words <= room ? std::optional(object) : std::nullopt;
  }
  object.kind = WireObject::Kind::List;
  object.element_size = static_cast<std::uint8_t>((pointer >> 32) & 7);
  const std::uint64_t count = upper_of(pointer) >> 3;
  if (object.element_size != COMPOSITE_ELEMENTS) {
    object.element_count = count;
    // At most 2^29 elements of 64 bits: no overflow.
    object.words = (count * object.element_bits() + 63) / 64;
    return object.words <= room ? std::optional(object) : std::nullopt;
  }
  // A composite list counts its words, and its tag, a struct pointer whose offset is the
  // element count, comes first.
  if (room == 0 || count > room - 1) {
    return std::nullopt;
  }
  const std::uint64_t tag = word(segment, object.start);
  if (kind_of(tag) != PointerKind::Struct) {
    return std::nullopt;
  }
  object.words = count + 1;
  object.data_words = static_cast<std::uint16_t>(tag >> 32);
  object.pointer_count = static_cast<std::uint16_t>(tag >> 48);
  object.element_count = static_cast<std::uint32_t>(tag) >> 2;
  // At most 2^30 elements of 2^17 words: no overflow.
  const std::uint64_t element_words = std::uint64_t{object.data_words} + object.pointer_count;
  if (object.element_count * element_words > count) {
    return std::nullopt;
  }
  return object;
}

std::optional<ResolvedPointer> MessageWords::resolve(std::uint32_t segment,
                                                     std::uint64_t offset) const {
  const std::uint64_t pointer = word(segment, offset);
  if (pointer == 0 || kind_of(pointer) == PointerKind::Other) {
    return std::nullopt;
  }
  if (kind_of(pointer) != PointerKind::Far) {
    auto object =
        object_at(pointer, segment, static_cast<std::int64_t>(offset) + 1 + offset_of(pointer));
    return object ? std::optional(ResolvedPointer{{}, *object}) : std::nullopt;
  }
  // A far pointer leads to a landing pad in another segment: one word, a pointer to the
  // object from there; or, with the double flag, two words, a far pointer to the start of
  // the object and a tag that describes it.
  const bool double_far = (pointer & 4) != 0;
  const std::uint32_t pad_segment = upper_of(pointer);
  const std::uint64_t pad = static_cast<std::uint32_t>(pointer) >> 3;
  const std::uint64_t pad_words = double_far ? 2 : 1;
  if (pad_segment >= segment_count() || pad_words > segment_words(pad_segment) ||
      pad > segment_words(pad_segment) - pad_words) {
    return std::nullopt;
  }
  const WordRange landing_pad{word_number(pad_segment, pad), pad_words};
  const std::uint64_t first = word(pad_segment, pad);
  std::optional<WireObject> object;
  if (!double_far) {
    if (kind_of(first) == PointerKind::Struct || kind_of(first) == PointerKind::List) {
      object = object_at(first, pad_segment, static_cast<std::int64_t>(pad) + 1 + offset_of(first));
    }
  } else {
    const std::uint64_t tag = word(pad_segment, pad + 1);
    const std::uint32_t content_segment = upper_of(first);
    if (kind_of(first) == PointerKind::Far && (first & 4) == 0 &&
        content_segment < segment_count() &&
        (kind_of(tag) == PointerKind::Struct || kind_of(tag) == PointerKind::List)) {
      object = object_at(tag, content_segment, static_cast<std::uint32_t>(first) >> 3);
    }
  }
  return object ? std::optional(ResolvedPointer{landing_pad, *object}) : std::nullopt;
}

}  // namespace qel_package::detail
