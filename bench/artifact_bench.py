"""Artifact benchmark on the Porto Alegre network (both feeds, the walking
graph from poa_osm.pbf with synthetic attributes and elevations, the walking
hierarchy, walking footpaths and a cached TBTR set): the build from its
inputs against save, the file size, owned and mapped loads with the default
verify and with verify=True, both identity digests, and the peak memory of
a save and of each load, each measured in a fresh process.

    python3 bench/artifact_bench.py [data folder]
"""

import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import warnings

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS, peak_mib, timed

# A measuring child is told the data folder after its mode and path.
DATA = pathlib.Path(sys.argv[-1] if sys.argv[1:2] == ["--child"] else sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
DATE = "2019-05-13"


def build():
    from tarnio._tarnio import TransportNetwork
    from tarnio.streets import walking_footpaths, walking_streets

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(DATA / f) for f in PORTO_ALEGRE_FEEDS])
    p = walking_streets(DATA / "porto-alegre" / "poa_osm.pbf", net)
    net.set_street_network(p["vertex_count"], p["edges"].tolist(), p["coordinate_offsets"].tolist(),
                           p["longitudes"].tolist(), p["latitudes"].tolist(), p["stop_links"].tolist())
    slots, edges, coordinates = net._street_attribute_shape()
    rng = random.Random(3)
    net._install_street_attributes([rng.randrange(4) for _ in range(slots)], [0] * slots,
                                   [rng.randrange(5) for _ in range(edges)], [0] * edges, [0] * edges, [1] * edges)
    net._install_elevations([rng.uniform(0.0, 300.0) for _ in range(coordinates)])
    net.install_walking_hierarchy()
    net.set_transfers(walking_footpaths(net, max_walking_time=300.0))
    net.compute_tbtr_transfers(DATE)
    return net


def child(mode, path):
    """One measured step in this fresh process; prints a JSON result."""
    from tarnio._tarnio import TransportNetwork

    before = peak_mib()
    if mode == "save":
        net, build_seconds = timed(build)
        built_peak = peak_mib()
        _, seconds = timed(lambda: net.save(path))
        _, content = timed(net._artifact_checksum)
        print(json.dumps({"build_s": build_seconds, "save_s": seconds, "content_digest_s": content,
                          "save_extra_mib": peak_mib() - built_peak}))
        return
    mmap, verify = mode.split(":")
    verify = {"none": None, "true": True}[verify]
    net, seconds = timed(lambda: TransportNetwork.load(path, mmap=mmap, verify=verify))
    _, digest = timed(net._artifact_checksum)
    print(json.dumps({"load_s": seconds, "file_digest_s": digest, "load_peak_mib": peak_mib() - before,
                      "mapped": net.mapped, "streets_bytes_read": net._streets_bytes_read}))


def run(mode, path):
    out = subprocess.run([sys.executable, __file__, "--child", mode, path, str(DATA)], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    if not (DATA / "porto-alegre" / "poa_osm.pbf").exists():
        print(f"no data at {DATA}; skipped")
        return
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "poa.tarnio")
    saved = run("save", path)
    print(f"build from inputs {saved['build_s']:.2f} s; save {saved['save_s']:.3f} s "
          f"(+{saved['save_extra_mib']:.0f} MiB over the built network); content digest {saved['content_digest_s']:.3f} s")
    print(f"file size {os.path.getsize(path) / 2**20:.1f} MiB")
    for mode in ("off:none", "off:true", "auto:none", "auto:true"):
        r = run(mode, path)
        print(f"load mmap={mode.split(':')[0]} verify={mode.split(':')[1]}: {r['load_s']:.3f} s, "
              f"peak +{r['load_peak_mib']:.0f} MiB, mapped {r['mapped']}, street bytes read {r['streets_bytes_read']}; "
              f"file digest {r['file_digest_s']:.3f} s")
    os.remove(path)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3])
    else:
        main()
