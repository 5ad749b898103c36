/*
 * Public entry points for a tile's extent and load image, for both records and views, forwarding
 * to the templates in tile_image.hpp. The view version of tile_load_image runs check_rules first
 * and returns its error. The tile_image variants return only the image bytes and drop the load
 * base.
 */
#include "lib/tile_image.hpp"

#include <utility>

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>

namespace qel_package {
namespace {

// Moves the image out of the result so its bytes are not copied.
std::vector<std::uint8_t> image_of(TileLoadImage&& loaded) { return std::move(loaded.image); }

}  // namespace

std::optional<TileExtent> tile_extent(const TileImage& tile) { return detail::tile_extent(tile); }

std::optional<TileExtent> tile_extent(const TileView& tile) { return detail::tile_extent(tile); }

Result<TileLoadImage> Application::tile_load_image(std::uint32_t physical_tile) const {
  return detail::tile_load_image(*this, physical_tile);
}

Result<TileLoadImage> ApplicationView::tile_load_image(std::uint32_t physical_tile) const {
  QEL_TRY(check_rules());
  return detail::tile_load_image(*this, physical_tile);
}

Result<std::vector<std::uint8_t>> Application::tile_image(std::uint32_t physical_tile) const {
  return detail::tile_load_image(*this, physical_tile).map(image_of);
}

Result<std::vector<std::uint8_t>> ApplicationView::tile_image(std::uint32_t physical_tile) const {
  return tile_load_image(physical_tile).map(image_of);
}

}  // namespace qel_package
