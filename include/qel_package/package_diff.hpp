#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qel_package/application_view.hpp>
#include <qel_package/export.hpp>

namespace qel_package {

enum class ChangeKind : std::uint8_t { Added, Removed, Changed, Moved };

// "added", "removed", "changed" or "moved".
QEL_PACKAGE_API std::string_view change_name(ChangeKind change) noexcept;

// The bytes from start up to, not including, end.
struct ByteRange {
  std::uint64_t start{};
  std::uint64_t end{};

  bool operator==(const ByteRange&) const = default;
};

// One difference between two packages.
//
// path names the element or field by the record field names, each element of a list by its
// identity: tiles[physical_tile=17].segments[address=0x4c100].data,
// debug_regions[physical_tile=3,name=x], profile_tiles[physical_tile=3].steps[local_index=5].
// A name is written as it is when it has letters, digits and _ . - : / @ + only, otherwise
// (and when empty) as a JSON string. Where a key occurs more than once in a list of either
// package (which the package rules allow for segments of no memory, host calls, entry
// points, debug symbols and regions), the k-th element of that key in the old list is the
// k-th in the new one, and the path counts it: entry_points[name=run,occurrence=2].
//
// Values are JSON texts: numbers, texts as strings, enumerations by name, lists as arrays,
// records as objects of their fields, and byte data by their length in bytes.
struct PackageChange {
  std::string path{};
  ChangeKind change{};
  // Added: the new element. Removed: the old one. Changed: the field's old and new value;
  // a list whose elements have no identity (a binding's slices, a shape) changes as a whole.
  // Moved: the old and the new key of an element found elsewhere (a segment whose address
  // changed and whose data did not); path names it by the old key, and its other fields'
  // changes follow under the new key.
  std::optional<std::string> old_value{};
  std::optional<std::string> new_value{};
  // For byte data that changed: the bytes that differ, in offsets within the data, in order.
  // Changed bytes fewer than 8 equal bytes apart are one range, and bytes that only the
  // longer data has are changed.
  std::optional<std::vector<ByteRange>> ranges{};

  bool operator==(const PackageChange&) const = default;
};

// How the elements of one part compare: a field of the package (tiles, compiler_version,
// host_exchange), whose value or record counts as one element unless it is a list of
// elements that have an identity, or such a list within the elements of a part
// (tiles.segments, host_exchange.calls, profile_tiles.steps), counted over the elements that
// both packages have. A moved element counts as changed.
struct PartChanges {
  std::string part{};
  std::uint64_t same{};
  std::uint64_t changed{};
  std::uint64_t added{};
  std::uint64_t removed{};

  bool operator==(const PartChanges&) const = default;
};

struct PackageDiff {
  // Every part, in the order of the records' fields.
  std::vector<PartChanges> summary{};
  // In the order of the fields; within a list, the old elements in their order, then those
  // added in theirs.
  std::vector<PackageChange> changes{};

  bool operator==(const PackageDiff&) const = default;
};

// The differences between two packages, matched by identity rather than position, walking
// every field the library describes. It reads both views in place and builds no records;
// byte data are compared at the speed of memory. Views opened without the package rules
// are compared the same way.
[[nodiscard]] QEL_PACKAGE_API PackageDiff package_diff(const ApplicationView& old_package,
                                                       const ApplicationView& new_package);

// The diff as JSON: {"summary": {PART: {"same": N, "changed": N, "added": N, "removed": N},
// ...}, "changes": [{"path": "...", "change": "...", "old": ..., "new": ..., "ranges":
// [[start, end], ...]}, ...]}, a value that a change lacks as null. One line per part and
// per change.
QEL_PACKAGE_API void write_package_diff_json(const PackageDiff& diff, std::ostream& out);

}  // namespace qel_package
