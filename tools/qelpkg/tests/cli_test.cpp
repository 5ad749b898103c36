// Runs the qelpkg program itself on files in a temporary directory.
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <qel_package/application.capnp.h>
#include <qel_package/constants.hpp>
#include <qel_package/profile.hpp>
#include <qel_package/profile_view.hpp>
#include <qel_package/profile_viewer.hpp>

#include "xml_tree.hpp"

#include "cli_fixture.hpp"

namespace qelpkg_cli {
namespace {

using Json = nlohmann::json;

// Stores VALUE as four little-endian bytes starting at OFFSET, so 0x11223344 becomes 44 33 22 11.
// The caller must make sure OFFSET + 4 does not pass the end of BYTES, because there is no bounds
// check.
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Takes one package through every read command and back. The package packed from the JSON fixture
// must describe itself, validate, and dump to the same JSON. Packing that dump again must then
// give the identical bytes.
TEST_F(Cli, PackInfoValidateDumpAndPackAgain) {
  const Outcome pack = qelpkg({"pack", (FIXTURES / "full_package.json").string(), "-o", "app.qel"});
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.out, "");
  EXPECT_EQ(pack.err, "");

  const Outcome info = qelpkg({"info", "app.qel"});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out, read_text(FIXTURES / "full_package.info"));

  const Outcome info_json = qelpkg({"info", "app.qel", "--json"});
  EXPECT_EQ(info_json.status, 0);
  const Json summary = Json::parse(info_json.out);
  // These are the numbers the TileImage test also sees: tile 0 loads at 0x4c000 and its image is
  // 20 bytes long.
  EXPECT_EQ(summary["tiles"][0]["load_base"], 0x4c000);
  EXPECT_EQ(summary["tiles"][0]["image_size"], 20);
  EXPECT_EQ(summary["outputs"][1]["byte_len"], 24);

  const Outcome validate = qelpkg({"validate", "app.qel"});
  EXPECT_EQ(validate.status, 0);
  EXPECT_EQ(validate.out, "app.qel: ok\n");

  const Outcome dump = qelpkg({"dump", "app.qel"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(Json::parse(dump.out), Json::parse(read_text(FIXTURES / "full_package.json")));

  // The dump is written to a file first, because pack reads its JSON from a path.
  write_text(path("dump.json"), dump.out);
  const Outcome again = qelpkg({"pack", "dump.json", "-o", "again.qel"});
  EXPECT_EQ(again.status, 0) << again.err;
  // A byte-for-byte match shows two things: dump drops nothing that pack needs, and pack writes
  // the same bytes for the same input.
  EXPECT_EQ(read_bytes(path("again.qel")), read_bytes(path("app.qel")));
}

// validate goes on past failing files. It reports one line per argument, in argument order, all on
// stdout. It exits with 1 if any file fails.
TEST_F(Cli, ValidateReportsEveryFile) {
  pack_fixture();
  // A well-formed package with a correct header and no tiles, which no writer produces.
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<qel_package::application_capnp::Application>();
  root.setSchemaVersion(qel_package::SCHEMA_VERSION);
  root.setTarget("qel21");
  root.setTileMemoryBase(qel_package::TILE_MEMORY_BASE);
  root.setTileMemorySize(qel_package::TILE_MEMORY_SIZE);
  // messageToFlatArray gives the standard framed form: a segment table, then the segment words.
  // This is the same form a package file holds on disk.
  const auto words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  write_bytes(path("no-tiles.qel"), {bytes.begin(), bytes.end()});

  // Each file fails in its own way. app.qel passes, no-tiles.qel parses but breaks a package rule,
  // and missing.qel cannot be opened at all.
  const Outcome run = qelpkg({"validate", "app.qel", "no-tiles.qel", "missing.qel"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "app.qel: ok\n"
            "no-tiles.qel: application has no tiles\n"
            "missing.qel: cannot open: No such file or directory\n");
  EXPECT_EQ(run.err, "");
}

// Cutting a package in half must give the same framing error from info, dump and validate.
TEST_F(Cli, TruncatedPackage) {
  pack_fixture();
  std::vector<std::uint8_t> bytes = read_bytes(path("app.qel"));
  // One segment: an 8-byte table, then the words it announces.
  ASSERT_EQ(bytes[0], 0);
  // This assumes the file is just the 8-byte table plus its one segment. For example, a 408-byte
  // file announces 50 words.
  const std::size_t words = (bytes.size() - 8) / 8;
  // Halving the 408-byte example leaves 204 bytes. That is (204 - 8) / 8 = 24 whole words, and the
  // expected message below uses this resized size.
  bytes.resize(bytes.size() / 2);
  write_bytes(path("truncated.qel"), bytes);
  // info and dump put the error on stderr with the "qelpkg: " prefix and leave stdout empty.
  // validate instead prints the error as that file's line on stdout.
  for (const char* command : {"info", "dump", "validate"}) {
    SCOPED_TRACE(command);
    const Outcome run = qelpkg({command, "truncated.qel"});
    EXPECT_EQ(run.status, 1);
    const std::string message = "not a well-formed message: message claims " +
                                std::to_string(words) + " words of segments but only " +
                                std::to_string((bytes.size() - 8) / 8) +
                                " follow its segment table";
    if (command == std::string("validate")) {
      EXPECT_EQ(run.out, "truncated.qel: " + message + "\n");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "qelpkg: truncated.qel: " + message + "\n");
    }
  }
}

TEST_F(Cli, TileImage) {
  pack_fixture();
  const Outcome run = qelpkg({"image", "app.qel", "--tile", "0", "-o", "tile0.bin"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The summary line gives the load base in hex and the image length in bytes.
  EXPECT_EQ(run.out, "tile 0: load base 0x4c000, 20 bytes\n");
  // Segment data, zeros up to each memory size and across the gap between the segments.
  EXPECT_EQ(read_bytes(path("tile0.bin")),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0,    0,    0,    0,
                                       0, 0, 0, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd}));

  // A tile index the package lacks must fail with status 1 and must not create the output file.
  const Outcome unknown = qelpkg({"image", "app.qel", "--tile", "5", "-o", "tile5.bin"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "qelpkg: app.qel: unknown tile 5\n");
  EXPECT_FALSE(fs::exists(path("tile5.bin")));
}

// The run output of the fixture package: 12 bytes of "y", then "profile.cycles" at 12, whose
// slice for tile 0 lies at its offset 0 and for tile 17 at its offset 12. Tile 0's counter
// wraps.
std::vector<std::uint8_t> fixture_run_output(const std::vector<std::uint32_t>& tile0,
                                             const std::vector<std::uint32_t>& tile17) {
  // Fills all 36 bytes with 0xEE so that the "y" bytes hold a non-zero pattern. Offsets 12..23
  // then get tile 0's three counters and 24..35 get tile 17's. Each argument needs at least three
  // values. Three counter values mark the two boundaries of two back-to-back samples.
  std::vector<std::uint8_t> output(36, 0xEE);
  for (std::size_t k = 0; k < 3; ++k) {
    put_le32(output, 12 + 4 * k, tile0[k]);
    put_le32(output, 24 + 4 * k, tile17[k]);
  }
  return output;
}

// profile build reads counters out of a run output, using the output layout recorded in app.qel.
TEST_F(Cli, ProfileBuild) {
  pack_fixture();
  std::vector<std::uint8_t> output =
      fixture_run_output({4294967000u, 4294967200u, 104}, {10, 30, 70});
  write_bytes(path("run.out"), output);
  const Outcome build = qelpkg(
      {"profile", "build", "app.qel", "run.out", "--clock-hz", "2000000", "-o", "run.profile"});
  EXPECT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.out, "");
  EXPECT_TRUE(fs::exists(path("run.profile")));

  // A run output too short for the counters.
  output.resize(35);
  write_bytes(path("short.out"), output);
  const Outcome short_output = qelpkg(
      {"profile", "build", "app.qel", "short.out", "--clock-hz", "2000000", "-o", "short.profile"});
  EXPECT_EQ(short_output.status, 1);
  EXPECT_EQ(short_output.err,
            "qelpkg: short.out: holds 35 bytes, but the outputs of app.qel need 36\n");
  EXPECT_FALSE(fs::exists(path("short.profile")));
}

// Every test of this fixture starts with app.qel packed and run.profile built from the wrapping
// counters used in ProfileBuild.
class ProfileCli : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    pack_fixture();
    // Tile 0 gets samples of 200 and 200 cycles (the second across the wrap), and tile 17 gets 20
    // and 40. At 2 MHz each cycle is 0.5 us.
    build_report("run", {4294967000u, 4294967200u, 104}, {10, 30, 70});
  }

  // Builds NAME.profile at 2 MHz from the counters of the fixture's two tiles.
  void build_report(const std::string& name, const std::vector<std::uint32_t>& tile0,
                    const std::vector<std::uint32_t>& tile17) {
    // Every report shares the fixture's 36-byte layout; only the six counter values change between
    // calls.
    write_bytes(path(name + ".out"), fixture_run_output(tile0, tile17));
    const Outcome build = qelpkg({"profile", "build", "app.qel", name + ".out", "--clock-hz",
                                  "2000000", "-o", name + ".profile"});
    // In GoogleTest an ASSERT inside a helper only returns from the helper. A failed build is
    // therefore reported, but the calling test still runs.
    ASSERT_EQ(build.status, 0) << build.err;
  }
};

// The full text report for both tiles. The total is 200 + 200 + 20 + 40 = 460 cycles, or 230 us at
// 2 MHz. Each percentage is a share of that total, for example 200 / 460 = 43.5.
TEST_F(ProfileCli, Show) {
  const Outcome show = qelpkg({"profile", "show", "run.profile"});
  EXPECT_EQ(show.status, 0) << show.err;
  // Tile 0's last end, 4294967400, is its first start plus 400 busy cycles. It is not the raw
  // counter 104, so the end is counted past 2^32. In the sample rows, end keeps the raw counter
  // while cycles shows 200.
  EXPECT_EQ(show.out,
            "clock: 2000000 Hz\n"
            "total: 4 samples on 2 tiles, 460 cycles, 230.000 us\n"
            "\n"
            "kinds:\n"
            "  kind             samples  cycles       us     %\n"
            "  Exchange               1     200  100.000  43.5\n"
            "  Compute                1     200  100.000  43.5\n"
            "  Synchronization        1      20   10.000   4.3\n"
            "  Idle                   1      40   20.000   8.7\n"
            "\n"
            "kernels:\n"
            "  kernel               samples  cycles       us     %\n"
            "  gemm_f32_accumulate        1     200  100.000  43.5\n"
            "  multicast                  1     200  100.000  43.5\n"
            "  (none)                     1      40   20.000   8.7\n"
            "  barrier                    1      20   10.000   4.3\n"
            "\n"
            "operations:\n"
            "  operation    samples  cycles       us     %\n"
            "  accumulate         1     200  100.000  43.5\n"
            "  operation.4        1     200  100.000  43.5\n"
            "  rest               1      40   20.000   8.7\n"
            "  wait               1      20   10.000   4.3\n"
            "\n"
            "tiles:\n"
            "  tile  samples  busy cycles  busy us  first start    last end\n"
            "     0        2          400  200.000   4294967000  4294967400\n"
            "    17        2           60   30.000           10          70\n"
            "\n"
            "tile 0 (2 samples):\n"
            "  index  kind      operation    kernel                    start         end  cycles"
            "       us\n"
            "      0  Compute   accumulate   gemm_f32_accumulate  4294967000  4294967200     200"
            "  100.000\n"
            "      1  Exchange  operation.4  multicast            4294967200         104     200"
            "  100.000\n"
            "  totals:\n"
            "    kind      cycles       us\n"
            "    Exchange     200  100.000\n"
            "    Compute      200  100.000\n"
            "\n"
            "tile 17 (2 samples):\n"
            "  index  kind             operation  kernel   start  end  cycles      us\n"
            "      0  Synchronization  wait       barrier     10   30      20  10.000\n"
            "      1  Idle             rest                   30   70      40  20.000\n"
            "  totals:\n"
            "    kind             cycles      us\n"
            "    Synchronization      20  10.000\n"
            "    Idle                 40  20.000\n");

  // --tile 17 limits every table to that tile, so the total becomes 60 cycles and the percentages
  // are shares of 60 (40 / 60 = 66.7). --top 1 cuts the kernel and operation tables to one row and
  // names how many there were. The kinds table stays complete.
  const Outcome one_tile = qelpkg({"profile", "show", "run.profile", "--tile", "17", "--top", "1"});
  EXPECT_EQ(one_tile.status, 0) << one_tile.err;
  // Only the part up to the tiles table is compared here, because --top 1 changes the summary
  // tables.
  EXPECT_EQ(one_tile.out.substr(0, one_tile.out.find("\ntiles:")),
            "clock: 2000000 Hz\n"
            "total: 2 samples on 1 tile, 60 cycles, 30.000 us\n"
            "\n"
            "kinds:\n"
            "  kind             samples  cycles      us     %\n"
            "  Synchronization        1      20  10.000  33.3\n"
            "  Idle                   1      40  20.000  66.7\n"
            "\n"
            "kernels (top 1 of 2):\n"
            "  kernel  samples  cycles      us     %\n"
            "  (none)        1      40  20.000  66.7\n"
            "\n"
            "operations (top 1 of 2):\n"
            "  operation  samples  cycles      us     %\n"
            "  rest             1      40  20.000  66.7\n");
  // The per-tile section for tile 0 must be gone too, not only its rows in the totals.
  EXPECT_EQ(one_tile.out.find("tile 0 "), std::string::npos);

  // --json obeys --tile the same way: one tile entry, whose second sample lasts 40 cycles.
  const Outcome json = qelpkg({"profile", "show", "run.profile", "--json", "--tile", "17"});
  EXPECT_EQ(json.status, 0) << json.err;
  const Json parsed = Json::parse(json.out);
  EXPECT_EQ(parsed["clock_hz"], 2000000);
  EXPECT_EQ(parsed["summary"]["cycles"], 60);
  ASSERT_EQ(parsed["tiles"].size(), 1u);
  EXPECT_EQ(parsed["tiles"][0]["samples"][1]["duration_cycles"], 40);

  // A tile missing from the report is an error on stderr with status 1. It does not produce an
  // empty report.
  const Outcome absent = qelpkg({"profile", "show", "run.profile", "--tile", "4"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(absent.err, "qelpkg: run.profile: report has no tile 4\n");
}

// Checks the Chrome trace events written from run.profile, both with and without --align.
TEST_F(ProfileCli, Trace) {
  struct Case {
    std::vector<std::string> flags;
    double tile0_origin;  // microseconds subtracted from each tile's counter values
    double tile17_origin;
  };
  // With --align each tile's first sample starts at ts 0. The origin is that tile's first start
  // cycle divided by 2 MHz: 4294967000 / 2 us for tile 0, and 10 / 2 = 5 us for tile 17.
  for (const Case& c : {Case{{}, 0, 0}, Case{{"--align"}, 4294967000.0 / 2, 5}}) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    std::vector<std::string> arguments{"profile", "trace", "run.profile", "-o", "trace.json"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const Outcome trace = qelpkg(arguments);
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(trace.out, "");
    const Json events = Json::parse(read_text(path("trace.json")))["traceEvents"];
    std::vector<Json> threads;
    std::vector<Json> steps;
    std::vector<Json> activities;
    // The order of these checks matters. Exchange activities can also be "X" events, so they are
    // taken out before any remaining "X" event counts as a step.
    for (const Json& event : events) {
      if (event["name"] == "thread_name") {
        threads.push_back(event);
      } else if (event["cat"] == "exchange") {
        activities.push_back(event);
      } else if (event["ph"] == "X") {
        steps.push_back(event);
      }
    }
    ASSERT_EQ(threads.size(), 2u);
    // There is one thread_name event per tile, with tid equal to the tile number, in tile order.
    for (const auto& [thread, tile] : {std::pair{threads[0], 0}, std::pair{threads[1], 17}}) {
      EXPECT_EQ(thread["tid"], tile);
      EXPECT_EQ(thread["args"]["name"], "tile " + std::to_string(tile));
    }
    // One event per sample; ts and dur are cycles at 2 MHz, so half the cycle counts.
    struct Expected {
      unsigned tid;
      const char* name;
      const char* cat;
      double ts;
      double dur;
    };
    // Durations are cycles divided by 2: 200 cycles is 100 us and 40 is 20 us. Tile 17's steps
    // start at 10 / 2 = 5 and 30 / 2 = 15 us before the origin is taken away.
    const std::vector<Expected> expected{
        {0, "accumulate", "Compute", 4294967000.0 / 2 - c.tile0_origin, 100},
        {0, "operation.4", "Exchange", 4294967200.0 / 2 - c.tile0_origin, 100},
        {17, "wait", "Synchronization", 5 - c.tile17_origin, 10},
        {17, "rest", "Idle", 15 - c.tile17_origin, 20},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(steps[i]["tid"], expected[i].tid);
      EXPECT_EQ(steps[i]["name"], expected[i].name);
      EXPECT_EQ(steps[i]["cat"], expected[i].cat);
      EXPECT_EQ(steps[i]["ts"], expected[i].ts);
      EXPECT_EQ(steps[i]["dur"], expected[i].dur);
    }
    // The step's args carry its package details: kernel, phase, epoch, raw start and end cycles,
    // metadata, and the exchange activities with their own cycles.
    EXPECT_EQ(steps[0]["args"], Json::parse(R"({
        "local_index": 0, "kernel": "gemm_f32_accumulate", "phase": 1, "epoch": 2,
        "start_cycle": 4294967000, "end_cycle": 4294967200, "cycles": 200,
        "exchange_event_cycles": 5,
        "metadata": [{"name": "innerBlock", "value": "8"}],
        "exchange_activities": [
          {"fanout": 2, "paired": true, "kind": "Send", "start_cycle": 10, "end_cycle": 20},
          {"fanout": 3, "paired": false, "kind": "PartnerBusy", "start_cycle": 30,
           "end_cycle": 40}
        ]})"));
    // The first step's activities lie outside its cycles: instants at the step's start. The
    // second step's lies inside, 146 cycles after the step's start, past the wrap.
    ASSERT_EQ(activities.size(), 3u);
    // The Send (10..20) and PartnerBusy (30..40) cycles fall outside the step's
    // 4294967000..4294967200. They therefore become zero-length "i" events at the step's ts.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(activities[i]["ph"], "i");
      EXPECT_EQ(activities[i]["ts"], steps[0]["ts"]);
    }
    EXPECT_EQ(activities[0]["name"], "Send");
    EXPECT_EQ(activities[1]["name"], "PartnerBusy");
    EXPECT_EQ(activities[2]["name"], "Receive");
    EXPECT_EQ(activities[2]["ph"], "X");
    // The Receive starts at 4294967200 + 146 = 4294967346, which is beyond 2^32 = 4294967296. The
    // trace counts this unwrapped, divides by 2, and gives it a duration of 5 us, which is 10
    // cycles.
    EXPECT_EQ(activities[2]["ts"], (4294967200.0 + 146) / 2 - c.tile0_origin);
    EXPECT_EQ(activities[2]["dur"], 5);
  }

  // A report that fails to load must leave an existing trace file as it was.
  write_text(path("trace.json"), "old contents");
  write_text(path("truncated.profile"), "12345");
  const Outcome truncated = qelpkg({"profile", "trace", "truncated.profile", "-o", "trace.json"});
  EXPECT_EQ(truncated.status, 1);
  EXPECT_EQ(read_text(path("trace.json")), "old contents");
}

TEST_F(Cli, Version) {
  const Outcome version = qelpkg({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version string comes from the QELPKG_VERSION macro, so the test follows whatever version
  // the build defines.
  EXPECT_EQ(version.out, "qelpkg " QELPKG_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// With --align the SVG holds one "lane" group per tile, tagged with data-tile. Each rect's title
// lists operation, kernel, cycles, microseconds and tile, separated by middle dots.
TEST_F(ProfileCli, Plot) {
  const Outcome plot = qelpkg({"profile", "plot", "run.profile", "--align", "-o", "run.svg"});
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, "");
  const auto svg = qel_package::testing::parse_xml(read_text(path("run.svg")));
  const auto lanes = svg->all("g", "lane");
  ASSERT_EQ(lanes.size(), 2u);
  // The "rest" sample has no kernel, so its title shows two separators with nothing between them.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"0",
       {"accumulate \u00b7 gemm_f32_accumulate \u00b7 200 cycles \u00b7 100.000 us \u00b7 tile 0",
        "operation.4 \u00b7 multicast \u00b7 200 cycles \u00b7 100.000 us \u00b7 tile 0"}},
      {"17",
       {"wait \u00b7 barrier \u00b7 20 cycles \u00b7 10.000 us \u00b7 tile 17",
        "rest \u00b7  \u00b7 40 cycles \u00b7 20.000 us \u00b7 tile 17"}},
  };
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(lanes[i]->attribute("data-tile"), expected[i].first);
    std::vector<std::string> titles;
    for (const auto* rect : lanes[i]->all("rect")) {
      titles.push_back(rect->title()->text);
    }
    EXPECT_EQ(titles, expected[i].second);
  }

  // Without a clock there is no time axis.
  write_bytes(path("untimed.profile"), [] {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(qel_package::profile::ProfileReport{}.write(bytes));
    return bytes;
  }());
  const Outcome untimed = qelpkg({"profile", "plot", "untimed.profile", "-o", "untimed.svg"});
  EXPECT_EQ(untimed.status, 1);
  EXPECT_EQ(untimed.err,
            "qelpkg: untimed.profile: report clock is 0 Hz, so its cycles have no duration in "
            "microseconds\n");
  EXPECT_FALSE(fs::exists(path("untimed.svg")));
}

// The page that the library writes for the report files, from their views.
std::string viewer_page(const std::vector<std::uint8_t>& report,
                        const std::vector<std::uint8_t>* compare = nullptr) {
  using qel_package::profile::ProfileReportView;
  // The page is built by calling the library directly, so the command's HTML can be compared byte
  // for byte.
  const auto view = ProfileReportView::open(report);
  EXPECT_TRUE(view);
  std::ostringstream page;
  if (compare == nullptr) {
    // align = true matches the --align of the single-report command it is compared against. The
    // two-report branch uses the library's defaults, just as the --compare command passes no
    // --align.
    EXPECT_TRUE(qel_package::profile::write_profile_viewer(*view, page, {.align = true}));
  } else {
    const auto new_view = ProfileReportView::open(*compare);
    EXPECT_TRUE(new_view);
    EXPECT_TRUE(qel_package::profile::write_profile_viewer(*view, *new_view, page));
  }
  return page.str();
}

// Checks profile view for a single report and for two reports side by side.
TEST_F(ProfileCli, View) {
  // run2 moves two counters. Tile 0's first step becomes 250 cycles and its wrapped second step
  // 150. Tile 17's steps become 15 and 45.
  build_report("run2", {4294967000u, 4294967250u, 104}, {10, 25, 70});
  const Outcome one = qelpkg({"profile", "view", "run.profile", "--align", "-o", "run.html"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(read_text(path("run.html")), viewer_page(read_bytes(path("run.profile"))));

  // "-o -" sends the page to stdout, which is why two.out holds the whole page.
  const Outcome two =
      qelpkg({"profile", "view", "run.profile", "--compare", "run2.profile", "-o", "-"});
  EXPECT_EQ(two.status, 0) << two.err;
  const auto compare = read_bytes(path("run2.profile"));
  EXPECT_EQ(two.out, viewer_page(read_bytes(path("run.profile")), &compare));

  // Each input is named in its own failure, and no page is left behind.
  write_bytes(path("untimed.profile"), [] {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(qel_package::profile::ProfileReport{}.write(bytes));
    return bytes;
  }());
  // The failures cover the bad file as the main input and as --compare, and a package given in
  // either position. Each message names the file that failed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> failures{
      {{"profile", "view", "untimed.profile", "-o", "x.html"},
       "qelpkg: untimed.profile: report clock is 0 Hz, so its cycles have no duration in "
       "microseconds\n"},
      {{"profile", "view", "run.profile", "--compare", "untimed.profile", "-o", "x.html"},
       "qelpkg: untimed.profile: report clock is 0 Hz, so its cycles have no duration in "
       "microseconds\n"},
      {{"profile", "view", "run.profile", "--compare", "app.qel", "-o", "x.html"},
       "qelpkg: app.qel: holds an application package, not a cycle profile report\n"},
      {{"profile", "view", "app.qel", "--compare", "run.profile", "-o", "x.html"},
       "qelpkg: app.qel: holds an application package, not a cycle profile report\n"},
  };
  for (const auto& [arguments, message] : failures) {
    SCOPED_TRACE(message);
    const Outcome failed = qelpkg(arguments);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, message);
    // After every failure x.html must still be absent, so no partial page is left behind.
    EXPECT_FALSE(fs::exists(path("x.html")));
  }
}

// Checks profile diff between two runs of the same plan, between unrelated reports, and between
// empty reports.
TEST_F(ProfileCli, Diff) {
  build_report("run2", {4294967000u, 4294967250u, 104}, {10, 25, 70});
  const Outcome diff = qelpkg({"profile", "diff", "run.profile", "run2.profile", "--top", "3"});
  EXPECT_EQ(diff.status, 0) << diff.err;
  // Both totals are 460 because run2 only shifts cycles around: 250 + 150 + 15 + 45. The
  // percentages are changes against the old value, so +50 on 200 is +25.0%. --top 3 leaves out the
  // fourth changed step, tile 17 index 1, with its +5.
  EXPECT_EQ(diff.out,
            "old: run.profile\n"
            "new: run2.profile\n"
            "total: 460 -> 460 cycles, +0 (+0.0%)\n"
            "\n"
            "kinds:\n"
            "  kind             old cycles  new cycles  change       %\n"
            "  Compute                 200         250     +50  +25.0%\n"
            "  Exchange                200         150     -50  -25.0%\n"
            "  Idle                     40          45      +5  +12.5%\n"
            "  Synchronization          20          15      -5  -25.0%\n"
            "\n"
            "kernels:\n"
            "  kernel               old cycles  new cycles  change       %\n"
            "  gemm_f32_accumulate         200         250     +50  +25.0%\n"
            "  multicast                   200         150     -50  -25.0%\n"
            "  (none)                       40          45      +5  +12.5%\n"
            "  barrier                      20          15      -5  -25.0%\n"
            "\n"
            "steps that changed most:\n"
            "  tile  index  kind             operation    kernel               old cycles"
            "  new cycles  change       %\n"
            "     0      0  Compute          accumulate   gemm_f32_accumulate         200"
            "         250     +50  +25.0%\n"
            "     0      1  Exchange         operation.4  multicast                   200"
            "         150     -50  -25.0%\n"
            "    17      0  Synchronization  wait         barrier                      20"
            "          15      -5  -25.0%\n");

  // Diffing a report with itself gives zero change and an empty steps array, not a null one.
  const Outcome same = qelpkg({"profile", "diff", "run.profile", "run.profile", "--json"});
  EXPECT_EQ(same.status, 0) << same.err;
  const Json unchanged = Json::parse(same.out);
  EXPECT_EQ(unchanged["change_cycles"], 0);
  EXPECT_EQ(unchanged["steps"], Json::array());

  // A report of another plan: only the totals are compared, and a kind that is new has no
  // percentage.
  qel_package::profile::ProfileReport other{
      .clock_hz = 1000,
      .tiles = {{.physical_tile = 0,
                 .samples = {
                     {.step = {.kind = qel_package::profile::StepKind::Exchange, .kernel = "fresh"},
                      .start_cycle = 0,
                      .end_cycle = 500}}}}};
  // The report is serialized to bytes and written as a file, so the command reads it like any
  // built report.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(other.write(bytes));
  write_bytes(path("other.profile"), bytes);
  const Outcome other_plan = qelpkg({"profile", "diff", "run.profile", "other.profile", "--json"});
  EXPECT_EQ(other_plan.status, 0) << other_plan.err;
  const Json changed = Json::parse(other_plan.out);
  // Steps are only compared between reports of one plan. Here "steps" is null in JSON, and the
  // text output says they were not compared.
  EXPECT_TRUE(changed["steps"].is_null());
  EXPECT_EQ(
      changed["kinds"][0],
      Json::parse(R"({"kind":"Exchange","old_cycles":200,"new_cycles":500,"change_cycles":300,)"
                  R"("change_percent":150.0})"));
  // A kernel with 0 old cycles has no base for a percentage. change_percent is null in JSON and
  // the text shows "new". A kernel that disappears shows -100.0%.
  EXPECT_EQ(changed["kernels"][0],
            Json::parse(R"({"kernel":"fresh","old_cycles":0,"new_cycles":500,"change_cycles":500,)"
                        R"("change_percent":null})"));
  const Outcome other_text = qelpkg({"profile", "diff", "run.profile", "other.profile"});
  EXPECT_NE(other_text.out.find("  fresh                         0         500    +500      new\n"
                                "  gemm_f32_accumulate         200           0    -200  -100.0%\n"),
            std::string::npos)
      << other_text.out;
  EXPECT_NE(other_text.out.find("\nsteps: not compared, the reports come from different plans\n"),
            std::string::npos);

  // Two runs without samples changed by nothing, not by something new.
  bytes.clear();
  // Both totals are 0. The change must read +0.0% and not "new", even though the old total is
  // zero.
  ASSERT_TRUE((qel_package::profile::ProfileReport{.clock_hz = 1000}).write(bytes));
  write_bytes(path("empty.profile"), bytes);
  const Outcome empty = qelpkg({"profile", "diff", "empty.profile", "empty.profile"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out.substr(0, empty.out.find("\n\n")),
            "old: empty.profile\nnew: empty.profile\ntotal: 0 -> 0 cycles, +0 (+0.0%)");

  // Five bytes cannot be a report. The error must start by naming the unreadable file.
  write_text(path("truncated.profile"), "12345");
  const Outcome unreadable = qelpkg({"profile", "diff", "run.profile", "truncated.profile"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_EQ(unreadable.err.rfind("qelpkg: truncated.profile: ", 0), 0u) << unreadable.err;
}

// Every malformed command line exits with 2, prints nothing on stdout, and puts a message starting
// with "qelpkg: " on stderr.
TEST_F(Cli, UsageErrors) {
  // The cases include missing positional arguments and missing required options (--tile,
  // --clock-hz). They also include zero or non-numeric counts, negative tiles, a tile of
  // 4294967296 (2^32), a --depth written with a leading zero, and an option the command does not
  // take.
  const std::vector<std::vector<std::string>> cases{
      {},
      {"frob"},
      {"validate"},
      {"info"},
      {"info", "a", "b"},
      {"pack", "a.json"},
      {"image", "a.qel", "-o", "x"},
      {"image", "a.qel", "--tile", "-1", "-o", "x"},
      {"image", "a.qel", "--tile", "4294967296", "-o", "x"},
      {"profile"},
      {"profile", "build", "a.qel", "run.out", "-o", "r"},
      {"profile", "build", "a.qel", "run.out", "--clock-hz", "0", "-o", "r"},
      {"profile", "show"},
      {"profile", "show", "run.profile", "--top", "0"},
      {"profile", "show", "run.profile", "--top", "x"},
      {"profile", "show", "run.profile", "--tile", "-1"},
      {"profile", "trace", "r"},
      {"profile", "plot", "r"},
      {"profile", "view", "r"},
      {"profile", "view", "r", "--compare", "-o", "x.html"},
      {"profile", "diff", "r"},
      {"profile", "diff", "r", "s", "--top", "0"},
      {"size"},
      {"size", "a.qel", "--depth", "0"},
      {"size", "a.qel", "--depth", "02"},
      {"validate", "a.qel", "--no-validate"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome run = qelpkg(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("qelpkg: ", 0), 0u) << run.err;
  }
  // A missing argument names the placeholder and points to the help of that same subcommand.
  EXPECT_EQ(qelpkg({"info"}).err,
            "qelpkg: PACKAGE is required\nRun 'qelpkg info --help' for usage.\n");
  EXPECT_EQ(qelpkg({}).err, "qelpkg: a command is required\nRun 'qelpkg --help' for usage.\n");
  EXPECT_EQ(qelpkg({"profile"}).err,
            "qelpkg: a profile command is required\nRun 'qelpkg profile --help' for usage.\n");
  // An unknown command lists every top-level command in the order the program shows them.
  EXPECT_EQ(qelpkg({"compare", "a", "b"}).err,
            "qelpkg: unknown command \"compare\"; the commands are validate, info, dump, size, "
            "diff, pack, image, profile\nRun 'qelpkg --help' for usage.\n");
  // An option is not taken for a command.
  EXPECT_EQ(qelpkg({"--frob"}).err,
            "qelpkg: The following argument was not expected: --frob\nRun 'qelpkg --help' for "
            "usage.\n");
  EXPECT_EQ(qelpkg({"profile", "frob", "--json"}).err,
            "qelpkg: unknown profile command \"frob\"; the profile commands are build, show, "
            "trace, plot, view, diff\nRun 'qelpkg profile --help' for usage.\n");

  // Each --help page exits with 0. It must show a usage line with the command words, end its text
  // with an Example of that same command, and keep every line to 100 characters or fewer.
  for (const std::vector<std::string>& command : {std::vector<std::string>{},
                                                  {"validate"},
                                                  {"info"},
                                                  {"dump"},
                                                  {"size"},
                                                  {"pack"},
                                                  {"image"},
                                                  {"profile"},
                                                  {"profile", "build"},
                                                  {"profile", "show"},
                                                  {"profile", "trace"},
                                                  {"profile", "plot"},
                                                  {"profile", "diff"}}) {
    std::vector<std::string> arguments = command;
    arguments.push_back("--help");
    std::string usage = "Usage: qelpkg";
    for (const std::string& word : command) {
      usage += ' ' + word;
    }
    SCOPED_TRACE(usage);
    const Outcome run = qelpkg(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
    // Every page reads as a manual: it ends with an example of the command.
    EXPECT_NE(run.out.find("\n\nExample:\n  qelpkg" +
                           usage.substr(std::string("Usage: qelpkg").size()) + " "),
              std::string::npos)
        << run.out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 100u) << line;
    }
  }
}

// A failed pack must leave an existing output file unchanged and the directory listing unchanged.
// No temporary or partial file may stay behind.
TEST_F(Cli, FailuresLeaveNoOutput) {
  pack_fixture();
  const std::string fixture = read_text(FIXTURES / "full_package.json");
  write_text(path("syntax.json"), "{\n  \"compiler_version\": \"1\",\n}\n");
  std::string unknown_field = fixture;
  // Replaces the 10 characters "tiles": [ so that the real tiles array becomes the value of
  // "unused" and "tiles" is empty. The expected message shows the unknown field is the error
  // reported. The fixture must contain that exact text, or find returns npos and replace throws.
  unknown_field.replace(unknown_field.find("\"tiles\": ["), 10, "\"tiles\": [], \"unused\": [");
  write_text(path("unknown-field.json"), unknown_field);
  Json empty = Json::parse(fixture);
  empty["tiles"] = Json::array();
  write_text(path("no-tiles.json"), empty.dump());
  write_text(path("existing.qel"), "old contents");

  struct Case {
    const char* input;
    const char* message;
  };
  const std::vector<Case> cases{
      {"syntax.json",
       "syntax error at line 3, column 1: unexpected '}'; expected a field name in double quotes"},
      {"unknown-field.json", R"(unknown field "unused")"},
      {"no-tiles.json", "application has no tiles"},
      {"absent.json", "cannot open: No such file or directory"},
  };
  // Listing the directory once, before all cases, catches stray files left by any single case.
  const std::vector<std::string> before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome run = qelpkg({"pack", c.input, "-o", "existing.qel"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("qelpkg: ") + c.input + ": " + c.message + "\n");
    EXPECT_EQ(read_text(path("existing.qel")), "old contents");
    EXPECT_EQ(entries(), before);
  }

  // A missing parent directory fails when the output is created, and the error names the output
  // path.
  const Outcome no_directory =
      qelpkg({"pack", (FIXTURES / "full_package.json").string(), "-o", "absent/app.qel"});
  EXPECT_EQ(no_directory.status, 1);
  EXPECT_EQ(no_directory.err, "qelpkg: absent/app.qel: cannot create: No such file or directory\n");

  // Writing to /dev/full fails with "No space left on device". This checks that a failed write to
  // stdout is reported as a failure with status 1, not ignored.
  const Outcome full_disk = qelpkg({"dump", "app.qel"}, "/dev/full");
  EXPECT_EQ(full_disk.status, 1);
  EXPECT_EQ(full_disk.err, "qelpkg: stdout: cannot write: No space left on device\n");
  EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace qelpkg_cli
