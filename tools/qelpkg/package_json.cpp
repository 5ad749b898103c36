#include "package_json.hpp"

#include <cassert>

#include <qel_package/constants.hpp>

#include "hex.hpp"
#include "record_json_reader.hpp"

namespace qelpkg {
namespace {

using qel_package::Application;

// Keeps the segments' data of the package being read as digits, and refuses data that no
// segment can hold as soon as the rules can say so. A segment's data is the only byte data
// of a package, so every datum the reader hands on is the next segment's.
class SegmentDigits final : public json_reader::DeferredBytes {
 public:
  explicit SegmentDigits(PackageJson& json) : json_(json) {}

  // Data larger than the tile memory cannot lie within it. The segment rule reads the tile's
  // physical_tile and the segment's address and memory_size, all declared before the data:
  // once they are read, checking the records read so far fails on this segment at the
  // latest, with the error that checking them all would give for it. Whatever rule fails
  // before it in that order is broken in the whole package as well.
  bool take(json_reader::Reader& reader, std::string_view digits, bool in_text) override {
    json_.data.add(digits, in_text);
    if (digits.size() / 2 > qel_package::TILE_MEMORY_SIZE && reader.in_field_order()) {
      json_.data.index_tiles(json_.records.tiles);
      if (auto valid = json_.records.validate(json_.data); !valid) {
        return reader.stop(valid.error().message());
      }
    }
    return true;
  }

 private:
  PackageJson& json_;
};

}  // namespace

void HexSegmentData::add(std::string_view digits, bool in_text) {
  if (in_text) {
    digits_.push_back({.in_text = digits, .copied = {}});
  } else {
    digits_.push_back({.in_text = {}, .copied = std::string(digits)});
  }
}

void HexSegmentData::index_tiles(const std::vector<qel_package::TileImage>& tiles) {
  first_segment_.clear();
  first_segment_.reserve(tiles.size());
  std::size_t first = 0;
  for (const qel_package::TileImage& tile : tiles) {
    first_segment_.push_back(first);
    first += tile.segments.size();
  }
  // Every segment has its data, read as the segment was.
  assert(first == digits_.size());
}

std::string_view HexSegmentData::digits(std::size_t tile, std::size_t segment) const {
  const Digits& digits = digits_[first_segment_[tile] + segment];
  return digits.copied.empty() ? digits.in_text : digits.copied;
}

std::size_t HexSegmentData::size(std::size_t tile, std::size_t segment) const {
  return digits(tile, segment).size() / 2;
}

void HexSegmentData::copy(std::size_t tile, std::size_t segment,
                          std::span<std::uint8_t> bytes) const {
  decode_hex(digits(tile, segment), bytes);
}

tl::expected<PackageJson, std::string> read_package_json(std::string_view text) {
  PackageJson json;
  SegmentDigits digits(json);
  json_reader::Reader reader(json_reader::target_of(json.records), &digits);
  if (!json_reader::parse(text, reader)) {
    return tl::unexpected(reader.error());
  }
  json.data.index_tiles(json.records.tiles);
  return json;
}

}  // namespace qelpkg
