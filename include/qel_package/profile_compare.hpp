#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <qel_package/debug_format.hpp>
#include <qel_package/export.hpp>
#include <qel_package/profile.hpp>
#include <qel_package/profile_view.hpp>

// Two runs side by side: what `qelpkg profile diff` prints. Cycles only, as the runs may have
// been taken at different clocks.
namespace qel_package::profile {

// The cycles of one name (a step kind, a kernel, or the total) in both runs.
struct QEL_PACKAGE_API CycleChange {
  std::string name{};
  std::uint64_t old_cycles{};
  std::uint64_t new_cycles{};

  bool operator==(const CycleChange&) const = default;

  // new_cycles - old_cycles.
  std::int64_t change() const noexcept;
  // The change in percent of the old cycles: 0 when neither run has any, empty when only the
  // new one has.
  std::optional<double> percent() const noexcept;
};

// One planned step of one tile whose cycles differ between the runs.
struct QEL_PACKAGE_API StepChange {
  std::uint32_t physical_tile{};
  ProfileStep step{};
  std::uint64_t old_cycles{};
  std::uint64_t new_cycles{};

  bool operator==(const StepChange&) const = default;

  // As for CycleChange.
  std::int64_t change() const noexcept;
  std::optional<double> percent() const noexcept;
};

struct ProfileComparison {
  CycleChange total{};
  // Every kind and every kernel of either run, the largest change first, ties by name; a name
  // that one run lacks has 0 cycles there. Kernels are named by their text ("" for none).
  std::vector<CycleChange> kinds{};
  std::vector<CycleChange> kernels{};
  // When both runs come from one plan (the same tiles in the same order, each with the same
  // steps): the steps that changed most, largest change first, ties in plan order. Empty when
  // the plans differ.
  std::optional<std::vector<StepChange>> steps{};

  bool operator==(const ProfileComparison&) const = default;
};

// Compares two runs, keeping at most top_steps changed steps. Memory grows with the tiles,
// kernels and operations of the runs and with top_steps, never with their samples.
QEL_PACKAGE_API ProfileComparison compare(const ProfileReport& old_report,
                                          const ProfileReport& new_report,
                                          std::size_t top_steps = 10);
QEL_PACKAGE_API ProfileComparison compare(const ProfileReportView& old_report,
                                          const ProfileReportView& new_report,
                                          std::size_t top_steps = 10);

// Writes a comparison as a JSON document, as `qelpkg profile diff --json` prints it: the total's
// "old_cycles", "new_cycles", "change_cycles" and "change_percent" (null for a change from 0),
// then "kinds", "kernels" and "steps" (null when the plans differ), lists of objects that name
// their kind, kernel or step before the same four members.
QEL_PACKAGE_API void write_comparison_json(const ProfileComparison& comparison, std::ostream& out);

QEL_PACKAGE_API std::ostream& operator<<(std::ostream& os, const CycleChange& change);
QEL_PACKAGE_API std::ostream& operator<<(std::ostream& os, const StepChange& change);
QEL_PACKAGE_API std::ostream& operator<<(std::ostream& os, const ProfileComparison& comparison);

}  // namespace qel_package::profile

namespace qel_package {

template <>
inline constexpr bool has_debug_rendering<profile::CycleChange> = true;
template <>
inline constexpr bool has_debug_rendering<profile::StepChange> = true;
template <>
inline constexpr bool has_debug_rendering<profile::ProfileComparison> = true;

}  // namespace qel_package
