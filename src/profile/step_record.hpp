/*
 * Fills a ProfileStep from a step walk's calls. The four counters arrive together in step. The
 * texts are copied out of the message's views into owned strings. Each list's count reserves room
 * before its entries are appended to what out already holds.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <qel_package/profile.hpp>

// The sink of a step's walk (report_walk.hpp) that fills a step record, as reading one does.
namespace qel_package::detail {

struct StepRecord {
  profile::ProfileStep* out;

  void step(std::uint32_t local_index, std::uint32_t phase, std::uint32_t epoch,
            std::uint32_t exchange_event_cycles) {
    out->local_index = local_index;
    out->phase = phase;
    out->epoch = epoch;
    out->exchange_event_cycles = exchange_event_cycles;
  }
  // assign copies the bytes, so the record outlives the message the view points into.
  void operation(std::string_view text) { out->operation.assign(text); }
  void kind(profile::StepKind kind) { out->kind = kind; }
  void kernel(std::string_view text) { out->kernel.assign(text); }
  // The count comes before the entries, so a single reservation fits them all.
  void metadata(std::size_t count) { out->metadata.reserve(count); }
  void metadata_entry(std::string_view name, std::string_view value) {
    out->metadata.push_back({.name = std::string(name), .value = std::string(value)});
  }
  void exchange_activities(std::size_t count) { out->exchange_activities.reserve(count); }
  void exchange_activity(const profile::ProfileExchangeActivity& activity) {
    out->exchange_activities.push_back(activity);
  }
  void end_step() {}
};

}  // namespace qel_package::detail
