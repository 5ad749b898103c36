#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

// Every file the tool touches, standard input and output included, goes through these
// functions. The file name "-" stands for standard input where a file is read and for
// standard output where one is written.
namespace qelpkg {

inline constexpr std::string_view STANDARD_STREAM = "-";

// The bytes of an input: a regular file is mapped, any other input is read into memory. A
// mapped file is watched while the Input lives: when another process changes it meanwhile,
// the program stops with "qelpkg: FILE: the file changed while it was being read" and the
// status of bad input, and an output file being written stays as it was.
class Input {
 public:
  static Input mapped(void* address, std::size_t size, int watch);
  static Input read(std::vector<std::uint8_t> bytes, bool whole);

  Input(Input&& other) noexcept;
  Input& operator=(Input&& other) = delete;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // Whether bytes() holds the whole file; a stream is read only as far as needed.
  bool whole() const { return whole_; }

 private:
  Input() = default;

  std::span<const std::uint8_t> bytes_;
  void* mapping_ = nullptr;
  std::vector<std::uint8_t> read_;
  bool whole_ = true;
  int watch_ = -1;
};

// How a command goes through a mapped message.
enum class Access {
  Sparse,  // its structure and a few byte lists: only the pages touched are read
  Whole,   // every byte, front to back
};

// A package or a report. A regular file is mapped whole, and the readers touch only the
// message at its front; from any other input exactly the bytes that the framing of that
// message claims are read, so a stream is never read to its end.
Outcome<Input> read_message_input(const std::string& path, Access access);

// Every byte of a JSON text or of a package with what follows it. A regular file is mapped
// and goes through as access says.
Outcome<Input> read_whole_input(const std::string& path, Access access = Access::Whole);

// A run's output, of which only the first limit bytes matter: a regular file is mapped, and
// only the pages touched are read; from any other input (a pipe, /dev/zero) at most limit
// bytes are read.
Outcome<Input> read_input_prefix(const std::string& path, std::uint64_t limit);

// Writes bytes to path, or to standard output for "-". A regular file (or a new one) is
// replaced only once the bytes are complete: they go to a temporary file beside it, which is
// renamed into place, so the target is either as it was or complete, whatever signal arrives.
// The target keeps its mode; a symbolic link is written through. A device or FIFO is written
// in place.
Outcome<void> write_output(const std::string& path, std::span<const std::uint8_t> bytes);

// Text for standard output, gathered and written in large blocks. A full disk or a closed
// pipe is reported rather than lost.
class StdoutWriter {
 public:
  void append(std::string_view text);
  Outcome<void> finish();

 private:
  std::string buffer_;
  int error_ = 0;
};

// Writes text to standard output and flushes it.
Outcome<void> write_stdout(std::string_view text);

// Writes a message to standard error. It never fails: when standard error is closed or full
// there is no one left to tell.
void write_stderr(std::string_view text) noexcept;

// Removes the temporary file of an output that is being written when SIGINT, SIGTERM, SIGHUP
// or SIGXFSZ arrives, then lets the signal end the program. Called once at start.
void install_signal_cleanup();

// Watches the mapped inputs (see Input) for the whole run: on SIGBUS in a mapping and on a
// timer of CPU time. Called once at start.
void install_input_guard();

// For an error of the Cap'n Proto layer that escaped a view: a view over checked bytes fails
// so only when they changed under it. Stops the program as for a changed input, naming the
// input mapped last; returns when none was.
void stop_for_changed_input();

}  // namespace qelpkg
