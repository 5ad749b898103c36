/*
 * Writes profile records and their two kind enumerations to a stream as readable text. Each
 * enumeration operator returns from its switch for a known value and otherwise falls through to
 * the type name with the number, so any value still prints. Each record operator hands its fields
 * to StructRenderer in the order of its field calls, and finish ends the rendering and yields the
 * stream. That order is also the order of the printed fields.
 */
#include <ostream>

#include <qel_package/profile.hpp>

#include "lib/debug_render.hpp"

namespace qel_package::profile {

using detail::StructRenderer;

std::ostream& operator<<(std::ostream& os, StepKind kind) {
  switch (kind) {
    case StepKind::Exchange:
      return os << "Exchange";
    case StepKind::Compute:
      return os << "Compute";
    case StepKind::Synchronization:
      return os << "Synchronization";
    case StepKind::Idle:
      return os << "Idle";
  }
  // Reached only for a value that matches no case, because every case returns. A StepKind made
  // from an unlisted number prints as StepKind followed by that number in parentheses, rather than
  // printing nothing.
  return os << "StepKind(" << to_number(kind) << ')';
}

std::ostream& operator<<(std::ostream& os, ExchangeActivityKind kind) {
  switch (kind) {
    case ExchangeActivityKind::Send:
      return os << "Send";
    case ExchangeActivityKind::Receive:
      return os << "Receive";
    case ExchangeActivityKind::PartnerBusy:
      return os << "PartnerBusy";
  }
  // Reached only for an unlisted value, for the same reason as the step kind's fallback.
  return os << "ExchangeActivityKind(" << to_number(kind) << ')';
}

std::ostream& operator<<(std::ostream& os, const ProfileMetadata& metadata) {
  return StructRenderer(os, "ProfileMetadata")
      .field("name", metadata.name)
      .field("value", metadata.value)
      .finish();
}

std::ostream& operator<<(std::ostream& os, const ProfileExchangeActivity& activity) {
  return StructRenderer(os, "ProfileExchangeActivity")
      .field("fanout", activity.fanout)
      .field("paired", activity.paired)
      .field("kind", activity.kind)
      .field("start_cycle", activity.start_cycle)
      .field("end_cycle", activity.end_cycle)
      .finish();
}

// The fields print in declaration order, not in the walk's order, so exchange_event_cycles comes
// last here.
std::ostream& operator<<(std::ostream& os, const ProfileStep& step) {
  return StructRenderer(os, "ProfileStep")
      .field("local_index", step.local_index)
      .field("phase", step.phase)
      .field("epoch", step.epoch)
      .field("operation", step.operation)
      .field("kind", step.kind)
      .field("kernel", step.kernel)
      .field("metadata", step.metadata)
      .field("exchange_activities", step.exchange_activities)
      .field("exchange_event_cycles", step.exchange_event_cycles)
      .finish();
}

std::ostream& operator<<(std::ostream& os, const CycleSample& sample) {
  return StructRenderer(os, "CycleSample")
      .field("step", sample.step)
      .field("start_cycle", sample.start_cycle)
      .field("end_cycle", sample.end_cycle)
      .finish();
}

std::ostream& operator<<(std::ostream& os, const TileProfile& tile) {
  return StructRenderer(os, "TileProfile")
      .field("physical_tile", tile.physical_tile)
      .field("samples", tile.samples)
      .finish();
}

// The tiles field holds the whole tree: each tile's samples, and each sample's step.
std::ostream& operator<<(std::ostream& os, const ProfileReport& report) {
  return StructRenderer(os, "ProfileReport")
      .field("clock_hz", report.clock_hz)
      .field("tiles", report.tiles)
      .finish();
}

}  // namespace qel_package::profile
