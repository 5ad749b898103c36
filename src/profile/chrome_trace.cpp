/*
 * Writes a profile report as a Chrome trace-event JSON document, streamed as text into the
 * RenderOutput's buffer. write_trace requires a clock, then builds a TraceWriter. Its constructor
 * opens the event array and names the process. TraceWriter is then passed to render_samples. The
 * writer keeps per-tile state: tile resets the timeline and the first start, so it must come
 * before that tile's samples. Each sample becomes a complete event, followed by one event per
 * exchange activity. finish closes the array, and nothing may be written after it.
 */
#include <qel_package/chrome_trace.hpp>

#include <string>
#include <string_view>

#include <qel_package/description.hpp>
#include <qel_package/json_string.hpp>

#include "profile/render_output.hpp"
#include "profile/report_access.hpp"

namespace qel_package::profile {
namespace {

using detail::RenderOutput;

// Events are written as text as they come, one per line, rather than built as a document:
// a trace holds hundreds of thousands of them.
class TraceWriter {
 public:
  // The clock rate goes into the process label, so the viewer shows which clock converted cycles
  // to microseconds.
  TraceWriter(RenderOutput& output, std::uint64_t clock_hz, const TimelineOptions& options)
      : output_(output), buffer_(output.buffer()), clock_hz_(clock_hz), options_(options) {
    append("{\"traceEvents\":[");
    event();
    fmt::format_to(
        output_.out(),
        R"({{"name":"process_name","ph":"M","pid":0,"args":{{"name":"device, clock {} Hz"}}}})",
        clock_hz_);
  }

  // The timeline and first start are reset per tile, so alignment and positions are relative to
  // this tile only. The sort index equals the tile number, so threads are listed in physical tile
  // order.
  void tile(std::uint32_t physical_tile) {
    tile_ = physical_tile;
    timeline_ = TileTimeline{};
    first_start_.reset();
    event();
    fmt::format_to(
        output_.out(),
        R"({{"name":"thread_name","ph":"M","pid":0,"tid":{},"args":{{"name":"tile {}"}}}})", tile_,
        tile_);
    event();
    fmt::format_to(
        output_.out(),
        R"({{"name":"thread_sort_index","ph":"M","pid":0,"tid":{},"args":{{"sort_index":{}}}}})",
        tile_, tile_);
  }

  void sample(const CycleSample& sample) {
    const ProfileStep& step = sample.step;
    // Position is in cycles on this tile's timeline, and us() converts it only when written.
    std::uint64_t position = timeline_.start_of(sample.start_cycle);
    if (!first_start_) {
      first_start_ = position;
    }
    // With align, each tile starts at zero. For example, if the first sample is at 1000 and a
    // later one at 1500, the later one is written at 500.
    if (options_.align) {
      position -= *first_start_;
    }
    event();
    append(R"({"name":)");
    // An empty operation falls back to the kind's text as the name; the category is always the
    // kind.
    if (step.operation.empty()) {
      string(enum_text(step.kind));
    } else {
      string(step.operation);
    }
    append(R"(,"cat":)");
    string(enum_text(step.kind));
    // A complete event ("X") with start and duration in microseconds; the step's raw cycle fields
    // follow in args.
    fmt::format_to(output_.out(), R"(,"ph":"X","pid":0,"tid":{},"ts":{},"dur":{},"args":{{)", tile_,
                   us(position), us(sample.cycles()));
    fmt::format_to(output_.out(), R"("local_index":{},"kernel":)", step.local_index);
    string(step.kernel);
    fmt::format_to(output_.out(),
                   R"(,"phase":{},"epoch":{},"start_cycle":{},"end_cycle":{},"cycles":{},)"
                   R"("exchange_event_cycles":{},"metadata":[)",
                   step.phase, step.epoch, sample.start_cycle, sample.end_cycle, sample.cycles(),
                   step.exchange_event_cycles);
    // The first metadata object has no leading comma, so the array never holds an empty slot.
    for (std::size_t i = 0; i < step.metadata.size(); ++i) {
      append(i == 0 ? R"({"name":)" : R"(,{"name":)");
      string(step.metadata[i].name);
      append(R"(,"value":)");
      string(step.metadata[i].value);
      buffer_.push_back('}');
    }
    append(R"(],"exchange_activities":[)");
    for (std::size_t i = 0; i < step.exchange_activities.size(); ++i) {
      append(i == 0 ? "" : ",");
      activity_fields(step.exchange_activities[i]);
    }
    append("]}}");
    // Activities are written after the step's event is closed, as events of their own on the same
    // tile.
    for (const ProfileExchangeActivity& activity : step.exchange_activities) {
      exchange_activity(sample, position, activity);
    }
  }

  void finish() { append("\n],\"displayTimeUnit\":\"ns\"}\n"); }

 private:
  // Nested in the step when it lies inside the step's cycles; otherwise an instant event, so
  // that it is still seen on the timeline.
  void exchange_activity(const CycleSample& sample, std::uint64_t position,
                         const ProfileExchangeActivity& activity) {
    const std::uint64_t offset = cycles_between(sample.start_cycle, activity.start_cycle);
    const std::uint64_t length = cycles_between(activity.start_cycle, activity.end_cycle);
    const std::uint64_t step_cycles = sample.cycles();
    event();
    append(R"({"name":)");
    string(enum_text(activity.kind));
    // The activity is nested only if it ends within the step. For example, with a 100-cycle step,
    // offset 20 and length 50 give 70, which fits, so a span at position+20. Offset 90 and length
    // 30 give 120, so an instant at position+90. Offset 150 gives an instant at the step's start.
    if (offset + length <= step_cycles) {
      fmt::format_to(output_.out(),
                     R"(,"cat":"exchange","ph":"X","pid":0,"tid":{},"ts":{},"dur":{})", tile_,
                     us(position + offset), us(length));
    } else {
      fmt::format_to(output_.out(),
                     R"(,"cat":"exchange","ph":"i","s":"t","pid":0,"tid":{},"ts":{})", tile_,
                     us(offset <= step_cycles ? position + offset : position));
    }
    append(R"(,"args":)");
    activity_fields(activity);
    buffer_.push_back('}');
  }

  void activity_fields(const ProfileExchangeActivity& activity) {
    fmt::format_to(output_.out(), R"({{"fanout":{},"paired":{},"kind":)", activity.fanout,
                   activity.paired);
    string(enum_text(activity.kind));
    fmt::format_to(output_.out(), R"(,"start_cycle":{},"end_cycle":{}}})", activity.start_cycle,
                   activity.end_cycle);
  }

  double us(std::uint64_t cycles) const { return *microseconds(cycles, clock_hz_); }

  void append(std::string_view text) { buffer_.append(text); }

  // Each event goes on its own line, and only events after the first get a leading comma, so the
  // array never has a trailing comma.
  void event() {
    append(first_ ? "\n" : ",\n");
    first_ = false;
  }

  void string(std::string_view text) { append_json_string(buffer_, text); }

  RenderOutput& output_;
  fmt::memory_buffer& buffer_;
  std::uint64_t clock_hz_;
  TimelineOptions options_;
  std::uint32_t tile_{};
  TileTimeline timeline_;
  std::optional<std::uint64_t> first_start_;
  bool first_ = true;
};

// Shared by both report types. The clock is checked before the writer is built, since every
// timestamp is divided by it.
template <class Report>
[[nodiscard]] Result<void> write_trace(const Report& report, std::ostream& output,
                                       const TimelineOptions& options) {
  QEL_TRY(detail::require_clock(detail::clock_of(report)));
  RenderOutput out(output);
  TraceWriter trace(out, detail::clock_of(report), options);
  return detail::render_samples(report, out, trace);
}

}  // namespace

Result<void> write_chrome_trace(const ProfileReport& report, std::ostream& output,
                                const TimelineOptions& options) {
  return write_trace(report, output, options);
}

Result<void> write_chrome_trace(const ProfileReportView& report, std::ostream& output,
                                const TimelineOptions& options) {
  return write_trace(report, output, options);
}

}  // namespace qel_package::profile
