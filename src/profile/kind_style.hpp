#pragma once

#include <array>

#include <qel_package/description.hpp>
#include <qel_package/profile.hpp>

// The colour of each step kind, shared by every picture of a timeline so that a kind looks the
// same in all of them.
namespace qel_package::profile::detail {

struct KindStyle {
  StepKind kind;
  const char* colour;
};
inline constexpr std::array<KindStyle, 4> KIND_STYLES{{{StepKind::Exchange, "#4e79a7"},
                                                       {StepKind::Compute, "#59a14f"},
                                                       {StepKind::Synchronization, "#f28e2b"},
                                                       {StepKind::Idle, "#bab0ac"}}};
static_assert(KIND_STYLES.size() == description<StepKind>.values.size());

}  // namespace qel_package::profile::detail
