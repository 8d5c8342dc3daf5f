"""tarnio: public-transport routing and accessibility."""

from . import _tarnio
from ._tarnio import *  # noqa: F401,F403
from ._tarnio import __version__  # noqa: F401
