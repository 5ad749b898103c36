/*
 * Finds output bindings by name and sizes the runtime output for both an Application and an
 * ApplicationView, each through the same templates, which check every extent they sum.
 */
#include "lib/output_binding.hpp"

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>

namespace qel_package {

Result<OutputBinding> Application::output_binding(std::string_view name) const& {
  detail::OutputPosition found{};
  QEL_ASSIGN(found, detail::find_output_binding(*this, name));
  return OutputBinding{&outputs[found.index], found.base};
}

Result<std::uint64_t> Application::runtime_output_size() const {
  // With every output counted, the sum is the size of the whole runtime output.
  return detail::outputs_size(*this, outputs.size());
}

Result<std::uint64_t> ApplicationView::runtime_output_size() const {
  return detail::outputs_size(*this, outputs().size());
}

Result<OutputBindingView> ApplicationView::output_binding(std::string_view name) const {
  QEL_TRY(check_rules());
  detail::OutputPosition found{};
  QEL_ASSIGN(found, detail::find_output_binding(*this, name));
  return OutputBindingView{outputs()[found.index], found.base};
}

}  // namespace qel_package
