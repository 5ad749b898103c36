#pragma once

#include <cstdint>

namespace qel_package::detail {

// The version the report writer stores. Readers take every version from the oldest up to it
// alike; 0 is what a missing root reads as.
inline constexpr std::uint32_t PROFILE_SCHEMA_VERSION = 5;
inline constexpr std::uint32_t OLDEST_PROFILE_SCHEMA_VERSION = 1;

inline bool is_readable_profile_version(std::uint32_t version) {
  return version >= OLDEST_PROFILE_SCHEMA_VERSION && version <= PROFILE_SCHEMA_VERSION;
}

}  // namespace qel_package::detail
