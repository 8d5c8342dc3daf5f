"""The package's own log dispatch: records of the compiled core go to
Python's `logging`, on the logger named by the record's target ("tarnio.build",
"tarnio.matrix", ...), until the caller installs a dispatch of their own with
`tarnio.install_log_dispatch`.

The bridge is armed at INFO, so `logging.basicConfig(level=logging.INFO)`
shows progress and phases; `tarnio.set_log_level(logging.DEBUG)` lets debug
records through as well. The phase, elapsed seconds and progress of a record
travel as the `tarnio_phase`, `tarnio_elapsed` and `tarnio_progress`
attributes of the `logging.LogRecord`.
"""

from __future__ import annotations

import logging

from . import _tarnio


def to_logging(target, level, message, phase, elapsed, progress):
    logger = logging.getLogger(target)
    if logger.isEnabledFor(level):
        logger.log(level, message,
                   extra={"tarnio_phase": phase, "tarnio_elapsed": elapsed, "tarnio_progress": progress})


def route_records_to_logging():
    # As a library should: nothing is printed until the application
    # configures logging (build warnings also reach `warnings`).
    logging.getLogger("tarnio").addHandler(logging.NullHandler())
    _tarnio._install_default_log_dispatch(to_logging, logging.INFO)
