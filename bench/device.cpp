#include <cstdint>
#include <utility>
#include <vector>

#include "workload.hpp"

namespace qel_package::bench {
namespace {

constexpr std::uint32_t SEGMENTS_PER_TILE = 16;
// Sixteen segments of this size fill 608 KiB of the tile's 624 KiB.
constexpr std::uint32_t SEGMENT_BYTES = 0x9800;

// Bytes that look like code: no two segments alike, no long runs.
std::vector<std::uint8_t> segment_data(std::uint32_t tile, std::uint32_t segment) {
  std::vector<std::uint8_t> data(SEGMENT_BYTES);
  std::uint32_t state = tile * 2654435761U + segment * 40503U + 1;
  for (std::uint8_t& byte : data) {
    state = state * 1664525U + 1013904223U;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return data;
}

}  // namespace

Application device() {
  Application application = metadata_heavy(1);
  for (TileImage& tile : application.tiles) {
    tile.segments.clear();
    for (std::uint32_t k = 0; k < SEGMENTS_PER_TILE; ++k) {
      tile.segments.push_back(Segment{.address = TILE_MEMORY_BASE + k * SEGMENT_BYTES,
                                      .memory_size = SEGMENT_BYTES,
                                      .data = segment_data(tile.physical_tile, k),
                                      .flags = k % 3});
    }
  }
  return application;
}

}  // namespace qel_package::bench
