#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include <qel_package/application_view.hpp>

namespace qelpkg {

// Where a tile's memory image loads and how long it is, as Application::tile_image builds
// it, computed without building the image.
struct TileExtent {
  std::uint32_t load_base;
  std::uint64_t image_size;
};

// Empty for a tile without segments. The segment rules of a valid package hold.
inline std::optional<TileExtent> tile_extent(const qel_package::TileView& tile) {
  const auto segments = tile.segments();
  if (segments.empty()) {
    return std::nullopt;
  }
  TileExtent extent{.load_base = segments[0].address(), .image_size = 0};
  for (const auto segment : segments) {
    extent.load_base = std::min(extent.load_base, segment.address());
  }
  for (const auto segment : segments) {
    // 64-bit, so that even a segment end beyond 32 bits cannot wrap.
    const std::uint64_t end =
        std::uint64_t{segment.address()} - extent.load_base + segment.memory_size();
    extent.image_size = std::max(extent.image_size, end);
  }
  return extent;
}

}  // namespace qelpkg
