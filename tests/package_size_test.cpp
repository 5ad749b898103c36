#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qel_package/qel_package.hpp>

#include "fixtures.hpp"
#include "input_checks.hpp"
#include "lib/little_endian.hpp"
#include "written.hpp"

namespace qel_package {
namespace {

using testing::written;

using Parts = std::vector<std::pair<std::string, std::uint64_t>>;

// Names and bytes of a list of parts, in order.
Parts names_and_bytes(const std::vector<SizeNode>& parts) {
  Parts list;
  for (const SizeNode& part : parts) {
    list.emplace_back(part.name, part.bytes);
  }
  return list;
}

const SizeNode& part_named(const std::vector<SizeNode>& parts, const std::string& name) {
  for (const SizeNode& part : parts) {
    if (part.name == name) {
      return part;
    }
  }
  ADD_FAILURE() << "no part " << name;
  static const SizeNode none;
  return none;
}

std::vector<std::uint8_t> with_trailer(std::vector<std::uint8_t> bytes, std::size_t trailer) {
  bytes.insert(bytes.end(), trailer, 0xA5);
  return bytes;
}

// More than one segment, so that far pointers and their landing pads occur.
Application multi_segment_package() {
  Application application = tests::full_package();
  application.tiles[0].segments[2].memory_size = 20000;
  application.tiles[0].segments[2].data.assign(20000, 0x5A);
  for (std::uint32_t i = 0; i < 300; ++i) {
    application.debug_symbols.push_back({.name = "symbol." + std::to_string(i), .address = i});
  }
  return application;
}

// Every package of the tests, with and without bytes after it: every size tree adds up.
TEST(PackageSize, AddsUpToTheFileOnEveryTestPackage) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> packages = {
      {"sample", written(tests::sample())},
      {"full", written(tests::full_package())},
      {"legacy", tests::legacy_package()},
      {"multi-segment", written(multi_segment_package())},
      {"full with 13 bytes after it", with_trailer(written(tests::full_package()), 13)},
  };
  for (const auto& [name, bytes] : packages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::check_package_anatomy(bytes), std::nullopt);
  }
}

// The zero words at the end of the first segment, which the writer leaves when the message
// goes on in a second.
std::uint64_t first_segment_zero_tail(const std::vector<std::uint8_t>& bytes) {
  const std::size_t segments = detail::read_le32(bytes, 0) + std::size_t{1};
  const std::size_t first = (segments / 2 + 1) * 8;
  std::size_t end = first + detail::read_le32(bytes, 4) * std::size_t{8};
  std::uint64_t zero_bytes = 0;
  while (end > first && detail::read_le64(bytes, end - 8) == 0) {
    end -= 8;
    zero_bytes += 8;
  }
  return zero_bytes;
}

// Every word the writer fills is reached, far pointers' landing pads included; only the
// unused end of a first segment is not.
TEST(PackageSize, ReachesEveryWordTheWriterFills) {
  for (const Application& application : {tests::full_package(), multi_segment_package()}) {
    const std::vector<std::uint8_t> bytes = written(application);
    const auto view = ApplicationView::open(bytes);
    ASSERT_TRUE(view) << view.error();
    const std::uint64_t zero_tail =
        detail::read_le32(bytes, 0) == 0 ? 0 : first_segment_zero_tail(bytes);
    std::uint64_t unreachable = 0;
    for (const SizeNode& part : package_size(*view).parts) {
      if (part.name == "unreachable words") {
        unreachable = part.bytes;
      }
    }
    EXPECT_LE(unreachable, zero_tail);
  }
}

// Worked out by hand from the writer's layout: a tile of one segment with 5 bytes of data
// in 16 bytes of memory, and every list empty.
TEST(PackageSize, NamesEveryPartOfASmallPackage) {
  Application application;
  application.tiles = {TileImage{
      .physical_tile = 3,
      .segments = {{.address = TILE_MEMORY_BASE, .memory_size = 16, .data = {1, 2, 3, 4, 5}}}}};
  const std::vector<std::uint8_t> bytes = written(application);
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view) << view.error();
  const SizeTree tree = package_size(*view);

  EXPECT_EQ(tree.file_bytes, 336u);
  // Root pointer, root struct of 2 data words and 12 pointers, and the tags of its 9 lists.
  EXPECT_EQ(names_and_bytes(tree.parts), (Parts{{"message structure", 8 + 112 + 72},
                                                {"tiles", 64},
                                                {"host_exchange", 56},
                                                {"segment table", 8},
                                                {"compiler_version", 6},
                                                {"target", 6},
                                                {"padding", 4}}));
  const SizeNode& tiles = part_named(tree.parts, "tiles");
  EXPECT_EQ(names_and_bytes(tiles.parts), (Parts{{"tile 3", 64}}));
  // The tile's struct and its segments' tag.
  EXPECT_EQ(names_and_bytes(tiles.parts[0].parts), (Parts{{"segments", 32}, {"structure", 32}}));
  const SizeNode& segment = tiles.parts[0].parts[0].parts.at(0);
  EXPECT_EQ(segment.name, "segment 0x4c000");
  EXPECT_EQ(segment.memory, (SegmentMemory{.memory_size = 16, .zero_fill = 11}));
  EXPECT_EQ(names_and_bytes(segment.parts),
            (Parts{{"structure", 24}, {"data", 5}, {"padding", 3}}));
  EXPECT_EQ(segment.parts[1].memory, segment.memory);
  // The host exchange's struct and the tags of its pages and calls; an empty list of
  // numbers takes no words.
  EXPECT_TRUE(part_named(tree.parts, "host_exchange").parts.empty());
}

// Elements are named by what tells them apart in their list.
TEST(PackageSize, NamesElementsByIdentity) {
  const std::vector<std::uint8_t> bytes = written(tests::full_package());
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view) << view.error();
  const SizeTree tree = package_size(*view);
  const auto names = [&](const std::vector<SizeNode>& parts) {
    std::vector<std::string> list;
    for (const SizeNode& part : parts) {
      list.push_back(part.name);
    }
    std::sort(list.begin(), list.end());
    return list;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(part_named(tree.parts, "tiles").parts), (Names{"tile 1", "tile 4"}));
  EXPECT_EQ(names(part_named(tree.parts, "outputs").parts),
            (Names{"binding logits", "binding profile.cycles"}));
  const SizeNode& exchange = part_named(tree.parts, "host_exchange");
  EXPECT_EQ(names(part_named(exchange.parts, "pages").parts),
            (Names{"page 2", "page 5", "page 7"}));
  EXPECT_EQ(names(part_named(exchange.parts, "calls").parts),
            (Names{"call \"\"", "call transfer"}));
  EXPECT_EQ(names(part_named(tree.parts, "entry_points").parts),
            (Names{"entry point \"\"", "entry point main"}));
  EXPECT_EQ(names(part_named(tree.parts, "device_config_writes").parts),
            (Names{"write 0x0", "write 0x4018"}));
  EXPECT_EQ(names(part_named(tree.parts, "profile_tiles").parts), (Names{"tile 1", "tile 4"}));
  EXPECT_EQ(names(part_named(tree.parts, "debug_symbols").parts), (Names{"symbol kernel_entry"}));
  EXPECT_EQ(names(part_named(tree.parts, "debug_regions").parts),
            (Names{"region mailbox (no tile)", "region text (tile 4)"}));
}

// Words of a one- or many-segment frame, least significant byte first, then trailer bytes.
std::vector<std::uint8_t> frame(const std::vector<std::vector<std::uint64_t>>& segments,
                                std::size_t trailer = 0) {
  std::vector<std::uint8_t> bytes;
  const auto put32 = [&](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  put32(static_cast<std::uint32_t>(segments.size() - 1));
  for (const auto& segment : segments) {
    put32(static_cast<std::uint32_t>(segment.size()));
  }
  if (segments.size() % 2 == 0) {
    put32(0);
  }
  for (const auto& segment : segments) {
    for (const std::uint64_t word : segment) {
      put32(static_cast<std::uint32_t>(word));
      put32(static_cast<std::uint32_t>(word >> 32));
    }
  }
  bytes.insert(bytes.end(), trailer, 0);
  return bytes;
}

// An application root of 2 data words and pointers pointers, all null, at word 1.
std::vector<std::uint64_t> root(std::uint64_t pointers) {
  std::vector<std::uint64_t> words(3 + pointers, 0);
  words[0] = (pointers << 48) | (std::uint64_t{2} << 32);
  return words;
}

constexpr std::uint64_t TEXT_QEL21 = 0x00000031326C6571;

// A list pointer to count bytes, offset words after the pointer.
constexpr std::uint64_t bytes_pointer(std::uint64_t offset, std::uint64_t count) {
  return (count << 35) | (std::uint64_t{2} << 32) | (offset << 2) | 1;
}

// Messages the writer never makes, opened without the package rules: each word is counted
// once, for the first part that reaches it, and what no pointer of the schema reaches is
// named for what it is.
TEST(PackageSize, CountsWordsOnceWhateverTheLayout) {
  std::vector<std::uint64_t> aliased = root(12);
  aliased[3] = bytes_pointer(11, 6);  // compiler version, at word 15
  aliased[4] = bytes_pointer(10, 6);  // target, the same word
  aliased.push_back(TEXT_QEL21);
  aliased.push_back(0);  // room for the reader to read the text twice

  std::vector<std::uint64_t> unknown = root(13);
  unknown[15] = bytes_pointer(0, 3);  // a 13th pointer, to a text at word 16
  unknown.push_back(0x0000000000006261);

  std::vector<std::uint64_t> far_root = root(12);
  far_root[0] = 0x000C000200000000;  // landing pad in segment 1, to the struct after it

  std::vector<std::uint64_t> double_far_content = root(12);
  double_far_content.erase(double_far_content.begin());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Parts parts;
  };
  const Case cases[] = {
      {"a text that two fields point to",
       frame({aliased}),
       {{"message structure", 120},
        {"segment table", 8},
        {"unreachable words", 8},
        {"compiler_version", 6},
        {"padding", 2}}},
      {"a pointer the schema does not have",
       frame({unknown}),
       {{"message structure", 128}, {"unknown fields", 8}, {"segment table", 8}}},
      {"words no pointer reaches, then bytes after the message",
       frame({[] {
               auto words = root(12);
               words.insert(words.end(), {7, 7});
               return words;
             }()},
             3),
       {{"message structure", 120},
        {"unreachable words", 16},
        {"segment table", 8},
        {"bytes after the message", 3}}},
      {"a root behind a far pointer",
       frame({{0x0000000100000002}, far_root}),
       {{"message structure", 8 + 8 + 112}, {"segment table", 16}}},
      {"a root behind a double-far pointer",
       frame({{0x0000000100000006}, {0x0000000200000002, 0x000C000200000000}, double_far_content}),
       {{"message structure", 8 + 16 + 112}, {"segment table", 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = ApplicationView::open_unvalidated(c.bytes);
    ASSERT_TRUE(opened) << opened.error();
    const SizeTree tree = package_size(opened->view);
    EXPECT_EQ(tree.file_bytes, c.bytes.size());
    EXPECT_EQ(names_and_bytes(tree.parts), c.parts);
    EXPECT_EQ(fuzzing::check_package_anatomy(c.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace qel_package
