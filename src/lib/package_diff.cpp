/*
 * Compares two package views field by field, recording each difference as a PackageChange at a
 * path and counting same, changed, added and removed per part. Lists of identified records are
 * matched element by element: by position when both lists carry the same strictly rising keys,
 * otherwise by the k-th occurrence of each key, with leftovers paired by equal data where the
 * identity allows moves. Other values are compared whole. Differ keeps the current path and part
 * in two strings that grow and are cut back around each comparison, and write_package_diff_json
 * renders the result as JSON.
 */
#include <qel_package/package_diff.hpp>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include <qel_package/description.hpp>
#include <qel_package/json_string.hpp>

#include "lib/changed_ranges.hpp"
#include "lib/element_identity.hpp"

namespace qel_package {
namespace {

using detail::ElementIdentity;
using detail::KeyForm;
using Bytes = std::vector<std::uint8_t>;

template <DescribedRecord Record>
inline constexpr std::size_t identity_index =
    detail::element_identity_index(description<Record>.name);

template <class T>
concept RecordList = ListField<T> && DescribedRecord<typename T::value_type>;

// A list whose elements are matched by identity; any other list is compared as one value.
template <class T>
concept IdentifiedList = RecordList<T> && identity_index<typename T::value_type>
!= detail::NO_IDENTITY;

// The position of Record's field of that name among its fields.
template <DescribedRecord Record>
constexpr std::size_t field_index(std::string_view name) {
  // found starts at the field count, so a name that matches no field yields one past the last
  // index, and the std::get calls below then fail to compile; if names repeat, the last match
  // wins.
  std::size_t index = 0;
  std::size_t found = std::tuple_size_v<std::remove_cvref_t<decltype(description<Record>.fields)>>;
  for_each_field<Record>([&](const auto& field) {
    if (field.name == name) {
      found = index;
    }
    ++index;
  });
  return found;
}

// What tells an element apart from the others of its list.
struct Key {
  std::uint32_t tile = 0;
  std::uint32_t number = 0;
  // Text keys fill only text and numeric keys fill only number; the unused member keeps its
  // default, so it never makes two keys of one form differ.
  std::string_view text;

  // The defaulted comparisons go member by member in declaration order: tile, then number, then
  // text, so keys with a tile sort by tile first.
  friend bool operator==(const Key&, const Key&) = default;
  friend auto operator<=>(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    // Packs tile and number into one 64-bit value and multiplies it by a fixed constant to spread
    // its bits before mixing it with the hash of the text.
    const std::uint64_t numbers = std::uint64_t{key.tile} << 32 | key.number;
    return std::hash<std::string_view>{}(key.text) ^ (numbers * 0x9E3779B97F4A7C15U);
  }
};

template <DescribedRecord Record>
struct Identified {
  // The identity table entry for Record, the index of its key field, and whether a tile field
  // joins the key, all resolved at compile time.
  static constexpr ElementIdentity identity = detail::ELEMENT_IDENTITIES[identity_index<Record>];
  static constexpr std::size_t key_field = field_index<Record>(identity.key);
  static constexpr bool has_tile = !identity.tile.empty();

  template <class View>
  static Key key(const View& element) {
    Key key;
    const auto& field = std::get<key_field>(description<Record>.fields);
    if constexpr (identity.form == KeyForm::Text) {
      key.text = field_value(element, field);
    } else {
      key.number = field_value(element, field);
    }
    if constexpr (has_tile) {
      constexpr std::size_t tile_field = field_index<Record>(identity.tile);
      key.tile = field_value(element, std::get<tile_field>(description<Record>.fields));
    }
    return key;
  }
};

// True for non-empty text made only of ASCII letters, digits and the listed punctuation; such a
// key goes into the path as it is, and any other key, including an empty one, goes through
// append_json_string.
bool bare_name(std::string_view text) {
  constexpr std::string_view PUNCTUATION = "_.-:/@+";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           PUNCTUATION.find(c) != std::string_view::npos;
  });
}

void append_number(std::string& out, std::uint64_t number) {
  const fmt::format_int text(number);
  out.append(text.data(), text.size());
}

// The number 17 reads 17 in Decimal form and 0x11 in Hex form.
void append_key(std::string& out, KeyForm form, const Key& key) {
  switch (form) {
    case KeyForm::Decimal:
      append_number(out, key.number);
      break;
    case KeyForm::Hex:
      fmt::format_to(std::back_inserter(out), "0x{:x}", key.number);
      break;
    case KeyForm::Text:
      if (bare_name(key.text)) {
        out += key.text;
      } else {
        append_json_string(out, key.text);
      }
      break;
  }
}

// "[physical_tile=3,name=x]", with ",occurrence=N" for a key that occurs more than once.
void append_element(std::string& path, const ElementIdentity& identity, const Key& key,
                    std::uint32_t occurrence) {
  // The tile part appears only when the identity names a tile field, and occurrence 0 writes none,
  // giving for example "[name=x,occurrence=2]" or "[name=x]".
  path += '[';
  if (!identity.tile.empty()) {
    path += identity.tile;
    path += '=';
    append_number(path, key.tile);
    path += ',';
  }
  path += identity.key;
  path += '=';
  append_key(path, identity.form, key);
  if (occurrence != 0) {
    path += ",occurrence=";
    append_number(path, occurrence);
  }
  path += ']';
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The JSON value of value, a T or an element view of one (PackageChange).
template <class T, class Value>
void append_json(std::string& out, const Value& value) {
  // Bytes show only their size, so a changed blob reads as its old and new lengths; lists become
  // arrays and records become objects in described field order.
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_unsigned_v<T>) {
    append_number(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    append_json_string(out, value);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    append_number(out, value.size());
  } else if constexpr (DescribedEnum<T>) {
    append_json_string(out, enum_text(value));
  } else if constexpr (ListField<T>) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) {
        out += ", ";
      }
      append_json<typename T::value_type>(out, value[i]);
    }
    out += ']';
  } else {
    static_assert(DescribedRecord<T>);
    out += '{';
    bool first = true;
    for_each_field<T>([&](const auto& field) {
      out += first ? "\"" : ", \"";
      first = false;
      out += field.name;
      out += "\": ";
      append_json<field_type<decltype(field)>>(out, field_value(value, field));
    });
    out += '}';
  }
}

template <class T, class Value>
std::string json(const Value& value) {
  std::string out;
  append_json<T>(out, value);
  return out;
}

template <class T, class Value>
bool equal(const Value& a, const Value& b) {
  if constexpr (std::is_same_v<T, Bytes>) {
    // The empty check keeps memcmp from receiving possibly null pointers, which it does not allow
    // even for zero bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string_view(a) == std::string_view(b);
  } else if constexpr (ListField<T>) {
    if (a.size() != b.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal<typename T::value_type>(a[i], b[i])) {
        return false;
      }
    }
    return true;
  } else if constexpr (DescribedRecord<T>) {
    bool same = true;
    for_each_field<T>([&](const auto& field) {
      // Every field is visited, but once same is false the && skips the remaining comparisons.
      same =
          same && equal<field_type<decltype(field)>>(field_value(a, field), field_value(b, field));
    });
    return same;
  } else {
    return a == b;
  }
}

// No list of a message reaches this many elements.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// Used once: the constructor lists every part with zero counts, and run, callable only on an
// rvalue, moves the summary and changes out.
class Differ {
 public:
  Differ() { collect_parts<Application>("", true); }

  PackageDiff run(const ApplicationView& old_package, const ApplicationView& new_package) && {
    // Each top-level field is compared inside a Scope, so path_ and part_ start as its name.
    for_each_field<Application>([&](const auto& field) {
      using T = field_type<decltype(field)>;
      const Scope scope(*this, field.name);
      const bool changed =
          value<T>(field_value(old_package, field), field_value(new_package, field));
      // Identified lists count their elements inside elements; any other top-level field counts
      // once, as same or changed.
      if constexpr (!IdentifiedList<T>) {
        PartChanges& counts = part();
        ++(changed ? counts.changed : counts.same);
      }
    });
    return {std::move(summary_), std::move(changes_)};
  }

 private:
  // The field name appended to the path and the part while the scope lasts.
  class Scope {
   public:
    // Sizes are taken before appending, so the destructor cuts both strings back to exactly what
    // they held, and nested scopes unwind in reverse order.
    Scope(Differ& differ, std::string_view name)
        : differ_(differ), path_size_(differ.path_.size()), part_size_(differ.part_.size()) {
      append(differ.path_, name);
      append(differ.part_, name);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() {
      differ_.path_.resize(path_size_);
      differ_.part_.resize(part_size_);
    }

   private:
    static void append(std::string& path, std::string_view name) {
      if (!path.empty()) {
        path += '.';
      }
      path += name;
    }

    Differ& differ_;
    std::size_t path_size_;
    std::size_t part_size_;
  };

  // Every field of the package and every list of identified elements within, in field order.
  template <DescribedRecord Record>
  void collect_parts(const std::string& prefix, bool root) {
    // Part names are dotted field paths without identities. Identified lists get a part at any
    // depth; other fields get one only at the root, though records among them are still searched.
    // A root record a holding an identified list b gives the parts "a" and "a.b".
    for_each_field<Record>([&](const auto& field) {
      using T = field_type<decltype(field)>;
      const std::string part =
          prefix.empty() ? std::string(field.name) : fmt::format("{}.{}", prefix, field.name);
      if constexpr (IdentifiedList<T>) {
        summary_.push_back({.part = part});
        collect_parts<typename T::value_type>(part, false);
      } else {
        if (root) {
          summary_.push_back({.part = part});
        }
        if constexpr (DescribedRecord<T>) {
          collect_parts<T>(part, false);
        }
      }
    });
  }

  PartChanges& part() {
    // A linear search for the entry named exactly part_, which holds only field names, as
    // collect_parts built them.
    const auto found =
        std::find_if(summary_.begin(), summary_.end(),
                     [&](const PartChanges& counts) { return counts.part == part_; });
    assert(found != summary_.end() && "every part was collected");
    return *found;
  }

  void add_change(ChangeKind change, std::optional<std::string> old_value,
                  std::optional<std::string> new_value,
                  std::optional<std::vector<ByteRange>> ranges = std::nullopt) {
    // The change is filed at the current path_, identities included; ranges are set only for byte
    // fields.
    changes_.push_back({.path = path_,
                        .change = change,
                        .old_value = std::move(old_value),
                        .new_value = std::move(new_value),
                        .ranges = std::move(ranges)});
  }

  // Compares a field's two values, a T or element views of one; true when they differ.
  template <class T, class Value>
  bool value(const Value& old_value, const Value& new_value) {
    // Bytes report changed ranges, identified lists match elements, and records recurse so that
    // each differing field is its own change; anything else, lists of unidentified records
    // included, becomes one change holding both JSON texts.
    if constexpr (std::is_same_v<T, Bytes>) {
      return bytes(old_value, new_value);
    } else if constexpr (IdentifiedList<T>) {
      return elements<typename T::value_type>(old_value, new_value);
    } else if constexpr (DescribedRecord<T>) {
      return fields<T>(old_value, new_value, {});
    } else {
      if (equal<T>(old_value, new_value)) {
        return false;
      }
      add_change(ChangeKind::Changed, json<T>(old_value), json<T>(new_value));
      return true;
    }
  }

  // Every field but skip.
  template <DescribedRecord Record, class View>
  bool fields(const View& old_view, const View& new_view, std::string_view skip) {
    bool changed = false;
    for_each_field<Record>([&](const auto& field) {
      // The move case skips the key field, whose difference the Moved change already reports.
      if (field.name == skip) {
        return;
      }
      const Scope scope(*this, field.name);
      // value comes before || changed, so every field is compared and reported even after one
      // differs.
      changed = value<field_type<decltype(field)>>(field_value(old_view, field),
                                                   field_value(new_view, field)) ||
                changed;
    });
    return changed;
  }

  bool bytes(std::span<const std::uint8_t> old_bytes, std::span<const std::uint8_t> new_bytes) {
    // No ranges means the bytes are equal; otherwise the change carries the ranges and, as JSON
    // values, the two sizes.
    std::vector<ByteRange> ranges = detail::changed_ranges(old_bytes, new_bytes);
    if (ranges.empty()) {
      return false;
    }
    add_change(ChangeKind::Changed, json<Bytes>(old_bytes), json<Bytes>(new_bytes),
               std::move(ranges));
    return true;
  }

  // Both lists have the same keys in the same order, each greater than the one before, so
  // that elements match by position and no key repeats.
  template <DescribedRecord Element, class List>
  static bool aligned(const List& old_list, const List& new_list) {
    if (old_list.size() != new_list.size()) {
      return false;
    }
    Key previous;
    for (std::size_t i = 0; i < old_list.size(); ++i) {
      const Key key = Identified<Element>::key(old_list[i]);
      // Strict increase rules out repeated keys, so matching by position loses no element: keys
      // 1,2,3 in both lists align, while 2,1 or 1,1 do not and go to matched_by_key.
      if (key != Identified<Element>::key(new_list[i]) || (i != 0 && !(previous < key))) {
        return false;
      }
      previous = key;
    }
    return true;
  }

  template <DescribedRecord Element, class List>
  bool elements(const List& old_list, const List& new_list) {
    // summary_ is never resized after the constructor, so this reference stays valid while nested
    // scopes change part_.
    PartChanges& counts = part();
    if (!aligned<Element>(old_list, new_list)) {
      return matched_by_key<Element>(old_list, new_list, counts);
    }
    bool changed = false;
    for (std::size_t i = 0; i < old_list.size(); ++i) {
      const auto old_element = old_list[i];
      changed = matched<Element>(old_element, new_list[i], Identified<Element>::key(old_element), 0,
                                 counts) ||
                changed;
    }
    return changed;
  }

  template <DescribedRecord Element, class View>
  bool matched(const View& old_element, const View& new_element, const Key& key,
               std::uint32_t occurrence, PartChanges& counts) {
    const std::size_t mark = path_.size();
    // The identity goes into path_ only, so part_ and the parts below it keep plain field names.
    append_element(path_, Identified<Element>::identity, key, occurrence);
    const bool changed = fields<Element>(old_element, new_element, {});
    path_.resize(mark);
    // Each matched pair counts once, as changed when any of its fields differs.
    ++(changed ? counts.changed : counts.same);
    return changed;
  }

  // How often each key occurs in a list, and the k-th occurrence of each element's key.
  struct Occurrences {
    // keys[i] and numbers[i] are element i's key and its 1-based rank among equal keys so far, and
    // counts holds each key's total: keys x, y, x give numbers 1, 1, 2 and counts x:2, y:1.
    std::vector<Key> keys;
    std::vector<std::uint32_t> numbers;
    std::unordered_map<Key, std::uint32_t, KeyHash> counts;

    template <DescribedRecord Element, class List>
    static Occurrences of(const List& list) {
      Occurrences result;
      result.keys.reserve(list.size());
      result.numbers.reserve(list.size());
      result.counts.reserve(list.size());
      for (const auto element : list) {
        const Key key = Identified<Element>::key(element);
        result.keys.push_back(key);
        result.numbers.push_back(++result.counts[key]);
      }
      return result;
    }

    std::uint32_t count(const Key& key) const {
      const auto found = counts.find(key);
      return found == counts.end() ? 0 : found->second;
    }
  };

  // The k-th element of a key in the old list is the k-th of that key in the new one; an
  // element left over is removed or added, unless it moved.
  template <DescribedRecord Element, class List>
  bool matched_by_key(const List& old_list, const List& new_list, PartChanges& counts) {
    // A key and its rank identify each element uniquely within its list. With old keys x, x, y
    // against new keys y, x, the first old x pairs with new index 1, y pairs with new index 0, and
    // the second old x is left over.
    const auto old_keys = Occurrences::template of<Element>(old_list);
    const auto new_keys = Occurrences::template of<Element>(new_list);
    std::unordered_map<std::pair<Key, std::uint32_t>, std::uint32_t, PairHash> new_position;
    new_position.reserve(new_list.size());
    for (std::uint32_t j = 0; j < new_list.size(); ++j) {
      new_position.emplace(std::pair(new_keys.keys[j], new_keys.numbers[j]), j);
    }
    // NONE marks an old element with no new element of the same key and rank; new_taken marks new
    // elements already paired.
    std::vector<std::uint32_t> partner(old_list.size(), NONE);
    std::vector<bool> new_taken(new_list.size());
    for (std::uint32_t i = 0; i < old_list.size(); ++i) {
      const auto found = new_position.find(std::pair(old_keys.keys[i], old_keys.numbers[i]));
      if (found != new_position.end()) {
        partner[i] = found->second;
        new_taken[found->second] = true;
      }
    }
    // Moves are sought only after key pairing, among the leftovers on both sides.
    const std::vector<std::uint32_t> moved_to =
        moves<Element>(old_list, new_list, partner, new_taken);
    // A key's occurrence is named only where it repeats in either list.
    const auto occurrence = [&](const Key& key, std::uint32_t number) {
      // A key that appears twice in either list is numbered in both lists, so old and new paths
      // agree; a unique key gets 0 and no occurrence.
      return std::max(old_keys.count(key), new_keys.count(key)) > 1 ? number : 0;
    };
    const ElementIdentity& identity = Identified<Element>::identity;
    bool changed = false;
    for (std::uint32_t i = 0; i < old_list.size(); ++i) {
      const auto old_element = old_list[i];
      const Key& key = old_keys.keys[i];
      const std::uint32_t number = occurrence(key, old_keys.numbers[i]);
      if (partner[i] != NONE) {
        changed =
            matched<Element>(old_element, new_list[partner[i]], key, number, counts) || changed;
        continue;
      }
      changed = true;
      const std::size_t mark = path_.size();
      append_element(path_, identity, key, number);
      if (moved_to[i] == NONE) {
        add_change(ChangeKind::Removed, json<Element>(old_element), std::nullopt);
        path_.resize(mark);
        ++counts.removed;
        continue;
      }
      const std::uint32_t j = moved_to[i];
      const Key& new_key = new_keys.keys[j];
      // The Moved change sits at the old key's path and holds just the two keys; the element's
      // other fields are then compared under the new key's path.
      add_change(ChangeKind::Moved, key_json(identity, key), key_json(identity, new_key));
      path_.resize(mark);
      append_element(path_, identity, new_key, occurrence(new_key, new_keys.numbers[j]));
      // The result is dropped: the element already counts as changed, and any field differences
      // are recorded as their own changes.
      fields<Element>(old_element, new_list[j], identity.key);
      path_.resize(mark);
      ++counts.changed;
    }
    for (std::uint32_t j = 0; j < new_list.size(); ++j) {
      if (new_taken[j]) {
        continue;
      }
      changed = true;
      const std::size_t mark = path_.size();
      const Key& key = new_keys.keys[j];
      append_element(path_, identity, key, occurrence(key, new_keys.numbers[j]));
      add_change(ChangeKind::Added, std::nullopt, json<Element>(new_list[j]));
      path_.resize(mark);
      ++counts.added;
    }
    return changed;
  }

  struct PairHash {
    std::size_t operator()(const std::pair<Key, std::uint32_t>& key) const noexcept {
      // Mixes the key's hash with the rank times another fixed constant, so equal keys of
      // different rank spread apart.
      return KeyHash{}(key.first) ^ (std::size_t{key.second} * 0xC2B2AE3D27D4EB4FU);
    }
  };

  // Moved values hold only keys: text as a JSON string, and numbers always in decimal, so a Hex
  // key 17 reads 0x11 in the path but 17 here.
  static std::string key_json(const ElementIdentity& identity, const Key& key) {
    std::string out;
    if (identity.form == KeyForm::Text) {
      append_json_string(out, key.text);
    } else {
      append_number(out, key.number);
    }
    return out;
  }

  // For each old element without a partner, the new one without a partner that it moved to,
  // or NONE: the first, in order, whose data are the same. Takes the new ones it pairs.
  template <DescribedRecord Element, class List>
  static std::vector<std::uint32_t> moves(const List& old_list, const List& new_list,
                                          const std::vector<std::uint32_t>& partner,
                                          std::vector<bool>& new_taken) {
    // Moves need an identity that names a moved_with field, which must be Bytes. Unpaired old
    // elements, in order, each take the first still-free unpaired new element with equal data; any
    // further equal new elements are then Added.
    std::vector<std::uint32_t> moved_to(old_list.size(), NONE);
    constexpr std::string_view moved_with = Identified<Element>::identity.moved_with;
    if constexpr (!moved_with.empty()) {
      const auto& field = std::get<field_index<Element>(moved_with)>(description<Element>.fields);
      static_assert(std::is_same_v<field_type<decltype(field)>, Bytes>);
      const auto content = [&](const auto& element) {
        return as_text(field_value(element, field));
      };
      // The unpartnered new elements by the hash of their data, each list in order.
      std::unordered_map<std::size_t, std::vector<std::uint32_t>> by_content;
      for (std::uint32_t j = 0; j < new_list.size(); ++j) {
        if (!new_taken[j]) {
          by_content[std::hash<std::string_view>{}(content(new_list[j]))].push_back(j);
        }
      }
      if (by_content.empty()) {
        return moved_to;
      }
      for (std::uint32_t i = 0; i < old_list.size(); ++i) {
        if (partner[i] != NONE) {
          continue;
        }
        const std::string_view data = content(old_list[i]);
        const auto found = by_content.find(std::hash<std::string_view>{}(data));
        if (found == by_content.end()) {
          continue;
        }
        for (const std::uint32_t j : found->second) {
          // The hash only narrows the search; full content is compared, so colliding data never
          // pair.
          if (!new_taken[j] && content(new_list[j]) == data) {
            moved_to[i] = j;
            new_taken[j] = true;
            break;
          }
        }
      }
    }
    return moved_to;
  }

  std::vector<PartChanges> summary_;
  std::vector<PackageChange> changes_;
  // The path of what is being compared, and its part: the path without identities.
  std::string path_;
  std::string part_;
};

// Values are already JSON text and go in unchanged; an absent value is null.
void append_optional(std::string& out, const std::optional<std::string>& value) {
  out += value ? *value : "null";
}

}  // namespace

std::string_view change_name(ChangeKind change) noexcept {
  switch (change) {
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Removed:
      return "removed";
    case ChangeKind::Changed:
      return "changed";
    case ChangeKind::Moved:
      return "moved";
  }
  return {};
}

PackageDiff package_diff(const ApplicationView& old_package, const ApplicationView& new_package) {
  // A fresh Differ for each call, since run consumes it.
  return Differ().run(old_package, new_package);
}

void write_package_diff_json(const PackageDiff& diff, std::ostream& out) {
  // Text goes out in blocks of about this size.
  constexpr std::size_t BLOCK = 64 * 1024;
  // The whole summary is built before anything is written; changes are flushed in blocks.
  std::string text = "{\n  \"summary\": {";
  for (std::size_t i = 0; i < diff.summary.size(); ++i) {
    const PartChanges& part = diff.summary[i];
    text += i == 0 ? "\n    " : ",\n    ";
    append_json_string(text, part.part);
    fmt::format_to(std::back_inserter(text),
                   R"(: {{"same": {}, "changed": {}, "added": {}, "removed": {}}})", part.same,
                   part.changed, part.added, part.removed);
  }
  // An empty summary closes its object on the same line.
  text += diff.summary.empty() ? "},\n  \"changes\": [" : "\n  },\n  \"changes\": [";
  for (std::size_t i = 0; i < diff.changes.size(); ++i) {
    const PackageChange& change = diff.changes[i];
    text += i == 0 ? "\n    {\"path\": " : ",\n    {\"path\": ";
    append_json_string(text, change.path);
    text += ", \"change\": \"";
    text += change_name(change.change);
    text += "\", \"old\": ";
    append_optional(text, change.old_value);
    text += ", \"new\": ";
    append_optional(text, change.new_value);
    text += ", \"ranges\": ";
    if (change.ranges) {
      text += '[';
      for (std::size_t k = 0; k < change.ranges->size(); ++k) {
        const ByteRange& range = (*change.ranges)[k];
        fmt::format_to(std::back_inserter(text), "{}[{}, {}]", k == 0 ? "" : ", ", range.start,
                       range.end);
      }
      text += ']';
    } else {
      text += "null";
    }
    text += '}';
    // Checked only after a whole change, so a block can exceed BLOCK by up to one change's text.
    if (text.size() >= BLOCK) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  // The last write also carries whatever text the loop left below BLOCK.
  text += diff.changes.empty() ? "]\n}\n" : "\n  ]\n}\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace qel_package
