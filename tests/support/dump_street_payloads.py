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

With --multimodal (after OUT_DIR) each folder also gets the union payload
of tarnio.streets.multimodal_streets (every mode) in <name>/multimodal/:
the same core files (meta.txt with a stop count of 0, empty link files), the
per-edge edge_highway.u8, edge_surface.u8, edge_smoothness.u8,
edge_flags.u16, access_forward.u8, access_reverse.u8, facility_forward.u8,
facility_reverse.u8, and the car arrays speed_forward.f32,
speed_reverse.f32, junction_forward.u8, junction_reverse.u8. The walking
folder itself gets that payload's edge_highway.u8, access_forward.u8,
access_reverse.u8 (bits: 1 walk, 2 bicycle, 4 e-scooter, 8 car,
16 wheelchair), speed_forward.f32 and speed_reverse.f32 laid onto its own
edges (each edge takes the union edge its first segment lies on), for the
directed-search benchmark against the walking searches.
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


MULTIMODAL_MODES = ["walk", "bicycle", "e_scooter", "car", "wheelchair"]


def dump_multimodal(out: Path, name: str, pbf) -> None:
    """The union payload of tarnio.streets.multimodal_streets in
    OUT_DIR/<name>/multimodal/, and its per-edge attributes laid onto the
    walking payload's edges (matched by the edge's first segment)."""
    from tarnio.streets import multimodal_streets

    payload = multimodal_streets(DATA / pbf, MULTIMODAL_MODES)
    speeds_forward, speeds_reverse, junctions_forward, junctions_reverse = payload["car_attributes"]
    union = out / name / "multimodal"
    union.mkdir(parents=True, exist_ok=True)
    edges = payload["edges"]
    for file, values, dtype in (
        ("edge_from.u32", [e[0] for e in edges], "<u4"),
        ("edge_to.u32", [e[1] for e in edges], "<u4"),
        ("edge_length.f64", [e[2] for e in edges], "<f8"),
        ("coordinate_offsets.u32", payload["coordinate_offsets"], "<u4"),
        ("longitudes.f64", payload["longitudes"], "<f8"),
        ("latitudes.f64", payload["latitudes"], "<f8"),
        ("edge_highway.u8", payload["edge_highway"], "u1"),
        ("edge_surface.u8", payload["edge_surface"], "u1"),
        ("edge_smoothness.u8", payload["edge_smoothness"], "u1"),
        ("edge_flags.u16", payload["edge_flags"], "<u2"),
        ("access_forward.u8", payload["access_forward"], "u1"),
        ("access_reverse.u8", payload["access_reverse"], "u1"),
        ("facility_forward.u8", payload["facility_forward"], "u1"),
        ("facility_reverse.u8", payload["facility_reverse"], "u1"),
        ("speed_forward.f32", speeds_forward, "<f4"),
        ("speed_reverse.f32", speeds_reverse, "<f4"),
        ("junction_forward.u8", junctions_forward, "u1"),
        ("junction_reverse.u8", junctions_reverse, "u1"),
        ("link_stop.u32", [], "<u4"),
        ("link_edge.u32", [], "<u4"),
        ("link_fraction.f64", [], "<f8"),
        ("link_connector.f64", [], "<f8"),
    ):
        np.asarray(values, dtype=dtype).tofile(union / file)
    (union / "meta.txt").write_text(f"{payload['vertex_count']} 0\n")

    # Every segment of a union edge carries that edge's attributes.
    offsets = payload["coordinate_offsets"]
    lons, lats = payload["longitudes"], payload["latitudes"]
    rules = {}
    for e in range(len(edges)):
        rule = (payload["edge_highway"][e], payload["access_forward"][e], payload["access_reverse"][e],
                speeds_forward[e])
        for k in range(offsets[e], offsets[e + 1] - 1):
            rules.setdefault(((lons[k], lats[k]), (lons[k + 1], lats[k + 1])), rule)
    folder = out / name
    walking_offsets = np.fromfile(folder / "coordinate_offsets.u32", dtype="<u4")
    walking_lons = np.fromfile(folder / "longitudes.f64", dtype="<f8")
    walking_lats = np.fromfile(folder / "latitudes.f64", dtype="<f8")
    count = len(walking_offsets) - 1
    highway = np.zeros(count, dtype="u1")
    forward = np.full(count, 1 | 16, dtype="u1")
    reverse = np.full(count, 1 | 16, dtype="u1")
    speeds = np.full(count, 10.0, dtype="<f4")
    for e in range(count):
        k = int(walking_offsets[e])
        key = ((float(walking_lons[k]), float(walking_lats[k])), (float(walking_lons[k + 1]), float(walking_lats[k + 1])))
        rule = rules.get(key)
        if rule is not None:
            highway[e], forward[e], reverse[e], speeds[e] = rule
    for file, values in {
        "edge_highway.u8": highway,
        "access_forward.u8": forward,
        "access_reverse.u8": reverse,
        "speed_forward.f32": speeds,
        "speed_reverse.f32": speeds,
    }.items():
        values.tofile(folder / file)


def main() -> int:
    out = Path(sys.argv[1])
    multimodal = "--multimodal" in sys.argv[2:]
    try:
        import osmium  # noqa: F401
    except ImportError:
        print("osmium is not installed: no street payloads written")
        return 0
    for name, (feeds, pbf) in EXTRACTS.items():
        if all((DATA / f).exists() for f in [*feeds, pbf]):
            dump(out, name, feeds, pbf)
            if multimodal:
                dump_multimodal(out, name, pbf)
    return 0


if __name__ == "__main__":
    sys.exit(main())
