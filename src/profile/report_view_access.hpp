#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <qel_package/profile_view.hpp>

#include "lib/checked_message.hpp"
#include "profile/report_walk.hpp"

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
};

}  // namespace qel_package::detail
