/*
 * Both the owned application and its view build a profile report from the device output and clock
 * rate through one shared routine; the view first runs its rule check and returns any failure from
 * it instead of building.
 */
#include "lib/profile_report_builder.hpp"

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>

namespace qel_package {

Result<profile::ProfileReport> Application::profile_report(std::span<const std::uint8_t> output,
                                                           std::uint64_t clock_hz) const {
  return detail::profile_report(*this, output, clock_hz);
}

Result<profile::ProfileReport> ApplicationView::profile_report(std::span<const std::uint8_t> output,
                                                               std::uint64_t clock_hz) const {
  QEL_TRY(check_rules());
  return detail::profile_report(*this, output, clock_hz);
}

}  // namespace qel_package
