#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <qel_package/profile.hpp>

#include "profile/viewer_columns.hpp"
// After the columns, which need the summary's header before this namespace is declared.
#include "lib/status.hpp"
#include "profile/deflated_base64.hpp"

// A run's columns together with the parts of the page's data they are deflated into, each
// column a part of its own, which the page's writer joins.
namespace qel_package::profile::detail {

// An offset or a length rounded up to a multiple of alignment: the page's data puts the columns
// at multiples of 4 bytes, so that it reads them as typed arrays in place.
constexpr std::size_t aligned(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// A column's numbers, then zeros up to a multiple of 4 bytes, deflated a block at a time:
// blocks that have another after them whenever there is time, and the rest at the end. Blocks
// deflated before the column widened are deflated again at its new width.
class ColumnPart {
 public:
  // Whether a block that has another after it is left to deflate.
  bool has_full_block(const NumberColumn& column) const;
  [[nodiscard]] Status deflate_full_block(const NumberColumn& column);
  // Deflates the rest and ends the part.
  [[nodiscard]] Status finish(const NumberColumn& column);
  // What finish has left to deflate, in bytes.
  std::size_t bytes_left(const NumberColumn& column) const;
  const DeflatedPart& part() const { return *part_; }

 private:
  // The blocks deflated at the column's width.
  std::size_t deflated_blocks(const NumberColumn& column) const {
    return width_ == column.width() ? deflated_blocks_ : 0;
  }
  [[nodiscard]] Status deflate(const NumberColumn& column, std::size_t blocks);

  std::optional<DeflatedPart> part_;
  std::uint32_t width_ = 0;
  std::size_t deflated_blocks_ = 0;
};

// The columns of a run and their parts. Built on a thread of their own as a report is walked
// (sink_relay.hpp), they deflate full blocks while they wait for the walk.
class DeflatedColumns : public RunColumns {
 public:
  static constexpr std::size_t COLUMNS = SAMPLE_COLUMNS + ACTIVITY_COLUMNS;

  // Deflates one block of a column that has another after it; false when there is none.
  bool work_in_spare_time();

  // The first failure to deflate in spare time, handed over once.
  [[nodiscard]] Status take_deflate_failure() { return std::move(deflated_); }
  const NumberColumn& column(std::size_t index) const;
  ColumnPart& part(std::size_t index) { return parts_[index]; }
  const ColumnPart& part(std::size_t index) const { return parts_[index]; }

 private:
  std::array<ColumnPart, COLUMNS> parts_;
  // The column looked at first for a block to deflate.
  std::size_t next_column_ = 0;
  Status deflated_;
};

}  // namespace qel_package::profile::detail
