#include <qel_package/package_size.hpp>

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include <capnp/schema.h>

#include <qel_package/application.capnp.h>
#include <qel_package/reader_options.hpp>

#include "lib/element_identity.hpp"
#include "lib/little_endian.hpp"
#include "lib/message_words.hpp"
#include "lib/word_claims.hpp"

namespace qel_package {
namespace {

using detail::MessageWords;
using detail::WireObject;
using detail::WordRange;

constexpr std::uint64_t WORD_BYTES = sizeof(capnp::word);
constexpr std::uint8_t BYTE_ELEMENTS = 2;

// The bytes that belong to no field.
constexpr std::string_view SEGMENT_TABLE = "segment table";
constexpr std::string_view MESSAGE_STRUCTURE = "message structure";
constexpr std::string_view STRUCTURE = "structure";
constexpr std::string_view PADDING = "padding";
constexpr std::string_view UNKNOWN_FIELDS = "unknown fields";
constexpr std::string_view UNREACHABLE_WORDS = "unreachable words";
constexpr std::string_view AFTER_MESSAGE = "bytes after the message";

// How the walk takes the object of a pointer field apart.
enum class FieldKind : std::uint8_t {
  Bytes,     // a text, byte data or a list of numbers: a part, and padding
  Elements,  // a list of records shown one by one: a part of elements
  Records,   // a list of records taken together: a part
  Record,    // one record: a part of its fields
  Other,     // anything else: a part
  Unknown,   // no field of the schema: unknown fields
};

// Where a 32-bit field lies in a struct's data, and its default, which the wire stores
// xor'ed.
struct NumberSlot {
  std::uint32_t offset = 0;
  std::uint32_t default_value = 0;
};

struct RecordLayout;

struct PointerField {
  std::string name;
  FieldKind kind = FieldKind::Unknown;
  // The record of an Elements, Records or Record field.
  const RecordLayout* record = nullptr;
};

// A record's pointer fields by pointer index, and what names its elements.
struct RecordLayout {
  std::vector<PointerField> pointers;
  const detail::ElementIdentity* identity = nullptr;
  // The identity's key: a text at a pointer index, or a number.
  bool text_key = false;
  std::uint32_t key_pointer = 0;
  NumberSlot key_number;
  std::optional<NumberSlot> tile;
  // A segment's memory size and the pointer index of its data.
  std::optional<NumberSlot> memory_size;
  std::uint32_t data_pointer = 0;
};

bool holds_pointer(capnp::Type type) {
  return type.isText() || type.isData() || type.isList() || type.isStruct() ||
         type.isAnyPointer() || type.isInterface();
}

// The layouts of the records, read from the schema once per walk.
class Layouts {
 public:
  const RecordLayout& of(capnp::StructSchema schema) {
    auto [found, added] = layouts_.try_emplace(schema.getProto().getId());
    if (!added) {
      return *found->second;
    }
    found->second = std::make_unique<RecordLayout>();
    RecordLayout& layout = *found->second;
    // Groups and unions keep their fields elsewhere; the package's records have none, and
    // their pointers would count as unknown fields.
    for (const auto field : schema.getFields()) {
      if (field.getProto().isSlot() && holds_pointer(field.getType())) {
        add_pointer(layout, field);
      }
    }
    const std::string_view record = schema.getShortDisplayName().cStr();
    layout.identity = detail::element_identity(record);
    if (layout.identity != nullptr && !layout.identity->sized_one_by_one) {
      layout.identity = nullptr;
    }
    if (layout.identity != nullptr) {
      const auto key = find(schema, layout.identity->key);
      layout.text_key = key.getType().isText();
      layout.key_pointer = key.getProto().getSlot().getOffset();
      layout.key_number = number_slot(key);
      if (!layout.identity->tile.empty()) {
        layout.tile = number_slot(find(schema, layout.identity->tile));
      }
    }
    const detail::MemoryFields& memory = detail::SEGMENT_MEMORY;
    if (record == memory.record) {
      layout.memory_size = number_slot(find(schema, memory.memory_size));
      layout.data_pointer = find(schema, memory.data).getProto().getSlot().getOffset();
    }
    return layout;
  }

 private:
  void add_pointer(RecordLayout& layout, capnp::StructSchema::Field field) {
    const std::uint32_t index = field.getProto().getSlot().getOffset();
    if (layout.pointers.size() <= index) {
      layout.pointers.resize(index + 1);
    }
    PointerField& pointer = layout.pointers[index];
    pointer.name = detail::record_field_name(field.getProto().getName().cStr());
    const capnp::Type type = field.getType();
    if (type.isText() || type.isData()) {
      pointer.kind = FieldKind::Bytes;
    } else if (type.isStruct()) {
      pointer.kind = FieldKind::Record;
      pointer.record = &of(type.asStruct());
    } else if (type.isList()) {
      const capnp::Type element = type.asList().getElementType();
      if (element.isStruct()) {
        pointer.record = &of(element.asStruct());
        pointer.kind =
            pointer.record->identity != nullptr ? FieldKind::Elements : FieldKind::Records;
      } else {
        pointer.kind = holds_pointer(element) ? FieldKind::Other : FieldKind::Bytes;
      }
    } else {
      pointer.kind = FieldKind::Other;
    }
  }

  static capnp::StructSchema::Field find(capnp::StructSchema schema, std::string_view name) {
    for (const auto field : schema.getFields()) {
      if (detail::record_field_name(field.getProto().getName().cStr()) == name) {
        return field;
      }
    }
    assert(false && "the identity names a field of its record");
    return schema.getFields()[0];
  }

  static NumberSlot number_slot(capnp::StructSchema::Field field) {
    assert(field.getType().isUInt32());
    const auto slot = field.getProto().getSlot();
    return {slot.getOffset(), slot.getDefaultValue().getUint32()};
  }

  // Each layout stays where it was made while others are added.
  std::map<std::uint64_t, std::unique_ptr<RecordLayout>> layouts_;
};

// The part of node named name, made on first use. It stays valid until node gains a part.
SizeNode& part(SizeNode& node, std::string_view name) {
  const auto found = std::find_if(node.parts.begin(), node.parts.end(),
                                  [name](const SizeNode& part) { return part.name == name; });
  if (found != node.parts.end()) {
    return *found;
  }
  return node.parts.emplace_back(SizeNode{.name = std::string(name)});
}

void add(SizeNode& node, std::string_view name, std::uint64_t bytes) {
  if (bytes != 0) {
    part(node, name).bytes += bytes;
  }
}

// Gives each part the bytes of its parts, its own bytes (which are structure) becoming a
// part of their own, drops empty parts and puts the largest first.
void finish(SizeNode& node, std::string_view structure) {
  for (SizeNode& child : node.parts) {
    finish(child, STRUCTURE);
  }
  std::erase_if(node.parts, [](const SizeNode& child) { return child.bytes == 0; });
  if (node.parts.empty()) {
    return;
  }
  if (node.bytes != 0) {
    node.parts.push_back(SizeNode{.name = std::string(structure), .bytes = node.bytes});
  }
  node.bytes = 0;
  for (const SizeNode& child : node.parts) {
    node.bytes += child.bytes;
  }
  std::stable_sort(node.parts.begin(), node.parts.end(),
                   [](const SizeNode& a, const SizeNode& b) { return a.bytes > b.bytes; });
}

// Walks the message from its root pointer and charges each word to the first part that
// reaches it. While the walk runs, a node's bytes are its own, its structure; a leaf's own
// bytes are all it has.
class SizeWalk {
 public:
  explicit SizeWalk(const MessageWords& message)
      : message_(message),
        // Each word is claimed once, and a text once more where it names an element.
        claims_(message.total_words(), 2 * message.total_words()),
        nesting_limit_(capnp_reader_options().nestingLimit) {}

  SizeTree measure(std::uint64_t input_bytes) {
    SizeNode file;
    if (message_.segment_words(0) != 0) {
      root(file);
    }
    add(file, SEGMENT_TABLE, message_.table_words() * WORD_BYTES);
    add(file, UNREACHABLE_WORDS,
        (message_.total_words() - message_.table_words() - claims_.claimed()) * WORD_BYTES);
    add(file, AFTER_MESSAGE, input_bytes - message_.total_words() * WORD_BYTES);
    finish(file, MESSAGE_STRUCTURE);
    return SizeTree{.file_bytes = input_bytes, .parts = std::move(file.parts)};
  }

 private:
  // Charges the words of range that nobody owns yet to node; how many those were, or
  // nothing when the allowance is spent.
  std::optional<std::uint64_t> own(SizeNode& node, WordRange range) {
    const auto claimed = claims_.claim(range);
    if (claimed) {
      node.bytes += *claimed * WORD_BYTES;
    }
    return claimed;
  }

  WordRange range_of(const WireObject& object) const {
    return {message_.word_number(object.segment, object.start), object.words};
  }

  // The root pointer, the first word of the first segment, and the package it leads to.
  void root(SizeNode& file) {
    own(file, {message_.word_number(0, 0), 1});
    const auto resolved = message_.resolve(0, 0);
    if (!resolved) {
      return;
    }
    own(file, resolved->landing_pad);
    if (resolved->object.kind == WireObject::Kind::Struct) {
      record(resolved->object, layouts_.of(capnp::Schema::from<application_capnp::Application>()),
             file, 0);
    } else {
      anything(resolved->object, part(file, UNKNOWN_FIELDS), 0);
    }
  }

  // A record's struct words are node's own; each of its pointer fields is a part of node.
  // An object that shares words with one walked before is not walked into again.
  void record(const WireObject& object, const RecordLayout& layout, SizeNode& node,
              unsigned depth) {
    const auto claimed = own(node, range_of(object));
    if (claimed != object.words) {
      return;
    }
    for (std::uint64_t i = 0; i < object.pointer_count && !claims_.exhausted(); ++i) {
      const std::uint64_t at = object.start + object.data_words + i;
      if (i < layout.pointers.size() && layout.pointers[i].kind != FieldKind::Unknown &&
          depth < nesting_limit_) {
        field(object.segment, at, layout.pointers[i], node, depth + 1);
      } else {
        pointer_into(object.segment, at, part(node, UNKNOWN_FIELDS), depth + 1);
      }
    }
  }

  void field(std::uint32_t segment, std::uint64_t at, const PointerField& field, SizeNode& node,
             unsigned depth) {
    const auto resolved = message_.resolve(segment, at);
    if (!resolved) {
      return;
    }
    own(node, resolved->landing_pad);
    const WireObject& object = resolved->object;
    const bool list = object.kind == WireObject::Kind::List;
    switch (field.kind) {
      case FieldKind::Bytes:
        if (list && object.element_size < detail::POINTER_ELEMENTS) {
          return bytes(object, field.name, node);
        }
        break;
      case FieldKind::Elements:
      case FieldKind::Records:
        if (list && object.element_size == detail::COMPOSITE_ELEMENTS) {
          return records(object, field, node, depth);
        }
        break;
      case FieldKind::Record:
        if (!list) {
          return record(object, *field.record, part(node, field.name), depth);
        }
        break;
      case FieldKind::Other:
      case FieldKind::Unknown:
        break;
    }
    // An object of another kind than the field's, as a reader of an older or newer schema
    // may find: a part by itself.
    anything(object, part(node, field.name), depth);
  }

  // A list of bytes or numbers: its elements are the field's, the rest of its last word is
  // padding.
  void bytes(const WireObject& object, std::string_view name, SizeNode& node) {
    const auto claimed = claims_.claim(range_of(object));
    if (!claimed) {
      return;
    }
    const std::uint64_t content = (object.element_count * object.element_bits() + 7) / 8;
    if (*claimed == object.words) {
      add(node, name, content);
      add(node, PADDING, object.words * WORD_BYTES - content);
    } else {
      add(node, name, *claimed * WORD_BYTES);
    }
  }

  // A composite list: its tag and any words after its elements are node's own; its elements
  // are a part of node, one by one or together.
  void records(const WireObject& list, const PointerField& field, SizeNode& node, unsigned depth) {
    const std::uint64_t element_words = std::uint64_t{list.data_words} + list.pointer_count;
    const std::uint64_t used = list.element_count * element_words;
    const auto tag = own(node, {message_.word_number(list.segment, list.start), 1});
    own(node, {message_.word_number(list.segment, list.start + 1 + used), list.words - 1 - used});
    if (element_words == 0) {
      return;
    }
    SizeNode& elements = part(node, field.name);
    // Room for the elements at once, but only once for each list: an element takes a word.
    if (tag == 1u && field.kind == FieldKind::Elements) {
      elements.parts.reserve(elements.parts.size() + list.element_count);
    }
    for (std::uint64_t i = 0; i < list.element_count && !claims_.exhausted(); ++i) {
      const WireObject element{.kind = WireObject::Kind::Struct,
                               .segment = list.segment,
                               .start = list.start + 1 + i * element_words,
                               .words = element_words,
                               .data_words = list.data_words,
                               .pointer_count = list.pointer_count};
      if (field.kind == FieldKind::Records) {
        anything(element, elements, depth);
        continue;
      }
      const RecordLayout& layout = *field.record;
      SizeNode& named = elements.parts.emplace_back(SizeNode{.name = name_of(element, layout)});
      record(element, layout, named, depth);
      if (layout.memory_size) {
        note_memory(element, layout, named);
      }
    }
  }

  // A segment's memory goes beside the segment and beside its data.
  void note_memory(const WireObject& segment, const RecordLayout& layout, SizeNode& named) const {
    named.memory = memory_of(segment, layout);
    const std::string_view data = layout.pointers[layout.data_pointer].name;
    for (SizeNode& part : named.parts) {
      if (part.name == data) {
        part.memory = named.memory;
      }
    }
  }

  // Whatever a pointer leads to, all charged to leaf.
  void pointer_into(std::uint32_t segment, std::uint64_t at, SizeNode& leaf, unsigned depth) {
    if (const auto resolved = message_.resolve(segment, at)) {
      own(leaf, resolved->landing_pad);
      anything(resolved->object, leaf, depth);
    }
  }

  void anything(const WireObject& object, SizeNode& leaf, unsigned depth) {
    const auto claimed = own(leaf, range_of(object));
    if (claimed != object.words || depth >= nesting_limit_) {
      return;
    }
    const auto pointers_from = [&](std::uint64_t first, std::uint64_t count) {
      for (std::uint64_t i = 0; i < count && !claims_.exhausted(); ++i) {
        pointer_into(object.segment, first + i, leaf, depth + 1);
      }
    };
    if (object.kind == WireObject::Kind::Struct) {
      pointers_from(object.start + object.data_words, object.pointer_count);
    } else if (object.element_size == detail::POINTER_ELEMENTS) {
      pointers_from(object.start, object.element_count);
    } else if (object.element_size == detail::COMPOSITE_ELEMENTS && object.pointer_count != 0) {
      const std::uint64_t element_words = std::uint64_t{object.data_words} + object.pointer_count;
      for (std::uint64_t i = 0; i < object.element_count && !claims_.exhausted(); ++i) {
        pointers_from(object.start + 1 + i * element_words + object.data_words,
                      object.pointer_count);
      }
    }
  }

  std::uint32_t number_at(const WireObject& object, NumberSlot slot) const {
    const std::uint64_t offset = std::uint64_t{slot.offset} * 4;
    if (offset + 4 > std::uint64_t{object.data_words} * WORD_BYTES) {
      return slot.default_value;
    }
    return detail::read_le32(message_.bytes(object.segment, object.start, offset + 4), offset) ^
           slot.default_value;
  }

  // The text at a pointer index of object, without its NUL; empty when there is none or the
  // allowance does not cover reading it.
  std::string text_at(const WireObject& object, std::uint32_t index) {
    if (index >= object.pointer_count) {
      return {};
    }
    const auto text = message_.resolve(object.segment, object.start + object.data_words + index);
    if (!text || text->object.kind != WireObject::Kind::List ||
        text->object.element_size != BYTE_ELEMENTS || !claims_.spend(text->object.words)) {
      return {};
    }
    const auto bytes =
        message_.bytes(text->object.segment, text->object.start, text->object.element_count);
    std::string_view chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (chars.ends_with('\0')) {
      chars.remove_suffix(1);
    }
    return std::string(chars);
  }

  std::string name_of(const WireObject& element, const RecordLayout& layout) {
    const std::string text = layout.text_key ? text_at(element, layout.key_pointer) : std::string();
    const std::uint32_t number = layout.text_key ? 0 : number_at(element, layout.key_number);
    const auto tile = layout.tile ? std::optional(number_at(element, *layout.tile)) : std::nullopt;
    return detail::element_name(*layout.identity, text, number, tile);
  }

  SegmentMemory memory_of(const WireObject& segment, const RecordLayout& layout) const {
    const std::uint32_t memory_size = number_at(segment, *layout.memory_size);
    std::uint64_t data_bytes = 0;
    if (layout.data_pointer < segment.pointer_count) {
      const auto data = message_.resolve(segment.segment,
                                         segment.start + segment.data_words + layout.data_pointer);
      if (data && data->object.kind == WireObject::Kind::List &&
          data->object.element_size == BYTE_ELEMENTS) {
        data_bytes = data->object.element_count;
      }
    }
    return {.memory_size = memory_size,
            .zero_fill = memory_size > data_bytes
                             ? static_cast<std::uint32_t>(memory_size - data_bytes)
                             : 0};
  }

  const MessageWords& message_;
  detail::WordClaims claims_;
  Layouts layouts_;
  unsigned nesting_limit_;
};

}  // namespace

SizeTree package_size(const ApplicationView& package) {
  const std::span<const std::uint8_t> input = package.input();
  const auto message = MessageWords::frame(input);
  if (!message) {
    // Bytes changed after the view was opened: no message is framed at their front.
    return SizeTree{.file_bytes = input.size(),
                    .parts = {SizeNode{.name = std::string(AFTER_MESSAGE), .bytes = input.size()}}};
  }
  return SizeWalk(*message).measure(input.size());
}

}  // namespace qel_package
