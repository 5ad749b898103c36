/*
 * Checks how a tile's memory image is rebuilt from its segments. One table of cases drives
 * tile_image, tile_load_image and tile_extent, so all three must agree on bytes, load base, size
 * and failure messages. The image starts at the lowest segment address and runs to the furthest
 * segment end. Gaps are filled with zeros, and later segments overwrite earlier ones. The extent
 * check also compares a package's records with a view opened from its written bytes.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>
#include <qel_package/constants.hpp>

#include "fixtures.hpp"
#include "matchers.hpp"
#include "written.hpp"

namespace qel_package {
namespace {

using testing::FailedWithMessage;
using testing::Succeeded;
using testing::written;

// Case addresses are offsets from this base; the expected messages print it as 0x4c000.
constexpr std::uint32_t BASE = TILE_MEMORY_BASE;

using Bytes = std::vector<std::uint8_t>;

// A tile's segment list paired with either the bytes it must produce or the exact message its
// failure must carry.
struct ImageCase {
  const char* name;
  std::vector<Segment> segments;
  std::optional<Bytes> image;  // empty: the call fails with message
  std::string message;
};

// Sizes run from the lowest address to the furthest end. In the gap case the segments cover
// BASE..BASE+1 and BASE+5..BASE+7, giving 7 bytes with 1 at index 0, 2 at index 5 and zeros
// elsewhere. 0xFFFFFFF0 + 0x20 does not fit 32 bits, so it fails with the overflow message. A huge
// size whose end still fits fails the segment rule instead.
const ImageCase IMAGE_CASES[] = {
    {"data shorter than memory", {{BASE, 6, {1, 2, 3}, 0}}, Bytes{1, 2, 3, 0, 0, 0}, ""},
    {"load base is the lowest address, not the first",
     {{BASE + 4, 2, {7, 8}, 0}, {BASE, 2, {5, 6}, 0}},
     Bytes{5, 6, 0, 0, 7, 8},
     ""},
    {"a gap filled with zeros",
     {{BASE, 1, {1}, 0}, {BASE + 5, 2, {2}, 0}},
     Bytes{1, 0, 0, 0, 0, 2, 0},
     ""},
    {"an empty segment still extends the image",
     {{BASE, 1, {1}, 0}, {BASE + 1, 3, {}, 0}},
     Bytes{1, 0, 0, 0},
     ""},
    {"memory size 0 counts for the load base",
     {{BASE, 0, {}, 0}, {BASE + 2, 1, {9}, 0}},
     Bytes{0, 0, 9},
     ""},
    {"flags play no part", {{BASE, 1, {1}, 0}, {BASE + 1, 1, {2}, 0xFFFFFFFF}}, Bytes{1, 2}, ""},
    {"later segments win where they overlap",
     {{BASE, 4, {1, 1, 1, 1}, 0}, {BASE + 1, 2, {2, 2}, 0}},
     Bytes{1, 2, 2, 1},
     ""},
    {"no segments", {}, std::nullopt, "tile has no loadable segments"},
    // Applications built in memory are not validated; the segment rule still guards the image.
    {"data longer than memory",
     {{BASE, 2, {1, 2, 3}, 0}},
     std::nullopt,
     "invalid segment on tile 3: address=0x4c000 end=0x4c002 memory_size=2 data_size=3"},
    {"a segment end that wraps 32 bits",
     {{BASE, 1, {1}, 0}, {0xFFFFFFF0, 0x20, {}, 0}},
     std::nullopt,
     "segment address overflow"},
    {"a huge memory size",
     {{BASE, 0xF0000000, {}, 0}},
     std::nullopt,
     "invalid segment on tile 3: address=0x4c000 end=0xf004c000 memory_size=4026531840 "
     "data_size=0"},
};

TEST(TileImage, RebuildsTheTileMemoryFromItsSegments) {
  for (const ImageCase& c : IMAGE_CASES) {
    SCOPED_TRACE(c.name);
    Application application;
    // Tile 1 holds a 0xEE byte that must never appear, so the lookup has to pick tile 3 by
    // physical number, not by position.
    application.tiles = {{.physical_tile = 1, .segments = {{BASE, 1, {0xEE}, 0}}},
                         {.physical_tile = 3, .segments = c.segments}};
    const auto image = application.tile_image(3);
    if (c.image) {
      ASSERT_THAT(image, Succeeded());
      EXPECT_EQ(*image, *c.image);
    } else {
      EXPECT_THAT(image, FailedWithMessage(c.message));
    }
  }
}

// tile_load_image gives the same image and the same errors, with the load base beside.
TEST(TileImage, LoadImageCarriesTheLoadBase) {
  for (const ImageCase& c : IMAGE_CASES) {
    SCOPED_TRACE(c.name);
    Application application;
    application.tiles = {{.physical_tile = 3, .segments = c.segments}};
    const auto loaded = application.tile_load_image(3);
    if (c.image) {
      ASSERT_THAT(loaded, Succeeded());
      EXPECT_EQ(loaded->image, *c.image);
    } else {
      EXPECT_THAT(loaded, FailedWithMessage(c.message));
    }
  }
  Application application;
  // The segments are listed high first, yet the load base is BASE + 6, the lowest address. The
  // image runs to BASE + 10: 4 bytes with 5 at index 0 and 7 at index 2. The last byte is memory
  // without data and stays zero.
  application.tiles = {
      {.physical_tile = 3, .segments = {{BASE + 8, 2, {7}, 0}, {BASE + 6, 1, {5}, 0}}}};
  const auto loaded = application.tile_load_image(3);
  ASSERT_THAT(loaded, Succeeded());
  EXPECT_EQ(*loaded, (TileLoadImage{.load_base = BASE + 6, .image = {5, 0, 7, 0}}));
  EXPECT_THAT(application.tile_load_image(7), FailedWithMessage("unknown tile 7"));
}

// The extent is that of the image, without building it; a record and a view give the same.
TEST(TileImage, ExtentIsTheImagesLoadBaseAndSize) {
  for (const ImageCase& c : IMAGE_CASES) {
    SCOPED_TRACE(c.name);
    const TileImage tile{.physical_tile = 3, .segments = c.segments};
    Application application;
    application.tiles = {tile};
    const auto loaded = application.tile_load_image(3);
    const auto extent = tile_extent(tile);
    // Only successful loads are compared; for failing cases nothing is required of the extent.
    if (loaded) {
      ASSERT_TRUE(extent);
      EXPECT_EQ(extent->load_base, loaded->load_base);
      EXPECT_EQ(extent->image_size, loaded->image.size());
    }
  }
  EXPECT_FALSE(tile_extent(TileImage{.physical_tile = 3}));
  // Unchecked segments give an extent, and it does not wrap.
  const auto wrapping =
      tile_extent(TileImage{.segments = {{BASE, 1, {}, 0}, {0xFFFFFFF0, 0x20, {}, 0}}});
  ASSERT_TRUE(wrapping);
  EXPECT_EQ(wrapping->load_base, BASE);
  // The furthest end, 0xFFFFFFF0 + 0x20, needs 33 bits, so the size counts from BASE up to that
  // full value.
  EXPECT_EQ(wrapping->image_size, std::uint64_t{0xFFFFFFF0} + 0x20 - BASE);

  const Application package = tests::full_package();
  const std::vector<std::uint8_t> bytes = written(package);
  const auto view = ApplicationView::open(bytes);
  ASSERT_THAT(view, Succeeded());
  // View tiles are matched to records by index, so writing and reopening must keep the tile order.
  for (std::size_t i = 0; i < package.tiles.size(); ++i) {
    EXPECT_EQ(tile_extent(view->tiles()[i]), tile_extent(package.tiles[i]));
  }
}

TEST(TileImage, UnknownTile) {
  Application application;
  application.tiles = {{.physical_tile = 1, .segments = {{BASE, 1, {1}, 0}}}};
  EXPECT_THAT(application.tile_image(7), FailedWithMessage("unknown tile 7"));
}

}  // namespace
}  // namespace qel_package
