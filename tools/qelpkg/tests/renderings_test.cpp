/*
 * Tests the text and JSON renderings of the tool: package info for a package and the summary and
 * per-tile samples of profile show. Each package test builds an Application, turns it into bytes
 * with written() and opens an ApplicationView over them. package_info_text and package_info_json
 * then render that view together with the message and file sizes. Profile tests summarize a
 * report, or a WrittenReport's view of it, and render the summary with summary_text or
 * summary_json and each tile with tile_samples_text or tile_samples_json. show_text joins these
 * pieces in the order the command prints them.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>
#include <qel_package/profile.hpp>

#include "package_info.hpp"
#include "profile_fixture.hpp"
#include "profile_show.hpp"
#include "written.hpp"

namespace qelpkg {
namespace {

using qel_package::Application;
using qel_package::ApplicationView;
using namespace qel_package::profile;
using qel_package::testing::wrapping_report;
using qel_package::testing::written;
using qel_package::testing::WrittenReport;

// A package whose only tile has no segments. Every empty section must print "none", and the first
// line gives the gap between file and message: 100 - 96 = 4 other bytes.
TEST(PackageInfo, EmptySections) {
  Application application;
  application.tiles.push_back({.physical_tile = 4, .entry_point = 0x4c000});
  const auto bytes = written(application);
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view);
  EXPECT_EQ(package_info_text(*view, {.message = 96, .file = 100}),
            "message: 96 bytes, followed by 4 other bytes\n"
            "compiler version: 0.1.0\n"
            "\n"
            "tiles (1):\n"
            "  tile 4: entry point 0x4c000, command address 0x0, diagnostic address 0x0\n"
            "    image: no loadable segments\n"
            "\n"
            "inputs: none\n"
            "\n"
            "outputs: none\n"
            "\n"
            "weights: none\n"
            "\n"
            "host exchange: startup mark 0, command word at page 0 offset 0\n"
            "  pages: none\n"
            "  attach order: none\n"
            "  calls: none\n"
            "\n"
            "entry points: none\n"
            "\n"
            "device configuration writes: none\n"
            "\n"
            "profile plans: none\n"
            "\n"
            "debug symbols: none\n"
            "\n"
            "debug regions: none\n");
  // With no file size, bytes_after_message is null. A tile with no segments has a null load_base
  // and an image_size of 0.
  const auto json = package_info_json(*view, {.message = 96, .file = std::nullopt});
  EXPECT_EQ(json["message_bytes"], 96);
  EXPECT_TRUE(json["bytes_after_message"].is_null());
  EXPECT_TRUE(json["tiles"][0]["load_base"].is_null());
  EXPECT_EQ(json["tiles"][0]["image_size"], 0);
}

TEST(PackageInfo, DerivedJsonFields) {
  Application application;
  // The segments are given out of address order, so the derived fields must not depend on their
  // order.
  application.tiles.push_back({.physical_tile = 0,
                               .segments = {{.address = 0x4c010, .memory_size = 4, .data = {1, 2}},
                                            {.address = 0x4c000, .memory_size = 8, .data = {3}}}});
  application.outputs.push_back(
      {.name = "y", .slices = {{.tile = 0, .tile_address = 0x4c000, .file_offset = 6, .size = 2}}});
  application.profile_tiles.push_back({.physical_tile = 0,
                                       .steps = {{.local_index = 0, .kind = StepKind::Idle},
                                                 {.local_index = 1, .kind = StepKind::Exchange},
                                                 {.local_index = 2, .kind = StepKind::Idle}}});
  const auto bytes = written(application);
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view);
  const auto json = package_info_json(*view, {.message = 8, .file = 8});
  EXPECT_EQ(json["bytes_after_message"], 0);
  // 311312 is 0x4c010 in decimal. data_size is the length of data (2), not memory_size (4), and
  // flags defaults to 0.
  EXPECT_EQ(json["tiles"][0]["segments"][0].dump(),
            R"({"address":311312,"memory_size":4,"data_size":2,"flags":0})");
  // load_base is the lowest segment address, 0x4c000.
  EXPECT_EQ(json["tiles"][0]["load_base"], 0x4c000);
  // image_size runs from load_base to the furthest segment end: 0x4c010 + 4 - 0x4c000 = 20. The
  // other segment ends earlier, at 0x4c000 + 8.
  EXPECT_EQ(json["tiles"][0]["image_size"], 20);
  EXPECT_EQ(json["outputs"][0]["byte_len"], 8);
  // Steps are counted per kind: two Idle and one Exchange out of 3 steps.
  EXPECT_EQ(json["profile_tiles"][0].dump(),
            R"({"physical_tile":0,"steps":3,"kinds":{"Exchange":1,"Idle":2}})");
}

// The text of profile show, as the command puts it together.
std::string show_text(const ProfileReport& report, const ShowOptions& options = {}) {
  // Index i pairs report tiles, view tiles and summary tiles, so all three must hold the tiles in
  // the same order.
  const WrittenReport written(report);
  const ProfileSummary summary = summarize(written.view());
  std::string text = summary_text(summary, options);
  for (std::size_t i = 0; i < report.tiles.size(); ++i) {
    text += tile_samples_text(written.view().tiles()[i], summary.tiles[i], report.clock_hz);
  }
  return text;
}

// At 2000000 Hz, 1 us is 2 cycles, so 1321 cycles is 660.500 us. With 0 Hz every us column is
// dropped. The Exchange sample runs from 4294967285 to 7 and counts 18 cycles, since 2^32 -
// 4294967285 = 11 and 11 + 7 = 18. Tile 17's last end, 4294968303, is 2^32 + 1007, carried past
// the wrap. Shares use the total: 1285 / 1321 is 97.3%. Kernels and operations go by cycles, and
// ties go by name.
TEST(ProfileShow, Text) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {2000000,
       "clock: 2000000 Hz\n"
       "total: 4 samples on 3 tiles, 1321 cycles, 660.500 us\n"
       "\n"
       "kinds:\n"
       "  kind      samples  cycles       us     %\n"
       "  Exchange        1      18    9.000   1.4\n"
       "  Compute         2    1285  642.500  97.3\n"
       "  Idle            1      18    9.000   1.4\n"
       "\n"
       "kernels:\n"
       "  kernel     samples  cycles       us     %\n"
       "  gemm             2    1285  642.500  97.3\n"
       "  (none)           1      18    9.000   1.4\n"
       "  multicast        1      18    9.000   1.4\n"
       "\n"
       "operations:\n"
       "  operation   samples  cycles       us     %\n"
       "  accumulate        2    1285  642.500  97.3\n"
       "  rest              1      18    9.000   1.4\n"
       "  send              1      18    9.000   1.4\n"
       "\n"
       "tiles:\n"
       "  tile  samples  busy cycles  busy us  first start    last end\n"
       "    17        3         1303  651.500   4294967000  4294968303\n"
       "     3        0            0    0.000            0           0\n"
       "     5        1           18    9.000          100         118\n"
       "\n"
       "tile 17 (3 samples):\n"
       "  index  kind      operation   kernel          start         end  cycles       us\n"
       "      0  Compute   accumulate  gemm       4294967000  4294967285     285  142.500\n"
       "      1  Exchange  send        multicast  4294967285           7      18    9.000\n"
       "      2  Compute   accumulate  gemm                7        1007    1000  500.000\n"
       "  totals:\n"
       "    kind      cycles       us\n"
       "    Exchange      18    9.000\n"
       "    Compute     1285  642.500\n"
       "\n"
       "tile 3: no samples\n"
       "\n"
       "tile 5 (1 sample):\n"
       "  index  kind  operation  kernel  start  end  cycles     us\n"
       "      0  Idle  rest                 100  118      18  9.000\n"
       "  totals:\n"
       "    kind  cycles     us\n"
       "    Idle      18  9.000\n"},
      {0,
       "clock: unknown (0 Hz), durations in cycles only\n"
       "total: 4 samples on 3 tiles, 1321 cycles\n"
       "\n"
       "kinds:\n"
       "  kind      samples  cycles     %\n"
       "  Exchange        1      18   1.4\n"
       "  Compute         2    1285  97.3\n"
       "  Idle            1      18   1.4\n"
       "\n"
       "kernels:\n"
       "  kernel     samples  cycles     %\n"
       "  gemm             2    1285  97.3\n"
       "  (none)           1      18   1.4\n"
       "  multicast        1      18   1.4\n"
       "\n"
       "operations:\n"
       "  operation   samples  cycles     %\n"
       "  accumulate        2    1285  97.3\n"
       "  rest              1      18   1.4\n"
       "  send              1      18   1.4\n"
       "\n"
       "tiles:\n"
       "  tile  samples  busy cycles  first start    last end\n"
       "    17        3         1303   4294967000  4294968303\n"
       "     3        0            0            0           0\n"
       "     5        1           18          100         118\n"
       "\n"
       "tile 17 (3 samples):\n"
       "  index  kind      operation   kernel          start         end  cycles\n"
       "      0  Compute   accumulate  gemm       4294967000  4294967285     285\n"
       "      1  Exchange  send        multicast  4294967285           7      18\n"
       "      2  Compute   accumulate  gemm                7        1007    1000\n"
       "  totals:\n"
       "    kind      cycles\n"
       "    Exchange      18\n"
       "    Compute     1285\n"
       "\n"
       "tile 3: no samples\n"
       "\n"
       "tile 5 (1 sample):\n"
       "  index  kind  operation  kernel  start  end  cycles\n"
       "      0  Idle  rest                 100  118      18\n"
       "  totals:\n"
       "    kind  cycles\n"
       "    Idle      18\n"},
  };
  // Both clocks render the same report, and only the timing columns and the clock line differ.
  for (const auto& [clock_hz, text] : cases) {
    SCOPED_TRACE(clock_hz);
    EXPECT_EQ(show_text(wrapping_report(clock_hz)), text);
  }
}

// With top set to 2, only two of three kernels are listed and the heading says so. The name column
// narrows to the widest row shown, because "multicast" is dropped.
TEST(ProfileShow, TopKernelsAndOperations) {
  const ProfileSummary summary = summarize(wrapping_report(2000000));
  const std::string text = summary_text(summary, {.top = 2});
  EXPECT_NE(text.find("kernels (top 2 of 3):\n"
                      "  kernel  samples  cycles       us     %\n"
                      "  gemm          2    1285  642.500  97.3\n"
                      "  (none)        1      18    9.000   1.4\n"
                      "\n"
                      "operations (top 2 of 3):\n"),
            std::string::npos)
      << text;
  // In JSON, top limits the kernel and operation arrays, and an empty options object keeps all 3.
  const Json json = summary_json(summary, {.top = 1});
  EXPECT_EQ(json["kernels"].dump(), R"([{"name":"gemm","samples":2,"cycles":1285,"us":642.5}])");
  EXPECT_EQ(json["operations"].size(), 1u);
  EXPECT_EQ(summary_json(summary, {})["operations"].size(), 3u);
}

// A report with no tiles prints only the clock and total lines. A nonzero clock still gives a us
// figure, here 0.000.
TEST(ProfileShow, EmptyReport) {
  EXPECT_EQ(show_text(ProfileReport{.clock_hz = 1}),
            "clock: 1 Hz\n"
            "total: 0 samples on 0 tiles, 0 cycles, 0.000 us\n");
}

TEST(ProfileShow, Json) {
  const ProfileReport report = wrapping_report(2000000);
  const WrittenReport written(report);
  // This summary is taken from the report itself, while the tile samples below come from the
  // written view. The figures must agree either way.
  const ProfileSummary summary = summarize(report);
  const Json json = summary_json(summary, {});
  EXPECT_EQ(json["kinds"][1].dump(), R"({"kind":"Compute","samples":2,"cycles":1285,"us":642.5})");
  EXPECT_EQ(json["tiles"][0].dump(),
            R"({"physical_tile":17,"samples":3,"busy_cycles":1303,"busy_us":651.5,)"
            R"("first_start":4294967000,"last_end":4294968303})");
  const Json tile = tile_samples_json(written.view().tiles()[0], summary.tiles[0], report.clock_hz);
  EXPECT_EQ(tile["samples"][1].dump(),
            R"({"local_index":1,"kind":"Exchange","operation":"send","kernel":"multicast",)"
            R"("start_cycle":4294967285,"end_cycle":7,"duration_cycles":18,"duration_us":9.0})");
  EXPECT_EQ(
      tile["totals"].dump(),
      R"([{"kind":"Exchange","cycles":18,"us":9.0},{"kind":"Compute","cycles":1285,"us":642.5}])");
  // With clock 0 the summary's us is null instead of a number.
  const ProfileSummary untimed = summarize(wrapping_report(0));
  EXPECT_TRUE(summary_json(untimed, {})["us"].is_null());
  // The clock argument decides duration_us: the view is from the 2000000 Hz report, but passing 0
  // makes the value null.
  EXPECT_TRUE(
      tile_samples_json(written.view().tiles()[0], untimed.tiles[0], 0)["samples"][0]["duration_us"]
          .is_null());
}

}  // namespace
}  // namespace qelpkg
