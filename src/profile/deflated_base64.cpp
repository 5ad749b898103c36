#include "profile/deflated_base64.hpp"

#include <algorithm>
#include <system_error>

namespace qel_package::profile::detail {
namespace {

// Speed over size: the columns are regular enough that the fastest level keeps most of the gain.
constexpr int LEVEL = 1;

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

tl::unexpected<PackageError> out_of_memory() {
  return tl::unexpected<PackageError>(
      PackageError::Io{std::make_error_code(std::errc::not_enough_memory)});
}

}  // namespace

DeflatedBase64::~DeflatedBase64() {
  if (started_) {
    deflateEnd(&stream_);
  }
}

Status DeflatedBase64::start() {
  if (deflateInit(&stream_, LEVEL) != Z_OK) {
    return out_of_memory();
  }
  started_ = true;
  return {};
}

Status DeflatedBase64::write(std::span<const std::uint8_t> bytes) {
  // zlib takes at most 4 GiB at once.
  constexpr std::size_t LARGEST_PIECE = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), LARGEST_PIECE);
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(taken);
    QEL_TRY(deflate_all(Z_NO_FLUSH));
    bytes = bytes.subspan(taken);
  }
  return {};
}

Status DeflatedBase64::finish() {
  QEL_TRY(deflate_all(Z_FINISH));
  encode({}, true);
  return out_.flush_if_full();
}

Status DeflatedBase64::deflate_all(int flush) {
  for (;;) {
    stream_.next_out = deflated_.data();
    stream_.avail_out = static_cast<uInt>(deflated_.size());
    const int status = deflate(&stream_, flush);
    if (status == Z_STREAM_ERROR) {
      return out_of_memory();
    }
    encode(std::span(deflated_).first(deflated_.size() - stream_.avail_out), false);
    QEL_TRY(out_.flush_if_full());
    if (flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_out != 0) {
      return {};
    }
  }
}

void DeflatedBase64::encode(std::span<const std::uint8_t> bytes, bool last) {
  fmt::memory_buffer& text = out_.buffer();
  const auto group = [&](std::uint32_t bits, std::size_t chars) {
    for (std::size_t i = 0; i < 4; ++i) {
      text.push_back(i < chars ? ALPHABET[(bits >> (18 - 6 * i)) & 63] : '=');
    }
  };
  std::size_t next = 0;
  while (carried_ != 0 && carried_ < 3 && next < bytes.size()) {
    carry_[carried_++] = bytes[next++];
  }
  if (carried_ == 3) {
    group(std::uint32_t{carry_[0]} << 16 | std::uint32_t{carry_[1]} << 8 | carry_[2], 4);
    carried_ = 0;
  }
  for (; next + 3 <= bytes.size(); next += 3) {
    group(std::uint32_t{bytes[next]} << 16 | std::uint32_t{bytes[next + 1]} << 8 | bytes[next + 2],
          4);
  }
  for (; next < bytes.size(); ++next) {
    carry_[carried_++] = bytes[next];
  }
  if (last && carried_ != 0) {
    const std::uint32_t bits =
        std::uint32_t{carry_[0]} << 16 | (carried_ > 1 ? std::uint32_t{carry_[1]} << 8 : 0);
    group(bits, carried_ + 1);
    carried_ = 0;
  }
}

}  // namespace qel_package::profile::detail
