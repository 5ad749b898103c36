#include "views.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <qel_package/application_view.hpp>

#include "arrays.hpp"
#include "buffer.hpp"
#include "package_failure.hpp"
#include "records.hpp"

namespace qel_package::python {
namespace {

// An opened view with the buffer it borrows.
struct OpenView {
  std::unique_ptr<BufferBytes> buffer;
  ApplicationView view;
};

// An element view, or a list of them, with the Python ApplicationView it reads from: holding
// the owner keeps the message and the buffer alive for as long as the element is used.
template <class View>
struct Held {
  View view;
  py::object owner;
};

template <class T>
struct IsNumberList : std::false_type {};
template <class Element, class WireList>
struct IsNumberList<ListView<Element, WireList>> : std::is_arithmetic<Element> {};

// What a view accessor returns, as Python sees it: numbers, enumeration members and texts as
// values, byte lists as read-only arrays over the buffer, lists of numbers as Python lists,
// records as record objects, and element views (and lists of them) held with their owner.
template <class T>
py::object to_python_view(T&& value, const py::object& owner) {
  using R = std::remove_cvref_t<T>;
  if constexpr (std::is_enum_v<R> || DescribedRecord<R>) {
    return to_python(value);
  } else if constexpr (std::is_arithmetic_v<R>) {
    return py::cast(value);
  } else if constexpr (std::is_same_v<R, std::string_view>) {
    return py::str(value.data(), value.size());
  } else if constexpr (std::is_same_v<R, std::span<const std::uint8_t>>) {
    return borrowed_array(owner, value);
  } else if constexpr (IsNumberList<R>::value) {
    py::list numbers(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
      numbers[index] = py::int_(value[index]);
    }
    return numbers;
  } else {
    return py::cast(Held<R>{std::forward<T>(value), owner});
  }
}

template <class Method>
struct MethodOf;
template <class Result, class View>
struct MethodOf<Result (View::*)() const> {
  using ViewType = View;
};

// The Python method for an accessor of an element view.
template <auto accessor>
py::object forward(const Held<typename MethodOf<decltype(accessor)>::ViewType>& held) {
  return to_python_view((held.view.*accessor)(), held.owner);
}

constexpr const char* VIEW_DOC =
    "Read in place from an ApplicationView, which it keeps alive. Accessors are named as the "
    "fields of the record.";

// A list of element views, indexed and iterated as a Python sequence.
template <class List>
void bind_list(py::module_& module, const std::string& name) {
  py::class_<Held<List>>(module, name.c_str(), VIEW_DOC)
      .def("__len__", [](const Held<List>& list) { return list.view.size(); })
      .def("__getitem__", [](const Held<List>& list, py::ssize_t index) {
        const auto size = static_cast<py::ssize_t>(list.view.size());
        if (index < 0) {
          index += size;
        }
        if (index < 0 || index >= size) {
          throw py::index_error("list index out of range");
        }
        return to_python_view(list.view[static_cast<std::size_t>(index)], list.owner);
      });
}

template <class T>
bool is_bound() {
  return py::detail::get_type_info(typeid(Held<T>)) != nullptr;
}

template <DescribedRecord Record>
void bind_record_view(py::module_& module);

template <class T>
concept RecordList = ListField<T> && DescribedRecord<typename T::value_type>;

// The views that a field of View leads to: the element view of a record, and the list of
// them for a list of records.
template <class View, class Field>
void bind_views_of_field(py::module_& module) {
  using T = field_type<Field>;
  if constexpr (RecordList<T>) {
    using Element = typename T::value_type;
    using List = std::invoke_result_t<decltype(Field::accessor), const View&>;
    bind_record_view<Element>(module);
    if (!is_bound<List>()) {
      const std::string_view view_name = description<Element>.view_name;
      // SegmentView: SegmentListView.
      bind_list<List>(module, std::string(view_name.substr(0, view_name.size() - 4)) + "ListView");
    }
  } else if constexpr (DescribedRecord<T>) {
    bind_record_view<T>(module);
  }
}

// The element view of a record, with a method per field named as the field, and every view
// that its fields lead to; each bound once.
template <DescribedRecord Record>
void bind_record_view(py::module_& module) {
  using View = view_of<Record>;
  if (is_bound<View>()) {
    return;
  }
  py::class_<Held<View>> view(module, description<Record>.view_name.data(), VIEW_DOC);
  for_each_field<Record>([&](const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    view.def(field.name.data(), &forward<Field::accessor>);  // names are string literals
    bind_views_of_field<View, Field>(module);
  });
  if constexpr (std::is_same_v<View, BindingView>) {
    view.def("byte_len", &forward<&BindingView::byte_len>);
  } else if constexpr (std::is_same_v<View, profile::ProfileStepView>) {
    view.def("to_step", &forward<&profile::ProfileStepView::to_step>);
  }
}

// The Python method for an accessor of the application view itself.
template <auto accessor>
py::object forward_root(py::object self) {
  return to_python_view((self.cast<const OpenView&>().view.*accessor)(), self);
}

void bind_application_view(py::module_& module) {
  py::class_<OpenView> application(
      module, "ApplicationView",
      "A package read in place from a buffer that it borrows and keeps alive. "
      "Nothing is copied and no record is built; elements are views, and byte "
      "lists read-only numpy arrays over the buffer.");
  application
      .def_static(
          "open",
          [](py::handle buffer) {
            auto bytes = std::make_unique<BufferBytes>(buffer, Borrow::unchangeable);
            Result<ApplicationView> view = [&] {
              py::gil_scoped_release release;
              return ApplicationView::open(bytes->bytes());
            }();
            return OpenView{std::move(bytes), value_or_throw(std::move(view))};
          },
          py::arg("buffer"),
          "Checks everything Application.read checks, failing as it does, and borrows the "
          "buffer if nothing can change its bytes (bytes, a read-only mmap); any other buffer "
          "is copied once, since the view trusts the bytes it checked. Read a file that another "
          "process may cut short or rewrite meanwhile (bytes of "
          "file.read()) rather than map it: a read past a cut end ends the process with SIGBUS, "
          "and rewritten bytes are not the ones checked.")
      .def("message_bytes", &forward_root<&ApplicationView::message_bytes>)
      .def(
          "to_application",
          [](const OpenView& open) { return to_python_as<Application>(open.view); },
          "The package as records, equal to Application.read of the same bytes.")
      .def(
          "tile_image",
          [](const OpenView& open, py::handle physical_tile) {
            return to_array(value_or_throw(
                open.view.tile_image(argument<std::uint32_t>(physical_tile, "physical_tile"))));
          },
          py::arg("physical_tile"))
      .def(
          "output_binding",
          [](py::object self, py::handle name) {
            OutputBindingView found =
                value_or_throw(self.cast<const OpenView&>().view.output_binding(
                    argument<std::string>(name, "name")));
            return py::make_tuple(to_python_view(found.binding, self), found.base);
          },
          py::arg("name"))
      .def(
          "profile_report",
          [](const OpenView& open, py::handle output, py::handle clock_hz) {
            const auto clock = argument<std::uint64_t>(clock_hz, "clock_hz");
            const BufferBytes bytes(output, Borrow::any);
            Result<profile::ProfileReport> report = [&] {
              py::gil_scoped_release release;
              return open.view.profile_report(bytes.bytes(), clock);
            }();
            return to_python(value_or_throw(std::move(report)));
          },
          py::arg("output"), py::arg("clock_hz"));
  for_each_field<Application>([&](const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    application.def(field.name.data(), &forward_root<Field::accessor>);
    bind_views_of_field<ApplicationView, Field>(module);
  });
}

}  // namespace

void bind_views(py::module_& module) { bind_application_view(module); }

const ApplicationView* opened_view(py::handle object) {
  if (!py::isinstance<OpenView>(object)) {
    return nullptr;
  }
  return &object.cast<const OpenView&>().view;
}

}  // namespace qel_package::python
