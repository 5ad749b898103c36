/*
 * Read-only views over an Application and a SegmentData that give the package rules the same
 * member names as the records. Each view holds references only, so the Application and SegmentData
 * must outlive every view taken from them. SourcedTiles hands each tile its position in the list;
 * SourcedSegments passes that position, together with the segment's own position, to
 * SegmentData::size. Only the data size comes from the SegmentData, and every other field is read
 * from the record as it stands.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <qel_package/application.hpp>
#include <qel_package/segment_data.hpp>

// The records of a package whose segments' data is held in a SegmentData, as the package rules
// (validate.hpp) read them: every field from the records, but the size of each segment's data
// from the SegmentData.
namespace qel_package::detail {

// Made afresh on each indexing and returned by value; it refers to the segment record.
class SourcedSegment {
 public:
  // What a rule reads of the data: its size.
  struct DataSize {
    // Only size() is offered, so a rule that needs more than the size of the data cannot be used
    // with this view.
    std::size_t bytes;
    std::size_t size() const { return bytes; }
  };

  SourcedSegment(const Segment& segment, std::size_t data_size)
      : segment_(segment), data_size_(data_size) {}

  std::uint32_t address() const { return segment_.address; }
  std::uint32_t memory_size() const { return segment_.memory_size; }
  DataSize data() const { return {data_size_}; }

 private:
  const Segment& segment_;
  std::size_t data_size_;
};

class SourcedSegments {
 public:
  SourcedSegments(const std::vector<Segment>& segments, std::size_t tile, const SegmentData& data)
      : segments_(segments), tile_(tile), data_(data) {}

  std::size_t size() const { return segments_.size(); }
  // The size is looked up in data_ on each call, keyed by the tile's position and the segment's
  // position.
  SourcedSegment operator[](std::size_t i) const { return {segments_[i], data_.size(tile_, i)}; }

 private:
  const std::vector<Segment>& segments_;
  std::size_t tile_;
  const SegmentData& data_;
};

class SourcedTile {
 public:
  SourcedTile(const TileImage& tile, std::size_t index, const SegmentData& data)
      : tile_(tile), index_(index), data_(data) {}

  std::uint32_t physical_tile() const { return tile_.physical_tile; }
  SourcedSegments segments() const { return {tile_.segments, index_, data_}; }

 private:
  const TileImage& tile_;
  std::size_t index_;
  const SegmentData& data_;
};

class SourcedTiles {
 public:
  SourcedTiles(const std::vector<TileImage>& tiles, const SegmentData& data)
      : tiles_(tiles), data_(data) {}

  std::size_t size() const { return tiles_.size(); }
  bool empty() const { return tiles_.empty(); }
  // The key into SegmentData is the tile's position i, not its physical_tile.
  SourcedTile operator[](std::size_t i) const { return {tiles_[i], i, data_}; }

 private:
  const std::vector<TileImage>& tiles_;
  const SegmentData& data_;
};

class SourcedApplication {
 public:
  SourcedApplication(const Application& application, const SegmentData& data)
      : application_(application), data_(data) {}

  // Only tiles are routed through data_; every other accessor returns the record's list directly.
  SourcedTiles tiles() const { return {application_.tiles, data_}; }
  const std::vector<Binding>& inputs() const { return application_.inputs; }
  const std::vector<Binding>& outputs() const { return application_.outputs; }
  const std::vector<Binding>& weights() const { return application_.weights; }
  const HostExchange& host_exchange() const { return application_.host_exchange; }
  const std::vector<DeviceConfigWrite>& device_config_writes() const {
    return application_.device_config_writes;
  }
  const std::vector<TileProfilePlan>& profile_tiles() const { return application_.profile_tiles; }
  const std::vector<DebugSymbol>& debug_symbols() const { return application_.debug_symbols; }
  const std::vector<DebugRegion>& debug_regions() const { return application_.debug_regions; }

 private:
  const Application& application_;
  const SegmentData& data_;
};

}  // namespace qel_package::detail
