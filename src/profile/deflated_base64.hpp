#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

#include "lib/status.hpp"
#include "profile/render_output.hpp"

// Bytes compressed in the zlib format, which a browser's DecompressionStream("deflate")
// inflates, and written as base64 text as they come, so that no more than a piece of either
// form is held. Parts of the bytes may be compressed apart, on other threads, and joined.
namespace qel_package::profile::detail {

// Deflate blocks of bytes, without the zlib format's header and trailer, kept in memory with
// the Adler-32 and length of the bytes, so that parts compressed apart join into one stream.
class DeflatedPart {
 public:
  DeflatedPart() = default;
  ~DeflatedPart();
  DeflatedPart(const DeflatedPart&) = delete;
  DeflatedPart& operator=(const DeflatedPart&) = delete;

  [[nodiscard]] Status start();
  [[nodiscard]] Status write(std::span<const std::uint8_t> bytes);
  // Ends the blocks on a byte boundary, where another part's may follow.
  [[nodiscard]] Status end();
  // Stores the bytes written from now on as they are, uncompressed.
  [[nodiscard]] Status store_rest();
  // Adds an empty last block, which ends the stream: it refers to no bytes before it, so it may
  // follow another part's blocks.
  [[nodiscard]] Status finish();

  // The blocks not yet taken by the owner, who may clear them.
  std::vector<std::uint8_t>& deflated() { return deflated_; }
  const std::vector<std::uint8_t>& deflated() const { return deflated_; }
  uLong adler() const { return adler_; }
  std::size_t length() const { return length_; }

 private:
  [[nodiscard]] Status deflate_all(int flush);
  // Moves what deflate wrote into the piece to the blocks.
  [[nodiscard]] Status keep_deflated();

  z_stream stream_{};
  bool started_ = false;
  std::array<std::uint8_t, 1 << 16> piece_{};
  std::vector<std::uint8_t> deflated_;
  uLong adler_ = adler32(0, nullptr, 0);
  std::size_t length_ = 0;
};

class DeflatedBase64 {
 public:
  explicit DeflatedBase64(RenderOutput& out) : out_(out) {}

  [[nodiscard]] Status start();
  [[nodiscard]] Status write(std::span<const std::uint8_t> bytes);
  // Ends the stream after the bytes written and then those of the parts that follow them,
  // compressed apart and ended, and writes its last text, padded.
  [[nodiscard]] Status finish(std::span<const DeflatedPart* const> rest);

 private:
  // Encodes the blocks the stream has made so far.
  [[nodiscard]] Status encode_deflated();
  // Encodes whole groups of three bytes and keeps the rest for the next call; the last call
  // encodes the rest with padding.
  void encode(std::span<const std::uint8_t> bytes, bool last);

  RenderOutput& out_;
  DeflatedPart stream_;
  std::array<std::uint8_t, 3> carry_{};
  std::size_t carried_ = 0;
};

}  // namespace qel_package::profile::detail
