#pragma once

#include <array>

#include <qel_package/profile.hpp>

// The colour of each step kind, shared by every picture of a timeline so that a kind looks the
// same in all of them.
namespace qel_package::profile::detail {

struct KindStyle {
  StepKind kind;
  const char* name;
  const char* colour;
};
inline constexpr std::array<KindStyle, 4> KIND_STYLES{
    {{StepKind::Exchange, "Exchange", "#4e79a7"},
     {StepKind::Compute, "Compute", "#59a14f"},
     {StepKind::Synchronization, "Synchronization", "#f28e2b"},
     {StepKind::Idle, "Idle", "#bab0ac"}}};

}  // namespace qel_package::profile::detail
