#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qel_package/json_string.hpp>

namespace qel_package::detail {

// A JSON member's name and its value as JSON text.
using JsonMembers = std::vector<std::pair<std::string_view, std::string>>;

// Writes a tree of parts as a JSON document, {MEMBERS, "parts": [{MEMBERS, "parts": [...]},
// ...]}, indented by two spaces, to out in blocks; node_members(node) gives the members of a
// node but its parts. A node without parts, or one depth levels down, has no "parts".
template <class Node, class NodeMembers>
class TreeJson {
 public:
  TreeJson(std::ostream& out, std::optional<std::size_t> depth, NodeMembers node_members)
      : out_(out), depth_(depth), node_members_(std::move(node_members)) {}

  void write(const JsonMembers& members, const std::vector<Node>& parts) {
    text_ += "{\n";
    for (const auto& [name, value] : members) {
      member(1, name, value);
      text_ += ",\n";
    }
    indent(1);
    text_ += "\"parts\": ";
    list(parts, 1);
    text_ += "\n}\n";
    flush();
  }

 private:
  // Text goes out in blocks of about this size.
  static constexpr std::size_t BLOCK = 64 * 1024;

  void list(const std::vector<Node>& parts, std::size_t level) {
    if (parts.empty()) {
      text_ += "[]";
      return;
    }
    text_ += '[';
    for (std::size_t i = 0; i < parts.size(); ++i) {
      text_ += i == 0 ? "\n" : ",\n";
      node(parts[i], level);
      if (text_.size() >= BLOCK) {
        flush();
      }
    }
    text_ += '\n';
    indent(2 * level - 1);
    text_ += ']';
  }

  // A node of the list at level, which is the depth of its row; its members one deeper.
  void node(const Node& node, std::size_t level) {
    indent(2 * level);
    text_ += "{";
    bool first = true;
    for (const auto& [name, value] : node_members_(node)) {
      text_ += first ? "\n" : ",\n";
      first = false;
      member(2 * level + 1, name, value);
    }
    if (!node.parts.empty() && (!depth_ || level < *depth_)) {
      text_ += ",\n";
      indent(2 * level + 1);
      text_ += "\"parts\": ";
      list(node.parts, level + 1);
    }
    text_ += '\n';
    indent(2 * level);
    text_ += '}';
  }

  void member(std::size_t steps, std::string_view name, const std::string& value) {
    indent(steps);
    append_json_string(text_, name);
    text_ += ": ";
    text_ += value;
  }

  void indent(std::size_t steps) { text_.append(2 * steps, ' '); }

  void flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  std::ostream& out_;
  std::optional<std::size_t> depth_;
  NodeMembers node_members_;
  std::string text_;
};

}  // namespace qel_package::detail
