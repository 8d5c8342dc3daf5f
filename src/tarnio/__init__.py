"""tarnio: public-transport routing and accessibility.

The compiled core, tarnio._tarnio, provides the classes and functions listed
in __all__; the package re-exports them.
"""

from . import _tarnio
from ._tarnio import *  # noqa: F401,F403
from ._tarnio import __version__  # noqa: F401
from . import streets  # noqa: F401  (OpenStreetMap street payloads; osmium is loaded on use)
from ._logging import route_records_to_logging

# Log records go to Python's logging until the caller installs a dispatch.
route_records_to_logging()
del route_records_to_logging

__all__ = [
    "TransportNetwork",
    "StreetNetwork",
    "aggregate_opportunity_sums",
    "aggregate_opportunity_sums_f64",
    "aggregate_nearest",
    "aggregate_nearest_f64",
    "street_footpaths",
    "set_log_level",
    "install_log_dispatch",
    "STREET_MAX_SEGMENT_METERS",
    "STREET_DISTANCE_PROVENANCE",
]
