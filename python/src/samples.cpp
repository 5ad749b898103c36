/*
 * Builds a numpy structured array with one row per cycle sample of a Python profile report,
 * reading only the fields each row needs rather than converting the whole report. report_samples
 * reads clock_hz, then walks every tile and every sample of that tile, and sample_row turns one
 * sample into a SampleRow. register_sample_dtype has to run before report_samples builds its
 * array, because pybind11 can only make an array_t of a type whose dtype is registered.
 */
#include "samples.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <qel_package/profile_timeline.hpp>

#include "records.hpp"

namespace qel_package::python {

// One row of report.samples().
struct SampleRow {
  // The physical tile the sample belongs to, and the sample's position within that tile's own
  // sample list.
  std::uint32_t tile;
  std::uint32_t index;
  std::uint16_t kind;
  std::uint32_t phase;
  std::uint32_t epoch;
  std::uint32_t start_cycle;
  std::uint32_t end_cycle;
  std::uint32_t cycles;
  double us;
};

void register_sample_dtype() {
  // The dtype's fields follow this list's order, and every member of SampleRow is listed.
  PYBIND11_NUMPY_DTYPE(SampleRow, tile, index, kind, phase, epoch, start_cycle, end_cycle, cycles,
                       us);
}

namespace {

// The fields of a sample that its row holds, converted as the record's own conversion does.
SampleRow sample_row(py::handle object, std::uint32_t tile, std::uint32_t index,
                     std::uint64_t clock_hz) {
  // Only start_cycle, end_cycle and the step's phase, epoch and kind are filled in; the rest keep
  // their defaults.
  profile::CycleSample sample;
  fields_from_python<&profile::CycleSample::start_cycle, &profile::CycleSample::end_cycle>(object,
                                                                                           sample);
  // The step is a nested object, so its fields are read from that object into sample.step.
  with_field(object, field_name<&profile::CycleSample::step>(), [&](py::handle step) {
    fields_from_python<&profile::ProfileStep::phase, &profile::ProfileStep::epoch,
                       &profile::ProfileStep::kind>(step, sample.step);
  });
  // cycles() is worked out from the start and end cycles, so both have to be read before this
  // line.
  const std::uint32_t cycles = sample.cycles();
  // When microseconds gives no value, us is NaN for that row and the rest of the array is still
  // built.
  return SampleRow{
      .tile = tile,
      .index = index,
      .kind = profile::to_number(sample.step.kind),
      .phase = sample.step.phase,
      .epoch = sample.step.epoch,
      .start_cycle = sample.start_cycle,
      .end_cycle = sample.end_cycle,
      .cycles = cycles,
      .us = profile::microseconds(cycles, clock_hz)
                .value_or(std::numeric_limits<double>::quiet_NaN()),
  };
}

}  // namespace

py::array report_samples(py::handle object) {
  profile::ProfileReport report;
  // Only clock_hz is read into report; it is passed on to every row's microsecond conversion.
  fields_from_python<&profile::ProfileReport::clock_hz>(object, report);
  std::vector<SampleRow> rows;
  with_field(object, field_name<&profile::ProfileReport::tiles>(), [&](py::handle tiles) {
    for_each_element(tiles, [&](py::handle tile_object, std::size_t) {
      profile::TileProfile tile;
      fields_from_python<&profile::TileProfile::physical_tile>(tile_object, tile);
      with_field(tile_object, field_name<&profile::TileProfile::samples>(),
                 [&](py::handle samples) {
                   // The reserve grows by each tile's sample count in turn, so rows reallocates at
                   // most once per tile.
                   rows.reserve(rows.size() + element_count(samples));
                   for_each_element(samples, [&](py::handle sample, std::size_t index) {
                     // index starts again at 0 for each tile. For example, two tiles with 3 and 2
                     // samples give indices 0, 1, 2, 0, 1.
                     rows.push_back(sample_row(sample, tile.physical_tile,
                                               static_cast<std::uint32_t>(index), report.clock_hz));
                   });
                 });
    });
  });
  // A one-dimensional array of rows.size() elements; a report with no tiles or no samples gives a
  // zero-length array.
  py::array_t<SampleRow> array(static_cast<py::ssize_t>(rows.size()));
  // Rows are copied in tile order, and within each tile in sample order.
  std::copy(rows.begin(), rows.end(), array.mutable_data());
  return array;
}

}  // namespace qel_package::python
