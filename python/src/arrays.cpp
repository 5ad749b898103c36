/*
 * Hands C++ bytes to Python as bytes objects or numpy uint8 arrays. to_bytes makes one copy,
 * to_array gives the array ownership of a moved vector, and borrowed_array keeps owner alive as
 * the array's base instead of copying.
 */
#include "arrays.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace py = pybind11;

namespace qel_package::python {

// Below this a copy takes less time than letting another thread take the GIL and giving it
// back.
constexpr std::size_t LARGE_COPY_BYTES = 64 * 1024;

void copy_bytes(std::span<const std::uint8_t> bytes, std::uint8_t* destination) {
  // An empty span returns without touching destination.
  if (bytes.empty()) {
    return;
  }
  // For example, a 4096-byte copy runs with the GIL held, while a 1 MiB copy releases it first.
  if (bytes.size() < LARGE_COPY_BYTES) {
    std::memcpy(destination, bytes.data(), bytes.size());
    return;
  }
  py::gil_scoped_release release;
  std::memcpy(destination, bytes.data(), bytes.size());
}

py::bytes to_bytes(std::span<const std::uint8_t> bytes) {
  // A null source asks Python for a bytes object of that size whose contents are then filled in
  // place, so there is only one copy; on failure the Python error is already set and is rethrown.
  PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes.size()));
  if (object == nullptr) {
    throw py::error_already_set();
  }
  copy_bytes(bytes, reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(object)));
  return py::reinterpret_steal<py::bytes>(object);
}

py::array_t<std::uint8_t> to_array(std::vector<std::uint8_t>&& data) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(data));
  // The capsule is built while owned still holds the vector, so if building it throws, the vector
  // is freed; after release() the capsule's deleter frees it once the array goes away.
  py::capsule owner(owned.get(),
                    [](void* vector) { delete static_cast<std::vector<std::uint8_t>*>(vector); });
  std::vector<std::uint8_t>& bytes = *owned.release();
  return py::array_t<std::uint8_t>(static_cast<py::ssize_t>(bytes.size()), bytes.data(), owner);
}

py::array borrowed_array(py::handle owner, std::span<const std::uint8_t> bytes) {
  py::array array(py::dtype::of<std::uint8_t>(), {static_cast<py::ssize_t>(bytes.size())}, {},
                  bytes.data(), owner);
  // Marked read-only so that Python code cannot write into memory that owner holds.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

}  // namespace qel_package::python
