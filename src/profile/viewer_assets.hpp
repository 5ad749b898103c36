#pragma once

#include <array>
#include <string_view>

// The viewer's own page, style and script, embedded from src/profile/viewer/ at build time.
namespace qel_package::profile::detail {

// The page split where its style, its data and its script go, in that order.
extern const std::array<std::string_view, 4> VIEWER_PAGE;
extern const std::string_view VIEWER_STYLE;
// The script files, in order, as one script.
extern const std::string_view VIEWER_SCRIPT;

}  // namespace qel_package::profile::detail
