#include "buffer.hpp"

#include <pybind11/numpy.h>

#include "arrays.hpp"

namespace py = pybind11;

namespace qel_package::python {
namespace {

bool is_read_only_mmap(py::handle object) {
  // Held for as long as the interpreter runs.
  static const py::handle mmap_type =
      py::object(py::module_::import("mmap").attr("mmap")).release();
  if (Py_TYPE(object.ptr()) != reinterpret_cast<PyTypeObject*>(mmap_type.ptr())) {
    return false;
  }
  Py_buffer writable{};
  if (PyObject_GetBuffer(object.ptr(), &writable, PyBUF_WRITABLE) == 0) {
    PyBuffer_Release(&writable);
    return false;
  }
  PyErr_Clear();
  return true;
}

// Whether nothing can change the bytes of the object's buffer: the object that owns them,
// found under memoryviews and numpy arrays, is a bytes object or a read-only mmap. Any other
// owner (a bytearray, a writable mapping, a numpy array that owns its data, an object of a
// subclass) might change them.
bool unchangeable(py::handle object) {
  for (;;) {
    if (PyMemoryView_Check(object.ptr())) {
      object = PyMemoryView_GET_BUFFER(object.ptr())->obj;
    } else if (py::isinstance<py::array>(object)) {
      object = py::reinterpret_borrow<py::array>(object).base();
    } else {
      return PyBytes_CheckExact(object.ptr()) || is_read_only_mmap(object);
    }
    if (object.ptr() == nullptr || object.is_none()) {
      return false;
    }
  }
}

}  // namespace

BufferBytes::BufferBytes(py::handle object, Borrow borrow) {
  Py_buffer& buffer = export_.view;
  if (PyObject_GetBuffer(object.ptr(), &buffer, PyBUF_FULL_RO) != 0) {
    throw py::error_already_set();
  }
  export_.held = true;
  const std::span<const std::uint8_t> exported(static_cast<const std::uint8_t*>(buffer.buf),
                                               static_cast<std::size_t>(buffer.len));
  const bool contiguous = PyBuffer_IsContiguous(&buffer, 'C') != 0;
  if (contiguous && (borrow == Borrow::any || unchangeable(object))) {
    bytes_ = exported;
    return;
  }
  copy_ = std::make_unique_for_overwrite<std::uint8_t[]>(exported.size());
  if (contiguous) {
    copy_bytes(exported, copy_.get());
  } else if (PyBuffer_ToContiguous(copy_.get(), &buffer, buffer.len, 'C') != 0) {
    throw py::error_already_set();
  }
  bytes_ = {copy_.get(), exported.size()};
  export_.release();
}

}  // namespace qel_package::python
