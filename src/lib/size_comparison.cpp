/*
 * Compares two size trees part by part and writes the result as JSON. compare_sizes starts at the
 * file level and calls compare_parts, which pairs same-named parts and recurses into each pair
 * through compare_nodes. A part found on only one side becomes a one_sided change, with zero bytes
 * on the missing side for it and for all its parts. Each list of changes is sorted by the size of
 * its change, largest first. The JSON is written through TreeJson, and a percent with no value is
 * written as null.
 */
#include <qel_package/size_comparison.hpp>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <utility>


#include <qel_package/json_string.hpp>

#include "lib/json_number.hpp"
#include "lib/tree_json.hpp"

namespace qel_package {
namespace {

// Takes the absolute difference in unsigned arithmetic, subtracting the smaller count from the
// larger, so no pair of counts can wrap.
std::uint64_t change_size(const SizeChange& change) {
  return change.new_bytes > change.old_bytes ? change.new_bytes - change.old_bytes
                                             : change.old_bytes - change.new_bytes;
}

// A part that one tree lacks, with all its parts.
SizeChange one_sided(const SizeNode& node, bool in_old) {
  // The missing side counts zero, so every part below reports its whole size as removed (in_old)
  // or added.
  SizeChange change{.name = node.name,
                    .old_bytes = in_old ? node.bytes : 0,
                    .new_bytes = in_old ? 0 : node.bytes};
  change.parts.reserve(node.parts.size());
  for (const SizeNode& part : node.parts) {
    change.parts.push_back(one_sided(part, in_old));
  }
  return change;
}

std::vector<SizeChange> compare_parts(const std::vector<SizeNode>& old_parts,
                                      const std::vector<SizeNode>& new_parts);

// The old node's name is used; compare_parts pairs only parts whose names are equal.
SizeChange compare_nodes(const SizeNode& old_node, const SizeNode& new_node) {
  return {.name = old_node.name,
          .old_bytes = old_node.bytes,
          .new_bytes = new_node.bytes,
          .parts = compare_parts(old_node.parts, new_node.parts)};
}

// The k-th part of a name among the old parts goes with the k-th of that name among the new.
std::vector<SizeChange> compare_parts(const std::vector<SizeNode>& old_parts,
                                      const std::vector<SizeNode>& new_parts) {
  // Holds the positions of the new parts with one name, in order, and in next the first position
  // not yet paired.
  struct Unmatched {
    std::vector<std::size_t> positions;
    std::size_t next = 0;
  };
  // The keys view the names inside new_parts, which outlive the map because it lives only for this
  // call.
  std::unordered_map<std::string_view, Unmatched> new_by_name;
  new_by_name.reserve(new_parts.size());
  for (std::size_t j = 0; j < new_parts.size(); ++j) {
    // Example: new parts a, b, a give a → {0, 2} and b → {1}.
    new_by_name[new_parts[j].name].positions.push_back(j);
  }
  std::vector<bool> new_matched(new_parts.size());
  std::vector<SizeChange> parts;
  parts.reserve(std::max(old_parts.size(), new_parts.size()));
  for (const SizeNode& old_part : old_parts) {
    const auto found = new_by_name.find(old_part.name);
    // When next has reached the end, every new part of that name is taken: with three old a and
    // two new a, the third old a is reported as removed.
    if (found == new_by_name.end() || found->second.next == found->second.positions.size()) {
      parts.push_back(one_sided(old_part, true));
      continue;
    }
    const std::size_t j = found->second.positions[found->second.next++];
    new_matched[j] = true;
    parts.push_back(compare_nodes(old_part, new_parts[j]));
  }
  // New parts left unpaired were added; they follow the old parts in their own order.
  for (std::size_t j = 0; j < new_parts.size(); ++j) {
    if (!new_matched[j]) {
      parts.push_back(one_sided(new_parts[j], false));
    }
  }
  // A stable sort keeps ties in that order. Example: changes of +5, -10 and +10 come out as -10,
  // +10, +5.
  std::stable_sort(parts.begin(), parts.end(), [](const SizeChange& a, const SizeChange& b) {
    return change_size(a) > change_size(b);
  });
  return parts;
}

std::string percent_json(const SizeChange& change) {
  const auto percent = change.percent();
  if (!percent) {
    return "null";
  }
  std::string text;
  detail::append_json_number(text, *percent);
  return text;
}

}  // namespace

std::int64_t SizeChange::change() const noexcept {
  return static_cast<std::int64_t>(new_bytes) - static_cast<std::int64_t>(old_bytes);
}

// Equal counts give 0 before the zero check, so 0 to 0 is 0 rather than null. Example: 200 to 250
// bytes gives 100 * 50 / 200 = 25.0.
std::optional<double> SizeChange::percent() const noexcept {
  if (new_bytes == old_bytes) {
    return 0.0;
  }
  if (old_bytes == 0) {
    return std::nullopt;
  }
  return 100.0 * static_cast<double>(change()) / static_cast<double>(old_bytes);
}

// The root change has an empty name and carries the whole file's byte counts.
SizeComparison compare_sizes(const SizeTree& old_tree, const SizeTree& new_tree) {
  return {.file = {.name = {},
                   .old_bytes = old_tree.file_bytes,
                   .new_bytes = new_tree.file_bytes,
                   .parts = compare_parts(old_tree.parts, new_tree.parts)}};
}

void write_size_comparison_json(const SizeComparison& comparison, std::ostream& out,
                                std::optional<std::size_t> depth) {
  const auto members = [](const SizeChange& change) {
    std::string name;
    append_json_string(name, change.name);
    return detail::JsonMembers{{"name", std::move(name)},
                               {"old_bytes", std::to_string(change.old_bytes)},
                               {"new_bytes", std::to_string(change.new_bytes)},
                               {"change_bytes", std::to_string(change.change())},
                               {"change_percent", percent_json(change)}};
  };
  const SizeChange& file = comparison.file;
  // The root object gets file-level members instead of the per-node name members.
  detail::TreeJson<SizeChange, decltype(members)>(out, depth, members)
      .write({{"old_file_bytes", std::to_string(file.old_bytes)},
              {"new_file_bytes", std::to_string(file.new_bytes)},
              {"change_bytes", std::to_string(file.change())},
              {"change_percent", percent_json(file)}},
             file.parts);
}

}  // namespace qel_package
