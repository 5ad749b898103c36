#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <qel_package/profile_summary.hpp>

namespace qel_package::detail {

// Feeds a summarizer whose caller totals the kernels and operations itself, by the indices of
// tables of distinct names it keeps anyway (the viewer's columns): one look-up of a name per
// sample instead of three.
struct SummarizerAccess {
  // A sample whose names the caller adds to its own totals.
  static void add_sample(profile::ProfileSummarizer& summarizer, profile::StepKind kind,
                         std::uint32_t start_cycle, std::uint32_t end_cycle) {
    summarizer.add_cycles(kind, start_cycle, end_cycle);
  }

  // The summary, with the totals of each distinct kernel and operation name.
  static profile::ProfileSummary finish(profile::ProfileSummarizer&& summarizer,
                                        std::span<const std::string> kernels,
                                        std::span<const profile::CycleTotal> kernel_totals,
                                        std::span<const std::string> operations,
                                        std::span<const profile::CycleTotal> operation_totals);
};

}  // namespace qel_package::detail
