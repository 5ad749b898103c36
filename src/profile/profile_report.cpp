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

namespace qel_package::profile {
namespace {

namespace wire = profile_capnp;

using detail::element_count;

// Counts the words of everything write_report allocates, and refuses what reading the report
// back would refuse, in reading order.
void measure_report(const ProfileReport& report, detail::MessageMeasure& measure) {
  measure.add_struct<wire::Profile>();
  measure.add_struct_list<wire::TileProfile>(report.tiles.size());
  for (const TileProfile& tile : report.tiles) {
    measure.add_struct_list<wire::CycleSample>(tile.samples.size());
    for (const CycleSample& sample : tile.samples) {
      measure.add_struct<wire::ProfileStep>();
      measure_step(sample.step, measure);
    }
  }
}

void write_report(const ProfileReport& report, wire::Profile::Builder root) {
  root.setSchemaVersion(detail::PROFILE_SCHEMA_VERSION);
  root.setClockHz(report.clock_hz);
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

// A package is refused first, then the version is checked before anything else of the report.
Status read_report(profile_capnp::Profile::Reader root, profile::ProfileReport* out) {
  QEL_TRY(expect_kind(capnp::AnyStruct::Reader(root), MessageKind::ProfileReport));
  const std::uint32_t version = root.getSchemaVersion();
  if (!is_readable_profile_version(version)) {
    return invalid("unsupported profile schema version {}", version);
  }
  if (out != nullptr) {
    out->clock_hz = root.getClockHz();
  }
  const auto tiles = root.getTiles();
  auto* converted_tiles = sized(field(out, &profile::ProfileReport::tiles), tiles);
  for (const auto tile : tiles) {
    profile::TileProfile* converted = append(converted_tiles);
    if (converted != nullptr) {
      converted->physical_tile = tile.getPhysicalTile();
    }
    const auto samples = tile.getSamples();
    auto* converted_samples = sized(field(converted, &profile::TileProfile::samples), samples);
    for (const auto sample : samples) {
      profile::CycleSample* converted_sample = append(converted_samples);
      if (converted_sample != nullptr) {
        converted_sample->start_cycle = sample.getStartCycle();
        converted_sample->end_cycle = sample.getEndCycle();
      }
      QEL_TRY(read_step(sample.getStep(), field(converted_sample, &profile::CycleSample::step)));
    }
  }
  return {};
}

}  // namespace qel_package::detail

namespace qel_package::profile {

Result<ProfileReport> ProfileReport::read(std::span<const std::uint8_t> input) {
  ProfileReport report;
  QEL_TRY(detail::read_message<wire::Profile>(
      input, [&report](wire::Profile::Reader root) { return detail::read_report(root, &report); }));
  return report;
}

Result<void> ProfileReport::write(std::vector<std::uint8_t>& output) const {
  detail::MessageMeasure measure;
  measure_report(*this, measure);
  const std::uint64_t message_words = measure.words();
  QEL_TRY(std::move(measure).outcome());
  return detail::write_message<wire::Profile>(
      output, message_words, [this](wire::Profile::Builder root) { write_report(*this, root); });
}

}  // namespace qel_package::profile
