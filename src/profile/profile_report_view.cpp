#include <qel_package/profile_view.hpp>

#include "lib/checked_message.hpp"
#include "lib/wire_read.hpp"

namespace qel_package::profile {

Result<ProfileReportView> ProfileReportView::open(std::span<const std::uint8_t> input) {
  auto opened = detail::open_checked<profile_capnp::Profile>(
      input,
      [](profile_capnp::Profile::Reader root) { return detail::read_report(root, nullptr); });
  if (!opened) {
    return tl::unexpected(std::move(opened).error());
  }
  return ProfileReportView(std::move(opened->message), opened->root, opened->message_bytes);
}

// The message was checked when the view was opened: reading it again cannot fail.
ProfileReport ProfileReportView::to_report() const {
  ProfileReport report;
  static_cast<void>(detail::read_report(root_, &report));
  return report;
}

}  // namespace qel_package::profile
