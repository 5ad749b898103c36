#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <qel_package/error.hpp>

#include "lib/binding_extent.hpp"
#include "lib/checked.hpp"
#include "lib/fail.hpp"
#include "lib/field.hpp"
#include "lib/location.hpp"

namespace qel_package::detail {

// Where an output binding was found: its position in the outputs and its base.
struct OutputPosition {
  std::size_t index;
  std::uint64_t base;
};

// The runtime output holds the output bindings back to back in list order, each taking
// exactly its extent. This is the size of the first count of them: the base of the binding
// at count, or with every binding, the size of the whole runtime output.
template <class Application>
[[nodiscard]] Result<std::uint64_t> outputs_size(const Application& application,
                                                 std::size_t count) {
  const auto& outputs = QEL_FIELD(application, outputs);
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t extent = 0;
    QEL_ASSIGN(extent, binding_extent(outputs[i], "outputs", i));
    const auto next = checked_add(size, extent);
    if (!next) {
      return invalid_at(element_path("", "outputs", i), "output binding size overflow");
    }
    size = *next;
  }
  return size;
}

// The first output binding of that name. The extents of the bindings before it are checked
// first, and of every binding when there is none.
template <class Application>
[[nodiscard]] Result<OutputPosition> find_output_binding(const Application& application,
                                                         std::string_view name) {
  const auto& outputs = QEL_FIELD(application, outputs);
  std::size_t index = 0;
  while (index < outputs.size() && QEL_FIELD(outputs[index], name) != name) {
    ++index;
  }
  std::uint64_t base = 0;
  QEL_ASSIGN(base, outputs_size(application, index));
  if (index == outputs.size()) {
    return invalid("application has no {} output binding", name);
  }
  return OutputPosition{index, base};
}

}  // namespace qel_package::detail
