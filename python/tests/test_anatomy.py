import copy

import pytest

import qel_package as qp

BASE = qp.TILE_MEMORY_BASE


def leaves_bytes(part):
    """The bytes of a part as its leaves add them up."""
    if "parts" not in part:
        return part["bytes"]
    return sum(leaves_bytes(child) for child in part["parts"])


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, qp.ApplicationView.open])
def test_the_size_tree_counts_every_byte_once(package, wrap):
    data = package.write() + b"\0" * 3
    tree = qp.package_size(wrap(data))
    assert tree["file_bytes"] == len(data)
    assert sum(leaves_bytes(part) for part in tree["parts"]) == len(data)
    names = [part["name"] for part in tree["parts"]]
    assert "tiles" in names and "segment table" in names and "bytes after the message" in names
    tiles = next(part for part in tree["parts"] if part["name"] == "tiles")
    assert sorted(tile["name"] for tile in tiles["parts"]) == ["tile 0", "tile 1"]


def test_a_package_has_no_change_from_itself(package):
    data = package.write()
    for old, new in ((data, data), (data, bytearray(data)),
                     (qp.ApplicationView.open(data), data)):
        diff = qp.package_diff(old, new)
        assert diff["changes"] == []
        assert diff["summary"]["tiles"] == {"same": 2, "changed": 0, "added": 0, "removed": 0}
        assert all(counts["changed"] + counts["added"] + counts["removed"] == 0
                   for counts in diff["summary"].values())


def test_the_diff_names_changes_by_identity(package):
    changed = copy.deepcopy(package)
    changed.compiler_version = "1.2.4"
    changed.tiles.reverse()
    changed.tiles[0].segments[0].data = bytes([1, 1, 2, 9])
    changed.debug_symbols.append(qp.DebugSymbol(name="loop", address=BASE + 4))
    diff = qp.package_diff(package.write(), changed.write())
    assert diff["changes"] == [
        {"path": "compiler_version", "change": "changed", "old": "1.2.3", "new": "1.2.4",
         "ranges": None},
        {"path": f"tiles[physical_tile=1].segments[address={BASE + 0x10:#x}].data",
         "change": "changed", "old": 4, "new": 4, "ranges": [[3, 4]]},
        {"path": "debug_symbols[name=loop]", "change": "added", "old": None,
         "new": {"name": "loop", "address": BASE + 4}, "ranges": None},
    ]
    assert diff["summary"]["tiles"] == {"same": 1, "changed": 1, "added": 0, "removed": 0}
    assert diff["summary"]["debug_symbols"] == {"same": 1, "changed": 0, "added": 1,
                                                "removed": 0}


def test_a_broken_package_fails_as_opening_it_does(package):
    data = package.write()[:20]
    with pytest.raises(qp.PackageError) as from_view:
        qp.ApplicationView.open(data)
    for call in (lambda: qp.package_size(data), lambda: qp.package_diff(package.write(), data)):
        with pytest.raises(qp.PackageError) as raised:
            call()
        assert type(raised.value) is type(from_view.value)
        assert str(raised.value) == str(from_view.value)
    with pytest.raises(TypeError):
        qp.package_size("not a buffer")
