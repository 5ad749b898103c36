/*
 * Renders a ProfileComparison as plain text: a header with both run names and the total cycles,
 * then a table for kinds and one for kernels, and, when the comparison holds a steps list, a table
 * of changed steps. Every row shows old and new cycles, the signed difference and a percentage,
 * all taken from the comparison's own change() and percent(); the helpers here only format. Names
 * pass through printable before they reach the terminal.
 */
#include "profile_diff.hpp"

#include <iterator>

#include <fmt/format.h>

#include <qel_package/description.hpp>

#include "terminal_text.hpp"
#include "text_table.hpp"

namespace qelpkg {
namespace {

using qel_package::profile::CycleChange;
using qel_package::profile::ProfileComparison;
using qel_package::profile::StepChange;
using Align = TextTable::Align;

// The "+" flag signs both directions: a rise of 40 prints "+40", a drop prints "-40", and no
// change prints "+0".
std::string signed_text(std::int64_t change) { return fmt::format("{:+}", change); }

// Generic over any change type with a percent() result; 12.345 prints "+12.3%", and when percent()
// yields nothing the cell reads "new" instead of a number.
std::string percent_text(const auto& change) {
  const auto percent = change.percent();
  return percent ? fmt::format("{:+.1f}%", *percent) : "new";
}

void changes_table(fmt::memory_buffer& out, std::string_view heading,
                   const std::vector<CycleChange>& changes) {
  TextTable table({{std::string(heading), Align::Left},
                   {"old cycles", Align::Right},
                   {"new cycles", Align::Right},
                   {"change", Align::Right},
                   {"%", Align::Right}});
  // Rows keep the order of the comparison's list; an empty name is shown as "(none)" so the row
  // still has a label.
  for (const CycleChange& change : changes) {
    table.add_row({change.name.empty() ? "(none)" : printable(change.name),
                   fmt::format("{}", change.old_cycles), fmt::format("{}", change.new_cycles),
                   signed_text(change.change()), percent_text(change)});
  }
  table.render(out, 2);
}

}  // namespace

std::string diff_text(const ProfileComparison& diff, const std::string& old_name,
                      const std::string& new_name) {
  fmt::memory_buffer out;
  const auto put = std::back_inserter(out);
  fmt::format_to(put, "old: {}\nnew: {}\ntotal: {} -> {} cycles, {} ({})\n", printable(old_name),
                 printable(new_name), diff.total.old_cycles, diff.total.new_cycles,
                 signed_text(diff.total.change()), percent_text(diff.total));
  fmt::format_to(put, "\nkinds:\n");
  changes_table(out, "kind", diff.kinds);
  fmt::format_to(put, "\nkernels:\n");
  changes_table(out, "kernel", diff.kernels);
  // A missing steps list and an empty one differ: the first means the two reports were not
  // compared step by step, the second that they were and nothing changed.
  if (!diff.steps) {
    fmt::format_to(put, "\nsteps: not compared, the reports come from different plans\n");
  } else if (diff.steps->empty()) {
    fmt::format_to(put, "\nsteps: none changed\n");
  } else {
    fmt::format_to(put, "\nsteps that changed most:\n");
    // Step rows carry the tile and the step's local index so a changed step can be found in its
    // plan; rows follow the order of diff.steps.
    TextTable table({{"tile", Align::Right},
                     {"index", Align::Right},
                     {"kind", Align::Left},
                     {"operation", Align::Left},
                     {"kernel", Align::Left},
                     {"old cycles", Align::Right},
                     {"new cycles", Align::Right},
                     {"change", Align::Right},
                     {"%", Align::Right}});
    for (const StepChange& change : *diff.steps) {
      table.add_row({fmt::format("{}", change.physical_tile),
                     fmt::format("{}", change.step.local_index),
                     qel_package::enum_text(change.step.kind), printable(change.step.operation),
                     printable(change.step.kernel), fmt::format("{}", change.old_cycles),
                     fmt::format("{}", change.new_cycles), signed_text(change.change()),
                     percent_text(change)});
    }
    table.render(out, 2);
  }
  return fmt::to_string(out);
}

}  // namespace qelpkg
