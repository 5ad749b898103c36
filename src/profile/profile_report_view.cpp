#include <qel_package/profile_view.hpp>

#include "lib/wire_read.hpp"
#include "profile/report_view_access.hpp"

namespace qel_package::profile {

Result<ProfileReportView> ProfileReportView::open(std::span<const std::uint8_t> input) {
  detail::CheckOnly check;
  return detail::ReportViewAccess::open(input, check);
}

// The message was checked when the view was opened: reading it again cannot fail.
ProfileReport ProfileReportView::to_report() const {
  ProfileReport report;
  static_cast<void>(detail::read_report(root_, &report));
  return report;
}

}  // namespace qel_package::profile
