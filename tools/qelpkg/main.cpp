/*
 * Parses the command line of qelpkg and runs the one command it names. run() builds a CLI11 parser
 * in which each command adds its operands and options, binding them to a Values struct held by a
 * shared pointer. The command's callback captures that pointer and copies its action into a single
 * Action. After the whole line is parsed, that action runs and returns the exit status. Usage
 * errors and a missing command end with status 2. A failed Outcome, an exception or running out of
 * memory ends with status 1. main() installs the signal cleanup and the input guard before any of
 * this.
 */
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <kj/exception.h>
#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "file_io.hpp"
#include "option_number.hpp"
#include "size_tree_output.hpp"
#include "terminal_text.hpp"

namespace {

// Exit statuses: 0 success, 1 bad input, 2 a usage error.
constexpr int EXIT_BAD_INPUT = 1;
// Given for every parse error and for a missing command. Help and version requests also come
// through the parse error path, but app.exit returns 0 for them, so they end with success.
constexpr int EXIT_USAGE = 2;

// What the command given on the command line does, run once the whole line has been parsed;
// it returns the exit status.
using Action = std::function<int()>;

// Turns a command's Outcome into the exit status. A failure is printed as "qelpkg: FILE: MESSAGE".
// Both parts go through printable first, so a file name or message taken from input cannot put raw
// bytes on the terminal.
int report(const qelpkg::Outcome<void>& outcome) {
  if (outcome) {
    return EXIT_SUCCESS;
  }
  qelpkg::write_stderr(fmt::format("qelpkg: {}: {}\n", qelpkg::printable(outcome.error().file),
                                   qelpkg::printable(outcome.error().message)));
  return EXIT_BAD_INPUT;
}

// The command being parsed when the parser stopped: the deepest one given ("qelpkg profile").
const CLI::App* parsed_command(const CLI::App* app, std::string& words) {
  // The root's name is "qelpkg", as given to its constructor, so words always starts with it.
  words = app->get_name();
  // Each level allows at most one subcommand, so the first parsed subcommand at each level is the
  // one given. For "qelpkg profile show x", words becomes "qelpkg profile show".
  while (!app->get_subcommands().empty()) {
    app = app->get_subcommands().front();
    words += ' ' + app->get_name();
  }
  return app;
}

// "qelpkg: <problem>" and where to find the usage of the command that was being parsed. A word
// where a command is expected is named as an unknown command, with the commands there are.
std::string usage_failure(const CLI::App* app, const CLI::Error& error) {
  std::string words;
  const CLI::App* command = parsed_command(app, words);
  // The filter accepts every subcommand, so commands lists all the commands that could stand here.
  // It is empty for a leaf such as "validate".
  const auto commands = command->get_subcommands([](const CLI::App*) { return true; });
  const auto extras = command->remaining();
  std::string problem = error.what();
  // Only a leftover word that is not an option, at a level that has commands, counts as a mistyped
  // command. A stray option keeps CLI11's own message.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !commands.empty() &&
      !extras.empty() && !extras.front().starts_with('-')) {
    std::string names;
    for (const CLI::App* known : commands) {
      names += (names.empty() ? "" : ", ") + known->get_name();
    }
    // For "qelpkg prfile", kind is empty: 'unknown command "prfile"; the commands are validate,
    // info, …'. For "qelpkg profile shw", kind is "profile ": 'unknown profile command "shw"; the
    // profile commands are build, show, …'.
    const std::string kind = command == app ? "" : command->get_name() + ' ';
    problem = fmt::format("unknown {}command \"{}\"; the {}commands are {}", kind, extras.front(),
                          kind, names);
  }
  return fmt::format("qelpkg: {}\nRun '{} --help' for usage.\n", qelpkg::printable(problem), words);
}

// An option that takes an unsigned decimal number of type T, at least minimum: every number
// of every command is read by parse_option_number. Target is T or std::optional<T>.
template <std::unsigned_integral T, class Target>
CLI::Option* add_number(CLI::App* command, const std::string& name, Target& target,
                        const std::string& description, T minimum = 0) {
  // The option takes the raw string, so CLI11 converts nothing itself. The callback parses it and
  // throws ValidationError with the option's name. CLI11 reports that through usage_failure, which
  // gives status 2. The target sits in a Values struct that the command's callback keeps alive, so
  // the reference is still valid while parsing.
  return command
      ->add_option_function<std::string>(
          name,
          [&target, minimum, name](const std::string& text) {
            // With minimum 1, a value of 0 fails here, as for --depth, --clock-hz and --top. The
            // error text comes from parse_option_number.
            const auto number = qelpkg::parse_option_number<T>(text, minimum);
            if (!number) {
              throw CLI::ValidationError(name, number.error());
            }
            // Assigning to an optional target both marks the option as given and stores the
            // number. A target never given keeps its initial value.
            target = *number;
          },
          description)
      ->type_name("N");
}

// Makes run the action when command is the one given.
void on_chosen(CLI::App* command, Action& action, Action run) {
  // CLI11 calls this callback only for a command that was parsed, at the end of parsing. The
  // action therefore runs after every option of the line is set. The action is captured by
  // reference and is the local in run(), which outlives the parse.
  command->callback([&action, run = std::move(run)] { action = run; });
}

// What a command reads and writes, and an example, below its options in --help.
std::string manual(std::string_view reads_and_writes, std::string_view example) {
  return fmt::format("{}\n\nExample:\n  {}", reads_and_writes, example);
}

// The --no-validate flag of the commands that can show a package breaking the package rules.
void add_no_validate(CLI::App* command, bool& no_validate) {
  command->add_flag("--no-validate", no_validate,
                    "Show a package that breaks the package rules; warn of the first");
}

qelpkg::Rules rules(bool no_validate) {
  // --no-validate lowers the package rules from stopping the command to warning of the first rule
  // broken.
  return no_validate ? qelpkg::Rules::Warn : qelpkg::Rules::Enforce;
}

constexpr std::string_view FILES_NOTE =
    "A file name of \"-\" reads standard input or writes standard output.";

// Each command below adds itself to its parent with its operands and options, and sets the
// action when it is the one given. Its values are held by that action's closure, which the
// parser keeps.

void validate_command(CLI::App& parent, Action& action) {
  // The operand list is held through a shared pointer because CLI11 binds it by reference. Once
  // this function returns, only the closure's copy of the pointer keeps it alive.
  auto packages = std::make_shared<std::vector<std::string>>();
  auto* command =
      parent.add_subcommand("validate", "Read each package; print \"PACKAGE: ok\" or its error");
  command->add_option("PACKAGE", *packages, "Package files")->required();
  command->footer(
      manual("Reads every PACKAGE, even after one fails, and prints one line for each on standard\n"
             "output. Exit status 1 when any package is not valid.",
             "qelpkg validate app.qel other.qel"));
  on_chosen(command, action, [packages] {
    const auto valid = qelpkg::validate(*packages);
    // A failure to read or write is reported like any other command failure. Packages that were
    // read but not valid only set the status.
    if (!valid) {
      return report(tl::unexpected(valid.error()));
    }
    // Status 1 when any package failed, although validate still reads every package.
    return *valid ? EXIT_SUCCESS : EXIT_BAD_INPUT;
  });
}

void info_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string package;
    bool json = false;
    bool no_validate = false;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand("info", "Print a summary of a package");
  command->add_option("PACKAGE", values->package, "Package file, or - for standard input")
      ->required();
  command->add_flag("--json", values->json, "Print the summary as JSON");
  add_no_validate(command, values->no_validate);
  command->footer(manual(
      "Reads PACKAGE and prints on standard output the size of its message and of what\n"
      "follows it, then every part of the package: tiles and their segments, bindings, host\n"
      "exchange, entry points, device configuration writes, profile plans and debug map.",
      "qelpkg info app.qel --json"));
  on_chosen(command, action, [values] {
    return report(qelpkg::info(values->package, values->json, rules(values->no_validate)));
  });
}

void dump_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string package;
    bool no_validate = false;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand("dump", "Print a whole package as JSON");
  command->add_option("PACKAGE", values->package, "Package file, or - for standard input")
      ->required();
  add_no_validate(command, values->no_validate);
  command->footer(
      manual("Reads PACKAGE and prints all of it as JSON on standard output, in the form that\n"
             "pack reads: record field names, byte data as lower-case hex, enumerations by name.",
             "qelpkg dump app.qel > app.json"));
  on_chosen(command, action,
            [values] { return report(qelpkg::dump(values->package, rules(values->no_validate))); });
}

void size_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string package;
    // Whether NEW was given decides, below, between the size of one package and a side-by-side
    // comparison.
    std::optional<std::string> new_package;
    bool json = false;
    // Left unset, depth is passed as nullopt, so the command's own default applies. The help text
    // names that default: DEFAULT_SIZE_DEPTH, or all levels with --json.
    std::optional<std::size_t> depth;
    bool no_validate = false;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand("size", "Print where the bytes of a package file go");
  command->add_option("PACKAGE", values->package, "Package file, or - for standard input")
      ->required();
  command->add_option("NEW", values->new_package,
                      "A later build of PACKAGE: print the two side by side");
  command->add_flag("--json", values->json, "Print the whole tree as JSON");
  add_number<std::size_t>(command, "--depth", values->depth,
                          fmt::format("Show N levels of parts (default {}; all with --json)",
                                      qelpkg::DEFAULT_SIZE_DEPTH),
                          1);
  add_no_validate(command, values->no_validate);
  command->footer(manual(
      "Reads PACKAGE and prints on standard output a tree of its parts, largest first, that\n"
      "counts every byte of the file once: the segment table, each field of the package (tiles,\n"
      "each tile, its segments and their data, with the memory each segment takes and how much\n"
      "of it is zero-filled; bindings, host exchange, entry points, device configuration writes,\n"
      "profile plans, debug map) and what belongs to no field: the message structure, padding,\n"
      "unreachable words and bytes after the message. Under each part the ten largest are shown\n"
      "and the rest folded into one row; --json prints every part.\n\n"
      "With NEW, prints both trees side by side, their parts matched by name: the bytes in\n"
      "each, the change and its percent, the largest change first, the parts that did not\n"
      "change folded into one row.",
      "qelpkg size app.qel --depth 4"));
  on_chosen(command, action, [values] {
    // Both paths pass the same flags. Only the presence of NEW picks the comparison.
    if (values->new_package) {
      return report(qelpkg::size_comparison(values->package, *values->new_package, values->json,
                                            values->depth, rules(values->no_validate)));
    }
    return report(
        qelpkg::size(values->package, values->json, values->depth, rules(values->no_validate)));
  });
}

void diff_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string old_package;
    std::string new_package;
    bool json = false;
    bool no_validate = false;
  };
  auto values = std::make_shared<Values>();
  auto* command =
      parent.add_subcommand("diff", "Print what differs between two packages, element by element");
  command->add_option("OLD", values->old_package, "Package file of the earlier build")->required();
  command->add_option("NEW", values->new_package, "Package file of the later build")->required();
  command->add_flag("--json", values->json, "Print the summary and the changes as JSON");
  add_no_validate(command, values->no_validate);
  command->footer(manual(
      "Reads OLD and NEW and prints one line per part of the package (same, changed, added\n"
      "and removed elements), then every change: elements added and removed, fields with\n"
      "their old and new values, and the byte ranges in which data differ. Elements are\n"
      "matched by identity: tiles by physical tile, segments by address, bindings, host calls,\n"
      "entry points and debug symbols by name, host pages by index, device configuration\n"
      "writes by offset, debug regions by tile and name, profile plans by tile and steps by\n"
      "local index. A segment at a new address with the same data is reported as moved.\n"
      "Exits with 0 whatever the difference.",
      "qelpkg diff before.qel after.qel"));
  on_chosen(command, action, [values] {
    return report(qelpkg::diff(values->old_package, values->new_package, values->json,
                               rules(values->no_validate)));
  });
}

void pack_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string json;
    std::string package;
  };
  auto values = std::make_shared<Values>();
  auto* command =
      parent.add_subcommand("pack", "Build a package from its JSON form, as dump prints it");
  command->add_option("JSON", values->json, "JSON file, or - for standard input")->required();
  command
      ->add_option("-o,--output", values->package,
                   "Package file to write, or - for standard output")
      ->required();
  command->footer(manual(
      "Reads JSON, which must hold every field of the package once and nothing else, checks\n"
      "the package and writes it to the output. Packing a dump gives the same bytes.",
      "qelpkg pack app.json -o app.qel"));
  on_chosen(command, action,
            [values] { return report(qelpkg::pack(values->json, values->package)); });
}

void image_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string package;
    std::uint32_t tile = 0;
    std::string image;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand("image", "Write the memory image of one tile");
  command->add_option("PACKAGE", values->package, "Package file, or - for standard input")
      ->required();
  // Required, so the initial 0 in Values is never the tile that is used.
  add_number<std::uint32_t>(command, "--tile", values->tile, "Physical tile number")->required();
  command->add_option("-o,--output", values->image, "Image file to write, or - for standard output")
      ->required();
  command->footer(manual(
      "Reads PACKAGE and writes the tile's memory image, as the tile loads it, to the output;\n"
      "prints its load base and size on standard output (on standard error with -o -).",
      "qelpkg image app.qel --tile 0 -o tile0.bin"));
  on_chosen(command, action, [values] {
    return report(qelpkg::image(values->package, values->tile, values->image));
  });
}

// The group of the profile commands, added below it.
CLI::App* profile_group(CLI::App& parent) {
  auto* group = parent.add_subcommand("profile", "Build, print and export cycle profile reports");
  // A group given with no command leaves the action unset. run() then reports "a profile command
  // is required" rather than CLI11's own message.
  group->require_subcommand(0, 1);
  group->footer(manual("Run 'qelpkg profile COMMAND --help' for each command.",
                       "qelpkg profile show run.profile"));
  return group;
}

void profile_build_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string package;
    std::string run_output;
    std::uint64_t clock_hz = 0;
    std::string report;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand(
      "build", "Build the cycle profile report of a run from its output buffer");
  command->add_option("PACKAGE", values->package, "Package file of the profiled application")
      ->required();
  command->add_option("OUTPUT", values->run_output, "Output buffer of the run")->required();
  // Minimum 1, so a clock of zero hertz is rejected at parse time.
  add_number<std::uint64_t>(command, "--clock-hz", values->clock_hz,
                            "Clock frequency of the device in hertz", 1)
      ->required();
  command
      ->add_option("-o,--output", values->report, "Report file to write, or - for standard output")
      ->required();
  command->footer(manual(
      "Reads PACKAGE and the OUTPUT buffer that a run of it produced (either may be -), up to\n"
      "the end of the last output binding; takes the cycle counters of the output\n"
      "\"profile.cycles\" and writes the report.",
      "qelpkg profile build app.qel run.out --clock-hz 1500000000 -o run.profile"));
  on_chosen(command, action, [values] {
    return report(qelpkg::profile_build(values->package, values->run_output, values->clock_hz,
                                        values->report));
  });
}

void profile_show_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string report;
    bool json = false;
    qelpkg::ShowOptions options;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand(
      "show", "Print totals by kind, kernel, operation and tile, then every sample");
  command->add_option("REPORT", values->report, "Report file, or - for standard input")->required();
  command->add_flag("--json", values->json, "Print the summary and the samples as JSON");
  // Minimum 1; options.top stays as ShowOptions sets it when --top is absent.
  add_number<std::size_t>(command, "--top", values->options.top,
                          "Only the N kernels and operations with the most cycles", 1);
  // Minimum 0, so any physical tile number is accepted here.
  add_number<std::uint32_t>(command, "--tile", values->options.tile, "Only this physical tile");
  command->footer(manual(
      "Reads REPORT and prints on standard output its summary first (totals by step kind,\n"
      "kernel and operation, and each tile's busy cycles and extent), then each tile's samples.",
      "qelpkg profile show run.profile --top 10 --tile 3"));
  on_chosen(command, action, [values] {
    return report(qelpkg::profile_show(values->report, values->json, values->options));
  });
}

void profile_trace_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string report;
    std::string trace;
    qel_package::profile::TimelineOptions timeline;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand(
      "trace", "Export a report as Chrome trace events, for Perfetto (ui.perfetto.dev)");
  command->add_option("REPORT", values->report, "Report file, or - for standard input")->required();
  command->add_option("-o,--output", values->trace, "Trace file to write, or - for standard output")
      ->required();
  command->add_flag("--align", values->timeline.align,
                    "Start every tile's track at time 0 rather than at its counter value");
  command->footer(
      manual("Reads REPORT and writes its samples as trace events, one track per tile, with the\n"
             "exchange activities of each step on its track.",
             "qelpkg profile trace run.profile --align -o trace.json"));
  on_chosen(command, action, [values] {
    return report(qelpkg::profile_trace(values->report, values->trace, values->timeline));
  });
}

void profile_plot_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string report;
    std::string image;
    qel_package::profile::TimelineOptions timeline;
  };
  auto values = std::make_shared<Values>();
  auto* command =
      parent.add_subcommand("plot", "Draw a report's timeline as an SVG image, viewable offline");
  command->add_option("REPORT", values->report, "Report file, or - for standard input")->required();
  command->add_option("-o,--output", values->image, "SVG file to write, or - for standard output")
      ->required();
  command->add_flag("--align", values->timeline.align,
                    "Start every tile's lane at time 0 rather than at its counter value");
  command->footer(
      manual("Reads REPORT and draws a lane per tile, each step coloured by its kind, with a time\n"
             "axis in microseconds and a tooltip per step. Steps narrower than a pixel are merged.",
             "qelpkg profile plot run.profile -o run.svg"));
  on_chosen(command, action, [values] {
    return report(qelpkg::profile_plot(values->report, values->image, values->timeline));
  });
}

void profile_view_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string report;
    std::string compare;
    std::string page;
    qel_package::profile::TimelineOptions timeline;
  };
  auto values = std::make_shared<Values>();
  auto* command = parent.add_subcommand(
      "view", "Write a page that shows a report's timeline in a browser, offline");
  command->add_option("REPORT", values->report, "Report file, or - for standard input")->required();
  // The Option pointer is kept so that the action can ask whether --compare was given at all.
  auto* compare = command
                      ->add_option("--compare", values->compare,
                                   "Report of a later run, shown below each tile of REPORT")
                      ->type_name("OTHER");
  command->add_option("-o,--output", values->page, "HTML file to write, or - for standard output")
      ->required();
  command->add_flag("--align", values->timeline.align,
                    "Start every tile's lane at time 0 rather than at its counter "
                    "value (compared runs always do)");
  command->footer(manual(
      "Reads REPORT and writes one HTML file that any current browser opens from disk, with no\n"
      "network: a lane per tile that zooms and pans (wheel, drag, W/S/A/D), the details of a\n"
      "clicked step, a search over operations and kernels, and the summary. With --compare,\n"
      "each tile shows REPORT's lane above that of OTHER, and the summary compares the runs.",
      "qelpkg profile view run.profile --compare run2.profile -o runs.html"));
  on_chosen(command, action, [values, compare] {
    // The option's count, not the string's content, decides. "--compare ''" still passes an empty
    // file name on to profile_view.
    const auto other = compare->count() != 0 ? std::optional(values->compare) : std::nullopt;
    return report(qelpkg::profile_view(values->report, other, values->page, values->timeline));
  });
}

void profile_diff_command(CLI::App& parent, Action& action) {
  struct Values {
    std::string old_report;
    std::string new_report;
    bool json = false;
    std::size_t top_steps = 10;
  };
  auto values = std::make_shared<Values>();
  auto* command =
      parent.add_subcommand("diff", "Compare two runs: cycles by kind, kernel and step");
  command->add_option("OLD", values->old_report, "Report file of the earlier run")->required();
  command->add_option("NEW", values->new_report, "Report file of the later run")->required();
  command->add_flag("--json", values->json, "Print the comparison as JSON");
  // add_number leaves the 10 in place when --top is absent. default_str shows that value in
  // --help, since the option holds a string and has no default of its own.
  add_number<std::size_t>(command, "--top", values->top_steps, "List at most N changed steps", 1)
      ->default_str(std::to_string(values->top_steps));
  command->footer(manual(
      "Reads OLD and NEW and prints the cycles of each step kind and each kernel in both, the\n"
      "largest change first; when both come from the same plan (same tiles, same steps), also\n"
      "the steps whose cycles changed most. Exits with 0 whatever the difference.",
      "qelpkg profile diff before.profile after.profile"));
  on_chosen(command, action, [values] {
    return report(qelpkg::profile_diff(values->old_report, values->new_report, values->json,
                                       values->top_steps));
  });
}

int run(int argc, char** argv) {
  CLI::App app("Inspects application packages and cycle profiles, and builds packages from JSON.",
               "qelpkg");
  app.footer(fmt::format(
      "{}\nAn output file is replaced only once it is complete; it keeps its mode, a symbolic\n"
      "link is written through, and a device or FIFO is written in place.\n"
      "Exit status: 0 on success, 1 for bad input, 2 for a usage error.\n\n"
      "Example:\n  qelpkg validate app.qel",
      FILES_NOTE));
  // QELPKG_VERSION is a string literal macro that the build must define, joined with "qelpkg " at
  // compile time.
  app.set_version_flag("--version", "qelpkg " QELPKG_VERSION, "Print the version and exit");
  // At most one command: with none, the parser would report a missing command before an
  // unknown one, so that case is reported below instead.
  app.require_subcommand(0, 1);
  // Used by app.exit for every parse error other than a help or version request.
  app.failure_message(usage_failure);

  // Stays empty unless a command's callback ran. It is filled at most once, since only one command
  // can be given.
  Action action;
  validate_command(app, action);
  info_command(app, action);
  dump_command(app, action);
  size_command(app, action);
  diff_command(app, action);
  pack_command(app, action);
  image_command(app, action);
  CLI::App* profile = profile_group(app);
  profile_build_command(*profile, action);
  profile_show_command(*profile, action);
  profile_trace_command(*profile, action);
  profile_plot_command(*profile, action);
  profile_view_command(*profile, action);
  profile_diff_command(*profile, action);

  try {
    // Parsing runs the callback of the command given, which sets action. A bad number throws from
    // inside this call.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints either the help or version text (returning 0) or usage_failure's message.
    // The nonzero code it returns is mapped to 2.
    return app.exit(error) == 0 ? EXIT_SUCCESS : EXIT_USAGE;
  }
  // Reached when no command was given, either at the top or after "profile". For "qelpkg profile",
  // kind is "profile " and the usage hint names 'qelpkg profile --help'.
  if (!action) {
    std::string words;
    const CLI::App* command = parsed_command(&app, words);
    const std::string kind = command == &app ? "" : command->get_name() + ' ';
    qelpkg::write_stderr(
        fmt::format("qelpkg: a {}command is required\nRun '{} --help' for usage.\n", kind, words));
    return EXIT_USAGE;
  }
  // The command's status comes from report(), or for validate straight from its result.
  return action();
}

}  // namespace

int main(int argc, char** argv) {
  // Both are installed before anything is parsed, so that an output being written and any mapped
  // input are covered from the first file the command opens.
  qelpkg::install_signal_cleanup();
  qelpkg::install_input_guard();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Reported without formatting, which could itself need memory.
    qelpkg::write_stderr("qelpkg: out of memory\n");
  } catch (const std::exception& error) {
    // A view over checked bytes fails so only when its file changed under it.
    if (dynamic_cast<const kj::Exception*>(&error) != nullptr) {
      // Stops the program with the changed-input message and its status when an input was mapped.
      // When none was, it returns and the exception's own text follows.
      qelpkg::stop_for_changed_input();
    }
    // Nothing else is expected to throw; should anything, it is still reported.
    qelpkg::write_stderr("qelpkg: ");
    qelpkg::write_stderr(error.what());
    qelpkg::write_stderr("\n");
  }
  // Both exception paths end with the status of bad input.
  return EXIT_BAD_INPUT;
}
