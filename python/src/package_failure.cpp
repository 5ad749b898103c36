/*
 * Turns library errors and conversion errors into Python exceptions. Each kind of PackageError
 * maps to one class of qel_package._errors, built with the library's rendering as its message plus
 * keyword fields taken from that kind; Invalid uses its own message and location instead.
 * translate_errors registers a pybind11 translator that rethrows the pending C++ exception and
 * sets the matching Python error. Exceptions of any other type escape the lambda and go on to
 * pybind11's other translators.
 */
#include "package_failure.hpp"

#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include <pybind11/pybind11.h>

#include "conversion_error.hpp"

namespace py = pybind11;

namespace qel_package::python {
namespace {

// A text of an error as str. The message layer's description may quote the bytes at fault,
// which need not be UTF-8: those appear as \xNN escapes.
py::str text(std::string_view bytes) {
  // With "backslashreplace", bytes that are not UTF-8 decode to escapes rather than failing, so a
  // null result means some other failure, which is thrown as the pending Python error.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "backslashreplace");
  if (decoded == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(decoded);
}

// The library's own rendering of the error, the text of every kind but Invalid.
py::str rendering(const PackageError& error) {
  std::ostringstream rendered;
  rendered << error;
  return text(rendered.str());
}

struct ToException {
  const PackageError& error;
  // Imported each time a ToException is built, so once for every error translated.
  py::module_ errors = py::module_::import("qel_package._errors");

  py::object operator()(const PackageError::Capnp& capnp) const {
    return errors.attr("CapnpError")(
        rendering(error), py::arg("description") = text(capnp.exception.getDescription().cStr()));
  }
  py::object operator()(const PackageError::Io& io) const {
    return errors.attr("IoError")(rendering(error), py::arg("errno") = io.code.value(),
                                  py::arg("strerror") = text(io.code.message()));
  }
  py::object operator()(const PackageError::Utf8& utf8) const {
    py::object error_len = py::none();
    // An absent error_len reaches Python as None, not as zero.
    if (utf8.error_len) {
      error_len = py::int_(*utf8.error_len);
    }
    return errors.attr("Utf8Error")(rendering(error), py::arg("valid_up_to") = utf8.valid_up_to,
                                    py::arg("error_len") = error_len);
  }
  py::object operator()(const PackageError::SchemaEnum& schema_enum) const {
    return errors.attr("SchemaEnumError")(rendering(error), py::arg("value") = schema_enum.value);
  }
  // The one kind whose text is its own message rather than rendering(error).
  py::object operator()(const PackageError::Invalid& invalid) const {
    return errors.attr("InvalidPackageError")(text(invalid.message),
                                              py::arg("location") = text(invalid.location));
  }
};

}  // namespace

void set_python_error(const PackageError& error) {
  py::object exception = std::visit(ToException{error}, error.variant());
  // The exception's own class is passed as the error type, so Python sees the subclass chosen by
  // ToException.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

void translate_errors() {
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const PackageFailure& failure) {
      set_python_error(*failure.error);
    } catch (const ConversionError& error) {
      error.raise();
    }
  });
}

}  // namespace qel_package::python
