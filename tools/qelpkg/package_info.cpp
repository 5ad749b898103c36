/*
 * Describes a package application in two forms: indented text built by InfoText, and a Json object
 * built by package_info_json. InfoText::render writes its sections in a fixed order into one fmt
 * memory buffer, using line and heading for single lines and TextTable for lists, and puts a blank
 * line before each section. Both forms use kind_counts to count profile steps and tile_extent to
 * find a tile's image bounds. Both report the message size, and when size.file is set they also
 * report the bytes that follow the message.
 */
#include "package_info.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <qel_package/description.hpp>

#include <qel_package/constants.hpp>

#include "count_of.hpp"
#include "terminal_text.hpp"
#include "text_table.hpp"

namespace qelpkg {
namespace {

using qel_package::ApplicationView;
using qel_package::BindingListView;
using qel_package::HostExchangeView;
using qel_package::TileProfilePlanView;
using qel_package::profile::StepKind;
using Align = TextTable::Align;

// Has no zero padding or fixed width, so 255 gives "0xff".
std::string hex(std::uint64_t value) { return fmt::format("0x{:x}", value); }
std::string dec(std::uint64_t value) { return fmt::format("{}", value); }

// The number of steps of each kind that occurs in the plan, in the order of the kinds.
std::vector<std::pair<std::string, std::size_t>> kind_counts(const TileProfilePlanView& plan) {
  // The kinds come in the order of description<StepKind>.values, and count_if scans every step
  // once for each kind. Kinds with no steps are left out, so a plan with no steps gives an empty
  // vector.
  std::vector<std::pair<std::string, std::size_t>> counts;
  const auto steps = plan.steps();
  for (const auto& [kind, name] : qel_package::description<StepKind>.values) {
    const auto count = std::count_if(steps.begin(), steps.end(), [kind = kind](const auto& step) {
      return step.kind() == kind;
    });
    if (count != 0) {
      counts.emplace_back(name, static_cast<std::size_t>(count));
    }
  }
  return counts;
}

// "Exchange 1, Compute 2".
std::string kind_counts_text(const TileProfilePlanView& plan) {
  std::string text;
  for (const auto& [name, count] : kind_counts(plan)) {
    // The ", " separator goes only before the second entry and those after it, so an empty count
    // list gives an empty string.
    text += fmt::format("{}{} {}", text.empty() ? "" : ", ", name, count);
  }
  return text;
}

class InfoText {
 public:
  std::string render(const ApplicationView& application, const MessageSize& size) {
    // When the file size is known, the trailing byte count is the file size minus the message
    // size.
    if (size.file) {
      line(0, "message: {} bytes, followed by {} other bytes", size.message,
           *size.file - size.message);
    } else {
      line(0, "message: {} bytes", size.message);
    }
    line(0, "compiler version: {}", printable(application.compiler_version()));
    tiles(application);
    bindings("inputs", application.inputs());
    bindings("outputs", application.outputs());
    bindings("weights", application.weights());
    host_exchange(application.host_exchange());
    entry_points(application);
    device_config_writes(application);
    profile_plans(application);
    debug_map(application);
    // The sections above write straight into out_, so their order here is the order of the report.
    return fmt::to_string(out_);
  }

 private:
  template <class... Args>
  void line(std::size_t indent, fmt::format_string<Args...> format, Args&&... args) {
    // The "{:{}}" spec pads an empty string to the given width, which writes indent spaces. For
    // example, indent 4 writes four spaces before the text.
    fmt::format_to(std::back_inserter(out_), "{:{}}", "", indent);
    fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
    out_.push_back('\n');
  }

  // "title (n):" before a list, "title: none" for an empty one; false when empty.
  bool heading(std::size_t indent, std::string_view title, std::size_t count) {
    if (count == 0) {
      line(indent, "{}: none", title);
      return false;
    }
    line(indent, "{} ({}):", title, count);
    return true;
  }

  // Each tile gets a summary line at indent 2. Below it comes a segment table at indent 4, or a
  // note when the tile has no loadable image.
  void tiles(const ApplicationView& application) {
    out_.push_back('\n');
    const auto tile_list = application.tiles();
    if (!heading(0, "tiles", tile_list.size())) {
      return;
    }
    for (const auto tile : tile_list) {
      line(2, "tile {}: entry point {}, command address {}, diagnostic address {}",
           tile.physical_tile(), hex(tile.entry_point()), hex(tile.command_address()),
           hex(tile.diagnostic_address()));
      const auto extent = tile_extent(tile);
      // When tile_extent gives no value, the tile gets the note and no segment table.
      if (!extent) {
        line(4, "image: no loadable segments");
        continue;
      }
      line(4, "image: load base {}, {} bytes", hex(extent->load_base), extent->image_size);
      TextTable table({{"address", Align::Left},
                       {"memory size", Align::Right},
                       {"data size", Align::Right},
                       {"flags", Align::Left}});
      for (const auto segment : tile.segments()) {
        table.add_row({hex(segment.address()), dec(segment.memory_size()),
                       dec(segment.data().size()), hex(segment.flags())});
      }
      table.render(out_, 4);
    }
  }

  void bindings(std::string_view title, const BindingListView& list) {
    out_.push_back('\n');
    if (!heading(0, title, list.size())) {
      return;
    }
    for (const auto binding : list) {
      line(2, "{}: dtype {}, shape [{}], {} bytes", printable(binding.name()),
           printable(binding.dtype()), fmt::join(binding.shape(), ", "), binding.byte_len());
      const auto slices = binding.slices();
      // A binding with no slices gets a "slices: none" line instead of a table with only headers.
      if (slices.empty()) {
        line(4, "slices: none");
        continue;
      }
      TextTable table({{"tile", Align::Right},
                       {"tile address", Align::Left},
                       {"file offset", Align::Right},
                       {"size", Align::Right}});
      for (const auto slice : slices) {
        table.add_row({dec(slice.tile()), hex(slice.tile_address()), dec(slice.file_offset()),
                       dec(slice.size())});
      }
      table.render(out_, 4);
    }
  }

  void host_exchange(const HostExchangeView& exchange) {
    out_.push_back('\n');
    line(0, "host exchange: startup mark {}, command word at page {} offset {}",
         exchange.startup_mark(), exchange.command_page(), exchange.command_offset());
    const auto pages = exchange.pages();
    // An empty page list prints "pages: none" and the method goes on. The attach order and calls
    // are still written, unlike the sections that return early.
    if (heading(2, "pages", pages.size())) {
      TextTable table({{"index", Align::Right}, {"size", Align::Right}});
      for (const auto page : pages) {
        table.add_row({dec(page.index()), dec(page.size())});
      }
      table.render(out_, 4);
    }
    const auto attach_order = exchange.attach_order();
    if (attach_order.empty()) {
      line(2, "attach order: none");
    } else {
      line(2, "attach order: {}", fmt::join(attach_order, ", "));
    }
    const auto calls = exchange.calls();
    // Calls are the last part of this section, so returning here only skips the per-call lines.
    if (!heading(2, "calls", calls.size())) {
      return;
    }
    for (const auto call : calls) {
      line(4, "{}: command {}, phases {}, invocations {}", printable(call.name()), call.command(),
           call.phases(), call.invocations());
      host_slices("inputs", call.inputs(), call.input_batch_ends());
      host_slices("outputs", call.outputs(), call.output_batch_ends());
    }
  }

  // The slices of one direction of a call, each with the batch that holds it.
  template <class Slices, class BatchEnds>
  void host_slices(std::string_view title, const Slices& slices, const BatchEnds& batch_ends) {
    if (slices.empty()) {
      line(6, "{}: none", title);
      return;
    }
    line(6, "{} ({} in {}):", title, count_of(slices.size(), "slice", "slices"),
         count_of(batch_ends.size(), "batch", "batches"));
    TextTable table({{"batch", Align::Right},
                     {"page", Align::Right},
                     {"page offset", Align::Right},
                     {"file offset", Align::Right},
                     {"size", Align::Right}});
    // batch_ends holds the exclusive end index of each batch's slices. With batch_ends {2, 5} and
    // six slices, slices 0 and 1 are in batch 0 and slices 2 to 4 are in batch 1. The while loop
    // moves batch past 2 and then 5 as i grows, so the pass over both lists is linear.
    std::size_t batch = 0;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      while (batch < batch_ends.size() && batch_ends[batch] <= i) {
        ++batch;
      }
      const auto slice = slices[i];
      // A slice at or past the last batch end, such as slice 5 in the example above, shows "-" in
      // the batch column.
      table.add_row({batch < batch_ends.size() ? dec(batch) : "-", dec(slice.page()),
                     dec(slice.page_offset()), dec(slice.file_offset()), dec(slice.size())});
    }
    table.render(out_, 8);
  }

  void entry_points(const ApplicationView& application) {
    out_.push_back('\n');
    const auto entries = application.entry_points();
    if (!heading(0, "entry points", entries.size())) {
      return;
    }
    TextTable table(
        {{"name", Align::Left}, {"command", Align::Right}, {"external syncs", Align::Right}});
    for (const auto entry : entries) {
      table.add_row({printable(entry.name()), dec(entry.command()), dec(entry.external_syncs())});
    }
    table.render(out_, 2);
  }

  void device_config_writes(const ApplicationView& application) {
    out_.push_back('\n');
    const auto writes = application.device_config_writes();
    if (!heading(0, "device configuration writes", writes.size())) {
      return;
    }
    TextTable table({{"offset", Align::Left}, {"value", Align::Left}});
    for (const auto write : writes) {
      table.add_row({hex(write.offset()), hex(write.value())});
    }
    table.render(out_, 2);
  }

  void profile_plans(const ApplicationView& application) {
    out_.push_back('\n');
    const auto plans = application.profile_tiles();
    if (!heading(0, "profile plans", plans.size())) {
      return;
    }
    TextTable table({{"tile", Align::Right}, {"steps", Align::Right}, {"kinds", Align::Left}});
    for (const auto plan : plans) {
      // The steps column holds the total step count. The kinds column holds the per-kind counts
      // from kind_counts_text.
      table.add_row({dec(plan.physical_tile()), dec(plan.steps().size()), kind_counts_text(plan)});
    }
    table.render(out_, 2);
  }

  void debug_map(const ApplicationView& application) {
    out_.push_back('\n');
    const auto symbols = application.debug_symbols();
    if (heading(0, "debug symbols", symbols.size())) {
      TextTable table({{"name", Align::Left}, {"address", Align::Left}});
      for (const auto symbol : symbols) {
        table.add_row({printable(symbol.name()), hex(symbol.address())});
      }
      table.render(out_, 2);
    }
    // Symbols and regions each get a blank line before them and a heading of their own, so both
    // appear even when one list is empty.
    out_.push_back('\n');
    const auto regions = application.debug_regions();
    if (heading(0, "debug regions", regions.size())) {
      TextTable table({{"tile", Align::Right},
                       {"address", Align::Left},
                       {"size", Align::Right},
                       {"name", Align::Left}});
      for (const auto region : regions) {
        table.add_row(
            {region.physical_tile() == qel_package::NO_TILE ? "none" : dec(region.physical_tile()),
             hex(region.address()), dec(region.size()), printable(region.name())});
      }
      table.render(out_, 2);
    }
  }

  fmt::memory_buffer out_;
};

}  // namespace

std::string package_info_text(const ApplicationView& application, const MessageSize& size) {
  // Each call uses a new InfoText, so the buffer starts empty and nothing carries over between
  // calls.
  return InfoText().render(application, size);
}

Json package_info_json(const ApplicationView& application, const MessageSize& size) {
  // Numbers go in as plain Json values, not hex strings. Keys follow the text sections, plus
  // message_bytes and bytes_after_message at the end.
  Json info = Json::object();
  info["compiler_version"] = application.compiler_version();
  Json& tiles = info["tiles"] = Json::array();
  for (const auto tile : application.tiles()) {
    Json& tile_json = tiles.emplace_back(Json::object());
    tile_json["physical_tile"] = tile.physical_tile();
    tile_json["entry_point"] = tile.entry_point();
    tile_json["command_address"] = tile.command_address();
    tile_json["diagnostic_address"] = tile.diagnostic_address();
    // Tiles are built field by field so that each one can carry data_size per segment along with
    // its image extent.
    Json& segments = tile_json["segments"] = Json::array();
    for (const auto segment : tile.segments()) {
      segments.push_back({{"address", segment.address()},
                          {"memory_size", segment.memory_size()},
                          {"data_size", segment.data().size()},
                          {"flags", segment.flags()}});
    }
    const auto extent = tile_extent(tile);
    // A tile with no loadable extent gets a null load_base and an image_size of 0.
    tile_json["load_base"] = extent ? Json(extent->load_base) : Json();
    tile_json["image_size"] = extent ? extent->image_size : 0;
  }
  for (const auto& [title, list] :
       {std::pair{"inputs", application.inputs()}, std::pair{"outputs", application.outputs()},
        std::pair{"weights", application.weights()}}) {
    // to_json gives the binding array, and then byte_len is added by position. So element i of the
    // array must be the Json for list[i].
    Json& bindings = info[title] = to_json<std::vector<qel_package::Binding>>(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
      bindings[i]["byte_len"] = list[i].byte_len();
    }
  }
  info["host_exchange"] = to_json<qel_package::HostExchange>(application.host_exchange());
  info["entry_points"] = to_json<std::vector<qel_package::EntryPoint>>(application.entry_points());
  info["device_config_writes"] =
      to_json<std::vector<qel_package::DeviceConfigWrite>>(application.device_config_writes());
  Json& plans = info["profile_tiles"] = Json::array();
  for (const auto plan : application.profile_tiles()) {
    // Maps each step kind name to its count. Kinds with no steps are left out, so a plan with no
    // steps gives an empty object.
    Json kinds = Json::object();
    for (const auto& [name, count] : kind_counts(plan)) {
      kinds[name] = count;
    }
    plans.push_back({{"physical_tile", plan.physical_tile()},
                     {"steps", plan.steps().size()},
                     {"kinds", kinds}});
  }
  info["debug_symbols"] =
      to_json<std::vector<qel_package::DebugSymbol>>(application.debug_symbols());
  info["debug_regions"] =
      to_json<std::vector<qel_package::DebugRegion>>(application.debug_regions());
  info["message_bytes"] = size.message;
  // This is null when the file size is unknown, and otherwise the file size minus the message
  // size.
  info["bytes_after_message"] = size.file ? Json(*size.file - size.message) : Json();
  return info;
}

}  // namespace qelpkg
