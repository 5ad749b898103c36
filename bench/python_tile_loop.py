"""Times the loop over the tiles of a package read as records,
[app.tile_image(t.physical_tile) for t in app.tiles], for 64 and 256 tiles of one 64 KiB
segment each, against a floor measured in the same run: one copy of the package's bytes.
Times are CPU time, the median of every repetition."""

import statistics
import time

import qel_package as qp

SEGMENT_BYTES = 64 * 1024
REPETITIONS = 7


def package(tiles):
    return qp.Application(tiles=[
        qp.TileImage(physical_tile=tile, entry_point=qp.TILE_MEMORY_BASE, segments=[
            qp.Segment(address=qp.TILE_MEMORY_BASE, memory_size=SEGMENT_BYTES,
                       data=bytes([tile % 251]) * SEGMENT_BYTES)])
        for tile in range(tiles)])


def median_time(call):
    times = []
    for _ in range(REPETITIONS):
        start = time.process_time()
        call()
        times.append(time.process_time() - start)
    return statistics.median(times)


def main():
    for tiles in (64, 256):
        data = package(tiles).write()
        app = qp.Application.read(data)
        loop = median_time(lambda: [app.tile_image(t.physical_tile) for t in app.tiles])
        floor = median_time(lambda: bytearray(data))
        print(f"{tiles} tiles ({len(data) / 2**20:.1f} MiB): loop {loop * 1e3:.2f} ms, "
              f"copy of the package {floor * 1e3:.2f} ms, loop / copy {loop / floor:.1f}")


if __name__ == "__main__":
    main()
