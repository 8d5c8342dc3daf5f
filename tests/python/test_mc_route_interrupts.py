"""Ctrl-C during a long single multicriteria route between opposite corners
of a grid: a window of hours between stops on McRAPTOR and on McTBTR
building the day's set for the call, between two points, and one departure
from access tables with half an hour of slack. KeyboardInterrupt arrives
within about a second, not when the search has run to its end, and a later
route answers as before."""

import pytest

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child
from street_grid import child_script

SIDE = 30  # a SIDE x SIDE grid of stops 0.005 degrees apart
STEP = 0.005
DATE = "2024-05-06"

CHILD = child_script(
    """
    # Each stop at the start of the street leaving its vertex; the last
    # corner, where none leaves, at the end of the one arriving from the left.
    links = [(f"s{r}_{c}", *((first_edge[(r, c)], 0.0) if (r, c) in first_edge else (first_edge[(r, c - 1)], 1.0)),
              0.0) for r in range(side) for c in range(side)]
    net.set_street_network(vertex_count, edges, offsets, lons, lats, links)
    net.set_trip_distances([(trip, [555.0 * k for k in range(side)], "crow_fly") for trip in net.trip_ids])
    # Rows clean, columns dirty, every line a gram dirtier hour by hour: many
    # journeys between opposite corners trade time for grams at every
    # departure of the window.
    factors = [(trip, (40.0 if trip.startswith("R") else 120.0) + int(trip.split("_")[1]) // 3600)
               for trip in net.trip_ids]
    last = f"s{side - 1}_{side - 1}"
    near_first, near_last = (0.0002, 0.0001), ((side - 1) * step - 0.0002, (side - 1) * step - 0.0001)

    # Each route long (a four-hour window, or half an hour of slack for the
    # one departure of the access tables) or short, always on McRAPTOR: McTBTR
    # would build its set for a minute and more each time.
    def stops_route(long, router):
        return net.mc_route_between_stops("s0_0", last, "{date}", "06:00:00", factors,
                                          window=4 * 3600 if long else 1800, bucket=1.0, router=router,
                                          geometries=False)

    def points_route(long, router):
        return net.mc_route_between_coordinates(near_first, near_last, "{date}", "06:00:00", factors,
                                                window=4 * 3600 if long else 1800, bucket=1.0,
                                                max_walking_time=600.0, geometries=False, router=router)

    def access_route(long, router):
        return net._mc_route_with_access([("s0_0", 0, 0.0, False)], [(last, 0, 0.0)], "{date}", "06:00:00",
                                         factors, 7, 1.0, slack=1800.0 if long else 0.0, router=router,
                                         geometries=False)

    ROUTES = {"mc_route_between_stops": stops_route, "mc_route_between_coordinates": points_route,
              "_mc_route_with_access": access_route}
    route, router = ROUTES[name], sys.argv[7]
    before = route(False, "raptor")
    print("started", flush=True)
    report_interruption(lambda: route(True, router))
    # The network still answers, and as before.
    print("again", route(False, "raptor") == before != [], flush=True)
    """
).replace("{date}", DATE)


@pytest.fixture(scope="module")
def grid_feed(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("mc_routes") / "grid",
                          stop_grid_feed(SIDE, 5 * 3600, 23 * 3600, 0, STEP))


# (route, router): on one core each runs several seconds uninterrupted
# (McTBTR first builds the day's set for the call, for a minute and more),
# and is interrupted one second in.
CASES = [
    ("mc_route_between_stops", "raptor"),
    ("mc_route_between_stops", "tbtr"),
    ("mc_route_between_coordinates", "raptor"),
    ("_mc_route_with_access", "raptor"),
]


@pytest.mark.parametrize("name, router", CASES, ids=[f"{name} {router}" for name, router in CASES])
def test_ctrl_c_stops_a_long_multicriteria_route(grid_feed, name, router):
    # Footpaths two grid steps each way.
    args = [str(grid_feed), name, str(SIDE), str(STEP), "1", "2", router]
    first, (word, _), answered, rest = interrupt_child(CHILD, args, 1.0)
    assert first == ["started"]
    assert word == "interrupted"
    assert answered < 1.5
    assert rest == "again True\n"
