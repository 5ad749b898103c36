#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>
#include <qel_package/description.hpp>

#include "hex.hpp"

// The JSON form of every record: an object with the record's fields in declared order,
// integers as numbers, texts as strings, byte data as lower-case hex, enumerations by name.
// record_json_reader.hpp reads it back.
namespace qelpkg {

// Keeps object members in insertion order, so records print in field order.
using Json = nlohmann::ordered_json;

namespace json_detail {

using Bytes = std::vector<std::uint8_t>;

// The JSON form of value, a T or an element view of one.
template <class T, class Value>
Json encode(const Value& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_unsigned_v<T>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Json(std::string_view(value));
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return Json(to_hex(value));
  } else if constexpr (qel_package::ListField<T>) {
    Json array = Json::array();
    auto& elements = array.template get_ref<Json::array_t&>();
    elements.reserve(value.size());
    for (const auto& element : value) {
      elements.push_back(encode<typename T::value_type>(element));
    }
    return array;
  } else if constexpr (qel_package::DescribedEnum<T>) {
    return Json(qel_package::enum_text(value));
  } else {
    static_assert(qel_package::DescribedRecord<T>);
    Json object = Json::object();
    qel_package::for_each_field<T>([&](const auto& field) {
      object.emplace(field.name, encode<qel_package::field_type<decltype(field)>>(
                                     qel_package::field_value(value, field)));
    });
    return object;
  }
}

}  // namespace json_detail

// A record, or a list of records or of values; or, given the record type T, an element view
// of such a record.
template <class T = void, class Value>
Json to_json(const Value& value) {
  return json_detail::encode<std::conditional_t<std::is_void_v<T>, Value, T>>(value);
}

}  // namespace qelpkg
