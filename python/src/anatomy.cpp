/*
 * Binds package_size and package_diff for Python. Each argument becomes an ApplicationView through
 * Package, the library builds the size tree or the diff from the views, and from_library_json
 * turns the library's JSON writer output into Python objects. A Package either points at a view
 * that Python already holds or opens its own view over a borrowed buffer, keeping both for as long
 * as the Package lives.
 */
#include "anatomy.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <qel_package/application_view.hpp>
#include <qel_package/package_diff.hpp>
#include <qel_package/package_size.hpp>

#include "buffer.hpp"
#include "library_json.hpp"
#include "package_failure.hpp"
#include "views.hpp"

namespace py = pybind11;

namespace qel_package::python {
namespace {

// A package to look at: a Python ApplicationView as it is, or a buffer opened as one. The
// view trusts the bytes it checked, so a buffer that Python code could change meanwhile is
// copied once, as ApplicationView.open does.
class Package {
 public:
  explicit Package(py::handle object) {
    // An object that is already an opened view is used in place: nothing is borrowed, copied or
    // checked again, and the pointer stays valid while the caller's object does, which covers the
    // call.
    if (const ApplicationView* opened = opened_view(object)) {
      view_ = opened;
      return;
    }
    buffer_ = std::make_unique<BufferBytes>(object, Borrow::unchangeable);
    Result<ApplicationView> view = [&] {
      // The GIL is released only for the check inside the lambda; it is taken back before
      // value_or_throw turns a failed Result into a Python exception.
      py::gil_scoped_release release;
      return ApplicationView::open(buffer_->bytes());
    }();
    own_view_.emplace(value_or_throw(std::move(view)));
    view_ = &*own_view_;
  }

  const ApplicationView& view() const { return *view_; }

 private:
  // buffer_ is declared before own_view_, so the view is destroyed before the bytes it reads are
  // released.
  std::unique_ptr<BufferBytes> buffer_;
  std::optional<ApplicationView> own_view_;
  const ApplicationView* view_ = nullptr;
};

py::object package_size_of(py::handle object) {
  const Package package(object);
  return from_library_json(
      [&](std::ostream& out) { write_size_tree_json(package_size(package.view()), out); });
}

py::object package_diff_of(py::handle old_object, py::handle new_object) {
  const Package old_package(old_object);
  // If the new package fails to open, the old one is already built and is released by its
  // destructor as the exception leaves.
  const Package new_package(new_object);
  return from_library_json([&](std::ostream& out) {
    write_package_diff_json(package_diff(old_package.view(), new_package.view()), out);
  });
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
