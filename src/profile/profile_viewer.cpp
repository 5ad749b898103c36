/*
 * Builds a self-contained viewer page for one run or for an old and a new run. First each run's
 * columns are built, either from records and views through add_report or from raw bytes while the
 * view is being checked. write_page then takes each run's summary, places its columns at 4-byte
 * offsets, writes a JSON description of the data, and emits the page's fixed pieces around a
 * deflated base64 data block. The data block holds a length prefix, the JSON, padding, and then
 * every column's deflated part. This thread and one helper thread finish those parts by drawing
 * indices from a shared counter. Two reports also get a comparison listing up to TOP_STEPS changed
 * steps, and a two-run page always aligns.
 */
#include <qel_package/profile_viewer.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <qel_package/description.hpp>
#include <qel_package/json_string.hpp>
#include <qel_package/profile_compare.hpp>
#include <qel_package/profile_summary.hpp>

#include "profile/deflated_base64.hpp"
#include "profile/deflated_columns.hpp"
#include "profile/kind_style.hpp"
#include "profile/render_output.hpp"
#include "profile/report_access.hpp"
#include "profile/report_view_access.hpp"
#include "profile/viewer_assets.hpp"
#include "profile/viewer_columns.hpp"

namespace qel_package::profile {
namespace {

using detail::aligned;
using detail::DeflatedColumns;
using detail::NumberColumn;
using detail::RenderOutput;
using detail::RunColumns;
using qel_package::detail::Status;

// The changed steps a comparison lists.
constexpr std::size_t TOP_STEPS = 20;

// One run's columns and summary, and where its columns lie in the page's data.
struct Run {
  DeflatedColumns columns;
  ProfileSummary summary{};
  // Byte offsets of each column within the columns area, filled by place_columns and written into
  // the JSON.
  std::array<std::size_t, DeflatedColumns::COLUMNS> offsets{};
};

// Places every column of every run one after another, in the order of the page's data, each
// at a multiple of 4 bytes, so that the page reads them as typed arrays in place.
void place_columns(std::vector<Run>& runs) {
  // For example, a column of 3 elements of width 2 placed at 0 moves the next column to 8, since 6
  // rounds up to a multiple of 4.
  std::size_t offset = 0;
  for (Run& run : runs) {
    for (std::size_t i = 0; i < DeflatedColumns::COLUMNS; ++i) {
      const NumberColumn& column = run.columns.column(i);
      run.offsets[i] = offset;
      offset = aligned(offset + column.size() * column.width(), 4);
    }
  }
}

// Writes the page's description of its data as JSON: the kinds, each run's tiles, texts,
// columns and summary, and the comparison of two runs.
class DataJson {
 public:
  explicit DataJson(fmt::memory_buffer& out) : out_(out) {}

  void write(const std::vector<Run>& runs, const std::optional<ProfileComparison>& comparison,
             bool align) {
    // Stored so that run() can tell a lone run from an old and new pair.
    runs_ = runs.size();
    // Doubled braces are literal braces to fmt; the align flag is formatted as a JSON boolean.
    format(R"({{"align":{},"kinds":[)", align);
    for (std::size_t i = 0; i < detail::KIND_STYLES.size(); ++i) {
      const detail::KindStyle& style = detail::KIND_STYLES[i];
      // Only the first element goes without a leading comma; the same pattern recurs through this
      // class.
      text(i == 0 ? R"({"name":)" : R"(,{"name":)");
      string(enum_name(style.kind));
      format(R"(,"number":{},"colour":"{}"}})", to_number(style.kind), style.colour);
    }
    text(R"(],"activity_kinds":[)");
    bool first = true;
    for (const auto& kind : description<ExchangeActivityKind>.values) {
      text(first ? "" : ",");
      string(kind.name);
      first = false;
    }
    text(R"(],"runs":[)");
    for (std::size_t i = 0; i < runs.size(); ++i) {
      text(i == 0 ? "" : ",");
      run(runs[i], i);
    }
    text(R"(],"comparison":)");
    if (comparison) {
      this->comparison(*comparison);
    } else {
      text("null");
    }
    text("}");
  }

 private:
  // A single run has no name; two are the old and the new.
  void run(const Run& run, std::size_t index) {
    const RunColumns& columns = run.columns;
    text(R"({"name":)");
    // For example, a single run is named "", while two runs are named "old" and "new".
    string(runs_ == 1 ? "" : index == 0 ? "old" : "new");
    // The sample and activity counts are taken as the lengths of the first sample column and the
    // first activity column.
    format(R"(,"clock_hz":{},"samples":{},"activities":{},"tiles":[)", columns.clock_hz(),
           columns.sample_columns()[0].size(), columns.activity_columns()[0].size());
    for (std::size_t i = 0; i < columns.tiles().size(); ++i) {
      const detail::TileColumns& tile = columns.tiles()[i];
      // Each tile is written as [physical tile, sample count, first start cycle].
      format("{}[{},{},{}]", i == 0 ? "" : ",", tile.physical_tile, tile.samples,
             tile.first_start_cycle);
    }
    text(R"(],"operations":)");
    texts(columns.operations().texts());
    text(R"(,"kernels":)");
    texts(columns.kernels().texts());
    text(R"(,"metadata":[)");
    for (std::size_t i = 0; i < columns.metadata().size(); ++i) {
      text(i == 0 ? "[" : ",[");
      const auto& list = columns.metadata()[i];
      for (std::size_t j = 0; j < list.size(); ++j) {
        text(j == 0 ? "" : ",");
        string(list[j]);
      }
      text("]");
    }
    text(R"(],"columns":{)");
    for (std::size_t i = 0; i < DeflatedColumns::COLUMNS; ++i) {
      const NumberColumn& column = run.columns.column(i);
      // Each column is written as "name":[offset, width], with the offset set by place_columns.
      format(R"({}"{}":[{},{}])", i == 0 ? "" : ",", column.name(), run.offsets[i], column.width());
    }
    // The leading "}}" closes the columns object before the summary opens.
    format(R"(}},"summary":{{"samples":{},"cycles":{},"kinds":[)", run.summary.total.samples,
           run.summary.total.cycles);
    for (std::size_t i = 0; i < run.summary.kinds.size(); ++i) {
      const KindTotal& kind = run.summary.kinds[i];
      // Each kind is written as [kind number, samples, cycles], in the summary's kind order.
      format("{}[{},{},{}]", i == 0 ? "" : ",", to_number(kind.kind), kind.total.samples,
             kind.total.cycles);
    }
    text(R"(],"kernels":[)");
    for (std::size_t i = 0; i < run.summary.kernels.size(); ++i) {
      const NamedTotal& kernel = run.summary.kernels[i];
      text(i == 0 ? "[" : ",[");
      string(kernel.name);
      format(",{},{}]", kernel.total.samples, kernel.total.cycles);
    }
    text(R"(],"tiles":[)");
    for (std::size_t i = 0; i < run.summary.tiles.size(); ++i) {
      const TileSummary& tile = run.summary.tiles[i];
      format("{}[{},{},{}]", i == 0 ? "" : ",", tile.physical_tile, tile.busy.samples,
             tile.busy.cycles);
    }
    // These close the tiles list, the summary object and the run object.
    text("]}}");
  }

  void comparison(const ProfileComparison& comparison) {
    text(R"({"total":)");
    change(comparison.total);
    const auto changes = [&](const std::vector<CycleChange>& list) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        text(i == 0 ? "" : ",");
        change(list[i]);
      }
    };
    text(R"(,"kinds":[)");
    changes(comparison.kinds);
    text(R"(],"kernels":[)");
    changes(comparison.kernels);
    text(R"(],"steps":)");
    // A comparison without a step list writes null and closes its object early.
    if (!comparison.steps) {
      text("null}");
      return;
    }
    text("[");
    for (std::size_t i = 0; i < comparison.steps->size(); ++i) {
      const StepChange& step = (*comparison.steps)[i];
      // Each step is written as [tile, local index, kind number, operation, kernel, old cycles,
      // new cycles, change, percent].
      format("{}[{},{},{},", i == 0 ? "" : ",", step.physical_tile, step.step.local_index,
             to_number(step.step.kind));
      string(step.step.operation);
      text(",");
      string(step.step.kernel);
      format(",{},{},{},", step.old_cycles, step.new_cycles, step.change());
      percent(step.percent());
      text("]");
    }
    text("]}");
  }

  // [name, old cycles, new cycles, change, percent or null]
  void change(const CycleChange& change) {
    text("[");
    string(change.name);
    format(",{},{},{},", change.old_cycles, change.new_cycles, change.change());
    percent(change.percent());
    text("]");
  }

  // An absent percent is written as JSON null rather than as a number.
  void percent(std::optional<double> value) {
    if (value) {
      format("{}", *value);
    } else {
      text("null");
    }
  }

  void texts(const std::vector<std::string>& list) {
    text("[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      text(i == 0 ? "" : ",");
      string(list[i]);
    }
    text("]");
  }

  void text(std::string_view text) { out_.append(text); }
  // string() escapes and quotes its text as JSON, while text() appends it raw, so text() is only
  // for fixed syntax.
  void string(std::string_view text) { append_json_string(out_, text); }
  template <class... Args>
  void format(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
  }

  // The buffer is owned by the caller and must outlive this writer.
  fmt::memory_buffer& out_;
  std::size_t runs_ = 0;
};

// A column and its part, of one run.
struct ColumnAndPart {
  // Points into a Run; the runs vector must not be resized while these pointers are in use.
  const NumberColumn* column;
  detail::ColumnPart* part;
};

// Every column of every run, in the order of the page's data.
std::vector<ColumnAndPart> columns_of(std::vector<Run>& runs) {
  std::vector<ColumnAndPart> columns;
  for (Run& run : runs) {
    for (std::size_t i = 0; i < DeflatedColumns::COLUMNS; ++i) {
      columns.push_back({&run.columns.column(i), &run.columns.part(i)});
    }
  }
  return columns;
}

// The data: the length of the JSON description as 4 bytes, the description, zeros up to a
// multiple of 8 bytes, then the columns. What is left of each column's part is deflated by
// this thread or by another, whichever is free, and the parts are joined in order.
[[nodiscard]] Status write_data(RenderOutput& out, const fmt::memory_buffer& json,
                                std::vector<Run>& runs) {
  // Kept in page order, because the parts must be joined in that order at the end.
  std::vector<ColumnAndPart> columns = columns_of(runs);
  // The largest first, so that neither thread is left with a large one at the end.
  std::vector<ColumnAndPart> order = columns;
  // The stable sort keeps page order among columns with equal bytes left.
  std::ranges::stable_sort(order, std::ranges::greater{}, [](const ColumnAndPart& column) {
    return column.part->bytes_left(*column.column);
  });
  // Each thread takes a distinct index with the atomic increment, and stops once the index passes
  // the end.
  std::atomic<std::size_t> next{0};
  const auto write_columns = [&]() -> Status {
    for (std::size_t i = next++; i < order.size(); i = next++) {
      QEL_TRY(order[i].part->finish(*order[i].column));
    }
    return {};
  };
  // Written only by the helper, and read only after join.
  Status helper_written;
  std::jthread helper;
  // If jthread cannot start a thread it throws system_error; the helper then stays unjoinable and
  // write_columns below does all the work.
  try {
    helper = std::jthread([&] { helper_written = write_columns(); });
  } catch (const std::system_error&) {
    // No thread to spare: this one deflates every column.
  }

  detail::DeflatedBase64 data(out);
  QEL_TRY(data.start());
  // The length is little-endian. For example, 300 (0x12C) is written as the bytes 0x2C, 0x01, 0,
  // 0.
  const auto length = static_cast<std::uint32_t>(json.size());
  const std::array<std::uint8_t, 4> prefix{
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  QEL_TRY(data.write(prefix));
  QEL_TRY(data.write(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size())));
  const std::array<std::uint8_t, 8> zeros{};
  // The padding brings the prefix plus JSON to a multiple of 8. For example, 10 bytes of JSON give
  // 14, which rounds up to 16, so 2 zero bytes are written. The padding never exceeds 7 bytes, so
  // 8 zeros always suffice.
  QEL_TRY(data.write(std::span(zeros).first(aligned(4 + json.size(), 8) - 4 - json.size())));
  // This thread joins the column work only after writing the JSON, while the helper has been
  // deflating meanwhile.
  Status written = write_columns();
  // The join must come before helper_written or any part is read.
  if (helper.joinable()) {
    helper.join();
  }
  QEL_TRY(std::move(written));
  QEL_TRY(std::move(helper_written));
  // Parts are gathered from columns, which is in page order, not from the sorted order.
  std::vector<const detail::DeflatedPart*> parts;
  for (const ColumnAndPart& column : columns) {
    parts.push_back(&column.part->part());
  }
  return data.finish(parts);
}

// Writes the page of runs whose columns are complete.
[[nodiscard]] Result<void> write_page(std::vector<Run>& runs,
                                      const std::optional<ProfileComparison>& comparison,
                                      std::ostream& output, bool align) {
  for (Run& run : runs) {
    // A deflate failure recorded while the columns were built is returned before any page output.
    QEL_TRY(run.columns.take_deflate_failure());
    run.summary = std::move(run.columns).summary();
  }
  // Offsets must be placed before the JSON, which records them.
  place_columns(runs);
  fmt::memory_buffer json;
  DataJson(json).write(runs, comparison, align);

  RenderOutput out(output);
  // The page is assembled in this order: page piece 0, style, piece 1, data, piece 2, script,
  // piece 3.
  out.buffer().append(detail::VIEWER_PAGE[0]);
  out.buffer().append(detail::VIEWER_STYLE);
  out.buffer().append(detail::VIEWER_PAGE[1]);
  QEL_TRY(write_data(out, json, runs));
  out.buffer().append(detail::VIEWER_PAGE[2]);
  out.buffer().append(detail::VIEWER_SCRIPT);
  out.buffer().append(detail::VIEWER_PAGE[3]);
  return out.flush();
}

// The page of reports held as records or opened as views.
template <class Report>
[[nodiscard]] Result<void> write_reports(std::span<const Report* const> reports,
                                         std::ostream& output, bool align) {
  for (const Report* report : reports) {
    // Every report's clock is checked before any columns are built.
    QEL_TRY(detail::require_clock(detail::clock_of(*report)));
  }
  std::vector<Run> runs(reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    QEL_TRY(detail::add_report(runs[i].columns, *reports[i]));
  }
  std::optional<ProfileComparison> comparison;
  // A comparison is made only for exactly two reports, as old and new.
  if (reports.size() == 2) {
    comparison = compare(*reports[0], *reports[1], TOP_STEPS);
  }
  return write_page(runs, comparison, output, align);
}

// The page of a report's bytes, opened as a view whose check feeds the run's columns, which
// another thread builds meanwhile.
[[nodiscard]] Result<void> write_bytes(std::span<const std::uint8_t> report, std::ostream& output,
                                       bool align) {
  std::vector<Run> runs(1);
  auto view = qel_package::detail::ReportViewAccess::open_relayed(report, runs[0].columns);
  // A report that fails to open or check returns its error before any page is written.
  if (!view) {
    return tl::unexpected(std::move(view).error());
  }
  // The clock is checked only after the view has opened.
  QEL_TRY(detail::require_clock(view->clock_hz()));
  return write_page(runs, std::nullopt, output, align);
}

}  // namespace

Result<void> write_profile_viewer(const ProfileReport& report, std::ostream& output,
                                  const TimelineOptions& options) {
  // A one-element array gives the span of report pointers that write_reports takes.
  const std::array reports{&report};
  return write_reports<ProfileReport>(reports, output, options.align);
}

Result<void> write_profile_viewer(const ProfileReportView& report, std::ostream& output,
                                  const TimelineOptions& options) {
  const std::array reports{&report};
  return write_reports<ProfileReportView>(reports, output, options.align);
}

Result<void> write_profile_viewer(std::span<const std::uint8_t> report, std::ostream& output,
                                  const TimelineOptions& options) {
  return write_bytes(report, output, options.align);
}

Result<void> write_profile_viewer(const ProfileReport& old_report, const ProfileReport& new_report,
                                  std::ostream& output) {
  const std::array reports{&old_report, &new_report};
  // A comparison page is always aligned; there is no options argument for it.
  return write_reports<ProfileReport>(reports, output, true);
}

Result<void> write_profile_viewer(const ProfileReportView& old_report,
                                  const ProfileReportView& new_report, std::ostream& output) {
  const std::array reports{&old_report, &new_report};
  return write_reports<ProfileReportView>(reports, output, true);
}

}  // namespace qel_package::profile
