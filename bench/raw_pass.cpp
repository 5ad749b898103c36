/*
 * Folds the fields of a package or profile report into one checksum by walking the Cap'n Proto
 * readers directly, as a floor for the library's own passes. Each entry point copies the framed
 * input into words, then lets read_message apply add_package or add_report to the root. Those
 * visitors feed fields into a Checksum in a fixed order, sharing add_step for profile steps. Texts
 * and data contribute only their sizes, so every record is visited but blob contents are not read.
 */
#include "raw_pass.hpp"

#include <qel_package/application.capnp.h>
#include <qel_package/profile.capnp.h>

#include "lib/message.hpp"

namespace qel_package::bench {
namespace {

namespace app = application_capnp;
namespace prof = profile_capnp;

// An order-sensitive rolling sum: each add multiplies by 31, then adds the value, wrapping modulo
// 2^64. Adding 1 then 2 gives 33, while adding 2 then 1 gives 63.
class Checksum {
 public:
  void add(std::uint64_t value) { sum_ = sum_ * 31 + value; }
  template <class Blob>
  void add_blob(Blob blob) {
    add(blob.size());
  }
  template <class List>
  void add_numbers(List list) {
    // Elements are folded in list order, so a reordered list gives a different sum.
    for (const auto value : list) {
      add(value);
    }
  }
  std::uint64_t sum() const { return sum_; }

 private:
  std::uint64_t sum_ = 0;
};

// Both the package's plan steps and the report's samples use this, so a step is visited the same
// way in both passes.
void add_step(Checksum& sum, prof::ProfileStep::Reader step) {
  sum.add(step.getLocalIndex());
  sum.add(step.getPhase());
  sum.add(step.getEpoch());
  sum.add_blob(step.getOperation());
  // Cap'n Proto enums are 16-bit, so the enum is widened through uint16_t to join the sum.
  sum.add(static_cast<std::uint16_t>(step.getKind()));
  sum.add_blob(step.getKernel());
  for (const auto entry : step.getMetadata()) {
    sum.add_blob(entry.getName());
    sum.add_blob(entry.getValue());
  }
  for (const auto activity : step.getExchangeActivities()) {
    sum.add(activity.getFanout());
    // The bool is folded as 0 or 1.
    sum.add(activity.getPaired());
    sum.add(static_cast<std::uint16_t>(activity.getKind()));
    sum.add(activity.getStartCycle());
    sum.add(activity.getEndCycle());
  }
  sum.add(step.getExchangeEventCycles());
}

void add_bindings(Checksum& sum, capnp::List<app::Binding>::Reader bindings) {
  for (const auto binding : bindings) {
    sum.add_blob(binding.getName());
    sum.add_blob(binding.getDtype());
    sum.add_numbers(binding.getShape());
    // Each slice's four numbers are folded in field order, after the binding's name, dtype and
    // shape.
    for (const auto slice : binding.getSlices()) {
      sum.add(slice.getTile());
      sum.add(slice.getTileAddress());
      sum.add(slice.getFileOffset());
      sum.add(slice.getSize());
    }
  }
}

void add_host_slices(Checksum& sum, capnp::List<app::HostSlice>::Reader slices) {
  for (const auto slice : slices) {
    sum.add(slice.getPage());
    sum.add(slice.getPageOffset());
    sum.add(slice.getFileOffset());
    sum.add(slice.getSize());
  }
}

void add_host_exchange(Checksum& sum, app::HostExchange::Reader exchange) {
  sum.add(exchange.getStartupMark());
  sum.add(exchange.getCommandPage());
  sum.add(exchange.getCommandOffset());
  for (const auto page : exchange.getPages()) {
    sum.add(page.getIndex());
    sum.add(page.getSize());
  }
  sum.add_numbers(exchange.getAttachOrder());
  for (const auto call : exchange.getCalls()) {
    sum.add_blob(call.getName());
    sum.add(call.getCommand());
    sum.add(call.getPhases());
    add_host_slices(sum, call.getInputs());
    add_host_slices(sum, call.getOutputs());
    sum.add(call.getInvocations());
    sum.add_numbers(call.getInputBatchEnds());
    sum.add_numbers(call.getOutputBatchEnds());
  }
}

// This visitor never fails on its own; any error in the result comes from copying or reading the
// message.
[[nodiscard]] Result<std::uint64_t> add_package(app::Application::Reader root) {
  Checksum sum;
  sum.add(root.getSchemaVersion());
  sum.add_blob(root.getCompilerVersion());
  sum.add_blob(root.getTarget());
  sum.add(root.getTileMemoryBase());
  sum.add(root.getTileMemorySize());
  // Tiles and their segments are folded in stored order, with segment data counting only its
  // length.
  for (const auto tile : root.getTiles()) {
    sum.add(tile.getPhysicalTile());
    sum.add(tile.getEntryPoint());
    sum.add(tile.getCommandAddress());
    sum.add(tile.getDiagnosticAddress());
    for (const auto segment : tile.getSegments()) {
      sum.add(segment.getAddress());
      sum.add(segment.getMemorySize());
      sum.add_blob(segment.getData());
      sum.add(segment.getFlags());
    }
  }
  add_bindings(sum, root.getInputs());
  add_bindings(sum, root.getOutputs());
  add_bindings(sum, root.getWeights());
  // The host exchange is a single struct, so it is folded once after the three binding lists.
  add_host_exchange(sum, root.getHostExchange());
  for (const auto entry_point : root.getEntryPoints()) {
    sum.add_blob(entry_point.getName());
    sum.add(entry_point.getCommand());
    sum.add(entry_point.getExternalSyncs());
  }
  for (const auto write : root.getDeviceConfigWrites()) {
    sum.add(write.getOffset());
    sum.add(write.getValue());
  }
  // Each profile plan folds its tile and then its steps through the same add_step the report pass
  // uses.
  for (const auto plan : root.getProfileTiles()) {
    sum.add(plan.getPhysicalTile());
    for (const auto step : plan.getSteps()) {
      add_step(sum, step);
    }
  }
  for (const auto symbol : root.getDebugSymbols()) {
    sum.add_blob(symbol.getName());
    sum.add(symbol.getAddress());
  }
  for (const auto region : root.getDebugRegions()) {
    sum.add(region.getPhysicalTile());
    sum.add(region.getAddress());
    sum.add(region.getSize());
    sum.add_blob(region.getName());
  }
  return sum.sum();
}

// Report fields are folded in the same manner: each sample contributes its step, then its start
// and end cycles.
[[nodiscard]] Result<std::uint64_t> add_report(prof::Profile::Reader root) {
  Checksum sum;
  sum.add(root.getSchemaVersion());
  sum.add(root.getClockHz());
  for (const auto tile : root.getTiles()) {
    sum.add(tile.getPhysicalTile());
    for (const auto sample : tile.getSamples()) {
      add_step(sum, sample.getStep());
      sum.add(sample.getStartCycle());
      sum.add(sample.getEndCycle());
    }
  }
  return sum.sum();
}

// The floor copies the message before reading it, as the library's readers once did for
// every input, so that its figures stay comparable from run to run.
template <class Root, class Add>
[[nodiscard]] Result<std::uint64_t> copied_pass(std::span<const std::uint8_t> input, Add add) {
  // If copying fails, its error is returned and the message is never read.
  auto words = detail::copy_framed_message(input);
  if (!words) {
    return tl::unexpected(std::move(words).error());
  }
  // read_message reads from the copied words, not from input; words lives until the call returns.
  const auto bytes = words->asBytes();
  return detail::read_message<Root>(std::span(bytes.begin(), bytes.size()), add);
}

}  // namespace

// Checksums a framed package, or passes on the copy or read error.
Result<std::uint64_t> raw_package_pass(std::span<const std::uint8_t> input) {
  return copied_pass<app::Application>(input, add_package);
}

// Checksums a framed profile report, or passes on the copy or read error.
Result<std::uint64_t> raw_report_pass(std::span<const std::uint8_t> input) {
  return copied_pass<prof::Profile>(input, add_report);
}

}  // namespace qel_package::bench
