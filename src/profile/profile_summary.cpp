/*
 * Totals up a report's samples into a ProfileSummary. A ProfileSummarizer is given add_tile and
 * then that tile's samples, tile after tile, and is finished once. Per-tile busy totals and first
 * and last times are kept on the tile's timeline. Per-kind totals are held in tile_kinds_ until
 * close_tile moves them onto their tile. Kernel and operation totals span the whole report in hash
 * maps. finish closes the last tile, sums the kind totals across tiles into kind order, and ranks
 * kernels and operations. summarize drives this over a record or a view, and
 * SummarizerAccess::finish merges given name totals in before finishing.
 */
#include <qel_package/profile_summary.hpp>

#include <algorithm>
#include <cassert>
#include <span>
#include <utility>

#include "profile/report_access.hpp"
#include "profile/summarizer_access.hpp"

namespace qel_package::profile {
namespace {

void add_to(CycleTotal& total, std::uint32_t cycles) {
  ++total.samples;
  total.cycles += cycles;
}

// Most cycles first, ties by name, so that the order does not depend on the hash map's.
template <class Totals>
std::vector<NamedTotal> ranked(Totals&& totals) {
  // extract moves each key out of the map without copying its string, and leaves totals empty when
  // the loop ends.
  std::vector<NamedTotal> list;
  list.reserve(totals.size());
  while (!totals.empty()) {
    auto node = totals.extract(totals.begin());
    list.push_back({std::move(node.key()), node.mapped()});
  }
  // For example, kernels a:10, b:30 and c:10 rank as b, a, c: the most cycles first, and a before
  // c on the tie.
  std::sort(list.begin(), list.end(), [](const NamedTotal& a, const NamedTotal& b) {
    return a.total.cycles != b.total.cycles ? a.total.cycles > b.total.cycles : a.name < b.name;
  });
  return list;
}

// A string is built only the first time a name is seen; later samples find the existing entry.
CycleTotal& total_of(auto& totals, std::string_view name) {
  auto found = totals.find(name);
  if (found == totals.end()) {
    found = totals.emplace(std::string(name), CycleTotal{}).first;
  }
  return found->second;
}

void add_totals(auto& totals, std::span<const std::string> names,
                std::span<const CycleTotal> name_totals) {
  // names and name_totals are parallel, so name_totals must be at least as long as names. A name
  // already present is added to, not replaced.
  for (std::size_t i = 0; i < names.size(); ++i) {
    CycleTotal& total = total_of(totals, names[i]);
    total.samples += name_totals[i].samples;
    total.cycles += name_totals[i].cycles;
  }
}

}  // namespace

ProfileSummarizer::ProfileSummarizer(std::uint64_t clock_hz) { summary_.clock_hz = clock_hz; }

void ProfileSummarizer::close_tile() {
  // Before the first add_tile there is no tile to take the kinds, but tile_kinds_ is cleared
  // either way.
  if (!summary_.tiles.empty()) {
    for (const auto& [kind, total] : tile_kinds_) {
      summary_.tiles.back().kinds.push_back({kind, total});
    }
  }
  tile_kinds_.clear();
}

void ProfileSummarizer::add_tile(std::uint32_t physical_tile) {
  close_tile();
  summary_.tiles.push_back({.physical_tile = physical_tile});
  // Each tile starts a fresh timeline, so its start times do not continue from the previous
  // tile's.
  timeline_ = TileTimeline{};
}

void ProfileSummarizer::add_sample(StepKind kind, std::string_view operation,
                                   std::string_view kernel, std::uint32_t start_cycle,
                                   std::uint32_t end_cycle) {
  add_cycles(kind, start_cycle, end_cycle);
  const std::uint32_t cycles = cycles_between(start_cycle, end_cycle);
  add_to(total_of(kernels_, kernel), cycles);
  add_to(total_of(operations_, operation), cycles);
}

void ProfileSummarizer::add_cycles(StepKind kind, std::uint32_t start_cycle,
                                   std::uint32_t end_cycle) {
  // Every total below goes to back(), so a sample that arrives before any tile has nowhere to go.
  assert(!summary_.tiles.empty() && "add_tile comes before the tile's samples");
  const std::uint32_t cycles = cycles_between(start_cycle, end_cycle);
  TileSummary& tile = summary_.tiles.back();
  // start is 64-bit, so start + cycles below cannot wrap as a 32-bit sum would.
  const std::uint64_t start = timeline_.start_of(start_cycle);
  // A tile with no busy samples yet is on its first sample, and that sample's start becomes
  // first_start.
  if (tile.busy.samples == 0) {
    tile.first_start = start;
  }
  // For example, a sample that starts at 100 and runs 40 cycles raises last_end to at least 140.
  tile.last_end = std::max(tile.last_end, start + cycles);
  add_to(tile.busy, cycles);
  add_to(tile_kinds_[kind], cycles);
  add_to(summary_.total, cycles);
}

void ProfileSummarizer::add_sample(const CycleSample& sample) {
  add_sample(sample.step.kind, sample.step.operation, sample.step.kernel, sample.start_cycle,
             sample.end_cycle);
}

// finish consumes the summarizer, since the kernel and operation maps are moved into the ranked
// lists.
ProfileSummary ProfileSummarizer::finish() && {
  close_tile();
  // An ordered map, so the summary's kinds come out sorted by kind whatever order the tiles listed
  // them in.
  std::map<StepKind, CycleTotal> kinds;
  for (const TileSummary& tile : summary_.tiles) {
    for (const KindTotal& kind : tile.kinds) {
      CycleTotal& total = kinds[kind.kind];
      total.samples += kind.total.samples;
      total.cycles += kind.total.cycles;
    }
  }
  for (const auto& [kind, total] : kinds) {
    summary_.kinds.push_back({kind, total});
  }
  summary_.kernels = ranked(std::move(kernels_));
  summary_.operations = ranked(std::move(operations_));
  // Tiles already carry their kind totals from close_tile, which this call's first line ran for
  // the last tile.
  return std::move(summary_);
}

void ProfileSummarizer::add_sample(const CycleSampleView& sample) {
  const ProfileStepView step = sample.step();
  add_sample(step.kind(), step.operation(), step.kernel(), sample.start_cycle(),
             sample.end_cycle());
}

namespace {

// Report is either a ProfileReport or a ProfileReportView; the detail accessors give both the same
// shape.
template <class Report>
ProfileSummary summarize_report(const Report& report) {
  ProfileSummarizer summarizer(detail::clock_of(report));
  for (const auto& tile : detail::tiles_of(report)) {
    summarizer.add_tile(detail::physical_tile_of(tile));
    for (const auto& sample : detail::samples_of(tile)) {
      summarizer.add_sample(sample);
    }
  }
  return std::move(summarizer).finish();
}

}  // namespace

ProfileSummary summarize(const ProfileReport& report) { return summarize_report(report); }
ProfileSummary summarize(const ProfileReportView& report) { return summarize_report(report); }

}  // namespace qel_package::profile

namespace qel_package::detail {

profile::ProfileSummary SummarizerAccess::finish(
    profile::ProfileSummarizer&& summarizer, std::span<const std::string> kernels,
    std::span<const profile::CycleTotal> kernel_totals, std::span<const std::string> operations,
    std::span<const profile::CycleTotal> operation_totals) {
  // This reaches the summarizer's private maps, so the given totals join those of its own samples
  // before ranking.
  profile::add_totals(summarizer.kernels_, kernels, kernel_totals);
  profile::add_totals(summarizer.operations_, operations, operation_totals);
  return std::move(summarizer).finish();
}

}  // namespace qel_package::detail
