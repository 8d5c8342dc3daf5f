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

With --multimodal (after OUT_DIR) each folder also gets per-edge attributes
for the directed-search benchmark, from simple tag rules of this script's
own (each edge takes the tags of the way its first segment lies on):
edge_highway.u8 (a class code, 0 for anything unlisted), access_forward.u8
and access_reverse.u8 (bits: 1 walk, 2 bicycle, 4 e-scooter, 8 car,
16 wheelchair), speed_forward.f32 and speed_reverse.f32 (car km/h from
maxspeed or the class). Surfaces, smoothness, flags, facilities and junction
codes are left 0.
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


# Highway class codes; the marked classes (2, 4, 6, 8, 10) are the roads
# that carry road markings.
HIGHWAY_CODES = {
    "motorway": 1, "trunk": 2, "trunk_link": 3, "primary": 4, "primary_link": 5, "secondary": 6,
    "secondary_link": 7, "tertiary": 8, "tertiary_link": 9, "unclassified": 10, "residential": 11,
    "living_street": 12, "service": 13, "pedestrian": 14, "track": 15, "road": 16, "footway": 17, "path": 18,
    "cycleway": 19, "bridleway": 20, "steps": 21, "corridor": 22,
}
# Car km/h by highway when a way has no usable maxspeed.
DEFAULT_KMPH = {
    "motorway": 90.0, "trunk": 80.0, "trunk_link": 50.0, "primary": 60.0, "primary_link": 40.0,
    "secondary": 50.0, "secondary_link": 40.0, "tertiary": 40.0, "tertiary_link": 30.0, "unclassified": 30.0,
    "residential": 30.0, "living_street": 10.0, "service": 20.0, "track": 15.0, "road": 30.0,
}
NO_BIKES = {"footway", "pedestrian", "steps", "corridor"}
WALK, BICYCLE, SCOOTER, CAR, WHEELCHAIR = 1, 2, 4, 8, 16


def _edge_rules(tags):
    """(class code, forward bits, reverse bits, car km/h) of a way's tags."""
    highway = tags.get("highway", "")
    both = WALK | (0 if highway == "steps" else WHEELCHAIR)
    if highway not in NO_BIKES or tags.get("bicycle") in ("yes", "designated"):
        both |= BICYCLE | SCOOTER
    car = highway in DEFAULT_KMPH and tags.get("motor_vehicle") not in ("no", "private") and \
        tags.get("access") not in ("no", "private")
    forward = reverse = both | (CAR if car else 0)
    oneway = tags.get("oneway", "")
    if oneway in ("yes", "true", "1") or highway in ("motorway", "trunk_link") or tags.get("junction") == "roundabout":
        reverse &= ~(CAR | (0 if tags.get("oneway:bicycle") == "no" else BICYCLE | SCOOTER))
    elif oneway == "-1":
        forward &= ~(CAR | BICYCLE | SCOOTER)
    kmph = DEFAULT_KMPH.get(highway, 10.0)
    try:
        kmph = max(float(tags.get("maxspeed", "").split()[0]), 5.0)
    except (ValueError, IndexError):
        pass
    return HIGHWAY_CODES.get(highway, 0), forward, reverse, kmph


def dump_multimodal(out: Path, name: str, pbf) -> None:
    """Per-edge attributes of a dumped payload, matched to ways by the
    edge's first segment."""
    import osmium

    folder = out / name
    offsets = np.fromfile(folder / "coordinate_offsets.u32", dtype="<u4")
    lons = np.fromfile(folder / "longitudes.f64", dtype="<f8")
    lats = np.fromfile(folder / "latitudes.f64", dtype="<f8")
    rules = {}
    processor = osmium.FileProcessor(str(DATA / pbf), osmium.osm.NODE | osmium.osm.WAY).with_locations()
    for way in processor:
        if not way.is_way() or "highway" not in way.tags:
            continue
        tags = {k: way.tags.get(k) for k in ("highway", "bicycle", "motor_vehicle", "access", "oneway",
                                             "oneway:bicycle", "junction", "maxspeed") if k in way.tags}
        rule = _edge_rules(tags)
        points = [(n.location.lon, n.location.lat) for n in way.nodes if n.location.valid()]
        for a, b in zip(points, points[1:]):
            rules.setdefault((a, b), rule)
    edges = len(offsets) - 1
    highway = np.zeros(edges, dtype="u1")
    forward = np.full(edges, WALK | WHEELCHAIR, dtype="u1")
    reverse = np.full(edges, WALK | WHEELCHAIR, dtype="u1")
    speed_forward = np.full(edges, 10.0, dtype="<f4")
    speed_reverse = np.full(edges, 10.0, dtype="<f4")
    for e in range(edges):
        k = int(offsets[e])
        key = ((float(lons[k]), float(lats[k])), (float(lons[k + 1]), float(lats[k + 1])))
        rule = rules.get(key)
        if rule is None:
            continue
        highway[e], forward[e], reverse[e], kmph = rule
        speed_forward[e] = speed_reverse[e] = kmph
    for file, values in {
        "edge_highway.u8": highway,
        "access_forward.u8": forward,
        "access_reverse.u8": reverse,
        "speed_forward.f32": speed_forward,
        "speed_reverse.f32": speed_reverse,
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
