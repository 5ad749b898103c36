#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <qel_package/description.hpp>

#include "arrays.hpp"
#include "buffer.hpp"
#include "conversion_error.hpp"

// Records and their Python classes (qel_package._records): each C++ record, or element view,
// becomes an instance of the class of its name, field by field, and a Python record becomes
// a C++ record.
namespace qel_package::python {

namespace py = pybind11;

// The records and enumerations that have Python classes of their names.
using PythonRecords = std::tuple<
    Segment, TileImage, RegionSlice, Binding, HostPage, HostSlice, HostCall, HostExchange,
    EntryPoint, DeviceConfigWrite, DebugSymbol, DebugRegion, TileProfilePlan, Application,
    profile::ProfileMetadata, profile::ProfileExchangeActivity, profile::ProfileStep,
    profile::CycleSample, profile::TileProfile, profile::ProfileReport, profile::CycleTotal,
    profile::KindTotal, profile::NamedTotal, profile::TileSummary, profile::ProfileSummary>;
using PythonEnums = std::tuple<profile::StepKind, profile::ExchangeActivityKind>;

// Calls visit(std::type_identity<T>{}) for every type of the tuple Types.
template <class Types, class Visit>
void for_each_type(Visit&& visit) {
  [&]<class... T>(std::type_identity<std::tuple<T...>>) {
    (visit(std::type_identity<T>{}), ...);
  }(std::type_identity<Types>{});
}

// Looks the classes up in the module that defines them; called by that module once its
// classes exist.
void use_record_classes(py::module_ records);

// Every record of PythonRecords: its view's name, its fields with the annotations of the
// Python record and of the view's accessor, and its default value, so that a test can hold
// the Python records and the type stubs against the library's description.
py::dict describe_records();

// Every enumeration of PythonEnums: its members' names and numbers, in number order.
py::dict describe_enums();

// The class of a record or enumeration, held for as long as the interpreter runs, and for a
// record the names of its fields as a tuple, to call the class with.
template <class T>
struct PythonClass {
  static inline PyObject* object = nullptr;
  static inline PyObject* field_names = nullptr;
};

template <class T>
py::handle python_class() {
  if (PythonClass<T>::object == nullptr) {
    py::module_::import("qel_package._records");  // which registers its classes
  }
  return PythonClass<T>::object;
}

// The members of an enumeration class, indexed by number.
template <class Enum>
struct EnumMembers {
  static inline std::vector<PyObject*> members;
};

inline std::string type_name(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

template <DescribedRecord T>
constexpr std::size_t field_count = std::tuple_size_v<decltype(description<T>.fields)>;

// Calls visit(field, index) for every field of Record, in declared order.
template <DescribedRecord Record, class Visit>
constexpr void for_each_field_at(Visit&& visit) {
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    (visit(std::get<Index>(description<Record>.fields), Index), ...);
  }
  (std::make_index_sequence<field_count<Record>>());
}

// A field of type T as Python sees it. value is a T (a field of a record), or what an element
// view returns for the field: a text as a string view, bytes as a span, a list as a list
// view, a record as its element view. Texts are valid UTF-8 in either: a record's texts came
// from Python or from a checked message, and a view's were checked when it opened.
template <class T, class Value>
py::object to_python_as(const Value& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return py::bool_(value);
  } else if constexpr (std::is_enum_v<T>) {
    python_class<T>();
    const std::vector<PyObject*>& members = EnumMembers<T>::members;
    const auto number = static_cast<std::underlying_type_t<T>>(value);
    if (number < members.size()) {
      return py::reinterpret_borrow<py::object>(members[number]);
    }
    return py::int_(number);
  } else if constexpr (std::is_unsigned_v<T>) {
    return py::int_(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return py::str(value.data(), value.size());
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return to_bytes(std::span<const std::uint8_t>(value.data(), value.size()));
  } else if constexpr (ListField<T>) {
    py::list list(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
      PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(index),
                      to_python_as<typename T::value_type>(value[index]).release().ptr());
    }
    return list;
  } else {
    // The class is called with the fields as keyword arguments.
    std::array<py::object, field_count<T>> fields;
    for_each_field_at<T>([&](const auto& field, std::size_t index) {
      fields[index] = to_python_as<field_type<decltype(field)>>(field_value(value, field));
    });
    std::array<PyObject*, field_count<T> + 1> arguments{};
    for (std::size_t index = 0; index < fields.size(); ++index) {
      arguments[index + 1] = fields[index].ptr();
    }
    const py::handle record_class = python_class<T>();
    PyObject* record =
        PyObject_Vectorcall(record_class.ptr(), arguments.data() + 1,
                            PY_VECTORCALL_ARGUMENTS_OFFSET, PythonClass<T>::field_names);
    if (record == nullptr) {
      throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(record);
  }
}

// A record or enumeration value as its Python object.
template <class T>
py::object to_python(const T& value) {
  return to_python_as<T>(value);
}

// Fails unless the object is an instance of the record's class.
template <class T>
void require_instance(py::handle object) {
  const int is_instance = PyObject_IsInstance(object.ptr(), python_class<T>().ptr());
  if (is_instance < 0) {
    throw py::error_already_set();
  }
  if (is_instance == 0) {
    throw ConversionError(PyExc_TypeError, "expected " + std::string(description<T>.name) +
                                               ", got " + type_name(object));
  }
}

// The Python error that stands for the failed call, as a conversion error.
inline ConversionError take_python_error(PyObject* type, std::string message) {
  PyErr_Clear();
  return ConversionError(type, std::move(message));
}

template <class T>
T unsigned_from_python(py::handle object) {
  py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(object.ptr()));
  if (!number) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
      throw py::error_already_set();  // raised by the object's own __index__
    }
    throw take_python_error(PyExc_TypeError, "expected an integer, got " + type_name(object));
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(number.ptr());
  if ((value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) ||
      value > std::numeric_limits<T>::max()) {
    throw take_python_error(PyExc_ValueError,
                            py::str(number).cast<std::string>() + " does not fit in an unsigned " +
                                std::to_string(std::numeric_limits<T>::digits) + "-bit integer");
  }
  return static_cast<T>(value);
}

// The elements of a list or tuple, each handed to visit with its index, as Python's own
// iteration hands them out: a list that changes meanwhile gives the elements it holds as the
// iteration reaches them. A visit that returns false ends the iteration.
template <class Visit>
void for_each_element(py::handle object, Visit&& visit) {
  if (!PyList_Check(object.ptr()) && !PyTuple_Check(object.ptr())) {
    throw ConversionError(PyExc_TypeError, "expected a list, got " + type_name(object));
  }
  for (Py_ssize_t index = 0; index < PySequence_Fast_GET_SIZE(object.ptr()); ++index) {
    const auto element =
        py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(object.ptr(), index));
    const auto position = static_cast<std::size_t>(index);
    using Visited = std::invoke_result_t<Visit&, py::handle, std::size_t>;
    if constexpr (std::is_same_v<Visited, bool>) {
      if (!converting(position, [&] { return visit(element, position); })) {
        return;
      }
    } else {
      converting(position, [&] { visit(element, position); });
    }
  }
}

// The number of elements of a list or tuple, to reserve for.
inline std::size_t element_count(py::handle object) {
  return PyList_Check(object.ptr()) || PyTuple_Check(object.ptr())
             ? static_cast<std::size_t>(PySequence_Fast_GET_SIZE(object.ptr()))
             : 0;
}

// Hands the field of a record object to convert, and names the field in any error.
template <class Convert>
decltype(auto) with_field(py::handle record, std::string_view name, Convert&& convert) {
  return converting(name, [&] {
    const auto value = py::reinterpret_steal<py::object>(
        PyObject_GetAttr(record.ptr(), py::str(name.data(), name.size()).ptr()));
    if (!value) {
      throw py::error_already_set();
    }
    return convert(value);
  });
}

template <class T>
void from_python(py::handle object, T& out);

template <auto Member, auto Other>
constexpr bool same_member() {
  if constexpr (std::is_same_v<decltype(Member), decltype(Other)>) {
    return Member == Other;
  } else {
    return false;
  }
}

// The name of the field whose member is Member.
template <auto Member>
constexpr std::string_view field_name() {
  using Record = decltype(detail::member_record(Member));
  std::string_view name;
  for_each_field<Record>([&](const auto& field) {
    if constexpr (same_member<std::remove_cvref_t<decltype(field)>::member, Member>()) {
      name = field.name;
    }
  });
  return name;
}

// Converts the fields of a record object that Members name into out, in declared order; every
// field when Members is empty. The others keep their values.
template <auto... Members, class T>
void fields_from_python(py::handle object, T& out) {
  require_instance<T>(object);
  for_each_field<T>([&](const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    if constexpr (sizeof...(Members) == 0 || (same_member<Field::member, Members>() || ...)) {
      with_field(object, field.name,
                 [&](py::handle value) { from_python(value, out.*field.member); });
    }
  });
}

template <class T>
void from_python(py::handle object, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!PyBool_Check(object.ptr())) {
      throw ConversionError(PyExc_TypeError, "expected bool, got " + type_name(object));
    }
    out = object.ptr() == Py_True;
  } else if constexpr (std::is_enum_v<T>) {
    const auto number = unsigned_from_python<std::underlying_type_t<T>>(object);
    const auto value = enum_from_number<T>(number);
    if (!value) {
      throw ConversionError(PyExc_ValueError, std::to_string(number) + " is not a valid " +
                                                  std::string(description<T>.name));
    }
    out = *value;
  } else if constexpr (std::is_unsigned_v<T>) {
    out = unsigned_from_python<T>(object);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!PyUnicode_Check(object.ptr())) {
      throw ConversionError(PyExc_TypeError, "expected str, got " + type_name(object));
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object.ptr(), &size);
    if (text == nullptr) {
      throw take_python_error(PyExc_ValueError, "text cannot be encoded as UTF-8");
    }
    out.assign(text, static_cast<std::size_t>(size));
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    if (!PyObject_CheckBuffer(object.ptr())) {
      throw ConversionError(PyExc_TypeError,
                            "expected a bytes-like object, got " + type_name(object));
    }
    const BufferBytes buffer(object, Borrow::any);
    out.assign(buffer.bytes().begin(), buffer.bytes().end());
  } else if constexpr (ListField<T>) {
    out.clear();
    out.reserve(element_count(object));
    for_each_element(
        object, [&](py::handle element, std::size_t) { from_python(element, out.emplace_back()); });
  } else {
    fields_from_python(object, out);
  }
}

template <class T>
T from_python(py::handle object) {
  T value;
  from_python(object, value);
  return value;
}

// A call's argument, named in the error when it does not convert.
template <class T>
T argument(py::handle object, std::string_view name) {
  return converting(name, [&] { return from_python<T>(object); });
}

}  // namespace qel_package::python
