/*
 * Turns a profile report, given either as records or as a view over its bytes, into the number
 * columns and text tables the viewer page carries, and feeds a summarizer on the way. add_samples
 * walks tiles, then samples, and calls RunColumns in a fixed order for each step: sample, step,
 * operation, kind, kernel, metadata and its entries, exchange activities, end_step. The order
 * matters: operation and kernel read the cycles sample just pushed, kernel hands the summarizer
 * the kind set just before it, exchange_activity measures from the sample's start, and end_step
 * reads the entries gathered since metadata. Texts and metadata lists are deduplicated through
 * HashIndex, after first trying the value at the same place in the previous tile.
 */
#include "profile/viewer_columns.hpp"

#include <algorithm>
#include <cstring>

#include "profile/render_output.hpp"
#include "profile/report_access.hpp"
#include "profile/summarizer_access.hpp"

namespace qel_package::profile::detail {
namespace {

// A step's fields handed to the columns in the order a report's walk hands them on.
void add_step(RunColumns& columns, const ProfileStep& step) {
  columns.step(step.local_index, step.phase, step.epoch, step.exchange_event_cycles);
  columns.operation(step.operation);
  columns.kind(step.kind);
  columns.kernel(step.kernel);
  // The count comes first so the columns start a fresh list before the entries arrive.
  columns.metadata(step.metadata.size());
  for (const ProfileMetadata& entry : step.metadata) {
    columns.metadata_entry(entry.name, entry.value);
  }
  columns.exchange_activities(step.exchange_activities.size());
  for (const ProfileExchangeActivity& activity : step.exchange_activities) {
    columns.exchange_activity(activity);
  }
  columns.end_step();
}

void add_step(RunColumns& columns, const ProfileStepView& step) {
  columns.step(step.local_index(), step.phase(), step.epoch(), step.exchange_event_cycles());
  columns.operation(step.operation());
  columns.kind(step.kind());
  columns.kernel(step.kernel());
  const auto entries = step.metadata();
  columns.metadata(entries.size());
  for (const ProfileMetadataView entry : entries) {
    columns.metadata_entry(entry.name(), entry.value());
  }
  const auto activities = step.exchange_activities();
  columns.exchange_activities(activities.size());
  for (const ProfileExchangeActivityView activity : activities) {
    // The view's activity is copied into a record because exchange_activity takes one.
    columns.exchange_activity({.fanout = activity.fanout(),
                               .paired = activity.paired(),
                               .kind = activity.kind(),
                               .start_cycle = activity.start_cycle(),
                               .end_cycle = activity.end_cycle()});
  }
  columns.end_step();
}

// These overloads let add_samples read the same fields from a record or a view in one template.
const ProfileStep& step_of(const CycleSample& sample) { return sample.step; }
ProfileStepView step_of(const CycleSampleView& sample) { return sample.step(); }
std::uint32_t start_cycle_of(const CycleSample& sample) { return sample.start_cycle; }
std::uint32_t start_cycle_of(const CycleSampleView& sample) { return sample.start_cycle(); }
std::uint32_t end_cycle_of(const CycleSample& sample) { return sample.end_cycle; }
std::uint32_t end_cycle_of(const CycleSampleView& sample) { return sample.end_cycle(); }

template <class Report>
Status add_samples(RunColumns& columns, const Report& report) {
  const auto& tiles = tiles_of(report);
  columns.report(clock_of(report), tiles.size());
  for (const auto& tile : tiles) {
    const auto& samples = samples_of(tile);
    columns.tile(physical_tile_of(tile), samples.size());
    for (const auto& sample : samples) {
      // Only records are checked, and the check comes before anything of the sample is added to
      // the columns.
      if constexpr (std::is_same_v<Report, ProfileReport>) {
        QEL_TRY(require_utf8(sample.step));
      }
      columns.sample(start_cycle_of(sample), end_cycle_of(sample));
      add_step(columns, step_of(sample));
    }
  }
  return {};
}

// A power of two, as grow masks slots with size - 1; the first call on an empty table grows it to
// 64 slots.
constexpr std::size_t MINIMUM_SLOTS = 64;

// The total of the sample being added to the totals of one of its texts, by the text's index.
void add_total(std::vector<CycleTotal>& totals, std::uint32_t index, std::uint32_t cycles) {
  if (index == totals.size()) {
    totals.emplace_back();
  }
  ++totals[index].samples;
  totals[index].cycles += cycles;
}

}  // namespace

// Reads each number through operator[], which still uses the old width_, so width_ may change only
// after every block is rewritten. Pushing 300 after a largest of 200 makes width 2 against width_
// 1, and each block is copied at 2 bytes.
void NumberColumn::widen() {
  const std::uint32_t width = this->width();
  for (std::size_t block = 0; block < blocks_.size(); ++block) {
    // Each new block is a full BLOCK at the new width, so later pushes into the last block still
    // fit.
    auto wider = std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK * width);
    // Only the last block can be partly filled.
    const std::size_t count = std::min(BLOCK, count_ - block * BLOCK);
    for (std::size_t i = 0; i < count; ++i) {
      store(wider.get() + i * width, width, (*this)[block * BLOCK + i]);
    }
    blocks_[block] = std::move(wider);
  }
  width_ = width;
}

// Rehashes from the stored hashes alone, without the keys; index i is stored as i + 1 so 0 marks a
// free slot. find_or_add calls this when (keys + 1) * 2 exceeds the slots: 32 keys in 64 slots
// give 66 > 64, so the table becomes 128 long.
void HashIndex::grow() {
  std::vector<std::uint32_t> slots(std::max(MINIMUM_SLOTS, slots_.size() * 2));
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    std::size_t slot = hashes_[i] & mask;
    while (slots[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots[slot] = static_cast<std::uint32_t>(i + 1);
  }
  slots_ = std::move(slots);
}

std::uint64_t text_hash(std::string_view text, std::uint64_t seed) noexcept {
  constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15u;
  // Mixing in the length keeps texts apart that differ only by trailing zero bytes, which the
  // zero-padded tail would otherwise hide.
  std::uint64_t hash = (seed ^ text.size()) * MULTIPLIER;
  std::size_t at = 0;
  // Whole 8-byte words first; for an 11-byte text, one word, then the last 3 bytes with the rest
  // of the word zero.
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

bool same_text(std::string_view a, std::string_view b) noexcept {
  const std::size_t size = a.size();
  if (size != b.size()) {
    return false;
  }
  // The word argument only picks the load's type; its value is overwritten.
  const auto differ = [&]<class Word>(std::size_t position, Word word) {
    Word other;
    std::memcpy(&word, a.data() + position, sizeof(word));
    std::memcpy(&other, b.data() + position, sizeof(other));
    return word != other;
  };
  // Two loads from each end, which overlap when the texts are shorter than both.
  if (size >= 8 && size <= 16) {
    // A 12-byte text compares bytes 0 to 7 and 4 to 11, which together cover all of it.
    return !differ(0, std::uint64_t{}) && !differ(size - 8, std::uint64_t{});
  }
  if (size >= 4 && size < 8) {
    return !differ(0, std::uint32_t{}) && !differ(size - 4, std::uint32_t{});
  }
  // Texts shorter than 4 or longer than 16 bytes, including empty ones, go to memcmp.
  return std::memcmp(a.data(), b.data(), size) == 0;
}

std::uint32_t TextTable::index_of(std::string_view text, std::uint32_t guess) {
  // The bounds check matters: guess returns UINT32_MAX when there is no sample to guess from.
  if (guess < texts_.size() && same_text(texts_[guess], text)) {
    return guess;
  }
  const std::uint32_t index = index_.find_or_add(
      text_hash(text), [&](std::uint32_t known) { return same_text(texts_[known], text); });
  // HashIndex hands out new indices in step with texts_, so an index equal to its size is a text
  // not yet stored.
  if (index == texts_.size()) {
    texts_.emplace_back(text);
  }
  return index;
}

void RunColumns::report(std::uint64_t clock_hz, std::size_t tiles) {
  clock_hz_ = clock_hz;
  // A fresh summarizer for the report; summary needs it, so report must be called first.
  summarizer_.emplace(clock_hz);
  tiles_.reserve(tiles);
}

void RunColumns::tile(std::uint32_t physical_tile, std::size_t /*samples*/) {
  tiles_.push_back({.physical_tile = physical_tile});
  summarizer_->add_tile(physical_tile);
}

// Called once per sample before the step's other calls, which read the state it leaves here.
void RunColumns::sample(std::uint32_t start_cycle, std::uint32_t end_cycle) {
  TileColumns& tile = tiles_.back();
  const std::uint32_t cycles = cycles_between(start_cycle, end_cycle);
  const std::size_t place = tile.samples;
  // The previous tile's sample at this place lies exactly that many samples back in each column:
  // with 10 samples in the previous tile, the sample at place 3 here is 10 entries after the one
  // at place 3 there.
  const std::size_t previous_tile_samples =
      tiles_.size() < 2 ? 0 : tiles_[tiles_.size() - 2].samples;
  same_place_back_ = place < previous_tile_samples ? previous_tile_samples : 0;
  if (tile.samples++ == 0) {
    tile.first_start_cycle = start_cycle;
    samples_[0].push(0);
  } else {
    // The gap since the previous sample's end: a previous start of 100 lasting 20 cycles and a
    // start of 130 give 30 - 20 = 10, wrapping modulo 2^32.
    samples_[0].push(cycles_between(previous_start_cycle_, start_cycle) - previous_cycles_);
  }
  previous_start_cycle_ = start_cycle;
  previous_cycles_ = cycles;
  start_cycle_ = start_cycle;
  end_cycle_ = end_cycle;
  // operation and kernel read this back, so sample must come before them.
  samples_[1].push(cycles);
}

void RunColumns::step(std::uint32_t local_index, std::uint32_t phase, std::uint32_t epoch,
                      std::uint32_t exchange_event_cycles) {
  samples_[6].push(local_index);
  samples_[7].push(phase);
  samples_[8].push(epoch);
  samples_[9].push(exchange_event_cycles);
}

void RunColumns::operation(std::string_view text) {
  const std::uint32_t index = operations_.index_of(text, guess(samples_[3]));
  add_total(operation_totals_, index, samples_[1].back());
  samples_[3].push(index);
}

void RunColumns::kind(StepKind kind) {
  // Kept for kernel, which hands it to the summarizer, so kind must come before kernel.
  kind_ = kind;
  samples_[2].push(to_number(kind));
}

void RunColumns::kernel(std::string_view text) {
  const std::uint32_t index = kernels_.index_of(text, guess(samples_[4]));
  add_total(kernel_totals_, index, samples_[1].back());
  samples_[4].push(index);
  // The summarizer gets one sample per kernel call, using the kind and cycles set earlier.
  qel_package::detail::SummarizerAccess::add_sample(*summarizer_, kind_, start_cycle_, end_cycle_);
}

void RunColumns::metadata(std::size_t /*count*/) { entries_.clear(); }

// Names and values alternate, so a list of n entries holds 2n views.
void RunColumns::metadata_entry(std::string_view name, std::string_view value) {
  entries_.push_back(name);
  entries_.push_back(value);
}

void RunColumns::exchange_activities(std::size_t count) {
  // The activity columns hold all samples' activities back to back; this count places a sample's
  // share among them.
  samples_[10].push(static_cast<std::uint32_t>(count));
}

void RunColumns::exchange_activity(const ProfileExchangeActivity& activity) {
  activities_[0].push(to_number(activity.kind));
  activities_[1].push(activity.fanout);
  activities_[2].push(activity.paired ? 1 : 0);
  // Measured from the sample's start, so sample must come before this call.
  activities_[3].push(cycles_between(start_cycle_, activity.start_cycle));
  activities_[4].push(cycles_between(activity.start_cycle, activity.end_cycle));
}

void RunColumns::end_step() {
  const std::uint32_t guessed = guess(samples_[5]);
  if (guessed < metadata_lists_.size() &&
      std::ranges::equal(metadata_lists_[guessed], entries_, same_text)) {
    samples_[5].push(guessed);
    return;
  }
  // Seeded with the entry count, then chained through each name and value: a list with name a and
  // value x hashes as text_hash("x", text_hash("a", 1)).
  std::uint64_t hash = entries_.size() / 2;
  for (std::size_t i = 0; i < entries_.size(); i += 2) {
    hash = text_hash(entries_[i + 1], text_hash(entries_[i], hash));
  }
  const std::uint32_t index = metadata_index_.find_or_add(hash, [&](std::uint32_t known) {
    return std::ranges::equal(metadata_lists_[known], entries_, same_text);
  });
  if (index == metadata_lists_.size()) {
    // Stores the views, not copies of the texts.
    metadata_lists_.push_back(entries_);
  }
  samples_[5].push(index);
}

ProfileSummary RunColumns::summary() && {
  // Callable only on an rvalue, since it moves the summarizer out.
  return qel_package::detail::SummarizerAccess::finish(std::move(*summarizer_), kernels_.texts(),
                                                       kernel_totals_, operations_.texts(),
                                                       operation_totals_);
}

Status add_report(RunColumns& columns, const ProfileReport& report) {
  return add_samples(columns, report);
}

Status add_report(RunColumns& columns, const ProfileReportView& report) {
  return add_samples(columns, report);
}

}  // namespace qel_package::profile::detail
