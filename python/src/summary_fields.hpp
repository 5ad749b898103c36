/*
 * Lists the fields of the five profile summary records alongside those of the other records. Each
 * fields_of overload is chosen by a std::type_identity tag and returns a tuple of QELPKG_FIELD
 * entries, one per field, in the order written. Adding a member to one of these records means
 * adding it here as well.
 */
#pragma once

#include <tuple>
#include <type_traits>

#include <qel_package/profile_summary.hpp>

#include "record_fields.hpp"

// The fields of the profile summary records, beside those of the other records.
namespace qelpkg {

constexpr auto fields_of(std::type_identity<qel_package::profile::CycleTotal>) {
  using R = qel_package::profile::CycleTotal;
  return std::tuple{QELPKG_FIELD(R, samples), QELPKG_FIELD(R, cycles)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::KindTotal>) {
  using R = qel_package::profile::KindTotal;
  return std::tuple{QELPKG_FIELD(R, kind), QELPKG_FIELD(R, total)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::NamedTotal>) {
  using R = qel_package::profile::NamedTotal;
  return std::tuple{QELPKG_FIELD(R, name), QELPKG_FIELD(R, total)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::TileSummary>) {
  using R = qel_package::profile::TileSummary;
  // TileSummary and ProfileSummary each have their own kinds field.
  return std::tuple{QELPKG_FIELD(R, physical_tile), QELPKG_FIELD(R, busy),
                    QELPKG_FIELD(R, first_start), QELPKG_FIELD(R, last_end),
                    QELPKG_FIELD(R, kinds)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::ProfileSummary>) {
  using R = qel_package::profile::ProfileSummary;
  // total is a CycleTotal-typed field listed here as a field of ProfileSummary.
  return std::tuple{QELPKG_FIELD(R, clock_hz), QELPKG_FIELD(R, total),      QELPKG_FIELD(R, kinds),
                    QELPKG_FIELD(R, kernels),  QELPKG_FIELD(R, operations), QELPKG_FIELD(R, tiles)};
}

}  // namespace qelpkg
