"""Ctrl-C on Porto Alegre, with the walking streets, footpaths walked within
600 s and a bicycle street network: a multicriteria route over a window of
four hours between two hexagon centroids, and the bicycle transfer sets
(rental and carried) of a two-hour budget, each some seven million edges,
interrupted in their last seconds, where they fold and store the edges.
KeyboardInterrupt arrives within about a second, the installed sets stay as
they were, and a later call answers as before. Skips without ../shared/data
or osmium."""

import csv
import pickle
import textwrap

import pytest

from conftest import shared_data
from interrupting import interrupt_child_rounds
from poa_fares import porto_alegre_network

CHILD = textwrap.dedent(
    """
    import pickle, signal, sys, time, warnings
    from tarnio import TransportNetwork
    from interrupting import report_interruption

    signal.signal(signal.SIGINT, signal.default_int_handler)
    name, rounds = sys.argv[2], int(sys.argv[3])
    with open(sys.argv[1], "rb") as file:
        inputs = pickle.load(file)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs(inputs["feeds"])
    net.set_street_network(*inputs["walking"])
    net.set_transfers(inputs["footpaths"])
    net.set_trip_distances(inputs["distances"])

    if name == "mc_route_between_coordinates":
        factors = [(trip, 90.0) for trip in net.trip_ids]
        origin, destination = inputs["centroids"]

        def route(window):
            return net.mc_route_between_coordinates(origin, destination, "2019-05-13", "12:00:00", factors,
                                                    window=window, bucket=1.0, max_walking_time=1800.0,
                                                    geometries=False)

        before = route(600)
        print("started", flush=True)
        report_interruption(lambda: route(4 * 3600))
        print("again", route(600) == before != [], flush=True)
    else:
        net.set_multimodal_streets(**inputs["multimodal"])
        install = getattr(net, name)
        net._compute_mode_transfers("bicycle", 60.0)
        net._compute_carriage_transfers("bicycle", 60.0)
        # The call twice through, to aim the signals at its last seconds.
        runs = []
        for _ in range(2):
            start = time.monotonic()
            counts = install("bicycle", 7200.0)
            runs.append(time.monotonic() - start)
            install("bicycle", 60.0)

        def state():
            return net._mode_transfer_binding, net._carriage_transfer_binding, net._transfers_generation

        def until_interrupted(before):
            # A run faster than the measured ones would end before the
            # signal, which would then hit whatever came next: the next run
            # takes it instead, and the state to keep is the last run's.
            while True:
                before[0] = state()
                install("bicycle", 7200.0)

        kept = []
        for _ in range(rounds):
            before = [None]
            print("started", min(runs), flush=True)
            report_interruption(lambda: until_interrupted(before))
            kept.append(state() == before[0])
        print("unchanged" if all(kept) else f"changed {kept}", flush=True)
        print("again", install("bicycle", 7200.0) == counts, flush=True)
    """
)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """The network's inputs, built once from the extract and pickled for the
    children."""
    pytest.importorskip("osmium")
    from tarnio.streets import multimodal_streets, walking_footpaths, walking_streets
    from test_walking_integration import install_args
    from trip_geometry import crow_fly_distances

    net, feeds = porto_alegre_network()
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    walking = install_args(walking_streets(pbf, net))
    net.set_street_network(*walking)
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as file:
        centroids = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    multimodal = multimodal_streets(pbf, ["walk", "bicycle"])
    path = tmp_path_factory.mktemp("poa_interrupts") / "inputs.pickle"
    path.write_bytes(pickle.dumps({"feeds": feeds, "walking": walking, "footpaths": walking_footpaths(net, 600.0),
                                   "distances": crow_fly_distances(net, feeds), "multimodal": multimodal,
                                   "centroids": (centroids[0], centroids[900])}))
    return path


def into_the_run(share):
    """Where to aim: `share` of the faster measured run, announced by the
    child."""
    return lambda words: share * float(words[1])


# (call, delays of its rounds, the rest of the output). An install spends
# its first half or more in the street searches, then folds the edges and
# builds the stored set; the shares stop short of the end whatever the
# machine's load does to the next run.
CASES = [
    ("mc_route_between_coordinates", [1.25], "again True\n"),
    ("_compute_carriage_transfers", [into_the_run(s) for s in (0.6, 0.7, 0.8)], "unchanged\nagain True\n"),
    ("_compute_mode_transfers", [into_the_run(s) for s in (0.7, 0.8, 0.85)], "unchanged\nagain True\n"),
]


@pytest.mark.parametrize("name, delays, expected", CASES, ids=[case[0] for case in CASES])
def test_ctrl_c_on_porto_alegre(inputs, name, delays, expected):
    rounds, rest = interrupt_child_rounds(CHILD, [str(inputs), name, str(len(delays))], delays, hang=60.0)
    for first, (word, elapsed), answered in rounds:
        assert first[0] == "started"
        assert word == "interrupted", f"the call ran to its end in {elapsed} s"
        assert answered < 1.5
    assert rest == expected
