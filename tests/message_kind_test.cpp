/*
 * Checks that message_kind tells an application package from a cycle profile report by its header
 * alone, and that readers of one kind refuse the other. The cases cover sound messages, messages
 * that break content rules, an older schema version, and unframed or empty input; the last group
 * must come out Unknown. Inputs come from fixtures or from messages edited with Cap'n Proto
 * builders and then flattened to bytes.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qel_package/application.capnp.h>
#include <qel_package/profile.capnp.h>
#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>
#include <qel_package/constants.hpp>
#include <qel_package/message_kind.hpp>
#include <qel_package/profile.hpp>
#include <qel_package/profile_view.hpp>

#include "fixtures.hpp"
#include "matchers.hpp"
#include "unvalidated_bytes.hpp"
#include "written.hpp"

namespace qel_package {
namespace {

using testing::FailedWithMessage;
using testing::Succeeded;
using testing::unvalidated_bytes;
using testing::written;

// Exact messages that expect_message_kind and the report readers give for a message of the wrong
// kind.
constexpr const char* PACKAGE_NOT_REPORT =
    "holds an application package, not a cycle profile report";
constexpr const char* REPORT_NOT_PACKAGE =
    "holds a cycle profile report, not an application package";

// Flattens a builder into one framed word array, then copies its bytes into a plain vector.
std::vector<std::uint8_t> bytes_of(capnp::MessageBuilder& message) {
  const auto words = capnp::messageToFlatArray(message);
  const auto bytes = words.asBytes();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A package whose one segment lies below the tile memory: its header is sound, its rules not.
std::vector<std::uint8_t> invalid_package() {
  // Only a content rule is broken, so message_kind must still report a package.
  Application package = tests::sample();
  package.tiles[0].segments[0].address = 0;
  return unvalidated_bytes(package);
}

// The sample package under an older schema version.
std::vector<std::uint8_t> older_package() {
  // Reads the written sample back, copies its root into a fresh builder and lowers only the schema
  // version, so the result differs from the sample in that one field and must come out Unknown.
  std::vector<std::uint8_t> bytes = written(tests::sample());
  capnp::FlatArrayMessageReader reader(
      kj::arrayPtr(reinterpret_cast<const capnp::word*>(bytes.data()), bytes.size() / 8));
  capnp::MallocMessageBuilder message;
  message.setRoot(reader.getRoot<application_capnp::Application>());
  message.getRoot<application_capnp::Application>().setSchemaVersion(SCHEMA_VERSION - 1);
  return bytes_of(message);
}

// A report whose only step has a kind the schema does not define.
std::vector<std::uint8_t> invalid_report() {
  // Built directly through the schema so that an undefined step kind can be stored, under schema
  // version 5.
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<profile_capnp::Profile>();
  root.setSchemaVersion(5);
  auto sample = root.initTiles(1)[0].initSamples(1)[0];
  profile::ProfileStep{}.write(sample.initStep());
  // The cast stores 9, a value no enumerator names, over the default step that ProfileStep wrote.
  sample.getStep().setKind(static_cast<profile_capnp::StepKind>(9));
  return bytes_of(message);
}

struct KindCase {
  const char* name;
  std::vector<std::uint8_t> input;
  MessageKind kind;
};

// The last four cases carry no recognised header: a schema version one below the current one, a
// framed message whose root pointer is null, text that is not framed at all, and empty input.
std::vector<KindCase> kind_cases() {
  const profile::ProfileReport report{.clock_hz = 1000, .tiles = {{.physical_tile = 3}}};
  return {
      {"a package", written(tests::full_package()), MessageKind::ApplicationPackage},
      {"a package an older producer wrote", tests::legacy_package(),
       MessageKind::ApplicationPackage},
      {"a package that breaks a rule", invalid_package(), MessageKind::ApplicationPackage},
      {"a report", written(report), MessageKind::ProfileReport},
      {"an empty report", written(profile::ProfileReport{}), MessageKind::ProfileReport},
      {"a report that breaks a rule", invalid_report(), MessageKind::ProfileReport},
      {"a package of another schema version", older_package(), MessageKind::Unknown},
      {"a null root", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, MessageKind::Unknown},
      {"no framing", {'{', '\n', ' ', ' '}, MessageKind::Unknown},
      {"nothing", {}, MessageKind::Unknown},
  };
}

// The rule-breaking cases show the kind is decided before any content rule applies.
TEST(MessageKind, ToldByTheHeaderAlone) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_kind(c.input), c.kind);
  }
}

// The report readers refuse a package with the error that expect_message_kind gives; the
// package readers keep their own error for a report.
TEST(MessageKind, ReadersOfTheOtherKindRefuseIt) {
  // An Unknown input passes expect_message_kind for either kind; only a header that names the
  // other kind is refused. The package readers answer a report with their own header error rather
  // than the kind message.
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    if (c.kind == MessageKind::ApplicationPackage) {
      EXPECT_THAT(profile::ProfileReport::read(c.input), FailedWithMessage(PACKAGE_NOT_REPORT));
      EXPECT_THAT(profile::ProfileReportView::open(c.input), FailedWithMessage(PACKAGE_NOT_REPORT));
      EXPECT_THAT(expect_message_kind(c.input, MessageKind::ProfileReport),
                  FailedWithMessage(PACKAGE_NOT_REPORT));
    } else {
      EXPECT_THAT(expect_message_kind(c.input, MessageKind::ProfileReport), Succeeded());
    }
    if (c.kind == MessageKind::ProfileReport) {
      EXPECT_THAT(Application::read(c.input), FailedWithMessage("incompatible package header"));
      EXPECT_THAT(expect_message_kind(c.input, MessageKind::ApplicationPackage),
                  FailedWithMessage(REPORT_NOT_PACKAGE));
    } else {
      EXPECT_THAT(expect_message_kind(c.input, MessageKind::ApplicationPackage), Succeeded());
    }
  }
}

}  // namespace
}  // namespace qel_package
