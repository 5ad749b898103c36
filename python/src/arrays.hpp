#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <pybind11/numpy.h>

namespace qel_package::python {

// Copies bytes to destination; a large copy runs without the GIL.
void copy_bytes(std::span<const std::uint8_t> bytes, std::uint8_t* destination);

// The bytes as a new bytes object: one copy.
pybind11::bytes to_bytes(std::span<const std::uint8_t> bytes);

// A byte list moved into a numpy uint8 array that owns it: no copy.
pybind11::array_t<std::uint8_t> to_array(std::vector<std::uint8_t>&& data);

// Bytes that owner keeps alive, as a read-only numpy uint8 array over them whose base is owner:
// no copy.
pybind11::array borrowed_array(pybind11::handle owner, std::span<const std::uint8_t> bytes);

}  // namespace qel_package::python
