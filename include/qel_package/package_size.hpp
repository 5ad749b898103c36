#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <qel_package/application_view.hpp>
#include <qel_package/export.hpp>

namespace qel_package {

// What a segment takes in tile memory: memory_size bytes, of which zero_fill are not in the
// file but zeroed when the tile loads.
struct SegmentMemory {
  std::uint32_t memory_size{};
  std::uint32_t zero_fill{};

  bool operator==(const SegmentMemory&) const = default;
};

// One part of a package file and its bytes. A part with parts has exactly the bytes of its
// parts; a leaf has none.
//
// Parts are named for the record fields that hold them ("tiles", "host_exchange", "name"),
// and the elements of a list of records for their identity: "tile 17", "segment 0x4c100",
// "binding x", "page 3", "call x", "entry point x", "write 0x10", "symbol x",
// "region x (tile 3)". Bytes of no field are named for what they are: "segment table" (the
// framing), "message structure" and, within an element, "structure" (struct and pointer
// words, list tags, far-pointer landing pads), "padding" (the rest of the last word of a
// text, byte data or number list), "unknown fields" (what pointers the schema does not name
// reach), "unreachable words" (words of the segments that no pointer reaches) and "bytes
// after the message".
struct SizeNode {
  std::string name;
  std::uint64_t bytes{};
  // The memory of a segment, beside the segment and beside its data.
  std::optional<SegmentMemory> memory{};
  // Largest first; equal ones in the order of the message.
  std::vector<SizeNode> parts{};

  bool operator==(const SizeNode&) const = default;
};

// Where every byte of the input of a view goes: the parts, each counted once, add up to
// file_bytes.
struct SizeTree {
  std::uint64_t file_bytes{};
  std::vector<SizeNode> parts{};

  bool operator==(const SizeTree&) const = default;
};

// The size tree of package's input. It reads the message's structure but not the bytes of
// the segments' data, and takes time and memory in proportion to the message's words; a view
// opened without the package rules is measured the same way.
[[nodiscard]] QEL_PACKAGE_API SizeTree package_size(const ApplicationView& package);

// The tree as JSON: {"file_bytes": N, "parts": [{"name": "...", "bytes": N, "parts": [...]},
// ...]}, a leaf without "parts" and a segment and its data with "memory_size" and
// "zero_fill", indented by two spaces. With depth, parts below that many levels are left
// out, their part a leaf.
QEL_PACKAGE_API void write_size_tree_json(const SizeTree& tree, std::ostream& out,
                                          std::optional<std::size_t> depth = std::nullopt);

}  // namespace qel_package
