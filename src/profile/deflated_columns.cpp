/*
 * Deflates each column of a run into a part of its own, a block at a time. ColumnPart remembers
 * how many blocks it deflated and at what width. A changed width restarts the part, and all blocks
 * are deflated again. DeflatedColumns takes the columns in turn during spare time and deflates
 * only blocks that have another after them. It keeps the first failure for take_deflate_failure.
 * finish deflates the rest, pads to 4 bytes, and ends the part.
 */
#include "profile/deflated_columns.hpp"

#include <span>

namespace qel_package::profile::detail {

bool ColumnPart::has_full_block(const NumberColumn& column) const {
  // The last block may still grow, so it is left out. For example, with 3 blocks and 1 deflated, 2
  // < 3, so a full block remains.
  return deflated_blocks(column) + 1 < column.blocks();
}

Status ColumnPart::deflate_full_block(const NumberColumn& column) {
  return deflate(column, deflated_blocks(column) + 1);
}

Status ColumnPart::finish(const NumberColumn& column) {
  QEL_TRY(deflate(column, column.blocks()));
  const std::size_t bytes = column.size() * column.width();
  const std::array<std::uint8_t, 4> zeros{};
  // The zeros bring the column to a multiple of 4. For example, 10 bytes become 12, so 2 zeros are
  // written.
  QEL_TRY(part_->write(std::span(zeros).first(aligned(bytes, 4) - bytes)));
  return part_->end();
}

std::size_t ColumnPart::bytes_left(const NumberColumn& column) const {
  const std::size_t done = deflated_blocks(column) * NumberColumn::BLOCK;
  // The min keeps the count at zero when the deflated blocks cover every number.
  return (column.size() - std::min(column.size(), done)) * column.width();
}

// Numbers that barely shrink (the cycles of steps, say) cost deflate the most time for the
// least gain: when the first block deflates to more than 3/4 of its bytes, the rest is stored
// as it is.
Status ColumnPart::deflate(const NumberColumn& column, std::size_t blocks) {
  // A new part at a new width starts the count again from block 0.
  if (!part_ || width_ != column.width()) {
    part_.emplace();
    QEL_TRY(part_->start());
    width_ = column.width();
    deflated_blocks_ = 0;
  }
  for (; deflated_blocks_ < blocks; ++deflated_blocks_) {
    const std::span<const std::uint8_t> bytes = column.block(deflated_blocks_);
    QEL_TRY(part_->write(bytes));
    // The first block of a column with several blocks is ended alone, so its deflated size can be
    // measured. For example, if 1000 bytes deflate to 800, then 3200 > 3000, and the rest is
    // stored.
    if (deflated_blocks_ == 0 && column.blocks() > 1) {
      QEL_TRY(part_->end());
      if (part_->deflated().size() * 4 > bytes.size() * 3) {
        QEL_TRY(part_->store_rest());
      }
    }
  }
  return {};
}

bool DeflatedColumns::work_in_spare_time() {
  // Stops once a failure is held. Starting from next_column_, each column is looked at once per
  // call, and the start advances so the columns take turns.
  for (std::size_t looked = 0; looked < COLUMNS && deflated_; ++looked) {
    const std::size_t i = next_column_;
    next_column_ = (next_column_ + 1) % COLUMNS;
    if (parts_[i].has_full_block(column(i))) {
      // A failure is kept in deflated_, which ends all further spare-time work.
      deflated_ = parts_[i].deflate_full_block(column(i));
      return true;
    }
  }
  return false;
}

const NumberColumn& DeflatedColumns::column(std::size_t index) const {
  // Indices below SAMPLE_COLUMNS are sample columns; the rest are activity columns.
  return index < SAMPLE_COLUMNS ? sample_columns()[index]
                                : activity_columns()[index - SAMPLE_COLUMNS];
}

}  // namespace qel_package::profile::detail
