/*
 * Tests write_profile_viewer, which turns one or two profile reports into a single HTML page whose
 * data sits in a script element as base64 of zlib-compressed bytes. The helpers undo that:
 * page_data decodes and inflates the script and splits off the JSON description, PageData::at
 * reads column cells, and rebuilt reconstructs the reports to compare them with what went in. Each
 * page is written from records, from a view and from raw bytes, and all three must match. Each
 * failure must give the same error as opening a view and write nothing, whether it comes from a
 * zero clock, bad UTF-8, a failing stream or a malformed report.
 */
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <qel_package/profile.capnp.h>
#include <qel_package/profile_compare.hpp>
#include <qel_package/profile_summary.hpp>
#include <qel_package/profile_viewer.hpp>

#include "matchers.hpp"
#include "profile_fixture.hpp"
#include "written.hpp"

namespace qel_package::profile {
namespace {

using Json = nlohmann::json;
using qel_package::testing::cycle_sample;
using qel_package::testing::FailedAs;
using qel_package::testing::FailedWithMessage;
using qel_package::testing::Succeeded;
using qel_package::testing::wrapping_report;
using qel_package::testing::written;
using qel_package::testing::WrittenReport;

// page_data searches for this exact opening tag; the base64 text begins right after it.
constexpr std::string_view DATA_OPEN = R"(<script id="data" type="application/octet-stream">)";

// Decodes standard base64 without checking padding: decoding stops at the first '='. Each
// character adds 6 bits, and a byte is emitted whenever 8 or more are pending; after two
// characters 12 bits are held, the top 8 become a byte and 4 wait for the next.
std::vector<std::uint8_t> from_base64(std::string_view text) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') {
      break;
    }
    const std::size_t value = alphabet.find(c);
    EXPECT_NE(value, std::string_view::npos) << "not base64: " << c;
    // Older bits shift out of the 32-bit accumulator, which only ever needs the at most 13 bits
    // still pending.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// Inflates a whole zlib stream in 4 KiB pieces. The loop ends on the first status other than Z_OK,
// which must be Z_STREAM_END with all input used, so a cut-short stream or bytes after it fail the
// test.
std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& input) {
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  std::vector<std::uint8_t> output;
  int status = Z_OK;
  while (status == Z_OK) {
    std::uint8_t piece[4096];
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    status = inflate(&stream, Z_NO_FLUSH);
    // Only the part of the piece that inflate filled, its size less what is left in avail_out, is
    // kept.
    output.insert(output.end(), piece, piece + (sizeof piece - stream.avail_out));
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);
  inflateEnd(&stream);
  return output;
}

// The page's data as the viewer reads it: the description, and its columns by name.
struct PageData {
  // The JSON that precedes the columns in the inflated data.
  Json description;
  std::vector<std::uint8_t> bytes;
  // Offset into bytes where the column data starts: the end of the description, rounded up to 8.
  std::size_t columns_base{};

  // Each column is described as [offset, width], relative to columns_base. Cell index of a column
  // of width w starts at offset + index * w and is read least significant byte first, so w can be
  // at most 4. For a width-2 column at offset 16, cell 3 is bytes 22 and 23 past the base.
  std::uint32_t at(const Json& run, const std::string& column, std::size_t index) const {
    const std::size_t offset = run["columns"][column][0];
    const std::size_t width = run["columns"][column][1];
    std::uint32_t value = 0;
    for (std::size_t byte = 0; byte < width; ++byte) {
      value |= std::uint32_t{bytes.at(columns_base + offset + index * width + byte)} << (8 * byte);
    }
    return value;
  }
};

PageData page_data(const std::string& page) {
  const std::size_t open = page.find(DATA_OPEN);
  EXPECT_NE(open, std::string::npos);
  const std::size_t begin = open + DATA_OPEN.size();
  // The base64 text runs up to the first closing script tag after the opening one.
  const std::size_t end = page.find("</script>", begin);
  PageData data;
  data.bytes = inflate_all(from_base64(std::string_view(page).substr(begin, end - begin)));
  std::uint32_t length = 0;
  // The first 4 bytes hold the description's length in bytes.
  std::memcpy(&length, data.bytes.data(), 4);
  data.description = Json::parse(data.bytes.begin() + 4, data.bytes.begin() + 4 + length);
  // Columns start at the next multiple of 8 after the length word and the description: a 100-byte
  // description ends at 104, which stays, and a 101-byte one ends at 105, which rounds up to 112.
  data.columns_base = (4 + length + 7) / 8 * 8;
  return data;
}

// The page of a report, checked to be the same from the report's records, from a view and
// from its bytes.
std::string page_of(const ProfileReport& report, const TimelineOptions& options = {}) {
  // The page written from records is the reference; the view and bytes routes must give the same
  // text.
  std::ostringstream page;
  EXPECT_THAT(write_profile_viewer(report, page, options), Succeeded());
  const WrittenReport written(report);
  std::ostringstream from_view;
  EXPECT_THAT(write_profile_viewer(written.view(), from_view, options), Succeeded());
  EXPECT_EQ(from_view.str(), page.str());
  std::ostringstream from_bytes;
  EXPECT_THAT(write_profile_viewer(written.bytes(), from_bytes, options), Succeeded());
  EXPECT_EQ(from_bytes.str(), page.str());
  return page.str();
}

// The samples a run's columns describe, rebuilt as records.
ProfileReport rebuilt(const PageData& data, const Json& run) {
  // Each tile entry is [physical tile, sample count, start cycle of its first sample]. Samples and
  // activities are numbered across all tiles of the run, so both counters carry on from one tile
  // to the next.
  ProfileReport report{.clock_hz = run["clock_hz"].get<std::uint64_t>()};
  std::size_t sample = 0;
  std::size_t activity = 0;
  for (const Json& tile : run["tiles"]) {
    TileProfile& profile =
        report.tiles.emplace_back(TileProfile{.physical_tile = tile[0].get<std::uint32_t>()});
    std::uint32_t start = tile[2].get<std::uint32_t>();
    for (std::size_t k = 0; k < tile[1].get<std::size_t>(); ++k, ++sample) {
      const auto column = [&](const char* name) { return data.at(run, name, sample); };
      if (k != 0) {
        // A later start is the previous start plus the previous cycles plus the gap, all in 32-bit
        // arithmetic. A negative gap, from overlapping steps, is stored as its wrapped value, and
        // a start may wrap past 2^32.
        start += column("gap") + profile.samples.back().cycles();
      }
      CycleSample& s = profile.samples.emplace_back();
      s.start_cycle = start;
      // The end wraps the same way, as with tile 17's exchange from 4294967285 to 7.
      s.end_cycle = start + column("cycles");
      s.step.kind = static_cast<StepKind>(column("kind"));
      s.step.operation = run["operations"][column("operation")].get<std::string>();
      s.step.kernel = run["kernels"][column("kernel")].get<std::string>();
      // Each distinct metadata list is stored once as a flat [name, value, name, value, ...]
      // array, and the column holds its index.
      const Json& metadata = run["metadata"][column("metadata")];
      for (std::size_t m = 0; m < metadata.size(); m += 2) {
        s.step.metadata.push_back(
            {metadata[m].get<std::string>(), metadata[m + 1].get<std::string>()});
      }
      s.step.local_index = column("local_index");
      s.step.phase = column("phase");
      s.step.epoch = column("epoch");
      s.step.exchange_event_cycles = column("exchange_event_cycles");
      // This sample's count of activities; their cells follow on in the activity columns, numbered
      // by activity.
      for (std::uint32_t a = 0; a < column("activities"); ++a, ++activity) {
        const auto field = [&](const char* name) { return data.at(run, name, activity); };
        // Offsets are relative to the step's start, so an activity that starts before its step, at
        // 90 in a step starting at 100, has a wrapped offset.
        const std::uint32_t activity_start = start + field("activity_offset");
        s.step.exchange_activities.push_back(
            {.fanout = static_cast<std::uint16_t>(field("activity_fanout")),
             .paired = field("activity_paired") == 1,
             .kind = static_cast<ExchangeActivityKind>(field("activity_kind")),
             .start_cycle = activity_start,
             .end_cycle = activity_start + field("activity_cycles")});
      }
    }
  }
  // The run states its totals, and every sample and activity must have been read.
  EXPECT_EQ(sample, run["samples"]);
  EXPECT_EQ(activity, run["activities"]);
  return report;
}

// wrapping_report, and a tile whose steps overlap, last long, carry metadata and exchange
// activities (one starting before its step, one ending after the counter wraps), and whose
// texts need escaping in JSON and must not end the page's script early.
ProfileReport rich_report() {
  ProfileReport report = wrapping_report(1500000000);
  TileProfile tile{.physical_tile = 900};
  // Step 8 starts at 350, before step 7 ends at 400, and lasts 0 cycles. Step 70000 lasts
  // 3,000,000 cycles, and its local index needs more than 16 bits.
  tile.samples = {
      cycle_sample(7, StepKind::Exchange, "</script><b>\"x\"\\\n", "k\xc3\xa9\x01", 100, 400),
      cycle_sample(8, StepKind::Synchronization, "wait", "barrier", 350, 350),
      cycle_sample(70000, StepKind::Compute, "long", "gemm", 350, 350 + 3000000)};
  tile.samples[0].step.metadata = {{"reason", "LayoutRearrangement"}, {"block", "8"}};
  tile.samples[0].step.exchange_activities = {
      {.fanout = 300,
       .paired = true,
       .kind = ExchangeActivityKind::Send,
       .start_cycle = 90,
       .end_cycle = 200},
      {.fanout = 1, .kind = ExchangeActivityKind::PartnerBusy, .start_cycle = 390, .end_cycle = 5}};
  tile.samples[0].step.exchange_event_cycles = 77;
  // Texts just shorter than, and as long as, those that take more room on their way to the
  // thread that builds the columns.
  tile.samples[2].step.metadata = {{"block", "8"},
                                   {"reason", "LayoutRearrangement"},
                                   {"note", std::string(65534, 'n')},
                                   {"more", std::string(65535, 'm')}};
  // A phase above 65535 needs a 4-byte column.
  tile.samples[2].step.phase = 100000;
  report.tiles.push_back(tile);
  return report;
}

// Rebuilding the single run from its columns must give back the report exactly.
TEST(ProfileViewer, ColumnsCarryEverySample) {
  const ProfileReport report = rich_report();
  const PageData data = page_data(page_of(report));
  const Json& description = data.description;
  ASSERT_EQ(description["runs"].size(), 1u);
  const Json& run = description["runs"][0];
  EXPECT_EQ(run["name"], "");
  EXPECT_EQ(rebuilt(data, run), report);
  // Each text once, in the order it first appears.
  EXPECT_EQ(run["operations"], Json::parse(R"(["accumulate","send","rest",)"
                                           R"("</script><b>\"x\"\\\n","wait","long"])"));
  // Three distinct metadata lists: the empty one most steps share, step 7's and step 70000's.
  EXPECT_EQ(run["metadata"].size(), 3u);
  // Widths follow the largest value: an overlap makes the gap of tile 900's second step
  // negative, so 4 bytes.
  EXPECT_EQ(run["columns"]["gap"][1], 4);
  EXPECT_EQ(run["columns"]["kind"][1], 1);
  // Local index 70000 needs more than 2 bytes, and fanout 300 more than 1.
  EXPECT_EQ(run["columns"]["local_index"][1], 4);
  EXPECT_EQ(run["columns"]["activity_fanout"][1], 2);
  // A single run is not aligned and has no comparison.
  EXPECT_EQ(description["align"], false);
  EXPECT_EQ(description["comparison"], nullptr);
  EXPECT_EQ(description["kinds"],
            Json::parse(R"([{"name":"Exchange","number":0,"colour":"#4e79a7"},)"
                        R"({"name":"Compute","number":1,"colour":"#59a14f"},)"
                        R"({"name":"Synchronization","number":2,"colour":"#f28e2b"},)"
                        R"({"name":"Idle","number":3,"colour":"#bab0ac"}])"));
  EXPECT_EQ(description["activity_kinds"], Json::parse(R"(["Send","Receive","PartnerBusy"])"));
}

// The page's summary mirrors summarize(): totals, then [number, samples, cycles] per kind and
// [name, samples, cycles] per kernel, in the library's order.
TEST(ProfileViewer, SummaryComesFromTheLibrary) {
  const ProfileReport report = rich_report();
  const Json summary =
      page_data(page_of(report, {.align = true})).description["runs"][0]["summary"];
  const ProfileSummary expected = summarize(report);
  EXPECT_EQ(summary["samples"], expected.total.samples);
  EXPECT_EQ(summary["cycles"], expected.total.cycles);
  ASSERT_EQ(summary["kinds"].size(), expected.kinds.size());
  for (std::size_t i = 0; i < expected.kinds.size(); ++i) {
    EXPECT_EQ(summary["kinds"][i],
              Json::array({to_number(expected.kinds[i].kind), expected.kinds[i].total.samples,
                           expected.kinds[i].total.cycles}));
  }
  ASSERT_EQ(summary["kernels"].size(), expected.kernels.size());
  for (std::size_t i = 0; i < expected.kernels.size(); ++i) {
    EXPECT_EQ(summary["kernels"][i],
              Json::array({expected.kernels[i].name, expected.kernels[i].total.samples,
                           expected.kernels[i].total.cycles}));
  }
  // Per tile [tile, samples, cycles]: tile 17 has 285 + 18 + 1000 = 1303, tile 3 has none, and
  // tile 900 has 300 + 0 + 3,000,000.
  EXPECT_EQ(summary["tiles"], Json::parse("[[17,3,1303],[3,0,0],[5,1,18],[900,3,3000300]]"));
}

// Tiles that run the same plan repeat each other's texts at the same places, which the
// columns look for first: texts and metadata that differ there, tiles longer and shorter than
// the one before, and enough samples that the columns take more than one block.
TEST(ProfileViewer, TilesThatRepeatEachOther) {
  constexpr std::uint32_t STEPS = 9000;
  const auto plan = [](std::uint32_t physical_tile, std::uint32_t steps) {
    TileProfile tile{.physical_tile = physical_tile};
    std::uint32_t start = physical_tile * 1000;
    for (std::uint32_t k = 0; k < steps; ++k) {
      // Cycles that barely compress, which the page stores as they are.
      std::uint32_t mixed = (physical_tile << 16 | k) * 0x9E3779B1u;
      mixed = (mixed ^ (mixed >> 15)) * 0x85EBCA77u;
      const std::uint32_t cycles = 10 + ((mixed ^ (mixed >> 13)) >> 19);
      CycleSample& sample = tile.samples.emplace_back(
          cycle_sample(k, k % 3 == 0 ? StepKind::Exchange : StepKind::Compute,
                       "layer" + std::to_string(k / 4) + "/op" + std::to_string(k % 4),
                       k % 3 == 0 ? "multicast" : "gemm", start, start + cycles));
      sample.step.metadata = {{"layer", std::to_string(k / 4)}};
      if (k % 3 == 0) {
        // Enough for the activities' columns to fill more than a block.
        for (std::uint32_t a = 0; a < 3; ++a) {
          sample.step.exchange_activities.push_back({.fanout = static_cast<std::uint16_t>(a),
                                                     .kind = ExchangeActivityKind::Send,
                                                     .start_cycle = start + a,
                                                     .end_cycle = start + cycles});
        }
      }
      // Gaps of 0 to 4 cycles between steps.
      start += cycles + k % 5;
    }
    return tile;
  };
  ProfileReport report{.clock_hz = 1000};
  report.tiles = {plan(0, STEPS), plan(1, STEPS), plan(2, STEPS + 3), plan(3, 2), plan(4, STEPS)};
  // Other texts at places where the tile before has its own.
  report.tiles[1].samples[1].step.operation = "layer0/op0";
  report.tiles[1].samples[2].step.kernel = "softmax";
  report.tiles[1].samples[3].step.metadata = {{"layer", "1"}};
  report.tiles[2].samples[4].step.metadata.push_back({"reason", "LayoutRearrangement"});
  // Step 8999 was gemm (8999 % 3 = 2); step 8997 is an exchange step, so it has activities to
  // change.
  report.tiles[4].samples[STEPS - 1].step.kernel = "multicast";
  // Numbers that widen columns of more than one block.
  report.tiles[4].samples[STEPS - 2].step.phase = 70000;
  report.tiles[4].samples[STEPS - 3].step.exchange_activities[0].fanout = 300;

  const PageData data = page_data(page_of(report));
  const Json& run = data.description["runs"][0];
  EXPECT_EQ(rebuilt(data, run), report);
  // Kernels in the order they first appear; step 0 is an exchange step.
  EXPECT_EQ(run["kernels"], Json::parse(R"(["multicast","gemm","softmax"])"));
  // Operation names are unique per step index, and tile 2's 9003 steps give the most.
  EXPECT_EQ(run["operations"].size(), STEPS + 3);
  // One metadata list per layer, ceil(9003 / 4) = 2251, plus tile 2's step 4 with the added
  // reason; tile 1's step 3 reuses layer 1's list.
  EXPECT_EQ(run["metadata"].size(), (STEPS + 3 + 3) / 4 + 1);
  const ProfileSummary expected = summarize(report);
  ASSERT_EQ(run["summary"]["kernels"].size(), expected.kernels.size());
  for (std::size_t i = 0; i < expected.kernels.size(); ++i) {
    EXPECT_EQ(run["summary"]["kernels"][i],
              Json::array({expected.kernels[i].name, expected.kernels[i].total.samples,
                           expected.kernels[i].total.cycles}));
  }
}

// Two runs are named old and new and aligned. The new run's clock is twice as fast, which leaves
// the comparison, made in cycles, unchanged.
TEST(ProfileViewer, TwoRunsCarryTheirComparison) {
  const ProfileReport old_report = wrapping_report(1000);
  ProfileReport new_report = wrapping_report(2000);
  new_report.tiles[0].samples[0].end_cycle += 15;
  std::ostringstream page;
  ASSERT_THAT(write_profile_viewer(old_report, new_report, page), Succeeded());
  std::ostringstream from_views;
  ASSERT_THAT(write_profile_viewer(WrittenReport(old_report).view(),
                                   WrittenReport(new_report).view(), from_views),
              Succeeded());
  EXPECT_EQ(from_views.str(), page.str());
  const PageData data = page_data(page.str());
  const Json& runs = data.description["runs"];
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["name"], "old");
  EXPECT_EQ(runs[1]["name"], "new");
  EXPECT_EQ(rebuilt(data, runs[0]), old_report);
  EXPECT_EQ(rebuilt(data, runs[1]), new_report);
  EXPECT_EQ(data.description["align"], true);
  // The library's comparison: [name, old, new, change, percent] for the total, each kind and
  // each kernel; the changed steps as [tile, local index, kind, operation, kernel, old, new,
  // change, percent].
  const ProfileComparison comparison = compare(old_report, new_report, 20);
  const auto change = [](const CycleChange& c) {
    // The percentage is dereferenced because no old count in these runs is 0.
    return Json::array({c.name, c.old_cycles, c.new_cycles, c.change(), *c.percent()});
  };
  Json expected{{"total", change(comparison.total)},
                {"kinds", Json::array()},
                {"kernels", Json::array()},
                {"steps", Json::array()}};
  for (const CycleChange& kind : comparison.kinds) {
    expected["kinds"].push_back(change(kind));
  }
  for (const CycleChange& kernel : comparison.kernels) {
    expected["kernels"].push_back(change(kernel));
  }
  for (const StepChange& step : *comparison.steps) {
    expected["steps"].push_back(Json::array(
        {step.physical_tile, step.step.local_index, to_number(step.step.kind), step.step.operation,
         step.step.kernel, step.old_cycles, step.new_cycles, step.change(), *step.percent()}));
  }
  EXPECT_EQ(data.description["comparison"], expected);
  EXPECT_EQ(expected["steps"].size(), 1u);
  // Compute rises by 15, from 285 + 1000 = 1285 to 1300, which is 15 / 1285 * 100 percent.
  EXPECT_EQ(expected["kinds"][0], Json::parse(R"(["Compute",1285,1300,15,1.1673151750972763])"));

  // Runs of different plans are compared by their totals alone.
  new_report.tiles.pop_back();
  page.str("");
  ASSERT_THAT(write_profile_viewer(old_report, new_report, page), Succeeded());
  EXPECT_EQ(page_data(page.str()).description["comparison"]["steps"], nullptr);
}

// The page must work offline and fetch nothing. It must carry a Content-Security-Policy that
// allows only inline script and style and data or blob images. It must contain none of the
// constructs that would load or evaluate code.
TEST(ProfileViewer, PageAsksForNothingOutsideItself) {
  const std::string page = page_of(wrapping_report(1000));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_THAT(page,
              ::testing::HasSubstr("content=\"default-src 'none'; script-src 'unsafe-inline'; "
                                   "style-src 'unsafe-inline'; img-src data: blob:\""));
  // No address of anything: every script and style is inline, and the data is base64.
  EXPECT_EQ(page.find("://"), std::string::npos);
  for (const char* fetches : {"src=", "<link", "url(", "@import", "fetch(", "XMLHttpRequest",
                              "eval(", "new Function", "import("}) {
    EXPECT_EQ(page.find(fetches), std::string::npos) << fetches;
  }
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// Each way of writing a page, including with a pair whose second report has a 0 Hz clock, rejects
// the report before writing any byte.
TEST(ProfileViewer, Failures) {
  std::ostringstream page;
  const std::string zero_clock =
      "report clock is 0 Hz, so its cycles have no duration in microseconds";
  EXPECT_THAT(write_profile_viewer(wrapping_report(0), page), FailedWithMessage(zero_clock));
  EXPECT_THAT(write_profile_viewer(WrittenReport(wrapping_report(0)).view(), page),
              FailedWithMessage(zero_clock));
  EXPECT_THAT(write_profile_viewer(WrittenReport(wrapping_report(0)).bytes(), page),
              FailedWithMessage(zero_clock));
  EXPECT_THAT(write_profile_viewer(wrapping_report(1), wrapping_report(0), page),
              FailedWithMessage(zero_clock));
  EXPECT_EQ(page.str(), "");
  ProfileReport not_utf8{.clock_hz = 1, .tiles = {{.physical_tile = 0}}};
  not_utf8.tiles[0].samples = {cycle_sample(0, StepKind::Idle, "op", "k", 0, 1)};
  not_utf8.tiles[0].samples[0].step.metadata = {{.name = "n", .value = "ab\xff"}};
  // Metadata values must be valid UTF-8; the error places the bad byte after 2 valid ones.
  EXPECT_THAT(write_profile_viewer(not_utf8, page),
              FailedAs("Utf8(Utf8Error { valid_up_to: 2, error_len: 1 })"));
  EXPECT_EQ(page.str(), "");
  std::ostringstream failed;
  // A stream already in a failed state makes the write fail with an I/O error.
  failed.setstate(std::ios::badbit);
  EXPECT_THAT(write_profile_viewer(wrapping_report(1), failed),
              FailedAs("Io(IoError { code: 5, message: \"Input/output error\" })"));
}

// The page of a report's bytes fails on them as opening a view of them does, whatever the
// fault and wherever it lies, and writes nothing.
TEST(ProfileViewer, BytesFailAsTheirViewFails) {
  // A sound report's bytes; below they are cut short by one 8-byte word.
  const std::vector<std::uint8_t> sound = written(rich_report());
  // A report of count steps, changed by change(index, step), at a version. Thousands of steps
  // take the walk past the first pieces it hands to the thread that builds the columns.
  const auto with_steps = [](std::size_t count, auto&& change, std::uint32_t version = 5) {
    // Built directly with Cap'n Proto, so that fields can hold values the schema does not define.
    capnp::MallocMessageBuilder message;
    auto root = message.initRoot<profile_capnp::Profile>();
    root.setSchemaVersion(version);
    root.setClockHz(1);
    auto samples = root.initTiles(1)[0].initSamples(static_cast<unsigned>(count));
    for (unsigned i = 0; i < count; ++i) {
      ProfileStep{.operation = "op", .kernel = "k", .metadata = {{"n", "v"}}}.write(
          samples[i].initStep());
      change(i, samples[i].getStep());
    }
    // Flattened to the Cap'n Proto stream format, segment table first.
    const kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
    const auto bytes = words.asBytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  const auto with_step = [&](auto&& change, std::uint32_t version = 5) {
    // Two steps, only the second changed, so each fault follows a sound step.
    return with_steps(
        2, [&](unsigned i, auto step) { i == 1 ? change(step) : void(); }, version);
  };
  const auto bad_kind = [](auto step) { step.setKind(static_cast<profile_capnp::StepKind>(9)); };
  const auto bad_operation = [](auto step) { step.setOperation(capnp::Text::Reader("ab\xff")); };
  const auto bad_value = [](auto step) {
    step.getMetadata()[0].setValue(capnp::Text::Reader("\xc3"));
  };
  // Faults at two steps of a long report: the first in the report's order is the error.
  const auto at = [&](unsigned first, auto&& first_fault, unsigned second, auto&& second_fault) {
    // Both faults may hit the same step, and the second change is then applied on top of the
    // first.
    return with_steps(3000, [&](unsigned i, auto step) {
      if (i == first) {
        first_fault(step);
      }
      if (i == second) {
        second_fault(step);
      }
    });
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"cut short", {sound.begin(), sound.end() - 8}},
      {"another version", with_step([](auto) {}, 6)},
      {"a kind outside the schema", with_step(bad_kind)},
      {"an operation that is not UTF-8", with_step(bad_operation)},
      {"a metadata value that is not UTF-8", with_step(bad_value)},
      {"an exchange activity kind outside the schema", with_step([](auto step) {
         step.initExchangeActivities(1)[0].setKind(
             static_cast<profile_capnp::ExchangeActivityKind>(7));
       })},
      {"an operation that is not UTF-8 before a kind outside the schema", with_step([&](auto step) {
         bad_operation(step);
         bad_kind(step);
       })},
      {"a kind outside the schema before a value that is not UTF-8", with_step([&](auto step) {
         bad_kind(step);
         bad_value(step);
       })},
      {"a text far into the report before a kind", at(2500, bad_value, 2900, bad_kind)},
      {"a kind far into the report before a text", at(2500, bad_kind, 2900, bad_operation)},
      {"a kind at the start before a text far into it", at(0, bad_kind, 2900, bad_value)},
      {"a text at the start before a kind far into it", at(0, bad_value, 2900, bad_kind)},
      {"one text far into the report", at(2999, bad_operation, 2999, bad_operation)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = ProfileReportView::open(c.bytes);
    // Opening a view must reject every case, and its rendered error is what the page must fail
    // with.
    ASSERT_FALSE(view);
    std::ostringstream page;
    EXPECT_THAT(write_profile_viewer(c.bytes, page),
                FailedAs(qel_package::testing::render(view.error())));
    // As with the other failures, the stream stays empty.
    EXPECT_EQ(page.str(), "");
  }
}

}  // namespace
}  // namespace qel_package::profile
