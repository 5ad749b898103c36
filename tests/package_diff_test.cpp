/*
 * Tests package_diff, which compares two packages opened as ApplicationViews and returns a list of
 * changes plus per-part summary counts; it also tests the JSON writer and detail::changed_ranges.
 * Packages are written to bytes and reopened without validation, and each test compares content
 * rather than bytes: the same content in another layout or from another producer must give no
 * change. List elements are matched by key fields such as physical_tile or name, and repeated keys
 * pair in order. Each change carries a path naming those keys, and its old and new values as JSON
 * text. The PrintTo overloads let gtest print changes and ranges readably when a check fails.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <qel_package/qel_package.hpp>

#include "fixtures.hpp"
#include "lib/changed_ranges.hpp"
#include "lib/write_application.hpp"
#include "unvalidated_bytes.hpp"
#include "written.hpp"

namespace qel_package {

// Found by argument-dependent lookup because it lives in the type's namespace, so gtest uses it
// when an EXPECT_EQ on changes fails; an absent old or new value prints as null.
void PrintTo(const PackageChange& change, std::ostream* os) {
  *os << change_name(change.change) << ' ' << change.path << ": "
      << change.old_value.value_or("null") << " -> " << change.new_value.value_or("null");
  // Ranges print half-open, end excluded, the same way the expected ranges below are written.
  if (change.ranges) {
    for (const ByteRange& range : *change.ranges) {
      *os << " [" << range.start << ", " << range.end << ')';
    }
  }
}

void PrintTo(const ByteRange& range, std::ostream* os) {
  *os << '[' << range.start << ", " << range.end << ')';
}

namespace {

using testing::unvalidated_bytes;
using testing::written;

PackageDiff diff_bytes(const std::vector<std::uint8_t>& old_bytes,
                       const std::vector<std::uint8_t>& new_bytes) {
  // Opening without validation lets the tests diff packages that repeat keys the rules keep
  // unique.
  const auto old_view = ApplicationView::open_unvalidated(old_bytes);
  const auto new_view = ApplicationView::open_unvalidated(new_bytes);
  if (!old_view || !new_view) {
    // Only one error is reported. The empty diff returned here would pass the no-change checks, so
    // this added failure is what makes the test fail.
    ADD_FAILURE() << (old_view ? new_view.error() : old_view.error());
    return {};
  }
  return package_diff(old_view->view, new_view->view);
}

PackageDiff diff_of(const Application& old_package, const Application& new_package) {
  return diff_bytes(written(old_package), written(new_package));
}

// Builders for expected changes. None of the three sets ranges; added leaves old_value empty and
// removed leaves new_value empty, which print as null.
PackageChange changed(std::string path, std::string old_value, std::string new_value) {
  return {.path = std::move(path),
          .change = ChangeKind::Changed,
          .old_value = std::move(old_value),
          .new_value = std::move(new_value)};
}

PackageChange added(std::string path, std::string value) {
  return {.path = std::move(path), .change = ChangeKind::Added, .new_value = std::move(value)};
}

PackageChange removed(std::string path, std::string value) {
  return {.path = std::move(path), .change = ChangeKind::Removed, .old_value = std::move(value)};
}

// Summary entries are looked up by part name rather than by position, so a test can check one part
// alone.
const PartChanges& part_of(const PackageDiff& diff, const std::string& part) {
  const auto found = std::find_if(diff.summary.begin(), diff.summary.end(),
                                  [&](const PartChanges& counts) { return counts.part == part; });
  if (found == diff.summary.end()) {
    ADD_FAILURE() << "no part " << part;
    // A static default-constructed PartChanges gives the caller a valid reference to use when the
    // part is missing.
    static const PartChanges none;
    return none;
  }
  return *found;
}

void expect_no_change(const PackageDiff& diff) {
  // same counts are not checked, since an unchanged package still counts its elements as same.
  EXPECT_EQ(diff.changes, std::vector<PackageChange>());
  for (const PartChanges& part : diff.summary) {
    EXPECT_EQ(part.changed + part.added + part.removed, 0u) << part.part;
  }
}

// The package written in message segments of 16 words, its pointers far ones.
std::vector<std::uint8_t> in_small_segments(const Application& application) {
  // FIXED_SIZE asks for each new segment at the first one's size of 16 words, so a full package
  // spreads over many segments.
  capnp::MallocMessageBuilder message(16, capnp::AllocationStrategy::FIXED_SIZE);
  detail::write_application(message.initRoot<application_capnp::Application>(), application);
  // The flat array holds the segment table followed by the segments, so the result opens like any
  // written package.
  const auto words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  return {bytes.begin(), bytes.end()};
}

// More than one segment of a message, so that far pointers occur.
Application many_symbols() {
  Application application = tests::full_package();
  for (std::uint32_t i = 0; i < 300; ++i) {
    // The names symbol.0 to symbol.299 are distinct keys, so no symbol pairs as a repeat.
    application.debug_symbols.push_back({.name = "symbol." + std::to_string(i), .address = i});
  }
  return application;
}

TEST(PackageDiff, FindsNoChangeBetweenAPackageAndItself) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> packages = {
      {"sample", written(tests::sample())},
      {"full", written(tests::full_package())},
      {"legacy", tests::legacy_package()},
      {"many symbols", written(many_symbols())},
  };
  for (const auto& [name, bytes] : packages) {
    SCOPED_TRACE(name);
    const PackageDiff diff = diff_bytes(bytes, bytes);
    expect_no_change(diff);
    // Beyond no change, every tile must be counted as same, checked against the validated view's
    // tile count.
    EXPECT_EQ(part_of(diff, "tiles").same, ApplicationView::open(bytes)->tiles().size());
  }
}

// The same package in other bytes: written again after reading, by another layout, or from
// an older producer's message.
TEST(PackageDiff, FindsNoChangeBetweenTheSamePackageInOtherBytes) {
  const std::vector<std::uint8_t> legacy = tests::legacy_package();
  const auto rewritten = Application::read(legacy);
  ASSERT_TRUE(rewritten) << rewritten.error();
  const std::vector<std::uint8_t> legacy_again = written(*rewritten);
  // These inequalities make sure the bytes really differ, so a no-change result comes from
  // matching content and not from equal bytes.
  ASSERT_NE(legacy, legacy_again);
  expect_no_change(diff_bytes(legacy, legacy_again));

  const Application full = tests::full_package();
  const std::vector<std::uint8_t> full_bytes = written(full);
  const std::vector<std::uint8_t> other_layout = in_small_segments(full);
  ASSERT_NE(full_bytes, other_layout);
  expect_no_change(diff_bytes(full_bytes, other_layout));
}

TEST(PackageDiff, MatchesElementsByIdentityNotPosition) {
  Application reordered = tests::full_package();
  std::reverse(reordered.tiles.begin(), reordered.tiles.end());
  // After the reversal, tiles[1] is the former first tile, and its segments are reordered as well.
  std::reverse(reordered.tiles[1].segments.begin(), reordered.tiles[1].segments.end());
  std::reverse(reordered.device_config_writes.begin(), reordered.device_config_writes.end());
  std::reverse(reordered.debug_regions.begin(), reordered.debug_regions.end());
  std::reverse(reordered.host_exchange.calls.begin(), reordered.host_exchange.calls.end());
  expect_no_change(diff_of(tests::full_package(), reordered));
}

struct ChangeCase {
  const char* name;
  // Mutates a fresh copy of the full package; changes holds the exact expected list, in order.
  std::function<void(Application&)> change;
  std::vector<PackageChange> changes;
};

// Each kind of change to the full package, and the changes found from it to the changed one.
TEST(PackageDiff, ReportsEachKindOfChange) {
  // Paths name each element by its key, with addresses in lowercase hex; values are JSON text with
  // numbers in decimal, so 0x4C010 prints as 311312 and 0x4C020 as 311328.
  const std::vector<ChangeCase> cases = {
      {"a number",
       [](Application& a) { a.tiles[0].entry_point = 0x4C020; },
       {changed("tiles[physical_tile=4].entry_point", "311312", "311328")}},
      {"a text",
       [](Application& a) { a.compiler_version = "1.0 \"final\""; },
       {changed("compiler_version", "\"9.8.7-r\xC3\xA9sum\xC3\xA9\"", R"("1.0 \"final\"")")}},
      {"an added tile",
       [](Application& a) { a.tiles.push_back({.physical_tile = 9, .entry_point = 0x4C000}); },
       {added("tiles[physical_tile=9]",
              R"({"physical_tile": 9, "entry_point": 311296, "command_address": 0, )"
              R"("diagnostic_address": 0, "segments": []})")}},
      {"a segment whose address changed and whose data did not moved",
       [](Application& a) {
         // The address changed and the data did not, so the segment is reported as Moved, from
         // 0x50000 = 327680 to 0x51000 = 331776. Its flags change is then reported under the new
         // address.
         a.tiles[0].segments[0].address = 0x51000;
         a.tiles[0].segments[0].flags = 3;
       },
       {{.path = "tiles[physical_tile=4].segments[address=0x50000]",
         .change = ChangeKind::Moved,
         .old_value = "327680",
         .new_value = "331776"},
        changed("tiles[physical_tile=4].segments[address=0x51000].flags", "1", "3")}},
      {"a segment at another address with other data",
       [](Application& a) {
         a.tiles[0].segments[0].address = 0x51000;
         // New data at a new address leaves nothing to pair the segment by, so it is removed and
         // added; byte data shows in the value as its length, 3 on both sides.
         a.tiles[0].segments[0].data = {9, 8, 6};
       },
       {removed("tiles[physical_tile=4].segments[address=0x50000]",
                R"({"address": 327680, "memory_size": 16, "data": 3, "flags": 1})"),
        added("tiles[physical_tile=4].segments[address=0x51000]",
              R"({"address": 331776, "memory_size": 16, "data": 3, "flags": 1})")}},
      {"a list of records without identity",
       [](Application& a) { a.inputs[0].slices[1].size = 16; },
       {changed("inputs[name=input.tokens].slices",
                R"([{"tile": 4, "tile_address": 313344, "file_offset": 0, "size": 32}, )"
                R"({"tile": 1, "tile_address": 950240, "file_offset": 32, "size": 32}])",
                R"([{"tile": 4, "tile_address": 313344, "file_offset": 0, "size": 32}, )"
                R"({"tile": 1, "tile_address": 950240, "file_offset": 32, "size": 16}])")}},
      {"lists of numbers",
       [](Application& a) {
         // Lists of plain values, like the slice list before them, have no key per item, so each
         // list is reported whole as one change.
         a.outputs[0].shape = {3, 4};
         a.host_exchange.attach_order = {5, 2};
         a.host_exchange.calls[0].input_batch_ends = {2, 3};
       },
       {changed("outputs[name=logits].shape", "[12]", "[3, 4]"),
        changed("host_exchange.attach_order", "[5, 2, 5]", "[5, 2]"),
        changed("host_exchange.calls[name=transfer].input_batch_ends", "[1, 3]", "[2, 3]")}},
      {"host pages, calls without a name and configuration writes",
       [](Application& a) {
         // Pages are keyed by index, and calls by name even when it is empty, which the path
         // quotes as "". Configuration writes are keyed by offset in hex.
         a.host_exchange.startup_mark = 1;
         a.host_exchange.pages[1].size = 0x200;
         a.host_exchange.calls[1].invocations = 2;
         a.device_config_writes[0].value = 1;
       },
       {changed("host_exchange.startup_mark", "51966", "1"),
        changed("host_exchange.pages[index=5].size", "256", "512"),
        changed("host_exchange.calls[name=\"\"].invocations", "1", "2"),
        changed("device_config_writes[offset=0x4018].value", "3221225485", "1")}},
      {"steps by local index, their enumerations by name",
       [](Application& a) {
         // Steps are keyed by local_index, and an enumeration prints as its quoted name. Step 0's
         // exchange_activities list is reported whole, and it comes before step 1's changes.
         a.profile_tiles[0].steps[1].kind = profile::StepKind::Exchange;
         a.profile_tiles[0].steps[1].kernel = "multicast";
         a.profile_tiles[0].steps[0].exchange_activities[0].paired = true;
       },
       {changed("profile_tiles[physical_tile=4].steps[local_index=0].exchange_activities",
                R"([{"fanout": 65535, "paired": false, "kind": "PartnerBusy", )"
                R"("start_cycle": 9, "end_cycle": 4}])",
                R"([{"fanout": 65535, "paired": true, "kind": "PartnerBusy", )"
                R"("start_cycle": 9, "end_cycle": 4}])"),
        changed("profile_tiles[physical_tile=4].steps[local_index=1].kind", "\"Idle\"",
                "\"Exchange\""),
        changed("profile_tiles[physical_tile=4].steps[local_index=1].kernel", "\"\"",
                "\"multicast\"")}},
      {"debug regions by tile and name",
       [](Application& a) {
         // Debug regions have a two-field key, written as both fields separated by a comma.
         a.debug_regions[0].address = 0;
         a.debug_regions[1].size = 0x200;
       },
       {changed("debug_regions[physical_tile=4294967295,name=mailbox].address", "4294967280", "0"),
        changed("debug_regions[physical_tile=4,name=text].size", "1024", "512")}},
      {"a renamed element is removed and added, names quoted where needed",
       [](Application& a) {
         // A changed key field cannot be matched, so the renamed element is removed under the old
         // name and added under the new one. A name with a space or a closing bracket is quoted in
         // the path.
         a.entry_points[0].name = "start";
         a.debug_symbols[0].name = "a b]";
       },
       {removed("entry_points[name=main]",
                R"({"name": "main", "command": 1, "external_syncs": 2})"),
        added("entry_points[name=start]",
              R"({"name": "start", "command": 1, "external_syncs": 2})"),
        removed("debug_symbols[name=kernel_entry]",
                R"({"name": "kernel_entry", "address": 311312})"),
        added("debug_symbols[name=\"a b]\"]", R"({"name": "a b]", "address": 311312})")}},
      {"repeated keys match in order and are counted",
       [](Application& a) {
         // Two more entries named main have no partner in the old package; they are numbered by
         // occurrence from 2, the existing one being the first.
         a.entry_points.push_back({.name = "main", .command = 5});
         a.entry_points.push_back({.name = "main", .command = 6});
       },
       {added("entry_points[name=main,occurrence=2]",
              R"({"name": "main", "command": 5, "external_syncs": 0})"),
        added("entry_points[name=main,occurrence=3]",
              R"({"name": "main", "command": 6, "external_syncs": 0})")}},
  };
  for (const ChangeCase& test : cases) {
    SCOPED_TRACE(test.name);
    Application changed_package = tests::full_package();
    test.change(changed_package);
    EXPECT_EQ(diff_of(tests::full_package(), changed_package).changes, test.changes);
  }
}

TEST(PackageDiff, ReportsARemovedElementWithItsOldValue) {
  Application fewer = tests::full_package();
  // Clearing the list leaves kernel_entry unmatched, and a removal carries the whole old element
  // and no new value.
  fewer.debug_symbols.clear();
  EXPECT_EQ(diff_of(tests::full_package(), fewer).changes,
            std::vector{removed("debug_symbols[name=kernel_entry]",
                                R"({"name": "kernel_entry", "address": 311312})")});
}

TEST(PackageDiff, ReportsTheChangedRangesOfByteData) {
  Application before = tests::full_package();
  before.tiles[0].segments[1].data.assign(32, 0);
  Application after = before;
  std::vector<std::uint8_t>& data = after.tiles[0].segments[1].data;
  // Bytes 2 and 3 give [2, 4). Byte 12 follows eight equal bytes, 4 to 11, so it starts its own
  // range, [12, 13).
  data[2] = data[3] = 1;
  // Eight equal bytes between: a range of its own.
  data[12] = 1;
  // Eight again, then six: one range, which the two bytes only the new data have join.
  data[21] = data[28] = 1;
  // The two added zero bytes count as changed because the old data lacks them. Only three equal
  // bytes, 29 to 31, lie between them and byte 28, which gives [21, 34).
  data.resize(34, 0);
  const PackageDiff diff = diff_of(before, after);
  ASSERT_EQ(diff.changes.size(), 1u);
  // For byte data the old and new values are the lengths, 32 and 34, and ranges lists the changed
  // spans.
  EXPECT_EQ(diff.changes[0],
            (PackageChange{.path = "tiles[physical_tile=4].segments[address=0x4c000].data",
                           .change = ChangeKind::Changed,
                           .old_value = "32",
                           .new_value = "34",
                           .ranges = std::vector<ByteRange>{{2, 4}, {12, 13}, {21, 34}}}));
  // The full package has three segments over two tiles; one changed segment makes its tile changed
  // too, while the other tile stays same.
  EXPECT_EQ(part_of(diff, "tiles.segments"),
            (PartChanges{.part = "tiles.segments", .same = 2, .changed = 1}));
  EXPECT_EQ(part_of(diff, "tiles"), (PartChanges{.part = "tiles", .same = 1, .changed = 1}));
}

TEST(PackageDiff, SummarizesEveryPartInFieldOrder) {
  Application after = tests::full_package();
  // The moved segment counts as changed in tiles.segments and makes tile 4 changed in tiles; the
  // pushed tile 9 is added, and the popped entry point is removed.
  after.tiles[0].segments[0].address = 0x51000;
  after.tiles.push_back({.physical_tile = 9});
  after.entry_points.pop_back();
  const PackageDiff diff = diff_of(tests::full_package(), after);
  // Every part appears in field order, even one where nothing changed, and a nested list such as
  // tiles.segments follows its parent.
  const std::vector<PartChanges> expected = {
      {.part = "compiler_version", .same = 1},
      {.part = "tiles", .same = 1, .changed = 1, .added = 1},
      {.part = "tiles.segments", .same = 2, .changed = 1},
      {.part = "inputs", .same = 1},
      {.part = "outputs", .same = 2},
      {.part = "weights", .same = 1},
      {.part = "host_exchange", .same = 1},
      {.part = "host_exchange.pages", .same = 3},
      {.part = "host_exchange.calls", .same = 2},
      {.part = "entry_points", .same = 1, .removed = 1},
      {.part = "device_config_writes", .same = 2},
      {.part = "profile_tiles", .same = 2},
      {.part = "profile_tiles.steps", .same = 3},
      {.part = "debug_symbols", .same = 1},
      {.part = "debug_regions", .same = 2},
  };
  EXPECT_EQ(diff.summary, expected);
}

// A package that breaks the rules may repeat a key the rules keep unique: the k-th element
// of a key goes with the k-th of the other package.
TEST(PackageDiff, MatchesRepeatedKeysOfABrokenPackageInOrder) {
  Application before = tests::full_package();
  // A second tile 4 breaks the rule of unique physical tiles, so these packages are turned into
  // bytes by unvalidated_bytes rather than by written.
  before.tiles.push_back({.physical_tile = 4, .entry_point = 1});
  Application after = before;
  // The second tile 4 changes and a third is added. They pair with the old package's tiles in key
  // order, and occurrence in the path tells the repeats apart.
  after.tiles.back().entry_point = 2;
  after.tiles.push_back({.physical_tile = 4, .entry_point = 3});
  const PackageDiff diff = diff_bytes(unvalidated_bytes(before), unvalidated_bytes(after));
  EXPECT_EQ(diff.changes,
            (std::vector{changed("tiles[physical_tile=4,occurrence=2].entry_point", "1", "2"),
                         added("tiles[physical_tile=4,occurrence=3]",
                               R"({"physical_tile": 4, "entry_point": 3, "command_address": 0, )"
                               R"("diagnostic_address": 0, "segments": []})")}));
  // The broken package diffed with itself still gives no change, so pairing in order is stable.
  expect_no_change(diff_bytes(unvalidated_bytes(after), unvalidated_bytes(after)));
}

TEST(PackageDiff, WritesJsonWithOneLinePerPartAndChange) {
  Application after = tests::sample();
  after.compiler_version = "2";
  after.tiles[0].segments[0].data[1] = 9;
  after.debug_symbols.push_back({.name = "x", .address = 4});
  std::ostringstream json;
  // In the JSON, byte data sides are lengths, text stays a quoted string, an added element is a
  // nested object, and ranges is null unless byte ranges were found. host_exchange is a single
  // object and counts once as same.
  write_package_diff_json(diff_of(tests::sample(), after), json);
  EXPECT_EQ(json.str(), R"({
  "summary": {
    "compiler_version": {"same": 0, "changed": 1, "added": 0, "removed": 0},
    "tiles": {"same": 0, "changed": 1, "added": 0, "removed": 0},
    "tiles.segments": {"same": 0, "changed": 1, "added": 0, "removed": 0},
    "inputs": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "outputs": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "weights": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "host_exchange": {"same": 1, "changed": 0, "added": 0, "removed": 0},
    "host_exchange.pages": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "host_exchange.calls": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "entry_points": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "device_config_writes": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "profile_tiles": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "profile_tiles.steps": {"same": 0, "changed": 0, "added": 0, "removed": 0},
    "debug_symbols": {"same": 0, "changed": 0, "added": 1, "removed": 0},
    "debug_regions": {"same": 0, "changed": 0, "added": 0, "removed": 0}
  },
  "changes": [
    {"path": "compiler_version", "change": "changed", "old": "0.1.0", "new": "2", "ranges": null},
    {"path": "tiles[physical_tile=0].segments[address=0x4c000].data", "change": "changed", "old": 4, "new": 4, "ranges": [[1, 2]]},
    {"path": "debug_symbols[name=x]", "change": "added", "old": null, "new": {"name": "x", "address": 4}, "ranges": null}
  ]
}
)");
}

struct RangeCase {
  const char* name;
  std::size_t old_size;
  std::size_t new_size;
  // Positions in the new data whose byte is flipped.
  std::vector<std::size_t> changed_bytes;
  std::vector<ByteRange> ranges;
};

// Sizes and positions around the word and block steps of the search.
TEST(ChangedRanges, CoalescesChangedBytesLessThanAWordApart) {
  // Changed bytes join into one range when fewer than eight equal bytes lie between them. With 10
  // and 18 there are seven, 11 to 17, which gives [10, 19); with 10 and 19 there are eight, which
  // gives two ranges.
  const std::vector<RangeCase> cases = {
      {"equal", 100, 100, {}, {}},
      {"both empty", 0, 0, {}, {}},
      {"one byte", 3, 3, {1}, {{1, 2}}},
      {"first and last byte", 9000, 9000, {0, 8999}, {{0, 1}, {8999, 9000}}},
      {"seven equal bytes between", 64, 64, {10, 18}, {{10, 19}}},
      {"eight equal bytes between", 64, 64, {10, 19}, {{10, 11}, {19, 20}}},
      {"a run across words", 64, 64, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {{5, 18}}},
      {"past a block of equal bytes",
       10000,
       10000,
       {4095, 4096, 8191},
       {{4095, 4097}, {8191, 8192}}},
      {"only the new has bytes", 0, 5, {}, {{0, 5}}},
      {"the old is longer", 40, 20, {}, {{20, 40}}},
      {"the longer part joins a close range", 20, 30, {15}, {{15, 30}}},
      {"the longer part stays apart", 20, 30, {11}, {{11, 12}, {20, 30}}},
  };
  // Positions 4095, 4096 and 8191 sit on both sides of multiples of 4096, and long equal runs lie
  // between them.
  for (const RangeCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::uint8_t> old_bytes(test.old_size);
    for (std::size_t i = 0; i < old_bytes.size(); ++i) {
      // The i * 7 pattern, cut to a byte, makes the data uneven, so only the flips and the size
      // difference create changes.
      old_bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::vector<std::uint8_t> new_bytes = old_bytes;
    // Bytes that only the longer side has count as changed whatever their value. When the old data
    // is longer, resize truncates, and the missing tail is reported, as in [20, 40).
    new_bytes.resize(test.new_size, 0x55);
    for (const std::size_t at : test.changed_bytes) {
      // XOR with 0x80 always changes the byte; it writes into new_bytes, so every listed position
      // must lie below new_size.
      new_bytes[at] ^= 0x80;
    }
    EXPECT_EQ(detail::changed_ranges(old_bytes, new_bytes), test.ranges);
  }
}

}  // namespace
}  // namespace qel_package
