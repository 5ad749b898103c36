#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qel_package/application.capnp.h>
#include <qel_package/profile.capnp.h>
#include <qel_package/application.hpp>
#include <qel_package/error.hpp>
#include <qel_package/profile.hpp>

#include "lib/fail.hpp"
#include "lib/utf8.hpp"

// Reading a message's fields: every pointer the readers follow, the UTF-8 of every text and
// every enumeration value is checked, visited in the order the records list their fields, so
// that the first broken field is the one reported. A walk touches each object once. Given a
// record to fill (out), it also stores every field there, so that a read pays for each
// lookup once; given none, it only checks, as opening a view does.
namespace qel_package::detail {

// The member of a record to fill, or none when only checking.
template <class Record, class Member>
Member* field(Record* out, Member Record::*member) {
  return out != nullptr ? &(out->*member) : nullptr;
}

// A new last element of a list to fill, or none when only checking.
template <class Element>
Element* append(std::vector<Element>* out) {
  return out != nullptr ? &out->emplace_back() : nullptr;
}

template <class Element, class List>
std::vector<Element>* sized(std::vector<Element>* out, const List& list) {
  if (out != nullptr) {
    out->reserve(list.size());
  }
  return out;
}

[[nodiscard]] inline Status read_text(capnp::Text::Reader text, std::string* out) {
  QEL_TRY(check_utf8(std::string_view(text.begin(), text.size())));
  if (out != nullptr) {
    out->assign(text.begin(), text.size());
  }
  return {};
}

// The kind a stored number stands for. Generated enum getters return the number unchecked.
template <class Kind, class Stored>
[[nodiscard]] Result<Kind> known_kind(Stored stored,
                                      std::optional<Kind> (*from_number)(std::uint16_t) noexcept) {
  const auto number = static_cast<std::uint16_t>(stored);
  if (const std::optional<Kind> kind = from_number(number)) {
    return *kind;
  }
  return tl::unexpected<PackageError>(PackageError::SchemaEnum{number});
}

// The package header: the schema version, target and tile memory window of constants.hpp.
[[nodiscard]] Status check_header(application_capnp::Application::Reader root);

// The package header, then every field of the package.
[[nodiscard]] Status read_application(application_capnp::Application::Reader root,
                                      Application* out);

// One profile step, as ProfileStep::read reads it.
[[nodiscard]] Status read_step(profile_capnp::ProfileStep::Reader step, profile::ProfileStep* out);

// The report's version, then every field of the report.
[[nodiscard]] Status read_report(profile_capnp::Profile::Reader root, profile::ProfileReport* out);

}  // namespace qel_package::detail
