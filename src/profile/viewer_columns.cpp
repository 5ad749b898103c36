#include "profile/viewer_columns.hpp"

#include <algorithm>
#include <cstring>

#include "profile/render_output.hpp"

namespace qel_package::profile::detail {
namespace {

// The fields of a step, asked of a record or of a view alike.
std::uint32_t local_index_of(const ProfileStep& step) { return step.local_index; }
std::uint32_t local_index_of(const ProfileStepView& step) { return step.local_index(); }
std::uint32_t phase_of(const ProfileStep& step) { return step.phase; }
std::uint32_t phase_of(const ProfileStepView& step) { return step.phase(); }
std::uint32_t epoch_of(const ProfileStep& step) { return step.epoch; }
std::uint32_t epoch_of(const ProfileStepView& step) { return step.epoch(); }
std::string_view operation_of(const ProfileStep& step) { return step.operation; }
std::string_view operation_of(const ProfileStepView& step) { return step.operation(); }
StepKind kind_of(const ProfileStep& step) { return step.kind; }
StepKind kind_of(const ProfileStepView& step) { return step.kind(); }
std::string_view kernel_of(const ProfileStep& step) { return step.kernel; }
std::string_view kernel_of(const ProfileStepView& step) { return step.kernel(); }
const std::vector<ProfileMetadata>& metadata_of(const ProfileStep& step) { return step.metadata; }
auto metadata_of(const ProfileStepView& step) { return step.metadata(); }
const std::vector<ProfileExchangeActivity>& activities_of(const ProfileStep& step) {
  return step.exchange_activities;
}
auto activities_of(const ProfileStepView& step) { return step.exchange_activities(); }
std::uint32_t event_cycles_of(const ProfileStep& step) { return step.exchange_event_cycles; }
std::uint32_t event_cycles_of(const ProfileStepView& step) { return step.exchange_event_cycles(); }

std::string_view name_of(const ProfileMetadata& entry) { return entry.name; }
std::string_view name_of(const ProfileMetadataView& entry) { return entry.name(); }
std::string_view value_of(const ProfileMetadata& entry) { return entry.value; }
std::string_view value_of(const ProfileMetadataView& entry) { return entry.value(); }

struct ActivityFields {
  ExchangeActivityKind kind;
  std::uint16_t fanout;
  bool paired;
  std::uint32_t start_cycle;
  std::uint32_t end_cycle;
};
ActivityFields fields_of(const ProfileExchangeActivity& activity) {
  return {activity.kind, activity.fanout, activity.paired, activity.start_cycle,
          activity.end_cycle};
}
ActivityFields fields_of(const ProfileExchangeActivityView& activity) {
  return {activity.kind(), activity.fanout(), activity.paired(), activity.start_cycle(),
          activity.end_cycle()};
}

void append_sized(std::string& key, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(text);
}

}  // namespace

std::uint64_t TextTable::hash(std::string_view text) noexcept {
  constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = text.size() * MULTIPLIER;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = (hash ^ word) * MULTIPLIER;
    hash ^= hash >> 32;
  }
  std::uint64_t rest = 0;
  if (at < text.size()) {
    std::memcpy(&rest, text.data() + at, text.size() - at);
  }
  hash = (hash ^ rest) * MULTIPLIER;
  return hash ^ (hash >> 29);
}

void TextTable::grow() {
  std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2));
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    std::size_t slot = hashes_[i] & mask;
    while (slots[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots[slot] = static_cast<std::uint32_t>(i + 1);
  }
  slots_ = std::move(slots);
}

std::uint32_t TextTable::index_of(std::string_view text) {
  if ((texts_.size() + 1) * 2 > slots_.size()) {
    grow();
  }
  const std::uint64_t text_hash = hash(text);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = text_hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0) {
      slots_[slot] = static_cast<std::uint32_t>(texts_.size() + 1);
      texts_.emplace_back(text);
      hashes_.push_back(text_hash);
      return static_cast<std::uint32_t>(texts_.size() - 1);
    }
    if (hashes_[entry - 1] == text_hash && texts_[entry - 1] == text) {
      return entry - 1;
    }
  }
}

void RunColumns::add_tile(std::uint32_t physical_tile) {
  tiles_.push_back({.physical_tile = physical_tile});
  summarizer_.add_tile(physical_tile);
}

Status RunColumns::add_sample(const CycleSample& sample) {
  QEL_TRY(require_utf8(sample.step));
  add(sample.step, sample.start_cycle, sample.end_cycle);
  return {};
}

void RunColumns::add_sample(const CycleSampleView& sample) {
  add(sample.step(), sample.start_cycle(), sample.end_cycle());
}

template <class Metadata>
std::uint32_t RunColumns::metadata_index(const Metadata& metadata) {
  metadata_key_.clear();
  for (const auto& entry : metadata) {
    append_sized(metadata_key_, name_of(entry));
    append_sized(metadata_key_, value_of(entry));
  }
  const std::uint32_t index = metadata_keys_.index_of(metadata_key_);
  if (index == metadata_lists_.size()) {
    std::vector<std::string_view>& list = metadata_lists_.emplace_back();
    for (const auto& entry : metadata) {
      list.push_back(name_of(entry));
      list.push_back(value_of(entry));
    }
  }
  return index;
}

template <class Step>
void RunColumns::add(const Step& step, std::uint32_t start_cycle, std::uint32_t end_cycle) {
  TileColumns& tile = tiles_.back();
  const std::uint32_t cycles = cycles_between(start_cycle, end_cycle);
  if (tile.samples++ == 0) {
    tile.first_start_cycle = start_cycle;
    samples_[0].push(0);
  } else {
    samples_[0].push(cycles_between(previous_start_cycle_, start_cycle) - previous_cycles_);
  }
  previous_start_cycle_ = start_cycle;
  previous_cycles_ = cycles;
  const StepKind kind = kind_of(step);
  const std::string_view operation = operation_of(step);
  const std::string_view kernel = kernel_of(step);
  summarizer_.add_sample(kind, operation, kernel, start_cycle, end_cycle);
  samples_[1].push(cycles);
  samples_[2].push(to_number(kind));
  samples_[3].push(operations_.index_of(operation));
  samples_[4].push(kernels_.index_of(kernel));
  samples_[5].push(metadata_index(metadata_of(step)));
  samples_[6].push(local_index_of(step));
  samples_[7].push(phase_of(step));
  samples_[8].push(epoch_of(step));
  samples_[9].push(event_cycles_of(step));
  const auto& activities = activities_of(step);
  samples_[10].push(static_cast<std::uint32_t>(activities.size()));
  for (const auto& activity : activities) {
    const ActivityFields fields = fields_of(activity);
    activities_[0].push(to_number(fields.kind));
    activities_[1].push(fields.fanout);
    activities_[2].push(fields.paired ? 1 : 0);
    activities_[3].push(cycles_between(start_cycle, fields.start_cycle));
    activities_[4].push(cycles_between(fields.start_cycle, fields.end_cycle));
  }
}

}  // namespace qel_package::profile::detail
