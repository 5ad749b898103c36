#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <qel_package/description.hpp>
#include <tl/expected.hpp>

// Reads the JSON form of a record (record_json.hpp) in one pass over the text: the parser's
// events go straight into the record, without building a document first. Reading is strict:
// every field must be present once with its type and fit its width, and no other field may
// appear. A syntax error is reported with its line and column, any other error with the path
// of the value (tiles[0].segments[1].address).
namespace qelpkg {
namespace json_reader {

// One event of the parser, as the value it belongs to sees it.
struct Event {
  enum class Kind { Null, Boolean, Unsigned, OtherNumber, String, Object, Array };
  Kind kind;
  bool boolean = false;
  std::uint64_t number = 0;           // of Unsigned
  std::string_view number_text = {};  // of OtherNumber: a negative, fractional or huge number
  std::string_view string = {};       // of String: its value
  bool string_in_text = false;        // whether string views the parsed text itself
  bool string_hex_digits = false;     // whether string is known to be all hex digits
};

class Reader;

// Takes the byte data of the records read instead of decoding it into them: for a reader
// that decodes the data later, straight to where it goes.
class DeferredBytes {
 public:
  virtual ~DeferredBytes() = default;
  // The hex digits of the next byte datum in document order, checked already: a view of the
  // parsed text when in_text, otherwise of a string that ends with the call. False stops the
  // parse, with reader.stop() called.
  virtual bool take(Reader& reader, std::string_view digits, bool in_text) = 0;
};

// Where the next value goes: a record field, a list element or a scalar, and how it takes
// an event.
struct Target {
  void* value;
  bool (*take)(Reader& reader, void* value, const Event& event);
};

// An object or array being read.
class Frame {
 public:
  virtual ~Frame() = default;
  // The target of the value that comes next.
  virtual Target next() = 0;
  // Only objects, which are records, get keys.
  virtual bool key(Reader& reader, std::string_view name) = 0;
  virtual bool end(Reader& reader) = 0;
  // Appends the position of the value being read in this container: ".name" or "[3]".
  virtual void append_position(std::string& path) const = 0;
  // Whether every field declared before the one being read has been read, as in the JSON
  // form that records print.
  virtual bool in_field_order() const = 0;
};

// Takes the events of the parser (json_parser.cpp) in document order. Each returns false to
// stop the parse, with error() saying why.
class Reader final {
 public:
  // Byte data is decoded into the records unless deferred takes it.
  explicit Reader(Target root, DeferredBytes* deferred = nullptr)
      : root_(root), deferred_(deferred) {}

  bool null();
  bool boolean(bool value);
  bool number_unsigned(std::uint64_t value);
  // Any other number: negative, fractional, with an exponent or beyond 64 bits.
  bool number_other(std::string_view text);
  // hex_digits: the parser found every character of value a hex digit.
  bool string(std::string_view value, bool in_text, bool hex_digits);
  bool start_object();
  bool key(std::string_view name);
  bool end_object();
  bool start_array();
  bool end_array();

  void open(std::unique_ptr<Frame> frame) { frames_.push_back(std::move(frame)); }
  // Takes the string of event as the byte data of value.
  bool bytes(std::vector<std::uint8_t>& value, const Event& event);

  // Whether every open record has been read in field order so far (Frame::in_field_order).
  bool in_field_order() const;

  // Stop with message as it stands: a syntax error, or a refusal that names its own place.
  bool stop(std::string message);
  // Stop with an error about the value being read.
  bool fail(const std::string& message);
  bool fail_expected(std::string_view what, const Event& event);
  // Stop with an error about the innermost open record itself.
  bool fail_in_record(const std::string& message);

  const std::string& error() const { return error_; }

 private:
  bool value(const Event& event);
  bool close();
  bool fail_at(std::size_t depth, const std::string& message);

  Target root_;
  DeferredBytes* deferred_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::string error_;
};

template <class T>
Target target_of(T& value);

// A number literal for a message: a long one is cut short, with its length.
std::string cut_short(std::string_view literal);

// Parses text, handing its events to reader. False, with reader.error() set, when the text is
// no single JSON document or the reader refuses a value.
bool parse(std::string_view text, Reader& reader);

template <qel_package::DescribedRecord T>
class RecordFrame final : public Frame {
 public:
  explicit RecordFrame(T& record) : record_(record) {}

  Target next() override { return TARGETS[current_](record_); }

  bool key(Reader& reader, std::string_view name) override {
    const auto found = std::find(NAMES.begin(), NAMES.end(), name);
    if (found == NAMES.end()) {
      return reader.fail_in_record(fmt::format("unknown field \"{}\"", name));
    }
    current_ = static_cast<std::size_t>(found - NAMES.begin());
    if (seen_[current_]) {
      return reader.fail_in_record(fmt::format("duplicate field \"{}\"", name));
    }
    seen_[current_] = true;
    return true;
  }

  bool end(Reader& reader) override {
    for (std::size_t i = 0; i < COUNT; ++i) {
      if (!seen_[i]) {
        return reader.fail_in_record(fmt::format("missing field \"{}\"", NAMES[i]));
      }
    }
    return true;
  }

  void append_position(std::string& path) const override {
    if (!path.empty()) {
      path += '.';
    }
    path += NAMES[current_];
  }

  bool in_field_order() const override {
    for (std::size_t i = 0; i < current_; ++i) {
      if (!seen_[i]) {
        return false;
      }
    }
    return true;
  }

 private:
  using Fields = decltype(qel_package::description<T>.fields);
  static constexpr std::size_t COUNT = std::tuple_size_v<Fields>;
  static constexpr std::array<std::string_view, COUNT> NAMES = std::apply(
      [](const auto&... field) { return std::array<std::string_view, COUNT>{field.name...}; },
      qel_package::description<T>.fields);

  template <std::size_t... I>
  static constexpr std::array<Target (*)(T&), COUNT> make_targets(std::index_sequence<I...>) {
    return {
        [](T& record) { return target_of(record.*std::tuple_element_t<I, Fields>::member); }...};
  }
  static constexpr std::array<Target (*)(T&), COUNT> TARGETS =
      make_targets(std::make_index_sequence<COUNT>{});

  T& record_;
  std::size_t current_ = 0;
  std::bitset<COUNT> seen_;
};

template <class Element>
class ListFrame final : public Frame {
 public:
  explicit ListFrame(std::vector<Element>& list) : list_(list) {}

  // The reference stays valid while the element is read: the list grows only afterwards.
  Target next() override { return target_of(list_.emplace_back()); }
  bool key(Reader&, std::string_view) override { return false; }
  bool end(Reader&) override { return true; }
  void append_position(std::string& path) const override {
    fmt::format_to(std::back_inserter(path), "[{}]", list_.size() - 1);
  }
  bool in_field_order() const override { return true; }

 private:
  std::vector<Element>& list_;
};

template <class T>
bool take(Reader& reader, void* pointer, const Event& event) {
  using Kind = Event::Kind;
  T& value = *static_cast<T*>(pointer);
  if constexpr (std::is_same_v<T, bool>) {
    if (event.kind != Kind::Boolean) {
      return reader.fail_expected("a boolean", event);
    }
    value = event.boolean;
  } else if constexpr (std::unsigned_integral<T>) {
    constexpr int bits = std::numeric_limits<T>::digits;
    if (event.kind == Kind::Unsigned && event.number <= std::numeric_limits<T>::max()) {
      value = static_cast<T>(event.number);
    } else if (event.kind == Kind::Unsigned || event.kind == Kind::OtherNumber) {
      return reader.fail(fmt::format("{} is not an unsigned {}-bit integer",
                                     event.kind == Kind::Unsigned ? fmt::to_string(event.number)
                                                                  : cut_short(event.number_text),
                                     bits));
    } else {
      return reader.fail_expected(fmt::format("an unsigned {}-bit integer", bits), event);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (event.kind != Kind::String) {
      return reader.fail_expected("a string", event);
    }
    value = event.string;
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    if (event.kind != Kind::String) {
      return reader.fail_expected("a string of hex digits", event);
    }
    return reader.bytes(value, event);
  } else if constexpr (qel_package::ListField<T>) {
    if (event.kind != Kind::Array) {
      return reader.fail_expected("an array", event);
    }
    reader.open(std::make_unique<ListFrame<typename T::value_type>>(value));
  } else if constexpr (qel_package::DescribedEnum<T>) {
    if (event.kind != Kind::String) {
      return reader.fail_expected("a name", event);
    }
    const auto named = qel_package::enum_from_name<T>(event.string);
    if (!named) {
      return reader.fail(fmt::format("unknown name \"{}\"", event.string));
    }
    value = *named;
  } else {
    static_assert(qel_package::DescribedRecord<T>);
    if (event.kind != Kind::Object) {
      return reader.fail_expected("an object", event);
    }
    reader.open(std::make_unique<RecordFrame<T>>(value));
  }
  return true;
}

template <class T>
Target target_of(T& value) {
  return Target{&value, &take<T>};
}

}  // namespace json_reader

// The record, or a message that says what is wrong and where.
template <qel_package::DescribedRecord T>
tl::expected<T, std::string> from_json_text(std::string_view text) {
  T record{};
  json_reader::Reader reader(json_reader::target_of(record));
  if (!json_reader::parse(text, reader)) {
    return tl::unexpected(reader.error());
  }
  return record;
}

}  // namespace qelpkg
