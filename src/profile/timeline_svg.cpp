/*
 * Draws a report as an SVG timeline with one horizontal lane per tile. Each step is a rectangle
 * coloured by its kind, with a title listing its operation, kernel, cycles, microseconds and tile.
 * write_svg refuses a zero clock, then summarizes the whole report first, because the writer's
 * origin, span and lane height come from the summary. render_samples then calls SvgWriter's tile,
 * sample and finish in report order, writing text in pieces. Consecutive samples narrower than a
 * pixel are pooled into one outlined rectangle, coloured by the kind with the most cycles.
 */
#include <qel_package/timeline_svg.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include <qel_package/description.hpp>
#include <qel_package/profile_summary.hpp>

#include "profile/kind_style.hpp"
#include "profile/render_output.hpp"
#include "profile/report_access.hpp"

namespace qel_package::profile {
namespace {

using detail::KIND_STYLES;
using detail::KindStyle;
using detail::RenderOutput;

// Geometry in pixels.
constexpr double PLOT_WIDTH = 1200;
// Lanes are translated right by this width, so their labels sit at negative x.
constexpr double LABEL_WIDTH = 80;
constexpr double RIGHT_MARGIN = 40;
constexpr double LANES_TOP = 90;
constexpr double BOTTOM_MARGIN = 20;
// Lanes share about this height, each between the two bounds.
constexpr double LANES_HEIGHT = 2400;
// Lane height is LANES_HEIGHT divided by the tile count, then clamped. 1472 tiles give 1, which is
// raised to 3. 10 tiles give 240, which is cut to 18.
constexpr int MIN_LANE = 3;
constexpr int MAX_LANE = 18;
// label_every_ is the ceiling of this over the lane height. A 3 px lane labels every fourth tile;
// an 18 px lane labels every tile.
constexpr double LABEL_SPACING = 12;

// Also gets a fixed fill in the header's style block, so unlisted kinds are still drawn.
constexpr std::string_view OTHER_KIND = "other";

// The CSS class of a kind is its name; a number outside the enumeration has one of its own.
std::string_view kind_class(StepKind kind) {
  const std::string_view name = enum_name(kind);
  return name.empty() ? OTHER_KIND : name;
}

// Text as XML character data. XML 1.0 cannot hold most control characters even escaped, so
// they become U+FFFD.
void xml_text(fmt::memory_buffer& out, std::string_view text) {
  // Works byte by byte. UTF-8 sequences pass through unchanged because each of their bytes is at
  // least 0x80, and render_samples has already checked the texts.
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append(std::string_view("&amp;"));
        break;
      case '<':
        out.append(std::string_view("&lt;"));
        break;
      case '>':
        out.append(std::string_view("&gt;"));
        break;
      case '"':
        out.append(std::string_view("&quot;"));
        break;
      default:
        // Tab, newline and carriage return are kept. 0x7F is at least 0x20, so it passes.
        if (const auto byte = static_cast<unsigned char>(c);
            byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out.append(std::string_view("\xEF\xBF\xBD"));
        } else {
          out.push_back(c);
        }
    }
  }
}

// A tick interval of 1, 2 or 5 times a power of ten giving about eight ticks over span.
double tick_interval(double span) {
  // For a span of 3000 us, rough is 375 and power is 100; 100 and 200 fall short, so 500 is
  // returned. span_us is never 0 here, because span_cycles_ is at least 1 and the clock is
  // nonzero.
  const double rough = span / 8;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double step : {1.0, 2.0, 5.0}) {
    if (step * power >= rough) {
      return step * power;
    }
  }
  // Reached when rough's leading digits exceed 5: a rough of 750 gives 1000.
  return 10 * power;
}

class SvgWriter {
 public:
  SvgWriter(RenderOutput& output, const ProfileSummary& summary, const TimelineOptions& options)
      : output_(output), buffer_(output.buffer()), summary_(summary), options_(options) {
    // Tiles with no samples are skipped. Unaligned, tiles at [100,400] and [250,900] give origin
    // 100 and a span of 800. Aligned, the span is the longest tile's own duration, max(300,650),
    // which is 650.
    std::uint64_t origin = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t end = 0;
    for (const TileSummary& tile : summary.tiles) {
      if (tile.busy.samples == 0) {
        continue;
      }
      origin = std::min(origin, tile.first_start);
      end = std::max(end, options.align ? tile.last_end - tile.first_start : tile.last_end);
    }
    // end of 0 means no busy tile, so origin would still be the maximum. It is forced to 0
    // instead.
    origin_ = options.align || end == 0 ? 0 : origin;
    // min keeps the subtraction from wrapping. The floor of 1 keeps x_of from dividing by zero.
    span_cycles_ = std::max<std::uint64_t>(end - std::min(end, origin_), 1);
    const auto tiles = static_cast<double>(std::max<std::size_t>(summary.tiles.size(), 1));
    lane_height_ = std::clamp(static_cast<int>(LANES_HEIGHT / tiles), MIN_LANE, MAX_LANE);
    label_every_ = static_cast<std::size_t>(std::ceil(LABEL_SPACING / lane_height_));
  }

  // Must come before the first tile: it opens the svg element, and its height allots one lane per
  // tile in the summary.
  void header() {
    const double width = LABEL_WIDTH + PLOT_WIDTH + RIGHT_MARGIN;
    const double height =
        LANES_TOP + lane_height_ * static_cast<double>(summary_.tiles.size()) + BOTTOM_MARGIN;
    fmt::format_to(output_.out(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
                   "viewBox=\"0 0 {} {}\" font-family=\"sans-serif\" font-size=\"11\">\n"
                   "<style>",
                   width, height, width, height);
    for (const KindStyle& fill : KIND_STYLES) {
      // In fmt, a doubled brace prints a single literal brace.
      fmt::format_to(output_.out(), ".{}{{fill:{}}}", kind_class(fill.kind), fill.colour);
    }
    fmt::format_to(output_.out(),
                   ".{}{{fill:#76b7b2}}.merged{{stroke:#333;stroke-width:0.3}}"
                   ".grid{{stroke:#ddd}}.label{{fill:#333}}</style>\n"
                   "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
                   OTHER_KIND);
    fmt::format_to(output_.out(),
                   "<text x=\"{}\" y=\"18\" font-size=\"13\">cycle profile: {} tiles, {} samples, "
                   "clock {} Hz{}</text>\n",
                   LABEL_WIDTH, summary_.tiles.size(), summary_.total.samples, summary_.clock_hz,
                   options_.align ? ", tiles aligned to a common start" : "");
    legend();
    axis();
  }

  void tile(std::uint32_t physical_tile) {
    // Pending narrow samples belong to the previous tile, so they are drawn in its group with its
    // tile number.
    flush_group();
    if (lane_ != 0) {
      buffer_.append(std::string_view("</g>\n"));
    }
    lane_top_ = LANES_TOP + lane_height_ * static_cast<double>(lane_);
    fmt::format_to(output_.out(),
                   "<g class=\"lane\" data-tile=\"{}\" transform=\"translate({},{})\">\n",
                   physical_tile, LABEL_WIDTH, lane_top_);
    if (lane_ % label_every_ == 0) {
      fmt::format_to(output_.out(),
                     "<text class=\"label\" x=\"-6\" y=\"{}\" text-anchor=\"end\" "
                     "font-size=\"{}\">tile {}</text>\n",
                     lane_height_ - 1, std::min(lane_height_ + 1, 11), physical_tile);
    }
    physical_tile_ = physical_tile;
    // Per-tile state is reset, so first_start_ becomes this tile's own first start.
    timeline_ = TileTimeline{};
    first_start_.reset();
    ++lane_;
  }

  void sample(const CycleSample& sample) {
    std::uint64_t start = timeline_.start_of(sample.start_cycle);
    if (!first_start_) {
      first_start_ = start;
    }
    // Aligned, each tile starts at 0. Otherwise the global origin is subtracted, and min stops an
    // earlier start from wrapping.
    start = options_.align ? start - *first_start_ : start - std::min(start, origin_);
    const double x0 = x_of(start);
    const double x1 = x_of(start + sample.cycles());
    // A sample a pixel or wider is drawn alone, after the pending group, so rectangles stay in
    // time order.
    if (x1 - x0 >= 1) {
      flush_group();
      step(sample, x0, x1);
      return;
    }
    // After a flush, group_ is reset to steps 0, so the next narrow sample opens a new group.
    if (group_.steps == 0) {
      group_ = Group{.x0 = x0, .first = sample};
    }
    ++group_.steps;
    group_.x1 = std::max(group_.x1, x1);
    group_.cycles += sample.cycles();
    group_.kinds[sample.step.kind] += sample.cycles();
    // Seven back-to-back samples of 0.15 px reach 1.05 px and are drawn as one rectangle.
    if (group_.x1 - group_.x0 >= 1) {
      flush_group();
    }
  }

  // Closes the last lane's group; a report with no tiles writes none.
  void finish() {
    flush_group();
    if (lane_ != 0) {
      buffer_.append(std::string_view("</g>\n"));
    }
    buffer_.append(std::string_view("</svg>\n"));
  }

 private:
  // Consecutive samples narrower than a pixel, gathered until they span one.
  struct Group {
    double x0{};
    double x1{};
    std::uint64_t steps{};
    std::uint64_t cycles{};
    std::map<StepKind, std::uint64_t> kinds{};
    CycleSample first{};
  };

  // With a span of 800 cycles, cycle 400 maps to 600 px.
  double x_of(std::uint64_t cycles) const {
    return static_cast<double>(cycles) * PLOT_WIDTH / static_cast<double>(span_cycles_);
  }

  void legend() {
    double x = LABEL_WIDTH;
    buffer_.append(std::string_view("<g class=\"legend\">\n"));
    for (const KindStyle& fill : KIND_STYLES) {
      fmt::format_to(output_.out(),
                     "<rect class=\"{}\" x=\"{}\" y=\"30\" width=\"12\" height=\"12\"/>"
                     "<text x=\"{}\" y=\"40\">{}</text>\n",
                     kind_class(fill.kind), x, x + 16, kind_class(fill.kind));
      x += 130;
    }
    fmt::format_to(output_.out(),
                   "<text x=\"{}\" y=\"40\">outlined: steps narrower than a pixel, merged</text>\n"
                   "</g>\n",
                   x);
  }

  void axis() {
    // Dereferenced without a check, relying on write_svg having refused a zero clock.
    const double span_us = *microseconds(span_cycles_, summary_.clock_hz);
    const double interval = tick_interval(span_us);
    const double bottom = LANES_TOP + lane_height_ * static_cast<double>(summary_.tiles.size());
    fmt::format_to(output_.out(), "<g class=\"axis\">\n<text x=\"{}\" y=\"62\">time (us)</text>\n",
                   LABEL_WIDTH);
    // Enough decimals to tell the ticks apart, and no more.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(interval))));
    // The small tolerance keeps a last tick equal to the span from being lost to rounding.
    for (int i = 0; i * interval <= span_us * (1 + 1e-9); ++i) {
      const double tick = i * interval;
      const double x = LABEL_WIDTH + tick / span_us * PLOT_WIDTH;
      fmt::format_to(output_.out(),
                     "<line class=\"grid\" x1=\"{:.1f}\" y1=\"{}\" x2=\"{:.1f}\" y2=\"{}\"/>"
                     "<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{:.{}f}</text>\n",
                     x, LANES_TOP - 6, x, bottom, x, LANES_TOP - 10, tick, decimals);
    }
    buffer_.append(std::string_view("</g>\n"));
  }

  void rect(std::string_view css_class, double x0, double x1) {
    // A minimum width of 0.5 px keeps a zero-cycle step visible. The height stays at least 2 px
    // even in 3 px lanes.
    fmt::format_to(output_.out(), "<rect class=\"{}\" x=\"{:.1f}\" width=\"{:.1f}\" height=\"{}\">",
                   css_class, x0, std::max(x1 - x0, 0.5), std::max(lane_height_ - 1, 2));
  }

  void cycles_text(std::uint64_t cycles) {
    fmt::format_to(output_.out(), "{} cycles \xC2\xB7 {:.3f} us", cycles,
                   *microseconds(cycles, summary_.clock_hz));
  }

  // The rect is left open so the title nests inside it as its tooltip. The final format closes it.
  void step(const CycleSample& sample, double x0, double x1) {
    rect(kind_class(sample.step.kind), x0, x1);
    buffer_.append(std::string_view("<title>"));
    xml_text(buffer_, sample.step.operation);
    buffer_.append(std::string_view(" \xC2\xB7 "));
    xml_text(buffer_, sample.step.kernel);
    buffer_.append(std::string_view(" \xC2\xB7 "));
    cycles_text(sample.cycles());
    fmt::format_to(output_.out(), " \xC2\xB7 tile {}</title></rect>\n", physical_tile_);
  }

  void flush_group() {
    if (group_.steps == 1) {
      step(group_.first, group_.x0, group_.x1);
    } else if (group_.steps > 1) {
      // Finds the kind with the most cycles. On a tie, max_element keeps the first, meaning the
      // lowest StepKind in map order.
      const auto widest =
          std::max_element(group_.kinds.begin(), group_.kinds.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; });
      rect(fmt::format("{} merged", kind_class(widest->first)), group_.x0, group_.x1);
      fmt::format_to(output_.out(), "<title>{} steps merged, each narrower than a pixel \xC2\xB7 ",
                     group_.steps);
      cycles_text(group_.cycles);
      for (const auto& [kind, cycles] : group_.kinds) {
        fmt::format_to(output_.out(), " \xC2\xB7 {} {}", kind_class(kind), cycles);
      }
      // The range is computed from the first step's local index plus the count.
      fmt::format_to(output_.out(), " \xC2\xB7 tile {} steps {} to {}</title></rect>\n",
                     physical_tile_, group_.first.step.local_index,
                     group_.first.step.local_index + group_.steps - 1);
    }
    // Resetting to steps 0 makes a second flush, such as one from finish after a tile, write
    // nothing.
    group_ = Group{};
  }

  RenderOutput& output_;
  fmt::memory_buffer& buffer_;
  const ProfileSummary& summary_;
  TimelineOptions options_;
  std::uint64_t origin_{};
  std::uint64_t span_cycles_{};
  int lane_height_{};
  std::size_t label_every_{};
  std::size_t lane_{};
  double lane_top_{};
  std::uint32_t physical_tile_{};
  TileTimeline timeline_;
  std::optional<std::uint64_t> first_start_;
  Group group_;
};

// The report is read twice: once in full by summarize, then sample by sample by render_samples.
template <class Report>
[[nodiscard]] Result<void> write_svg(const Report& report, std::ostream& output,
                                     const TimelineOptions& options) {
  QEL_TRY(detail::require_clock(detail::clock_of(report)));
  const ProfileSummary summary = summarize(report);
  RenderOutput out(output);
  SvgWriter svg(out, summary, options);
  svg.header();
  return detail::render_samples(report, out, svg);
}

}  // namespace

// Both report types go through the same template, so an owned report and a view draw identically.
Result<void> write_timeline_svg(const ProfileReport& report, std::ostream& output,
                                const TimelineOptions& options) {
  return write_svg(report, output, options);
}

Result<void> write_timeline_svg(const ProfileReportView& report, std::ostream& output,
                                const TimelineOptions& options) {
  return write_svg(report, output, options);
}

}  // namespace qel_package::profile
