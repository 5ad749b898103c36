/*
 * Opens an ApplicationView over a package's bytes. open_checked first checks the framing and reads
 * the root with a bounded reader. The view is then built over the checked message, and the rules
 * are checked against the view itself. open fails on any broken rule. open_unvalidated instead
 * returns the view with broken_rule set and rules_hold_ cleared. check_rules repeats that check
 * only for a view whose rules did not hold, and to_application reads records from the checked
 * root.
 */
#include <qel_package/application_view.hpp>

#include <cassert>

#include "lib/checked_message.hpp"
#include "lib/validate.hpp"
#include "lib/wire_read.hpp"

namespace qel_package {
namespace {

// The header's rule, then the structural rules, as open checks them.
detail::Status validate_package(application_capnp::Application::Reader root,
                                const ApplicationView& view) {
  // QEL_TRY returns on the header's failure, so the structural rules are checked only when the
  // header holds.
  QEL_TRY(detail::check_header(root));
  return detail::validate_application(view);
}

}  // namespace

Result<ApplicationView> ApplicationView::open(std::span<const std::uint8_t> input) {
  auto opened = detail::open_checked<application_capnp::Application>(
      input, [](application_capnp::Application::Reader root) {
        return detail::read_application(root, nullptr);
      });
  if (!opened) {
    return tl::unexpected(std::move(opened).error());
  }
  // The view shares ownership of the checked message and keeps the input span and the message's
  // byte size.
  ApplicationView view(std::move(opened->message), opened->root, input, opened->message_bytes);
  // On a broken rule, open returns the error and the view is dropped.
  QEL_TRY(detail::validate_application(view));
  return view;
}

Result<UnvalidatedView> ApplicationView::open_unvalidated(std::span<const std::uint8_t> input) {
  auto opened = detail::open_checked<application_capnp::Application>(
      input, detail::read_unvalidated_application);
  if (!opened) {
    return tl::unexpected(std::move(opened).error());
  }
  UnvalidatedView unvalidated{.view = ApplicationView(std::move(opened->message), opened->root,
                                                      input, opened->message_bytes),
                              .broken_rule = std::nullopt};
  // Unlike open, this failure is not returned: the view is still given back, marked as broken.
  if (auto valid = validate_package(opened->root, unvalidated.view); !valid) {
    const PackageError error = std::move(valid).error();
    // The header's text was read with the message: every rule that breaks is Invalid.
    assert(error.get_if<PackageError::Invalid>() != nullptr);
    // Only the Invalid alternative is kept; the assert above requires that this is the kind of
    // error that reaches here.
    unvalidated.broken_rule = *error.get_if<PackageError::Invalid>();
    unvalidated.view.rules_hold_ = false;
  }
  return unvalidated;
}

Result<void> ApplicationView::check_rules() const {
  // rules_hold_ is cleared only by open_unvalidated when a rule breaks, so views from open return
  // success here without checking again.
  if (rules_hold_) {
    return {};
  }
  // A broken view gets the same check run again, returning its error each time.
  return validate_package(root_, *this);
}

// The message was checked when the view was opened: reading it again cannot fail.
Application ApplicationView::to_application() const {
  Application application;
  // The status is thrown away because the same root was already read without error when the view
  // was opened.
  static_cast<void>(detail::read_application_fields(root_, &application));
  return application;
}

}  // namespace qel_package
