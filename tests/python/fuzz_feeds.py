"""Seeded mutations of the tiny feeds the tests write: each case is a feed
folder or archive damaged in one of the ways real and hostile feeds are
(byte flips, truncation, broken quoting, invalid UTF-8, huge numbers and
times, duplicate identifiers, damaged archives). The same seed always gives
the same case."""

import io
import random
import zipfile

from feeds import line_feed


def base_feeds():
    """The feeds the mutations start from: a line, a line with frequency
    rows, and two crossing lines with optional files."""
    frequencies = line_feed(stops=("S1", "S2", "S3", "S4"), trips=(("T1", "06:00:00"), ("T2", "07:30:00")))
    frequencies["frequencies.txt"] = (
        "trip_id,start_time,end_time,headway_secs\nT1,06:00:00,09:00:00,600\nT2,07:30:00,07:30:00,60\n")
    crossing = line_feed(stops=("A", "B", "C"), trips=(("R1-1", "07:00:00"), ("R1-2", "07:10:00")))
    crossing["stops.txt"] += "D,\"Stop, D\",0.01,0.01\nP,Parent,0.0,0.0\n"
    crossing["trips.txt"] += "R1,WD,R1-3\n"
    crossing["stop_times.txt"] += "R1-3,08:00:00,08:00:00,D,1\nR1-3,25:10:00,25:10:00,B,2\n"
    crossing["calendar_dates.txt"] = "service_id,date,exception_type\nWD,20240506,2\nWE,20240511,1\n"
    crossing["transfers.txt"] = "from_stop_id,to_stop_id,transfer_type,min_transfer_time\nA,D,2,120\n"
    crossing["feed_info.txt"] = "feed_publisher_name,feed_publisher_url,feed_lang\nX,https://x.org,en\n"
    return [line_feed(), frequencies, crossing]


HUGE_VALUES = [b"99999999999999999999999", b"4294967296", b"-1", b"1e308", b"nan", b"999999:59:59",
               b"4294967295", b"18446744073709551616", b"00:00:-1", b""]


def flip_bytes(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if data:
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    return bytes(data)


def truncate(rng, data):
    return data[:rng.randrange(len(data) + 1)]


def break_quoting(rng, data):
    at = rng.randrange(len(data) + 1)
    return data[:at] + rng.choice([b'"', b'""', b'"\n', b'"a"b', b'\r']) + data[at:]


def invalid_utf8(rng, data):
    at = rng.randrange(len(data) + 1)
    return data[:at] + rng.choice([b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x00"]) + data[at:]


def huge_number(rng, data):
    fields = data.split(b",")
    if len(fields) < 2:
        return data
    fields[rng.randrange(1, len(fields))] = rng.choice(HUGE_VALUES)
    return b",".join(fields)


def duplicate_rows(rng, data):
    lines = data.split(b"\n")
    if len(lines) < 3:
        return data
    row = lines[rng.randrange(1, len(lines) - 1)]
    for _ in range(rng.randint(1, 3)):
        lines.insert(rng.randrange(1, len(lines)), row)
    return b"\n".join(lines)


FILE_MUTATIONS = [flip_bytes, truncate, break_quoting, invalid_utf8, huge_number, duplicate_rows]


def damage_archive(rng, archive):
    """A ZIP archive with flipped bytes, cut short, or with a size field of
    its directory made to claim gigabytes."""
    kind = rng.randrange(3)
    if kind == 0:
        return flip_bytes(rng, archive)
    if kind == 1:
        return truncate(rng, archive)
    central = archive.rfind(b"PK\x01\x02")
    if central < 0:
        return archive
    at = central + 24  # the uncompressed size of the last entry
    return archive[:at] + rng.choice([b"\xff\xff\xff\x7f", b"\x00\x00\x00\x00"]) + archive[at + 4:]


def as_zip(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
    return buffer.getvalue()


def mutated_case(seed):
    """(files as {name: bytes}, whether to write them as an archive, archive
    bytes or None, what was done) for one seed."""
    rng = random.Random(seed)
    files = {name: text.encode() for name, text in rng.choice(base_feeds()).items()}
    done = []
    for _ in range(rng.randint(1, 3)):
        name = rng.choice(sorted(files))
        mutation = rng.choice(FILE_MUTATIONS)
        files[name] = mutation(rng, files[name])
        done.append(f"{mutation.__name__}({name})")
    archive = None
    if rng.random() < 0.4:
        archive = as_zip(files)
        if rng.random() < 0.5:
            archive = damage_archive(rng, archive)
            done.append("damage_archive")
    return files, archive, ", ".join(done)
