/*
 * Builds C++ Applications that hold only the fields one operation reads from a Python Application,
 * leaving every other field at its default. tiles_through walks the tiles, reading just each
 * tile's physical tile until the wanted one, which it converts whole.
 */
#include "application_parts.hpp"

#include "records.hpp"

namespace qel_package::python {

Application tiles_through(py::handle object, std::uint32_t physical_tile) {
  Application application;
  require_instance<Application>(object);
  with_field(object, field_name<&Application::tiles>(), [&](py::handle tiles) {
    // Reserves for every tile even though the walk may stop early.
    application.tiles.reserve(element_count(tiles));
    for_each_element(tiles, [&](py::handle element, std::size_t) {
      TileImage& tile = application.tiles.emplace_back();
      fields_from_python<&TileImage::physical_tile>(element, tile);
      if (tile.physical_tile != physical_tile) {
        // Returning true moves on to the next element, and false ends the walk. For example, with
        // physical tiles 3, 5 and 7 and 5 asked for, tile 3 keeps only its number, tile 5 is
        // converted whole, and tile 7 is never added.
        return true;
      }
      from_python(element, tile);
      return false;
    });
  });
  return application;
}

Application outputs_of(py::handle object) {
  Application application;
  fields_from_python<&Application::outputs>(object, application);
  return application;
}

Application outputs_and_plans_of(py::handle object) {
  Application application;
  fields_from_python<&Application::outputs, &Application::profile_tiles>(object, application);
  return application;
}

}  // namespace qel_package::python
