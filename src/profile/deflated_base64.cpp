/*
 * Compresses bytes into the zlib format and writes them as base64 text in pieces. DeflatedPart
 * drives a raw deflate stream and records the Adler-32 and length of its input. Output passes
 * through a 64 KiB piece into a growing vector. DeflatedBase64 writes the two-byte header and
 * compresses its own bytes. finish then appends other parts' already-ended blocks, combines their
 * checksums, adds the empty last block and the big-endian Adler-32 trailer. Base64 carries up to
 * two bytes between calls, so the calls go start, write, then finish.
 */
#include "profile/deflated_base64.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace qel_package::profile::detail {
namespace {

// Speed over size: the columns are regular enough that the fastest level keeps most of the gain.
constexpr int LEVEL = 1;
// Deflate blocks alone: the zlib format's header and trailer are written here, about all parts.
constexpr int RAW_WINDOW_BITS = -15;
constexpr int MEMORY_LEVEL = 8;
// The zlib format's header for a 32 KiB window and the fastest level, and a trailer's length.
constexpr std::array<std::uint8_t, 2> HEADER{0x78, 0x01};
constexpr std::size_t TRAILER_BYTES = 4;

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits, so that a group of three bytes takes two look-ups.
constexpr auto CHARACTER_PAIRS = [] {
  // Each 12-bit value maps to two characters: the high 6 bits give the first, the low 6 the
  // second. For example, 65 gives 65>>6 = 1 and 65&63 = 1, so "BB".
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t bits = 0; bits < pairs.size(); ++bits) {
    pairs[bits] = {ALPHABET[bits >> 6], ALPHABET[bits & 63]};
  }
  return pairs;
}();

// Every deflate failure is reported as this one I/O error.
tl::unexpected<PackageError> out_of_memory() {
  return tl::unexpected<PackageError>(
      PackageError::Io{std::make_error_code(std::errc::not_enough_memory)});
}

}  // namespace

DeflatedPart::~DeflatedPart() {
  // deflateEnd runs only after a successful deflateInit2, so an unstarted part frees nothing.
  if (started_) {
    deflateEnd(&stream_);
  }
}

Status DeflatedPart::start() {
  if (deflateInit2(&stream_, LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return out_of_memory();
  }
  started_ = true;
  return {};
}

Status DeflatedPart::write(std::span<const std::uint8_t> bytes) {
  // zlib takes at most 4 GiB at once.
  constexpr std::size_t LARGEST_PIECE = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), LARGEST_PIECE);
    // The checksum and length cover the uncompressed input, which finish needs to combine parts.
    adler_ = adler32_z(adler_, bytes.data(), taken);
    length_ += taken;
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(taken);
    QEL_TRY(deflate_all(Z_NO_FLUSH));
    bytes = bytes.subspan(taken);
  }
  return {};
}

Status DeflatedPart::end() { return deflate_all(Z_SYNC_FLUSH); }

Status DeflatedPart::store_rest() {
  // Changing the level first deflates what is pending, which may need more room for output.
  for (;;) {
    stream_.next_out = piece_.data();
    stream_.avail_out = static_cast<uInt>(piece_.size());
    // Z_BUF_ERROR means the piece filled before the pending data was flushed, so the loop keeps
    // the output and retries. Any other status except Z_OK fails.
    const int status = deflateParams(&stream_, 0, Z_DEFAULT_STRATEGY);
    QEL_TRY(keep_deflated());
    if (status == Z_OK) {
      return {};
    }
    if (status != Z_BUF_ERROR) {
      return out_of_memory();
    }
  }
}

Status DeflatedPart::finish() { return deflate_all(Z_FINISH); }

Status DeflatedPart::keep_deflated() {
  // A part may be deflated on a thread of its own, where an exception would end the program.
  try {
    // Only what deflate wrote is kept: the piece's size minus the room it left.
    deflated_.insert(deflated_.end(), piece_.begin(), piece_.end() - stream_.avail_out);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  return {};
}

Status DeflatedPart::deflate_all(int flush) {
  for (;;) {
    stream_.next_out = piece_.data();
    stream_.avail_out = static_cast<uInt>(piece_.size());
    const int status = deflate(&stream_, flush);
    QEL_TRY(keep_deflated());
    if (status == Z_STREAM_ERROR) {
      return out_of_memory();
    }
    // Z_FINISH loops until the stream ends. Other flushes loop until deflate leaves room in the
    // piece, since a full piece may mean more output is pending.
    if (flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_out != 0) {
      return {};
    }
  }
}

Status DeflatedBase64::start() {
  QEL_TRY(stream_.start());
  // The header is not last, so its two bytes stay carried and join the first group of deflated
  // bytes.
  encode(HEADER, false);
  return {};
}

Status DeflatedBase64::write(std::span<const std::uint8_t> bytes) {
  QEL_TRY(stream_.write(bytes));
  return encode_deflated();
}

Status DeflatedBase64::finish(std::span<const DeflatedPart* const> rest) {
  QEL_TRY(stream_.end());
  QEL_TRY(encode_deflated());
  uLong adler = stream_.adler();
  constexpr std::size_t PIECE = 1 << 16;
  for (const DeflatedPart* part : rest) {
    const std::span<const std::uint8_t> bytes = part->deflated();
    // Other parts go out in 64 KiB slices, with the output flushed after each, so the text buffer
    // does not grow with a part's size.
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
      encode(bytes.subspan(at, std::min(PIECE, bytes.size() - at)), false);
      QEL_TRY(out_.flush_if_full());
    }
    // The checksum is extended as if the part's input had followed everything before it.
    adler = adler32_combine(adler, part->adler(), static_cast<z_off_t>(part->length()));
  }
  QEL_TRY(stream_.finish());
  QEL_TRY(encode_deflated());
  std::array<std::uint8_t, TRAILER_BYTES> trailer{};
  // Big-endian: byte 0 takes bits 24 to 31 of the checksum.
  for (std::size_t i = 0; i < TRAILER_BYTES; ++i) {
    trailer[i] = static_cast<std::uint8_t>(adler >> (8 * (TRAILER_BYTES - 1 - i)));
  }
  encode(trailer, true);
  return out_.flush_if_full();
}

Status DeflatedBase64::encode_deflated() {
  encode(stream_.deflated(), false);
  // Cleared after encoding, so the next call encodes only new blocks.
  stream_.deflated().clear();
  return out_.flush_if_full();
}
void DeflatedBase64::encode(std::span<const std::uint8_t> bytes, bool last) {
  fmt::memory_buffer& text = out_.buffer();
  const auto group = [&](std::uint32_t bits, std::size_t chars) {
    for (std::size_t i = 0; i < 4; ++i) {
      text.push_back(i < chars ? ALPHABET[(bits >> (18 - 6 * i)) & 63] : '=');
    }
  };
  std::size_t next = 0;
  // A partial group from the last call is topped up first. For example, with one byte carried and
  // five new bytes, two complete it, and the other three form one group.
  while (carried_ != 0 && carried_ < 3 && next < bytes.size()) {
    carry_[carried_++] = bytes[next++];
  }
  if (carried_ == 3) {
    group(std::uint32_t{carry_[0]} << 16 | std::uint32_t{carry_[1]} << 8 | carry_[2], 4);
    carried_ = 0;
  }
  // The text is resized once for every whole group, then each group of three bytes is written with
  // two pair look-ups.
  const std::size_t groups = (bytes.size() - next) / 3;
  const std::size_t end = text.size();
  text.resize(end + groups * 4);
  char* out = text.data() + end;
  for (const std::uint8_t* in = bytes.data() + next; in != bytes.data() + next + groups * 3;
       in += 3) {
    const std::uint32_t bits = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, CHARACTER_PAIRS[bits >> 12].data(), 2);
    std::memcpy(out + 2, CHARACTER_PAIRS[bits & 0xFFF].data(), 2);
    out += 4;
  }
  next += groups * 3;
  // The 0 to 2 bytes left over are kept for the next call.
  for (; next < bytes.size(); ++next) {
    carry_[carried_++] = bytes[next];
  }
  // On the last call, one byte carried gives two characters and "==", and two bytes give three
  // characters and "=".
  if (last && carried_ != 0) {
    const std::uint32_t bits =
        std::uint32_t{carry_[0]} << 16 | (carried_ > 1 ? std::uint32_t{carry_[1]} << 8 : 0);
    group(bits, carried_ + 1);
    carried_ = 0;
  }
}

}  // namespace qel_package::profile::detail
