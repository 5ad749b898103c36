#include <qel_package/application_view.hpp>

#include "lib/checked_message.hpp"
#include "lib/validate.hpp"
#include "lib/wire_read.hpp"

namespace qel_package {

Result<ApplicationView> ApplicationView::open(std::span<const std::uint8_t> input) {
  auto opened = detail::open_checked<application_capnp::Application>(
      input, [](application_capnp::Application::Reader root) {
        return detail::read_application(root, nullptr);
      });
  if (!opened) {
    return tl::unexpected(std::move(opened).error());
  }
  ApplicationView view(std::move(opened->message), opened->root, opened->message_bytes);
  QEL_TRY(detail::validate_application(view));
  return view;
}

// The message was checked when the view was opened: reading it again cannot fail.
Application ApplicationView::to_application() const {
  Application application;
  static_cast<void>(detail::read_application(root_, &application));
  return application;
}

}  // namespace qel_package
