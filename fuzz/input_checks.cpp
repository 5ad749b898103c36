/*
 * Fuzz checks that the library's ways of reading packages and profile reports agree. They compare
 * the record reader with the views, validated opening with unvalidated opening, a rewrite with the
 * read it came from, and a package's diff and size tree with themselves and with a second package.
 * Every check returns nullopt when its expectation holds, or else a message naming what broke, and
 * each public check stops at the first message. check_package_anatomy and check_view_agrees run on
 * the input and on a copy one byte past a word boundary, so alignment handling is exercised too.
 */
#include "input_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include <qel_package/qel_package.hpp>

namespace qel_package::fuzzing {
namespace {

std::string describe(std::string_view expectation, const PackageError& error) {
  std::ostringstream os;
  os << expectation << ": " << error;
  return os.str();
}

// The location of an Invalid error is appended, so two errors with the same message but different
// locations render differently and count as disagreeing.
std::string rendering(const PackageError& error) {
  std::ostringstream os;
  os << error;
  if (const auto* invalid = error.get_if<PackageError::Invalid>()) {
    os << " at " << invalid->location;
  }
  return os.str();
}

// Both results failed alike, or both succeeded and equal gives the values' agreement.
template <class A, class B, class Equal>
std::optional<std::string> compare(std::string_view what, const A& a, const B& b, Equal equal) {
  if (static_cast<bool>(a) != static_cast<bool>(b)) {
    // When a succeeded, b is the side that failed, so the message always shows the failing side's
    // error.
    return std::string(what) + ": one way succeeds, the other fails with " +
           rendering(a ? b.error() : a.error());
  }
  if (!a) {
    // Two failures agree only if their renderings, locations included, are identical.
    if (rendering(a.error()) != rendering(b.error())) {
      return std::string(what) + ": " + rendering(a.error()) + " against " + rendering(b.error());
    }
    return std::nullopt;
  }
  if (!equal(*a, *b)) {
    return std::string(what) + ": the two ways give different values";
  }
  return std::nullopt;
}

// Adapts operator== for use as the Equal argument when both sides have the same type.
template <class T>
bool equal_values(const T& a, const T& b) {
  return a == b;
}

// The view opened from bytes must fail exactly when the record read failed, with the same error.
// Otherwise it must convert back to the same records.
std::optional<std::string> check_package_view(std::span<const std::uint8_t> bytes,
                                              const Result<Application>& application) {
  const auto view = ApplicationView::open(bytes);
  const auto same_package = [](const Application& a, const ApplicationView& v) {
    return v.to_application() == a;
  };
  if (auto broken = compare("package", application, view, same_package)) {
    return broken;
  }
  // Both sides failed alike, so there is nothing further to compare.
  if (!view) {
    return std::nullopt;
  }
  // Each tile's image, assembled from records and from the view, must match byte for byte or fail
  // with the same error.
  for (const TileImage& tile : application->tiles) {
    if (auto broken = compare("tile image", application->tile_image(tile.physical_tile),
                              view->tile_image(tile.physical_tile),
                              equal_values<std::vector<std::uint8_t>>)) {
      return broken;
    }
  }
  const auto same_binding = [](const OutputBinding& a, const OutputBindingView& b) {
    // Output bindings are compared only by base and binding name.
    return a.base == b.base && a.binding->name == b.binding.name();
  };
  for (const Binding& output : application->outputs) {
    if (auto broken = compare("output binding", application->output_binding(output.name),
                              view->output_binding(output.name), same_binding)) {
      return broken;
    }
  }
  // This lookup is the check's missing case; both sides must give the same binding or the same
  // error for this name.
  if (auto broken = compare("missing output binding", application->output_binding("\xff"),
                            view->output_binding("\xff"), same_binding)) {
    return broken;
  }
  // The input bytes double as the runtime output the report is built from; both ways must give
  // equal reports or the same error.
  return compare("profile report", application->profile_report(bytes, 1),
                 view->profile_report(bytes, 1), equal_values<profile::ProfileReport>);
}

// A report read into records and a report view opened on the same bytes must agree, as a package
// and its view do.
std::optional<std::string> check_report_view(std::span<const std::uint8_t> bytes) {
  const auto report = profile::ProfileReport::read(bytes);
  const auto view = profile::ProfileReportView::open(bytes);
  return compare("report", report, view,
                 [](const profile::ProfileReport& a, const profile::ProfileReportView& v) {
                   return v.to_report() == a;
                 });
}

// Each part holds the bytes of its parts, the largest first, and none is empty.
std::optional<std::string> check_size_parts(const std::vector<SizeNode>& parts, std::uint64_t bytes,
                                            const std::string& path) {
  // Worked example: parts of 300 and 200 under 500 pass. Parts of 200 then 300 fail the order
  // check, and parts of 300 and 150 under 500 fail the sum.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const SizeNode& part = parts[i];
    const std::string part_path = path + "/" + part.name;
    // A zero-byte part fails before its order or children are looked at.
    if (part.bytes == 0) {
      return "size tree: empty part " + part_path;
    }
    if (i != 0 && part.bytes > parts[i - 1].bytes) {
      return "size tree: " + part_path + " is larger than the part before it";
    }
    if (!part.parts.empty()) {
      // Nested parts are checked before this part joins the sum, so a fault deeper down is
      // reported ahead of its parent's sum fault.
      if (auto broken = check_size_parts(part.parts, part.bytes, part_path)) {
        return broken;
      }
    }
    sum += part.bytes;
  }
  if (sum != bytes) {
    return "size tree: the parts of " + path + " add up to " + std::to_string(sum) +
           " bytes, not " + std::to_string(bytes);
  }
  return std::nullopt;
}

// The root must account for the whole input length. Paths start empty, so child paths read
// "/name".
std::optional<std::string> check_size_tree(const SizeTree& tree, std::size_t input_bytes) {
  if (tree.file_bytes != input_bytes) {
    return "size tree: file_bytes " + std::to_string(tree.file_bytes) + " of an input of " +
           std::to_string(input_bytes) + " bytes";
  }
  return check_size_parts(tree.parts, tree.file_bytes, "");
}

// A part of two size trees holds the old and new bytes of its parts, where it has parts in
// either, and they come largest change first.
std::optional<std::string> check_size_changes(const SizeChange& change) {
  // A part with no parts is a leaf and has nothing to add up.
  if (change.parts.empty()) {
    return std::nullopt;
  }
  std::uint64_t old_bytes = 0;
  std::uint64_t new_bytes = 0;
  // Starting at the maximum lets the first part pass the order check. Sizes are absolute changes,
  // so a shrink of 50 ranks with a growth of 50.
  std::uint64_t previous = UINT64_MAX;
  for (const SizeChange& part : change.parts) {
    old_bytes += part.old_bytes;
    new_bytes += part.new_bytes;
    const auto size = static_cast<std::uint64_t>(std::abs(part.change()));
    if (size > previous) {
      return "size comparison: " + part.name + " out of order";
    }
    previous = size;
    if (auto broken = check_size_changes(part)) {
      return broken;
    }
  }
  // A part that only one tree has parts in holds the other's bytes as a leaf.
  const bool old_leaf = old_bytes == 0 && change.old_bytes != 0;
  const bool new_leaf = new_bytes == 0 && change.new_bytes != 0;
  if ((!old_leaf && old_bytes != change.old_bytes) ||
      (!new_leaf && new_bytes != change.new_bytes)) {
    return "size comparison: the parts of " + change.name + " do not add up";
  }
  return std::nullopt;
}

// True only if this part and every part below it has zero change.
bool unchanged_everywhere(const SizeChange& change) {
  return change.change() == 0 &&
         std::all_of(change.parts.begin(), change.parts.end(),
                     [](const SizeChange& part) { return unchanged_everywhere(part); });
}

// The size tree of one view equals the first of the same bytes, or becomes it.
std::optional<std::string> check_same_tree(const SizeTree& tree, std::size_t input_bytes,
                                           std::optional<SizeTree>& first) {
  // first is shared by all trees of one input's bytes: aligned and shifted copies, unvalidated and
  // validated views. All of them must equal the first one checked.
  if (auto broken = check_size_tree(tree, input_bytes)) {
    return broken;
  }
  if (!first) {
    first = tree;
  } else if (tree != *first) {
    return "size trees of the same bytes differ";
  }
  return std::nullopt;
}

// Opens input with and without the rules; both agree on the outcome and give the same tree.
std::optional<std::string> check_input_anatomy(std::span<const std::uint8_t> input,
                                               std::optional<SizeTree>& first) {
  // Both ways of opening are tried on the same bytes, and their outcomes are compared below.
  const auto validated = ApplicationView::open(input);
  const auto unvalidated = ApplicationView::open_unvalidated(input);
  // If the unvalidated open fails, the validated open must fail too, with the same error unless it
  // stopped at the header rule.
  if (!unvalidated) {
    if (validated) {
      return "open_unvalidated fails with " + rendering(unvalidated.error()) +
             " where open does not";
    }
    // open checks the header's rule before the texts, and may fail on it instead.
    const auto* invalid = validated.error().get_if<PackageError::Invalid>();
    const bool header_first =
        invalid != nullptr && invalid->message == "incompatible package header";
    if (!header_first && rendering(validated.error()) != rendering(unvalidated.error())) {
      return "open fails with " + rendering(validated.error()) + ", open_unvalidated with " +
             rendering(unvalidated.error());
    }
    return std::nullopt;
  }
  const auto& rule = unvalidated->broken_rule;
  // Once the unvalidated open succeeds, the validated open must succeed exactly when no rule is
  // broken.
  if (validated.has_value() == rule.has_value()) {
    return "open and open_unvalidated disagree on whether a rule is broken";
  }
  // A broken rule must be the very error that open returns.
  if (rule && rendering(validated.error()) != rendering(PackageError(*rule))) {
    return "open fails with " + rendering(validated.error()) + ", open_unvalidated reports " +
           rendering(PackageError(*rule));
  }
  // The unvalidated view's tree is always checked. The validated view's tree is checked only when
  // open succeeded.
  if (auto broken = check_same_tree(package_size(unvalidated->view), input.size(), first)) {
    return broken;
  }
  if (validated) {
    return check_same_tree(package_size(*validated), input.size(), first);
  }
  return std::nullopt;
}

// A package diffed with itself reports no change, and no part counts one.
std::optional<std::string> check_unchanged(const ApplicationView& view, std::string_view which) {
  // Only the changed, added and removed counts must be zero; same counts any amount.
  const PackageDiff diff = package_diff(view, view);
  if (!diff.changes.empty()) {
    return std::string(which) + " differs from itself at " + diff.changes.front().path;
  }
  for (const PartChanges& part : diff.summary) {
    if (part.changed + part.added + part.removed != 0) {
      return std::string(which) + " counts a change from itself in " + part.part;
    }
  }
  return std::nullopt;
}

// The first message of input is one package, what follows it the other: each is unchanged
// from itself, the diff one way mirrors the other (added and removed swapped), its JSON can
// be written, and the size trees add up to each package's bytes and compare as they should.
std::optional<std::string> check_package_diff(std::span<const std::uint8_t> input) {
  // Inputs that don't hold two openable messages are skipped rather than reported. message_bytes
  // marks where the second message begins.
  const auto old_package = ApplicationView::open_unvalidated(input);
  if (!old_package) {
    return std::nullopt;
  }
  const auto rest = input.subspan(old_package->view.message_bytes());
  const auto new_package = ApplicationView::open_unvalidated(rest);
  if (!new_package) {
    return std::nullopt;
  }
  const ApplicationView& old_view = old_package->view;
  const ApplicationView& new_view = new_package->view;
  if (auto broken = check_unchanged(old_view, "the first package")) {
    return broken;
  }
  if (auto broken = check_unchanged(new_view, "the second package")) {
    return broken;
  }
  const PackageDiff forward = package_diff(old_view, new_view);
  const PackageDiff backward = package_diff(new_view, old_view);
  // The backward diff must list the same parts in the same order, with the added and removed
  // counts swapped.
  if (forward.summary.size() != backward.summary.size()) {
    return "the diffs either way have different parts";
  }
  for (std::size_t i = 0; i < forward.summary.size(); ++i) {
    const PartChanges& a = forward.summary[i];
    const PartChanges& b = backward.summary[i];
    if (a.part != b.part || a.same != b.same || a.changed != b.changed || a.added != b.removed ||
        a.removed != b.added) {
      return "the diffs either way count " + a.part + " differently";
    }
  }
  // The JSON is written only to run the writer; its text is not checked.
  std::ostringstream json;
  write_package_diff_json(forward, json);

  // The first tree is expected to span the whole input, second message included, as the file check
  // below requires; only the second tree is checked against its own length.
  const SizeTree old_tree = package_size(old_view);
  const SizeTree new_tree = package_size(new_view);
  if (auto broken = check_size_tree(new_tree, rest.size())) {
    return "the second package's " + *broken;
  }
  const SizeComparison sizes = compare_sizes(old_tree, new_tree);
  if (sizes.file.old_bytes != input.size() || sizes.file.new_bytes != rest.size()) {
    return "the size comparison's files are not the packages' bytes";
  }
  if (auto broken = check_size_changes(sizes.file)) {
    return broken;
  }
  // A tree compared with itself must show zero change at every level.
  const SizeComparison unchanged = compare_sizes(new_tree, new_tree);
  if (!unchanged_everywhere(unchanged.file)) {
    return "a size tree compared with itself changes";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_package_anatomy(std::span<const std::uint8_t> bytes) {
  // Copying into a buffer one byte longer and skipping its first byte gives the same bytes at a
  // shifted address.
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
  const auto unaligned = std::span<const std::uint8_t>(shifted).subspan(1);
  std::optional<SizeTree> first;
  // Both copies share first, so their size trees must also match each other.
  for (const auto input : {bytes, unaligned}) {
    if (auto broken = check_input_anatomy(input, first)) {
      return broken;
    }
  }
  // The diff checks run on the original bytes only.
  return check_package_diff(bytes);
}

std::optional<std::string> check_view_agrees(std::span<const std::uint8_t> bytes) {
  // The same bytes one past a word boundary, which the views copy once.
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
  const auto unaligned = std::span<const std::uint8_t>(shifted).subspan(1);

  // The records are read once from the aligned bytes. Both copies hold the same bytes, so each
  // view must agree with this one result.
  const auto application = Application::read(bytes);
  for (const auto input : {bytes, unaligned}) {
    if (auto broken = check_package_view(input, application)) {
      return broken;
    }
    if (auto broken = check_report_view(input)) {
      return broken;
    }
  }
  return std::nullopt;
}

// Bytes that don't read as a package are not a finding.
std::optional<std::string> check_package_input(std::span<const std::uint8_t> bytes) {
  const auto application = Application::read(bytes);
  if (!application) {
    return std::nullopt;
  }
  // A package that was read must also validate, write, and read back equal.
  if (const auto valid = application->validate(); !valid) {
    return describe("a package that was read fails validation", valid.error());
  }
  std::vector<std::uint8_t> encoded;
  if (const auto written = application->write(encoded); !written) {
    return describe("a package that was read cannot be written", written.error());
  }
  const auto reread = Application::read(encoded);
  if (!reread) {
    return describe("a rewritten package cannot be read", reread.error());
  }
  if (*reread != *application) {
    return "a rewritten package reads back different";
  }
  // Tiles with no segments are skipped; every other tile must assemble an image.
  for (const TileImage& tile : application->tiles) {
    if (tile.segments.empty()) {
      continue;
    }
    if (const auto image = application->tile_image(tile.physical_tile); !image) {
      return describe("a tile of a package that was read has no image", image.error());
    }
  }
  // These results are discarded; the calls only make the lookups and the report build run on every
  // package that reads.
  for (const Binding& output : application->outputs) {
    static_cast<void>(application->output_binding(output.name));
  }
  static_cast<void>(application->profile_report(bytes, 1));
  return std::nullopt;
}

// A report that reads must write and read back equal; bytes that don't read are skipped.
std::optional<std::string> check_report_input(std::span<const std::uint8_t> bytes) {
  const auto report = profile::ProfileReport::read(bytes);
  if (!report) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> encoded;
  if (const auto written = report->write(encoded); !written) {
    return describe("a report that was read cannot be written", written.error());
  }
  const auto reread = profile::ProfileReport::read(encoded);
  if (!reread) {
    return describe("a rewritten report cannot be read", reread.error());
  }
  if (*reread != *report) {
    return "a rewritten report reads back different";
  }
  return std::nullopt;
}

}  // namespace qel_package::fuzzing
