/*
 * Describes each package and profile record as a tuple of Field entries, so the JSON reader and
 * writer walk one shared description. A Field pairs the JSON key with a member pointer for a built
 * record and a getter for an element view, and field_value picks between them by the type it is
 * given. The fields_of overloads, chosen by a std::type_identity tag, return those tables; the
 * Record concept admits the types that have one, and List singles out std::vector fields.
 */
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <qel_package/application.hpp>
#include <qel_package/profile.hpp>

// The fields of every record, named and ordered as in the record, for the JSON forms. Each
// record is described once, so reading and writing JSON cannot disagree, and a record's
// element view is described with it.
namespace qelpkg {

// Record and T are fixed by the member pointer; ViewGetter is the lambda type that QELPKG_FIELD
// creates, which cannot be named, so make_field deduces it.
template <class Record, class T, class ViewGetter>
struct Field {
  using Type = T;
  // The JSON key; QELPKG_FIELD stringizes the member name, so key and member name match for every
  // field built with it.
  std::string_view name;
  // Applied by field_value when it is given the record itself.
  T Record::*member;
  // Reads the field from an element view of the record, whose methods carry the field names.
  ViewGetter from_view;
};

// constexpr so each fields_of table can be built as a constant expression.
template <class Record, class T, class ViewGetter>
constexpr Field<Record, T, ViewGetter> make_field(std::string_view name, T Record::*member,
                                                  ViewGetter from_view) {
  return {name, member, from_view};
}

// The field of Record named name: the member and the view's method of that name.
#define QELPKG_FIELD(Record, name) \
  make_field(#name, &Record::name, [](const auto& view) { return view.name(); })

// The type of a Field's value in the record.
template <class F>
using field_type = typename std::remove_cvref_t<F>::Type;

// The value of field in value, a record or an element view of one.
template <class Value, class Record, class T, class ViewGetter>
decltype(auto) field_value(const Value& value, const Field<Record, T, ViewGetter>& field) {
  // Only an exact match with Record takes the member path; a derived type or any view goes through
  // the getter.
  if constexpr (std::is_same_v<Value, Record>) {
    // The parentheses make decltype(auto) deduce a const reference to the member, so a large field
    // such as a list of segments is not copied.
    return (value.*field.member);
  } else {
    // The result type is that of the view's method, not T, so it can differ from the record's
    // member type.
    return field.from_view(value);
  }
}

// Tuple order is JSON order. address and memory_size come before data, which the pack reader
// relies on to check a segment's size while its data is still being read.
constexpr auto fields_of(std::type_identity<qel_package::Segment>) {
  using R = qel_package::Segment;
  return std::tuple{QELPKG_FIELD(R, address), QELPKG_FIELD(R, memory_size), QELPKG_FIELD(R, data),
                    QELPKG_FIELD(R, flags)};
}

constexpr auto fields_of(std::type_identity<qel_package::TileImage>) {
  using R = qel_package::TileImage;
  // physical_tile precedes segments for the same reason: the segment rule reads the tile's
  // physical_tile before any of its data.
  return std::tuple{QELPKG_FIELD(R, physical_tile), QELPKG_FIELD(R, entry_point),
                    QELPKG_FIELD(R, command_address), QELPKG_FIELD(R, diagnostic_address),
                    QELPKG_FIELD(R, segments)};
}

constexpr auto fields_of(std::type_identity<qel_package::RegionSlice>) {
  using R = qel_package::RegionSlice;
  return std::tuple{QELPKG_FIELD(R, tile), QELPKG_FIELD(R, tile_address),
                    QELPKG_FIELD(R, file_offset), QELPKG_FIELD(R, size)};
}

constexpr auto fields_of(std::type_identity<qel_package::Binding>) {
  using R = qel_package::Binding;
  return std::tuple{QELPKG_FIELD(R, name), QELPKG_FIELD(R, dtype), QELPKG_FIELD(R, shape),
                    QELPKG_FIELD(R, slices)};
}

constexpr auto fields_of(std::type_identity<qel_package::HostPage>) {
  using R = qel_package::HostPage;
  return std::tuple{QELPKG_FIELD(R, index), QELPKG_FIELD(R, size)};
}

constexpr auto fields_of(std::type_identity<qel_package::HostSlice>) {
  using R = qel_package::HostSlice;
  return std::tuple{QELPKG_FIELD(R, page), QELPKG_FIELD(R, page_offset),
                    QELPKG_FIELD(R, file_offset), QELPKG_FIELD(R, size)};
}

constexpr auto fields_of(std::type_identity<qel_package::HostCall>) {
  using R = qel_package::HostCall;
  return std::tuple{QELPKG_FIELD(R, name),
                    QELPKG_FIELD(R, command),
                    QELPKG_FIELD(R, phases),
                    QELPKG_FIELD(R, inputs),
                    QELPKG_FIELD(R, outputs),
                    QELPKG_FIELD(R, invocations),
                    QELPKG_FIELD(R, input_batch_ends),
                    QELPKG_FIELD(R, output_batch_ends)};
}

constexpr auto fields_of(std::type_identity<qel_package::HostExchange>) {
  using R = qel_package::HostExchange;
  return std::tuple{QELPKG_FIELD(R, startup_mark),   QELPKG_FIELD(R, command_page),
                    QELPKG_FIELD(R, command_offset), QELPKG_FIELD(R, pages),
                    QELPKG_FIELD(R, attach_order),   QELPKG_FIELD(R, calls)};
}

constexpr auto fields_of(std::type_identity<qel_package::EntryPoint>) {
  using R = qel_package::EntryPoint;
  return std::tuple{QELPKG_FIELD(R, name), QELPKG_FIELD(R, command),
                    QELPKG_FIELD(R, external_syncs)};
}

constexpr auto fields_of(std::type_identity<qel_package::DeviceConfigWrite>) {
  using R = qel_package::DeviceConfigWrite;
  return std::tuple{QELPKG_FIELD(R, offset), QELPKG_FIELD(R, value)};
}

constexpr auto fields_of(std::type_identity<qel_package::DebugSymbol>) {
  using R = qel_package::DebugSymbol;
  return std::tuple{QELPKG_FIELD(R, name), QELPKG_FIELD(R, address)};
}

constexpr auto fields_of(std::type_identity<qel_package::DebugRegion>) {
  using R = qel_package::DebugRegion;
  return std::tuple{QELPKG_FIELD(R, physical_tile), QELPKG_FIELD(R, address), QELPKG_FIELD(R, size),
                    QELPKG_FIELD(R, name)};
}

constexpr auto fields_of(std::type_identity<qel_package::TileProfilePlan>) {
  using R = qel_package::TileProfilePlan;
  return std::tuple{QELPKG_FIELD(R, physical_tile), QELPKG_FIELD(R, steps)};
}

// The top-level record; this order is the order of keys in a package's JSON.
constexpr auto fields_of(std::type_identity<qel_package::Application>) {
  using R = qel_package::Application;
  return std::tuple{QELPKG_FIELD(R, compiler_version), QELPKG_FIELD(R, tiles),
                    QELPKG_FIELD(R, inputs),           QELPKG_FIELD(R, outputs),
                    QELPKG_FIELD(R, weights),          QELPKG_FIELD(R, host_exchange),
                    QELPKG_FIELD(R, entry_points),     QELPKG_FIELD(R, device_config_writes),
                    QELPKG_FIELD(R, profile_tiles),    QELPKG_FIELD(R, debug_symbols),
                    QELPKG_FIELD(R, debug_regions)};
}

// Profile records are described the same way, so profile reports go through the same generic JSON
// code as packages.
constexpr auto fields_of(std::type_identity<qel_package::profile::ProfileMetadata>) {
  using R = qel_package::profile::ProfileMetadata;
  return std::tuple{QELPKG_FIELD(R, name), QELPKG_FIELD(R, value)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::ProfileExchangeActivity>) {
  using R = qel_package::profile::ProfileExchangeActivity;
  return std::tuple{QELPKG_FIELD(R, fanout), QELPKG_FIELD(R, paired), QELPKG_FIELD(R, kind),
                    QELPKG_FIELD(R, start_cycle), QELPKG_FIELD(R, end_cycle)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::ProfileStep>) {
  using R = qel_package::profile::ProfileStep;
  return std::tuple{QELPKG_FIELD(R, local_index),
                    QELPKG_FIELD(R, phase),
                    QELPKG_FIELD(R, epoch),
                    QELPKG_FIELD(R, operation),
                    QELPKG_FIELD(R, kind),
                    QELPKG_FIELD(R, kernel),
                    QELPKG_FIELD(R, metadata),
                    QELPKG_FIELD(R, exchange_activities),
                    QELPKG_FIELD(R, exchange_event_cycles)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::CycleSample>) {
  using R = qel_package::profile::CycleSample;
  return std::tuple{QELPKG_FIELD(R, step), QELPKG_FIELD(R, start_cycle),
                    QELPKG_FIELD(R, end_cycle)};
}

// Nested records such as samples appear as plain fields here; their own layouts come from their
// own fields_of overloads.
constexpr auto fields_of(std::type_identity<qel_package::profile::TileProfile>) {
  using R = qel_package::profile::TileProfile;
  return std::tuple{QELPKG_FIELD(R, physical_tile), QELPKG_FIELD(R, samples)};
}

constexpr auto fields_of(std::type_identity<qel_package::profile::ProfileReport>) {
  using R = qel_package::profile::ProfileReport;
  return std::tuple{QELPKG_FIELD(R, clock_hz), QELPKG_FIELD(R, tiles)};
}

// False for every type except the specialization below, which matches std::vector only with its
// default allocator, so other containers and vectors with a custom allocator are not lists.
template <class T>
struct is_list : std::false_type {};
// The element type is left open, so a vector of bytes, of numbers or of records all count as a
// list.
template <class T>
struct is_list<std::vector<T>> : std::true_type {};

// A list field: a std::vector, of bytes or of any other field type.
template <class T>
concept List = is_list<T>::value;

// A record with a field table above.
template <class T>
concept Record = requires {
  fields_of(std::type_identity<T>{});
};

}  // namespace qelpkg
