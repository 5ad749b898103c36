/*
 * Fuzz entry that aborts, printing the message, whenever check_package_anatomy finds a broken
 * expectation.
 */
#include <cstdio>
#include <cstdlib>

#include "input_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto broken = qel_package::fuzzing::check_package_anatomy({data, size})) {
    std::fprintf(stderr, "%s\n", broken->c_str());
    std::abort();
  }
  return 0;
}
