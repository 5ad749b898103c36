#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include <pybind11/pybind11.h>

namespace qel_package::python {

// What write(std::ostream&) writes, the library's JSON text, as Python dicts and lists: the
// library is the one place the shapes are written. Writes without the GIL.
template <class Write>
pybind11::object from_library_json(Write write) {
  std::ostringstream out;
  {
    pybind11::gil_scoped_release release;
    write(static_cast<std::ostream&>(out));
  }
  return pybind11::module_::import("json").attr("loads")(pybind11::str(std::move(out).str()));
}

}  // namespace qel_package::python
