#pragma once

#include <string>

#include <qel_package/profile_compare.hpp>

// The text of `qelpkg profile diff`: the comparison of two runs as tables.
namespace qelpkg {

std::string diff_text(const qel_package::profile::ProfileComparison& diff,
                      const std::string& old_name, const std::string& new_name);

}  // namespace qelpkg
