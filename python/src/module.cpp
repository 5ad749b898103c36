// The native half of the qel_package module: converts records and buffers, forwards to the
// library, and turns its errors into exceptions. The public names live in the Python half.
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <qel_package/qel_package.hpp>

#include "anatomy.hpp"
#include "application_parts.hpp"
#include "arrays.hpp"
#include "buffer.hpp"
#include "conversion_error.hpp"
#include "library_json.hpp"
#include "package_failure.hpp"
#include "records.hpp"
#include "samples.hpp"
#include "views.hpp"

namespace py = pybind11;

namespace qel_package::python {
namespace {

// The view is checked when it opens and read again while the records are built, with the GIL held
// and Python code running, so a buffer whose bytes could change in between is copied first.
py::object read_application(py::handle buffer) {
  const BufferBytes input(buffer, Borrow::unchangeable);
  // Only the open runs without the GIL; input, and so the bytes the view reads, lives until the
  // function returns.
  Result<ApplicationView> view = [&] {
    py::gil_scoped_release release;
    return ApplicationView::open(input.bytes());
  }();
  // A failed open leaves as a PackageFailure, which translate_errors turns into the Python
  // exception.
  return to_python_as<Application>(value_or_throw(std::move(view)));
}

py::bytes write_application(py::handle object) {
  // Conversion runs with the GIL held; a field that does not convert fails here with its path,
  // before anything is written.
  const auto application = from_python<Application>(object);
  std::vector<std::uint8_t> sink;
  Result<void> written = [&] {
    py::gil_scoped_release release;
    return application.write(sink);
  }();
  value_or_throw(std::move(written));
  // The written bytes are copied into a Python bytes object.
  return to_bytes(sink);
}

// Returns nothing when the application is valid; any failure leaves as an exception.
void validate_application(py::handle object) {
  const auto application = from_python<Application>(object);
  Result<void> valid = [&] {
    py::gil_scoped_release release;
    return application.validate();
  }();
  value_or_throw(std::move(valid));
}

py::array_t<std::uint8_t> application_tile_image(py::handle object, py::handle physical_tile) {
  // Converted first, so that an unfit value fails naming physical_tile.
  const auto tile = argument<std::uint32_t>(physical_tile, "physical_tile");
  return to_array(value_or_throw(tiles_through(object, tile).tile_image(tile)));
}

// The index of the binding in the application's outputs, and its base.
std::pair<std::size_t, std::uint64_t> application_output_binding(py::handle object,
                                                                 py::handle name) {
  const auto wanted = argument<std::string>(name, "name");
  const Application application = outputs_of(object);
  const OutputBinding found = value_or_throw(application.output_binding(wanted));
  // found.binding points into application.outputs, so the difference of the two pointers is its
  // index: a binding held third in the list gives 2. application must outlive this line, which it
  // does as a local.
  return {static_cast<std::size_t>(found.binding - application.outputs.data()), found.base};
}

py::object application_profile_report(py::handle object, py::handle output, py::handle clock_hz) {
  const auto clock = argument<std::uint64_t>(clock_hz, "clock_hz");
  const Application application = outputs_and_plans_of(object);
  // The output is read once by profile_report, so any buffer may be borrowed without a copy.
  const BufferBytes bytes(output, Borrow::any);
  Result<profile::ProfileReport> report = [&] {
    py::gil_scoped_release release;
    return application.profile_report(bytes.bytes(), clock);
  }();
  return to_python(value_or_throw(std::move(report)));
}

std::uint64_t binding_byte_len(py::handle object) {
  // byte_len returns a Result, so a binding whose length cannot be found fails with a PackageError
  // rather than returning a value.
  return value_or_throw(from_python<Binding>(object).byte_len());
}

void validate_host_batch_ends_of(py::handle call, py::handle direction, py::handle ends,
                                 py::handle slice_count) {
  // The four arguments are converted as arguments of one call, in an order C++ leaves unspecified,
  // so when several fail, which one the error names may vary.
  value_or_throw(validate_host_batch_ends(argument<HostCall>(call, "call"),
                                          argument<std::string>(direction, "direction"),
                                          argument<std::vector<std::uint32_t>>(ends, "ends"),
                                          argument<std::size_t>(slice_count, "slice_count")));
}

py::object read_report(py::handle buffer) {
  // Borrows only unchangeable bytes, as read_application does, since the view is read again while
  // the records are built.
  const BufferBytes input(buffer, Borrow::unchangeable);
  Result<profile::ProfileReportView> view = [&] {
    py::gil_scoped_release release;
    return profile::ProfileReportView::open(input.bytes());
  }();
  return to_python_as<profile::ProfileReport>(value_or_throw(std::move(view)));
}

py::bytes write_report(py::handle object) {
  // As in write_application: converted with the GIL, serialized without it, then copied into
  // bytes.
  const auto report = from_python<profile::ProfileReport>(object);
  std::vector<std::uint8_t> sink;
  Result<void> written = [&] {
    py::gil_scoped_release release;
    return report.write(sink);
  }();
  value_or_throw(std::move(written));
  return to_bytes(sink);
}

std::string report_chrome_trace(py::handle object, bool align) {
  const auto report = from_python<profile::ProfileReport>(object);
  std::ostringstream trace;
  Result<void> written = [&] {
    py::gil_scoped_release release;
    // The trace is built in memory and returned as one str.
    return profile::write_chrome_trace(report, trace, {.align = align});
  }();
  value_or_throw(std::move(written));
  return std::move(trace).str();
}

// The viewer page of a report, or of two side by side when other is not None.
std::string report_viewer_page(py::handle object, py::handle other, bool align) {
  // The comparison writer takes no align option, so align applies only when a single report is
  // shown.
  const auto report = from_python<profile::ProfileReport>(object);
  std::optional<profile::ProfileReport> new_report;
  if (!other.is_none()) {
    // Named "compare" in a conversion error, so the message uses that name rather than "other".
    new_report = argument<profile::ProfileReport>(other, "compare");
  }
  std::ostringstream page;
  Result<void> written = [&] {
    py::gil_scoped_release release;
    return new_report ? profile::write_profile_viewer(report, *new_report, page)
                      : profile::write_profile_viewer(report, page, {.align = align});
  }();
  value_or_throw(std::move(written));
  return std::move(page).str();
}

py::object report_summary(py::handle object) {
  const auto report = from_python<profile::ProfileReport>(object);
  profile::ProfileSummary summary = [&] {
    py::gil_scoped_release release;
    // summarize returns a plain value, not a Result, so nothing here is passed through
    // value_or_throw.
    return profile::summarize(report);
  }();
  return to_python(summary);
}

py::object report_compare(py::handle old_object, py::handle new_object, py::handle top_steps) {
  const auto old_report = argument<profile::ProfileReport>(old_object, "self");
  const auto new_report = argument<profile::ProfileReport>(new_object, "other");
  const auto top = argument<std::size_t>(top_steps, "top_steps");
  // The comparison is computed inside the write callback, so it also runs without the GIL; the
  // JSON it writes is parsed into Python dicts and lists.
  return from_library_json([&](std::ostream& out) {
    profile::write_comparison_json(profile::compare(old_report, new_report, top), out);
  });
}

}  // namespace
}  // namespace qel_package::python

PYBIND11_MODULE(_native, module) {
  using namespace qel_package;
  using namespace qel_package::python;

  // Registered before any function is defined, so every failure of the functions below reaches
  // Python as its exception.
  translate_errors();

  register_sample_dtype();

  module.attr("__version__") = QEL_PACKAGE_VERSION;
  module.attr("SCHEMA_VERSION") = SCHEMA_VERSION;
  // Built from the data and size, so the text needs no terminating null.
  module.attr("TARGET") = py::str(TARGET.data(), TARGET.size());
  module.attr("TILE_MEMORY_BASE") = TILE_MEMORY_BASE;
  module.attr("TILE_MEMORY_SIZE") = TILE_MEMORY_SIZE;
  module.attr("TILE_MEMORY_END") = TILE_MEMORY_END;
  module.attr("NO_TILE") = NO_TILE;

  // Called by the Python records module once its classes exist; the converters need them.
  module.def("use_record_classes", &use_record_classes);
  module.def("describe_records", &describe_records);
  module.def("describe_enums", &describe_enums);

  module.def("read_application", &read_application);
  module.def("write_application", &write_application);
  module.def("validate_application", &validate_application);
  module.def("application_tile_image", &application_tile_image);
  module.def("application_output_binding", &application_output_binding);
  module.def("application_profile_report", &application_profile_report);
  module.def("binding_byte_len", &binding_byte_len);
  module.def("validate_host_batch_ends", &validate_host_batch_ends_of);
  module.def("read_report", &read_report);
  module.def("write_report", &write_report);
  module.def("report_samples", &report_samples);
  module.def("report_chrome_trace", &report_chrome_trace);
  module.def("report_summary", &report_summary);
  module.def("report_compare", &report_compare);
  module.def("report_viewer_page", &report_viewer_page);

  bind_views(module);
  bind_anatomy(module);
}
