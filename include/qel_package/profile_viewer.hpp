#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include <qel_package/error.hpp>
#include <qel_package/export.hpp>
#include <qel_package/profile.hpp>
#include <qel_package/profile_timeline.hpp>
#include <qel_package/profile_view.hpp>

namespace qel_package::profile {

// Writes one self-contained HTML page that shows the report's timeline in a browser, offline
// and from a file: a lane per tile, zoomed and panned a frame at a time, with the details of
// every step, a search over operations and kernels, and the report's summary. The page asks
// for nothing outside itself. Its samples travel as compressed columns, so that a whole device
// stays smaller than its report. Tiles are placed as in write_timeline_svg; fails as it does.
[[nodiscard]] QEL_PACKAGE_API Result<void> write_profile_viewer(
    const ProfileReport& report, std::ostream& output, const TimelineOptions& options = {});
[[nodiscard]] QEL_PACKAGE_API Result<void> write_profile_viewer(
    const ProfileReportView& report, std::ostream& output, const TimelineOptions& options = {});
// The page of a report's bytes: opens them as ProfileReportView::open does, failing as it
// does and then as the page of the view fails, but gathers the page's columns in the same
// pass as the check, so that a large report is read once.
[[nodiscard]] QEL_PACKAGE_API Result<void> write_profile_viewer(
    std::span<const std::uint8_t> report, std::ostream& output,
    const TimelineOptions& options = {});

// The same page for two runs side by side: each tile's lane of the old run above that of the
// new one, both starting at the tile's first step, and the comparison of the two runs
// (profile::compare) in place of the summary.
[[nodiscard]] QEL_PACKAGE_API Result<void> write_profile_viewer(const ProfileReport& old_report,
                                                                const ProfileReport& new_report,
                                                                std::ostream& output);
[[nodiscard]] QEL_PACKAGE_API Result<void> write_profile_viewer(const ProfileReportView& old_report,
                                                                const ProfileReportView& new_report,
                                                                std::ostream& output);

}  // namespace qel_package::profile
