"""A square grid of stops with footpaths and a street grid under it, for the
tests that interrupt long installs in a child interpreter, and the start of
those children's scripts."""

import pathlib
import textwrap

# Pins the child to one core, so that the computations run long enough to
# be interrupted on any machine (before the worker pool starts), restores
# the usual SIGINT handler (a child started from a background job inherits
# an ignored SIGINT, and Python then installs none of its own), and builds
# the network of the arguments (feed, call name, side, step, fine, reach):
# `net` with the grid footpaths, and the street grid's arrays.
CHILD_START = textwrap.dedent(
    """
    import os, signal, sys, time

    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import tarnio

    sys.path.insert(0, TESTS_FOLDER)
    from street_grid import grid_footpaths, street_grid
    from interrupting import report_interruption

    feed, name, side, step, fine, reach = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), \\
        int(sys.argv[5]), int(sys.argv[6])
    net = tarnio.TransportNetwork.from_gtfs([feed])
    net.set_transfers(grid_footpaths(side, reach))
    vertex_count, edges, offsets, lons, lats, first_edge = street_grid(side, step, fine)
    """
).replace("TESTS_FOLDER", repr(str(pathlib.Path(__file__).parent)))


def child_script(rest):
    """CHILD_START followed by `rest` (dedented)."""
    return CHILD_START + textwrap.dedent(rest)


def grid_footpaths(side, reach):
    """Footpaths of the stops s{row}_{column} of a side x side grid to the
    stops up to `reach` grid steps away in both directions, 555 s per step."""
    return [(f"s{r}_{c}", f"s{r + dr}_{c + dc}", int(555 * (dr * dr + dc * dc) ** 0.5), 0.0)
            for r in range(side) for c in range(side)
            for dr in range(-reach, reach + 1) for dc in range(-reach, reach + 1)
            if (dr or dc) and 0 <= r + dr < side and 0 <= c + dc < side]


def street_grid(side, step, fine):
    """A street grid `fine` times denser than a side x side grid of stops
    `step` degrees apart, each stop on a vertex: (vertex_count, edges,
    coordinate_offsets, longitudes, latitudes, first edge leaving each
    (row, column) vertex)."""
    n = (side - 1) * fine + 1
    d = step / fine
    edges, offsets, lons, lats, first_edge = [], [0], [], [], {}
    for r in range(n):
        for c in range(n):
            for dr, dc, metres in ((0, 1, d * 96_000), (1, 0, d * 111_000)):
                if r + dr < n and c + dc < n:
                    first_edge.setdefault((r, c), len(edges))
                    edges.append((r * n + c, (r + dr) * n + c + dc, metres))
                    lons += [c * d, (c + dc) * d]
                    lats += [r * d, (r + dr) * d]
                    offsets.append(len(lons))
    return n * n, edges, offsets, lons, lats, first_edge


def dense_multimodal_streets(side, step, fine, points):
    """set_multimodal_streets arguments for walking and cycling over
    street_grid(side, step, fine), every street densified into `points`
    coordinates and open to walking and cycling only: each stop's links for
    the other modes look through every street within 1,600 m and find none,
    so linking the stops per mode takes seconds."""
    vertex_count, edges, offsets, lons, lats, _ = street_grid(side, step, fine)
    dense_offsets, dense_lons, dense_lats = [0], [], []
    for e in range(len(edges)):
        (lon0, lon1), (lat0, lat1) = lons[offsets[e]:offsets[e + 1]], lats[offsets[e]:offsets[e + 1]]
        dense_lons += [lon0 + (lon1 - lon0) * k / (points - 1) for k in range(points)]
        dense_lats += [lat0 + (lat1 - lat0) * k / (points - 1) for k in range(points)]
        dense_offsets.append(len(dense_lons))
    m = len(edges)
    return (["walk", "bicycle"], vertex_count, edges, dense_offsets, dense_lons, dense_lats,
            [12] * m, [0] * m, [0] * m, [0] * m, [3] * m, [3] * m, [0] * m, [0] * m)


# Walking and cycling for 600 s each, as a street policy's modes.
POLICY_MODES = [("walk", 600.0, False, None), ("bicycle", 600.0, False, None)]


def street_policy_calls(here):
    """The street-policy calls of the point `here`, by name, each a function
    of the network."""
    return {
        "_reduced_street_offsets": lambda net: net._reduced_street_offsets(*here, False, POLICY_MODES),
        "_reduced_street_rows": lambda net: net._reduced_street_rows(*here, True, POLICY_MODES),
        "_pareto_street_rows": lambda net: net._pareto_street_rows(
            *here, False, [mode + (20.0,) for mode in POLICY_MODES]),
    }
