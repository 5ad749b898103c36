#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <qel_package/profile.capnp.h>
#include <qel_package/list_view.hpp>
#include <qel_package/profile.hpp>

#include "lib/wire_read.hpp"

// One walk over a step or a report that checks every field as read_step and read_report
// describe, in their order, and hands each field to a sink once it has passed: the sink
// decides what is made of it (records, nothing at all when a view is opened, or the viewer's
// columns), so that checking and building take one pass over the bytes. Texts are handed on
// as views into the message.
//
// A sink has these members, called in this order for each step:
//   step(local_index, phase, epoch, exchange_event_cycles)
//   operation(text), kind(kind), kernel(text)
//   metadata(count), then metadata_entry(name, value) for each entry
//   exchange_activities(count), then exchange_activity(activity) for each
//   end_step()
// and for a report, before those of each sample:
//   report(clock_hz, tiles) once, after the header's check
//   tile(physical_tile, samples) before the tile's samples
//   sample(start_cycle, end_cycle) before its step
namespace qel_package::detail {

// A sink that keeps nothing: the walk only checks.
struct CheckOnly {
  void report(std::uint64_t, std::size_t) {}
  void tile(std::uint32_t, std::size_t) {}
  void sample(std::uint32_t, std::uint32_t) {}
  void step(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
  void operation(std::string_view) {}
  void kind(profile::StepKind) {}
  void kernel(std::string_view) {}
  void metadata(std::size_t) {}
  void metadata_entry(std::string_view, std::string_view) {}
  void exchange_activities(std::size_t) {}
  void exchange_activity(const profile::ProfileExchangeActivity&) {}
  void end_step() {}
};

// A text once its UTF-8 has been checked.
[[nodiscard]] inline Result<std::string_view> checked_text(capnp::Text::Reader text) {
  const std::string_view view = text_view(text);
  QEL_TRY(check_utf8(view));
  return view;
}

// A sink that checks the UTF-8 of the texts itself, in the order it is handed them: one that
// passes them to another thread does, to share the work.
template <class Sink>
concept ChecksTexts = Sink::CHECKS_TEXTS;

// A text for the sink, checked here unless the sink checks it.
template <class Sink>
[[nodiscard]] Result<std::string_view> text_for(capnp::Text::Reader text) {
  if constexpr (ChecksTexts<Sink>) {
    return text_view(text);
  } else {
    return checked_text(text);
  }
}

template <class Sink>
[[nodiscard]] Status walk_step(profile_capnp::ProfileStep::Reader step, Sink& sink) {
  sink.step(step.getLocalIndex(), step.getPhase(), step.getEpoch(), step.getExchangeEventCycles());
  std::string_view text;
  QEL_ASSIGN(text, text_for<Sink>(step.getOperation()));
  sink.operation(text);
  profile::StepKind kind{};
  QEL_ASSIGN(kind, known_kind(step.getKind(), profile::step_kind_from_number));
  sink.kind(kind);
  QEL_ASSIGN(text, text_for<Sink>(step.getKernel()));
  sink.kernel(text);
  const auto entries = step.getMetadata();
  sink.metadata(entries.size());
  for (const auto entry : entries) {
    std::string_view name;
    QEL_ASSIGN(name, text_for<Sink>(entry.getName()));
    QEL_ASSIGN(text, text_for<Sink>(entry.getValue()));
    sink.metadata_entry(name, text);
  }
  const auto activities = step.getExchangeActivities();
  sink.exchange_activities(activities.size());
  for (const auto activity : activities) {
    profile::ExchangeActivityKind activity_kind{};
    QEL_ASSIGN(activity_kind,
               known_kind(activity.getKind(), profile::exchange_activity_kind_from_number));
    sink.exchange_activity(profile::ProfileExchangeActivity{
        .fanout = activity.getFanout(),
        .paired = activity.getPaired(),
        .kind = activity_kind,
        .start_cycle = activity.getStartCycle(),
        .end_cycle = activity.getEndCycle(),
    });
  }
  sink.end_step();
  return {};
}

// That the message is a report, of a version read: the first things checked.
[[nodiscard]] Status check_report_header(profile_capnp::Profile::Reader root);

template <class Sink>
[[nodiscard]] Status walk_report(profile_capnp::Profile::Reader root, Sink& sink) {
  QEL_TRY(check_report_header(root));
  const auto tiles = root.getTiles();
  sink.report(root.getClockHz(), tiles.size());
  for (const auto tile : tiles) {
    const auto samples = tile.getSamples();
    sink.tile(tile.getPhysicalTile(), samples.size());
    for (const auto sample : samples) {
      sink.sample(sample.getStartCycle(), sample.getEndCycle());
      QEL_TRY(walk_step(sample.getStep(), sink));
    }
  }
  return {};
}

}  // namespace qel_package::detail
