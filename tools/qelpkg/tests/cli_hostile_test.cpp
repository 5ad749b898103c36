// qelpkg against hostile files, the operating system and the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <capnp/any.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <qel_package/application.capnp.h>
#include <qel_package/profile.capnp.h>
#include <qel_package/constants.hpp>

#include "cli_fixture.hpp"

namespace qelpkg_cli {
namespace {

using Json = nlohmann::json;

constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// A data limit in KiB, to show that something is not held in memory. Under AddressSanitizer
// there is none: its shadow memory counts as data.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

std::string limit_data(std::uint64_t kib) {
  return ADDRESS_SANITIZER ? "" : "ulimit -d " + std::to_string(kib) + "; ";
}

// 1 GiB: a file is not read into memory.
const std::string LIMIT_DATA = limit_data(1 << 20);

// The fixture with 32 more tiles, each a full segment of 600 KiB, so that packing it takes
// a while and writes a file of about 19 MiB.
Json large_package() {
  Json package = Json::parse(read_text(FIXTURES / "full_package.json"));
  const std::string data(2 * 600 * 1024, 'a');
  for (std::uint32_t tile = 100; tile < 132; ++tile) {
    package["tiles"].push_back({{"physical_tile", tile},
                                {"entry_point", 0x4c000},
                                {"command_address", 0},
                                {"diagnostic_address", 0},
                                {"segments", Json::array({{{"address", 0x4c000},
                                                           {"memory_size", 600 * 1024},
                                                           {"data", data},
                                                           {"flags", 0}}})}});
  }
  return package;
}

// The run output of the fixture: "y" first, then the counters of tile 17 and of tile 0.
std::vector<std::uint8_t> run_output() {
  std::vector<std::uint8_t> output(36, 0xEE);
  const std::uint32_t counters[] = {10, 30, 70, 100, 200, 300};
  for (std::size_t k = 0; k < 6; ++k) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      output[12 + 4 * k + byte] = static_cast<std::uint8_t>(counters[k] >> (8 * byte));
    }
  }
  return output;
}

TEST_F(Cli, ErrorsWithStandardErrorClosedOrFull) {
  const std::vector<std::pair<std::string, int>> cases{
      {"{qelpkg} info missing.qel 2>&-", 1},
      {"{qelpkg} info missing.qel 2>/dev/full", 1},
      {"{qelpkg} validate 2>&-", 2},
      {"{qelpkg} image x --tile 017 -o y 2>/dev/full", 2},
  };
  for (const auto& [line, status] : cases) {
    SCOPED_TRACE(line);
    const Outcome run = shell(line);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(Cli, OnlyTheMessageIsRead) {
  pack_fixture();
  const std::vector<std::uint8_t> package = read_bytes(path("app.qel"));
  // A package followed by 2 GiB, and 20 GiB of nothing; both sparse.
  fs::copy_file(path("app.qel"), path("tail.qel"));
  fs::resize_file(path("tail.qel"), package.size() + 2 * GIB);
  write_bytes(path("sparse.qel"), {});
  fs::resize_file(path("sparse.qel"), 20 * GIB);

  const Outcome validate =
      shell(LIMIT_DATA + "{qelpkg} validate app.qel /dev/zero sparse.qel tail.qel");
  EXPECT_EQ(validate.status, 1);
  EXPECT_EQ(validate.out,
            "app.qel: ok\n"
            "/dev/zero: not a well-formed message: Message did not contain a root pointer.\n"
            "sparse.qel: not a well-formed message: Message did not contain a root pointer.\n"
            "tail.qel: ok\n");
  EXPECT_EQ(validate.err, "");

  const Outcome info = shell(LIMIT_DATA + "{qelpkg} info tail.qel --json");
  EXPECT_EQ(info.status, 0) << info.err;
  const Json summary = Json::parse(info.out);
  EXPECT_EQ(summary["message_bytes"], package.size());
  EXPECT_EQ(summary["bytes_after_message"], 2 * GIB);
}

TEST_F(Cli, StreamsAreReadAsFarAsTheFramingSays) {
  pack_fixture();
  const std::string dump = qelpkg({"dump", "app.qel"}).out;
  // Two packages in one stream: each command takes exactly one.
  const Outcome two =
      shell("cat app.qel app.qel | { {qelpkg} dump - >first.json && {qelpkg} validate - -; }");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out,
            "-: ok\n"
            "-: not a well-formed message: message of 0 bytes ends before its segment count\n");
  EXPECT_EQ(read_text(path("first.json")), dump);

  const Outcome cut = shell("head -c 100 app.qel | {qelpkg} validate -");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out,
            "-: not a well-formed message: message claims 221 words of segments but only 11 "
            "follow its segment table\n");

  const Outcome repack = shell("{qelpkg} dump app.qel | {qelpkg} pack - -o - >again.qel");
  EXPECT_EQ(repack.status, 0) << repack.err;
  EXPECT_EQ(read_bytes(path("again.qel")), read_bytes(path("app.qel")));
}

// Every numeric option of every command takes unsigned decimal only, within its range; the
// option is checked before any file is opened.
TEST_F(Cli, OptionNumbersAreStrictDecimal) {
  struct Option {
    std::vector<std::string> command;  // the command line, VALUE standing for the number
    std::string usage;                 // the command's words in its usage line
    const char* maximum;
    const char* minimum;  // the smallest value taken, when it is not 0
  };
  const std::vector<Option> options{
      {{"image", "app.qel", "--tile", "VALUE", "-o", "x"}, "image", "4294967295", nullptr},
      {{"size", "app.qel", "--depth", "VALUE"}, "size", "18446744073709551615", "1"},
      {{"profile", "build", "app.qel", "run.out", "--clock-hz", "VALUE", "-o", "r"},
       "profile build",
       "18446744073709551615",
       "1"},
      {{"profile", "show", "r", "--top", "VALUE"}, "profile show", "18446744073709551615", "1"},
      {{"profile", "show", "r", "--tile", "VALUE"}, "profile show", "4294967295", nullptr},
      {{"profile", "diff", "r", "s", "--top", "VALUE"},
       "profile diff",
       "18446744073709551615",
       "1"},
  };
  for (const Option& option : options) {
    const auto value_at = std::find(option.command.begin(), option.command.end(), "VALUE");
    const std::string name = *std::prev(value_at);
    const std::vector<std::pair<std::string, std::string>> values{
        {"010", "has a leading zero; write the number in decimal without it"},
        {"0x11", "is not an unsigned decimal number"},
        {"-1", "is not an unsigned decimal number"},
        {"+5", "is not an unsigned decimal number"},
        {"1e3", "is not an unsigned decimal number"},
        {"18446744073709551616", std::string("is out of range: at most ") + option.maximum},
        {"", "is not an unsigned decimal number"},
    };
    std::vector<std::pair<std::string, std::string>> refused = values;
    if (option.minimum != nullptr) {
      refused.emplace_back("0", std::string("is out of range: at least ") + option.minimum);
    } else {
      refused.emplace_back("4294967296", std::string("is out of range: at most ") + option.maximum);
    }
    for (const auto& [value, why] : refused) {
      std::vector<std::string> arguments = option.command;
      arguments[value_at - option.command.begin()] = value;
      SCOPED_TRACE(testing::PrintToString(arguments));
      const Outcome run = qelpkg(arguments);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "qelpkg: " + name + ": \"" + value + "\" " + why + "\nRun 'qelpkg " +
                             option.usage + " --help' for usage.\n");
    }
  }
}

TEST_F(Cli, PackRefusesBytesAfterTheDocument) {
  const std::string fixture = read_text(FIXTURES / "full_package.json");
  const auto lines = std::count(fixture.begin(), fixture.end(), '\n');
  write_text(path("nul.json"), fixture + std::string("\0garbage", 8));
  write_text(path("second.json"), fixture + "{}");
  for (const char* name : {"nul.json", "second.json"}) {
    SCOPED_TRACE(name);
    const Outcome run = qelpkg({"pack", name, "-o", "app.qel"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qelpkg: " + std::string(name) + ": syntax error at line " +
                           std::to_string(lines + 1) + ", column 1: unexpected " +
                           (name == std::string("nul.json") ? "NUL byte" : "'{'") +
                           " after the document\n");
    EXPECT_FALSE(fs::exists(path("app.qel")));
  }
}

TEST_F(Cli, OutputsBehaveLikeFiles) {
  pack_fixture();
  const std::vector<std::uint8_t> package = read_bytes(path("app.qel"));
  const std::string json = (FIXTURES / "full_package.json").string();

  // The longest name a file may have: the temporary name must fit too.
  const std::string longest(255, 'n');
  EXPECT_EQ(qelpkg({"pack", json, "-o", longest}).status, 0);
  EXPECT_EQ(read_bytes(path(longest)), package);

  write_text(path("private.qel"), "old");
  fs::permissions(path("private.qel"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(qelpkg({"pack", json, "-o", "private.qel"}).status, 0);
  EXPECT_EQ(fs::status(path("private.qel")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_bytes(path("private.qel")), package);

  write_text(path("real.qel"), "old");
  fs::create_symlink("real.qel", path("link.qel"));
  EXPECT_EQ(qelpkg({"pack", json, "-o", "link.qel"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.qel")));
  EXPECT_EQ(read_bytes(path("real.qel")), package);

  fs::create_symlink("absent.qel", path("dangling.qel"));
  const Outcome dangling = qelpkg({"pack", json, "-o", "dangling.qel"});
  EXPECT_EQ(dangling.status, 1);
  EXPECT_EQ(dangling.err,
            "qelpkg: dangling.qel: cannot follow symbolic link: No such file or directory\n");

  // A FIFO is written in place, never replaced by a file.
  ASSERT_EQ(::mkfifo(path("image.fifo").c_str(), 0600), 0);
  const int reader = ::open(path("image.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome fifo = qelpkg({"image", "app.qel", "--tile", "17", "-o", "image.fifo"});
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  std::vector<std::uint8_t> image(64);
  const ssize_t got = ::read(reader, image.data(), image.size());
  ::close(reader);
  EXPECT_EQ(got, 16);
  EXPECT_TRUE(fs::is_fifo(path("image.fifo")));

  // "-": the image on standard output, its summary on standard error.
  const Outcome to_stdout = qelpkg({"image", "app.qel", "--tile", "17", "-o", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, std::string(1, '\xff') + std::string(15, '\0'));
  EXPECT_EQ(to_stdout.err, "tile 17: load base 0x4d000, 16 bytes\n");
}

TEST_F(Cli, SignalsLeaveNoTemporaryFile) {
  write_text(path("large.json"), large_package().dump());
  write_text(path("target.qel"), "old contents");
  const std::vector<std::string> before = entries();

  // Writing beyond the file size limit raises SIGXFSZ in the middle of the output.
  const Outcome limited = shell("ulimit -f 1024; {qelpkg} pack large.json -o target.qel");
  EXPECT_EQ(limited.status, 128 + SIGXFSZ);
  EXPECT_EQ(read_text(path("target.qel")), "old contents");
  EXPECT_EQ(entries(), before);

  // The other signals arrive once the temporary file is there, or whenever the program is
  // seen to run: at any moment, the target is whole and no temporary file stays.
  const std::string package = [&] {
    EXPECT_EQ(qelpkg({"pack", "large.json", "-o", "expected.qel"}).status, 0);
    std::string bytes = read_text(path("expected.qel"));
    fs::remove(path("expected.qel"));
    return bytes;
  }();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    SCOPED_TRACE(signal);
    write_text(path("target.qel"), "old contents");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::chdir(path("").c_str());
      ::execl(QELPKG_BINARY, "qelpkg", "pack", "large.json", "-o", "target.qel", nullptr);
      ::_exit(127);
    }
    while (entries().size() == before.size()) {
      if (::waitpid(child, nullptr, WNOHANG) != 0) {
        break;
      }
    }
    ::kill(child, signal);
    ::waitpid(child, nullptr, 0);
    const std::string target = read_text(path("target.qel"));
    EXPECT_TRUE(target == "old contents" || target == package);
    EXPECT_EQ(entries(), before);
  }
}

// Bytes of a message built by hand.
std::vector<std::uint8_t> bytes_of(capnp::MessageBuilder& message) {
  const auto words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  return {bytes.begin(), bytes.end()};
}

// A package with a sound header whose one segment lies below the tile memory, or, with another
// schema version, a package of another format.
std::vector<std::uint8_t> package_with_bad_segment(std::uint32_t schema_version) {
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<qel_package::application_capnp::Application>();
  root.setSchemaVersion(schema_version);
  root.setTarget("qel21");
  root.setTileMemoryBase(qel_package::TILE_MEMORY_BASE);
  root.setTileMemorySize(qel_package::TILE_MEMORY_SIZE);
  root.initTiles(1)[0].initSegments(1)[0].setMemorySize(8);
  return bytes_of(message);
}

// A report whose one step has a kind that the schema does not define.
std::vector<std::uint8_t> report_with_bad_step() {
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<qel_package::profile_capnp::Profile>();
  root.setSchemaVersion(5);
  root.initTiles(1)[0].initSamples(1)[0].initStep().setKind(
      static_cast<qel_package::profile_capnp::StepKind>(9));
  return bytes_of(message);
}

// Each file is told by its header: a package, even an invalid one, is refused where a report is
// expected, and the reverse; a package of another format and a JSON text are named as such.
TEST_F(Cli, RightKindOfFile) {
  pack_fixture();
  write_bytes(path("run.out"), run_output());
  ASSERT_EQ(
      qelpkg({"profile", "build", "app.qel", "run.out", "--clock-hz", "1000", "-o", "run.profile"})
          .status,
      0);
  write_bytes(path("bad.qel"), package_with_bad_segment(qel_package::SCHEMA_VERSION));
  write_bytes(path("older.qel"), package_with_bad_segment(qel_package::SCHEMA_VERSION - 1));
  write_bytes(path("bad.profile"), report_with_bad_step());
  fs::copy_file(FIXTURES / "full_package.json", path("app.json"));
  const std::string package = "holds an application package, not a cycle profile report";
  const std::string report = "holds a cycle profile report, not an application package";
  const std::string json =
      "app.json: holds JSON text, not an application package; build one from it with 'qelpkg "
      "pack app.json -o PACKAGE'";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"profile", "show", "app.qel"}, "app.qel: " + package},
      {{"profile", "trace", "app.qel", "-o", "trace.json"}, "app.qel: " + package},
      {{"profile", "view", "app.qel", "-o", "view.html"}, "app.qel: " + package},
      {{"profile", "view", "bad.qel", "-o", "view.html"}, "bad.qel: " + package},
      {{"profile", "view", "bad.profile", "-o", "view.html"},
       "bad.profile: enumeration value 9 is not defined by the schema"},
      {{"profile", "view", "run.out", "-o", "view.html"},
       "run.out: not a well-formed message: message claims 4008636143 segments, more than the "
       "512 accepted"},
      {{"profile", "show", "bad.qel"}, "bad.qel: " + package},
      {{"profile", "plot", "bad.qel", "-o", "plot.svg"}, "bad.qel: " + package},
      {{"profile", "diff", "run.profile", "bad.qel"}, "bad.qel: " + package},
      {{"info", "bad.qel"},
       "bad.qel: invalid segment on tile 0: address=0x0 end=0x8 memory_size=8 data_size=0 (at "
       "tiles[0].segments[0])"},
      {{"info", "older.qel"}, "older.qel: incompatible package header"},
      {{"info", "run.profile"}, "run.profile: " + report},
      {{"dump", "run.profile"}, "run.profile: " + report},
      {{"image", "run.profile", "--tile", "0", "-o", "image.bin"}, "run.profile: " + report},
      {{"info", "bad.profile"}, "bad.profile: " + report},
      {{"profile", "show", "bad.profile"},
       "bad.profile: enumeration value 9 is not defined by the schema"},
      {{"info", "app.json"}, json},
      {{"dump", "app.json"}, json},
      {{"image", "app.json", "--tile", "0", "-o", "image.bin"}, json},
      {{"profile", "build", "app.json", "run.out", "--clock-hz", "1000", "-o", "r.profile"}, json},
      {{"info", "run.out"},
       "run.out: not a well-formed message: message claims 4008636143 segments, more than the "
       "512 accepted"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome run = qelpkg(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qelpkg: " + message + "\n");
  }
  const Outcome validate = qelpkg({"validate", "run.profile", "run.out"});
  EXPECT_EQ(validate.out,
            "run.profile: " + report +
                "\nrun.out: not a well-formed message: message claims 4008636143 segments, more "
                "than the 512 accepted\n");
  EXPECT_FALSE(fs::exists(path("trace.json")));
  EXPECT_FALSE(fs::exists(path("plot.svg")));
  EXPECT_FALSE(fs::exists(path("image.bin")));
  EXPECT_FALSE(fs::exists(path("view.html")));
  EXPECT_FALSE(fs::exists(path("r.profile")));
}

TEST_F(Cli, ControlCharactersPrintEscaped) {
  Json package = Json::parse(read_text(FIXTURES / "full_package.json"));
  package["compiler_version"] = "1\x1b[2J";
  package["inputs"][0]["name"] = "x\x1b]0;title\x07";
  package["debug_symbols"][0]["name"] = "line\nbreak\u0085";
  package["profile_tiles"][0]["steps"][0]["operation"] = "op\x1b[31m";
  write_text(path("evil.json"), package.dump());
  ASSERT_EQ(qelpkg({"pack", "evil.json", "-o", "evil.qel"}).status, 0);
  write_bytes(path("run.out"), run_output());
  ASSERT_EQ(
      qelpkg({"profile", "build", "evil.qel", "run.out", "--clock-hz", "1000", "-o", "run.profile"})
          .status,
      0);

  const Outcome info = qelpkg({"info", "evil.qel"});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("compiler version: 1\\x1b[2J\n"), std::string::npos);
  EXPECT_NE(info.out.find("  x\\x1b]0;title\\x07: dtype u8"), std::string::npos);
  EXPECT_NE(info.out.find("  line\\nbreak\\u0085  0x4c000\n"), std::string::npos);
  const Outcome show = qelpkg({"profile", "show", "run.profile"});
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("op\\x1b[31m"), std::string::npos);
  for (const Outcome* run : {&info, &show}) {
    EXPECT_EQ(run->out.find('\x1b'), std::string::npos);
  }
  // JSON output stays exact.
  EXPECT_EQ(Json::parse(qelpkg({"dump", "evil.qel"}).out), package);

  // A file name in a message is escaped too.
  const Outcome missing = qelpkg({"info", "no\x1b[1mfile"});
  EXPECT_EQ(missing.err, "qelpkg: no\\x1b[1mfile: cannot open: No such file or directory\n");
}

// qelpkg running with its standard output on a pipe that the test reads at its own pace, and
// its standard error in stderr.txt. Each run here needs well under a second of CPU time; one
// that ran on would be ended by SIGXCPU after 30.
struct Running {
  pid_t pid;
  int out;
};

Running start(const fs::path& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "qelpkg");
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit cpu{.rlim_cur = 30, .rlim_max = 30};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::chdir(dir.c_str()) != 0 || err < 0 ||
        ::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::execv(QELPKG_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  return {pid, out[0]};
}

// Waits until the program has written something.
void await_output(const Running& running) {
  char byte;
  EXPECT_EQ(::read(running.out, &byte, 1), 1);
}

// Reads the rest of the output and waits for the program to end: its exit status, or 128 and
// the signal that ended it.
int finish(const Running& running) {
  char buffer[1 << 16];
  while (::read(running.out, buffer, sizeof buffer) > 0) {
  }
  ::close(running.out);
  int status = 0;
  EXPECT_EQ(::waitpid(running.pid, &status, 0), running.pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Opens a FIFO for writing once the running program opens it for reading: -1 if it ends
// first.
int open_when_read(const fs::path& fifo, const Running& running) {
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO || ::waitpid(running.pid, nullptr, WNOHANG) != 0) {
      return -1;
    }
    ::usleep(1000);
  }
}

// Writes bytes over the start of the file, as a writer that rewrites it in place does.
void rewrite_in_place(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Ways another process changes a file of size bytes under the program.
const std::vector<std::pair<std::string, std::function<void(const fs::path&, std::size_t)>>>&
changes() {
  static const std::vector<
      std::pair<std::string, std::function<void(const fs::path&, std::size_t)>>>
      all{
          {"cut to nothing", [](const fs::path& file, std::size_t) { fs::resize_file(file, 0); }},
          {"cut in half",
           [](const fs::path& file, std::size_t size) { fs::resize_file(file, size / 2); }},
          {"rewritten with zeros",
           [](const fs::path& file, std::size_t size) {
             rewrite_in_place(file, std::vector<std::uint8_t>(size, 0));
           }},
          {"rewritten with ones",
           [](const fs::path& file, std::size_t size) {
             rewrite_in_place(file, std::vector<std::uint8_t>(size, 0xFF));
           }},
          {"rewritten shifted by a word",
           [](const fs::path& file, std::size_t) {
             std::vector<std::uint8_t> bytes = read_bytes(file);
             std::rotate(bytes.begin(), bytes.begin() + 8, bytes.end());
             rewrite_in_place(file, bytes);
           }},
      };
  return all;
}

std::string changed(const std::string& file) {
  return "qelpkg: " + file + ": the file changed while it was being read\n";
}

// Output that cannot be written is not kept either: a dump to a full disk stops at its first
// block, with less memory than its JSON takes.
TEST_F(Cli, DumpToAFullDiskHoldsNothingBack) {
  write_text(path("large.json"), large_package().dump());
  ASSERT_EQ(qelpkg({"pack", "large.json", "-o", "large.qel"}).status, 0);
  const Outcome full = shell(limit_data(16 << 10) + "{qelpkg} dump large.qel >/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "qelpkg: stdout: cannot write: No space left on device\n");
}

// The output is read slowly: the package changes when dump has written its first bytes, so
// that it has read little of it.
TEST_F(Cli, DumpStopsWhenThePackageChanges) {
  write_text(path("large.json"), large_package().dump());
  ASSERT_EQ(qelpkg({"pack", "large.json", "-o", "original.qel"}).status, 0);
  const std::size_t size = fs::file_size(path("original.qel"));
  for (const auto& [name, change] : changes()) {
    SCOPED_TRACE(name);
    fs::copy_file(path("original.qel"), path("large.qel"), fs::copy_options::overwrite_existing);
    const Running dump = start(path(""), {"dump", "large.qel"});
    await_output(dump);
    change(path("large.qel"), size);
    EXPECT_EQ(finish(dump), 1);
    EXPECT_EQ(read_text(path("stderr.txt")), changed("large.qel"));
  }
}

// The run output is a FIFO: the package changes once profile build has opened its view and
// waits for the run output. The report file stays as it was, and no temporary file is left.
TEST_F(Cli, ProfileBuildStopsWhenThePackageChanges) {
  pack_fixture();
  const std::size_t size = fs::file_size(path("app.qel"));
  ASSERT_EQ(::mkfifo(path("run.out").c_str(), 0644), 0);
  write_text(path("run.profile"), "old contents");
  for (const auto& [name, change] : changes()) {
    SCOPED_TRACE(name);
    pack_fixture();
    const std::vector<std::string> before = entries();
    const Running build = start(path(""), {"profile", "build", "app.qel", "run.out", "--clock-hz",
                                           "1000", "-o", "run.profile"});
    const int output = open_when_read(path("run.out"), build);
    ASSERT_GE(output, 0);
    change(path("app.qel"), size);
    const std::vector<std::uint8_t> counters = run_output();
    EXPECT_EQ(::write(output, counters.data(), counters.size()),
              static_cast<ssize_t>(counters.size()));
    ::close(output);
    EXPECT_EQ(finish(build), 1);
    EXPECT_EQ(read_text(path("stderr.txt")), changed("app.qel"));
    EXPECT_EQ(read_text(path("run.profile")), "old contents");
    fs::remove(path("stderr.txt"));
    EXPECT_EQ(entries(), before);
  }
}

// A rewrite can make a list of zero-sized elements claim far more elements than the file
// holds: here 486,539,286 tiles in a report of a few hundred bytes. profile diff reads the
// new report from a FIFO, so the old one is rewritten once diff has opened it; the walk over
// its tiles, which writes nothing and would take minutes, stops all the same.
TEST_F(Cli, AListLongerThanTheFileStops) {
  pack_fixture();
  write_bytes(path("run.out"), run_output());
  ASSERT_EQ(
      qelpkg({"profile", "build", "app.qel", "run.out", "--clock-hz", "1000", "-o", "old.profile"})
          .status,
      0);
  const std::vector<std::uint8_t> report = read_bytes(path("old.profile"));
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<qel_package::profile_capnp::Profile>();
  root.setClockHz(1000);
  capnp::toAny(root).getPointerSection()[0].initAsListOfAnyStruct(0, 0, 486'539'286);
  const kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  ASSERT_LE(bytes.size(), report.size());

  ASSERT_EQ(::mkfifo(path("new.profile").c_str(), 0644), 0);
  const Running diff = start(path(""), {"profile", "diff", "old.profile", "new.profile"});
  const int fifo = open_when_read(path("new.profile"), diff);
  ASSERT_GE(fifo, 0);
  rewrite_in_place(path("old.profile"), {bytes.begin(), bytes.end()});
  EXPECT_EQ(::write(fifo, report.data(), report.size()), static_cast<ssize_t>(report.size()));
  ::close(fifo);
  EXPECT_EQ(finish(diff), 1);
  EXPECT_EQ(read_text(path("stderr.txt")), changed("old.profile"));
}

// profile build reads a run's output up to the end of the last output binding (36 bytes for
// the fixture), however much more a pipe or a device has.
TEST_F(Cli, RunOutputIsReadAsFarAsThePackageDescribes) {
  pack_fixture();
  write_bytes(path("run.out"), run_output());
  write_bytes(path("zeros.out"), std::vector<std::uint8_t>(36, 0));
  for (const char* output : {"run.out", "zeros.out"}) {
    ASSERT_EQ(qelpkg({"profile", "build", "app.qel", output, "--clock-hz", "1000", "-o",
                      std::string(output) + ".profile"})
                  .status,
              0);
  }
  const std::vector<std::pair<std::string, std::string>> cases{
      {"{qelpkg} profile build app.qel - --clock-hz 1000 -o built.profile < run.out",
       "run.out.profile"},
      {"{ cat run.out; cat /dev/zero; } | {qelpkg} profile build app.qel - --clock-hz 1000 -o "
       "built.profile",
       "run.out.profile"},
      {"{qelpkg} profile build app.qel /dev/zero --clock-hz 1000 -o built.profile",
       "zeros.out.profile"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const Outcome build = shell(LIMIT_DATA + line);
    EXPECT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(read_bytes(path("built.profile")), read_bytes(path(expected)));
  }
}

}  // namespace
}  // namespace qelpkg_cli
