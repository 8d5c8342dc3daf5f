"""A first look at tarnio: the version and the worker pool it runs on."""

import tarnio

print(f"tarnio {tarnio.__version__}")
print(f"worker pool width: {tarnio._tarnio._probe_workers()}")
