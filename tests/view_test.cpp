/*
 * Tests the in-place views over written messages. ApplicationView and ProfileReportView must open
 * bytes where they lie, or from one copy when they are shifted off a word boundary, and must
 * answer as the records they were written from. Each test writes a fixture with written(), opens
 * the bytes, and compares what the view gives back with the records' own answers. open_unvalidated
 * is held to open: it must accept a well-formed message that breaks a package rule, name that
 * rule, and refuse rule-dependent queries with the same error. Errors are compared by their
 * rendered text.
 */
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qel_package/qel_package.hpp>

#include "fixtures.hpp"
#include "matchers.hpp"
#include "unvalidated_bytes.hpp"
#include "written.hpp"

namespace qel_package {
namespace {

using profile::ProfileReport;
using profile::ProfileReportView;
using testing::FailedAs;
using testing::written;

// The bytes at an offset of one from a word boundary, which a view copies once.
std::vector<std::uint8_t> shifted(const std::vector<std::uint8_t>& bytes) {
  // The buffer is one byte longer and the copy starts at index 1, so subspan(1) of the result
  // holds the same bytes from an odd address; for 100 bytes the buffer has 101, and its leading
  // zero is never read.
  std::vector<std::uint8_t> buffer(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), buffer.begin() + 1);
  return buffer;
}

TEST(ApplicationView, OpensInPlaceOrFromACopyAndIgnoresLaterBytes) {
  const Application application = tests::full_package();
  std::vector<std::uint8_t> bytes = written(application);
  const std::size_t message_bytes = bytes.size();
  // The 64 bytes of 0xFF after the message act as trailing file content: message_bytes must still
  // give only the written size, so open stops at the message's end.
  bytes.insert(bytes.end(), 64, 0xFF);
  const std::vector<std::uint8_t> unaligned = shifted(bytes);
  // Both spans hold the same bytes, one where the vector put them and one shifted by a byte, so
  // both the in-place path and the copying path are checked.
  for (const std::span<const std::uint8_t> input :
       {std::span<const std::uint8_t>(bytes), std::span(unaligned).subspan(1)}) {
    const auto view = ApplicationView::open(input);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->message_bytes(), message_bytes);
    EXPECT_EQ(view->to_application(), application);
  }
}

TEST(ApplicationView, ElementViewsBorrowTheInput) {
  const std::vector<std::uint8_t> bytes = written(tests::full_package());
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view) << view.error();
  const std::span<const std::uint8_t> data = view->tiles()[0].segments()[0].data();
  const std::string_view name = view->outputs()[0].name();
  // Each pointer must fall in [bytes.data(), bytes.data() + bytes.size()), which shows segment
  // data and names point into the input rather than into a copy.
  for (const auto* pointer : {data.data(), reinterpret_cast<const std::uint8_t*>(name.data())}) {
    EXPECT_GE(pointer, bytes.data());
    EXPECT_LT(pointer, bytes.data() + bytes.size());
  }
}

// Copies share the checked message, and a moved view keeps working.
TEST(ApplicationView, StaysValidWhenCopiedOrMoved) {
  const Application application = tests::full_package();
  const std::vector<std::uint8_t> unaligned = shifted(written(application));
  std::vector<ApplicationView> views;
  {
    // Opening from the shifted buffer makes the view hold a copy; the copy and the moved-from
    // original are stored and the block is left, so the checks below run after opened is gone.
    auto opened = ApplicationView::open(std::span(unaligned).subspan(1));
    ASSERT_TRUE(opened) << opened.error();
    ApplicationView copy = *opened;
    views.push_back(std::move(*opened));
    views.push_back(std::move(copy));
  }
  for (const ApplicationView& view : views) {
    EXPECT_EQ(view.to_application(), application);
  }
}

TEST(ApplicationView, RuntimeViewsAnswerAsTheRecords) {
  const Application application = tests::full_package();
  const std::vector<std::uint8_t> bytes = written(application);
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view) << view.error();
  for (const TileImage& tile : application.tiles) {
    SCOPED_TRACE(tile.physical_tile);
    // The records' own tile_image is the reference: success must match success, and a failure must
    // render as the records' failure does.
    const auto expected = application.tile_image(tile.physical_tile);
    const auto image = view->tile_image(tile.physical_tile);
    ASSERT_EQ(static_cast<bool>(image), static_cast<bool>(expected));
    if (expected) {
      EXPECT_EQ(*image, *expected);
    } else {
      EXPECT_EQ(testing::render(image.error()), testing::render(expected.error()));
    }
  }
  // Tile 77 is not among the fixture's tiles, so the lookup fails with this rendering.
  EXPECT_THAT(view->tile_image(77), FailedAs("Invalid(\"unknown tile 77\")"));
  for (const Binding& output : application.outputs) {
    const auto found = view->output_binding(output.name);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->binding.name(), output.name);
    // Only base is compared here; the binding's name is checked through the view's name() above.
    EXPECT_EQ(found->base, application.output_binding(output.name)->base);
  }
  EXPECT_THAT(view->output_binding("absent"),
              FailedAs("Invalid(\"application has no absent output binding\")"));
}

TEST(ApplicationView, OpensWithoutTheRulesAValidPackageAsOpenDoes) {
  const Application application = tests::full_package();
  const std::vector<std::uint8_t> bytes = written(application);
  const auto opened = ApplicationView::open_unvalidated(bytes);
  ASSERT_TRUE(opened) << opened.error();
  // The fixture keeps every rule, so no broken rule is reported and the view answers as one from
  // open would.
  EXPECT_FALSE(opened->broken_rule.has_value());
  EXPECT_EQ(opened->view.to_application(), application);
  const auto image = opened->view.tile_image(4);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, *application.tile_image(4));
}

// A package that breaks a rule opens without the rules, reports the rule open fails on, shows
// what it holds, and refuses the operations that need the rules with that same error.
TEST(ApplicationView, OpensWithoutTheRulesAPackageThatBreaksOne) {
  struct Case {
    const char* name;
    Application application;
    const char* rendering;
    const char* location;
  };
  Application duplicate_tile = tests::full_package();
  // tiles[1] takes physical tile 4, which the expected rendering shows another tile already has,
  // so the rule breaks at location tiles[1].
  duplicate_tile.tiles[1].physical_tile = 4;
  Application no_tiles = tests::full_package();
  // An empty tile list breaks a rule that has no element to point at, so its location is empty.
  no_tiles.tiles.clear();
  const Case cases[] = {
      {"duplicate tile", duplicate_tile, "Invalid(\"duplicate physical tile 4\")", "tiles[1]"},
      {"no tiles", no_tiles, "Invalid(\"application has no tiles\")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = testing::unvalidated_bytes(c.application);
    // open fails on these bytes while open_unvalidated, below, must accept the same bytes.
    EXPECT_THAT(ApplicationView::open(bytes), FailedAs(c.rendering));
    const auto opened = ApplicationView::open_unvalidated(bytes);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->broken_rule);
    EXPECT_EQ(testing::render(PackageError(*opened->broken_rule)), c.rendering);
    EXPECT_EQ(opened->broken_rule->location, c.location);
    const ApplicationView& view = opened->view;
    // The broken records are still shown as they were written.
    EXPECT_EQ(view.to_application(), c.application);
    EXPECT_THAT(view.tile_image(4), FailedAs(c.rendering));
    EXPECT_THAT(view.tile_load_image(4), FailedAs(c.rendering));
    EXPECT_THAT(view.output_binding("logits"), FailedAs(c.rendering));
    EXPECT_THAT(view.binding("logits"), FailedAs(c.rendering));
    // All five rule-dependent queries fail with the broken rule's rendering, whatever their
    // arguments: here an empty run output and a clock of 1.
    EXPECT_THAT(view.profile_report({}, 1), FailedAs(c.rendering));
  }
}

// The header is a rule too: a package of another target is shown, with the header broken.
// What is not a well-formed message still fails as open fails.
TEST(ApplicationView, OpensWithoutTheRulesOnlyAWellFormedMessage) {
  std::vector<std::uint8_t> bytes = written(tests::full_package());
  // Changing the first byte of the first match of TARGET in the message gives the header of
  // another target; the assertion makes sure a match exists.
  const auto target = std::search(bytes.begin(), bytes.end(), TARGET.begin(), TARGET.end());
  ASSERT_NE(target, bytes.end());
  *target = 'Q';
  const auto other_target = ApplicationView::open_unvalidated(bytes);
  ASSERT_TRUE(other_target) << other_target.error();
  ASSERT_TRUE(other_target->broken_rule);
  // A mismatched header counts as a broken rule, yet the records still come back as the full
  // package.
  EXPECT_EQ(other_target->broken_rule->message, "incompatible package header");
  EXPECT_EQ(other_target->view.to_application(), tests::full_package());

  Application bad_text = tests::full_package();
  // The byte 0xFF is not valid UTF-8, so this is no well-formed message and open_unvalidated must
  // fail exactly as open does.
  bad_text.entry_points[0].name = "\xFF";
  const std::vector<std::uint8_t> bad_bytes = testing::unvalidated_bytes(bad_text);
  const auto opened = ApplicationView::open_unvalidated(bad_bytes);
  ASSERT_FALSE(opened);
  EXPECT_EQ(testing::render(opened.error()),
            testing::render(ApplicationView::open(bad_bytes).error()));
  // Dropping the last 8 bytes leaves a message shorter than its segment table says.
  const std::vector<std::uint8_t> truncated(bytes.begin(), bytes.end() - 8);
  EXPECT_THAT(ApplicationView::open_unvalidated(truncated),
              FailedAs(testing::render(ApplicationView::open(truncated).error())));
}

TEST(ProfileReportView, OpensAsTheReaderReads) {
  const ProfileReport report{
      .clock_hz = 1500000000,
      .tiles = {{.physical_tile = 4,
                 .samples = {{.step = tests::full_package().profile_tiles[0].steps[0],
                              .start_cycle = 4294967290u,
                              .end_cycle = 6}}}},
  };
  const std::vector<std::uint8_t> bytes = written(report);
  const std::vector<std::uint8_t> unaligned = shifted(bytes);
  for (const std::span<const std::uint8_t> input :
       {std::span<const std::uint8_t>(bytes), std::span(unaligned).subspan(1)}) {
    const auto view = ProfileReportView::open(input);
    ASSERT_TRUE(view) << view.error();
    // With no trailing bytes, the message fills the whole vector.
    EXPECT_EQ(view->message_bytes(), bytes.size());
    EXPECT_EQ(view->to_report(), report);
    EXPECT_EQ(view->clock_hz(), 1500000000u);
    const auto sample = view->tiles()[0].samples()[0];
    // The cycle count wraps at 32 bits: 6 - 4294967290 is 6 + (4294967296 - 4294967290) = 12.
    EXPECT_EQ(sample.cycles(), 12u);
    EXPECT_EQ(sample.step().to_step(), report.tiles[0].samples[0].step);
  }
  // An empty span fails in the reader before any segment is found.
  EXPECT_THAT(ProfileReportView::open({}),
              FailedAs("Capnp(Exception { type: Failed, description: \"message of 0 bytes ends "
                       "before its segment count\" })"));
}

}  // namespace
}  // namespace qel_package
