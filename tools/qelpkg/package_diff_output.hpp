#pragma once

#include <functional>
#include <string_view>

#include <qel_package/package_diff.hpp>

// The structural diff that `qelpkg diff` prints.
namespace qelpkg {

// One line per part, "tiles: 1470 same, 2 changed, 1 added, 0 removed", then an empty line
// and one line per change, "changed PATH: OLD -> NEW", "added PATH", "removed PATH" or
// "moved PATH: OLD -> NEW" (the keys), byte data as "changed PATH: 16 -> 20 bytes, at [4, 6)
// [16, 20)"; or "no changes". The text goes to sink in blocks.
void write_package_diff_text(const qel_package::PackageDiff& diff,
                             const std::function<void(std::string_view)>& sink);

}  // namespace qelpkg
