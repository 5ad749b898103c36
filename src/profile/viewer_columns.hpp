#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qel_package/profile.hpp>
#include <qel_package/profile_summary.hpp>
#include <qel_package/profile_view.hpp>

#include "lib/status.hpp"

// The samples of one run laid out as the viewer page carries them: a column per field, one
// number per sample (or per exchange activity), and texts as indices into tables of distinct
// texts.
namespace qel_package::profile::detail {

using qel_package::detail::Status;

// Indices of distinct keys in the order they first appear, found by their hashes: an
// open-addressing table of indices that its owner asks with a key's hash and a test of
// whether the key with a given index is the one sought.
class HashIndex {
 public:
  // The index of the key, or the next new index, recorded for the key, when it has none.
  template <class IsKey>
  std::uint32_t find_or_add(std::uint64_t hash, IsKey&& is_key) {
    if ((hashes_.size() + 1) * 2 > slots_.size()) {
      grow();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) {
        hashes_.push_back(hash);
        slots_[slot] = static_cast<std::uint32_t>(hashes_.size());
        return entry_index(slots_[slot]);
      }
      if (hashes_[entry_index(entry)] == hash && is_key(entry_index(entry))) {
        return entry_index(entry);
      }
    }
  }

 private:
  static std::uint32_t entry_index(std::uint32_t entry) { return entry - 1; }
  // Doubles the table when it would become more than half full.
  void grow();

  std::vector<std::uint64_t> hashes_;
  // The index of a key plus 1 in each used slot, 0 in a free one; a power of two long.
  std::vector<std::uint32_t> slots_;
};

// A hash of a text taken eight bytes at a time, and of one more text after others.
std::uint64_t text_hash(std::string_view text, std::uint64_t seed = 0) noexcept;

// Whether two texts are equal. Most are short names, compared here in a few loads where a
// call to memcmp would cost more than the comparison.
bool same_text(std::string_view a, std::string_view b) noexcept;

// Distinct texts in the order they first appear.
class TextTable {
 public:
  // The index of text, tried first at guess, which may be any number: comparing one text costs
  // less than hashing it.
  std::uint32_t index_of(std::string_view text, std::uint32_t guess);
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  HashIndex index_;
  std::vector<std::string> texts_;
};

// Numbers stored at the narrowest width of 1, 2 or 4 bytes that holds the largest of them,
// little-endian, as the page carries them: a larger number widens those stored before it. They
// are kept in blocks of a fixed count, so that growing copies none of them and takes no more
// memory than they fill.
class NumberColumn {
 public:
  static constexpr std::size_t BLOCK = std::size_t{1} << 15;

  NumberColumn(const char* name) : name_(name) {}

  void push(std::uint32_t value) {
    if (value > largest_) [[unlikely]] {
      largest_ = value;
      if (width() != width_) {
        widen();
      }
    }
    if (count_ % BLOCK == 0) [[unlikely]] {
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK * width_));
    }
    store(blocks_.back().get() + count_ % BLOCK * width_, width_, value);
    ++count_;
  }

  const char* name() const { return name_; }
  std::size_t size() const { return count_; }
  std::uint32_t width() const { return largest_ > 0xFFFF ? 4 : largest_ > 0xFF ? 2 : 1; }
  std::uint32_t operator[](std::size_t index) const {
    const std::uint8_t* at = blocks_[index / BLOCK].get() + index % BLOCK * width_;
    switch (width_) {
      case 1:
        return at[0];
      case 2:
        return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
      default:
        return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
               std::uint32_t{at[3]} << 24;
    }
  }
  std::uint32_t back() const { return (*this)[count_ - 1]; }
  // The bytes of the numbers in block, at the column's width.
  std::span<const std::uint8_t> block(std::size_t block) const {
    return {blocks_[block].get(), std::min(BLOCK, count_ - block * BLOCK) * width_};
  }
  std::size_t blocks() const { return blocks_.size(); }

 private:
  // A store of each width the compiler makes one instruction of.
  static void store(std::uint8_t* at, std::uint32_t width, std::uint32_t value) {
    switch (width) {
      case 1:
        at[0] = static_cast<std::uint8_t>(value);
        break;
      case 2:
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        break;
      default:
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        at[2] = static_cast<std::uint8_t>(value >> 16);
        at[3] = static_cast<std::uint8_t>(value >> 24);
    }
  }
  // Stores the numbers so far at the width the largest now needs.
  void widen();

  const char* name_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t count_ = 0;
  std::uint32_t largest_ = 0;
  std::uint32_t width_ = 1;
};

struct TileColumns {
  std::uint32_t physical_tile{};
  std::uint32_t samples{};
  // The counter value at the start of the tile's first sample, where its timeline begins.
  std::uint32_t first_start_cycle{};
};

// Built by a report's walk, as its sink (report_walk.hpp), or fed from records or a view by
// add_report in the same calls. Texts of metadata are kept as views: the report they come
// from outlives the columns.
class RunColumns {
 public:
  void report(std::uint64_t clock_hz, std::size_t tiles);
  void tile(std::uint32_t physical_tile, std::size_t samples);
  void sample(std::uint32_t start_cycle, std::uint32_t end_cycle);
  void step(std::uint32_t local_index, std::uint32_t phase, std::uint32_t epoch,
            std::uint32_t exchange_event_cycles);
  void operation(std::string_view text);
  void kind(StepKind kind);
  void kernel(std::string_view text);
  void metadata(std::size_t count);
  void metadata_entry(std::string_view name, std::string_view value);
  void exchange_activities(std::size_t count);
  void exchange_activity(const ProfileExchangeActivity& activity);
  void end_step();

  std::uint64_t clock_hz() const { return clock_hz_; }
  const std::vector<TileColumns>& tiles() const { return tiles_; }
  const TextTable& operations() const { return operations_; }
  const TextTable& kernels() const { return kernels_; }
  // Each distinct metadata list as its entries' names and values, in turn.
  const std::vector<std::vector<std::string_view>>& metadata() const { return metadata_lists_; }

  // Per sample: the start as the cycles since the previous sample's end, modulo 2^32 (0 for a
  // tile's first sample, and for steps that follow each other), the cycles, the kind's number,
  // table indices, the step's numbers and its count of exchange activities. Per activity, in
  // sample order: its kind, fanout, paired, start as the cycles since its sample's start and
  // its cycles, both modulo 2^32.
  static constexpr std::size_t SAMPLE_COLUMNS = 11;
  static constexpr std::size_t ACTIVITY_COLUMNS = 5;
  const std::array<NumberColumn, SAMPLE_COLUMNS>& sample_columns() const { return samples_; }
  const std::array<NumberColumn, ACTIVITY_COLUMNS>& activity_columns() const { return activities_; }

  ProfileSummary summary() &&;

 private:
  // The number in column of the sample at the same place in the previous tile, or one past any
  // index when there is none: tiles that run the same plan repeat each other's texts.
  std::uint32_t guess(const NumberColumn& column) const {
    return same_place_back_ == 0 ? UINT32_MAX : column[column.size() - same_place_back_];
  }

  std::uint64_t clock_hz_{};
  std::optional<ProfileSummarizer> summarizer_;
  std::vector<TileColumns> tiles_;
  TextTable operations_;
  TextTable kernels_;
  // The sample being added.
  std::uint32_t start_cycle_{};
  std::uint32_t end_cycle_{};
  StepKind kind_{};
  // How many samples back the sample at its place in the previous tile lies, or 0.
  std::size_t same_place_back_{};
  // The totals of each distinct operation and kernel, for the summary.
  std::vector<CycleTotal> operation_totals_;
  std::vector<CycleTotal> kernel_totals_;
  // The previous sample of the tile.
  std::uint32_t previous_start_cycle_{};
  std::uint32_t previous_cycles_{};
  // The metadata list being read and the distinct lists.
  std::vector<std::string_view> entries_;
  HashIndex metadata_index_;
  std::vector<std::vector<std::string_view>> metadata_lists_;
  std::array<NumberColumn, SAMPLE_COLUMNS> samples_{{{"gap"},
                                                     {"cycles"},
                                                     {"kind"},
                                                     {"operation"},
                                                     {"kernel"},
                                                     {"metadata"},
                                                     {"local_index"},
                                                     {"phase"},
                                                     {"epoch"},
                                                     {"exchange_event_cycles"},
                                                     {"activities"}}};
  std::array<NumberColumn, ACTIVITY_COLUMNS> activities_{{{"activity_kind"},
                                                          {"activity_fanout"},
                                                          {"activity_paired"},
                                                          {"activity_offset"},
                                                          {"activity_cycles"}}};
};

// Feeds the columns from records, whose texts are checked first (records built in memory may
// hold texts that are not UTF-8, which the page could not carry), or from a checked view.
[[nodiscard]] Status add_report(RunColumns& columns, const ProfileReport& report);
[[nodiscard]] Status add_report(RunColumns& columns, const ProfileReportView& report);

}  // namespace qel_package::profile::detail
