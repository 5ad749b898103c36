/*
 * Each parser callback wraps its token in an Event and passes it to value(), which sends it to the
 * root target while no container is open, and otherwise to the target the innermost frame names
 * next. A take function may open a new frame for an object or array. Keys go to the innermost
 * frame, and the end of a container lets that frame check itself before it is popped. Any refusal
 * stores its message in error_ and returns false, which stops the parse.
 */
#include "record_json_reader.hpp"

#include <algorithm>

#include "hex.hpp"

namespace qelpkg::json_reader {
namespace {

// The word an "expected X, got Y" message uses for what arrived; both number kinds read as
// "number".
std::string_view type_name(Event::Kind kind) {
  switch (kind) {
    case Event::Kind::Null:
      return "null";
    case Event::Kind::Boolean:
      return "boolean";
    case Event::Kind::Unsigned:
    case Event::Kind::OtherNumber:
      return "number";
    case Event::Kind::String:
      return "string";
    case Event::Kind::Object:
      return "object";
    case Event::Kind::Array:
      return "array";
  }
  return "value";
}

}  // namespace

// Keeps the first 24 characters, so a 30-digit literal prints its first 24 digits, then "... (30
// characters)".
std::string cut_short(std::string_view literal) {
  constexpr std::size_t SHOWN = 24;
  if (literal.size() <= SHOWN) {
    return std::string(literal);
  }
  return fmt::format("{}... ({} characters)", literal.substr(0, SHOWN), literal.size());
}

bool Reader::null() { return value({.kind = Event::Kind::Null}); }

bool Reader::boolean(bool value) {
  return this->value({.kind = Event::Kind::Boolean, .boolean = value});
}

bool Reader::number_unsigned(std::uint64_t value) {
  return this->value({.kind = Event::Kind::Unsigned, .number = value});
}

bool Reader::number_other(std::string_view text) {
  return value({.kind = Event::Kind::OtherNumber, .number_text = text});
}

bool Reader::string(std::string_view value, bool in_text, bool hex_digits) {
  return this->value({.kind = Event::Kind::String,
                      .string = value,
                      .string_in_text = in_text,
                      .string_hex_digits = hex_digits});
}

bool Reader::start_object() { return value({.kind = Event::Kind::Object}); }

// A record frame uses the key to choose the field the next value fills.
bool Reader::key(std::string_view name) { return frames_.back()->key(*this, name); }

bool Reader::end_object() { return close(); }

bool Reader::start_array() { return value({.kind = Event::Kind::Array}); }

bool Reader::end_array() { return close(); }

// The digits are checked before either path, so a deferred taker only ever sees checked hex.
bool Reader::bytes(std::vector<std::uint8_t>& value, const Event& event) {
  if (auto checked = check_hex(event.string, event.string_hex_digits); !checked) {
    return fail(checked.error());
  }
  if (deferred_ != nullptr) {
    return deferred_->take(*this, event.string, event.string_in_text);
  }
  // Half the digit count: 8 digits give 4 bytes, which decode_hex then fills.
  value.resize(event.string.size() / 2);
  decode_hex(event.string, value);
  return true;
}

bool Reader::in_field_order() const {
  return std::all_of(frames_.begin(), frames_.end(),
                     [](const std::unique_ptr<Frame>& frame) { return frame->in_field_order(); });
}

bool Reader::stop(std::string message) {
  error_ = std::move(message);
  return false;
}

// A list frame appends an element on each next(), so this must call it exactly once per value.
bool Reader::value(const Event& event) {
  const Target target = frames_.empty() ? root_ : frames_.back()->next();
  return target.take(*this, target.value, event);
}

bool Reader::close() {
  // The frame checks itself while it is still open, so its own position stays in the path of a
  // "missing field" error.
  if (!frames_.back()->end(*this)) {
    return false;
  }
  frames_.pop_back();
  return true;
}

// The path runs through every open frame and ends at the value being read, such as
// tiles[0].segments[1].address.
bool Reader::fail(const std::string& message) { return fail_at(frames_.size(), message); }

bool Reader::fail_expected(std::string_view what, const Event& event) {
  return fail(fmt::format("expected {}, got {}", what, type_name(event.kind)));
}

bool Reader::fail_in_record(const std::string& message) {
  // Leaves out the innermost frame's position, so the path names the record itself, such as
  // tiles[0].segments[1].
  return fail_at(frames_.size() - 1, message);
}

// The path runs through the first depth open containers.
bool Reader::fail_at(std::size_t depth, const std::string& message) {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) {
    frames_[i]->append_position(path);
  }
  // With no open container the message stands alone, without a colon.
  error_ = path.empty() ? message : path + ": " + message;
  return false;
}

}  // namespace qelpkg::json_reader
