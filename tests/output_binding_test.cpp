/*
 * Checks how Application::output_binding finds an output by exact name and gives it a base offset.
 * The base is the sum of the extents of the outputs before it, where a binding's extent is the
 * furthest end of its slices. The search walks outputs in order, so an overflowing extent or sum
 * met before the name fails first. A missing name fails only after every extent has been summed.
 * runtime_output_size sums every output's extent and must fail with the very error that a search
 * for a missing name gives.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qel_package/application.hpp>

#include "matchers.hpp"

namespace qel_package {
namespace {

using testing::FailedAt;
using testing::FailedWithMessage;
using testing::Succeeded;

// 2^64 - 1, the largest extent or base the tests expect to reach.
constexpr std::uint64_t U64_MAX = 18446744073709551615u;

RegionSlice slice(std::uint64_t file_offset, std::uint64_t size) {
  // Only file_offset and size vary across the tests; a slice ends at file_offset + size.
  return RegionSlice{.tile = 0, .tile_address = 0x4C000, .file_offset = file_offset, .size = size};
}

Binding binding(std::string name, std::vector<RegionSlice> slices) {
  return Binding{
      .name = std::move(name), .dtype = "u8", .shape = {16}, .slices = std::move(slices)};
}

// Slices of 4 bytes at 12, 0 and 12: extent 16.
Binding values() { return binding("values", {slice(12, 4), slice(0, 4), slice(12, 4)}); }

// values() whose first slice ends beyond 2^64 - 1.
Binding overflowing_values() {
  Binding overflowing = values();
  // U64_MAX + 4 does not fit in 64 bits, so computing this binding's extent fails.
  overflowing.slices[0].file_offset = U64_MAX;
  return overflowing;
}

TEST(OutputBinding, BaseIsTheSumOfTheExtentsBefore) {
  struct Case {
    const char* name;
    Application application;
    std::string request;
    std::size_t index;  // of the binding found in outputs
    std::uint64_t base;
  };
  // In the fourth case, gap ends at 8 + 4 = 12 and empty adds 0, so values starts at 12. In the
  // last case, huge ends at (U64_MAX - 4) + 4 = U64_MAX, which still fits.
  const Case cases[] = {
      {"the first output starts at 0 whatever its slices",
       {.outputs = {binding("late", {slice(100, 4)}), values()}},
       "late",
       0,
       0},
      {"the furthest slice end, not the sum of sizes",
       {.outputs = {values(), binding("next", {})}},
       "next",
       1,
       16},
      {"the first output, before the others",
       {.outputs = {values(), binding("next", {})}},
       "values",
       0,
       0},
      {"a gap at the start of a region still takes up space",
       {.outputs = {binding("gap", {slice(8, 4)}), binding("empty", {}), values()}},
       "values",
       2,
       12},
      {"the first output of a repeated name",
       {.outputs = {binding("twice", {slice(0, 4)}), binding("twice", {})}},
       "twice",
       0,
       0},
      {"the match's own extent is not computed",
       {.outputs = {overflowing_values(), binding("next", {})}},
       "values",
       0,
       0},
      {"the match's base may be close to the limit",
       {.outputs = {binding("huge", {slice(U64_MAX - 4, 4)}), values()}},
       "values",
       1,
       U64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = c.application.output_binding(c.request);
    ASSERT_THAT(found, Succeeded());
    // The result points into the application's own outputs vector, so the pointer tells which of
    // two equal names was found.
    EXPECT_EQ(found->binding, &c.application.outputs[c.index]);
    EXPECT_EQ(found->base, c.base);
  }
}

TEST(OutputBinding, FailsWithTheFirstBrokenExtentOrTheMissingName) {
  struct Case {
    const char* name;
    Application application;
    std::string request;
    std::string message;
  };
  const Binding overflowing = overflowing_values();
  // An extent of 2^63: two of them sum to 2^64, one past the largest value.
  const Binding half = binding("half", {slice(0, std::uint64_t{1} << 63)});
  // Errors follow the walk order: the first failing extent or sum wins over both a later match and
  // a missing name.
  const Case cases[] = {
      {"no outputs", {}, "absent", "application has no absent output binding"},
      {"no output of that name",
       {.outputs = {values(), binding("next", {})}},
       "absent",
       "application has no absent output binding"},
      {"names compare exactly",
       {.outputs = {values()}},
       "Values",
       "application has no Values output binding"},
      {"inputs and weights are not searched",
       {.inputs = {binding("x", {})}, .weights = {binding("x", {})}},
       "x",
       "application has no x output binding"},
      {"a broken extent before the match",
       {.outputs = {overflowing, binding("next", {})}},
       "next",
       "binding values file range overflows"},
      {"a broken extent before the missing name",
       {.outputs = {overflowing}},
       "absent",
       "binding values file range overflows"},
      {"the sum of the extents overflows",
       {.outputs = {half, binding("other", {slice(0, std::uint64_t{1} << 63)}),
                    binding("third", {})}},
       "third",
       "output binding size overflow"},
      {"an overflowing sum before the missing name",
       {.outputs = {half, binding("other", {slice(0, std::uint64_t{1} << 63)})}},
       "absent",
       "output binding size overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.application.output_binding(c.request), FailedWithMessage(c.message));
  }
}

// The whole runtime output is every binding's extent; it fails where the search for a missing
// name fails.
TEST(OutputBinding, RuntimeOutputSizeIsEveryExtent) {
  struct Case {
    const char* name;
    std::vector<Binding> outputs;
    std::optional<std::uint64_t> size;  // empty: fails as output_binding of a missing name
  };
  const Binding half = binding("half", {slice(0, std::uint64_t{1} << 63)});
  const Case cases[] = {
      {"no outputs", {}, 0},
      {"extents, gaps included",
       {values(), binding("gap", {slice(8, 4)}), binding("none", {})},
       28},
      {"up to the limit", {binding("huge", {slice(U64_MAX - 4, 4)})}, U64_MAX},
      {"a broken extent", {values(), overflowing_values()}, std::nullopt},
      {"an overflowing sum", {half, half}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Application application{.outputs = c.outputs};
    const auto size = application.runtime_output_size();
    if (c.size) {
      ASSERT_THAT(size, Succeeded());
      EXPECT_EQ(*size, *c.size);
    } else {
      // Either failure must equal what a search for an absent name yields, message and location
      // alike, so the two methods stay in step.
      const auto search = application.output_binding("absent");
      ASSERT_FALSE(search);
      // The search error is read as PackageError::Invalid, and both its message and its location
      // are compared.
      EXPECT_THAT(size, FailedAt(search.error().get_if<PackageError::Invalid>()->message,
                                 search.error().get_if<PackageError::Invalid>()->location));
    }
  }
}

}  // namespace
}  // namespace qel_package
