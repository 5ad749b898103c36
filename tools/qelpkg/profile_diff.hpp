#pragma once

#include <string>

#include <qel_package/profile_compare.hpp>

#include "record_json.hpp"

// The renderings of `qelpkg profile diff`: the comparison of two runs as text and as JSON.
namespace qelpkg {

std::string diff_text(const qel_package::profile::ProfileComparison& diff,
                      const std::string& old_name, const std::string& new_name);
Json diff_json(const qel_package::profile::ProfileComparison& diff);

}  // namespace qelpkg
