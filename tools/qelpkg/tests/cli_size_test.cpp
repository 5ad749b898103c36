// Runs qelpkg size and diff, and the commands that show a package without its rules, on files
// in a temporary directory.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <qel_package/application.capnp.h>
#include <qel_package/constants.hpp>
#include <qel_package/profile.hpp>

#include "cli_fixture.hpp"

namespace qelpkg_cli {
namespace {

using Json = nlohmann::json;

// The bytes of a part of a size tree in JSON, checked to be those of its parts, and the
// parts' largest first.
std::uint64_t checked_bytes(const Json& part) {
  // A leaf's declared bytes are returned unchecked; only parts that have parts are checked against
  // their children.
  const std::uint64_t bytes = part["bytes"];
  if (!part.contains("parts")) {
    return bytes;
  }
  std::uint64_t sum = 0;
  // Starting at the largest value lets the first child pass the order check, so each later child
  // must be no larger than the one before it.
  std::uint64_t previous = UINT64_MAX;
  for (const Json& child : part["parts"]) {
    const std::uint64_t child_bytes = checked_bytes(child);
    // EXPECT rather than ASSERT, so one misordered child is reported and the walk still adds up
    // the rest.
    EXPECT_LE(child_bytes, previous) << child["name"];
    previous = child_bytes;
    sum += child_bytes;
  }
  // The declared bytes are returned, not the sum, so a parent checks its own children against what
  // the JSON states for each of them.
  EXPECT_EQ(sum, bytes) << part["name"];
  return bytes;
}

// Returns the first part of that name; when none matches it records a non-fatal failure and
// returns a static empty object, so the reference stays valid after the call.
const Json& part_named(const Json& tree, const std::string& name) {
  for (const Json& part : tree["parts"]) {
    if (part["name"] == name) {
      return part;
    }
  }
  ADD_FAILURE() << "no part " << name;
  static const Json none = Json::object();
  return none;
}

// The file's bytes as its parts add them up.
std::uint64_t tree_bytes(const Json& tree) {
  // Wraps the top-level parts in a made-up part whose bytes are the file size, so the same
  // recursion checks that the top parts add up to the whole file and come largest first.
  return checked_bytes(
      Json{{"name", "file"}, {"bytes", tree["file_bytes"]}, {"parts", tree["parts"]}});
}

TEST_F(Cli, SizeCountsEveryByteOfTheFile) {
  pack_fixture();
  // The size of the file on disk is what every total below must equal.
  const std::uint64_t file_bytes = read_bytes(path("app.qel")).size();

  const Outcome text = qelpkg({"size", "app.qel"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  // The whole text output is compared against a stored copy, so any change of layout or numbers
  // fails here.
  EXPECT_EQ(text.out, read_text(FIXTURES / "full_package.size"));

  const Outcome json = qelpkg({"size", "app.qel", "--json"});
  EXPECT_EQ(json.status, 0);
  const Json tree = Json::parse(json.out);
  EXPECT_EQ(tree["file_bytes"], file_bytes);
  EXPECT_EQ(tree_bytes(tree), file_bytes);
  // Down to the data of each segment, with the memory it loads into.
  const Json& segment =
      part_named(part_named(part_named(tree, "tiles")["parts"][0], "segments"), "segment 0x4c000");
  EXPECT_EQ(segment["name"], "segment 0x4c000");
  EXPECT_EQ(segment["memory_size"], 8);
  EXPECT_EQ(segment["zero_fill"], 3);
  // The data leaf holds 5 bytes of the file, loaded into 8 bytes of memory, so 3 bytes are
  // zero-filled: 8 - 5 = 3.
  EXPECT_EQ(segment["parts"][1], Json::parse(R"({"name": "data", "bytes": 5,
                                                 "memory_size": 8, "zero_fill": 3})"));

  // Shallower, every part is a leaf, and the bytes still add up.
  const Json top = Json::parse(qelpkg({"size", "app.qel", "--json", "--depth", "1"}).out);
  for (const Json& part : top["parts"]) {
    EXPECT_FALSE(part.contains("parts")) << part["name"];
  }
  EXPECT_EQ(tree_bytes(top), file_bytes);

  // Deeper text shows the segments, their memory and zero-fill beside them.
  const Outcome deep = qelpkg({"size", "app.qel", "--depth", "4"});
  EXPECT_NE(deep.out.find("bytes       %  part                         memory  zero-fill\n"),
            std::string::npos)
      << deep.out;
  // The segment's row gives its 32 bytes, which is 1.8% of the file, together with its 8 bytes of
  // memory and 3 of zero-fill.
  EXPECT_NE(deep.out.find("   32    1.8%          segment 0x4c000           8          3\n"),
            std::string::npos)
      << deep.out;

  // From a stream, every byte is read: what follows the message is counted too.
  const Outcome stream = shell("cat app.qel app.qel | {qelpkg} size - --json");
  EXPECT_EQ(stream.status, 0) << stream.err;
  const Json streamed = Json::parse(stream.out);
  // The total is the length of the stream, twice the file size, since the leftover copy is counted
  // too.
  EXPECT_EQ(tree_bytes(streamed), 2 * file_bytes);
  // The leftover part equals the whole file and each other part is a piece of the first copy, so
  // it sorts first.
  EXPECT_EQ(streamed["parts"][0], Json::parse(R"({"name": "bytes after the message", "bytes": )" +
                                              std::to_string(file_bytes) + "}"));
}

TEST_F(Cli, SizeFoldsAllButTheTenLargestElements) {
  Json package = Json::parse(read_text(FIXTURES / "full_package.json"));
  // Ten copies of tiles[1] are added, numbered 100 to 109; together with the fixture's two tiles
  // that makes 12.
  for (std::uint32_t tile = 100; tile < 110; ++tile) {
    Json copy = package["tiles"][1];
    copy["physical_tile"] = tile;
    // Sizes that differ, so that the order is the order of the bytes.
    copy["segments"][0]["data"] = std::string(2 * (tile - 99), 'a');
    package["tiles"].push_back(copy);
  }
  write_text(path("many.json"), package.dump());
  ASSERT_EQ(qelpkg({"pack", "many.json", "-o", "many.qel"}).status, 0);

  const Json tree = Json::parse(qelpkg({"size", "many.qel", "--json"}).out);
  const Json& tiles = part_named(tree, "tiles");
  // JSON output lists all 12 tiles; only the text output folds.
  ASSERT_EQ(tiles["parts"].size(), 12u);
  // Parts come largest first, so entries 10 and 11 are the two smallest, the ones the text folds
  // away.
  const std::uint64_t rest = tiles["parts"][10]["bytes"].get<std::uint64_t>() +
                             tiles["parts"][11]["bytes"].get<std::uint64_t>();

  const Outcome text = qelpkg({"size", "many.qel"});
  EXPECT_EQ(text.status, 0);
  // The folded row gives the two tiles' combined bytes and a percent, then six spaces and the
  // count of tiles it stands for.
  const std::regex folded("\n *" + std::to_string(rest) + " +[0-9.]+% {6}\\(2 more tiles\\)\n");
  EXPECT_TRUE(std::regex_search(text.out, folded)) << text.out;
}

// A package with two tiles numbered 0, which no writer produces.
std::vector<std::uint8_t> package_with_duplicate_tiles() {
  // The message is built directly rather than through pack, so the rule pack would apply is never
  // run on it.
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<qel_package::application_capnp::Application>();
  root.setSchemaVersion(qel_package::SCHEMA_VERSION);
  root.setTarget("qel21");
  root.setTileMemoryBase(qel_package::TILE_MEMORY_BASE);
  root.setTileMemorySize(qel_package::TILE_MEMORY_SIZE);
  // Neither tile gets a number set, so both read back as physical tile 0.
  root.initTiles(2);
  // The flat array carries the segment table followed by the words, in the form the reader expects
  // from a file.
  const auto words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  return {bytes.begin(), bytes.end()};
}

TEST_F(Cli, NoValidateShowsAPackageThatBreaksARule) {
  write_bytes(path("bad.qel"), package_with_duplicate_tiles());
  const std::string rule = "duplicate physical tile 0 (at tiles[1])\n";
  // The rule check is expected to behave the same in each command that shows a package.
  for (const char* command : {"info", "dump", "size"}) {
    SCOPED_TRACE(command);
    const Outcome strict = qelpkg({command, "bad.qel"});
    // Without the option the broken rule is an error: exit 1, and nothing on stdout.
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, "qelpkg: bad.qel: " + rule);

    // With the option the same message turns into a warning on stderr and the package is shown
    // anyway.
    const Outcome shown = qelpkg({command, "bad.qel", "--no-validate"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "qelpkg: bad.qel: warning: " + rule);
    EXPECT_NE(shown.out, "");
  }
  // Dump keeps both tiles as they are, so the second one still reads as tile 0.
  const Json dump = Json::parse(qelpkg({"dump", "bad.qel", "--no-validate"}).out);
  EXPECT_EQ(dump["tiles"].size(), 2u);
  EXPECT_EQ(dump["tiles"][1]["physical_tile"], 0);
}

TEST_F(Cli, NoValidateStillChecksTheMessage) {
  pack_fixture();
  for (const char* command : {"info", "dump", "size"}) {
    SCOPED_TRACE(command);
    // A valid package is shown as without the option, with no warning.
    const Outcome plain = qelpkg({command, "app.qel"});
    const Outcome unvalidated = qelpkg({command, "app.qel", "--no-validate"});
    EXPECT_EQ(unvalidated.status, 0);
    EXPECT_EQ(unvalidated.err, "");
    EXPECT_EQ(unvalidated.out, plain.out);

    // What is no well-formed message, or not a package, fails as without the option.
    std::vector<std::uint8_t> bytes = read_bytes(path("app.qel"));
    // Cutting the file in half leaves a message whose segments run past the end of the bytes.
    bytes.resize(bytes.size() / 2);
    write_bytes(path("truncated.qel"), bytes);
    std::vector<std::uint8_t> report;
    // A profile report with a clock of 1 Hz is a well-formed file of another kind.
    ASSERT_TRUE(qel_package::profile::ProfileReport{.clock_hz = 1}.write(report));
    write_bytes(path("run.profile"), report);
    for (const char* file : {"truncated.qel", "run.profile"}) {
      SCOPED_TRACE(file);
      // Only the error text of the strict run is used, as the output the unvalidated run must
      // reproduce exactly.
      const Outcome strict = qelpkg({command, file});
      const Outcome shown = qelpkg({command, file, "--no-validate"});
      EXPECT_EQ(shown.status, 1);
      EXPECT_EQ(shown.out, "");
      EXPECT_EQ(shown.err, strict.err);
    }
  }
}

// The fixture's later build: a changed byte of data, a segment moved, a tile and a symbol
// added.
void write_later_build(const fs::path& json) {
  // Each later edit is a change that diff must report, and its kind decides the entry it gets.
  Json package = Json::parse(read_text(FIXTURES / "full_package.json"));
  package["compiler_version"] = "1.2.4";
  package["tiles"][0]["segments"][0]["data"] = "01ff030405";
  package["tiles"][1]["segments"][0]["address"] = 315408;
  // The copy is made after tile 17's segment was moved, so the new tile's segment also sits at
  // 315408.
  Json tile = package["tiles"][1];
  tile["physical_tile"] = 18;
  // Four bytes of data, reported in the diff as "data": 4.
  tile["segments"][0]["data"] = "00112233";
  package["tiles"].push_back(tile);
  package["debug_symbols"].push_back({{"name", "loop"}, {"address", 311300}});
  write_text(json, package.dump());
}

// The bytes of the parts of a size comparison, old or new, checked to be those of its parts
// where it has parts in that tree, and the parts the largest change first.
std::uint64_t checked_change(const Json& part, const char* side) {
  // side names the tree checked, "old_bytes" or "new_bytes"; the order and change checks are the
  // same for both.
  const std::uint64_t bytes = part[side];
  if (!part.contains("parts")) {
    return bytes;
  }
  std::uint64_t sum = 0;
  // Same trick as in checked_bytes: the first child always passes the order check.
  std::int64_t previous = INT64_MAX;
  for (const Json& child : part["parts"]) {
    // Order is by size of change whatever its sign, so a part that shrank by 10 comes before one
    // that grew by 3.
    const std::int64_t change = std::llabs(child["change_bytes"].get<std::int64_t>());
    EXPECT_LE(change, previous) << child["name"];
    previous = change;
    // Each child's change must equal new minus old.
    EXPECT_EQ(child["change_bytes"].get<std::int64_t>(),
              child["new_bytes"].get<std::int64_t>() - child["old_bytes"].get<std::int64_t>());
    sum += checked_change(child, side);
  }
  // A sum of 0 is accepted: children absent on this side, such as those of a part only in the
  // other build, add nothing.
  EXPECT_TRUE(sum == bytes || sum == 0) << part["name"];
  // The declared bytes are returned so the parent checks against the JSON value, not the sum.
  return bytes;
}

TEST_F(Cli, SizeOfTwoBuildsShowsTheChangeOfEveryPart) {
  pack_fixture();
  write_later_build(path("later.json"));
  ASSERT_EQ(qelpkg({"pack", "later.json", "-o", "later.qel"}).status, 0);
  const std::uint64_t old_bytes = read_bytes(path("app.qel")).size();
  const std::uint64_t new_bytes = read_bytes(path("later.qel")).size();

  const Outcome json = qelpkg({"size", "app.qel", "later.qel", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const Json comparison = Json::parse(json.out);
  EXPECT_EQ(comparison["old_file_bytes"], old_bytes);
  EXPECT_EQ(comparison["new_file_bytes"], new_bytes);
  // As in tree_bytes, a made-up root lets the recursion check the top parts against both file
  // sizes.
  const Json file = {{"name", "file"},
                     {"old_bytes", old_bytes},
                     {"new_bytes", new_bytes},
                     {"change_bytes", comparison["change_bytes"]},
                     {"parts", comparison["parts"]}};
  EXPECT_EQ(checked_change(file, "old_bytes"), old_bytes);
  EXPECT_EQ(checked_change(file, "new_bytes"), new_bytes);
  // Tiles come first because their change is the largest.
  const Json& tiles = comparison["parts"][0];
  EXPECT_EQ(tiles["name"], "tiles");
  // Tile 18 is entirely new, so all of its bytes are change, more than any edit inside the other
  // tiles.
  EXPECT_EQ(tiles["parts"][0]["name"], "tile 18");
  EXPECT_EQ(tiles["parts"][0]["old_bytes"], 0);
  // With old bytes 0 there is no percentage of change to give, so it is null.
  EXPECT_EQ(tiles["parts"][0]["change_percent"], nullptr);

  // The same file twice: no change, every part folded into one row.
  const Outcome same = qelpkg({"size", "app.qel", "app.qel"});
  EXPECT_EQ(same.status, 0);
  const std::string bytes = std::to_string(old_bytes);
  // Expected output: a header, a root row naming both files, then one row folding all 15 unchanged
  // parts with the same totals.
  EXPECT_EQ(same.out, " old   new  change      %  part\n" + bytes + "  " + bytes +
                          "      +0  +0.0%  app.qel -> app.qel\n" + bytes + "  " + bytes +
                          "      +0  +0.0%    (15 unchanged)\n");
}

TEST_F(Cli, DiffMatchesElementsByIdentity) {
  pack_fixture();
  write_later_build(path("later.json"));
  ASSERT_EQ(qelpkg({"pack", "later.json", "-o", "later.qel"}).status, 0);

  const Outcome json = qelpkg({"diff", "app.qel", "later.qel", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const Json diff = Json::parse(json.out);
  // Tiles 0 and 17 are changed (edited data, moved segment), tile 18 is added; no tile is the
  // same.
  EXPECT_EQ(diff["summary"]["tiles"], Json::parse(R"({"same": 0, "changed": 2, "added": 1,
                                                       "removed": 0})"));
  EXPECT_EQ(diff["summary"]["debug_symbols"],
            Json::parse(R"({"same": 1, "changed": 0, "added": 1, "removed": 0})"));
  // Paths pick out elements by their key fields rather than by index; ranges are half-open byte
  // offsets, so [1, 2] marks only byte 1 of the data as changed.
  EXPECT_EQ(diff["changes"], Json::parse(R"([
    {"path": "compiler_version", "change": "changed", "old": "1.2.3", "new": "1.2.4",
     "ranges": null},
    {"path": "tiles[physical_tile=0].segments[address=0x4c000].data", "change": "changed",
     "old": 5, "new": 5, "ranges": [[1, 2]]},
    {"path": "tiles[physical_tile=17].segments[address=0x4d000]", "change": "moved",
     "old": 315392, "new": 315408, "ranges": null},
    {"path": "tiles[physical_tile=18]", "change": "added", "old": null,
     "new": {"physical_tile": 18, "entry_point": 315392, "command_address": 315648,
             "diagnostic_address": 315904,
             "segments": [{"address": 315408, "memory_size": 16, "data": 4, "flags": 0}]},
     "ranges": null},
    {"path": "debug_symbols[name=loop]", "change": "added", "old": null,
     "new": {"name": "loop", "address": 311300}, "ranges": null}
  ])"));

  const Outcome text = qelpkg({"diff", "app.qel", "later.qel"});
  EXPECT_EQ(text.status, 0);
  // The text form starts the changes after a blank line, and shows the data change as the sizes
  // and its byte range.
  EXPECT_NE(text.out.find("\n\nchanged compiler_version: \"1.2.3\" -> \"1.2.4\"\n"
                          "changed tiles[physical_tile=0].segments[address=0x4c000].data: "
                          "5 -> 5 bytes, at [1, 2)\n"),
            std::string::npos)
      << text.out;
}

// A package in message segments of 16 words, which no writer of the project produces.
std::vector<std::uint8_t> in_small_segments(const std::vector<std::uint8_t>& package) {
  // The package's bytes are viewed as whole words, which is the input FlatArrayMessageReader
  // takes.
  const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(package.data()),
                                              package.size() / sizeof(capnp::word));
  capnp::FlatArrayMessageReader reader(words);
  // The first segment holds 16 words and FIXED_SIZE keeps later segments at 16, so the message is
  // split over many segments.
  capnp::MallocMessageBuilder message(16, capnp::AllocationStrategy::FIXED_SIZE);
  // setRoot copies the whole root into the new builder's segments.
  message.setRoot(reader.getRoot<qel_package::application_capnp::Application>());
  const auto flat = capnp::messageToFlatArray(message);
  const auto bytes = flat.asBytes();
  return {bytes.begin(), bytes.end()};
}

// Itself, and written again through dump and pack from other bytes: no change either way.
TEST_F(Cli, DiffFindsNoChangeInTheSamePackage) {
  pack_fixture();
  write_bytes(path("small.qel"), in_small_segments(read_bytes(path("app.qel"))));
  // The dump is written to small.json so that pack can read it back on the next line.
  ASSERT_EQ(qelpkg({"dump", "small.qel"}, "small.json").status, 0);
  ASSERT_EQ(qelpkg({"pack", "small.json", "-o", "again.qel"}).status, 0);
  // The bytes must differ for the test to mean anything: diff has to compare content, not bytes.
  ASSERT_NE(read_bytes(path("small.qel")), read_bytes(path("again.qel")));
  // The file against itself, then the two encodings against each other in both directions.
  for (const auto& [old_file, new_file] :
       {std::pair("app.qel", "app.qel"), std::pair("small.qel", "again.qel"),
        std::pair("again.qel", "small.qel")}) {
    SCOPED_TRACE(old_file + std::string(" ") + new_file);
    const Outcome text = qelpkg({"diff", old_file, new_file});
    EXPECT_EQ(text.status, 0) << text.err;
    // 56 characters is the length of that summary line, newline included.
    EXPECT_EQ(text.out.substr(0, 56), "compiler_version: 1 same, 0 changed, 0 added, 0 removed\n");
    // 12 characters is the length of "\nno changes\n".
    EXPECT_EQ(text.out.substr(text.out.size() - 12), "\nno changes\n");
    const Json json = Json::parse(qelpkg({"diff", old_file, new_file, "--json"}).out);
    EXPECT_EQ(json["changes"], Json::array());
    EXPECT_EQ(json["summary"]["tiles"],
              Json::parse(R"({"same": 2, "changed": 0, "added": 0, "removed": 0})"));
  }
}

TEST_F(Cli, DiffFailsOnWhatItCannotRead) {
  pack_fixture();
  std::vector<std::uint8_t> report;
  ASSERT_TRUE(qel_package::profile::ProfileReport{.clock_hz = 1}.write(report));
  write_bytes(path("run.profile"), report);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  // A missing argument is a usage error with exit 2; a file that cannot be opened or is not a
  // package gives exit 1.
  const Case cases[] = {
      {{"diff", "app.qel"}, 2, "qelpkg: NEW is required\nRun 'qelpkg diff --help' for usage.\n"},
      {{"diff", "app.qel", "missing.qel"},
       1,
       "qelpkg: missing.qel: cannot open: No such file or directory\n"},
      {{"diff", "run.profile", "app.qel"},
       1,
       "qelpkg: run.profile: holds a cycle profile report, not an application package\n"},
      {{"size", "app.qel", "run.profile"},
       1,
       "qelpkg: run.profile: holds a cycle profile report, not an application package\n"},
  };
  for (const Case& test : cases) {
    // The second argument tells the cases apart in a failure message.
    SCOPED_TRACE(test.arguments[1]);
    const Outcome run = qelpkg(test.arguments);
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, test.err);
  }
}

TEST_F(Cli, NoValidateComparesAPackageThatBreaksARule) {
  pack_fixture();
  write_bytes(path("bad.qel"), package_with_duplicate_tiles());
  const std::string rule = "duplicate physical tile 0 (at tiles[1])\n";
  // Both two-file commands apply the same rule check to each input.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"diff"}, std::vector<std::string>{"size"}}) {
    SCOPED_TRACE(command[0]);
    auto arguments = command;
    // app.qel comes first, so the error names bad.qel, the second file.
    arguments.insert(arguments.end(), {"app.qel", "bad.qel"});
    const Outcome strict = qelpkg(arguments);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, "qelpkg: bad.qel: " + rule);

    // With the option, the check on bad.qel gives a warning and the comparison still runs.
    arguments.push_back("--no-validate");
    const Outcome shown = qelpkg(arguments);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "qelpkg: bad.qel: warning: " + rule);
    EXPECT_NE(shown.out, "");
  }
  // The two tiles 0 go with each other in order.
  const Outcome itself = qelpkg({"diff", "bad.qel", "bad.qel", "--no-validate", "--json"});
  EXPECT_EQ(Json::parse(itself.out)["changes"], Json::array());
  // Each input is checked separately, so the same warning is printed twice.
  EXPECT_EQ(itself.err, "qelpkg: bad.qel: warning: " + rule + "qelpkg: bad.qel: warning: " + rule);
}

}  // namespace
}  // namespace qelpkg_cli
