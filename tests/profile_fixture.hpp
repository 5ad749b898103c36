/*
 * Test data shared by the profile tests: a builder for one sample whose phase and epoch are fixed,
 * a small report whose 32-bit cycle counter wraps, and a holder that writes a report to bytes and
 * keeps a view opened over them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qel_package/profile.hpp>
#include <qel_package/profile_view.hpp>

namespace qel_package::testing {

inline profile::CycleSample cycle_sample(std::uint32_t index, profile::StepKind kind,
                                         std::string operation, std::string kernel,
                                         std::uint32_t start, std::uint32_t end) {
  // Phase 1 and epoch 2 are the same for every sample built here, so tests that need other values
  // set them afterwards.
  return {.step = {.local_index = index,
                   .phase = 1,
                   .epoch = 2,
                   .operation = std::move(operation),
                   .kind = kind,
                   .kernel = std::move(kernel)},
          .start_cycle = start,
          .end_cycle = end};
}

// Tile 17 crosses a counter wrap in its second step; tile 3 has no samples; tile 5's one
// sample ties with tile 17's exchange on cycles.
inline profile::ProfileReport wrapping_report(std::uint64_t clock_hz) {
  using profile::StepKind;
  // Cycles are 32-bit counters: tile 17's exchange runs from 4294967285 past 2^32 to 7, that is 11
  // + 7 = 18 cycles, as many as tile 5's 100 to 118.
  return {
      .clock_hz = clock_hz,
      .tiles = {{.physical_tile = 17,
                 .samples = {cycle_sample(0, StepKind::Compute, "accumulate", "gemm", 4294967000u,
                                          4294967285u),
                             cycle_sample(1, StepKind::Exchange, "send", "multicast", 4294967285u,
                                          7),
                             cycle_sample(2, StepKind::Compute, "accumulate", "gemm", 7, 1007)}},
                {.physical_tile = 3},
                {.physical_tile = 5,
                 .samples = {cycle_sample(0, StepKind::Idle, "rest", "", 100, 118)}}},
  };
}

// A report written to bytes and opened as a view over them.
class WrittenReport {
 public:
  // Failures to write or to open are recorded as test failures rather than thrown.
  explicit WrittenReport(const profile::ProfileReport& report) {
    EXPECT_TRUE(report.write(bytes_));
    auto view = profile::ProfileReportView::open(bytes_);
    EXPECT_TRUE(view);
    view_.emplace(*std::move(view));
  }
  // Copies are deleted because the view held here was opened over this object's own bytes_.
  WrittenReport(const WrittenReport&) = delete;
  WrittenReport& operator=(const WrittenReport&) = delete;

  const profile::ProfileReportView& view() const { return *view_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  // Declared before view_, so the view is destroyed before the bytes it was opened over.
  std::vector<std::uint8_t> bytes_;
  std::optional<profile::ProfileReportView> view_;
};

}  // namespace qel_package::testing
