#pragma once

#include <pybind11/pybind11.h>

#include <qel_package/application_view.hpp>

namespace qel_package::python {

// ApplicationView and its element views. A view borrows the buffer it was opened on, and every
// element taken from it keeps it alive; byte lists are read-only numpy arrays over the buffer.
void bind_views(pybind11::module_& module);

// The view of a Python ApplicationView, or null when object is something else.
const ApplicationView* opened_view(pybind11::handle object);

}  // namespace qel_package::python
