/*
 * Writes a size tree as JSON through TreeJson: the root carries file_bytes and the top-level
 * parts, and each node carries its escaped name and bytes.
 */
#include <ostream>
#include <string>

#include <qel_package/json_string.hpp>
#include <qel_package/package_size.hpp>

#include "lib/tree_json.hpp"

namespace qel_package {

void write_size_tree_json(const SizeTree& tree, std::ostream& out,
                          std::optional<std::size_t> depth) {
  const auto members = [](const SizeNode& node) {
    std::string name;
    append_json_string(name, node.name);
    detail::JsonMembers members = {{"name", std::move(name)},
                                   {"bytes", std::to_string(node.bytes)}};
    // Only nodes with memory information get memory_size and zero_fill; other nodes leave those
    // members out.
    if (node.memory) {
      members.emplace_back("memory_size", std::to_string(node.memory->memory_size));
      members.emplace_back("zero_fill", std::to_string(node.memory->zero_fill));
    }
    return members;
  };
  detail::TreeJson<SizeNode, decltype(members)>(out, depth, members)
      .write({{"file_bytes", std::to_string(tree.file_bytes)}}, tree.parts);
}

}  // namespace qel_package
