/*
 * Turns a PackageError into text in two ways. operator<< prints a structured debug form of
 * whichever alternative the error holds, shaped like the record renderings, for example
 * Capnp(Exception { type: Failed, description: ... }). message builds the sentence a user reads.
 * Both dispatch with std::visit over the error's variant, one overload per alternative, so a new
 * alternative needs an overload in Render and in Describe or the visit does not compile.
 */
#include <ostream>
#include <string_view>

#include <fmt/format.h>

#include <qel_package/error.hpp>

#include "lib/debug_render.hpp"

namespace qel_package {
namespace {

std::string_view exception_type_name(kj::Exception::Type type) {
  switch (type) {
    case kj::Exception::Type::FAILED:
      return "Failed";
    case kj::Exception::Type::OVERLOADED:
      return "Overloaded";
    case kj::Exception::Type::DISCONNECTED:
      return "Disconnected";
    case kj::Exception::Type::UNIMPLEMENTED:
      return "Unimplemented";
  }
  // Reached only for a type value outside the four handled above.
  return "Unknown";
}

struct Render {
  std::ostream& os;

  void operator()(const PackageError::Capnp& error) const {
    const kj::Exception& exception = error.exception;
    os << "Capnp(";
    detail::StructRenderer(os, "Exception")
        .field("type", exception_type_name(exception.getType()))
        .field("description", std::string(exception.getDescription().cStr()))
        .finish();
    os << ')';
  }

  void operator()(const PackageError::Io& error) const {
    os << "Io(";
    detail::StructRenderer(os, "IoError")
        .field("code", error.code.value())
        .field("message", error.code.message())
        .finish();
    os << ')';
  }

  void operator()(const PackageError::Utf8& error) const {
    // Written by hand in the same shape as the other renderings, with an absent error_len shown as
    // none.
    os << "Utf8(Utf8Error { valid_up_to: " << error.valid_up_to << ", error_len: ";
    if (error.error_len) {
      os << *error.error_len;
    } else {
      os << "none";
    }
    os << " })";
  }

  void operator()(const PackageError::SchemaEnum& error) const {
    os << "SchemaEnum(" << error.value << ')';
  }

  void operator()(const PackageError::Invalid& error) const {
    os << "Invalid(";
    detail::render_text(os, error.message);
    os << ')';
  }
};

// The layer's description without the source condition that a failed requirement puts in
// front of it ("expected segment != nullptr; ...").
std::string_view layer_text(std::string_view description) {
  constexpr std::string_view REQUIREMENT = "expected ";
  // A description is cut only when it starts with expected and contains "; ", so expected segment
  // != nullptr; bad size becomes bad size. A description without the separator is kept whole.
  if (const std::size_t end = description.find("; ");
      description.starts_with(REQUIREMENT) && end != std::string_view::npos) {
    return description.substr(end + 2);
  }
  return description;
}

struct Describe {
  std::string operator()(const PackageError::Capnp& error) const {
    return fmt::format("not a well-formed message: {}",
                       layer_text(error.exception.getDescription().cStr()));
  }
  std::string operator()(const PackageError::Io& error) const { return error.code.message(); }
  std::string operator()(const PackageError::Utf8& error) const {
    // With error_len the text holds a bad sequence. Without it the text stopped partway through a
    // sequence, so valid_up_to 5 reads text ends inside a UTF-8 sequence after 5 valid bytes.
    if (error.error_len) {
      return fmt::format("invalid UTF-8 sequence of {} bytes after {} valid bytes of a text",
                         *error.error_len, error.valid_up_to);
    }
    return fmt::format("text ends inside a UTF-8 sequence after {} valid bytes", error.valid_up_to);
  }
  std::string operator()(const PackageError::SchemaEnum& error) const {
    return fmt::format("enumeration value {} is not defined by the schema", error.value);
  }
  std::string operator()(const PackageError::Invalid& error) const {
    // The location is appended only when set, so message m at location x reads m (at x).
    if (error.location.empty()) {
      return error.message;
    }
    return fmt::format("{} (at {})", error.message, error.location);
  }
};

}  // namespace

std::string PackageError::message() const { return std::visit(Describe{}, variant_); }

std::ostream& operator<<(std::ostream& os, const PackageError& error) {
  std::visit(Render{os}, error.variant());
  return os;
}

}  // namespace qel_package
