/*
 * Tests compare(), which sets two profile runs side by side. It reports the change in total
 * cycles, in cycles per step kind and per kernel, and, when both runs follow the same plan, the
 * steps whose cycles changed most. Runs are built from wrapping_report and slower_report. They are
 * compared as records and as views over their written bytes, which must agree. The JSON text of a
 * comparison is checked character for character, including null for a percentage with no old
 * cycles and for the steps of runs of different plans.
 */
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <qel_package/profile.hpp>
#include <qel_package/profile_compare.hpp>

#include "profile_fixture.hpp"

namespace qel_package::profile {
namespace {

using qel_package::testing::cycle_sample;
using qel_package::testing::wrapping_report;
using qel_package::testing::WrittenReport;

// wrapping_report with tile 17's steps at other lengths and tile 5's rest longer.
ProfileReport slower_report() {
  // Starting from the same report keeps the plan identical, so the step comparison is kept; only
  // end cycles move.
  ProfileReport report = wrapping_report(1000);
  auto& wrapped = report.tiles[0].samples;
  wrapped[0].end_cycle += 10;                  // 285 -> 295 cycles
  wrapped[1].end_cycle += 5;                   // 18 -> 23
  // Step 2 still starts at 7 although step 1 now ends at 12; each sample's cycles come from its
  // own start and end, so 1000 becomes 997 - 7 = 990.
  wrapped[2].end_cycle -= 10;                  // 1000 -> 990
  report.tiles[2].samples[0].end_cycle += 10;  // 18 -> 28
  return report;
}

TEST(ProfileCompare, TotalsKindsKernelsAndTheStepsThatChangedMost) {
  const ProfileReport old_report = wrapping_report(1000);
  const ProfileReport new_report = slower_report();
  // Totals with a limit of 3 changed steps: old 285 + 18 + 1000 + 18 = 1321, new 295 + 23 + 990 +
  // 28 = 1336.
  const ProfileComparison comparison = compare(old_report, new_report, 3);
  EXPECT_EQ(comparison.total, (CycleChange{"total", 1321, 1336}));
  // Kinds come out in the order of their change here, Idle +10, Exchange +5, Compute 0 (295 + 990
  // against 285 + 1000); the kernels follow the same order, the idle step's empty kernel first.
  EXPECT_EQ(
      comparison.kinds,
      (std::vector<CycleChange>{{"Idle", 18, 28}, {"Exchange", 18, 23}, {"Compute", 1285, 1285}}));
  EXPECT_EQ(comparison.kernels,
            (std::vector<CycleChange>{{"", 18, 28}, {"multicast", 18, 23}, {"gemm", 1285, 1285}}));
  // Three steps changed by 10 cycles: the first two in plan order are kept.
  ASSERT_TRUE(comparison.steps);
  ASSERT_EQ(comparison.steps->size(), 3u);
  const auto& steps = *comparison.steps;
  // A drop of 10 ranks with the rises of 10, and tied steps keep report order: tile 17's steps 0
  // and 2 before tile 5's step.
  EXPECT_EQ(steps[0], (StepChange{17, old_report.tiles[0].samples[0].step, 285, 295}));
  EXPECT_EQ(steps[1], (StepChange{17, old_report.tiles[0].samples[2].step, 1000, 990}));
  EXPECT_EQ(steps[2], (StepChange{5, old_report.tiles[2].samples[0].step, 18, 28}));
  EXPECT_EQ(steps[1].change(), -10);
  // The percentage is the change over the old cycles: -10 / 1000 * 100 = -1.0.
  EXPECT_EQ(steps[1].percent(), -1.0);

  // The view of the same bytes compares the same, and fewer steps keep the first ones.
  const WrittenReport old_bytes(old_report);
  const WrittenReport new_bytes(new_report);
  EXPECT_EQ(compare(old_bytes.view(), new_bytes.view(), 3), comparison);
  const ProfileComparison top = compare(old_bytes.view(), new_bytes.view(), 1);
  ASSERT_TRUE(top.steps);
  EXPECT_EQ(*top.steps, std::vector<StepChange>{steps[0]});
  // A limit of 0 still gives an empty list, not the absent list that marks runs of different
  // plans.
  const ProfileComparison none = compare(old_report, new_report, 0);
  EXPECT_EQ(none.steps, std::vector<StepChange>{});
}

// A percentage is missing only when old cycles are 0 and new ones are not; 0 to 0 counts as no
// change, and 8 to 10 is 2 / 8 = 25 percent.
TEST(ProfileCompare, PercentOfNothing) {
  struct Case {
    std::uint64_t old_cycles;
    std::uint64_t new_cycles;
    std::optional<double> percent;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, 0.0}, {0, 5, std::nullopt}, {8, 0, -100.0}, {8, 10, 25.0}, {8, 8, 0.0}}) {
    SCOPED_TRACE(::testing::Message() << c.old_cycles << " -> " << c.new_cycles);
    EXPECT_EQ((CycleChange{"", c.old_cycles, c.new_cycles}.percent()), c.percent);
  }
  // Two empty reports share the same empty plan, so steps is an empty list rather than absent, and
  // the 0 to 0 total reads 0 percent.
  const ProfileComparison empty = compare(ProfileReport{}, ProfileReport{});
  EXPECT_EQ(empty.total, (CycleChange{"total", 0, 0}));
  EXPECT_EQ(empty.total.percent(), 0.0);
  EXPECT_EQ(empty.steps, std::vector<StepChange>{});
}

// Adding a step, renaming a kernel, or having no tiles at all each make the plans differ, and then
// no step changes are given.
TEST(ProfileCompare, OtherPlansCompareOnlyTheirTotals) {
  ProfileReport other = wrapping_report(1000);
  other.tiles[2].samples.push_back(cycle_sample(1, StepKind::Compute, "extra", "gemm", 118, 200));
  ProfileReport renamed = wrapping_report(1000);
  renamed.tiles[0].samples[1].step.kernel = "unicast";
  for (const ProfileReport& report : {other, renamed, ProfileReport{.clock_hz = 1000}}) {
    SCOPED_TRACE(::testing::Message() << report);
    const ProfileComparison comparison = compare(wrapping_report(1000), report);
    EXPECT_EQ(comparison.steps, std::nullopt);
  }
  // Totals still compare: the extra step adds 200 - 118 = 82 cycles to gemm, 1285 to 1367, the
  // largest kernel change, so it comes first.
  EXPECT_EQ(compare(wrapping_report(1000), other).kernels[0], (CycleChange{"gemm", 1285, 1367}));
}

// Kernel texts are escaped in JSON, so the tab is written as \t. Percentages are written as full
// doubles, such as 15 / 1321 * 100 for the total, and a zero change prints as 0.0. A limit of 1
// keeps only tile 17's step 0.
TEST(ProfileCompare, JsonText) {
  ProfileReport old_report = wrapping_report(1000);
  old_report.tiles[0].samples[1].step.kernel = "multi\tcast";
  ProfileReport new_report = slower_report();
  new_report.tiles[0].samples[1].step.kernel = "multi\tcast";
  std::ostringstream json;
  write_comparison_json(compare(old_report, new_report, 1), json);
  const auto change = [](std::string_view indent, auto old_cycles, auto new_cycles,
                         auto change_cycles, std::string_view percent) {
    return fmt::format(
        "{0}\"old_cycles\": {1},\n{0}\"new_cycles\": {2},\n{0}\"change_cycles\": {3},\n"
        "{0}\"change_percent\": {4}",
        indent, old_cycles, new_cycles, change_cycles, percent);
  };
  // The text between two elements of an array, at the indent of the kinds, kernels and steps
  // lists.
  const std::string element = "\n    },\n    {\n";
  EXPECT_EQ(json.str(),
            "{\n" + change("  ", 1321, 1336, 15, "1.1355034065102196") +
                ",\n  \"kinds\": [\n    {\n      \"kind\": \"Idle\",\n" +
                change("      ", 18, 28, 10, "55.55555555555556") + element +
                "      \"kind\": \"Exchange\",\n" +
                change("      ", 18, 23, 5, "27.77777777777778") + element +
                "      \"kind\": \"Compute\",\n" + change("      ", 1285, 1285, 0, "0.0") +
                "\n    }\n  ],\n  \"kernels\": [\n    {\n      \"kernel\": \"\",\n" +
                change("      ", 18, 28, 10, "55.55555555555556") + element +
                "      \"kernel\": \"multi\\tcast\",\n" +
                change("      ", 18, 23, 5, "27.77777777777778") + element +
                "      \"kernel\": \"gemm\",\n" + change("      ", 1285, 1285, 0, "0.0") +
                "\n    }\n  ],\n  \"steps\": [\n    {\n      \"physical_tile\": 17,\n"
                "      \"local_index\": 0,\n      \"kind\": \"Compute\",\n"
                "      \"operation\": \"accumulate\",\n      \"kernel\": \"gemm\",\n" +
                change("      ", 285, 295, 10, "3.508771929824561") + "\n    }\n  ]\n}\n");

  // Other plans: no steps; a kind new in the second run has no percentage.
  const ProfileReport idle{
      .clock_hz = 1000,
      .tiles = {{.physical_tile = 3, .samples = {cycle_sample(0, StepKind::Idle, "", "", 0, 7)}}}};
  std::ostringstream other_plan;
  write_comparison_json(compare(ProfileReport{}, idle), other_plan);
  // Only kinds and kernels that appear in either run are listed, so Compute and Exchange are
  // absent here.
  EXPECT_EQ(other_plan.str(),
            "{\n" + change("  ", 0, 7, 7, "null") +
                ",\n  \"kinds\": [\n    {\n      \"kind\": \"Idle\",\n" +
                change("      ", 0, 7, 7, "null") +
                "\n    }\n  ],\n  \"kernels\": [\n    {\n      \"kernel\": \"\",\n" +
                change("      ", 0, 7, 7, "null") + "\n    }\n  ],\n  \"steps\": null\n}\n");
}

}  // namespace
}  // namespace qel_package::profile
