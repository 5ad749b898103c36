#include "file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>

#include <fmt/format.h>

#include <qel_package/message_framing.hpp>

#include "terminal_text.hpp"

namespace qelpkg {
namespace {

tl::unexpected<Failure> os_failure(const std::string& path, std::string_view action, int error) {
  return tl::unexpected(Failure{path, std::string(action) + ": " + std::strerror(error)});
}

// Closes the descriptor when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ > STDERR_FILENO) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes all of bytes, retrying short writes; 0 or the errno of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

// Reads into bytes from its current size until it holds limit bytes or the input ends. Grows
// only as far as data arrives, so a stream that claims much and sends little costs little.
int read_up_to(int fd, std::vector<std::uint8_t>& bytes, std::uint64_t limit, bool& ended) {
  constexpr std::size_t CHUNK = 64 * 1024;
  while (bytes.size() < limit) {
    const std::size_t size = bytes.size();
    const std::uint64_t room = std::min<std::uint64_t>(limit - size, std::max(size, CHUNK));
    bytes.resize(size + room);
    ssize_t got;
    do {
      got = ::read(fd, bytes.data() + size, room);
    } while (got < 0 && errno == EINTR);
    bytes.resize(size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      return errno;
    }
    if (got == 0) {
      ended = true;
      return 0;
    }
  }
  return 0;
}

// The temporary file of the output being written, for the signal handlers. Signals are
// blocked while it changes.
char cleanup_path[PATH_MAX];
volatile sig_atomic_t cleanup_armed = 0;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

extern "C" void remove_temporary_and_die(int signal) {
  if (cleanup_armed) {
    ::unlink(cleanup_path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Blocks the cleanup signals and the timer of the input checks for its lifetime, so that no
// handler sees a half-set temporary path or a half-registered input.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : CLEANUP_SIGNALS) {
      sigaddset(&set, signal);
    }
    sigaddset(&set, SIGPROF);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// SECURITY: another process may truncate or rewrite a file while it is mapped here. A read
// past a truncated end raises SIGBUS, and rewritten bytes break what a view checked when it
// opened: a list may then claim far more elements than the file holds, and a walk over it
// would not end. So each mapped input is watched while it is open, by inotify (every write,
// however soon after the open) and by its size and modification time (where inotify is not
// to be had), and the program stops once one has changed: on SIGBUS in its mapping, every
// 100 ms of CPU time, before each block of standard output, before an output file is renamed
// into place and when the input is closed. A file replaced by a rename is not changed: the
// mapping keeps the bytes it had.
struct WatchedInput {
  volatile sig_atomic_t used;
  volatile sig_atomic_t changed;
  int fd;
  int watch;  // the inotify watch, or -1
  const std::uint8_t* begin;
  std::size_t length;  // of the mapping, whole pages
  struct stat identity;
  std::string message;  // "qelpkg: FILE: ...\n"
};

// A command maps at most two inputs at a time.
WatchedInput watched_inputs[4];
int inotify_fd = -1;
// The message of the input mapped last, for a failure that cannot tell which input changed.
std::string last_watched_message;

constexpr std::string_view CHANGED_INPUT = "the file changed while it was being read";
constexpr itimerval CHECK_INTERVAL{.it_interval = {0, 100'000}, .it_value = {0, 100'000}};

// Removes the temporary output, writes the message and ends the program with the status of
// bad input. Async-signal safe.
[[noreturn]] void stop_reading(std::string_view message) {
  if (cleanup_armed) {
    ::unlink(cleanup_path);
  }
  static_cast<void>(write_all(
      STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()}));
  ::_exit(EXIT_FAILURE);
}

// Of one open file: a write or a truncation changes its modification time.
bool same_contents(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Marks the inputs that inotify saw written. Async-signal safe.
void take_inotify_events() {
  if (inotify_fd < 0) {
    return;
  }
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(inotify_fd, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      for (WatchedInput& input : watched_inputs) {
        if (input.used && input.watch == event.wd && (event.mask & IN_MODIFY) != 0) {
          input.changed = 1;
        }
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

// Stops the program when a watched input has changed. Async-signal safe.
void stop_if_inputs_changed() {
  const int saved_errno = errno;
  take_inotify_events();
  for (WatchedInput& input : watched_inputs) {
    struct stat now {};
    if (input.used &&
        (input.changed || ::fstat(input.fd, &now) != 0 || !same_contents(now, input.identity))) {
      stop_reading(input.message);
    }
  }
  errno = saved_errno;
}

extern "C" void check_inputs_on_tick(int) { stop_if_inputs_changed(); }

extern "C" void stop_on_bus_error(int signal, siginfo_t* info, void*) {
  // A fault in a mapped input means it was cut short; a signal that another process sent
  // (si_code <= 0) carries no address.
  if (info->si_code > 0) {
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    for (const WatchedInput& input : watched_inputs) {
      if (input.used && address >= input.begin && address < input.begin + input.length) {
        stop_reading(input.message);
      }
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Starts watching the regular file open on fd and takes its identity, which the mapping then
// follows; -1 when every slot is taken.
int watch_input(const std::string& path, int fd) {
  SignalsBlocked blocked;
  const auto slot = std::find_if(std::begin(watched_inputs), std::end(watched_inputs),
                                 [](const WatchedInput& input) { return !input.used; });
  if (slot == std::end(watched_inputs)) {
    return -1;
  }
  WatchedInput& input = *slot;
  input.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (input.fd < 0) {
    return -1;
  }
  if (inotify_fd < 0) {
    inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  // The descriptor's own file, whatever has become of its name since it was opened. The
  // identity is taken once the watch is in place, so that no write falls between the two.
  const std::string self = "/proc/self/fd/" + std::to_string(input.fd);
  input.watch = inotify_fd < 0 ? -1 : ::inotify_add_watch(inotify_fd, self.c_str(), IN_MODIFY);
  if (::fstat(input.fd, &input.identity) != 0) {
    input.identity = {};
  }
  input.changed = 0;
  input.begin = nullptr;
  input.length = 0;
  input.message = fmt::format("qelpkg: {}: {}\n", printable(path), CHANGED_INPUT);
  last_watched_message = input.message;
  input.used = 1;
  return static_cast<int>(slot - std::begin(watched_inputs));
}

void watch_mapping(int slot, const void* begin, std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  SignalsBlocked blocked;
  watched_inputs[slot].begin = static_cast<const std::uint8_t*>(begin);
  watched_inputs[slot].length = (size + page - 1) / page * page;
}

void unwatch_input(int slot) {
  SignalsBlocked blocked;
  WatchedInput& input = watched_inputs[slot];
  input.used = 0;
  // Two inputs of the same file share one watch.
  const bool shared = std::any_of(
      std::begin(watched_inputs), std::end(watched_inputs),
      [&](const WatchedInput& other) { return other.used && other.watch == input.watch; });
  if (input.watch >= 0 && !shared) {
    ::inotify_rm_watch(inotify_fd, input.watch);
  }
  ::close(input.fd);
}

struct Opened {
  Descriptor fd;
  struct stat status;
};

Outcome<Opened> open_input(const std::string& path) {
  Descriptor fd(path == STANDARD_STREAM ? STDIN_FILENO
                                        : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return os_failure(path, "cannot open", errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return os_failure(path, "cannot read", errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return os_failure(path, "cannot read", EISDIR);
  }
  return Opened{std::move(fd), status};
}

// Maps a regular file, watched from slot while the input is open; nothing is read until the
// pages are touched.
Outcome<Input> map_file(const std::string& path, const Opened& opened, int slot, Access access) {
  const auto size = static_cast<std::size_t>(watched_inputs[slot].identity.st_size);
  if (size == 0) {
    unwatch_input(slot);
    return Input::read({}, true);
  }
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, opened.fd.get(), 0);
  if (address == MAP_FAILED) {
    const int error = errno;
    unwatch_input(slot);
    return os_failure(path, "cannot read", error);
  }
  watch_mapping(slot, address, size);
  if (access == Access::Sparse) {
    // Otherwise each page fault reads far around the page, and a package's metadata, spread
    // between the segments' data, would read the whole file.
    ::madvise(address, size, MADV_RANDOM);
  }
  return Input::mapped(address, size, slot);
}

// Reads the message at the front of the input when framed, otherwise the input up to limit.
Outcome<Input> read_stream(const std::string& path, const Opened& opened, bool framed,
                           std::uint64_t limit) {
  std::vector<std::uint8_t> bytes;
  bool ended = false;
  try {
    if (framed) {
      // Each round learns more of the framing; it ends once the message is complete.
      for (std::uint64_t needed = qel_package::framed_message_bytes(bytes);
           bytes.size() < needed && !ended; needed = qel_package::framed_message_bytes(bytes)) {
        if (const int error = read_up_to(opened.fd.get(), bytes, needed, ended); error != 0) {
          return os_failure(path, "cannot read", error);
        }
      }
    } else if (const int error = read_up_to(opened.fd.get(), bytes, limit, ended); error != 0) {
      return os_failure(path, "cannot read", error);
    }
  } catch (const std::bad_alloc&) {
    return os_failure(path, "cannot read", ENOMEM);
  }
  return Input::read(std::move(bytes), ended);
}

// A regular file is mapped whole, any other input read; a file that cannot be watched
// (every slot taken, no descriptor left) is read too.
Outcome<Input> read_input(const std::string& path, bool framed, std::uint64_t limit,
                          Access access) {
  auto opened = open_input(path);
  if (!opened) {
    return tl::unexpected(std::move(opened).error());
  }
  if (S_ISREG(opened->status.st_mode)) {
    if (const int slot = watch_input(path, opened->fd.get()); slot >= 0) {
      return map_file(path, *opened, slot, access);
    }
  }
  return read_stream(path, *opened, framed, limit);
}

// Where the bytes for path finally go: path itself, or the file a symbolic link leads to, so
// that the link stays a link.
Outcome<std::string> final_target(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return path;
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return os_failure(path, "cannot follow symbolic link", errno);
  }
  return std::string(resolved);
}

// The mode of a new file, as for any file the user creates.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

Outcome<void> replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto target = final_target(path);
  if (!target) {
    return tl::unexpected(target.error());
  }
  struct stat existing {};
  const bool exists = ::stat(target->c_str(), &existing) == 0;
  const std::filesystem::path directory = std::filesystem::path(*target).parent_path();
  // A short name, so that it fits wherever the target's name fits.
  const std::string temporary =
      (directory.empty() ? std::filesystem::path(".qelpkg-XXXXXX") : directory / ".qelpkg-XXXXXX")
          .string();
  if (temporary.size() >= sizeof cleanup_path) {
    return os_failure(path, "cannot create", ENAMETOOLONG);
  }
  int fd;
  {
    SignalsBlocked blocked;
    std::memcpy(cleanup_path, temporary.c_str(), temporary.size() + 1);
    fd = ::mkostemp(cleanup_path, O_CLOEXEC);
    if (fd < 0) {
      return os_failure(path, "cannot create", errno);
    }
    cleanup_armed = 1;
  }
  Descriptor file(fd);
  int error = 0;
  if (::fchmod(file.get(), exists ? existing.st_mode & 07777 : new_file_mode()) != 0) {
    error = errno;
  }
  if (exists && error == 0) {
    // Keeping the owner needs privileges a user seldom has; the mode is what matters.
    static_cast<void>(::fchown(file.get(), existing.st_uid, existing.st_gid));
  }
  if (error == 0) {
    error = write_all(file.get(), bytes);
  }
  if (error == 0 && ::fsync(file.get()) != 0) {
    error = errno;
  }
  if (error == 0 && ::close(file.release()) != 0) {
    error = errno;
  }
  SignalsBlocked blocked;
  if (error == 0) {
    stop_if_inputs_changed();
  }
  if (error == 0 && ::rename(cleanup_path, target->c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(cleanup_path);
  }
  cleanup_armed = 0;
  if (error != 0) {
    return os_failure(path, "cannot write", error);
  }
  return {};
}

// A device, a FIFO or standard output takes the bytes as they come.
Outcome<void> write_in_place(const std::string& path, int fd, std::span<const std::uint8_t> bytes) {
  stop_if_inputs_changed();
  if (const int error = write_all(fd, bytes); error != 0) {
    return os_failure(path, "cannot write", error);
  }
  return {};
}

}  // namespace

Input Input::mapped(void* address, std::size_t size, int watch) {
  Input input;
  input.mapping_ = address;
  input.watch_ = watch;
  input.bytes_ = {static_cast<const std::uint8_t*>(address), size};
  return input;
}

Input Input::read(std::vector<std::uint8_t> bytes, bool whole) {
  Input input;
  input.read_ = std::move(bytes);
  input.bytes_ = input.read_;
  input.whole_ = whole;
  return input;
}

Input::Input(Input&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      mapping_(std::exchange(other.mapping_, nullptr)),
      read_(std::move(other.read_)),
      whole_(other.whole_),
      watch_(std::exchange(other.watch_, -1)) {
  if (mapping_ == nullptr) {
    bytes_ = read_;
  }
}

Input::~Input() {
  if (watch_ >= 0) {
    // Whatever the command made of the bytes, it is void if they changed meanwhile.
    stop_if_inputs_changed();
    unwatch_input(watch_);
  }
  if (mapping_ != nullptr) {
    ::munmap(mapping_, bytes_.size());
  }
}

Outcome<Input> read_message_input(const std::string& path, Access access) {
  return read_input(path, true, UINT64_MAX, access);
}

Outcome<Input> read_whole_input(const std::string& path, Access access) {
  return read_input(path, false, UINT64_MAX, access);
}

Outcome<Input> read_input_prefix(const std::string& path, std::uint64_t limit) {
  return read_input(path, false, limit, Access::Sparse);
}

Outcome<void> write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path == STANDARD_STREAM) {
    return write_in_place("stdout", STDOUT_FILENO, bytes);
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) {
      return os_failure(path, "cannot write", EISDIR);
    }
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
      return os_failure(path, "cannot open", errno);
    }
    return write_in_place(path, fd.get(), bytes);
  }
  return replace_file(path, bytes);
}

void StdoutWriter::append(std::string_view text) {
  constexpr std::size_t BLOCK = 1 << 20;
  // Once writing failed, the rest is not kept: it would only grow.
  if (error_ != 0) {
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= BLOCK) {
    stop_if_inputs_changed();
    error_ = write_all(STDOUT_FILENO,
                       {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
    buffer_.clear();
  }
}

Outcome<void> StdoutWriter::finish() {
  if (error_ == 0) {
    stop_if_inputs_changed();
    error_ = write_all(STDOUT_FILENO,
                       {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
  }
  buffer_.clear();
  if (error_ != 0) {
    return os_failure("stdout", "cannot write", error_);
  }
  return {};
}

Outcome<void> write_stdout(std::string_view text) {
  StdoutWriter out;
  out.append(text);
  return out.finish();
}

void write_stderr(std::string_view text) noexcept {
  static_cast<void>(
      write_all(STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

void install_signal_cleanup() {
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_die;
  sigemptyset(&action.sa_mask);
  for (const int signal : CLEANUP_SIGNALS) {
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

void install_input_guard() {
  struct sigaction bus {};
  bus.sa_sigaction = stop_on_bus_error;
  bus.sa_flags = SA_SIGINFO;
  sigemptyset(&bus.sa_mask);
  ::sigaction(SIGBUS, &bus, nullptr);
  struct sigaction tick {};
  tick.sa_handler = check_inputs_on_tick;
  tick.sa_flags = SA_RESTART;
  sigemptyset(&tick.sa_mask);
  ::sigaction(SIGPROF, &tick, nullptr);
  ::setitimer(ITIMER_PROF, &CHECK_INTERVAL, nullptr);
}

void stop_for_changed_input() {
  stop_if_inputs_changed();
  if (!last_watched_message.empty()) {
    stop_reading(last_watched_message);
  }
}

}  // namespace qelpkg
