#include "commands.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <sstream>
#include <streambuf>
#include <string_view>

#include <fmt/format.h>

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>
#include <qel_package/chrome_trace.hpp>
#include <qel_package/message_kind.hpp>
#include <qel_package/package_diff.hpp>
#include <qel_package/package_size.hpp>
#include <qel_package/profile.hpp>
#include <qel_package/profile_summary.hpp>
#include <qel_package/profile_view.hpp>
#include <qel_package/profile_viewer.hpp>
#include <qel_package/size_comparison.hpp>
#include <qel_package/timeline_svg.hpp>

#include "file_io.hpp"
#include "json_writer.hpp"
#include "package_diff_output.hpp"
#include "package_info.hpp"
#include "package_json.hpp"
#include "profile_diff.hpp"
#include "record_json.hpp"
#include "size_tree_output.hpp"
#include "terminal_text.hpp"

namespace qelpkg {
namespace {

using qel_package::Application;
using qel_package::ApplicationView;
using qel_package::MessageKind;
using qel_package::profile::ProfileReportView;
using qel_package::profile::ProfileSummarizer;
using qel_package::profile::ProfileSummary;
using qel_package::profile::TileProfileView;
using qel_package::profile::TimelineOptions;

// Returns early with the failure of an Outcome; keeps the commands flat.
#define QELPKG_TRY(expression)                                 \
  do {                                                         \
    if (auto&& qelpkg_result = (expression); !qelpkg_result) { \
      return ::tl::unexpected(qelpkg_result.error());          \
    }                                                          \
  } while (false)

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether bytes that are no package start as the JSON form of one does, which pack takes. Only
// the first few KiB are looked at: a file may be large and mapped.
bool looks_like_json(std::span<const std::uint8_t> bytes) {
  const std::string_view text = text_of(bytes.first(std::min<std::size_t>(bytes.size(), 4096)));
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && text[start] == '{';
}

// Why bytes that did not open as a package failed: they hold a report, or the JSON form of a
// package, or else what the reader found.
tl::unexpected<Failure> package_failure(const std::string& path,
                                        std::span<const std::uint8_t> bytes,
                                        const qel_package::PackageError& error) {
  if (auto kind = qel_package::expect_message_kind(bytes, MessageKind::ApplicationPackage); !kind) {
    return failure(path, kind.error());
  }
  if (looks_like_json(bytes)) {
    return tl::unexpected(Failure{
        path, fmt::format("holds JSON text, not an application package; build one from it with "
                          "'qelpkg pack {} -o PACKAGE'",
                          path)});
  }
  return failure(path, error);
}

// Opens the bytes of path in place as a package (ApplicationView) or a report
// (ProfileReportView). A report view refuses a package itself.
template <class View>
Outcome<View> open_view(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto view = View::open(bytes);
  if (view) {
    return *std::move(view);
  }
  if constexpr (std::is_same_v<View, ApplicationView>) {
    return package_failure(path, bytes, view.error());
  }
  return failure(path, view.error());
}

// A package or report file and the view over its bytes, which borrows them.
template <class View>
struct FileView {
  Input input;
  View view;
};

// Reads path as read_message_input does and opens View over it, as open_view does.
template <class View>
Outcome<FileView<View>> open_file_view(const std::string& path, Access access) {
  auto input = read_message_input(path, access);
  QELPKG_TRY(input);
  auto view = open_view<View>(path, input->bytes());
  QELPKG_TRY(view);
  // Moving the input keeps its bytes where they are: a mapping, or a vector's buffer.
  return FileView<View>{*std::move(input), *std::move(view)};
}

// Opens a package view as open_view does, or with Rules::Warn without the package rules,
// printing the first rule it breaks as a warning.
Outcome<ApplicationView> open_package(const std::string& path, std::span<const std::uint8_t> bytes,
                                      Rules rules) {
  if (rules == Rules::Enforce) {
    return open_view<ApplicationView>(path, bytes);
  }
  // Without the rules a report can open as a package: the kind is told first.
  if (auto kind = qel_package::expect_message_kind(bytes, MessageKind::ApplicationPackage); !kind) {
    return failure(path, kind.error());
  }
  auto opened = ApplicationView::open_unvalidated(bytes);
  if (!opened) {
    return package_failure(path, bytes, opened.error());
  }
  const auto& broken = opened->broken_rule;
  if (broken) {
    write_stderr(fmt::format("qelpkg: {}: warning: {}\n", printable(path),
                             printable(qel_package::PackageError(*broken).message())));
  }
  return std::move(opened->view);
}

// A package file and the view over its bytes, read as read_message_input does.
Outcome<FileView<ApplicationView>> open_package_file(const std::string& path, Access access,
                                                     Rules rules) {
  auto input = read_message_input(path, access);
  QELPKG_TRY(input);
  auto view = open_package(path, input->bytes(), rules);
  QELPKG_TRY(view);
  return FileView<ApplicationView>{*std::move(input), *std::move(view)};
}

// The JSON form of a document, indented, on standard output.
Outcome<void> print_json(const Json& json) { return write_stdout(json.dump(2) + '\n'); }

// What a std::ostream over it writes goes to standard output through a StdoutWriter.
class StdoutBuffer : public std::streambuf {
 public:
  explicit StdoutBuffer(StdoutWriter& out) : out_(out) {}

 private:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    out_.append({text, static_cast<std::size_t>(count)});
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char character = traits_type::to_char_type(c);
      out_.append({&character, 1});
    }
    return traits_type::not_eof(c);
  }

  StdoutWriter& out_;
};

// The whole file, not only its message, with its size tree: a stream is read to its end.
// The tree reads the message's structure, not the segments' data, so a mapped file is read
// only where touched.
struct SizedFile {
  Input input;
  qel_package::SizeTree tree;
};

Outcome<SizedFile> size_file(const std::string& package, Rules rules) {
  auto input = read_whole_input(package, Access::Sparse);
  QELPKG_TRY(input);
  const auto view = open_package(package, input->bytes(), rules);
  QELPKG_TRY(view);
  qel_package::SizeTree tree = qel_package::package_size(*view);
  return SizedFile{*std::move(input), std::move(tree)};
}

}  // namespace

Outcome<bool> validate(const std::vector<std::string>& packages) {
  bool all_valid = true;
  for (const std::string& path : packages) {
    const auto valid = [&]() -> Outcome<void> {
      QELPKG_TRY(open_file_view<ApplicationView>(path, Access::Sparse));
      return {};
    }();
    all_valid = all_valid && valid.has_value();
    QELPKG_TRY(write_stdout(
        fmt::format("{}: {}\n", printable(path), valid ? "ok" : printable(valid.error().message))));
  }
  return all_valid;
}

Outcome<void> info(const std::string& package, bool json, Rules rules) {
  const auto file = open_package_file(package, Access::Sparse, rules);
  QELPKG_TRY(file);
  const ApplicationView& view = file->view;
  const MessageSize size{
      .message = view.message_bytes(),
      .file = file->input.whole() ? std::optional(file->input.bytes().size()) : std::nullopt};
  if (json) {
    return print_json(package_info_json(view, size));
  }
  return write_stdout(package_info_text(view, size));
}

Outcome<void> dump(const std::string& package, Rules rules) {
  const auto file = open_package_file(package, Access::Whole, rules);
  QELPKG_TRY(file);
  const ApplicationView& view = file->view;
  StdoutWriter out;
  write_json<Application>(view, [&](std::string_view text) { out.append(text); });
  return out.finish();
}

Outcome<void> size(const std::string& package, bool json, std::optional<std::size_t> depth,
                   Rules rules) {
  const auto file = size_file(package, rules);
  QELPKG_TRY(file);
  if (json) {
    StdoutWriter out;
    StdoutBuffer buffer(out);
    std::ostream stream(&buffer);
    qel_package::write_size_tree_json(file->tree, stream, depth);
    return out.finish();
  }
  return write_stdout(size_tree_text(file->tree, package, depth.value_or(DEFAULT_SIZE_DEPTH)));
}

Outcome<void> size_comparison(const std::string& old_package, const std::string& new_package,
                              bool json, std::optional<std::size_t> depth, Rules rules) {
  const auto old_file = size_file(old_package, rules);
  QELPKG_TRY(old_file);
  const auto new_file = size_file(new_package, rules);
  QELPKG_TRY(new_file);
  const auto comparison = qel_package::compare_sizes(old_file->tree, new_file->tree);
  if (json) {
    StdoutWriter out;
    StdoutBuffer buffer(out);
    std::ostream stream(&buffer);
    qel_package::write_size_comparison_json(comparison, stream, depth);
    return out.finish();
  }
  return write_stdout(size_comparison_text(comparison, old_package, new_package,
                                           depth.value_or(DEFAULT_SIZE_DEPTH)));
}

// Both packages are read through: their byte data are compared.
Outcome<void> diff(const std::string& old_package, const std::string& new_package, bool json,
                   Rules rules) {
  const auto old_file = open_package_file(old_package, Access::Whole, rules);
  QELPKG_TRY(old_file);
  const auto new_file = open_package_file(new_package, Access::Whole, rules);
  QELPKG_TRY(new_file);
  const auto diff = qel_package::package_diff(old_file->view, new_file->view);
  StdoutWriter out;
  if (json) {
    StdoutBuffer buffer(out);
    std::ostream stream(&buffer);
    qel_package::write_package_diff_json(diff, stream);
  } else {
    write_package_diff_text(diff, [&](std::string_view text) { out.append(text); });
  }
  return out.finish();
}

// The segments' data is decoded from the text straight into the package as it is built, so
// the text stays open until the package is written.
Outcome<void> pack(const std::string& json_file, const std::string& package) {
  const auto input = read_whole_input(json_file);
  QELPKG_TRY(input);
  const auto json = read_package_json(text_of(input->bytes()));
  if (!json) {
    return tl::unexpected(Failure{json_file, json.error()});
  }
  std::vector<std::uint8_t> output;
  if (auto written = json->records.write(output, json->data); !written) {
    return failure(json_file, written.error());
  }
  return write_output(package, output);
}

Outcome<void> image(const std::string& package, std::uint32_t tile, const std::string& output) {
  const auto file = open_file_view<ApplicationView>(package, Access::Sparse);
  QELPKG_TRY(file);
  const ApplicationView& view = file->view;
  const auto image = view.tile_load_image(tile);
  if (!image) {
    return failure(package, image.error());
  }
  QELPKG_TRY(write_output(output, image->image));
  const std::string summary = fmt::format("tile {}: load base 0x{:x}, {} bytes\n", tile,
                                          image->load_base, image->image.size());
  // With the image on standard output, the summary goes with the messages.
  if (output == STANDARD_STREAM) {
    write_stderr(summary);
    return {};
  }
  return write_stdout(summary);
}

Outcome<void> profile_build(const std::string& package, const std::string& run_output,
                            std::uint64_t clock_hz, const std::string& report) {
  const auto file = open_file_view<ApplicationView>(package, Access::Sparse);
  QELPKG_TRY(file);
  const ApplicationView& view = file->view;
  // A run writes every output of its package, and nothing of the file after them is used: a
  // shorter file is cut short, and a longer one is read no further.
  const auto needed = view.runtime_output_size();
  if (!needed) {
    return failure(package, needed.error());
  }
  const auto output = read_input_prefix(run_output, *needed);
  QELPKG_TRY(output);
  if (output->bytes().size() < *needed) {
    return tl::unexpected(
        Failure{run_output, fmt::format("holds {} bytes, but the outputs of {} need {}",
                                        output->bytes().size(), package, *needed)});
  }
  const auto built = view.profile_report(output->bytes(), clock_hz);
  if (!built) {
    return failure(package, built.error());
  }
  std::vector<std::uint8_t> bytes;
  if (auto written = built->write(bytes); !written) {
    return failure(report, written.error());
  }
  return write_output(report, bytes);
}

// Reports are read in place, a sample at a time: memory does not grow with their samples.
Outcome<void> profile_show(const std::string& report, bool json, const ShowOptions& options) {
  const auto file = open_file_view<ProfileReportView>(report, Access::Whole);
  QELPKG_TRY(file);
  const ProfileReportView& view = file->view;
  std::vector<TileProfileView> tiles;
  for (const TileProfileView tile : view.tiles()) {
    if (!options.tile || tile.physical_tile() == *options.tile) {
      tiles.push_back(tile);
    }
  }
  if (options.tile && tiles.empty()) {
    return tl::unexpected(Failure{report, fmt::format("report has no tile {}", *options.tile)});
  }
  ProfileSummarizer summarizer(view.clock_hz());
  for (const TileProfileView& tile : tiles) {
    summarizer.add_tile(tile.physical_tile());
    for (const auto sample : tile.samples()) {
      summarizer.add_sample(sample);
    }
  }
  const ProfileSummary summary = std::move(summarizer).finish();
  // Each tile is printed as it is rendered, so that no more than one tile is held as text.
  if (json) {
    QELPKG_TRY(write_stdout(fmt::format(R"({{"clock_hz":{},"summary":{},"tiles":[)",
                                        view.clock_hz(), summary_json(summary, options).dump())));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      QELPKG_TRY(
          write_stdout((i == 0 ? "\n" : ",\n") +
                       tile_samples_json(tiles[i], summary.tiles[i], view.clock_hz()).dump()));
    }
    return write_stdout("\n]}\n");
  }
  QELPKG_TRY(write_stdout(summary_text(summary, options)));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    QELPKG_TRY(write_stdout(tile_samples_text(tiles[i], summary.tiles[i], view.clock_hz())));
  }
  return {};
}

// Writes one rendering of the report (a trace, an image) to output.
template <class Render>
Outcome<void> render_report(const std::string& report, const std::string& output, Render&& render) {
  const auto file = open_file_view<ProfileReportView>(report, Access::Whole);
  QELPKG_TRY(file);
  const ProfileReportView& view = file->view;
  std::ostringstream text;
  if (auto written = render(view, text); !written) {
    return failure(report, written.error());
  }
  const std::string bytes = std::move(text).str();
  return write_output(output, bytes_of(bytes));
}

Outcome<void> profile_trace(const std::string& report, const std::string& trace,
                            const TimelineOptions& options) {
  return render_report(report, trace, [&](const ProfileReportView& view, std::ostream& text) {
    return qel_package::profile::write_chrome_trace(view, text, options);
  });
}

Outcome<void> profile_plot(const std::string& report, const std::string& image,
                           const TimelineOptions& options) {
  return render_report(report, image, [&](const ProfileReportView& view, std::ostream& text) {
    return qel_package::profile::write_timeline_svg(view, text, options);
  });
}

Outcome<void> profile_view(const std::string& report, const std::optional<std::string>& compare,
                           const std::string& page, const TimelineOptions& options) {
  if (!compare) {
    // Written from the report's bytes, which are checked as the page's columns are gathered:
    // one pass over a large report, failing as open_view and then the page of a view do.
    const auto input = read_message_input(report, Access::Whole);
    QELPKG_TRY(input);
    std::ostringstream text;
    const auto written = qel_package::profile::write_profile_viewer(input->bytes(), text, options);
    if (!written) {
      return failure(report, written.error());
    }
    const std::string bytes = std::move(text).str();
    return write_output(page, bytes_of(bytes));
  }
  const auto old_file = open_file_view<ProfileReportView>(report, Access::Whole);
  QELPKG_TRY(old_file);
  const auto new_file = open_file_view<ProfileReportView>(*compare, Access::Whole);
  QELPKG_TRY(new_file);
  std::ostringstream text;
  if (auto written =
          qel_package::profile::write_profile_viewer(old_file->view, new_file->view, text);
      !written) {
    // Views of checked reports fail only for a clock of 0 Hz: name the report that has it.
    return failure(old_file->view.clock_hz() == 0 ? report : *compare, written.error());
  }
  const std::string bytes = std::move(text).str();
  return write_output(page, bytes_of(bytes));
}

Outcome<void> profile_diff(const std::string& old_report, const std::string& new_report, bool json,
                           std::size_t top_steps) {
  const auto old_file = open_file_view<ProfileReportView>(old_report, Access::Whole);
  QELPKG_TRY(old_file);
  const ProfileReportView& old_view = old_file->view;
  const auto new_file = open_file_view<ProfileReportView>(new_report, Access::Whole);
  QELPKG_TRY(new_file);
  const ProfileReportView& new_view = new_file->view;
  const auto diff = qel_package::profile::compare(old_view, new_view, top_steps);
  if (!json) {
    return write_stdout(diff_text(diff, old_report, new_report));
  }
  StdoutWriter out;
  {
    StdoutBuffer buffer(out);
    std::ostream stream(&buffer);
    qel_package::profile::write_comparison_json(diff, stream);
  }
  return out.finish();
}

}  // namespace qelpkg
