#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <qel_package/package_size.hpp>
#include <qel_package/size_comparison.hpp>

// The size tree that `qelpkg size` prints.
namespace qelpkg {

// Levels of parts shown in text unless asked otherwise: the parts of the file and their
// elements.
inline constexpr std::size_t DEFAULT_SIZE_DEPTH = 2;

// Parts shown under each part in text; the rest are folded into one row.
inline constexpr std::size_t SHOWN_PARTS = 10;

// Rows in aligned columns: bytes, percent of the file and the part, indented by its depth,
// with a segment's memory and zero-fill beside it. The file's row comes first, named file;
// below it, parts down to depth levels (1: the parts of the file), every part of the file
// and under each other part its SHOWN_PARTS largest, the rest folded into one row.
std::string size_tree_text(const qel_package::SizeTree& tree, std::string_view file,
                           std::size_t depth);

// Two trees side by side: rows as for one, with the old and new bytes, the change and its
// percent of the old bytes ("new" where the old file lacks the part), the largest change
// first; under each part, the parts that did not change are folded into one row.
std::string size_comparison_text(const qel_package::SizeComparison& comparison,
                                 std::string_view old_file, std::string_view new_file,
                                 std::size_t depth);

}  // namespace qelpkg
