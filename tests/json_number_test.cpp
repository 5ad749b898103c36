#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/json_number.hpp"

namespace qel_package::detail {
namespace {

std::string json_number(double value) {
  std::string text = "[";  // appended after what is there
  append_json_number(text, value);
  EXPECT_EQ(text.front(), '[');
  return text.substr(1);
}

double read_back(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(JsonNumber, ShortestDigitsDecimalInTheMiddleExponentBeyond) {
  struct Case {
    double value;
    std::string_view json;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {25.0, "25.0"},
      {-100.0, "-100.0"},
      {-500.0 / 27, "-18.51851851851852"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {2.500000001875e-08, "2.500000001875e-08"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1e+15"},
      {1234567890123456.0, "1.234567890123456e+15"},
      {-1.5e300, "-1.5e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(json_number(c.value), c.json);
  }
}

// The tool wrote its JSON with this library before the library wrote it: the texts agree,
// but where that library's digits are not the shortest or not the nearest (both read back as
// the same number).
TEST(JsonNumber, AgreesWithTheJsonLibrary) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> percent(-100.0, 1000.0);
  for (int i = 0; i < 100000; ++i) {
    const double any = std::bit_cast<double>(random());
    for (const double value : {any, percent(random), std::round(percent(random))}) {
      if (!std::isfinite(value)) {
        continue;
      }
      const std::string ours = json_number(value);
      const std::string theirs = nlohmann::json(value).dump();
      if (ours != theirs) {
        ASSERT_LE(ours.size(), theirs.size()) << theirs;
        ASSERT_EQ(read_back(ours), value) << theirs;
        ASSERT_EQ(read_back(theirs), value) << theirs;
      }
    }
  }
}

}  // namespace
}  // namespace qel_package::detail
