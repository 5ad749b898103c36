/*
 * Renders a record as one line of text. render_value chooses at compile time how a single value
 * prints: bools as words, integers promoted, std::string through render_text, lists in brackets,
 * empty optionals as none, and anything else through its own operator<<. StructRenderer wraps
 * those values in a named pair of braces, and render_record feeds it every field of a described
 * record. Each StructRenderer must end with finish, or the closing brace is never written.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <qel_package/description.hpp>

// The one shape of every record's debug rendering:
//   Segment { address: 311296, memory_size: 8, data: [1, 2, 3, 4], flags: 5 }
namespace qel_package::detail {

void render_text(std::ostream& os, std::string_view text);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
void render_value(std::ostream& os, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    os << (value ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    os << +value;  // promotes bytes, which would otherwise print as characters
  } else if constexpr (std::is_same_v<T, std::string>) {
    render_text(os, value);
  } else if constexpr (ListField<T>) {
    os << '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) {
        os << ", ";
      }
      render_value(os, value[i]);
    }
    os << ']';
  } else if constexpr (is_optional<T>::value) {
    if (value) {
      render_value(os, *value);
    } else {
      os << "none";
    }
  } else {
    os << value;
  }
}

class StructRenderer {
 public:
  StructRenderer(std::ostream& os, std::string_view name) : os_(os) { os_ << name << " {"; }

  template <class T>
  StructRenderer& field(std::string_view name, const T& value) {
    // The first field gets a leading space and each later field a comma, giving Segment { address:
    // 1, flags: 5 }. With no fields, finish still yields Segment { }.
    os_ << (first_ ? " " : ", ") << name << ": ";
    render_value(os_, value);
    first_ = false;
    return *this;
  }

  std::ostream& finish() { return os_ << " }"; }

 private:
  std::ostream& os_;
  bool first_ = true;
};

// A described record, field by field.
template <DescribedRecord Record>
std::ostream& render_record(std::ostream& os, const Record& record) {
  StructRenderer renderer(os, description<Record>.name);
  for_each_field<Record>(
      [&](const auto& field) { renderer.field(field.name, field_value(record, field)); });
  return renderer.finish();
}

}  // namespace qel_package::detail
