#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qel_package/application.hpp>
#include <qel_package/segment_data.hpp>
#include <tl/expected.hpp>

// The JSON form of a package as pack reads it. Nearly all of a device's JSON is the hex digits
// of its segments' data; they stay in the text, checked, and are decoded only when the package
// is written, straight into the message. So the data is held once, in the package being built,
// rather than in the records as well.
namespace qelpkg {

// The data of every segment as the hex digits that stand for it.
class HexSegmentData final : public qel_package::SegmentData {
 public:
  // The digits of the next segment's data, in the order of the tiles and of their segments:
  // a view of the text that outlives this when in_text, otherwise a string to copy.
  void add(std::string_view digits, bool in_text);
  // Finds each tile's segments among the digits added, by the records' counts of segments.
  void index_tiles(const std::vector<qel_package::TileImage>& tiles);

  std::size_t size(std::size_t tile, std::size_t segment) const override;
  void copy(std::size_t tile, std::size_t segment, std::span<std::uint8_t> bytes) const override;

 private:
  struct Digits {
    std::string_view in_text;
    std::string copied;
  };

  std::string_view digits(std::size_t tile, std::size_t segment) const;

  std::vector<Digits> digits_;
  std::vector<std::size_t> first_segment_;  // of each tile, in digits_
};

struct PackageJson {
  qel_package::Application records;  // every segment's data left empty
  HexSegmentData data;
};

// Reads text as from_json_text<Application> does and fails as it does, with one difference:
// a segment's data larger than the tile memory breaks the segment rule whatever follows, and
// when the fields that the rules read were all read before it, as in a dump, the rules stop
// the reading right there, with the error that writing the package would give. The result
// views text.
tl::expected<PackageJson, std::string> read_package_json(std::string_view text);

}  // namespace qelpkg
