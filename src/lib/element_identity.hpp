#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the parts of a package are named where the package is taken apart by its wire layout:
// each wire field by its record field name, and each element of the lists of records that are
// shown one by one by what tells it apart from the others in its list.
namespace qel_package::detail {

// The record field name of a schema field: physicalTile is physical_tile.
std::string record_field_name(std::string_view schema_name);

enum class KeyForm : std::uint8_t { Decimal, Hex, Text };

// The elements of a list of record are named "{label} {key}", a debug region "{label} {key}
// (tile {tile})". Fields are named as in the records.
struct ElementIdentity {
  std::uint64_t record;
  std::string_view label;
  std::string_view key;
  KeyForm form;
  std::string_view tile = {};
};

// The identity of the elements of a list of record, the schema's id of the record, or
// nothing when they are not shown one by one.
const ElementIdentity* element_identity(std::uint64_t record);

// An element's name from its key, as text (an empty one as ""), hexadecimal or decimal by
// the identity's form, and its tile where the identity has one.
std::string element_name(const ElementIdentity& identity, std::string_view text_key,
                         std::uint32_t number_key, std::optional<std::uint32_t> tile);

// The record whose data take memory in a tile, and its fields that say how much and hold the
// data: a segment.
struct MemoryFields {
  std::uint64_t record;
  std::string_view memory_size;
  std::string_view data;
};
const MemoryFields& segment_memory_fields();

}  // namespace qel_package::detail
