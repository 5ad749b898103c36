#pragma once

#include <cstdint>
#include <span>

#include <qel_package/export.hpp>

namespace qel_package {

// How many bytes the framed message at the front of prefix occupies, as far as prefix tells:
// 4 until the segment count is there, then the size of the segment table until that is
// there, then the whole message, segment table included. A segment count that the readers
// refuse ends the message where it stands, so that whoever reads a stream for the message
// stops there and the reader reports the count.
//
// Stream framing: a little-endian u32 holding the segment count minus one, a u32 length in
// words for each segment, zero padding to a word boundary, then the segments in order.
QEL_PACKAGE_API std::uint64_t framed_message_bytes(std::span<const std::uint8_t> prefix);

}  // namespace qel_package
