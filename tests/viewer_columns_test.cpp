#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "profile/deflated_columns.hpp"
#include "profile/viewer_columns.hpp"

namespace qel_package::profile::detail {
namespace {

// Texts of every length up to past the longest compared in a few loads, differing at every
// place, and texts that differ only in length.
TEST(ViewerColumns, SameTextFindsEveryDifference) {
  for (std::size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    std::string text(size, 'a');
    for (std::size_t i = 0; i < size; ++i) {
      text[i] = static_cast<char>('a' + i % 26);
    }
    EXPECT_TRUE(same_text(text, std::string(text)));
    EXPECT_FALSE(same_text(text, text + 'a'));
    for (std::size_t place = 0; place < size; ++place) {
      std::string other = text;
      other[place] = '#';
      EXPECT_FALSE(same_text(text, other)) << "differing at " << place;
    }
  }
}

// Columns deflated in spare time, some of them widened afterwards, end as parts byte for byte
// those of columns deflated only at the end.
TEST(ViewerColumns, SpareTimeDeflateEndsAsTheWholeColumnDeflated) {
  DeflatedColumns early;
  DeflatedColumns late;
  const auto add = [&](std::uint32_t k, std::uint32_t phase) {
    for (DeflatedColumns* columns : {&early, &late}) {
      columns->sample(k * 10, k * 10 + 3 + k % 5);
      columns->step(k % 2000, phase, k / 100, k % 3);
      columns->operation("layer" + std::to_string(k % 40));
      columns->kind(StepKind::Compute);
      columns->kernel("gemm");
      columns->metadata(0);
      columns->exchange_activities(0);
      columns->end_step();
    }
  };
  for (DeflatedColumns* columns : {&early, &late}) {
    columns->report(1000, 1);
    columns->tile(0, 2 * NumberColumn::BLOCK + 3);
  }
  std::uint32_t k = 0;
  for (; k < 2 * NumberColumn::BLOCK + 1; ++k) {
    add(k, 1);
  }
  std::size_t deflated = 0;
  while (early.work_in_spare_time()) {
    ++deflated;
  }
  EXPECT_EQ(deflated, 2 * DeflatedColumns::SAMPLE_COLUMNS);
  // Widens the phases' column after two of its blocks were deflated.
  add(k++, 70000);
  add(k++, 1);
  ASSERT_TRUE(early.take_deflate_failure());
  for (std::size_t i = 0; i < DeflatedColumns::COLUMNS; ++i) {
    SCOPED_TRACE(early.column(i).name());
    ASSERT_TRUE(early.part(i).finish(early.column(i)));
    ASSERT_TRUE(late.part(i).finish(late.column(i)));
    EXPECT_EQ(early.part(i).part().deflated(), late.part(i).part().deflated());
    EXPECT_EQ(early.part(i).part().adler(), late.part(i).part().adler());
    EXPECT_EQ(early.part(i).part().length(), late.part(i).part().length());
  }
}

}  // namespace
}  // namespace qel_package::profile::detail
