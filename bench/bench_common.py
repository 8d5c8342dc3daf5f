"""What the Python benchmarks share: where the real data lives, the peak
memory of this process, a stopwatch around one call, and the Porto Alegre
network (EPTC buses and Trensurb metro) built from its two feeds."""

import pathlib
import resource
import time
import warnings

import tarnio

DEFAULT_DATA = pathlib.Path(__file__).resolve().parents[2] / "shared" / "data"
PORTO_ALEGRE_FEEDS = ["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip"]


def peak_mib():
    """The peak resident memory of this process so far, in MiB."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def timed(run):
    """(what run() returned, its wall seconds)."""
    started = time.perf_counter()
    result = run()
    return result, time.perf_counter() - started


def porto_alegre_network(data):
    """The network of both Porto Alegre feeds under data (their warnings
    silenced), or None after saying so when a feed is missing."""
    feeds = [data / feed for feed in PORTO_ALEGRE_FEEDS]
    if not all(f.exists() for f in feeds):
        print(f"no Porto Alegre feeds under {data}")
        return None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tarnio.TransportNetwork.from_gtfs([str(f) for f in feeds])
