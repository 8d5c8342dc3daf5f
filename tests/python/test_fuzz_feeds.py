"""A few hundred seeded mutations of the tiny test feeds: every build must
give a network or a ValueError, never another error, a crash or a hang.
The builds run in capped subprocesses (see capped.py), so a crash or a
runaway allocation fails the test and names the case."""

from concurrent.futures import ThreadPoolExecutor

from capped import run_capped

CASES = 320
BATCHES = 4


def run_batch(seeds, folder):
    return run_capped(f"""
        import pathlib
        from fuzz_feeds import mutated_case
        for seed in {list(seeds)!r}:
            files, archive, done = mutated_case(seed)
            target = pathlib.Path({str(folder)!r}) / str(seed)
            if archive is None:
                target.mkdir()
                for name, data in files.items():
                    (target / name).write_bytes(data)
            else:
                target = target.with_suffix(".zip")
                target.write_bytes(archive)
            # Flushed first, so that a crash leaves the case that caused it.
            print(f"{{seed}} [{{done}}]", flush=True)
            result = outcome(lambda: _tarnio.TransportNetwork.from_gtfs([str(target)]))
            print(f"{{seed}} {{result.split(':')[0]}} {{result}}", flush=True)
    """, timeout=240)


def test_mutated_feeds_build_or_raise_value_error(tmp_path):
    seeds = [range(k, CASES, BATCHES) for k in range(BATCHES)]
    with ThreadPoolExecutor(BATCHES) as pool:
        batches = list(pool.map(run_batch, seeds, [tmp_path] * BATCHES))
    outcomes = [line for lines in batches for line in lines[1::2]]
    assert len(outcomes) == CASES
    unexpected = [line for line in outcomes if line.split()[1] not in ("ok", "ValueError")]
    assert not unexpected, unexpected
    kinds = {line.split()[1] for line in outcomes}
    assert kinds == {"ok", "ValueError"}, "the mutations should give both outcomes"
