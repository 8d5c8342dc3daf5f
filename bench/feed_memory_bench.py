"""Peak memory of reading feeds that ask for a lot of it, each case built by
TransportNetwork.from_gtfs in a child process of its own, whose high-water
mark of resident memory (VmHWM) is printed with the call's outcome:

- entry: a ZIP archive whose stop_times.txt inflates to 1 GiB of valid rows
  from a few MB;
- frequencies: three copies of one feed whose single frequencies.txt row
  expands a two-stop template into 2,800,000 runs (5.6 M stop times, well
  within the feed's own budget; 8.4 M trips over the three).

    python3 bench/feed_memory_bench.py [case ...] [--work DIR] [--cap GiB]

The feeds are written once into DIR (default: a folder under the system's
temporary directory) and reused. --cap puts an address-space limit on each
child, as a guard for a shared machine; the read budget follows that limit,
so say it with the figures.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import zipfile

AGENCY = "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://a,America/Sao_Paulo\n"
STOPS = "stop_id,stop_name,stop_lat,stop_lon\nS1,Stop 1,-30.0,-51.0\nS2,Stop 2,-29.99,-50.99\n"
ROUTES = "route_id,agency_id,route_short_name,route_type\nR1,A,1,3\n"
TRIPS = "route_id,service_id,trip_id\nR1,WD,T1\n"
CALENDAR = ("service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "WD,1,1,1,1,1,0,0,20240101,20241231\n")
STOP_TIMES_HEADER = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
TEMPLATE = STOP_TIMES_HEADER + "T1,08:00:00,08:00:00,S1,1\nT1,08:05:00,08:05:00,S2,2\n"

ENTRY_BYTES = 1 << 30
RUNS_PER_FEED = 2_800_000


def plain_files():
    return {"agency.txt": AGENCY, "stops.txt": STOPS, "routes.txt": ROUTES, "trips.txt": TRIPS,
            "calendar.txt": CALENDAR}


def entry_feed(work):
    """An archive whose stop_times.txt inflates to ENTRY_BYTES of rows of T1."""
    archive = work / "inflating_entry.zip"
    if archive.exists():
        return [str(archive)]
    partial = archive.with_suffix(".partial")
    row = b"T1,08:00:00,08:00:00,S1,1\n"
    block = row * ((1 << 20) // len(row))
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
        for name, text in plain_files().items():
            zf.writestr(name, text)
        with zf.open("stop_times.txt", "w", force_zip64=True) as out:
            written = out.write(STOP_TIMES_HEADER.encode())
            while written + len(block) <= ENTRY_BYTES:
                written += out.write(block)
            out.write(row * ((ENTRY_BYTES - written) // len(row)))
    partial.rename(archive)
    return [str(archive)]


def frequency_feeds(work):
    """Three folders holding the same frequency feed."""
    folder = work / "frequency_feed"
    if not folder.exists():
        folder.mkdir()
        files = plain_files()
        files["stop_times.txt"] = TEMPLATE
        files["frequencies.txt"] = (f"trip_id,start_time,end_time,headway_secs\n"
                                    f"T1,00:00:00,{RUNS_PER_FEED // 3600}:{RUNS_PER_FEED % 3600 // 60:02d}:"
                                    f"{RUNS_PER_FEED % 60:02d},1\n")
        for name, text in files.items():
            (folder / name).write_text(text)
    return [str(folder)] * 3


CASES = {"entry": entry_feed, "frequencies": frequency_feeds}

CHILD = """
import resource, sys, warnings
if {cap}:
    resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
warnings.simplefilter("ignore")
import tarnio

def peak_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024

try:
    net = tarnio.TransportNetwork.from_gtfs({paths!r})
    outcome = f"built: {{net.trip_count}} trips"
except Exception as error:
    outcome = f"{{type(error).__name__}}: {{str(error)[:160]}}"
print(f"{{peak_mib():8.0f}} MiB  {{outcome}}")
"""


def run_case(name, paths, cap_bytes):
    script = textwrap.dedent(CHILD.format(cap=cap_bytes, paths=paths))
    command = [sys.executable, *subprocess._args_from_interpreter_flags(), "-c", script]
    done = subprocess.run(command, capture_output=True, text=True)
    report = done.stdout.strip() or f"exit {done.returncode}: {done.stderr.strip()[-300:]}"
    print(f"{name:<12} peak {report}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cases", nargs="*", help=f"of {', '.join(CASES)} (default: all)")
    parser.add_argument("--work", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir()) / "tarnio_feed_memory_bench")
    parser.add_argument("--cap", type=float, default=0.0, help="address-space limit per child, GiB (0: none)")
    args = parser.parse_args()
    unknown = set(args.cases) - set(CASES)
    if unknown:
        parser.error(f"unknown case(s): {', '.join(sorted(unknown))}")
    args.work.mkdir(parents=True, exist_ok=True)
    cap_bytes = int(args.cap * (1 << 30))
    for name in args.cases or list(CASES):
        run_case(name, CASES[name](args.work), cap_bytes)


if __name__ == "__main__":
    main()
