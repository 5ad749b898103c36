#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

// What tells the elements of a list of records apart: the size tree names them by it, and
// the structural diff matches them by it. Records are named as in the library, which is
// also their name in the schema.
namespace qel_package::detail {

// The record field name of a schema field: physicalTile is physical_tile.
std::string record_field_name(std::string_view schema_name);

enum class KeyForm : std::uint8_t { Decimal, Hex, Text };

// The elements of a list of a record are told apart by a key field, and a debug region by
// its tile as well; fields are named as in the records. The size tree names an element
// "{label} {key}", a debug region "{label} {key} (tile {tile})".
struct ElementIdentity {
  std::string_view record;
  std::string_view label;
  std::string_view key;
  KeyForm form;
  std::string_view tile = {};
  // Whether the size tree shows the elements one by one; steps are many and small, so it
  // takes them together.
  bool sized_one_by_one = true;
  // Byte data of the record whose equality makes an element whose key changed the same
  // element, moved: a segment whose data stayed as they were.
  std::string_view moved_with = {};
};

inline constexpr ElementIdentity ELEMENT_IDENTITIES[] = {
    {"TileImage", "tile", "physical_tile", KeyForm::Decimal},
    {"Segment", "segment", "address", KeyForm::Hex, {}, true, "data"},
    {"Binding", "binding", "name", KeyForm::Text},
    {"HostPage", "page", "index", KeyForm::Decimal},
    {"HostCall", "call", "name", KeyForm::Text},
    {"EntryPoint", "entry point", "name", KeyForm::Text},
    {"DeviceConfigWrite", "write", "offset", KeyForm::Hex},
    {"TileProfilePlan", "tile", "physical_tile", KeyForm::Decimal},
    {"ProfileStep", "step", "local_index", KeyForm::Decimal, {}, false},
    {"DebugSymbol", "symbol", "name", KeyForm::Text},
    {"DebugRegion", "region", "name", KeyForm::Text, "physical_tile"},
};

// The position in ELEMENT_IDENTITIES of the identity of the elements of a list of the record
// of that name, or NO_IDENTITY when they are not told apart. A position rather than a
// pointer, so that it stays a constant expression where the compiler instruments pointers.
inline constexpr std::size_t NO_IDENTITY = std::size(ELEMENT_IDENTITIES);
constexpr std::size_t element_identity_index(std::string_view record) {
  std::size_t index = 0;
  while (index < NO_IDENTITY && ELEMENT_IDENTITIES[index].record != record) {
    ++index;
  }
  return index;
}

// The identity of the elements of a list of the record of that name, or nothing when they
// are not told apart.
inline const ElementIdentity* element_identity(std::string_view record) {
  const std::size_t index = element_identity_index(record);
  return index == NO_IDENTITY ? nullptr : &ELEMENT_IDENTITIES[index];
}

// An element's name from its key, as text (an empty one as ""), hexadecimal or decimal by
// the identity's form, and its tile where the identity has one.
std::string element_name(const ElementIdentity& identity, std::string_view text_key,
                         std::uint32_t number_key, std::optional<std::uint32_t> tile);

// The record whose data take memory in a tile, and its fields that say how much and hold the
// data: a segment.
struct MemoryFields {
  std::string_view record;
  std::string_view memory_size;
  std::string_view data;
};
inline constexpr MemoryFields SEGMENT_MEMORY = {"Segment", "memory_size", "data"};

}  // namespace qel_package::detail
