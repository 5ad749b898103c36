// Runs qelpkg size, and the commands that show a package without its rules, on files in a
// temporary directory.
#include <cstdint>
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
  const std::uint64_t bytes = part["bytes"];
  if (!part.contains("parts")) {
    return bytes;
  }
  std::uint64_t sum = 0;
  std::uint64_t previous = UINT64_MAX;
  for (const Json& child : part["parts"]) {
    const std::uint64_t child_bytes = checked_bytes(child);
    EXPECT_LE(child_bytes, previous) << child["name"];
    previous = child_bytes;
    sum += child_bytes;
  }
  EXPECT_EQ(sum, bytes) << part["name"];
  return bytes;
}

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
  return checked_bytes(
      Json{{"name", "file"}, {"bytes", tree["file_bytes"]}, {"parts", tree["parts"]}});
}

TEST_F(Cli, SizeCountsEveryByteOfTheFile) {
  pack_fixture();
  const std::uint64_t file_bytes = read_bytes(path("app.qel")).size();

  const Outcome text = qelpkg({"size", "app.qel"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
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
  EXPECT_NE(deep.out.find("   32    1.8%          segment 0x4c000           8          3\n"),
            std::string::npos)
      << deep.out;

  // From a stream, every byte is read: what follows the message is counted too.
  const Outcome stream = shell("cat app.qel app.qel | {qelpkg} size - --json");
  EXPECT_EQ(stream.status, 0) << stream.err;
  const Json streamed = Json::parse(stream.out);
  EXPECT_EQ(tree_bytes(streamed), 2 * file_bytes);
  EXPECT_EQ(streamed["parts"][0], Json::parse(R"({"name": "bytes after the message", "bytes": )" +
                                              std::to_string(file_bytes) + "}"));
}

TEST_F(Cli, SizeFoldsAllButTheTenLargestElements) {
  Json package = Json::parse(read_text(FIXTURES / "full_package.json"));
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
  ASSERT_EQ(tiles["parts"].size(), 12u);
  const std::uint64_t rest = tiles["parts"][10]["bytes"].get<std::uint64_t>() +
                             tiles["parts"][11]["bytes"].get<std::uint64_t>();

  const Outcome text = qelpkg({"size", "many.qel"});
  EXPECT_EQ(text.status, 0);
  const std::regex folded("\n *" + std::to_string(rest) + " +[0-9.]+% {6}\\(2 more tiles\\)\n");
  EXPECT_TRUE(std::regex_search(text.out, folded)) << text.out;
}

// A package with two tiles numbered 0, which no writer produces.
std::vector<std::uint8_t> package_with_duplicate_tiles() {
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<qel_package::application_capnp::Application>();
  root.setSchemaVersion(qel_package::SCHEMA_VERSION);
  root.setTarget("qel21");
  root.setTileMemoryBase(qel_package::TILE_MEMORY_BASE);
  root.setTileMemorySize(qel_package::TILE_MEMORY_SIZE);
  root.initTiles(2);
  const auto words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  return {bytes.begin(), bytes.end()};
}

TEST_F(Cli, NoValidateShowsAPackageThatBreaksARule) {
  write_bytes(path("bad.qel"), package_with_duplicate_tiles());
  const std::string rule = "duplicate physical tile 0 (at tiles[1])\n";
  for (const char* command : {"info", "dump", "size"}) {
    SCOPED_TRACE(command);
    const Outcome strict = qelpkg({command, "bad.qel"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, "qelpkg: bad.qel: " + rule);

    const Outcome shown = qelpkg({command, "bad.qel", "--no-validate"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "qelpkg: bad.qel: warning: " + rule);
    EXPECT_NE(shown.out, "");
  }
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
    bytes.resize(bytes.size() / 2);
    write_bytes(path("truncated.qel"), bytes);
    std::vector<std::uint8_t> report;
    ASSERT_TRUE(qel_package::profile::ProfileReport{.clock_hz = 1}.write(report));
    write_bytes(path("run.profile"), report);
    for (const char* file : {"truncated.qel", "run.profile"}) {
      SCOPED_TRACE(file);
      const Outcome strict = qelpkg({command, file});
      const Outcome shown = qelpkg({command, file, "--no-validate"});
      EXPECT_EQ(shown.status, 1);
      EXPECT_EQ(shown.out, "");
      EXPECT_EQ(shown.err, strict.err);
    }
  }
}

}  // namespace
}  // namespace qelpkg_cli
