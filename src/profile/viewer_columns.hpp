#pragma once

#include <array>
#include <cstdint>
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

// Distinct texts in the order they first appear. Asked once or more per sample, so it keeps
// an open-addressing table of indices with a hash taken eight bytes at a time.
class TextTable {
 public:
  std::uint32_t index_of(std::string_view text);
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  static std::uint64_t hash(std::string_view text) noexcept;
  // Doubles the table when it would become more than half full.
  void grow();

  std::vector<std::string> texts_;
  std::vector<std::uint64_t> hashes_;
  // The index of a text plus 1 in each used slot, 0 in a free one; a power of two long.
  std::vector<std::uint32_t> slots_;
};

// Numbers stored at the narrowest width of 1, 2 or 4 bytes that holds the largest of them.
struct NumberColumn {
  const char* name;
  std::vector<std::uint32_t> values{};
  std::uint32_t largest = 0;

  void push(std::uint32_t value) {
    values.push_back(value);
    largest = std::max(largest, value);
  }
  std::uint32_t width() const { return largest > 0xFFFF ? 4 : largest > 0xFF ? 2 : 1; }
};

struct TileColumns {
  std::uint32_t physical_tile{};
  std::uint32_t samples{};
  // The counter value at the start of the tile's first sample, where its timeline begins.
  std::uint32_t first_start_cycle{};
};

class RunColumns {
 public:
  explicit RunColumns(std::uint64_t clock_hz) : summarizer_(clock_hz) {}

  void add_tile(std::uint32_t physical_tile);
  // Records built in memory may hold texts that are not UTF-8, which the page could not carry.
  [[nodiscard]] Status add_sample(const CycleSample& sample);
  void add_sample(const CycleSampleView& sample);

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

  ProfileSummary summary() && { return std::move(summarizer_).finish(); }

 private:
  template <class Step>
  void add(const Step& step, std::uint32_t start_cycle, std::uint32_t end_cycle);
  template <class Metadata>
  std::uint32_t metadata_index(const Metadata& metadata);

  ProfileSummarizer summarizer_;
  std::vector<TileColumns> tiles_;
  TextTable operations_;
  TextTable kernels_;
  // Metadata lists are told apart by a key of their entries' lengths and bytes.
  TextTable metadata_keys_;
  std::string metadata_key_;
  std::vector<std::vector<std::string_view>> metadata_lists_;
  std::uint32_t previous_start_cycle_{};
  std::uint32_t previous_cycles_{};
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

}  // namespace qel_package::profile::detail
