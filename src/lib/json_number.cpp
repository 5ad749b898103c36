/*
 * Formats a double for JSON. It takes the shortest round-trip scientific form from std::to_chars,
 * splits it into sign, digits and exponent, and lays the digits out again either as plain decimal
 * or in exponent notation, depending on where the decimal point falls.
 */
#include "lib/json_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <system_error>

namespace qel_package::detail {

void append_json_number(std::string& out, double value) {
  if (value == 0) {
    // Zero of either sign is written directly, which keeps -0.0 distinct from 0.0.
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // d.ddde±x: at most 17 digits, a sign, a point and a five-character exponent.
  char scientific[32];
  const auto written = std::to_chars(std::begin(scientific), std::end(scientific), value,
                                     std::chars_format::scientific);
  const std::string_view text(scientific, written.ptr);
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  const char* exponent_text = text.data() + e + 1;
  // A leading + is skipped because from_chars does not accept it, while a - is parsed as part of
  // the exponent.
  std::from_chars(exponent_text + (*exponent_text == '+'), written.ptr, exponent);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // The digits drop the point, so mantissa 1.25 gives digits 125.
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) {
    digits += mantissa.substr(2);
  }
  // The value is 0.DIGITS × 10^point.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  // For 1.25e3, point is 4 and count is 3, so this prints 1250.0. For 1.25e1, point is 2 and the
  // next branch prints 12.5. For 1.25e-3, point is -2 and the third branch prints 0.00125.
  if (count <= point && point <= 15) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else if (0 < point && point <= 15) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (-4 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    // Outside those ranges, 1.5e20 has point 21 and prints 1.5e+20. The exponent always has at
    // least two digits, so 1e-5 prints 1e-05.
    const int shown = point - 1;
    out += shown < 0 ? "e-" : "e+";
    const int magnitude = std::abs(shown);
    if (magnitude < 10) {
      out += '0';
    }
    out += std::to_string(magnitude);
  }
}

}  // namespace qel_package::detail
