/*
 * Moves word chunks between the thread that fills them and the thread that reads them. Both sides
 * share one mutex and one condition variable, which is woken on every change. The filler takes
 * chunks from free_ and queues full ones in full_, which is read in first-in first-out order. The
 * reader returns each chunk to free_ once it has replayed it. closed_ lets the reader drain full_
 * and then stop. abandoned_ makes both blocking calls throw Abandoned, so neither side waits
 * forever.
 */
#include "profile/sink_relay.hpp"

namespace qel_package::detail {

WordChunks::WordChunks() {
  for (std::size_t i = 0; i < CHUNKS; ++i) {
    storage_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(CHUNK_WORDS));
    free_.push_back(storage_.back().get());
  }
}

std::uint64_t* WordChunks::first() {
  const std::lock_guard lock(mutex_);
  // No wait here: this relies on being the filler's first call, made while every chunk is still
  // free.
  std::uint64_t* chunk = free_.back();
  free_.pop_back();
  return chunk;
}

std::uint64_t* WordChunks::pass(std::uint64_t* chunk, std::size_t words) {
  std::unique_lock lock(mutex_);
  full_.push_back({chunk, words});
  changed_.notify_all();
  // Blocks while all six chunks are queued or held by the reader, which is what keeps memory
  // fixed.
  changed_.wait(lock, [this] { return abandoned_ || !free_.empty(); });
  if (abandoned_) {
    throw Abandoned{};
  }
  std::uint64_t* next = free_.back();
  free_.pop_back();
  return next;
}

void WordChunks::close(std::uint64_t* chunk, std::size_t words) {
  const std::lock_guard lock(mutex_);
  full_.push_back({chunk, words});
  closed_ = true;
  changed_.notify_all();
}

void WordChunks::abandon() {
  const std::lock_guard lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

void WordChunks::give_back(std::span<const std::uint64_t> done) {
  const std::lock_guard lock(mutex_);
  // Spans in full_ always begin at a chunk's start, so data() is that chunk's pointer.
  free_.push_back(const_cast<std::uint64_t*>(done.data()));
  changed_.notify_all();
}

bool WordChunks::ready() {
  const std::lock_guard lock(mutex_);
  return abandoned_ || closed_ || !full_.empty();
}

std::span<const std::uint64_t> WordChunks::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return abandoned_ || closed_ || !full_.empty(); });
  if (abandoned_) {
    throw Abandoned{};
  }
  // Closed and drained: the empty span tells CallReplay the words have ended.
  if (full_.empty()) {
    return {};
  }
  const std::span<const std::uint64_t> words = full_.front();
  full_.pop_front();
  return words;
}

std::jthread start_thread(void (*run)(void*), void* argument) {
  return std::jthread(run, argument);
}

}  // namespace qel_package::detail
