#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "read_ahead.hpp"

namespace qelpkg {

// Where the run of text from position ends: at the first character for which Ends::ends(c) is
// 1, or at the end of text. With SSE2, Ends::ends(block) gives bit k set when the block's
// character k ends the run, and the run is read sixteen characters at a time.
template <class Ends>
std::size_t run_end(std::string_view text, std::size_t position) {
  const auto* const characters = reinterpret_cast<const unsigned char*>(text.data());
#if defined(__SSE2__)
  constexpr std::size_t VECTOR = 16;
  for (const std::size_t start = position; text.size() - position >= VECTOR; position += VECTOR) {
    if ((position - start) % READ_AHEAD_BLOCK == 0) {
      read_ahead(text, position);
    }
    const unsigned found =
        Ends::ends(_mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + position)));
    if (found != 0) {
      return position + static_cast<std::size_t>(std::countr_zero(found));
    }
  }
#else
  // Whole blocks first, free of branches, so that the compiler checks many characters at
  // once.
  for (; text.size() - position >= READ_AHEAD_BLOCK; position += READ_AHEAD_BLOCK) {
    read_ahead(text, position);
    std::uint8_t found = 0;
    for (std::size_t k = 0; k < READ_AHEAD_BLOCK; ++k) {
      found |= Ends::ends(characters[position + k]);
    }
    if (found != 0) {
      break;
    }
  }
#endif
  while (position < text.size() && Ends::ends(characters[position]) == 0) {
    ++position;
  }
  return position;
}

}  // namespace qelpkg
