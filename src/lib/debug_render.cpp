// The debug renderings (operator<<) of every record and enumeration.
#include "lib/debug_render.hpp"

#include <fmt/format.h>

namespace qel_package {
namespace detail {

// Writes text in double quotes with C-style escapes. For example, the text a"b followed by a
// newline renders as "a\"b\n", byte 0x01 becomes \x01, and DEL becomes \x7f.
void render_text(std::ostream& os, std::string_view text) {
  os << '"';
  for (char c : text) {
    switch (c) {
      case '"':
        os << "\\\"";
        break;
      case '\\':
        os << "\\\\";
        break;
      case '\n':
        os << "\\n";
        break;
      case '\t':
        os << "\\t";
        break;
      default:
        // The cast keeps bytes at or above 0x80 out of the control range even where char is
        // signed, so those bytes are written unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          os << fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          os << c;
        }
    }
  }
  os << '"';
}

}  // namespace detail

using detail::render_record;
using detail::StructRenderer;

// Each record's operator hands the whole record to render_record, so the fields printed follow
// that record's field description.
std::ostream& operator<<(std::ostream& os, const Segment& segment) {
  return render_record(os, segment);
}
std::ostream& operator<<(std::ostream& os, const TileImage& tile) {
  return render_record(os, tile);
}
std::ostream& operator<<(std::ostream& os, const RegionSlice& slice) {
  return render_record(os, slice);
}
std::ostream& operator<<(std::ostream& os, const Binding& binding) {
  return render_record(os, binding);
}
std::ostream& operator<<(std::ostream& os, const HostPage& page) { return render_record(os, page); }
std::ostream& operator<<(std::ostream& os, const HostSlice& slice) {
  return render_record(os, slice);
}
std::ostream& operator<<(std::ostream& os, const HostCall& call) { return render_record(os, call); }
std::ostream& operator<<(std::ostream& os, const HostExchange& exchange) {
  return render_record(os, exchange);
}
std::ostream& operator<<(std::ostream& os, const EntryPoint& entry_point) {
  return render_record(os, entry_point);
}
std::ostream& operator<<(std::ostream& os, const DeviceConfigWrite& write) {
  return render_record(os, write);
}
std::ostream& operator<<(std::ostream& os, const DebugSymbol& symbol) {
  return render_record(os, symbol);
}
std::ostream& operator<<(std::ostream& os, const DebugRegion& region) {
  return render_record(os, region);
}
std::ostream& operator<<(std::ostream& os, const TileProfilePlan& plan) {
  return render_record(os, plan);
}
std::ostream& operator<<(std::ostream& os, const Application& application) {
  return render_record(os, application);
}
// Enumerations print as the text that enum_text gives, not as their number.
std::ostream& operator<<(std::ostream& os, BindingKind kind) { return os << enum_text(kind); }

// Lookup results name the binding they point to rather than render it whole.

std::ostream& operator<<(std::ostream& os, const OutputBinding& found) {
  // found.binding has to point to a live binding, because it is dereferenced here; only its name
  // is printed, not the binding itself.
  return StructRenderer(os, "OutputBinding")
      .field("binding", found.binding->name)
      .field("base", found.base)
      .finish();
}

// Same rule as OutputBinding: binding must not be null, and only the kind and the binding's name
// appear.
std::ostream& operator<<(std::ostream& os, const NamedBinding& found) {
  return StructRenderer(os, "NamedBinding")
      .field("kind", found.kind)
      .field("binding", found.binding->name)
      .finish();
}

// Unlike the two lookups above, the tile image is printed in full next to its load base.
std::ostream& operator<<(std::ostream& os, const TileLoadImage& loaded) {
  return StructRenderer(os, "TileLoadImage")
      .field("load_base", loaded.load_base)
      .field("image", loaded.image)
      .finish();
}

namespace profile {

// Profile enumerations print as text, the same way as BindingKind.
std::ostream& operator<<(std::ostream& os, StepKind kind) { return os << enum_text(kind); }
std::ostream& operator<<(std::ostream& os, ExchangeActivityKind kind) {
  return os << enum_text(kind);
}
// The profile records are rendered through render_record, the same way as the package records.
std::ostream& operator<<(std::ostream& os, const ProfileMetadata& metadata) {
  return render_record(os, metadata);
}
std::ostream& operator<<(std::ostream& os, const ProfileExchangeActivity& activity) {
  return render_record(os, activity);
}
std::ostream& operator<<(std::ostream& os, const ProfileStep& step) {
  return render_record(os, step);
}
std::ostream& operator<<(std::ostream& os, const CycleSample& sample) {
  return render_record(os, sample);
}
std::ostream& operator<<(std::ostream& os, const TileProfile& tile) {
  return render_record(os, tile);
}
std::ostream& operator<<(std::ostream& os, const ProfileReport& report) {
  return render_record(os, report);
}
// The summary records render through the same path, so a field added to their field lists appears
// here too.
std::ostream& operator<<(std::ostream& os, const CycleTotal& total) {
  return render_record(os, total);
}
std::ostream& operator<<(std::ostream& os, const KindTotal& total) {
  return render_record(os, total);
}
std::ostream& operator<<(std::ostream& os, const NamedTotal& total) {
  return render_record(os, total);
}
std::ostream& operator<<(std::ostream& os, const TileSummary& tile) {
  return render_record(os, tile);
}
// The summary prints nested totals and tiles through their own operators, as render_record reaches
// them.
std::ostream& operator<<(std::ostream& os, const ProfileSummary& summary) {
  return render_record(os, summary);
}

}  // namespace profile
}  // namespace qel_package
