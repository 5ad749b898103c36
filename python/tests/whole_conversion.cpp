// For the tests only: the operations of an Application object on the whole application
// converted to C++, as a reference for the module's calls, which convert only what each
// operation reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <qel_package/qel_package.hpp>

#include "arrays.hpp"
#include "buffer.hpp"
#include "package_failure.hpp"
#include "records.hpp"

namespace py = pybind11;

PYBIND11_MODULE(whole_conversion, module) {
  using namespace qel_package;
  using namespace qel_package::python;

  translate_errors();
  use_record_classes(py::module_::import("qel_package._records"));

  module.def("tile_image", [](py::handle object, std::uint32_t physical_tile) {
    return to_array(value_or_throw(from_python<Application>(object).tile_image(physical_tile)));
  });
  module.def("output_binding", [](py::handle object, const std::string& name) {
    const auto application = from_python<Application>(object);
    const OutputBinding found = value_or_throw(application.output_binding(name));
    return std::pair(static_cast<std::size_t>(found.binding - application.outputs.data()),
                     found.base);
  });
  module.def("profile_report", [](py::handle object, py::handle output, std::uint64_t clock_hz) {
    const BufferBytes bytes(output, Borrow::any);
    return to_python(
        value_or_throw(from_python<Application>(object).profile_report(bytes.bytes(), clock_hz)));
  });
}
