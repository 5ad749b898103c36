#include "anatomy.hpp"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <qel_package/application_view.hpp>
#include <qel_package/package_diff.hpp>
#include <qel_package/package_size.hpp>

#include "buffer.hpp"
#include "package_failure.hpp"
#include "views.hpp"

namespace py = pybind11;

namespace qel_package::python {
namespace {

// What work returns, run without the GIL when release is true.
template <class Work>
auto with_gil_released(bool release, Work work) {
  if (!release) {
    return work();
  }
  py::gil_scoped_release released;
  return work();
}

// A package to look at: a Python ApplicationView as it is, or a buffer opened as one.
class Package {
 public:
  explicit Package(py::handle object) {
    if (const ApplicationView* opened = opened_view(object)) {
      view_ = opened;
      return;
    }
    buffer_ = std::make_unique<BorrowedBuffer>(object);
    own_view_.emplace(value_or_throw(
        with_gil_released(!writable(), [&] { return ApplicationView::open(buffer_->bytes()); })));
    view_ = &*own_view_;
  }

  const ApplicationView& view() const { return *view_; }
  // Python code may change a writable buffer's bytes while the GIL is released, under a
  // view that trusts what it checked; such a package is opened and looked at with the GIL
  // held.
  bool writable() const { return buffer_ && buffer_->writable(); }

 private:
  std::unique_ptr<BorrowedBuffer> buffer_;
  std::optional<ApplicationView> own_view_;
  const ApplicationView* view_ = nullptr;
};

// The library's JSON text as Python dicts and lists, the one place the shapes are written.
py::object from_json(const std::string& text) {
  return py::module_::import("json").attr("loads")(py::str(text));
}

template <class Write>
std::string json_text(bool release_gil, Write write) {
  std::ostringstream out;
  with_gil_released(release_gil, [&] { write(out); });
  return std::move(out).str();
}

py::object package_size_of(py::handle object) {
  const Package package(object);
  return from_json(json_text(!package.writable(), [&](std::ostream& out) {
    write_size_tree_json(package_size(package.view()), out);
  }));
}

py::object package_diff_of(py::handle old_object, py::handle new_object) {
  const Package old_package(old_object);
  const Package new_package(new_object);
  const bool release = !old_package.writable() && !new_package.writable();
  return from_json(json_text(release, [&](std::ostream& out) {
    write_package_diff_json(package_diff(old_package.view(), new_package.view()), out);
  }));
}

}  // namespace

void bind_anatomy(py::module_& module) {
  module.def("package_size", &package_size_of, py::arg("package"),
             "Where the bytes of a package go, every byte counted once: {'file_bytes': N, "
             "'parts': [{'name': ..., 'bytes': N, 'parts': [...]}, ...]}, a leaf without "
             "'parts', as `qelpkg size --json` prints it. Takes a buffer or an ApplicationView.");
  module.def("package_diff", &package_diff_of, py::arg("old"), py::arg("new"),
             "What differs between two packages, elements matched by identity: {'summary': "
             "{part: {'same': N, 'changed': N, 'added': N, 'removed': N}, ...}, 'changes': "
             "[{'path': ..., 'change': ..., 'old': ..., 'new': ..., 'ranges': ...}, ...]}, as "
             "`qelpkg diff --json` prints it. Takes buffers or ApplicationViews.");
}

}  // namespace qel_package::python
