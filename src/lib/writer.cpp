/*
 * Encodes an application package as a message in two passes over the same records.
 * Application::write first runs the measure_* functions, which add to a MessageMeasure the words
 * of every object the write_* functions will allocate and collect the first refusal. It returns
 * that refusal, then the result of validate. Only then does it hand the word count to
 * write_message, whose callback fills the root through detail::write_application. Segment bytes
 * always come through a SegmentData; RecordSegmentData serves them from the records themselves,
 * and every init* in the write_* functions has a matching add_* in the measure_* functions.
 */
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include <qel_package/application.capnp.h>
#include <qel_package/application.hpp>
#include <qel_package/constants.hpp>

#include "lib/fail.hpp"
#include "lib/log.hpp"
#include "lib/message.hpp"
#include "lib/message_measure.hpp"
#include "lib/sink_message_builder.hpp"
#include "lib/sourced_application.hpp"
#include "lib/write_application.hpp"
#include "profile/measure_step.hpp"

namespace qel_package {
namespace {

namespace wire = application_capnp;

using detail::element_count;
using detail::MessageMeasure;
using detail::text_of;

// The measure_* functions count the words of everything the write_* functions below
// allocate, and refuse what the reader would refuse, in the order it meets it.

// The segments' data that the records hold.
class RecordSegmentData final : public SegmentData {
 public:
  // Keeps a reference, not a copy, so the application must outlive this object; in
  // Application::write it is a temporary that lasts for the whole call.
  explicit RecordSegmentData(const Application& application) : application_(application) {}

  // The byte count of one segment's data vector; tile and segment are indices into tiles and their
  // segments and are not range-checked here.
  std::size_t size(std::size_t tile, std::size_t segment) const override {
    return data(tile, segment).size();
  }
  // Writes size(tile, segment) bytes from the start of bytes, so bytes must hold at least that
  // many; the writer passes a Data list initialised to exactly that size.
  void copy(std::size_t tile, std::size_t segment, std::span<std::uint8_t> bytes) const override {
    std::copy(data(tile, segment).begin(), data(tile, segment).end(), bytes.begin());
  }

 private:
  const std::vector<std::uint8_t>& data(std::size_t tile, std::size_t segment) const {
    return application_.tiles[tile].segments[segment].data;
  }

  const Application& application_;
};

// Counts the tile list, each tile's segment list and each segment's data blob, in that nesting.
// The blob size is asked of data, not read from the records, so an external SegmentData governs
// both the count and the bytes later copied.
void measure_tiles(std::span<const TileImage> tiles, const SegmentData& data,
                   MessageMeasure& measure) {
  measure.add_struct_list<wire::TileImage>(tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    measure.add_struct_list<wire::Segment>(tiles[i].segments.size());
    for (std::size_t j = 0; j < tiles[i].segments.size(); ++j) {
      measure.add_data(data.size(i, j));
    }
  }
}

// Per binding, two texts, the shape's u32 list and the slice list; slices hold only numbers, so
// they add no entries beyond their list.
void measure_bindings(std::span<const Binding> bindings, MessageMeasure& measure) {
  measure.add_struct_list<wire::Binding>(bindings.size());
  for (const Binding& binding : bindings) {
    measure.add_text(binding.name);
    measure.add_text(binding.dtype);
    measure.add_u32_list(binding.shape.size());
    measure.add_struct_list<wire::RegionSlice>(binding.slices.size());
  }
}

// The exchange struct itself is counted because the writer allocates it with initHostExchange;
// pages hold only numbers, while each call adds a name, two batch-end lists and two slice lists.
void measure_host_exchange(const HostExchange& exchange, MessageMeasure& measure) {
  measure.add_struct<wire::HostExchange>();
  measure.add_struct_list<wire::HostPage>(exchange.pages.size());
  measure.add_u32_list(exchange.attach_order.size());
  measure.add_struct_list<wire::HostCall>(exchange.calls.size());
  for (const HostCall& call : exchange.calls) {
    measure.add_text(call.name);
    measure.add_u32_list(call.input_batch_ends.size());
    measure.add_u32_list(call.output_batch_ends.size());
    measure.add_struct_list<wire::HostSlice>(call.inputs.size());
    measure.add_struct_list<wire::HostSlice>(call.outputs.size());
  }
}

// Each step's own allocations are counted by measure_step, to match ProfileStep::write in
// write_profile_tiles.
void measure_profile_tiles(std::span<const TileProfilePlan> plans, MessageMeasure& measure) {
  measure.add_struct_list<wire::TileProfilePlan>(plans.size());
  for (const TileProfilePlan& plan : plans) {
    measure.add_struct_list<profile_capnp::ProfileStep>(plan.steps.size());
    for (const profile::ProfileStep& step : plan.steps) {
      profile::measure_step(step, measure);
    }
  }
}

// Visits fields in the same order write_application fills them. The schema version, the memory
// base and the size are set rather than initialised, so they need no entry. TARGET is counted as
// text because the writer stores it as text.
void measure_application(const Application& application, const SegmentData& data,
                         MessageMeasure& measure) {
  measure.add_struct<wire::Application>();
  measure.add_text(application.compiler_version);
  measure.add_text(TARGET);
  measure_tiles(application.tiles, data, measure);
  measure_bindings(application.inputs, measure);
  measure_bindings(application.outputs, measure);
  measure_bindings(application.weights, measure);
  measure_host_exchange(application.host_exchange, measure);
  measure.add_struct_list<wire::EntryPoint>(application.entry_points.size());
  for (const EntryPoint& entry_point : application.entry_points) {
    measure.add_text(entry_point.name);
  }
  measure.add_struct_list<wire::DeviceConfigWrite>(application.device_config_writes.size());
  measure_profile_tiles(application.profile_tiles, measure);
  measure.add_struct_list<wire::DebugSymbol>(application.debug_symbols.size());
  for (const DebugSymbol& symbol : application.debug_symbols) {
    measure.add_text(symbol.name);
  }
  measure.add_struct_list<wire::DebugRegion>(application.debug_regions.size());
  for (const DebugRegion& region : application.debug_regions) {
    measure.add_text(region.name);
  }
}

template <class T>
using ListBuilder = typename capnp::List<T>::Builder;

// Writes output.size() values; each caller initialises output to values.size() elements, so every
// index stays within values.
void write_u32s(ListBuilder<std::uint32_t> output, std::span<const std::uint32_t> values) {
  for (unsigned i = 0; i < output.size(); ++i) {
    output.set(i, values[i]);
  }
}

// The caller sizes output to tiles.size(); i and j go to data as tile and segment indices, the
// same pairs measure_tiles asked about.
void write_tiles(ListBuilder<wire::TileImage> output, std::span<const TileImage> tiles,
                 const SegmentData& data) {
  for (unsigned i = 0; i < output.size(); ++i) {
    const TileImage& tile = tiles[i];
    auto tile_output = output[i];
    tile_output.setPhysicalTile(tile.physical_tile);
    tile_output.setEntryPoint(tile.entry_point);
    tile_output.setCommandAddress(tile.command_address);
    tile_output.setDiagnosticAddress(tile.diagnostic_address);
    auto segments = tile_output.initSegments(element_count(tile.segments.size()));
    for (unsigned j = 0; j < segments.size(); ++j) {
      const Segment& segment = tile.segments[j];
      segments[j].setAddress(segment.address);
      segments[j].setMemorySize(segment.memory_size);
      // The Data list is initialised to data.size(i, j) bytes and copy fills it from its start, so
      // the bytes written match the count measured.
      auto bytes = segments[j].initData(element_count(data.size(i, j)));
      data.copy(i, j, {bytes.begin(), bytes.size()});
      segments[j].setFlags(segment.flags);
    }
  }
}

// Each binding gets its two texts, a shape list of shape.size() numbers and a slice list of
// slices.size() entries; for example, a binding of shape {2, 3} with one slice yields a
// two-element shape list and a one-element slice list.
void write_bindings(ListBuilder<wire::Binding> output, std::span<const Binding> bindings) {
  for (unsigned i = 0; i < output.size(); ++i) {
    const Binding& binding = bindings[i];
    auto binding_output = output[i];
    binding_output.setName(text_of(binding.name));
    binding_output.setDtype(text_of(binding.dtype));
    write_u32s(binding_output.initShape(element_count(binding.shape.size())), binding.shape);
    auto slices = binding_output.initSlices(element_count(binding.slices.size()));
    for (unsigned j = 0; j < slices.size(); ++j) {
      const RegionSlice& slice = binding.slices[j];
      slices[j].setTile(slice.tile);
      slices[j].setTileAddress(slice.tile_address);
      slices[j].setFileOffset(slice.file_offset);
      slices[j].setSize(slice.size);
    }
  }
}

// Copies four scalar fields per slice; output was initialised to slices.size() entries by the
// caller.
void write_host_slices(ListBuilder<wire::HostSlice> output, std::span<const HostSlice> slices) {
  for (unsigned i = 0; i < output.size(); ++i) {
    output[i].setPage(slices[i].page);
    output[i].setPageOffset(slices[i].page_offset);
    output[i].setFileOffset(slices[i].file_offset);
    output[i].setSize(slices[i].size);
  }
}

// The three scalar fields are set first, then the pages, the attach order and the calls, each list
// initialised to its record's length before being filled.
void write_host_exchange(wire::HostExchange::Builder output, const HostExchange& exchange) {
  output.setStartupMark(exchange.startup_mark);
  output.setCommandPage(exchange.command_page);
  output.setCommandOffset(exchange.command_offset);
  auto pages = output.initPages(element_count(exchange.pages.size()));
  for (unsigned i = 0; i < pages.size(); ++i) {
    pages[i].setIndex(exchange.pages[i].index);
    pages[i].setSize(exchange.pages[i].size);
  }
  write_u32s(output.initAttachOrder(element_count(exchange.attach_order.size())),
             exchange.attach_order);
  auto calls = output.initCalls(element_count(exchange.calls.size()));
  for (unsigned i = 0; i < calls.size(); ++i) {
    const HostCall& call = exchange.calls[i];
    auto call_output = calls[i];
    call_output.setName(text_of(call.name));
    call_output.setCommand(call.command);
    call_output.setPhases(call.phases);
    call_output.setInvocations(call.invocations);
    write_u32s(call_output.initInputBatchEnds(element_count(call.input_batch_ends.size())),
               call.input_batch_ends);
    write_u32s(call_output.initOutputBatchEnds(element_count(call.output_batch_ends.size())),
               call.output_batch_ends);
    write_host_slices(call_output.initInputs(element_count(call.inputs.size())), call.inputs);
    write_host_slices(call_output.initOutputs(element_count(call.outputs.size())), call.outputs);
  }
}

// Each step builder is filled by the step's own write method, the counterpart of
// profile::measure_step.
void write_profile_tiles(ListBuilder<wire::TileProfilePlan> output,
                         std::span<const TileProfilePlan> plans) {
  for (unsigned i = 0; i < output.size(); ++i) {
    const TileProfilePlan& plan = plans[i];
    output[i].setPhysicalTile(plan.physical_tile);
    auto steps = output[i].initSteps(element_count(plan.steps.size()));
    for (unsigned j = 0; j < steps.size(); ++j) {
      plan.steps[j].write(steps[j]);
    }
  }
}

}  // namespace

// Serves segment bytes from the records' own segments.
void detail::write_application(wire::Application::Builder root, const Application& application) {
  write_application(root, application, RecordSegmentData(application));
}

// Writes the header from constants.hpp rather than from the records, then every list, each
// initialised to its record's length. The target is wrapped as text over TARGET's characters and
// copied in by setTarget.
void detail::write_application(wire::Application::Builder root, const Application& application,
                               const SegmentData& data) {
  root.setSchemaVersion(SCHEMA_VERSION);
  root.setCompilerVersion(text_of(application.compiler_version));
  root.setTarget(capnp::Text::Reader(TARGET.data(), TARGET.size()));
  root.setTileMemoryBase(TILE_MEMORY_BASE);
  root.setTileMemorySize(TILE_MEMORY_SIZE);
  write_tiles(root.initTiles(element_count(application.tiles.size())), application.tiles, data);
  write_bindings(root.initInputs(element_count(application.inputs.size())), application.inputs);
  write_bindings(root.initOutputs(element_count(application.outputs.size())), application.outputs);
  write_bindings(root.initWeights(element_count(application.weights.size())), application.weights);
  write_host_exchange(root.initHostExchange(), application.host_exchange);
  auto entry_points = root.initEntryPoints(element_count(application.entry_points.size()));
  for (unsigned i = 0; i < entry_points.size(); ++i) {
    const EntryPoint& entry_point = application.entry_points[i];
    entry_points[i].setName(text_of(entry_point.name));
    entry_points[i].setCommand(entry_point.command);
    entry_points[i].setExternalSyncs(entry_point.external_syncs);
  }
  // Offset and value are numbers, so these entries add nothing beyond their list.
  auto writes = root.initDeviceConfigWrites(element_count(application.device_config_writes.size()));
  for (unsigned i = 0; i < writes.size(); ++i) {
    writes[i].setOffset(application.device_config_writes[i].offset);
    writes[i].setValue(application.device_config_writes[i].value);
  }
  write_profile_tiles(root.initProfileTiles(element_count(application.profile_tiles.size())),
                      application.profile_tiles);
  auto symbols = root.initDebugSymbols(element_count(application.debug_symbols.size()));
  for (unsigned i = 0; i < symbols.size(); ++i) {
    symbols[i].setName(text_of(application.debug_symbols[i].name));
    symbols[i].setAddress(application.debug_symbols[i].address);
  }
  auto regions = root.initDebugRegions(element_count(application.debug_regions.size()));
  for (unsigned i = 0; i < regions.size(); ++i) {
    const DebugRegion& region = application.debug_regions[i];
    regions[i].setPhysicalTile(region.physical_tile);
    regions[i].setAddress(region.address);
    regions[i].setSize(region.size);
    regions[i].setName(text_of(region.name));
  }
}

// What reading the package back would refuse is refused first, in the order the reader
// meets it: its texts and enumerations, then the package rules.
Result<void> Application::write(std::vector<std::uint8_t>& sink) const {
  // Writes with the segment bytes taken from the records themselves.
  return write(sink, RecordSegmentData(*this));
}

// Nothing reaches sink before the measure and validate have both passed, so a refused package
// writes no message.
Result<void> Application::write(std::vector<std::uint8_t>& sink, const SegmentData& data) const {
  MessageMeasure measure;
  measure_application(*this, data, measure);
  // The count is read before the measure is moved into outcome(), after which it must not be used.
  const std::uint64_t message_words = measure.words();
  QEL_TRY(std::move(measure).outcome());
  // Checks the package rules against the same data whose sizes were measured and whose bytes will
  // be copied.
  QEL_TRY(validate(data));
  const detail::EventLog log;
  log.info("writing application package tiles={}", tiles.size());
  // The measured word count is passed ahead of the callback that fills the root.
  QEL_TRY(detail::write_message<wire::Application>(sink, message_words,
                                                   [this, &data](wire::Application::Builder root) {
                                                     detail::write_application(root, *this, data);
                                                   }));
  log.info("application package written");
  return {};
}

}  // namespace qel_package
