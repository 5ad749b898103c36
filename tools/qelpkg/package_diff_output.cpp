/*
 * Turns a PackageDiff into text. It writes one summary line per entry in diff.summary, then a
 * blank line, then one line per change from change_line, or "no changes" when there are none. The
 * text builds up in one string, which goes to the sink each time it reaches BLOCK bytes and once
 * more at the end.
 */
#include "package_diff_output.hpp"

#include <iterator>
#include <string>

#include <fmt/format.h>

#include "terminal_text.hpp"

namespace qelpkg {
namespace {

using qel_package::ByteRange;
using qel_package::ChangeKind;
using qel_package::PackageChange;
using qel_package::PartChanges;

// Text is handed to the sink in blocks of about this size.
constexpr std::size_t BLOCK = 64 * 1024;

std::string change_line(const PackageChange& change) {
  std::string line = fmt::format("{} {}", qel_package::change_name(change.change), change.path);
  // Only Changed and Moved changes print old and new values, and an absent value prints as "null".
  if (change.change == ChangeKind::Changed || change.change == ChangeKind::Moved) {
    fmt::format_to(std::back_inserter(line), ": {} -> {}", change.old_value.value_or("null"),
                   change.new_value.value_or("null"));
  }
  // Byte ranges extend the value text, giving for example "changed p: 16 -> 20 bytes, at [4, 6)".
  if (change.ranges) {
    line += " bytes, at";
    for (const ByteRange& range : *change.ranges) {
      fmt::format_to(std::back_inserter(line), " [{}, {})", range.start, range.end);
    }
  }
  return printable(line) + '\n';
}

}  // namespace

void write_package_diff_text(const qel_package::PackageDiff& diff,
                             const std::function<void(std::string_view)>& sink) {
  std::string text;
  for (const PartChanges& part : diff.summary) {
    fmt::format_to(std::back_inserter(text), "{}: {} same, {} changed, {} added, {} removed\n",
                   part.part, part.same, part.changed, part.added, part.removed);
  }
  text += '\n';
  if (diff.changes.empty()) {
    text += "no changes\n";
  }
  for (const PackageChange& change : diff.changes) {
    text += change_line(change);
    // The size is checked only after a whole line is added, so a block can run past BLOCK by up to
    // one line.
    if (text.size() >= BLOCK) {
      sink(text);
      text.clear();
    }
  }
  // The sink is always called here, even with an empty string when the last flush left nothing
  // behind.
  sink(text);
}

}  // namespace qelpkg
