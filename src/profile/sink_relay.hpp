#pragma once

#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <qel_package/profile.hpp>

#include "lib/status.hpp"
#include "lib/utf8.hpp"

// A report's walk on one thread and its sink on another (report_walk.hpp): the walk reads and
// checks the message, the other thread builds from what has passed. The sink's calls travel as
// words through a few chunks that go round between the two threads, so memory stays fixed
// however long the report.
namespace qel_package::detail {

// Chunks of words handed from the thread that fills them to the thread that reads them, and
// back.
class WordChunks {
 public:
  static constexpr std::size_t CHUNK_WORDS = std::size_t{1} << 14;
  static constexpr std::size_t CHUNKS = 6;

  WordChunks();

  // The filler's first chunk.
  std::uint64_t* first();
  // Hands over the words filled at the front of chunk and returns the next chunk to fill. Throws
  // Abandoned once the reader has given up.
  std::uint64_t* pass(std::uint64_t* chunk, std::size_t words);
  // Hands over the last words: the reader reads them and stops.
  void close(std::uint64_t* chunk, std::size_t words);
  // Either side gives up: the other stops as soon as it next passes or asks for words.
  void abandon();

  // The reader is done with words it was given.
  void give_back(std::span<const std::uint64_t> done);
  // Whether next would return at once.
  bool ready();
  // The reader's next words, or nothing when the filler has closed and every chunk is read.
  // Throws Abandoned when either side has given up.
  struct Abandoned {};
  std::span<const std::uint64_t> next();

 private:
  std::vector<std::unique_ptr<std::uint64_t[]>> storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::span<const std::uint64_t>> full_;
  std::vector<std::uint64_t*> free_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// A text travels as one word, its size in the top 16 bits over its address, when the address
// fits below them and the size is less than LONG_TEXT; otherwise as LONG_TEXT in the top bits,
// then the address and the size. Fewer words cost the walk less.
inline constexpr unsigned TEXT_SIZE_SHIFT = 48;
inline constexpr std::uint64_t LONG_TEXT = 0xFFFF;

// The sink that writes each call's arguments as words, and leaves the texts' check to the
// replay.
class RelayedCalls {
 public:
  static constexpr bool CHECKS_TEXTS = true;

  explicit RelayedCalls(WordChunks& chunks)
      : chunks_(chunks),
        chunk_(chunks.first()),
        at_(chunk_),
        end_(chunk_ + WordChunks::CHUNK_WORDS) {}

  void report(std::uint64_t clock_hz, std::size_t tiles) {
    put(clock_hz);
    put(tiles);
  }
  void tile(std::uint32_t physical_tile, std::size_t samples) {
    put(physical_tile);
    put(samples);
  }
  void sample(std::uint32_t start_cycle, std::uint32_t end_cycle) {
    put(pair(start_cycle, end_cycle));
  }
  void step(std::uint32_t local_index, std::uint32_t phase, std::uint32_t epoch,
            std::uint32_t exchange_event_cycles) {
    put(pair(local_index, phase));
    put(pair(epoch, exchange_event_cycles));
  }
  void operation(std::string_view text) { put_text(text); }
  void kind(profile::StepKind kind) { put(static_cast<std::uint64_t>(kind)); }
  void kernel(std::string_view text) { put_text(text); }
  void metadata(std::size_t count) { put(count); }
  void metadata_entry(std::string_view name, std::string_view value) {
    put_text(name);
    put_text(value);
  }
  void exchange_activities(std::size_t count) { put(count); }
  void exchange_activity(const profile::ProfileExchangeActivity& activity) {
    put(pair(activity.fanout,
             (activity.paired ? 1u : 0u) | static_cast<std::uint32_t>(activity.kind) << 1));
    put(pair(activity.start_cycle, activity.end_cycle));
  }
  void end_step() {}

  // Hands over the words put so far, once the walk is over or has failed.
  void close() { chunks_.close(chunk_, static_cast<std::size_t>(at_ - chunk_)); }

 private:
  static std::uint64_t pair(std::uint32_t low, std::uint32_t high) {
    return low | std::uint64_t{high} << 32;
  }
  void put(std::uint64_t word) {
    if (at_ == end_) [[unlikely]] {
      pass();
    }
    *at_++ = word;
  }
  // Out of line, so that put stays small enough to inline everywhere.
  [[gnu::noinline]] void pass() {
    chunk_ = chunks_.pass(chunk_, WordChunks::CHUNK_WORDS);
    at_ = chunk_;
    end_ = chunk_ + WordChunks::CHUNK_WORDS;
  }
  void put_text(std::string_view text) {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(text.data());
    if (address >> TEXT_SIZE_SHIFT == 0 && text.size() < LONG_TEXT) [[likely]] {
      put(address | std::uint64_t{text.size()} << TEXT_SIZE_SHIFT);
      return;
    }
    put(LONG_TEXT << TEXT_SIZE_SHIFT);
    put(address);
    put(text.size());
  }

  WordChunks& chunks_;
  std::uint64_t* chunk_;
  std::uint64_t* at_;
  std::uint64_t* end_;
};

// A sink that has work of its own to do while it waits for the walk: work_in_spare_time does a
// piece of it, and says whether there was any.
template <class Sink>
concept HasSpareWork = requires(Sink& sink) {
  { sink.work_in_spare_time() } -> std::same_as<bool>;
};

// Reads the calls back, in the order a report's walk makes them, and makes them on a sink,
// each text once it has passed the check the walk left out: the first text that fails is the
// error. Throws Abandoned when the words end first, as those of a walk that failed do.
template <class Sink>
class CallReplay {
 public:
  CallReplay(WordChunks& chunks, Sink& sink) : chunks_(chunks), sink_(sink) {}

  [[nodiscard]] Status run() {
    try {
      replay();
    } catch (const TextFailed&) {
      return std::move(text_failure_);
    }
    return {};
  }

 private:
  struct TextFailed {};

  void replay() {
    const std::uint64_t clock_hz = take();
    const std::uint64_t tiles = take();
    sink_.report(clock_hz, tiles);
    for (std::uint64_t tile = 0; tile < tiles; ++tile) {
      const auto physical_tile = static_cast<std::uint32_t>(take());
      const std::uint64_t samples = take();
      sink_.tile(physical_tile, samples);
      for (std::uint64_t sample = 0; sample < samples; ++sample) {
        replay_sample();
      }
    }
  }

  void replay_sample() {
    std::uint64_t word = take();
    sink_.sample(low(word), high(word));
    word = take();
    const std::uint64_t more = take();
    sink_.step(low(word), high(word), low(more), high(more));
    sink_.operation(take_text());
    sink_.kind(static_cast<profile::StepKind>(take()));
    sink_.kernel(take_text());
    const std::uint64_t entries = take();
    sink_.metadata(entries);
    for (std::uint64_t entry = 0; entry < entries; ++entry) {
      const std::string_view name = take_text();
      sink_.metadata_entry(name, take_text());
    }
    const std::uint64_t activities = take();
    sink_.exchange_activities(activities);
    for (std::uint64_t activity = 0; activity < activities; ++activity) {
      word = take();
      const std::uint64_t cycles = take();
      sink_.exchange_activity({.fanout = static_cast<std::uint16_t>(low(word)),
                               .paired = (high(word) & 1) != 0,
                               .kind = static_cast<profile::ExchangeActivityKind>(high(word) >> 1),
                               .start_cycle = low(cycles),
                               .end_cycle = high(cycles)});
    }
    sink_.end_step();
  }

  static std::uint32_t low(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
  static std::uint32_t high(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

  std::uint64_t take() {
    if (at_ == words_.size()) [[unlikely]] {
      next();
    }
    return words_[at_++];
  }
  // Out of line, as pass is. Only a walk that failed ends before the calls do.
  [[gnu::noinline]] void next() {
    if (words_.data() != nullptr) {
      chunks_.give_back(words_);
    }
    if constexpr (HasSpareWork<Sink>) {
      while (!chunks_.ready() && sink_.work_in_spare_time()) {
      }
    }
    words_ = chunks_.next();
    at_ = 0;
    if (words_.empty()) {
      throw WordChunks::Abandoned{};
    }
  }
  std::string_view take_text() {
    std::uint64_t address = take();
    std::uint64_t size = address >> TEXT_SIZE_SHIFT;
    address &= (std::uint64_t{1} << TEXT_SIZE_SHIFT) - 1;
    if (size == LONG_TEXT) [[unlikely]] {
      address = take();
      size = take();
    }
    const std::string_view text(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address)),
                                size);
    if (Status checked = check_utf8(text); !checked) [[unlikely]] {
      text_failure_ = std::move(checked);
      throw TextFailed{};
    }
    return text;
  }

  WordChunks& chunks_;
  Sink& sink_;
  Status text_failure_;
  std::span<const std::uint64_t> words_;
  std::size_t at_ = 0;
};

// Starts a thread that runs run(argument); throws std::system_error when none can start. A
// function and a pointer rather than a lambda: the state of a thread made for a type of a
// template here would be exported by the shared library.
std::jthread start_thread(void (*run)(void*), void* argument);

// Runs a walk on this thread with its sink on another, started here, or on this thread too
// when no thread can start. The sink's texts are views into the walked message, which must
// outlive the relay: run or destroy it before the message goes.
template <class Sink>
class SinkRelay {
 public:
  explicit SinkRelay(Sink& sink) : sink_(sink) {
    try {
      replay_ = start_thread(&SinkRelay::replay, this);
    } catch (const std::system_error&) {
      // No thread to spare: the walk feeds the sink itself.
    }
  }
  SinkRelay(const SinkRelay&) = delete;
  SinkRelay& operator=(const SinkRelay&) = delete;
  ~SinkRelay() {
    if (replay_.joinable()) {
      chunks_.abandon();
    }
  }

  // Runs walk(sink) with the sink on the other thread and returns once that thread is done.
  // The first error in the walk's order wins: when the walk fails, the calls it made before
  // are replayed all the same, since one of their texts may fail first. What the other thread
  // throws is thrown here.
  template <class Walk>
  [[nodiscard]] Status run(Walk&& walk) {
    if (!replay_.joinable()) {
      return walk(sink_);
    }
    RelayedCalls calls(chunks_);
    Status walked;
    std::exception_ptr thrown;
    try {
      walked = walk(calls);
    } catch (const WordChunks::Abandoned&) {
      // The replay has failed: its failure is the result.
    } catch (...) {
      thrown = std::current_exception();
    }
    calls.close();
    replay_.join();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    QEL_TRY(std::move(replayed_));
    if (thrown) {
      std::rethrow_exception(thrown);
    }
    return walked;
  }

 private:
  static void replay(void* relay) { static_cast<SinkRelay*>(relay)->replay_calls(); }
  void replay_calls() {
    try {
      replayed_ = CallReplay<Sink>(chunks_, sink_).run();
    } catch (const WordChunks::Abandoned&) {
    } catch (...) {
      failure_ = std::current_exception();
    }
    if (!replayed_ || failure_) {
      chunks_.abandon();
    }
  }

  Sink& sink_;
  WordChunks chunks_;
  Status replayed_;
  std::exception_ptr failure_;
  std::jthread replay_;
};

}  // namespace qel_package::detail
