/*
 * Compares two profile reports of the same type, owned or viewed. Both reports are summarized.
 * Kind and kernel totals are matched by name into changes, the largest first. Only when both
 * reports have the same tiles and steps does it also find the top_steps steps whose cycles changed
 * most. That search keeps a bounded heap of Candidates, which index into the old report. Only the
 * kept steps are copied out at the end. The CycleChange and StepChange members delegate to the
 * same helpers.
 */
#include <qel_package/profile_compare.hpp>

#include <algorithm>
#include <map>
#include <ostream>
#include <utility>

#include <qel_package/description.hpp>
#include <qel_package/profile_summary.hpp>

#include "lib/debug_render.hpp"
#include "profile/report_access.hpp"

namespace qel_package::profile {
namespace {

using qel_package::detail::render_record;

std::int64_t change_of(std::uint64_t old_cycles, std::uint64_t new_cycles) noexcept {
  // Unsigned subtraction and then the cast give the signed difference. For example, old 100 and
  // new 70 give -30.
  return static_cast<std::int64_t>(new_cycles - old_cycles);
}

// There is no percentage of a change from 0 cycles, only of no change.
std::optional<double> percent_of(std::uint64_t old_cycles, std::uint64_t new_cycles) noexcept {
  if (old_cycles == 0) {
    return new_cycles == 0 ? std::optional(0.0) : std::nullopt;
  }
  // For example, old 200 and new 250 give 100 * 50 / 200 = 25.
  return 100.0 * static_cast<double>(change_of(old_cycles, new_cycles)) /
         static_cast<double>(old_cycles);
}

std::uint64_t size_of_change(std::uint64_t old_cycles, std::uint64_t new_cycles) {
  // The absolute difference, computed without a signed type.
  return old_cycles > new_cycles ? old_cycles - new_cycles : new_cycles - old_cycles;
}

// Both sides of each name, the largest change first, ties by name.
std::vector<CycleChange> side_by_side(const std::map<std::string, std::uint64_t>& old_totals,
                                      const std::map<std::string, std::uint64_t>& new_totals) {
  // Names from either side get one entry, and the map keeps them in name order.
  std::map<std::string, CycleChange> merged;
  for (const auto& [name, cycles] : old_totals) {
    merged[name].old_cycles = cycles;
  }
  for (const auto& [name, cycles] : new_totals) {
    merged[name].new_cycles = cycles;
  }
  std::vector<CycleChange> changes;
  changes.reserve(merged.size());
  for (auto& [name, change] : merged) {
    change.name = name;
    changes.push_back(std::move(change));
  }
  // Because the sort is stable, equal changes keep the map's name order.
  std::stable_sort(changes.begin(), changes.end(), [](const CycleChange& a, const CycleChange& b) {
    return size_of_change(a.old_cycles, a.new_cycles) > size_of_change(b.old_cycles, b.new_cycles);
  });
  return changes;
}

std::map<std::string, std::uint64_t> kind_totals(const ProfileSummary& summary) {
  std::map<std::string, std::uint64_t> totals;
  for (const KindTotal& kind : summary.kinds) {
    totals[enum_text(kind.kind)] = kind.total.cycles;
  }
  return totals;
}

std::map<std::string, std::uint64_t> kernel_totals(const ProfileSummary& summary) {
  std::map<std::string, std::uint64_t> totals;
  for (const NamedTotal& kernel : summary.kernels) {
    totals[kernel.name] = kernel.total.cycles;
  }
  return totals;
}

bool same_step(const CycleSample& a, const CycleSample& b) { return a.step == b.step; }
// Views are compared through the steps they convert to.
bool same_step(const CycleSampleView& a, const CycleSampleView& b) {
  return a.step().to_step() == b.step().to_step();
}

// The same tiles in the same order, each with the same steps.
template <class Report>
bool same_plan(const Report& a, const Report& b) {
  const auto& a_tiles = detail::tiles_of(a);
  const auto& b_tiles = detail::tiles_of(b);
  // Giving both ends makes tiles of different counts unequal, and the same holds for samples.
  return std::equal(
      a_tiles.begin(), a_tiles.end(), b_tiles.begin(), b_tiles.end(),
      [](const auto& x, const auto& y) {
        const auto& x_samples = detail::samples_of(x);
        const auto& y_samples = detail::samples_of(y);
        return detail::physical_tile_of(x) == detail::physical_tile_of(y) &&
               std::equal(x_samples.begin(), x_samples.end(), y_samples.begin(), y_samples.end(),
                          [](const auto& s, const auto& t) { return same_step(s, t); });
      });
}

// A changed step found while walking the runs, before its step is copied out.
struct Candidate {
  std::uint64_t size{};
  std::size_t tile{};
  std::size_t sample{};
  std::uint32_t old_cycles{};
  std::uint32_t new_cycles{};
};

// Whether a ranks before b: the larger change, then the earlier step in plan order.
bool ranks_before(const Candidate& a, const Candidate& b) {
  return a.size != b.size ? a.size > b.size
                          : std::pair(a.tile, a.sample) < std::pair(b.tile, b.sample);
}

// The top_steps changed steps that rank first, holding no more than that many at any time.
template <class Report>
std::vector<StepChange> top_changed_steps(const Report& old_report, const Report& new_report,
                                          std::size_t top_steps) {
  // With ranks_before as the comparator, the front is the kept candidate that ranks last. A new
  // one replaces it only if it ranks before it. For example, with top_steps 2, kept sizes 50 and
  // 30, and a new size 40, the 30 is dropped.
  std::vector<Candidate> kept;  // a heap whose front ranks last
  const auto& old_tiles = detail::tiles_of(old_report);
  const auto& new_tiles = detail::tiles_of(new_report);
  // Called only after same_plan, so a tile and sample index matches in both reports. A top_steps
  // of 0 skips the walk.
  for (std::size_t t = 0; t < old_tiles.size() && top_steps != 0; ++t) {
    const auto& old_samples = detail::samples_of(old_tiles[t]);
    const auto& new_samples = detail::samples_of(new_tiles[t]);
    for (std::size_t i = 0; i < old_samples.size(); ++i) {
      const std::uint32_t old_cycles = old_samples[i].cycles();
      const std::uint32_t new_cycles = new_samples[i].cycles();
      if (old_cycles == new_cycles) {
        continue;
      }
      const Candidate candidate{size_of_change(old_cycles, new_cycles), t, i, old_cycles,
                                new_cycles};
      if (kept.size() == top_steps) {
        if (!ranks_before(candidate, kept.front())) {
          continue;
        }
        std::pop_heap(kept.begin(), kept.end(), ranks_before);
        kept.pop_back();
      }
      kept.push_back(candidate);
      std::push_heap(kept.begin(), kept.end(), ranks_before);
    }
  }
  // Sorting the heap under ranks_before puts the candidate that ranks first at the front.
  std::sort_heap(kept.begin(), kept.end(), ranks_before);
  std::vector<StepChange> steps;
  steps.reserve(kept.size());
  for (const Candidate& candidate : kept) {
    // The step is copied from the old report only for the candidates kept.
    const auto& tile = old_tiles[candidate.tile];
    steps.push_back({detail::physical_tile_of(tile),
                     detail::sample_record(detail::samples_of(tile)[candidate.sample]).step,
                     candidate.old_cycles, candidate.new_cycles});
  }
  return steps;
}

template <class Report>
ProfileComparison compare_reports(const Report& old_report, const Report& new_report,
                                  std::size_t top_steps) {
  const ProfileSummary old_summary = summarize(old_report);
  const ProfileSummary new_summary = summarize(new_report);
  // Steps stay empty unless the plans match.
  ProfileComparison comparison{
      .total = {"total", old_summary.total.cycles, new_summary.total.cycles},
      .kinds = side_by_side(kind_totals(old_summary), kind_totals(new_summary)),
      .kernels = side_by_side(kernel_totals(old_summary), kernel_totals(new_summary)),
      .steps = std::nullopt};
  if (same_plan(old_report, new_report)) {
    comparison.steps = top_changed_steps(old_report, new_report, top_steps);
  }
  return comparison;
}

}  // namespace

std::int64_t CycleChange::change() const noexcept { return change_of(old_cycles, new_cycles); }
std::optional<double> CycleChange::percent() const noexcept {
  return percent_of(old_cycles, new_cycles);
}
std::int64_t StepChange::change() const noexcept { return change_of(old_cycles, new_cycles); }
std::optional<double> StepChange::percent() const noexcept {
  return percent_of(old_cycles, new_cycles);
}

ProfileComparison compare(const ProfileReport& old_report, const ProfileReport& new_report,
                          std::size_t top_steps) {
  return compare_reports(old_report, new_report, top_steps);
}

ProfileComparison compare(const ProfileReportView& old_report, const ProfileReportView& new_report,
                          std::size_t top_steps) {
  return compare_reports(old_report, new_report, top_steps);
}

std::ostream& operator<<(std::ostream& os, const CycleChange& change) {
  return render_record(os, change);
}
std::ostream& operator<<(std::ostream& os, const StepChange& change) {
  return render_record(os, change);
}
std::ostream& operator<<(std::ostream& os, const ProfileComparison& comparison) {
  return render_record(os, comparison);
}

}  // namespace qel_package::profile
