/*
 * Builds the names that element identities use: the record field name of a schema field, and an
 * element's display name from its label, key and optional tile.
 */
#include "lib/element_identity.hpp"

#include <cctype>

#include <fmt/format.h>

#include "lib/validate.hpp"

namespace qel_package::detail {

std::string record_field_name(std::string_view schema_name) {
  std::string name;
  name.reserve(schema_name.size() + 4);
  for (const char c : schema_name) {
    // Each capital letter becomes an underscore plus its lowercase form, so physicalTile gives
    // physical_tile and PhysicalTile gives _physical_tile.
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      name += '_';
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      name += c;
    }
  }
  return name;
}

std::string element_name(const ElementIdentity& identity, std::string_view text_key,
                         std::uint32_t number_key, std::optional<std::uint32_t> tile) {
  std::string name;
  switch (identity.form) {
    case KeyForm::Decimal:
      name = fmt::format("{} {}", identity.label, number_key);
      break;
    case KeyForm::Hex:
      // Hex keys print in lowercase with a 0x prefix, so key 311296 of a segment gives segment
      // 0x4c000.
      name = fmt::format("{} 0x{:x}", identity.label, number_key);
      break;
    case KeyForm::Text:
      // An empty name is shown, as "".
      name = fmt::format("{} {}", identity.label, text_key.empty() ? "\"\"" : text_key);
      break;
  }
  if (tile) {
    // The tile part appears only when a tile is passed, and NO_TILE shows as (no tile).
    name += *tile == NO_TILE ? std::string(" (no tile)") : fmt::format(" (tile {})", *tile);
  }
  return name;
}

}  // namespace qel_package::detail
