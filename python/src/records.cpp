/*
 * Ties the C++ record and enumeration descriptions to the classes of the Python records module,
 * and describes them back. use_record_classes, called by that module once its classes exist,
 * stores each class and each record's tuple of field names in PythonClass, and each enumeration's
 * members in EnumMembers, for the converters of records.hpp to use. describe_records and
 * describe_enums return the names, annotations, defaults and numbers so that a test can compare
 * the Python side with the library's description.
 */
#include "records.hpp"

namespace qel_package::python {
namespace {

template <class T>
void use_class(py::module_& records) {
  // Held for as long as the interpreter runs, whatever becomes of the module's names.
  PythonClass<T>::object =
      py::object(records.attr(py::str(description<T>.name.data(), description<T>.name.size())))
          .release()
          .ptr();
  if constexpr (DescribedRecord<T>) {
    // The names in declared order, matching the order in which to_python_as lays out the field
    // values it passes as keyword arguments.
    py::tuple names(field_count<T>);
    for_each_field_at<T>([&](const auto& field, std::size_t index) {
      names[index] = py::str(field.name.data(), field.name.size());
    });
    // Released, so the reference is kept and the tuple is never freed.
    PythonClass<T>::field_names = names.release().ptr();
  }
}

template <class Enum>
void use_enum(py::module_& records) {
  use_class<Enum>(records);
  const py::handle enum_class = PythonClass<Enum>::object;
  // Cleared so that calling use_record_classes again replaces the members rather than appending a
  // second set.
  EnumMembers<Enum>::members.clear();
  // to_python_as indexes these members by number, so this relies on the description listing the
  // values as 0, 1, 2 in order.
  for (const auto& [value, name] : description<Enum>.values) {
    EnumMembers<Enum>::members.push_back(
        py::object(enum_class.attr(py::str(name.data(), name.size()))).release().ptr());
  }
}

// The annotation of a field of type T in the Python records, or of its accessor in the view
// stubs.
template <class T>
std::string python_type(bool view) {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_unsigned_v<T>) {
    return "int";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "str";
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    // In a view, bytes fields are read as numpy arrays; in a record, as bytes.
    return view ? "numpy.ndarray" : "bytes";
  } else if constexpr (ListField<T>) {
    using Element = typename T::value_type;
    // Lists of records read through a view are sequences of element views; every other list is a
    // plain list in either case.
    if (view && DescribedRecord<Element>) {
      return "Sequence[" + python_type<Element>(view) + "]";
    }
    return "List[" + python_type<Element>(view) + "]";
  } else if constexpr (DescribedEnum<T>) {
    return std::string(description<T>.name);
  } else {
    return std::string(view ? description<T>.view_name : description<T>.name);
  }
}

template <class T>
py::dict describe_record() {
  py::list fields;
  for_each_field<T>([&](const auto& field) {
    using Type = field_type<decltype(field)>;
    fields.append(py::make_tuple(py::str(field.name.data(), field.name.size()),
                                 python_type<Type>(false), python_type<Type>(true)));
  });
  py::dict record;
  const std::string_view view_name = description<T>.view_name;
  // None marks a record without a view.
  record["view"] = view_name.empty() ? py::object(py::none())
                                     : py::object(py::str(view_name.data(), view_name.size()));
  record["fields"] = fields;
  // Converting T{} calls the record's class, which imports qel_package._records first if the
  // classes are not yet registered.
  record["default"] = to_python(T{});
  return record;
}

}  // namespace

void use_record_classes(py::module_ records) {
  // Records first, then enumerations; use_enum also stores its class through use_class.
  for_each_type<PythonRecords>([&]<class T>(std::type_identity<T>) { use_class<T>(records); });
  for_each_type<PythonEnums>([&]<class T>(std::type_identity<T>) { use_enum<T>(records); });
}

py::dict describe_records() {
  py::dict records;
  for_each_type<PythonRecords>([&]<class T>(std::type_identity<T>) {
    records[py::str(description<T>.name.data(), description<T>.name.size())] = describe_record<T>();
  });
  return records;
}

py::dict describe_enums() {
  py::dict enums;
  for_each_type<PythonEnums>([&]<class Enum>(std::type_identity<Enum>) {
    py::list members;
    for (const auto& [value, name] : description<Enum>.values) {
      members.append(py::make_tuple(py::str(name.data(), name.size()),
                                    static_cast<std::underlying_type_t<Enum>>(value)));
    }
    enums[py::str(description<Enum>.name.data(), description<Enum>.name.size())] = members;
  });
  return enums;
}

}  // namespace qel_package::python
