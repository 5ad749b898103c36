#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <qel_package/profile_view.hpp>

#include "lib/checked_message.hpp"
#include "profile/report_walk.hpp"
#include "profile/sink_relay.hpp"

namespace qel_package::detail {

// Opens report views for the library.
struct ReportViewAccess {
  // As ProfileReportView::open, handing each field of the report to sink as its check walks
  // over it (report_walk.hpp). What the sink keeps of the texts lives as long as the view.
  template <class Sink>
  [[nodiscard]] static Result<profile::ProfileReportView> open(std::span<const std::uint8_t> input,
                                                               Sink& sink) {
    auto opened = open_checked<profile_capnp::Profile>(
        input, [&sink](profile_capnp::Profile::Reader root) { return walk_report(root, sink); });
    if (!opened) {
      return tl::unexpected(std::move(opened).error());
    }
    return profile::ProfileReportView(std::move(opened->message), opened->root,
                                      opened->message_bytes);
  }

  // As open, with the sink fed on another thread while this one checks: for a sink that costs
  // as much as the check. The sink has had every call once the view is returned.
  template <class Sink>
  [[nodiscard]] static Result<profile::ProfileReportView> open_relayed(
      std::span<const std::uint8_t> input, Sink& sink) {
    auto opened =
        open_checked<profile_capnp::Profile>(input, [&sink](profile_capnp::Profile::Reader root) {
          // Inside the check, so that the other thread is done with the message's texts
          // before a failed open frees them.
          SinkRelay relay(sink);
          return relay.run([root](auto& relayed) { return walk_report(root, relayed); });
        });
    if (!opened) {
      return tl::unexpected(std::move(opened).error());
    }
    return profile::ProfileReportView(std::move(opened->message), opened->root,
                                      opened->message_bytes);
  }
};

}  // namespace qel_package::detail
