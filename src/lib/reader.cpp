/*
 * Turns a package message's root record into the library's own records, one list at a time,
 * stopping at the first text that fails its check. Each read function takes an output that may be
 * null; with null the same walk still runs, so every text is still checked but nothing is kept.
 * This is how the unvalidated path checks a whole package without building it. For a full read the
 * header is checked first, then every field is copied, and only then do the package rules run on
 * the finished records.
 */
#include <qel_package/application.capnp.h>
#include <qel_package/application.hpp>
#include <qel_package/constants.hpp>

#include "lib/fail.hpp"
#include "lib/log.hpp"
#include "lib/message.hpp"
#include "lib/validate.hpp"
#include "lib/wire_read.hpp"

namespace qel_package {
namespace detail {

namespace {

namespace wire = application_capnp;

// Copies each 32-bit number into out, after reserving room for the whole list; with a null out the
// list is not read at all.
template <class List>
void read_numbers(const List& list, std::vector<std::uint32_t>* out) {
  if (out != nullptr) {
    out->reserve(list.size());
    for (const std::uint32_t value : list) {
      out->push_back(value);
    }
  }
}

// Returns no status because nothing here is text; when image is null the segments are still walked
// but none are copied.
void read_tiles(capnp::List<wire::TileImage>::Reader tiles, std::vector<TileImage>* out) {
  sized(out, tiles);
  for (const auto tile : tiles) {
    TileImage* image = append(out);
    if (image != nullptr) {
      image->physical_tile = tile.getPhysicalTile();
      image->entry_point = tile.getEntryPoint();
      image->command_address = tile.getCommandAddress();
      image->diagnostic_address = tile.getDiagnosticAddress();
    }
    const auto segments = tile.getSegments();
    sized(field(image, &TileImage::segments), segments);
    for (const auto segment : segments) {
      const auto data = segment.getData();
      if (image != nullptr) {
        // The segment's data bytes are copied into a vector the record owns, so the record
        // outlives the message buffer.
        image->segments.push_back(Segment{
            .address = segment.getAddress(),
            .memory_size = segment.getMemorySize(),
            .data = std::vector<std::uint8_t>(data.begin(), data.end()),
            .flags = segment.getFlags(),
        });
      }
    }
  }
}

// The name and dtype texts are checked even when nothing is kept; the first bad text ends the
// whole read, and out keeps the bindings converted before it.
[[nodiscard]] Status read_bindings(capnp::List<wire::Binding>::Reader bindings,
                                   std::vector<Binding>* out) {
  sized(out, bindings);
  for (const auto binding : bindings) {
    Binding* converted = append(out);
    QEL_TRY(read_text(binding.getName(), field(converted, &Binding::name)));
    QEL_TRY(read_text(binding.getDtype(), field(converted, &Binding::dtype)));
    read_numbers(binding.getShape(), field(converted, &Binding::shape));
    const auto slices = binding.getSlices();
    // Slices hold only numbers, so with no binding to fill they are skipped rather than walked.
    if (converted != nullptr) {
      converted->slices.reserve(slices.size());
      for (const auto slice : slices) {
        converted->slices.push_back(RegionSlice{
            .tile = slice.getTile(),
            .tile_address = slice.getTileAddress(),
            .file_offset = slice.getFileOffset(),
            .size = slice.getSize(),
        });
      }
    }
  }
  return {};
}

// Host slices hold no text, so with a null out there is nothing to check and the list is skipped.
void read_host_slices(capnp::List<wire::HostSlice>::Reader slices, std::vector<HostSlice>* out) {
  if (out == nullptr) {
    return;
  }
  out->reserve(slices.size());
  for (const auto slice : slices) {
    out->push_back(HostSlice{
        .page = slice.getPage(),
        .page_offset = slice.getPageOffset(),
        .file_offset = slice.getFileOffset(),
        .size = slice.getSize(),
    });
  }
}

// The scalar fields and pages are copied only into a real out, but the calls are always walked so
// that each call name is checked.
[[nodiscard]] Status read_host_exchange(wire::HostExchange::Reader exchange, HostExchange* out) {
  const auto pages = exchange.getPages();
  if (out != nullptr) {
    out->startup_mark = exchange.getStartupMark();
    out->command_page = exchange.getCommandPage();
    out->command_offset = exchange.getCommandOffset();
    out->pages.reserve(pages.size());
    for (const auto page : pages) {
      out->pages.push_back(HostPage{.index = page.getIndex(), .size = page.getSize()});
    }
  }
  read_numbers(exchange.getAttachOrder(), field(out, &HostExchange::attach_order));
  const auto calls = exchange.getCalls();
  sized(field(out, &HostExchange::calls), calls);
  for (const auto call : calls) {
    HostCall* converted = append(field(out, &HostExchange::calls));
    QEL_TRY(read_text(call.getName(), field(converted, &HostCall::name)));
    if (converted != nullptr) {
      converted->command = call.getCommand();
      converted->phases = call.getPhases();
      converted->invocations = call.getInvocations();
    }
    // Inputs and outputs go through the same slice reader, which skips them when the call is not
    // being kept.
    read_host_slices(call.getInputs(), field(converted, &HostCall::inputs));
    read_host_slices(call.getOutputs(), field(converted, &HostCall::outputs));
    read_numbers(call.getInputBatchEnds(), field(converted, &HostCall::input_batch_ends));
    read_numbers(call.getOutputBatchEnds(), field(converted, &HostCall::output_batch_ends));
  }
  return {};
}

[[nodiscard]] Status read_entry_points(capnp::List<wire::EntryPoint>::Reader entry_points,
                                       std::vector<EntryPoint>* out) {
  sized(out, entry_points);
  for (const auto entry_point : entry_points) {
    EntryPoint* converted = append(out);
    QEL_TRY(read_text(entry_point.getName(), field(converted, &EntryPoint::name)));
    if (converted != nullptr) {
      converted->command = entry_point.getCommand();
      converted->external_syncs = entry_point.getExternalSyncs();
    }
  }
  return {};
}

void read_device_config_writes(capnp::List<wire::DeviceConfigWrite>::Reader writes,
                               std::vector<DeviceConfigWrite>* out) {
  if (out == nullptr) {
    return;
  }
  out->reserve(writes.size());
  for (const auto write : writes) {
    out->push_back(DeviceConfigWrite{.offset = write.getOffset(), .value = write.getValue()});
  }
}

// Each step goes through read_step, whose status can end the read part way through a plan's steps.
[[nodiscard]] Status read_profile_tiles(capnp::List<wire::TileProfilePlan>::Reader plans,
                                        std::vector<TileProfilePlan>* out) {
  sized(out, plans);
  for (const auto plan : plans) {
    TileProfilePlan* converted = append(out);
    if (converted != nullptr) {
      converted->physical_tile = plan.getPhysicalTile();
    }
    const auto steps = plan.getSteps();
    // sized hands back the steps vector it prepared, and each append below extends that vector for
    // one step.
    auto* converted_steps = sized(field(converted, &TileProfilePlan::steps), steps);
    for (const auto step : steps) {
      QEL_TRY(read_step(step, append(converted_steps)));
    }
  }
  return {};
}

[[nodiscard]] Status read_debug_symbols(capnp::List<wire::DebugSymbol>::Reader symbols,
                                        std::vector<DebugSymbol>* out) {
  sized(out, symbols);
  for (const auto symbol : symbols) {
    DebugSymbol* converted = append(out);
    QEL_TRY(read_text(symbol.getName(), field(converted, &DebugSymbol::name)));
    if (converted != nullptr) {
      converted->address = symbol.getAddress();
    }
  }
  return {};
}

[[nodiscard]] Status read_debug_regions(capnp::List<wire::DebugRegion>::Reader regions,
                                        std::vector<DebugRegion>* out) {
  sized(out, regions);
  for (const auto region : regions) {
    DebugRegion* converted = append(out);
    if (converted != nullptr) {
      converted->physical_tile = region.getPhysicalTile();
      converted->address = region.getAddress();
      converted->size = region.getSize();
    }
    // Unlike the other lists, a region's name is checked after its numbers are copied, so a region
    // with a bad name is left in out with its numbers set.
    QEL_TRY(read_text(region.getName(), field(converted, &DebugRegion::name)));
  }
  return {};
}

}  // namespace

// Nothing of the package is checked before its header is known to be this format's. A
// wrong version is refused before the target is looked at.
Status check_header(wire::Application::Reader root) {
  // The version is compared first, so a package of another version is refused before any of its
  // other fields are read.
  if (root.getSchemaVersion() != SCHEMA_VERSION) {
    return invalid("incompatible package header");
  }
  const auto target = root.getTarget();
  // The target text is checked before its bytes are compared with the expected target.
  QEL_TRY(read_text(target, nullptr));
  // A wrong target, tile memory base or tile memory size gives the same message as a wrong
  // version.
  if (std::string_view(target.begin(), target.size()) != TARGET ||
      root.getTileMemoryBase() != TILE_MEMORY_BASE ||
      root.getTileMemorySize() != TILE_MEMORY_SIZE) {
    return invalid("incompatible package header");
  }
  return {};
}

// The header must pass before any field is read or copied into out.
Status read_application(wire::Application::Reader root, Application* out) {
  QEL_TRY(check_header(root));
  return read_application_fields(root, out);
}

// Skips the header comparison but still checks the target text, then walks every field with no
// output, so all texts are checked and nothing is stored.
Status read_unvalidated_application(wire::Application::Reader root) {
  QEL_TRY(read_text(root.getTarget(), nullptr));
  return read_application_fields(root, nullptr);
}

// Fields are read in this order and the first failing text stops the rest; tiles and device config
// writes return no status because they hold no text.
Status read_application_fields(wire::Application::Reader root, Application* out) {
  QEL_TRY(read_text(root.getCompilerVersion(), field(out, &Application::compiler_version)));
  read_tiles(root.getTiles(), field(out, &Application::tiles));
  QEL_TRY(read_bindings(root.getInputs(), field(out, &Application::inputs)));
  QEL_TRY(read_bindings(root.getOutputs(), field(out, &Application::outputs)));
  QEL_TRY(read_bindings(root.getWeights(), field(out, &Application::weights)));
  QEL_TRY(read_host_exchange(root.getHostExchange(), field(out, &Application::host_exchange)));
  QEL_TRY(read_entry_points(root.getEntryPoints(), field(out, &Application::entry_points)));
  read_device_config_writes(root.getDeviceConfigWrites(),
                            field(out, &Application::device_config_writes));
  QEL_TRY(read_profile_tiles(root.getProfileTiles(), field(out, &Application::profile_tiles)));
  QEL_TRY(read_debug_symbols(root.getDebugSymbols(), field(out, &Application::debug_symbols)));
  QEL_TRY(read_debug_regions(root.getDebugRegions(), field(out, &Application::debug_regions)));
  return {};
}

}  // namespace detail

// One walk checks and copies every field; the rules run on the records it built.
Result<Application> Application::read(std::span<const std::uint8_t> input) {
  const detail::EventLog log;
  log.info("reading application package");
  Application application;
  // read_message frames the input and hands its root to this callback, and any failure from
  // framing or from reading comes back as this call's status.
  QEL_TRY(detail::read_message<application_capnp::Application>(
      input, [&application](application_capnp::Application::Reader root) {
        return detail::read_application(root, &application);
      }));
  // The rules run on the fully copied application, never on the message itself, and a rule failure
  // discards the whole application.
  QEL_TRY(detail::validate_application(application));
  // Logged only once both the read and the rule checks have passed.
  log.info("application package read tiles={} compiler={}", application.tiles.size(),
           application.compiler_version);
  return application;
}

}  // namespace qel_package
