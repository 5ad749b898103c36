#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <qel_package/package_diff.hpp>

namespace qel_package::detail {

// Changed bytes closer than this many equal bytes are one range.
inline constexpr std::uint64_t RANGE_GAP = 8;

// The ranges of bytes in which old_bytes and new_bytes differ, as PackageChange::ranges
// holds them. Equal stretches are passed over a block at a time with memcmp, and a run of
// changes a word at a time.
std::vector<ByteRange> changed_ranges(std::span<const std::uint8_t> old_bytes,
                                      std::span<const std::uint8_t> new_bytes);

}  // namespace qel_package::detail
