/*
 * Tells an application package from a cycle profile report by viewing the same root under both
 * schemas. A valid package header means a package. Otherwise, a readable profile schema version
 * together with a zero tile memory base means a profile report, and anything else is Unknown.
 * wrong_kind fails only when both kinds are known and differ, so an Unknown message passes any
 * expectation.
 */
#include "lib/message_kind.hpp"

#include <string_view>

#include <kj/exception.h>

#include <qel_package/application.capnp.h>
#include <qel_package/profile.capnp.h>

#include "lib/fail.hpp"
#include "lib/message.hpp"
#include "lib/wire_read.hpp"
#include "profile/profile_version.hpp"

namespace qel_package::detail {
namespace {

std::string_view kind_name(MessageKind kind) {
  return kind == MessageKind::ApplicationPackage ? "an application package"
                                                 : "a cycle profile report";
}

// The error of a reader of expected handed held; none when either is Unknown.
Status wrong_kind(MessageKind held, MessageKind expected) {
  if (held == MessageKind::Unknown || expected == MessageKind::Unknown || held == expected) {
    return {};
  }
  return invalid("holds {}, not {}", kind_name(held), kind_name(expected));
}

bool has_package_header(application_capnp::Application::Reader root) {
  try {
    // A throw from check_header on a malformed root counts as no header, which keeps kind_of_root
    // from throwing.
    return static_cast<bool>(check_header(root));
  } catch (const kj::Exception&) {
    return false;
  }
}

}  // namespace

MessageKind kind_of_root(capnp::AnyStruct::Reader root) {
  const auto package = root.as<application_capnp::Application>();
  if (has_package_header(package)) {
    return MessageKind::ApplicationPackage;
  }
  if (is_readable_profile_version(root.as<profile_capnp::Profile>().getSchemaVersion()) &&
      package.getTileMemoryBase() == 0) {
    return MessageKind::ProfileReport;
  }
  return MessageKind::Unknown;
}

Status expect_kind(capnp::AnyStruct::Reader root, MessageKind expected) {
  return wrong_kind(kind_of_root(root), expected);
}

}  // namespace qel_package::detail

namespace qel_package {

MessageKind message_kind(std::span<const std::uint8_t> input) {
  return detail::read_message<capnp::AnyStruct>(
             input,
             [](capnp::AnyStruct::Reader root) -> Result<MessageKind> {
               return detail::kind_of_root(root);
             })
      .value_or(MessageKind::Unknown);
}

Result<void> expect_message_kind(std::span<const std::uint8_t> input, MessageKind expected) {
  return detail::wrong_kind(message_kind(input), expected);
}

}  // namespace qel_package
