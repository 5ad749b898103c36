/*
 * Reads and writes Cap'n Proto stream framing. read_framing decodes as much of the segment table
 * as the input holds. framed_message_words turns each shortfall into a Capnp error, while
 * framed_message_bytes turns the same states into the number of bytes a caller needs before trying
 * again. frame_message and copy_framed_message hand a checked message to a reader, either in place
 * or as one aligned copy. append_message writes a built message onto the end of a caller's vector.
 */
#include "lib/message.hpp"

#include <cstring>
#include <limits>

#include <kj/debug.h>
#include <kj/io.h>

#include <qel_package/message_framing.hpp>

#include "lib/checked.hpp"
#include "lib/little_endian.hpp"

namespace qel_package::detail {
namespace {

kj::Exception framing_error(std::string description) {
  return kj::Exception(kj::Exception::Type::FAILED, __FILE__, __LINE__,
                       kj::heapString(description.data(), description.size()));
}

// Appends what is written to a vector that has already reserved room for it, so that the
// bytes are copied once and never zero-filled first.
class AppendStream final : public kj::OutputStream {
 public:
  explicit AppendStream(std::vector<std::uint8_t>& sink) : sink_(sink) {}

  void write(const void* buffer, std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    sink_.insert(sink_.end(), bytes, bytes + size);
  }

 private:
  std::vector<std::uint8_t>& sink_;
};

// What the front of an input tells of its stream framing (see message_framing.hpp).
struct Framing {
  // Known records how far the prefix reaches. It is Nothing below four bytes, RefusedCount when
  // the count exceeds MAX_SEGMENTS, Count when the table is cut short, and Table once the whole
  // table is present.
  enum class Known { Nothing, RefusedCount, Count, Table };
  Known known = Known::Nothing;
  std::uint64_t segment_count = 0;
  // From Count on: the bytes of the segment table, padding included.
  std::uint64_t table_bytes = 0;
  // With Table: the words of the segments the table announces.
  std::uint64_t segment_words = 0;
};

Framing read_framing(std::span<const std::uint8_t> prefix) {
  Framing framing;
  if (prefix.size() < 4) {
    return framing;
  }
  // The stored word is the segment count minus one, so a stored zero means one segment.
  framing.segment_count = std::uint64_t{read_le32(prefix, 0)} + 1;
  if (framing.segment_count > MAX_SEGMENTS) {
    framing.known = Framing::Known::RefusedCount;
    return framing;
  }
  framing.known = Framing::Known::Count;
  // The table holds a 32-bit count and one 32-bit size per segment, padded to whole words. One
  // segment takes 8 bytes, while two or three segments take 16.
  framing.table_bytes = (framing.segment_count / 2 + 1) * sizeof(capnp::word);
  if (prefix.size() < framing.table_bytes) {
    return framing;
  }
  framing.known = Framing::Known::Table;
  // At most 512 segments of at most 2^32 - 1 words each: the sum cannot overflow.
  for (std::uint64_t segment = 0; segment < framing.segment_count; ++segment) {
    // Segment sizes follow the 4-byte count word, one 32-bit value each.
    framing.segment_words += read_le32(prefix, 4 + 4 * segment);
  }
  return framing;
}

}  // namespace

Result<std::size_t> framed_message_words(std::span<const std::uint8_t> input) {
  const Framing framing = read_framing(input);
  switch (framing.known) {
    case Framing::Known::Nothing:
      return capnp_failure(framing_error(
          fmt::format("message of {} bytes ends before its segment count", input.size())));
    case Framing::Known::RefusedCount:
      return capnp_failure(
          framing_error(fmt::format("message claims {} segments, more than the {} accepted",
                                    framing.segment_count, MAX_SEGMENTS)));
    case Framing::Known::Count:
      return capnp_failure(
          framing_error(fmt::format("message of {} bytes ends inside its segment table of {} bytes",
                                    input.size(), framing.table_bytes)));
    case Framing::Known::Table:
      break;
  }
  // Trailing bytes that do not fill a word are not counted. Bytes beyond the message are allowed,
  // and only a shortfall fails.
  const std::uint64_t available_words = (input.size() - framing.table_bytes) / sizeof(capnp::word);
  if (framing.segment_words > available_words) {
    return capnp_failure(framing_error(
        fmt::format("message claims {} words of segments but only {} follow its segment table",
                    framing.segment_words, available_words)));
  }
  // The result includes the table words, so one segment of 10 words gives 1 + 10 = 11.
  return framing.table_bytes / sizeof(capnp::word) + framing.segment_words;
}

Result<kj::Array<capnp::word>> copy_framed_message(std::span<const std::uint8_t> input) {
  std::size_t message_words = 0;
  QEL_ASSIGN(message_words, framed_message_words(input));
  auto words = kj::heapArray<capnp::word>(message_words);
  // Only the message's bytes are copied, and anything after the message in input is left behind.
  std::memcpy(words.asBytes().begin(), input.data(), words.asBytes().size());
  return words;
}

Result<FramedWords> frame_message(std::span<const std::uint8_t> input) {
  // An aligned input is referenced rather than copied, so its bytes must outlive the returned
  // words. Otherwise the copy owns them.
  if (reinterpret_cast<std::uintptr_t>(input.data()) % alignof(capnp::word) == 0) {
    std::size_t message_words = 0;
    QEL_ASSIGN(message_words, framed_message_words(input));
    return FramedWords{
        .copy = nullptr,
        .words = kj::arrayPtr(reinterpret_cast<const capnp::word*>(input.data()), message_words)};
  }
  auto copy = copy_framed_message(input);
  if (!copy) {
    return tl::unexpected(std::move(copy).error());
  }
  FramedWords framed{.copy = *std::move(copy), .words = nullptr};
  // words is set only once the copy sits in framed, so that it points at the buffer that framed
  // owns.
  framed.words = framed.copy.asPtr();
  return framed;
}

capnp::ReaderOptions bounded_reader_options(std::size_t message_words) {
  capnp::ReaderOptions options = capnp_reader_options();
  // The limit is message words times TRAVERSAL_WORDS_PER_MESSAGE_WORD. A product that overflows
  // becomes the largest value instead of wrapping.
  options.traversalLimitInWords =
      checked_mul<std::uint64_t>(message_words, TRAVERSAL_WORDS_PER_MESSAGE_WORD)
          .value_or(std::numeric_limits<std::uint64_t>::max());
  return options;
}

Result<void> append_message(capnp::MessageBuilder& message, std::vector<std::uint8_t>& sink) {
  const std::size_t old_size = sink.size();
  try {
    const auto segments = message.getSegmentsForOutput();
    const std::size_t message_bytes =
        capnp::computeSerializedSizeInWords(segments) * sizeof(capnp::word);
    // The exact serialized size is reserved first, so that writeMessage appends into room that
    // already exists.
    sink.reserve(old_size + message_bytes);
    AppendStream output(sink);
    capnp::writeMessage(output, segments);
  } catch (kj::Exception& exception) {
    // On a throw the vector is cut back to its old size, which keeps earlier contents and drops
    // any partial message.
    sink.resize(old_size);
    return capnp_failure(std::move(exception));
  }
  return {};
}

unsigned element_count(std::size_t size) {
  // The wire's element count has 29 bits.
  KJ_REQUIRE(size < (std::size_t{1} << 29), "list is too long for a message", size);
  return static_cast<unsigned>(size);
}

}  // namespace qel_package::detail

namespace qel_package {

// Returns how many leading bytes are needed. That is 4 until the count is readable or when the
// count is refused, the table size while the table is incomplete, and after that the table plus
// all segment words.
std::uint64_t framed_message_bytes(std::span<const std::uint8_t> prefix) {
  const detail::Framing framing = detail::read_framing(prefix);
  switch (framing.known) {
    case detail::Framing::Known::Nothing:
    case detail::Framing::Known::RefusedCount:
      return 4;
    case detail::Framing::Known::Count:
      return framing.table_bytes;
    case detail::Framing::Known::Table:
      break;
  }
  return framing.table_bytes + framing.segment_words * sizeof(capnp::word);
}

}  // namespace qel_package
