#include "size_tree_output.hpp"

#include <vector>

#include <fmt/format.h>

#include <qel_package/json_string.hpp>

#include "terminal_text.hpp"
#include "text_table.hpp"

namespace qelpkg {
namespace {

using qel_package::append_json_string;
using qel_package::SegmentMemory;
using qel_package::SizeNode;
using qel_package::SizeTree;
using Align = TextTable::Align;

// Rows without memory leave its columns empty: no line ends in spaces.
std::string without_trailing_spaces(const std::string& text) {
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

struct Row {
  std::uint64_t bytes;
  std::size_t level;
  std::string name;
  std::optional<SegmentMemory> memory;
};

class SizeRows {
 public:
  SizeRows(std::uint64_t file_bytes, std::size_t depth) : file_bytes_(file_bytes), depth_(depth) {}

  std::string render(const SizeTree& tree, std::string_view file) {
    rows_.push_back({tree.file_bytes, 0, printable(file), std::nullopt});
    parts(tree.parts, 1, "");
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
    const std::size_t shown = level == 1 ? list.size() : std::min(list.size(), SHOWN_PARTS);
    for (std::size_t i = 0; i < shown; ++i) {
      const SizeNode& node = list[i];
      rows_.push_back({node.bytes, level, printable(node.name), node.memory});
      if (level < depth_) {
        parts(node.parts, level + 1, node.name);
      }
    }
    if (shown < list.size()) {
      std::uint64_t rest = 0;
      for (std::size_t i = shown; i < list.size(); ++i) {
        rest += list[i].bytes;
      }
      rows_.push_back(
          {rest, level, fmt::format("({} more {})", list.size() - shown, printable(parent)), {}});
    }
  }

  std::string percent(std::uint64_t bytes) const {
    const double share =
        file_bytes_ == 0 ? 0.0
                         : 100.0 * static_cast<double>(bytes) / static_cast<double>(file_bytes_);
    return fmt::format("{:.1f}%", share);
  }

  std::uint64_t file_bytes_;
  std::size_t depth_;
  std::vector<Row> rows_;
};

// Text is handed to the sink in blocks of about this size.
constexpr std::size_t BLOCK = 64 * 1024;

class SizeJson {
 public:
  SizeJson(std::optional<std::size_t> depth, const std::function<void(std::string_view)>& sink)
      : depth_(depth), sink_(sink) {}

  void write(const SizeTree& tree) {
    out_ += fmt::format("{{\n  \"file_bytes\": {},\n  \"parts\": ", tree.file_bytes);
    parts(tree.parts, 1);
    out_ += "\n}\n";
    sink_(out_);
  }

 private:
  void parts(const std::vector<SizeNode>& list, std::size_t level) {
    if (list.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      out_ += i == 0 ? "\n" : ",\n";
      node(list[i], level);
      if (out_.size() >= BLOCK) {
        sink_(out_);
        out_.clear();
      }
    }
    out_ += '\n';
    indent(2 * level - 1);
    out_ += ']';
  }

  // A node at level, which is the depth of its row; its members one deeper.
  void node(const SizeNode& node, std::size_t level) {
    indent(2 * level);
    out_ += "{\n";
    indent(2 * level + 1);
    out_ += "\"name\": ";
    append_json_string(out_, node.name);
    out_ += ",\n";
    member(level, "bytes", node.bytes);
    if (node.memory) {
      out_ += ",\n";
      member(level, "memory_size", node.memory->memory_size);
      out_ += ",\n";
      member(level, "zero_fill", node.memory->zero_fill);
    }
    if (!node.parts.empty() && (!depth_ || level < *depth_)) {
      out_ += ",\n";
      indent(2 * level + 1);
      out_ += "\"parts\": ";
      parts(node.parts, level + 1);
    }
    out_ += '\n';
    indent(2 * level);
    out_ += '}';
  }

  void member(std::size_t level, std::string_view name, std::uint64_t value) {
    indent(2 * level + 1);
    out_ += fmt::format("\"{}\": {}", name, value);
  }

  void indent(std::size_t steps) { out_.append(2 * steps, ' '); }

  std::optional<std::size_t> depth_;
  const std::function<void(std::string_view)>& sink_;
  std::string out_;
};

}  // namespace

std::string size_tree_text(const SizeTree& tree, std::string_view file, std::size_t depth) {
  return SizeRows(tree.file_bytes, depth).render(tree, file);
}

void write_size_tree_json(const SizeTree& tree, std::optional<std::size_t> depth,
                          const std::function<void(std::string_view)>& sink) {
  SizeJson(depth, sink).write(tree);
}

}  // namespace qelpkg
