#pragma once

#include <pybind11/pybind11.h>

namespace qel_package::python {

// package_size and package_diff: where a package's bytes go and what changed between two.
void bind_anatomy(pybind11::module_& module);

}  // namespace qel_package::python
