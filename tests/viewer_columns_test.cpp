#include <cstddef>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qel_package::profile::detail
