#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <zlib.h>

#include "lib/status.hpp"
#include "profile/render_output.hpp"

// Bytes compressed in the zlib format, which a browser's DecompressionStream("deflate")
// inflates, and written as base64 text as they come, so that no more than a piece of either
// form is held.
namespace qel_package::profile::detail {

class DeflatedBase64 {
 public:
  explicit DeflatedBase64(RenderOutput& out) : out_(out) {}
  ~DeflatedBase64();
  DeflatedBase64(const DeflatedBase64&) = delete;
  DeflatedBase64& operator=(const DeflatedBase64&) = delete;

  [[nodiscard]] Status start();
  [[nodiscard]] Status write(std::span<const std::uint8_t> bytes);
  // Ends the stream and writes its last text, padded.
  [[nodiscard]] Status finish();

 private:
  [[nodiscard]] Status deflate_all(int flush);
  // Encodes whole groups of three bytes and keeps the rest for the next call; the last call
  // encodes the rest with padding.
  void encode(std::span<const std::uint8_t> bytes, bool last);

  RenderOutput& out_;
  z_stream stream_{};
  bool started_ = false;
  std::array<std::uint8_t, 1 << 16> deflated_{};
  std::array<std::uint8_t, 3> carry_{};
  std::size_t carried_ = 0;
};

}  // namespace qel_package::profile::detail
