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

// The page's data puts each column at a multiple of 4 bytes, so that it reads them as typed
// arrays in place.
constexpr std::size_t aligned(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// A column's numbers, then zeros up to a multiple of 4 bytes, deflated a block at a time:
// each block once the column has another after it, and the rest at the end. Blocks deflated
// before the column widened are deflated again at its new width.
class ColumnPart {
 public:
  // Deflates the blocks that have another after them.
  [[nodiscard]] Status deflate_full_blocks(const NumberColumn& column);
  // Deflates the rest and ends the part.
  [[nodiscard]] Status finish(const NumberColumn& column);
  // What finish has left to deflate, in bytes.
  std::size_t bytes_left(const NumberColumn& column) const;
  const DeflatedPart& part() const { return *part_; }

 private:
  [[nodiscard]] Status deflate(const NumberColumn& column, std::size_t blocks);

  std::optional<DeflatedPart> part_;
  std::uint32_t width_ = 0;
  std::size_t deflated_blocks_ = 0;
};

// The columns of a run and their parts. Fed as a report's walk's sink, they deflate each full
// block of a column as the walk goes on, on the thread that builds them; fed as RunColumns,
// they leave all of it to the end.
class DeflatedColumns : public RunColumns {
 public:
  static constexpr std::size_t COLUMNS = SAMPLE_COLUMNS + ACTIVITY_COLUMNS;

  void end_step();
  void exchange_activity(const ProfileExchangeActivity& activity);

  // The first failure to deflate as the walk went on.
  [[nodiscard]] Status deflated() && { return std::move(deflated_); }
  const NumberColumn& column(std::size_t index) const;
  ColumnPart& part(std::size_t index) { return parts_[index]; }
  const ColumnPart& part(std::size_t index) const { return parts_[index]; }

 private:
  // Deflates the full blocks of the columns from first to end when their last block has just
  // begun.
  void deflate_full_blocks(std::size_t first, std::size_t end);

  std::array<ColumnPart, COLUMNS> parts_;
  Status deflated_;
};

}  // namespace qel_package::profile::detail
