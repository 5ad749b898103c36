/*
 * Writes a ProfileComparison as indented JSON: first the total's cycle fields at the top level,
 * then the kinds, kernels and steps lists. ComparisonJson appends to one string. first_ decides
 * whether the next member needs a comma, and level_ gives the indentation, two spaces a level.
 * finish closes the top object and moves the string out, so it is called once, last. Steps are
 * written as null when the comparison has no step list.
 */
#include <ostream>
#include <string>
#include <string_view>

#include <qel_package/description.hpp>
#include <qel_package/json_string.hpp>
#include <qel_package/profile_compare.hpp>

#include "lib/json_number.hpp"

namespace qel_package::profile {
namespace {

// Builds the document as text, indented by two spaces a level, one member a line.
class ComparisonJson {
 public:
  void name(std::string_view key, std::string_view text) {
    open_member(key);
    append_json_string(text_, text);
  }

  void number(std::string_view key, auto value) {
    open_member(key);
    text_ += std::to_string(value);
  }

  // change_percent is null when percent() is empty, that is, when old is 0 and new is not.
  void change(const auto& change) {
    number("old_cycles", change.old_cycles);
    number("new_cycles", change.new_cycles);
    number("change_cycles", change.change());
    open_member("change_percent");
    if (const auto percent = change.percent()) {
      detail::append_json_number(text_, *percent);
    } else {
      text_ += "null";
    }
  }

  // A list whose elements write_element(element) fills in as objects; null when absent.
  template <class List, class WriteElement>
  void list(std::string_view key, const List* elements, WriteElement write_element) {
    open_member(key);
    if (elements == nullptr) {
      text_ += "null";
    } else if (elements->empty()) {
      text_ += "[]";
    } else {
      // first_ is reset for the list and again for each object, so the first element and the first
      // member get no comma. Each element's members are indented one level deeper than its braces.
      text_ += '[';
      first_ = true;
      ++level_;
      for (const auto& element : *elements) {
        text_ += first_ ? "\n" : ",\n";
        indent();
        text_ += '{';
        first_ = true;
        ++level_;
        write_element(element);
        --level_;
        text_ += '\n';
        indent();
        text_ += '}';
        first_ = false;
      }
      --level_;
      text_ += '\n';
      indent();
      text_ += ']';
    }
    // Set after either branch, so the member following the list gets its comma.
    first_ = false;
  }

  std::string finish() && {
    text_ += "\n}\n";
    return std::move(text_);
  }

 private:
  void open_member(std::string_view key) {
    text_ += first_ ? "\n" : ",\n";
    first_ = false;
    indent();
    append_json_string(text_, key);
    text_ += ": ";
  }

  void indent() { text_.append(2 * level_, ' '); }

  // The text opens the top object, so members start at level 1.
  std::string text_ = "{";
  std::size_t level_ = 1;
  bool first_ = true;
};

}  // namespace

void write_comparison_json(const ProfileComparison& comparison, std::ostream& out) {
  ComparisonJson json;
  json.change(comparison.total);
  // Builds an element writer that puts the change's name under the given key, then its cycle
  // fields.
  const auto named_changes = [&json](const char* key) {
    return [&json, key](const CycleChange& change) {
      json.name(key, change.name);
      json.change(change);
    };
  };
  json.list("kinds", &comparison.kinds, named_changes("kind"));
  json.list("kernels", &comparison.kernels, named_changes("kernel"));
  // A comparison without steps writes null here, not an empty list.
  json.list("steps", comparison.steps ? &*comparison.steps : nullptr,
            [&json](const StepChange& change) {
              json.number("physical_tile", change.physical_tile);
              json.number("local_index", change.step.local_index);
              json.name("kind", enum_text(change.step.kind));
              json.name("operation", change.step.operation);
              json.name("kernel", change.step.kernel);
              json.change(change);
            });
  const std::string text = std::move(json).finish();
  // The whole document is built first and written to the stream in one call.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace qel_package::profile
