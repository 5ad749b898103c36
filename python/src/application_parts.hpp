#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>
#include <qel_package/application.hpp>

// The parts of an Application object that one operation reads, converted alone: a call pays
// for what it uses, not for the whole package. The operations do not validate, so on the
// parts they read they give what they give on the whole application, errors included.
namespace qel_package::python {

// For tile_image: the tiles up to the first whose physical tile is the one asked for, which
// is converted whole; of the tiles before it only their physical tiles, which the search
// reads. Without such a tile, the physical tiles of all.
Application tiles_through(pybind11::handle application, std::uint32_t physical_tile);

// For output_binding: the outputs.
Application outputs_of(pybind11::handle application);

// For profile_report: the outputs, which hold the cycle counters' binding, and the profile
// plans.
Application outputs_and_plans_of(pybind11::handle application);

}  // namespace qel_package::python
