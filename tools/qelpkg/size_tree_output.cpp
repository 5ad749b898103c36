/*
 * Renders a package's size tree, or the comparison of two trees, as aligned text tables. SizeRows
 * first collects a Row for the file and for each part by a depth-first walk, then builds the
 * table, so it knows whether any row has memory columns. SizeChangeRows writes rows straight into
 * its table during its walk. Both list every part of the file, but below that level only the first
 * SHOWN_PARTS of a list, folding the rest into one summed row. Each public function builds a fresh
 * renderer for its one call.
 */
#include "size_tree_output.hpp"

#include <vector>

#include <fmt/format.h>

#include "terminal_text.hpp"
#include "text_table.hpp"

namespace qelpkg {
namespace {

using qel_package::SegmentMemory;
using qel_package::SizeChange;
using qel_package::SizeComparison;
using qel_package::SizeNode;
using qel_package::SizeTree;
using Align = TextTable::Align;

// Rows without memory leave its columns empty: no line ends in spaces.
std::string without_trailing_spaces(const std::string& text) {
  // Copies each newline-ended line without its trailing spaces.
  std::string trimmed;
  trimmed.reserve(text.size());
  std::size_t line = 0;
  for (std::size_t end; (end = text.find('\n', line)) != std::string::npos; line = end + 1) {
    std::size_t kept = end;
    while (kept > line && text[kept - 1] == ' ') {
      --kept;
    }
    trimmed.append(text, line, kept - line);
    trimmed += '\n';
  }
  return trimmed;
}

// One table line: level sets the indent at two spaces per level, and memory is absent for the file
// row and for folded rows.
struct Row {
  std::uint64_t bytes;
  std::size_t level;
  std::string name;
  std::optional<SegmentMemory> memory;
};

class SizeRows {
 public:
  SizeRows(std::uint64_t file_bytes, std::size_t depth) : file_bytes_(file_bytes), depth_(depth) {}

  // The file comes first at level 0, with its parts below it from level 1.
  std::string render(const SizeTree& tree, std::string_view file) {
    rows_.push_back({tree.file_bytes, 0, printable(file), std::nullopt});
    parts(tree.parts, 1, "");
    // The memory and zero-fill columns appear only when some row has a segment's memory.
    const bool memory = std::any_of(rows_.begin(), rows_.end(),
                                    [](const Row& row) { return row.memory.has_value(); });
    std::vector<TextTable::Column> columns = {
        {"bytes", Align::Right}, {"%", Align::Right}, {"part", Align::Left}};
    if (memory) {
      columns.push_back({"memory", Align::Right});
      columns.push_back({"zero-fill", Align::Right});
    }
    TextTable table(std::move(columns));
    for (const Row& row : rows_) {
      std::vector<std::string> cells = {fmt::format("{}", row.bytes), percent(row.bytes),
                                        std::string(2 * row.level, ' ') + row.name};
      if (memory) {
        cells.push_back(row.memory ? fmt::format("{}", row.memory->memory_size) : "");
        cells.push_back(row.memory ? fmt::format("{}", row.memory->zero_fill) : "");
      }
      table.add_row(std::move(cells));
    }
    fmt::memory_buffer out;
    table.render(out, 0);
    return without_trailing_spaces(fmt::to_string(out));
  }

 private:
  // Every part of the file; under any other part, the largest, then one row for the rest.
  void parts(const std::vector<SizeNode>& list, std::size_t level, std::string_view parent) {
    // The file's own parts are all shown; deeper lists are cut to SHOWN_PARTS in list order. With
    // 14 elements, 10 get rows and one row "(4 more NAME)" sums the other four.
    const std::size_t shown = level == 1 ? list.size() : std::min(list.size(), SHOWN_PARTS);
    for (std::size_t i = 0; i < shown; ++i) {
      const SizeNode& node = list[i];
      rows_.push_back({node.bytes, level, printable(node.name), node.memory});
      // Depth 2 shows the file's parts at level 1 and their elements at level 2, then stops.
      if (level < depth_) {
        parts(node.parts, level + 1, node.name);
      }
    }
    if (shown < list.size()) {
      std::uint64_t rest = 0;
      for (std::size_t i = shown; i < list.size(); ++i) {
        rest += list[i].bytes;
      }
      // The folded row has no memory, so its memory cells stay empty.
      rows_.push_back(
          {rest, level, fmt::format("({} more {})", list.size() - shown, printable(parent)), {}});
    }
  }

  std::string percent(std::uint64_t bytes) const {
    // An empty file gives 0.0% instead of a division by zero. Otherwise 512 of 2048 bytes prints
    // "25.0%".
    const double share =
        file_bytes_ == 0 ? 0.0
                         : 100.0 * static_cast<double>(bytes) / static_cast<double>(file_bytes_);
    return fmt::format("{:.1f}%", share);
  }

  std::uint64_t file_bytes_;
  std::size_t depth_;
  std::vector<Row> rows_;
};

// Rows in aligned columns: old and new bytes, the change and its percent, indented by depth.
class SizeChangeRows {
 public:
  explicit SizeChangeRows(std::size_t depth) : depth_(depth) {}

  std::string render(const SizeComparison& comparison, std::string_view old_file,
                     std::string_view new_file) {
    TextTable table({{"old", Align::Right},
                     {"new", Align::Right},
                     {"change", Align::Right},
                     {"%", Align::Right},
                     {"part", Align::Left}});
    // The file row shows both file names in its part column, as "old -> new".
    row(table, comparison.file, 0,
        fmt::format("{} -> {}", printable(old_file), printable(new_file)));
    parts(table, comparison.file.parts, 1, "");
    fmt::memory_buffer out;
    table.render(out, 0);
    return fmt::to_string(out);
  }

 private:
  // The parts that changed, largest change first (under a part other than the file, the
  // largest only and one row for the rest), then one row for those that did not.
  void parts(TextTable& table, const std::vector<SizeChange>& list, std::size_t level,
             std::string_view parent) {
    // The list is sorted by the size of the change: those that did not change come last.
    const auto changed = static_cast<std::size_t>(
        std::find_if(list.begin(), list.end(),
                     [](const SizeChange& part) { return part.change() == 0; }) -
        list.begin());
    // With 12 changed and 3 unchanged elements at level 2, this gives 10 rows, then "(2 more
    // NAME)", then "(3 unchanged)". At level 1 the "more" row never appears.
    const std::size_t shown = level == 1 ? changed : std::min(changed, SHOWN_PARTS);
    for (std::size_t i = 0; i < shown; ++i) {
      row(table, list[i], level, printable(list[i].name));
      if (level < depth_) {
        parts(table, list[i].parts, level + 1, list[i].name);
      }
    }
    folded(table, list, shown, changed, level,
           fmt::format("({} more {})", changed - shown, printable(parent)));
    folded(table, list, changed, list.size(), level,
           fmt::format("({} unchanged)", list.size() - changed));
  }

  // One row for the parts from first to last, when there are any.
  static void folded(TextTable& table, const std::vector<SizeChange>& list, std::size_t first,
                     std::size_t last, std::size_t level, std::string name) {
    // Empty ranges add no row, so a list with no unchanged parts gets no "(0 unchanged)".
    if (first == last) {
      return;
    }
    // Sums the old and new bytes, so the folded row's change and percent are those of the group
    // taken as a whole.
    SizeChange rest{.name = std::move(name)};
    for (std::size_t i = first; i < last; ++i) {
      rest.old_bytes += list[i].old_bytes;
      rest.new_bytes += list[i].new_bytes;
    }
    row(table, rest, level, rest.name);
  }

  static void row(TextTable& table, const SizeChange& change, std::size_t level,
                  const std::string& name) {
    // "{:+}" always prints a sign, so the change reads +120, -8 or +0. When percent() gives no
    // value, the cell reads "new".
    const auto percent = change.percent();
    table.add_row({fmt::format("{}", change.old_bytes), fmt::format("{}", change.new_bytes),
                   fmt::format("{:+}", change.change()),
                   percent ? fmt::format("{:+.1f}%", *percent) : "new",
                   std::string(2 * level, ' ') + name});
  }

  std::size_t depth_;
};

}  // namespace

// A fresh renderer for each call, since render appends to rows_ and never clears it.
std::string size_tree_text(const SizeTree& tree, std::string_view file, std::size_t depth) {
  return SizeRows(tree.file_bytes, depth).render(tree, file);
}

std::string size_comparison_text(const SizeComparison& comparison, std::string_view old_file,
                                 std::string_view new_file, std::size_t depth) {
  return SizeChangeRows(depth).render(comparison, old_file, new_file);
}

}  // namespace qelpkg
