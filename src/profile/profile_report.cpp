/*
 * Writes a ProfileReport to a Cap'n Proto message and reads one back. Writing happens in two
 * passes. measure_report adds up the words that write_report will allocate and refuses anything
 * unwritable, and only then does write_message build the message at that size. Reading goes
 * through read_message, which hands the root to read_report. If there is no output, read_report
 * walks the report with CheckOnly. Otherwise it uses ReportRecord, whose callbacks fill the
 * records in walk order: the report, then each tile, then that tile's samples and their steps.
 */
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <capnp/message.h>

#include <qel_package/profile.hpp>

#include "lib/fail.hpp"
#include "lib/message.hpp"
#include "lib/message_kind.hpp"
#include "lib/message_measure.hpp"
#include "lib/sink_message_builder.hpp"
#include "lib/wire_read.hpp"
#include "profile/measure_step.hpp"
#include "profile/profile_version.hpp"
#include "profile/report_walk.hpp"
#include "profile/step_record.hpp"

namespace qel_package::profile {
namespace {

namespace wire = profile_capnp;

using detail::element_count;

// Counts the words of everything write_report allocates, and refuses what reading the report
// back would refuse, in reading order.
void measure_report(const ProfileReport& report, detail::MessageMeasure& measure) {
  // The measurement follows the order write_report uses: the root struct, the tile list sized by
  // its count, then each tile's sample list and each sample's step struct.
  measure.add_struct<wire::Profile>();
  measure.add_struct_list<wire::TileProfile>(report.tiles.size());
  for (const TileProfile& tile : report.tiles) {
    measure.add_struct_list<wire::CycleSample>(tile.samples.size());
    for (const CycleSample& sample : tile.samples) {
      measure.add_struct<wire::ProfileStep>();
      // measure_step adds the step's texts and lists, and refuses a step or activity kind outside
      // its enumeration; write() learns of that refusal through outcome().
      measure_step(sample.step, measure);
    }
  }
}

void write_report(const ProfileReport& report, wire::Profile::Builder root) {
  // The stored version is PROFILE_SCHEMA_VERSION, the top of the range check_report_header
  // accepts.
  root.setSchemaVersion(detail::PROFILE_SCHEMA_VERSION);
  root.setClockHz(report.clock_hz);
  // The list is sized from report.tiles and the loop runs to the list's size, so index i always
  // lies within report.tiles.
  auto tiles = root.initTiles(element_count(report.tiles.size()));
  for (unsigned i = 0; i < tiles.size(); ++i) {
    const TileProfile& tile = report.tiles[i];
    tiles[i].setPhysicalTile(tile.physical_tile);
    auto samples = tiles[i].initSamples(element_count(tile.samples.size()));
    for (unsigned j = 0; j < samples.size(); ++j) {
      const CycleSample& sample = tile.samples[j];
      samples[j].setStartCycle(sample.start_cycle);
      samples[j].setEndCycle(sample.end_cycle);
      sample.step.write(samples[j].initStep());
    }
  }
}

}  // namespace
}  // namespace qel_package::profile

namespace qel_package::detail {
namespace {

// The sink of a report's walk that fills its records, as reading it does.
class ReportRecord {
 public:
  explicit ReportRecord(profile::ProfileReport& out) : out_(out) {}

  // Reserving from the walk's counts lets the tile and sample emplace_back calls append without
  // regrowing.
  void report(std::uint64_t clock_hz, std::size_t tiles) {
    out_.clock_hz = clock_hz;
    out_.tiles.reserve(tiles);
  }
  void tile(std::uint32_t physical_tile, std::size_t samples) {
    // Each tile call appends a new tile, and later sample calls append to back(), so the walk must
    // announce a tile before its samples.
    profile::TileProfile& tile = out_.tiles.emplace_back();
    tile.physical_tile = physical_tile;
    tile.samples.reserve(samples);
  }
  void sample(std::uint32_t start_cycle, std::uint32_t end_cycle) {
    profile::CycleSample& sample = out_.tiles.back().samples.emplace_back();
    sample.start_cycle = start_cycle;
    sample.end_cycle = end_cycle;
    // The step calls that follow fill this sample's step until the next sample call moves the
    // pointer.
    step_.out = &sample.step;
  }
  void step(std::uint32_t local_index, std::uint32_t phase, std::uint32_t epoch,
            std::uint32_t exchange_event_cycles) {
    step_.step(local_index, phase, epoch, exchange_event_cycles);
  }
  void operation(std::string_view text) { step_.operation(text); }
  void kind(profile::StepKind kind) { step_.kind(kind); }
  void kernel(std::string_view text) { step_.kernel(text); }
  void metadata(std::size_t count) { step_.metadata(count); }
  void metadata_entry(std::string_view name, std::string_view value) {
    step_.metadata_entry(name, value);
  }
  void exchange_activities(std::size_t count) { step_.exchange_activities(count); }
  void exchange_activity(const profile::ProfileExchangeActivity& activity) {
    step_.exchange_activity(activity);
  }
  // Nothing is left to do here, because each field is stored as its callback arrives.
  void end_step() {}

 private:
  profile::ProfileReport& out_;
  // Null until the first sample call gives it a target.
  StepRecord step_{nullptr};
};

}  // namespace

// A package is refused first, then the version is checked before anything else of the report.
Status check_report_header(profile_capnp::Profile::Reader root) {
  QEL_TRY(expect_kind(capnp::AnyStruct::Reader(root), MessageKind::ProfileReport));
  const std::uint32_t version = root.getSchemaVersion();
  // For example, version 0 (a missing root) or 6 is refused, while 1 through 5 are accepted.
  if (!is_readable_profile_version(version)) {
    return invalid("unsupported profile schema version {}", version);
  }
  return {};
}

Status read_report(profile_capnp::Profile::Reader root, profile::ProfileReport* out) {
  // A null output means only validation is wanted, so the walk runs with a sink that stores
  // nothing.
  if (out == nullptr) {
    CheckOnly check;
    return walk_report(root, check);
  }
  ReportRecord record(*out);
  return walk_report(root, record);
}

}  // namespace qel_package::detail

namespace qel_package::profile {

Result<ProfileReport> ProfileReport::read(std::span<const std::uint8_t> input) {
  ProfileReport report;
  // On failure QEL_TRY returns the error, so a partly filled report is never returned.
  QEL_TRY(detail::read_message<wire::Profile>(
      input, [&report](wire::Profile::Reader root) { return detail::read_report(root, &report); }));
  return report;
}

Result<void> ProfileReport::write(std::vector<std::uint8_t>& output) const {
  detail::MessageMeasure measure;
  measure_report(*this, measure);
  // The word count is read before outcome() consumes the measure by move.
  const std::uint64_t message_words = measure.words();
  // A refused report returns here, before write_message is called, so no message is built.
  QEL_TRY(std::move(measure).outcome());
  return detail::write_message<wire::Profile>(
      output, message_words, [this](wire::Profile::Builder root) { write_report(*this, root); });
}

}  // namespace qel_package::profile
