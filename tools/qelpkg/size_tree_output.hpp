#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qel_package/package_size.hpp>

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

// The tree as JSON, {"file_bytes": N, "parts": [{"name", "bytes", "parts"}, ...]}, a leaf
// without "parts" and a segment or its data with "memory_size" and "zero_fill", in the
// layout of Json::dump(2). With depth, parts below it are left out, their part a leaf.
// The text goes to sink in blocks.
void write_size_tree_json(const qel_package::SizeTree& tree, std::optional<std::size_t> depth,
                          const std::function<void(std::string_view)>& sink);

}  // namespace qelpkg
