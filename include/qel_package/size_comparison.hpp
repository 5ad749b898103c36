#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <qel_package/export.hpp>
#include <qel_package/package_size.hpp>

namespace qel_package {

// One part of two size trees: its bytes in the old file and in the new one, 0 where a file
// lacks it.
struct QEL_PACKAGE_API SizeChange {
  std::string name{};
  std::uint64_t old_bytes{};
  std::uint64_t new_bytes{};
  // The parts of either, the largest change first (by its size, growth or shrinkage);
  // equal ones in the order of the old tree, then the new.
  std::vector<SizeChange> parts{};

  bool operator==(const SizeChange&) const = default;

  // new_bytes - old_bytes.
  std::int64_t change() const noexcept;
  // The change in percent of the old bytes: 0 when there is none, empty when only the new
  // file has the part.
  std::optional<double> percent() const noexcept;
};

// Two size trees side by side, matched by the names of their parts: a part's name is its
// identity ("tile 17", "segment 0x4c100"), and where siblings share a name (a package that
// breaks the rules may have two tiles 17), the k-th of that name in the old tree is the
// k-th in the new one.
struct SizeComparison {
  // The files themselves; their parts are the parts of the trees.
  SizeChange file{};

  bool operator==(const SizeComparison&) const = default;
};

[[nodiscard]] QEL_PACKAGE_API SizeComparison compare_sizes(const SizeTree& old_tree,
                                                           const SizeTree& new_tree);

// The comparison as JSON: {"old_file_bytes": N, "new_file_bytes": N, "change_bytes": N,
// "change_percent": X, "parts": [{"name": "...", "old_bytes": N, "new_bytes": N,
// "change_bytes": N, "change_percent": X, "parts": [...]}, ...]}, a percent that is empty as
// null and a leaf without "parts", indented by two spaces. With depth, parts below that many
// levels are left out.
QEL_PACKAGE_API void write_size_comparison_json(const SizeComparison& comparison, std::ostream& out,
                                                std::optional<std::size_t> depth = std::nullopt);

}  // namespace qel_package
