#include "lib/element_identity.hpp"

#include <cctype>

#include <fmt/format.h>

#include <qel_package/application.capnp.h>

#include "lib/validate.hpp"

namespace qel_package::detail {
namespace {

namespace wire = application_capnp;

constexpr ElementIdentity IDENTITIES[] = {
    {capnp::typeId<wire::TileImage>(), "tile", "physical_tile", KeyForm::Decimal},
    {capnp::typeId<wire::Segment>(), "segment", "address", KeyForm::Hex},
    {capnp::typeId<wire::Binding>(), "binding", "name", KeyForm::Text},
    {capnp::typeId<wire::HostPage>(), "page", "index", KeyForm::Decimal},
    {capnp::typeId<wire::HostCall>(), "call", "name", KeyForm::Text},
    {capnp::typeId<wire::EntryPoint>(), "entry point", "name", KeyForm::Text},
    {capnp::typeId<wire::DeviceConfigWrite>(), "write", "offset", KeyForm::Hex},
    {capnp::typeId<wire::TileProfilePlan>(), "tile", "physical_tile", KeyForm::Decimal},
    {capnp::typeId<wire::DebugSymbol>(), "symbol", "name", KeyForm::Text},
    {capnp::typeId<wire::DebugRegion>(), "region", "name", KeyForm::Text, "physical_tile"},
};

constexpr MemoryFields SEGMENT_MEMORY = {capnp::typeId<wire::Segment>(), "memory_size", "data"};

}  // namespace

std::string record_field_name(std::string_view schema_name) {
  std::string name;
  name.reserve(schema_name.size() + 4);
  for (const char c : schema_name) {
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      name += '_';
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      name += c;
    }
  }
  return name;
}

const ElementIdentity* element_identity(std::uint64_t record) {
  for (const ElementIdentity& identity : IDENTITIES) {
    if (identity.record == record) {
      return &identity;
    }
  }
  return nullptr;
}

std::string element_name(const ElementIdentity& identity, std::string_view text_key,
                         std::uint32_t number_key, std::optional<std::uint32_t> tile) {
  std::string name;
  switch (identity.form) {
    case KeyForm::Decimal:
      name = fmt::format("{} {}", identity.label, number_key);
      break;
    case KeyForm::Hex:
      name = fmt::format("{} 0x{:x}", identity.label, number_key);
      break;
    case KeyForm::Text:
      // An empty name is shown, as "".
      name = fmt::format("{} {}", identity.label, text_key.empty() ? "\"\"" : text_key);
      break;
  }
  if (tile) {
    name += *tile == NO_TILE ? std::string(" (no tile)") : fmt::format(" (tile {})", *tile);
  }
  return name;
}

const MemoryFields& segment_memory_fields() { return SEGMENT_MEMORY; }

}  // namespace qel_package::detail
