"""The Python records and the type stubs, held against the library's description of the
records: the same fields in the same order, with matching types and defaults."""

import ast
import dataclasses
import pathlib
import typing

import pytest

from qel_package import _native, _records

RECORDS = _native.describe_records()
STUBS = ast.parse((pathlib.Path(_native.__file__).parent / "_native.pyi").read_text())


def stub_methods(class_name):
    """The methods of a class of the stubs, in order, with their return annotations."""
    for node in STUBS.body:
        if isinstance(node, ast.ClassDef) and node.name == class_name:
            return [(method.name, ast.unparse(method.returns or ast.Constant(None))) for method in node.body
                    if isinstance(method, ast.FunctionDef)]
    raise AssertionError(f"{class_name} is missing from _native.pyi")


def test_every_python_record_is_described():
    records = {name for name, value in vars(_records).items() if dataclasses.is_dataclass(value)}
    assert records == set(RECORDS)


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_record_fields_follow_the_description(name):
    record = getattr(_records, name)
    described = RECORDS[name]["fields"]
    assert [field.name for field in dataclasses.fields(record)] == [
        field for field, _, _ in described]
    hints = typing.get_type_hints(record)
    for field, annotation, _ in described:
        assert hints[field] == eval(annotation, vars(_records)), field
    assert record() == RECORDS[name]["default"]


@pytest.mark.parametrize("name", sorted(_native.describe_enums()))
def test_enumerations_follow_the_description(name):
    members = [(member.name, member.value) for member in getattr(_records, name)]
    assert members == _native.describe_enums()[name]


@pytest.mark.parametrize("name", sorted(name for name, record in RECORDS.items()
                                        if hasattr(_native, record["view"] or "")))
def test_view_stubs_follow_the_description(name):
    view = RECORDS[name]["view"]
    described = [(field, annotation) for field, _, annotation in RECORDS[name]["fields"]]
    stubbed = [method for method in stub_methods(view) if method[0] in dict(described)]
    assert stubbed == described
    for field, _ in described:
        assert callable(getattr(getattr(_native, view), field))
