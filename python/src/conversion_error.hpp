#pragma once

#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <pybind11/pybind11.h>

namespace qel_package::python {

// A Python value that does not convert to its record field. The path to the value grows as
// the error passes up through the records and lists that hold it ("tiles[0].address").
class ConversionError {
 public:
  ConversionError(PyObject* type, std::string message)
      : type_(pybind11::reinterpret_borrow<pybind11::object>(type)), message_(std::move(message)) {}

  // A Python error raised while the value converted, such as one from the value's __index__:
  // raised again as an error of its type with the path, caused by the original.
  explicit ConversionError(const pybind11::error_already_set& error)
      : type_(error.type()), message_(text_of(error.value())), cause_(error.value()) {}

  void within_field(std::string_view name) { prepend(std::string(name)); }
  void within_element(std::size_t index) { prepend('[' + std::to_string(index) + ']'); }

  std::string text() const { return path_.empty() ? message_ : path_ + ": " + message_; }

  // Sets the Python error that stands for this one.
  void raise() const {
    if (!cause_) {
      PyErr_SetString(type_.ptr(), text().c_str());
      return;
    }
    PyObject* error = PyObject_CallOneArg(type_.ptr(), pybind11::str(text()).ptr());
    if (error == nullptr) {
      // A type that takes more than a message: the original error, without the path.
      PyErr_Clear();
      PyErr_SetObject(type_.ptr(), cause_.ptr());
      return;
    }
    PyException_SetCause(error, cause_.inc_ref().ptr());
    PyErr_SetObject(type_.ptr(), error);
    Py_DECREF(error);
  }

 private:
  static std::string text_of(const pybind11::object& error) {
    PyObject* text = PyObject_Str(error.ptr());
    if (text == nullptr) {
      PyErr_Clear();
      return Py_TYPE(error.ptr())->tp_name;
    }
    return pybind11::reinterpret_steal<pybind11::str>(text).cast<std::string>();
  }

  void prepend(std::string outer) {
    if (!path_.empty() && path_.front() != '[') {
      outer += '.';
    }
    path_.insert(0, outer);
  }

  pybind11::object type_;
  std::string message_;
  std::string path_;
  pybind11::object cause_;
};

// Runs convert, which converts the part of a value named by part (a field's name or an
// element's index), and names that part in its error. A Python error raised meanwhile becomes
// a conversion error; an exception that is not an error (KeyboardInterrupt) passes as it is.
template <class Part, class Convert>
decltype(auto) converting(const Part& part, Convert&& convert) {
  const auto name = [&](ConversionError& error) {
    if constexpr (std::is_integral_v<Part>) {
      error.within_element(part);
    } else {
      error.within_field(part);
    }
  };
  try {
    return convert();
  } catch (ConversionError& error) {
    name(error);
    throw;
  } catch (pybind11::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) {
      throw;
    }
    ConversionError converted(error);
    name(converted);
    throw converted;
  }
}

}  // namespace qel_package::python
