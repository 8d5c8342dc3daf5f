"""Hostile and careless input: every case fails at once with the documented
error, in bounded memory and time. Each runs in a capped subprocess (see
capped.py), so a regression fails the test instead of the machine."""

import pytest

from capped import run_capped


def test_huge_sequence_lengths_are_memory_errors(tmp_path):
    lines = run_capped(f"""
        import numpy as np
        from conftest import write_feed_dir
        from feeds import line_feed

        class Claims:
            # A sequence whose __len__ claims far more than it holds.
            def __init__(self, length, item):
                self.length, self.item = length, item
            def __len__(self):
                return self.length
            def __getitem__(self, i):
                if i >= self.length:
                    raise IndexError(i)
                return self.item

        net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir({str(tmp_path / "f")!r}, line_feed()))])
        date, clock = "2024-05-06", "08:00:00"
        empty_arrays = [np.zeros(0, np.uint32)] * 3 + [np.zeros(0)]
        for length in (2**31, 2**40, 2**62):
            for call in (
                lambda: _tarnio.TransportNetwork.from_gtfs(Claims(length, "x")),
                lambda: net.travel_time_matrix(Claims(length, "S1"), date, clock),
                lambda: net.travel_time_matrix(["S1"], date, Claims(length, clock)),
                lambda: net.set_transfers(Claims(length, ("S1", "S2", 60, 1.0))),
                lambda: net.travel_time_percentiles(["S1"], date, clock, 600, Claims(length, 50.0)),
                lambda: net.set_transfer_arrays(Claims(length, "S1"), *empty_arrays),
            ):
                print(outcome(call)[:100])
    """)
    assert len(lines) == 18
    assert {line.split(":")[0] for line in lines} <= {"MemoryError", "OverflowError"}, lines
