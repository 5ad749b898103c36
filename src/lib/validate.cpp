/*
 * Record-side entry points to the package rules: an Application alone, an Application whose data
 * sizes come from a SegmentData, and one direction of a host call's batch ends.
 */
#include "lib/validate.hpp"

#include <qel_package/application.hpp>

#include "lib/sourced_application.hpp"

namespace qel_package {

Result<void> Application::validate() const { return detail::validate_application(*this); }

Result<void> Application::validate(const SegmentData& data) const {
  return detail::validate_application(detail::SourcedApplication(*this, data));
}

Result<void> validate_host_batch_ends(const HostCall& call, std::string_view direction,
                                      std::span<const std::uint32_t> ends,
                                      std::size_t slice_count) {
  // The path function returns an empty string, so error paths begin with the list name.
  return detail::validate_batch_ends(
      call, [] { return std::string(); }, direction, ends, slice_count);
}

}  // namespace qel_package
