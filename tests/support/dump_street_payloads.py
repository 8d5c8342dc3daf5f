"""Writes the walking street payloads of the real extracts as flat
little-endian files, for the C++ street integration test and the street
benchmark:

    python tests/support/dump_street_payloads.py OUT_DIR

For each extract it writes OUT_DIR/<name>/: meta.txt ("vertex_count
stop_count"), edge_from.u32, edge_to.u32, edge_length.f64,
coordinate_offsets.u32, longitudes.f64, latitudes.f64, link_stop.u32 (the
stop's index in the network's stop order), link_edge.u32,
link_fraction.f64 and link_connector.f64. Extracts whose data is missing are
left out; without osmium nothing is written.
"""

import sys
import warnings
from pathlib import Path

import numpy as np

DATA = Path(__file__).resolve().parents[2].parent / "shared" / "data"
EXTRACTS = {
    "porto-alegre": (["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip"], "porto-alegre/poa_osm.pbf"),
    "sao-paulo": (["sao-paulo/spo_gtfs.zip"], "sao-paulo/spo_osm.pbf"),
}


def dump(out: Path, name: str, feeds, pbf) -> None:
    import tarnio
    from tarnio.streets import walking_streets

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        network = tarnio.TransportNetwork.from_gtfs([str(DATA / f) for f in feeds])
    payload = walking_streets(DATA / pbf, network)
    stop_index = {stop_id: i for i, (stop_id, _, _) in enumerate(network.stops)}
    folder = out / name
    folder.mkdir(parents=True, exist_ok=True)
    links = payload["stop_links"]
    arrays = {
        "edge_from.u32": payload["edges"]["from"].astype("<u4"),
        "edge_to.u32": payload["edges"]["to"].astype("<u4"),
        "edge_length.f64": payload["edges"]["length"].astype("<f8"),
        "coordinate_offsets.u32": payload["coordinate_offsets"].astype("<u4"),
        "longitudes.f64": payload["longitudes"].astype("<f8"),
        "latitudes.f64": payload["latitudes"].astype("<f8"),
        "link_stop.u32": np.array([stop_index[s] for s in links["stop_id"]], dtype="<u4"),
        "link_edge.u32": links["edge"].astype("<u4"),
        "link_fraction.f64": links["fraction"].astype("<f8"),
        "link_connector.f64": links["connector"].astype("<f8"),
    }
    for file, values in arrays.items():
        values.tofile(folder / file)
    (folder / "meta.txt").write_text(f"{payload['vertex_count']} {network.stop_count}\n")


def main() -> int:
    out = Path(sys.argv[1])
    try:
        import osmium  # noqa: F401
    except ImportError:
        print("osmium is not installed: no street payloads written")
        return 0
    for name, (feeds, pbf) in EXTRACTS.items():
        if all((DATA / f).exists() for f in [*feeds, pbf]):
            dump(out, name, feeds, pbf)
    return 0


if __name__ == "__main__":
    sys.exit(main())
