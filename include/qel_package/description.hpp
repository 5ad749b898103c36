/*
 * Describes each package and profile record, and each enumeration, as constexpr values that
 * generic code can walk without naming fields. Each describe overload takes a std::type_identity
 * tag and builds its description with describe_record or describe_enum. The field macros turn each
 * field name into a Field carrying the record member pointer and the view accessor pointer. The
 * Described concepts find these overloads, and description<T> caches the result. for_each_field,
 * field_value and the enum helpers then read it. The helpers index enumerators by number, and the
 * static_asserts at the end hold them to that order.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>
#include <qel_package/profile.hpp>
#include <qel_package/profile_compare.hpp>
#include <qel_package/profile_summary.hpp>
#include <qel_package/profile_view.hpp>

// The records and enumerations of packages and cycle profiles, described once. A record is
// described by its name, its element view, and its fields in declared order, each with its
// name, the record's member and the view's accessor; an enumeration by its values in number
// order, each with its name. Whatever walks records or views without naming their fields
// (the debug renderings, the JSON forms of qelpkg, the Python module) walks this, so that a
// new field is named in its record, its view and here.
namespace qel_package {

// One field of a record: its name, the record's member and the element view's accessor of
// the same name (nullptr for a record that has no view).
template <auto Member, auto Accessor>
struct Field {
  // Pointer to the record's data member. field_type reads its type through detail::member_type,
  // and field_value dereferences it on a record.
  static constexpr auto member = Member;
  // Pointer to the view's member function of the same name, or nullptr from
  // QEL_PACKAGE_VALUE_FIELD. With nullptr, only field_value's record branch can compile.
  static constexpr auto accessor = Accessor;
  // The stringized macro argument, so it always matches the member's spelling.
  std::string_view name;
};

// Fields is deduced from describe_record's arguments, so each field's type carries its member and
// accessor pointers. At run time the tuple holds only the field names.
template <class Record, class View, class... Fields>
struct RecordDescription {
  using record_type = Record;
  using view_type = View;  // void for a record without a view
  // The record's own name, as in the describe overloads, e.g. "Segment".
  std::string_view name;
  // The view's type name; the summary and comparison records pass "".
  std::string_view view_name;  // empty without a view
  // Declared field order; for_each_field visits the fields in this order.
  std::tuple<Fields...> fields;
};

// One named value of an enumeration, built by QEL_PACKAGE_ENUMERATOR.
template <class Enum>
struct Enumerator {
  // The value itself; numbered_in_order checks it against its array position.
  Enum value;
  // The stringized enumerator name, e.g. "Weight".
  std::string_view name;
};

// Count is deduced by describe_enum from the number of enumerators passed, e.g. 3 for BindingKind.
template <class Enum, std::size_t Count>
struct EnumDescription {
  // The enumeration's type name; enum_text puts it before a number it cannot name.
  std::string_view name;
  // In number order, numbered from 0.
  std::array<Enumerator<Enum>, Count> values;
};

namespace detail {

// Declared only, never defined, and used only inside decltype. Given &Segment::address it yields
// std::uint32_t.
template <class Record, class T>
T member_type(T Record::*);
// Also used only inside decltype. Given &Segment::address it yields Segment, which field_value
// compares against the value it is handed.
template <class Record, class T>
Record member_record(T Record::*);

// Record and View are given explicitly and the Fields are deduced. The result is an aggregate, so
// it can live in a constexpr variable.
template <class Record, class View, class... Fields>
constexpr RecordDescription<Record, View, Fields...> describe_record(std::string_view name,
                                                                     std::string_view view_name,
                                                                     Fields... fields) {
  // The inner braces build the std::tuple from the fields in argument order.
  return {name, view_name, {fields...}};
}

// Enumerators are passed in number order; numbered_in_order only checks the enumerations named in
// the static_asserts below.
template <class Enum, class... Enumerators>
constexpr EnumDescription<Enum, sizeof...(Enumerators)> describe_enum(std::string_view name,
                                                                      Enumerators... values) {
  // Copies the enumerators into the std::array in argument order, so the array index is the
  // argument position.
  return {name, {values...}};
}

}  // namespace detail

// clang-format off
#define QEL_PACKAGE_FIELD(field) Field<&Record::field, &View::field>{#field}
// Both field macros expand against the Record and View aliases declared inside each describe
// overload. This one stores nullptr as the accessor for records without a view.
#define QEL_PACKAGE_VALUE_FIELD(field) Field<&Record::field, nullptr>{#field}
// Expands against the Enum alias declared in each enumeration's describe overload.
#define QEL_PACKAGE_ENUMERATOR(enumerator) Enumerator<Enum>{Enum::enumerator, #enumerator}

// Field order here must follow the member order of Segment. Walkers take "declared order" from
// this list, not from the struct.
constexpr auto describe(std::type_identity<Segment>) {
  using Record = Segment;
  using View = SegmentView;
  // Passes data as a field like the others; ListField treats std::vector<std::uint8_t> as byte
  // data, per its own comment.
  return detail::describe_record<Record, View>("Segment", "SegmentView",
      QEL_PACKAGE_FIELD(address),
      QEL_PACKAGE_FIELD(memory_size),
      QEL_PACKAGE_FIELD(data),
      QEL_PACKAGE_FIELD(flags));
}

constexpr auto describe(std::type_identity<TileImage>) {
  using Record = TileImage;
  using View = TileView;
  return detail::describe_record<Record, View>("TileImage", "TileView",
      QEL_PACKAGE_FIELD(physical_tile),
      QEL_PACKAGE_FIELD(entry_point),
      QEL_PACKAGE_FIELD(command_address),
      QEL_PACKAGE_FIELD(diagnostic_address),
      QEL_PACKAGE_FIELD(segments));
}

constexpr auto describe(std::type_identity<RegionSlice>) {
  using Record = RegionSlice;
  using View = RegionSliceView;
  return detail::describe_record<Record, View>("RegionSlice", "RegionSliceView",
      QEL_PACKAGE_FIELD(tile),
      QEL_PACKAGE_FIELD(tile_address),
      QEL_PACKAGE_FIELD(file_offset),
      QEL_PACKAGE_FIELD(size));
}

// Lists data members only; byte_len is a method of both Binding and BindingView and is not a
// field.
constexpr auto describe(std::type_identity<Binding>) {
  using Record = Binding;
  using View = BindingView;
  return detail::describe_record<Record, View>("Binding", "BindingView",
      QEL_PACKAGE_FIELD(name),
      QEL_PACKAGE_FIELD(dtype),
      QEL_PACKAGE_FIELD(shape),
      QEL_PACKAGE_FIELD(slices));
}

constexpr auto describe(std::type_identity<HostPage>) {
  using Record = HostPage;
  using View = HostPageView;
  return detail::describe_record<Record, View>("HostPage", "HostPageView",
      QEL_PACKAGE_FIELD(index),
      QEL_PACKAGE_FIELD(size));
}

constexpr auto describe(std::type_identity<HostSlice>) {
  using Record = HostSlice;
  using View = HostSliceView;
  return detail::describe_record<Record, View>("HostSlice", "HostSliceView",
      QEL_PACKAGE_FIELD(page),
      QEL_PACKAGE_FIELD(page_offset),
      QEL_PACKAGE_FIELD(file_offset),
      QEL_PACKAGE_FIELD(size));
}

// The two batch-ends lists come last, as in HostCall, and each names a ListView accessor on
// HostCallView.
constexpr auto describe(std::type_identity<HostCall>) {
  using Record = HostCall;
  using View = HostCallView;
  return detail::describe_record<Record, View>("HostCall", "HostCallView",
      QEL_PACKAGE_FIELD(name),
      QEL_PACKAGE_FIELD(command),
      QEL_PACKAGE_FIELD(phases),
      QEL_PACKAGE_FIELD(inputs),
      QEL_PACKAGE_FIELD(outputs),
      QEL_PACKAGE_FIELD(invocations),
      QEL_PACKAGE_FIELD(input_batch_ends),
      QEL_PACKAGE_FIELD(output_batch_ends));
}

constexpr auto describe(std::type_identity<HostExchange>) {
  using Record = HostExchange;
  using View = HostExchangeView;
  return detail::describe_record<Record, View>("HostExchange", "HostExchangeView",
      QEL_PACKAGE_FIELD(startup_mark),
      QEL_PACKAGE_FIELD(command_page),
      QEL_PACKAGE_FIELD(command_offset),
      QEL_PACKAGE_FIELD(pages),
      QEL_PACKAGE_FIELD(attach_order),
      QEL_PACKAGE_FIELD(calls));
}

constexpr auto describe(std::type_identity<EntryPoint>) {
  using Record = EntryPoint;
  using View = EntryPointView;
  return detail::describe_record<Record, View>("EntryPoint", "EntryPointView",
      QEL_PACKAGE_FIELD(name),
      QEL_PACKAGE_FIELD(command),
      QEL_PACKAGE_FIELD(external_syncs));
}

constexpr auto describe(std::type_identity<DeviceConfigWrite>) {
  using Record = DeviceConfigWrite;
  using View = DeviceConfigWriteView;
  return detail::describe_record<Record, View>("DeviceConfigWrite", "DeviceConfigWriteView",
      QEL_PACKAGE_FIELD(offset),
      QEL_PACKAGE_FIELD(value));
}

constexpr auto describe(std::type_identity<DebugSymbol>) {
  using Record = DebugSymbol;
  using View = DebugSymbolView;
  return detail::describe_record<Record, View>("DebugSymbol", "DebugSymbolView",
      QEL_PACKAGE_FIELD(name),
      QEL_PACKAGE_FIELD(address));
}

constexpr auto describe(std::type_identity<DebugRegion>) {
  using Record = DebugRegion;
  using View = DebugRegionView;
  return detail::describe_record<Record, View>("DebugRegion", "DebugRegionView",
      QEL_PACKAGE_FIELD(physical_tile),
      QEL_PACKAGE_FIELD(address),
      QEL_PACKAGE_FIELD(size),
      QEL_PACKAGE_FIELD(name));
}

constexpr auto describe(std::type_identity<TileProfilePlan>) {
  using Record = TileProfilePlan;
  using View = TileProfilePlanView;
  return detail::describe_record<Record, View>("TileProfilePlan", "TileProfilePlanView",
      QEL_PACKAGE_FIELD(physical_tile),
      QEL_PACKAGE_FIELD(steps));
}

// Each QEL_PACKAGE_FIELD needs an ApplicationView accessor of the same name. The view's input,
// message_bytes and to_application are not described.
constexpr auto describe(std::type_identity<Application>) {
  using Record = Application;
  using View = ApplicationView;
  // Eleven fields, matching the eleven data members of Application in order.
  return detail::describe_record<Record, View>("Application", "ApplicationView",
      QEL_PACKAGE_FIELD(compiler_version),
      QEL_PACKAGE_FIELD(tiles),
      QEL_PACKAGE_FIELD(inputs),
      QEL_PACKAGE_FIELD(outputs),
      QEL_PACKAGE_FIELD(weights),
      QEL_PACKAGE_FIELD(host_exchange),
      QEL_PACKAGE_FIELD(entry_points),
      QEL_PACKAGE_FIELD(device_config_writes),
      QEL_PACKAGE_FIELD(profile_tiles),
      QEL_PACKAGE_FIELD(debug_symbols),
      QEL_PACKAGE_FIELD(debug_regions));
}

// Input, Output and Weight are 0, 1 and 2 in the enum class, which the static_assert below
// confirms.
constexpr auto describe(std::type_identity<BindingKind>) {
  using Enum = BindingKind;
  return detail::describe_enum<Enum>("BindingKind",
      QEL_PACKAGE_ENUMERATOR(Input),
      QEL_PACKAGE_ENUMERATOR(Output),
      QEL_PACKAGE_ENUMERATOR(Weight));
}

namespace profile {

// These overloads live in namespace profile. An unqualified describe(std::type_identity<T>{})
// finds them by argument-dependent lookup through T's namespace.
constexpr auto describe(std::type_identity<ProfileMetadata>) {
  using Record = ProfileMetadata;
  using View = ProfileMetadataView;
  return detail::describe_record<Record, View>("ProfileMetadata", "ProfileMetadataView",
      QEL_PACKAGE_FIELD(name),
      QEL_PACKAGE_FIELD(value));
}

constexpr auto describe(std::type_identity<ProfileExchangeActivity>) {
  using Record = ProfileExchangeActivity;
  using View = ProfileExchangeActivityView;
  return detail::describe_record<Record, View>(
      "ProfileExchangeActivity", "ProfileExchangeActivityView",
      QEL_PACKAGE_FIELD(fanout),
      QEL_PACKAGE_FIELD(paired),
      QEL_PACKAGE_FIELD(kind),
      QEL_PACKAGE_FIELD(start_cycle),
      QEL_PACKAGE_FIELD(end_cycle));
}

constexpr auto describe(std::type_identity<ProfileStep>) {
  using Record = ProfileStep;
  using View = ProfileStepView;
  return detail::describe_record<Record, View>("ProfileStep", "ProfileStepView",
      QEL_PACKAGE_FIELD(local_index),
      QEL_PACKAGE_FIELD(phase),
      QEL_PACKAGE_FIELD(epoch),
      QEL_PACKAGE_FIELD(operation),
      QEL_PACKAGE_FIELD(kind),
      QEL_PACKAGE_FIELD(kernel),
      QEL_PACKAGE_FIELD(metadata),
      QEL_PACKAGE_FIELD(exchange_activities),
      QEL_PACKAGE_FIELD(exchange_event_cycles));
}

constexpr auto describe(std::type_identity<CycleSample>) {
  using Record = CycleSample;
  using View = CycleSampleView;
  return detail::describe_record<Record, View>("CycleSample", "CycleSampleView",
      QEL_PACKAGE_FIELD(step),
      QEL_PACKAGE_FIELD(start_cycle),
      QEL_PACKAGE_FIELD(end_cycle));
}

constexpr auto describe(std::type_identity<TileProfile>) {
  using Record = TileProfile;
  using View = TileProfileView;
  return detail::describe_record<Record, View>("TileProfile", "TileProfileView",
      QEL_PACKAGE_FIELD(physical_tile),
      QEL_PACKAGE_FIELD(samples));
}

constexpr auto describe(std::type_identity<ProfileReport>) {
  using Record = ProfileReport;
  using View = ProfileReportView;
  return detail::describe_record<Record, View>("ProfileReport", "ProfileReportView",
      QEL_PACKAGE_FIELD(clock_hz),
      QEL_PACKAGE_FIELD(tiles));
}

// The summary records are values only: they have no views.

constexpr auto describe(std::type_identity<CycleTotal>) {
  using Record = CycleTotal;
  // A view type of void and an empty view name mark a value-only record; every field uses
  // QEL_PACKAGE_VALUE_FIELD.
  return detail::describe_record<Record, void>("CycleTotal", "",
      QEL_PACKAGE_VALUE_FIELD(samples),
      QEL_PACKAGE_VALUE_FIELD(cycles));
}

constexpr auto describe(std::type_identity<KindTotal>) {
  using Record = KindTotal;
  return detail::describe_record<Record, void>("KindTotal", "",
      QEL_PACKAGE_VALUE_FIELD(kind),
      QEL_PACKAGE_VALUE_FIELD(total));
}

constexpr auto describe(std::type_identity<NamedTotal>) {
  using Record = NamedTotal;
  return detail::describe_record<Record, void>("NamedTotal", "",
      QEL_PACKAGE_VALUE_FIELD(name),
      QEL_PACKAGE_VALUE_FIELD(total));
}

constexpr auto describe(std::type_identity<TileSummary>) {
  using Record = TileSummary;
  return detail::describe_record<Record, void>("TileSummary", "",
      QEL_PACKAGE_VALUE_FIELD(physical_tile),
      QEL_PACKAGE_VALUE_FIELD(busy),
      QEL_PACKAGE_VALUE_FIELD(first_start),
      QEL_PACKAGE_VALUE_FIELD(last_end),
      QEL_PACKAGE_VALUE_FIELD(kinds));
}

constexpr auto describe(std::type_identity<ProfileSummary>) {
  using Record = ProfileSummary;
  return detail::describe_record<Record, void>("ProfileSummary", "",
      QEL_PACKAGE_VALUE_FIELD(clock_hz),
      QEL_PACKAGE_VALUE_FIELD(total),
      QEL_PACKAGE_VALUE_FIELD(kinds),
      QEL_PACKAGE_VALUE_FIELD(kernels),
      QEL_PACKAGE_VALUE_FIELD(operations),
      QEL_PACKAGE_VALUE_FIELD(tiles));
}

// The comparison of two runs, values only as well.

constexpr auto describe(std::type_identity<CycleChange>) {
  using Record = CycleChange;
  return detail::describe_record<Record, void>("CycleChange", "",
      QEL_PACKAGE_VALUE_FIELD(name),
      QEL_PACKAGE_VALUE_FIELD(old_cycles),
      QEL_PACKAGE_VALUE_FIELD(new_cycles));
}

constexpr auto describe(std::type_identity<StepChange>) {
  using Record = StepChange;
  return detail::describe_record<Record, void>("StepChange", "",
      QEL_PACKAGE_VALUE_FIELD(physical_tile),
      QEL_PACKAGE_VALUE_FIELD(step),
      QEL_PACKAGE_VALUE_FIELD(old_cycles),
      QEL_PACKAGE_VALUE_FIELD(new_cycles));
}

constexpr auto describe(std::type_identity<ProfileComparison>) {
  using Record = ProfileComparison;
  return detail::describe_record<Record, void>("ProfileComparison", "",
      QEL_PACKAGE_VALUE_FIELD(total),
      QEL_PACKAGE_VALUE_FIELD(kinds),
      QEL_PACKAGE_VALUE_FIELD(kernels),
      QEL_PACKAGE_VALUE_FIELD(steps));
}

// Listed in number order from 0; the static_assert on StepKind fails to compile otherwise.
constexpr auto describe(std::type_identity<StepKind>) {
  using Enum = StepKind;
  return detail::describe_enum<Enum>("StepKind",
      QEL_PACKAGE_ENUMERATOR(Exchange),
      QEL_PACKAGE_ENUMERATOR(Compute),
      QEL_PACKAGE_ENUMERATOR(Synchronization),
      QEL_PACKAGE_ENUMERATOR(Idle));
}

// Its position order must equal its numbers as well, checked below.
constexpr auto describe(std::type_identity<ExchangeActivityKind>) {
  using Enum = ExchangeActivityKind;
  return detail::describe_enum<Enum>("ExchangeActivityKind",
      QEL_PACKAGE_ENUMERATOR(Send),
      QEL_PACKAGE_ENUMERATOR(Receive),
      QEL_PACKAGE_ENUMERATOR(PartnerBusy));
}

}  // namespace profile

// clang-format on

#undef QEL_PACKAGE_FIELD
#undef QEL_PACKAGE_VALUE_FIELD
#undef QEL_PACKAGE_ENUMERATOR

// True exactly when some describe overload accepts a type_identity of T, found by ordinary or
// argument-dependent lookup.
template <class T>
concept Described = requires {
  describe(std::type_identity<T>{});
};
// Separates record descriptions from enumeration descriptions, since both come from describe.
template <class T>
concept DescribedRecord = std::is_class_v<T> && Described<T>;
// Gates the enum helpers, which index description<Enum>.values.
template <class T>
concept DescribedEnum = std::is_enum_v<T> && Described<T>;

// Evaluated at compile time, once per type; view_of and the helpers all read this variable.
template <Described T>
inline constexpr auto description = describe(std::type_identity<T>{});

// The element view of a record; void for a record without one.
template <DescribedRecord T>
using view_of = typename decltype(description<T>)::view_type;

// The type of a field's value in its record.
template <class F>
using field_type = decltype(detail::member_type(std::remove_cvref_t<F>::member));

// A list: std::vector of numbers or of records (std::vector<std::uint8_t> holds byte data).
template <class T>
concept ListField = requires {
  typename T::value_type;
}
&&std::is_same_v<T, std::vector<typename T::value_type>>;

// Calls visit(field) for every field of Record, in declared order.
template <DescribedRecord Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  // The comma fold calls visit left to right, so fields arrive in the tuple's declared order.
  std::apply([&](const auto&... field) { (visit(field), ...); }, description<Record>.fields);
}

// The value of a field in a record, or what the field's accessor returns from the record's
// element view.
template <class Value, auto Member, auto Accessor>
constexpr decltype(auto) field_value(const Value& value, const Field<Member, Accessor>&) {
  // Takes the record branch only when Value is exactly the member's class. Anything else is
  // treated as the view. For example, a Segment reads .address, while a SegmentView calls
  // address().
  if constexpr (std::is_same_v<Value, decltype(detail::member_record(Member))>) {
    // The parentheses make decltype(auto) return a const reference to the member, not a copy.
    return (value.*Member);
  } else {
    // View accessors return plain values or borrowing views, such as a span for data.
    return (value.*Accessor)();
  }
}

// The name of an enumeration value; empty for a number outside the enumeration.
template <DescribedEnum Enum>
constexpr std::string_view enum_name(Enum value) noexcept {
  // Goes through the underlying type to reach a size_t index. For example, BindingKind(5) gives
  // number 5.
  const auto number = static_cast<std::size_t>(static_cast<std::underlying_type_t<Enum>>(value));
  const auto& values = description<Enum>.values;
  // 5 is not below 3 for BindingKind, so the result is empty.
  return number < values.size() ? values[number].name : std::string_view();
}

// The name of an enumeration value; a number outside the enumeration as StepKind(7), as the
// debug rendering shows it.
template <DescribedEnum Enum>
std::string enum_text(Enum value) {
  // Relies on every enumerator name being non-empty, which stringizing guarantees.
  if (const std::string_view name = enum_name(value); !name.empty()) {
    return std::string(name);
  }
  // The unary plus promotes the underlying value to at least int before formatting. BindingKind(7)
  // renders as "BindingKind(7)".
  return std::string(description<Enum>.name) + '(' +
         std::to_string(+static_cast<std::underlying_type_t<Enum>>(value)) + ')';
}

// Linear, case-sensitive match on the exact name. An unknown or empty name gives nullopt.
template <DescribedEnum Enum>
constexpr std::optional<Enum> enum_from_name(std::string_view name) noexcept {
  // Scans in number order, so the first equal name wins.
  for (const Enumerator<Enum>& enumerator : description<Enum>.values) {
    if (enumerator.name == name) {
      return enumerator.value;
    }
  }
  return std::nullopt;
}

template <DescribedEnum Enum>
constexpr std::optional<Enum> enum_from_number(std::underlying_type_t<Enum> number) noexcept {
  // Same table enum_name uses.
  const auto& values = description<Enum>.values;
  // A negative number of a signed underlying type converts to a huge size_t and is refused as
  // well.
  if (static_cast<std::size_t>(number) >= values.size()) {
    return std::nullopt;
  }
  // Position equals number, by the static_asserts below.
  return values[number].value;
}

namespace detail {

// Returns true when each entry's value equals its array position, e.g. Output at index 1.
template <DescribedEnum Enum>
constexpr bool numbered_in_order() {
  const auto& values = description<Enum>.values;
  for (std::size_t number = 0; number < values.size(); ++number) {
    // Any gap or reordering in a describe_enum list fails here.
    if (static_cast<std::size_t>(values[number].value) != number) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

// enum_name and enum_from_number index the values by number.
static_assert(detail::numbered_in_order<BindingKind>());
// These are compile-time checks only; a reordered enumerator list stops the build instead of
// misnaming values.
static_assert(detail::numbered_in_order<profile::StepKind>());
// ExchangeActivityKind must read Send, Receive, PartnerBusy as 0, 1 and 2.
static_assert(detail::numbered_in_order<profile::ExchangeActivityKind>());

}  // namespace qel_package
