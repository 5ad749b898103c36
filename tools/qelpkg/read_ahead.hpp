#pragma once

#include <cstddef>
#include <string_view>

// A pass over gigabytes of mapped text outruns the processor's own prefetching, which stops
// at every page: asking for the text a little ahead of the pass keeps the memory busy.
namespace qelpkg {

// The bytes a pass takes at a time, between two calls of read_ahead.
inline constexpr std::size_t READ_AHEAD_BLOCK = 256;

// Asks for the block of text some pages past position, where text holds it.
inline void read_ahead(std::string_view text, std::size_t position) {
  constexpr std::size_t DISTANCE = 4096;
  constexpr std::size_t CACHE_LINE = 64;
  if (text.size() - position >= DISTANCE + READ_AHEAD_BLOCK) {
    for (std::size_t line = 0; line < READ_AHEAD_BLOCK; line += CACHE_LINE) {
      __builtin_prefetch(text.data() + position + DISTANCE + line);
    }
  }
}

}  // namespace qelpkg
