"""Types of the compiled core, tarnio._tarnio."""

import os
from collections.abc import Callable, Sequence
from typing import Final, final

import numpy as np
import numpy.typing as npt

# What open() takes as a file name.
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

__version__: Final[str]

STREET_MAX_SEGMENT_METERS: Final[float]
STREET_DISTANCE_PROVENANCE: Final[str]

def aggregate_opportunity_sums(
    matrix: npt.NDArray[np.uint32],
    opportunities: Sequence[float],
    fields: int,
    budgets: Sequence[float],
    decay: str,
    decay_param: float | None,
    workers: int | None = None,
) -> npt.NDArray[np.float64]: ...
def aggregate_opportunity_sums_f64(
    matrix: npt.NDArray[np.float64],
    opportunities: Sequence[float],
    fields: int,
    budgets: Sequence[float],
    decay: str,
    decay_param: float | None,
    workers: int | None = None,
) -> npt.NDArray[np.float64]: ...
def aggregate_nearest(
    matrix: npt.NDArray[np.uint32], k: int, max_cost: float | None = None, workers: int | None = None
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]: ...
def aggregate_nearest_f64(
    matrix: npt.NDArray[np.float64], k: int, max_cost: float | None = None, workers: int | None = None
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]: ...
def set_log_level(level: int) -> None: ...
def install_log_dispatch(
    dispatch: Callable[[str, int, str, str | None, float | None, tuple[str, int, int] | None], object],
) -> None: ...
def _probe_workers(workers: int | None = None) -> int: ...

@final
class TransportNetwork:
    """A routable public-transport network built from GTFS data."""

    @staticmethod
    def from_gtfs(paths: Sequence[_Path]) -> TransportNetwork: ...

    # Catalogue
    @property
    def stops(self) -> list[tuple[str, float | None, float | None]]: ...
    @property
    def trips(self) -> list[tuple[str, str]]: ...
    @property
    def trip_ids(self) -> list[str]: ...
    @property
    def routes(self) -> list[tuple[str, str | None, int]]: ...
    @property
    def stop_count(self) -> int: ...
    @property
    def trip_count(self) -> int: ...
    @property
    def pattern_count(self) -> int: ...
    @property
    def _stop_names(self) -> list[str | None]: ...
    @property
    def _route_names(self) -> list[tuple[str | None, str | None]]: ...
    @property
    def stop_wheelchair_boarding(self) -> list[tuple[str, bool | None]]: ...
    @property
    def trip_wheelchair_accessible(self) -> list[tuple[str, bool | None]]: ...
    def _trip_bikes_allowed(self) -> list[bool | None]: ...
    @property
    def distance_provenance_counts(self) -> dict[str, int]: ...
    def _service_calendar(self) -> tuple[str, str, list[int]] | None: ...
    def _route_geometries(self) -> list[list[tuple[int, list[float], list[float]]]]: ...

    # Footpaths
    def set_transfers(self, footpaths: Sequence[tuple[str, str, int, float]]) -> None: ...
    def set_transfer_arrays(
        self,
        stop_ids: Sequence[str],
        from_index: npt.NDArray[np.uint32],
        to_index: npt.NDArray[np.uint32],
        seconds: npt.NDArray[np.uint32],
        meters: npt.NDArray[np.float64],
    ) -> None: ...
    def _transfer_edges(self) -> list[tuple[str, str, int]]: ...
    @property
    def transfer_count(self) -> int: ...
    @property
    def _transfers_generation(self) -> int: ...

    # Trip distances and leg geometries
    def set_trip_distances(self, distances: Sequence[tuple[str, Sequence[float], str]]) -> None: ...
    def set_leg_geometries(
        self,
        polylines: Sequence[tuple[Sequence[float], Sequence[float], Sequence[float]]],
        trips: Sequence[tuple[str, int, Sequence[float]]],
    ) -> None: ...

    # Accelerators
    def compute_tbtr_transfers(self, date: str) -> None: ...
    @property
    def has_tbtr_transfers(self) -> bool: ...
    @property
    def tbtr_transfer_count(self) -> int | None: ...
    def compute_ultra_shortcuts(
        self,
        walking_speed_kmph: float = 3.6,
        max_transfer_time: float = 1800.0,
        min_departure: int = 0,
        max_departure: int = 4294967294,
    ) -> int: ...
    def compute_mcultra_shortcuts(
        self,
        walking_speed_kmph: float,
        max_transfer_time: float,
        factors: Sequence[tuple[str, float]],
        min_departure: int,
        max_departure: int,
    ) -> int: ...
    @property
    def ultra_shortcut_count(self) -> int | None: ...
    @property
    def mcultra_shortcut_count(self) -> int | None: ...
    @property
    def mcultra_window(self) -> tuple[int, int] | None: ...
    @property
    def _mcultra_factor(self) -> int | None: ...
    def mcultra_active_for(self, factors: Sequence[tuple[str, float]]) -> bool: ...
    def ultra_shortcuts(self) -> list[tuple[str, str, int, float]] | None: ...

    # Artifacts
    def save(self, path: _Path) -> None: ...
    @staticmethod
    def load(path: _Path, mmap: str = "off", verify: bool | None = None) -> TransportNetwork: ...
    def _artifact_checksum(self) -> str: ...
    @property
    def mapped(self) -> bool: ...
    @property
    def _streets_bytes_read(self) -> int: ...

    # Walking street network
    def set_street_network(
        self,
        vertex_count: int,
        edges: Sequence[tuple[int, int, float]],
        coordinate_offsets: Sequence[int],
        longitudes: Sequence[float],
        latitudes: Sequence[float],
        stop_links: Sequence[tuple[str, int, float, float]],
    ) -> None: ...
    def _install_elevations(self, elevations: Sequence[float]) -> None: ...
    def _install_street_attributes(
        self,
        adj_access: Sequence[int],
        adj_facility: Sequence[int],
        edge_highway: Sequence[int],
        edge_surface: Sequence[int],
        edge_smoothness: Sequence[int],
        edge_flags: Sequence[int],
    ) -> None: ...
    def install_walking_hierarchy(self) -> None: ...
    @property
    def has_walking_hierarchy(self) -> bool: ...
    @property
    def _streets_generation(self) -> int: ...
    @property
    def _walking_edge_count(self) -> int: ...
    @property
    def _street_edge_count(self) -> int: ...
    @property
    def _street_coordinate_bounds(self) -> tuple[float, float, float, float] | None: ...
    def _street_descriptor_count(self) -> int | None: ...
    def _street_attribute_shape(self) -> tuple[int, int, int] | None: ...
    def _street_attributes(self) -> tuple[bytes, bytes, bytes, bytes, bytes, list[int]] | None: ...
    def _street_elevations(self) -> list[float] | None: ...
    def _walking_edge_layer(
        self,
    ) -> list[tuple[list[float], list[float], float, int | None, tuple[int, int] | None]]: ...
    def _street_edge_layer(
        self,
    ) -> list[tuple[list[float], list[float], float, int | None, tuple[int, int] | None]]: ...
    def _connector_layer(self) -> list[tuple[str, float, float, float]]: ...

    # Walking access
    def access_stops(
        self,
        lat: float,
        lon: float,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> dict[str, int]: ...
    def _link_walking_stops(
        self,
        points: Sequence[tuple[float, float]],
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> list[list[tuple[str, int, float]] | None]: ...
    def _walk_matrix(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> list[list[tuple[int, float] | None]]: ...

    # Walking legs and edge traces
    def _walk_between(
        self,
        from_latitude: float,
        from_longitude: float,
        to_latitude: float,
        to_longitude: float,
        max_snap_distance: float,
        geometries: bool,
    ) -> tuple[float, float, bytes | None] | None: ...
    def _direct_walk_edges(
        self,
        from_latitude: float,
        from_longitude: float,
        to_latitude: float,
        to_longitude: float,
        max_snap_distance: float,
    ) -> tuple[list[tuple[int, float]], float] | None: ...
    def _coordinate_stop_walk_edges(
        self, latitude: float, longitude: float, stop_index: int, max_snap_distance: float
    ) -> tuple[list[tuple[int, float]], float] | None: ...
    def _transfer_walk_edges(self, from_index: int, to_index: int) -> tuple[list[tuple[int, float]], float] | None: ...

    # Single routes and travel times
    def route_between_stops(
        self,
        from_stop: str,
        to_stop: str,
        date: str,
        departure: str,
        max_transfers: int = 7,
        window: int | None = None,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = True,
        arrive_by: bool = False,
    ) -> list[dict[str, object]]: ...
    def route_between_coordinates(
        self,
        origin: tuple[float, float],
        destination: tuple[float, float],
        date: str,
        departure: str,
        max_transfers: int = 7,
        window: int | None = None,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = True,
        arrive_by: bool = False,
    ) -> list[dict[str, object]]: ...
    def travel_times_from_stop(
        self,
        from_stop: str,
        date: str,
        departure: str,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        arrive_by: bool = False,
    ) -> dict[str, int]: ...
    def travel_times_from_coordinate(
        self,
        origin: tuple[float, float],
        date: str,
        departure: str,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        arrive_by: bool = False,
    ) -> dict[str, int]: ...

    # Travel-time matrices
    def travel_time_matrix(
        self,
        from_stops: Sequence[str],
        date: str,
        departure: str | Sequence[str],
        max_transfers: int = 7,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        workers: int | None = None,
    ) -> npt.NDArray[np.uint32]: ...
    def travel_time_percentiles(
        self,
        from_stops: Sequence[str],
        date: str,
        departure: str,
        window: int,
        percentiles: Sequence[float],
        max_transfers: int = 7,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        workers: int | None = None,
    ) -> npt.NDArray[np.uint32]: ...
    def travel_time_matrix_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str | Sequence[str],
        max_transfers: int = 7,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.uint32]]: ...
    def travel_time_percentiles_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        window: int,
        percentiles: Sequence[float],
        max_transfers: int = 7,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.uint32]]: ...
    def _arrive_by_time_matrix(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        deadline: str,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        workers: int | None = None,
    ) -> npt.NDArray[np.uint32]: ...
    def _arrive_by_time_percentiles(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        arrival: str,
        window: int,
        percentiles: Sequence[float],
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        workers: int | None = None,
    ) -> npt.NDArray[np.uint32]: ...
    def _arrive_by_time_matrix_with_access(
        self,
        access_rows: Sequence[Sequence[tuple[str, int]]],
        egress_rows: Sequence[Sequence[tuple[str, int]]],
        date: str,
        deadline: str,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.uint32]]: ...
    def _arrive_by_time_matrix_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        deadline: str,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.uint32]]: ...
    def _arrive_by_time_percentiles_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        arrival: str,
        window: int,
        percentiles: Sequence[float],
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.uint32]]: ...

@final
class StreetNetwork:
    """A routable street network built from an OpenStreetMap extract."""
