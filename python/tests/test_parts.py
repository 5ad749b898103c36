"""The calls of an Application object convert only the parts that their operation reads. On
any package, valid or not, they give what the operation gives on the whole application
converted (the reference module whole_conversion): the same result, or the same error."""

import random
import struct

import numpy
import pytest

import qel_package as qp
import whole_conversion as whole

BASE, END = qp.TILE_MEMORY_BASE, qp.TILE_MEMORY_END
NAMES = ["result", "profile.cycles", "other"]


def random_package(rng):
    """A package whose parts are often broken: duplicate or missing tiles, segments outside
    the tile memory or overlapping, bindings whose extents overflow, plans without a slice."""

    def segment():
        memory_size = rng.choice([0, 4, 8, 16, 0x100, 0xFFFFFFFF])
        return qp.Segment(address=rng.choice([0, BASE - 4, BASE, BASE + 8, BASE + 0x100, END - 8,
                                              0xFFFFFFF0]),
                          memory_size=memory_size, data=rng.randbytes(rng.choice([0, 3, 8, 20])),
                          flags=rng.randrange(8))

    def region_slice():
        return qp.RegionSlice(tile=rng.randrange(4), tile_address=BASE,
                              file_offset=rng.choice([0, 4, 8, 2**63, 2**64 - 1]),
                              size=rng.choice([0, 4, 8, 12, 16, 2**64 - 1]))

    def binding():
        return qp.Binding(name=rng.choice(NAMES), dtype="u32", shape=[rng.randrange(4)],
                          slices=[region_slice() for _ in range(rng.randrange(4))])

    def plan():
        return qp.TileProfilePlan(physical_tile=rng.randrange(4), steps=[
            qp.ProfileStep(local_index=index, kind=rng.choice(list(qp.StepKind)),
                           operation=f"op{index}")
            for index in range(rng.randrange(4))])

    return qp.Application(
        compiler_version=rng.choice(["1.0", ""]),
        tiles=[qp.TileImage(physical_tile=rng.randrange(4), entry_point=BASE,
                            segments=[segment() for _ in range(rng.randrange(4))])
               for _ in range(rng.randrange(5))],
        inputs=[binding() for _ in range(rng.randrange(2))],
        outputs=[binding() for _ in range(rng.randrange(4))],
        profile_tiles=[plan() for _ in range(rng.randrange(4))],
        debug_regions=[qp.DebugRegion(physical_tile=9, size=rng.randrange(4))])


def outcome(call):
    """What a call gives: its result, or its error's type, text and location."""
    try:
        result = call()
    except Exception as error:  # every kind must agree, not only PackageError
        return type(error), str(error), getattr(error, "location", None)
    if isinstance(result, numpy.ndarray):
        return result.dtype, result.tolist()
    return result


@pytest.mark.parametrize("seed", range(300))
def test_each_call_gives_what_the_whole_application_gives(seed):
    rng = random.Random(seed)
    package = random_package(rng)
    for tile in range(5):
        assert outcome(lambda: package.tile_image(tile)) == \
            outcome(lambda: whole.tile_image(package, tile))
    for name in NAMES:
        def found():
            binding, base = package.output_binding(name)
            return [index for index, output in enumerate(package.outputs)
                    if output is binding], base

        def expected():
            index, base = whole.output_binding(package, name)
            return [index], base
        assert outcome(found) == outcome(expected)
    output = rng.randbytes(rng.choice([0, 8, 24, 64]))
    clock_hz = rng.choice([0, 1_500_000_000])
    assert outcome(lambda: package.profile_report(output, clock_hz)) == \
        outcome(lambda: whole.profile_report(package, output, clock_hz))


def test_a_call_converts_none_of_what_its_operation_does_not_read():
    """Parts that do not convert at all, where the operation does not look, are no obstacle;
    the whole package is converted only by validate() and write()."""
    package = qp.Application(
        compiler_version=3,  # type: ignore[arg-type]
        tiles=[qp.TileImage(physical_tile=0, segments=[qp.Segment(address=BASE, memory_size=4,
                                                                  data=b"\x01")]),
               qp.TileImage(physical_tile=1, segments="not a list")],  # type: ignore[arg-type]
        outputs=[qp.Binding(name="profile.cycles", slices=[
            qp.RegionSlice(tile=0, tile_address=BASE, file_offset=0, size=8)])],
        profile_tiles=[qp.TileProfilePlan(physical_tile=0, steps=[qp.ProfileStep()])],
        debug_symbols=None)  # type: ignore[arg-type]
    assert package.tile_image(0).tolist() == [1, 0, 0, 0]
    assert package.output_binding("profile.cycles") == (package.outputs[0], 0)
    report = package.profile_report(struct.pack("<2I", 5, 9), 1)
    assert report.tiles[0].samples[0].end_cycle == 9
    with pytest.raises(TypeError, match="^compiler_version: expected str, got int$"):
        package.validate()
    with pytest.raises(TypeError, match="^tiles\\[1\\].segments: expected a list, got str$"):
        package.tile_image(1)
