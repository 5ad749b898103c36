#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <qel_package/export.hpp>

namespace qel_package {

// The data of a package's segments, held apart from its records. Application::write and
// validate can take each segment's data from here instead of from its Segment record, so a
// program that decodes or reads the data from elsewhere writes it straight into the message
// rather than holding it twice. Segments are named by their tile's position in tiles and
// their own position in that tile's segments.
class QEL_PACKAGE_API SegmentData {
 public:
  virtual ~SegmentData() = default;

  // The size in bytes of the data of tiles[tile].segments[segment].
  [[nodiscard]] virtual std::size_t size(std::size_t tile, std::size_t segment) const = 0;

  // Writes that data into bytes, which are size(tile, segment) long.
  virtual void copy(std::size_t tile, std::size_t segment, std::span<std::uint8_t> bytes) const = 0;
};

}  // namespace qel_package
