#pragma once

#include <string>

namespace qel_package::detail {

// Appends a finite double as JSON text: the shortest digits that read back as the same value,
// in decimal from 1e-4 up to 1e15 (with ".0" when whole, so that readers see a float) and in
// exponent form beyond, as the tool's JSON library writes numbers.
void append_json_number(std::string& out, double value);

}  // namespace qel_package::detail
