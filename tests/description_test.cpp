/*
 * Checks that the compile-time descriptions match the types they describe. Static asserts require
 * each description to list exactly as many fields as its record has members, and enumerations to
 * number their values as the wire readers accept them. Runtime tests convert enumerations between
 * values, names and numbers both ways, and compare a segment's fields read from a record with
 * those read from a view over the record's written bytes.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qel_package/constants.hpp>
#include <qel_package/description.hpp>

namespace qel_package {
namespace {

using profile::ExchangeActivityKind;
using profile::StepKind;

// Converts to any field type, so that a record braced from N of them has at least N fields.
struct AnyField {
  // Declared and never defined, as it is only used where nothing is evaluated.
  template <class T>
  operator T() const;
};

template <class Record, std::size_t... I>
constexpr bool braced_from(std::index_sequence<I...>) {
  // An aggregate with M members accepts up to M initializers, so this holds exactly when the count
  // is at most M.
  return requires { Record{(void(I), AnyField{})...}; };
}

// True when the description names as many fields as the record has members, so that a member
// added to a record and left out of the description fails to build.
template <class Record>
constexpr bool describes_every_member() {
  constexpr std::size_t count = std::tuple_size_v<decltype(description<Record>.fields)>;
  // N initializers working and N + 1 failing means exactly N members; Segment is described with
  // four fields, so four must brace and five must not.
  return braced_from<Record>(std::make_index_sequence<count>{}) &&
         !braced_from<Record>(std::make_index_sequence<count + 1>{});
}

template <class... Record>
constexpr bool all_describe_every_member() {
  // A fold over the pack, so one static_assert covers every listed record.
  return (describes_every_member<Record>() && ...);
}

static_assert(
    all_describe_every_member<
        Segment, TileImage, RegionSlice, Binding, HostPage, HostSlice, HostCall, HostExchange,
        EntryPoint, DeviceConfigWrite, DebugSymbol, DebugRegion, TileProfilePlan, Application,
        profile::ProfileMetadata, profile::ProfileExchangeActivity, profile::ProfileStep,
        profile::CycleSample, profile::TileProfile, profile::ProfileReport, profile::CycleTotal,
        profile::KindTotal, profile::NamedTotal, profile::TileSummary, profile::ProfileSummary,
        profile::CycleChange, profile::StepChange, profile::ProfileComparison>());

// The description's numbering agrees with the readers' checks of wire numbers.
static_assert(!profile::step_kind_from_number(description<StepKind>.values.size()));
static_assert(
    !profile::exchange_activity_kind_from_number(description<ExchangeActivityKind>.values.size()));

template <class Enum>
void expect_names_both_ways() {
  for (const auto& [value, name] : description<Enum>.values) {
    SCOPED_TRACE(name);
    EXPECT_EQ(enum_name(value), name);
    EXPECT_EQ(enum_text(value), name);
    EXPECT_EQ(enum_from_name<Enum>(name), value);
    // The cast goes through the underlying type to test the number path.
    EXPECT_EQ(enum_from_number<Enum>(static_cast<std::underlying_type_t<Enum>>(value)), value);
  }
}

TEST(Description, EnumerationsByNameAndNumber) {
  expect_names_both_ways<StepKind>();
  expect_names_both_ways<ExchangeActivityKind>();
  expect_names_both_ways<BindingKind>();
  static_assert(enum_name(StepKind::Synchronization) == "Synchronization");
  static_assert(enum_from_name<ExchangeActivityKind>("PartnerBusy") ==
                ExchangeActivityKind::PartnerBusy);

  // 7 is not one of StepKind's values: enum_name gives an empty name while enum_text falls back to
  // the type name and number.
  const auto outside = static_cast<StepKind>(7);
  EXPECT_EQ(enum_name(outside), "");
  EXPECT_EQ(enum_text(outside), "StepKind(7)");
  EXPECT_EQ(enum_text(static_cast<BindingKind>(200)), "BindingKind(200)");
  EXPECT_EQ(enum_from_number<StepKind>(4), std::nullopt);
  EXPECT_EQ(enum_from_name<StepKind>("compute"), std::nullopt);  // names are exact
  EXPECT_EQ(enum_from_name<StepKind>(""), std::nullopt);
}

TEST(Description, FieldsOfRecordsAndViewsAgree) {
  Application application{
      .tiles = {
          {.physical_tile = 3,
           .entry_point = TILE_MEMORY_BASE,
           .segments = {
               {.address = TILE_MEMORY_BASE, .memory_size = 4, .data = {1, 2}, .flags = 5}}}}};
  std::vector<std::uint8_t> bytes;
  // Writing the application and opening its bytes gives the view whose fields are compared with
  // the record's.
  ASSERT_TRUE(application.write(bytes));
  const auto view = ApplicationView::open(bytes);
  ASSERT_TRUE(view);
  const Segment& segment = application.tiles[0].segments[0];
  const SegmentView segment_view = view->tiles()[0].segments()[0];
  std::vector<std::string_view> names;
  for_each_field<Segment>([&](const auto& field) {
    names.push_back(field.name);
    const auto& in_record = field_value(segment, field);
    const auto in_view = field_value(segment_view, field);
    // List fields are compared element by element, so a record's list and a view's range need only
    // hold equal elements.
    if constexpr (ListField<std::remove_cvref_t<decltype(in_record)>>) {
      EXPECT_TRUE(std::ranges::equal(in_record, in_view)) << field.name;
    } else {
      EXPECT_EQ(in_record, in_view) << field.name;
    }
  });
  // for_each_field visits fields in the description's order.
  EXPECT_EQ(names, (std::vector<std::string_view>{"address", "memory_size", "data", "flags"}));
  EXPECT_EQ(description<TileImage>.name, "TileImage");
  EXPECT_EQ(description<TileImage>.view_name, "TileView");
  // CycleTotal has no view, so its view name is empty.
  EXPECT_EQ(description<profile::CycleTotal>.view_name, "");
}

}  // namespace
}  // namespace qel_package
