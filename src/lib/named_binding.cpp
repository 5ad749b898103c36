/*
 * Looks up a binding by name in an Application or an ApplicationView: the shared find_binding
 * gives its kind and index, and the kind picks the inputs, outputs or weights list that holds it.
 */
#include "lib/named_binding.hpp"

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>

namespace qel_package {

// Callable only on lvalues, since the result points into this application's list.
Result<NamedBinding> Application::binding(std::string_view name) const& {
  detail::BindingPosition found{};
  QEL_ASSIGN(found, detail::find_binding(*this, name));
  const std::vector<Binding>& list = found.kind == BindingKind::Input    ? inputs
                                     : found.kind == BindingKind::Output ? outputs
                                                                         : weights;
  return NamedBinding{found.kind, &list[found.index]};
}

Result<NamedBindingView> ApplicationView::binding(std::string_view name) const {
  // The view fails with the error from check_rules before any search.
  QEL_TRY(check_rules());
  detail::BindingPosition found{};
  QEL_ASSIGN(found, detail::find_binding(*this, name));
  const BindingListView list = found.kind == BindingKind::Input    ? inputs()
                               : found.kind == BindingKind::Output ? outputs()
                                                                   : weights();
  return NamedBindingView{found.kind, list[found.index]};
}

}  // namespace qel_package
