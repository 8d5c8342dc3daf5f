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
) -> npt.NDArray[np.float64]:
    """Decay-weighted opportunity sums over an already computed time matrix (uint32 cost cells, 4294967295 = unreached), row-major [origin][budget * fields].

    Every resolution path that produces a cost matrix is served by this one function, so the weight formulas exist once.

    For a reached cost v under a budget G, decay gives the weight and where counting stops (decay_param in the matrix's unit): "step" (decay_param None) 1 while v <= G; "linear" (the width) min(1, max(0, (G - v) / width + 0.5)) while v <= G + width / 2, 0.5 at G; "linear_cutoff" (None) 1 - v / G while v <= G; "exponential" (the half-life) exp(-ln 2 * v / half_life) while v <= G; "logistic" (the scale) 1 / (1 + exp((v - G) / scale)) while v <= G, 0.5 at G.
    """
    ...
def aggregate_opportunity_sums_f64(
    matrix: npt.NDArray[np.float64],
    opportunities: Sequence[float],
    fields: int,
    budgets: Sequence[float],
    decay: str,
    decay_param: float | None,
    workers: int | None = None,
) -> npt.NDArray[np.float64]:
    """Float twin of aggregate_opportunity_sums for cost axes whose cells are doubles (grams CO2e, currency units, metres); a non-finite cell is unreached."""
    ...
def aggregate_nearest(
    matrix: npt.NDArray[np.uint32], k: int, max_cost: float | None = None, workers: int | None = None
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    """The k nearest destinations per origin over an already computed time matrix (uint32 cost cells, 4294967295 = unreached) within the max_cost horizon.

    Returns padded [origin, rank] twins: destination column indices (-1 = absent rank) and costs (NaN = absent); ties break deterministically by (cost, column index).
    """
    ...
def aggregate_nearest_f64(
    matrix: npt.NDArray[np.float64], k: int, max_cost: float | None = None, workers: int | None = None
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    """Float twin of aggregate_nearest for cost axes whose cells are doubles (grams CO2e, currency units, metres); a non-finite cell is unreached."""
    ...
def street_footpaths(
    vertex_count: int,
    edges: Sequence[tuple[int, int, float]],
    coordinate_offsets: Sequence[int],
    longitudes: Sequence[float],
    latitudes: Sequence[float],
    stop_links: Sequence[tuple[int, int, float, float]],
    walking_speed: float,
    max_seconds: float,
) -> tuple[npt.NDArray[np.uint32], npt.NDArray[np.uint32], npt.NDArray[np.uint32], npt.NDArray[np.float64]]:
    """Stop-to-stop walking footpaths over a walking street payload, as (from, to, seconds, meters) arrays (uint32, uint32, uint32, float64).

    `stop_links` lists (position, edge, fraction, connector_m): position names the stop in the caller's own list, and the result uses those positions. walking_speed is in metres per second and max_seconds is the walking-time cutoff. Seconds round up, metres are the exact street-path length, self-walks are dropped and the footpaths come sorted by (from, to).
    """
    ...
def set_log_level(level: int) -> None:
    """Arm the logging bridge: records at `level` and above are delivered to the dispatch."""
    ...
def install_log_dispatch(
    dispatch: Callable[[str, int, str, str | None, float | None, tuple[str, int, int] | None], object],
) -> None:
    """Register the Python callable that log records are delivered through; the first registration wins."""
    ...
def _install_default_log_dispatch(
    dispatch: Callable[[str, int, str, str | None, float | None, tuple[str, int, int] | None], object],
    level: int,
) -> None:
    """Register the package's own dispatch, used until a caller registers one with install_log_dispatch, and arm the bridge at `level` unless a level was set; the first registration wins. A caller's own dispatch starts with the bridge silent again."""
    ...
def _probe_workers(workers: int | None = None) -> int:
    """The worker-pool width that a batched call with this `workers` argument runs at."""
    ...

@final
class TransportNetwork:
    """A routable public-transport network built from GTFS data."""

    @staticmethod
    def from_gtfs(paths: Sequence[_Path]) -> TransportNetwork:
        """Build a network from one or several GTFS zip archives.

        Each path is a GTFS directory or ZIP archive. With several feeds, a stop_id that occurs in more than one feed must be qualified as "<feed_index>:<stop_id>", feeds numbered in input order from 0.
        """
        ...

    # Catalogue
    @property
    def stops(self) -> list[tuple[str, float | None, float | None]]:
        """Stops as (stop_id, latitude or None, longitude or None), in stop order."""
        ...
    @property
    def trips(self) -> list[tuple[str, str]]:
        """Routable trips as (trip_id, route_id), one per public trip id."""
        ...
    @property
    def trip_ids(self) -> list[str]:
        """The public identifiers of the network's routable trips."""
        ...
    @property
    def routes(self) -> list[tuple[str, str | None, int]]:
        """Routes as (route_id, agency_id or None, route_type), in feed order."""
        ...
    @property
    def stop_count(self) -> int:
        """Number of stops in the network."""
        ...
    @property
    def trip_count(self) -> int:
        """Number of trips in the network."""
        ...
    @property
    def pattern_count(self) -> int:
        """Number of stop-sequence patterns in the network."""
        ...
    @property
    def _day_timetable_cache(self) -> tuple[int, int]:
        """(day timetables, bytes) that single queries have laid out and kept."""
        ...
    @property
    def _tbtr_day_cache(self) -> tuple[int, int, int]:
        """(engine layouts, same-stop transfer sets, bytes) that TBTR queries and matrices have laid out and kept beside the day timetables."""
        ...
    @property
    def _stop_names(self) -> list[str | None]:
        """The stop_name of each stop (None where absent), in stop order."""
        ...
    @property
    def _route_names(self) -> list[tuple[str | None, str | None]]:
        """(route_short_name, route_long_name) of each route."""
        ...
    @property
    def stop_wheelchair_boarding(self) -> list[tuple[str, bool | None]]:
        """(stop_id, True / False / None) per stop: whether boarding is wheelchair accessible."""
        ...
    @property
    def trip_wheelchair_accessible(self) -> list[tuple[str, bool | None]]:
        """(trip_id, True / False / None) per feed trip: whether it is wheelchair accessible."""
        ...
    def _trip_bikes_allowed(self) -> list[bool | None]:
        """bikes_allowed (True / False / None) per routable trip."""
        ...
    @property
    def distance_provenance_counts(self) -> dict[str, int]:
        """Routable trips per distance provenance tier; empty without trip distances."""
        ...
    def _service_calendar(self) -> tuple[str, str, list[int]] | None:
        """(first date, last date, trips per day) over the days with scheduled trips, or None."""
        ...
    def _route_geometries(self) -> list[list[tuple[int, list[float], list[float]]]]:
        """Per route, its geometry components as (mask, longitudes, latitudes)."""
        ...

    # Footpaths
    def set_transfers(self, footpaths: Sequence[tuple[str, str, int, float]]) -> None:
        """Install stop-to-stop footpaths given as (from_stop, to_stop, seconds, meters) tuples, replacing the installed ones.

        The edge set must be transitively closed: routing relaxes one footpath hop per round. Of several edges between the same two stops the fastest is kept.
        """
        ...
    def set_transfer_arrays(
        self,
        stop_ids: Sequence[str],
        from_index: npt.NDArray[np.uint32],
        to_index: npt.NDArray[np.uint32],
        seconds: npt.NDArray[np.uint32],
        meters: npt.NDArray[np.float64],
    ) -> None:
        """Install footpaths given as flat arrays: from_index, to_index (uint32 positions in stop_ids), seconds (uint32) and meters (float64), replacing the installed ones.

        The edge set must be transitively closed: routing relaxes one footpath hop per round.
        """
        ...
    def _transfer_edges(self) -> list[tuple[str, str, int]]:
        """The installed footpaths as (from_stop_id, to_stop_id, seconds), by origin stop then target."""
        ...
    @property
    def transfer_count(self) -> int:
        """Number of installed footpath edges."""
        ...
    @property
    def _transfers_generation(self) -> int:
        """Counter raised by every footpath or mode-transfer install."""
        ...

    # Trip distances and leg geometries
    def set_trip_distances(self, distances: Sequence[tuple[str, Sequence[float], str]]) -> None:
        """Install per-trip cumulative travel distances, replacing the installed ones.

        `distances` is a list of (trip_id, cumulative_meters, provenance): one non-decreasing cumulative distance in metres per stop of the trip, and the tier the distances came from, one of "shape_dist", "shape_linref", "osm_relation", "map_matched", "crow_fly". Every routable trip must be covered; rows for trips the network does not route are ignored. Build the payload with tarnio.geometry.trip_distances.
        """
        ...
    def set_leg_geometries(
        self,
        polylines: Sequence[tuple[Sequence[float], Sequence[float], Sequence[float]]],
        trips: Sequence[tuple[str, int, Sequence[float]]],
    ) -> None:
        """Install leg geometries, replacing the installed ones.

        `polylines` is a list of (longitudes, latitudes, measures): coordinates in EPSG:4326 with a non-decreasing measure at every vertex (for example cumulative metres). `trips` is a list of (trip_id, polyline, stop_positions): the index of the polyline the trip runs along and the position of each of its stops in the polyline's measure. Every routable trip must be covered; rows for trips the network does not route are ignored. Build the payload with tarnio.geometry.trip_distances (geometries=True).
        """
        ...

    # Accelerators
    def compute_tbtr_transfers(self, date: str) -> None:
        """Precompute the trip-based (TBTR) transfer set of a service date ("YYYY-MM-DD") and keep it for later queries on that date, replacing any set kept before."""
        ...
    @property
    def has_tbtr_transfers(self) -> bool:
        """Whether a TBTR transfer set is cached."""
        ...
    @property
    def tbtr_transfer_count(self) -> int | None:
        """The number of transfers of the cached TBTR set, or None."""
        ...
    def compute_mctbtr_transfers(self, date: str, factors: Sequence[tuple[str, float]]) -> None:
        """Precompute the multicriteria trip-based (McTBTR) transfer set of a service date ("YYYY-MM-DD") for per-trip emission factors (a list of (trip_id, grams CO2e per passenger-kilometre); trips not listed have none and are not ridden) and keep it, replacing any set kept before. Multicriteria queries on the same date text with the same factors reuse it. Needs trip distances."""
        ...
    @property
    def has_mctbtr_transfers(self) -> bool:
        """Whether a McTBTR transfer set is cached."""
        ...
    @property
    def mctbtr_transfer_count(self) -> int | None:
        """The number of transfers of the cached McTBTR set, or None."""
        ...
    def compute_ultra_shortcuts(
        self,
        walking_speed_kmph: float = 3.6,
        max_transfer_time: float = 1800.0,
        min_departure: int = 0,
        max_departure: int = 4294967294,
    ) -> int:
        """Precompute the ULTRA shortcuts: the walks between rides that fastest journeys need, over the unrestricted stop-to-stop walks of the installed walking street network (each walk at most max_transfer_time seconds at walking_speed_kmph), for source departures between min_departure and max_departure seconds after midnight. The set replaces the one kept before and returns its number of shortcuts. A whole-day set (the default window) is walked, in place of the footpaths, by the door-to-door time queries; a narrower one is kept but never used for routing.

        The set is computed over every trip regardless of the calendar, without the previous day's after-midnight runs: a journey that rides a trip not running on a query's date may suppress a shortcut that date needs.
        """
        ...
    def compute_mcultra_shortcuts(
        self,
        walking_speed_kmph: float,
        max_transfer_time: float,
        factors: Sequence[tuple[str, float]],
        min_departure: int,
        max_departure: int,
    ) -> int:
        """Precompute the McULTRA shortcuts: the walks between rides that journeys optimal in arrival time and emissions need, with emissions priced by factors (a list of (trip_id, grams CO2e per passenger-kilometre); trips not listed, or without a finite factor, are not ridden) over the installed trip distances. Walks and window as for compute_ultra_shortcuts. The set replaces the one kept before and returns its number of shortcuts; emissions queries walk it only when it covers the whole day and their factors are the same, bit for bit.

        The set is computed over every trip regardless of the calendar, without the previous day's after-midnight runs: a journey that rides a trip not running on a query's date may suppress a shortcut that date needs.
        """
        ...
    @property
    def ultra_shortcut_count(self) -> int | None:
        """The number of ULTRA shortcuts kept, or None."""
        ...
    @property
    def mcultra_shortcut_count(self) -> int | None:
        """The number of McULTRA shortcuts kept, or None."""
        ...
    @property
    def mcultra_window(self) -> tuple[int, int] | None:
        """The (min_departure, max_departure) window of the McULTRA set, or None."""
        ...
    @property
    def _mcultra_factor(self) -> int | None:
        """A fingerprint of the factors the McULTRA set was built with, or None."""
        ...
    def mcultra_active_for(self, factors: Sequence[tuple[str, float]]) -> bool:
        """Whether emissions queries with these factors (a list of (trip_id, grams CO2e per passenger-kilometre)) would walk the McULTRA set: a whole-day set built with the same factors."""
        ...
    def ultra_shortcuts(self) -> list[tuple[str, str, int, float]] | None:
        """The ULTRA shortcuts as (from_stop_id, to_stop_id, seconds, meters) tuples by origin stop, then destination stop, or None when none were computed."""
        ...

    # Artifacts
    def save(self, path: _Path) -> None:
        """Save the network to an artifact file at `path`, replacing any file there.

        The file is written beside the destination, forced to disk and renamed over it, so a reader never sees a partly written artifact. Load it again with TransportNetwork.load.
        """
        ...
    @staticmethod
    def load(path: _Path, mmap: str = "off", verify: bool | None = None) -> TransportNetwork:
        """Load a network saved with save.

        `mmap` is "off" (read the file into memory), "auto" (memory-map the street arrays when the file can be mapped, otherwise read it) or "require" (memory-map or fail). `verify` None checks the record section's checksum always and the street section's on an owned load; True checks both on every load; False checks only the record section's. Artifacts are trusted input: load only files you created.

        A memory-mapped network keeps reading its file: replace a mapped artifact by renaming a new file over it (as save does), never rewrite or truncate it in place. A call on a network whose mapped file changed in place raises ValueError and reads nothing.
        """
        ...
    def _artifact_checksum(self) -> str:
        """The network's identity: the SHA-256 of its artifact file while the network still matches the file it was loaded from, otherwise of the content a save would write."""
        ...
    @property
    def mapped(self) -> bool:
        """Whether the walking street arrays are memory-mapped views of the loaded artifact."""
        ...
    @property
    def _streets_bytes_read(self) -> int:
        """How many bytes of the street section the load read."""
        ...

    # Walking street network
    def set_street_network(
        self,
        vertex_count: int,
        edges: Sequence[tuple[int, int, float]],
        coordinate_offsets: Sequence[int],
        longitudes: Sequence[float],
        latitudes: Sequence[float],
        stop_links: Sequence[tuple[str, int, float, float]],
    ) -> None:
        """Install the walking street network, replacing the installed one with its elevations, attributes and walking hierarchy.

        `edges` lists (from_vertex, to_vertex, length_m) per undirected edge; the geometry of edge i is longitudes/latitudes[coordinate_offsets[i]:coordinate_offsets[i + 1]] in degrees (EPSG:4326). `stop_links` lists (stop_id, edge, fraction, connector_m): the point at that fraction of the edge's length and the straight-line metres from the stop to it. ULTRA and McULTRA shortcut sets, computed over the old network, are dropped. Build the payload with tarnio.streets.walking_streets.
        """
        ...
    def _install_elevations(self, elevations: Sequence[float]) -> None:
        """Attach one elevation in metres per stored coordinate of the walking network (NaN where unknown)."""
        ...
    def _install_street_attributes(
        self,
        adj_access: Sequence[int],
        adj_facility: Sequence[int],
        edge_highway: Sequence[int],
        edge_surface: Sequence[int],
        edge_smoothness: Sequence[int],
        edge_flags: Sequence[int],
    ) -> None:
        """Attach the street attribute group to the walking network: access and facility bytes per adjacency slot (two per edge), highway, surface and smoothness class codes and flags per edge."""
        ...
    def install_walking_hierarchy(self) -> None:
        """Precompute a contraction hierarchy over the walking network, replacing any earlier one; walking access searches then run on it with the same results."""
        ...
    @property
    def has_walking_hierarchy(self) -> bool:
        """Whether the walking network carries a contraction hierarchy."""
        ...
    @property
    def _streets_generation(self) -> int:
        """Counter raised by every street network install."""
        ...
    @property
    def _final_egress_cache(self) -> tuple[int, int]:
        """(tables, bytes) of the final egress tables door-to-door queries have cached, the bytes counting the stop locations kept beside them."""
        ...
    @property
    def _walking_edge_count(self) -> int:
        """The number of edges of the walking network."""
        ...
    @property
    def _street_edge_count(self) -> int:
        """The number of edges of the multimodal street network when one is installed, else of the walking network."""
        ...
    @property
    def _street_coordinate_bounds(self) -> tuple[float, float, float, float] | None:
        """(west, south, east, north) in degrees over the walking network's coordinates, or None."""
        ...
    def _street_descriptor_count(self) -> int | None:
        """The number of street arrays saving writes for the walking network, or None without one."""
        ...
    def _street_attribute_shape(self) -> tuple[int, int, int] | None:
        """(adjacency_slots, edges, coordinates) of the walking network, or None without one."""
        ...
    def _street_attributes(self) -> tuple[bytes, bytes, bytes, bytes, bytes, list[int]] | None:
        """(adj_access, adj_facility, edge_highway, edge_surface, edge_smoothness, edge_flags) of the walking network, or None without attributes."""
        ...
    def _street_elevations(self) -> list[float] | None:
        """The elevations of the walking network's coordinates, or None without elevations."""
        ...
    def _walking_edge_layer(
        self,
    ) -> list[tuple[list[float], list[float], float, int | None, tuple[int, int] | None]]:
        """Per edge of the walking network, in its own edge order: (longitudes, latitudes, length_m, highway or None, (forward_access, reverse_access) or None)."""
        ...
    def _street_edge_layer(
        self,
    ) -> list[tuple[list[float], list[float], float, int | None, tuple[int, int] | None]]:
        """The edge rows of the multimodal street network when one is installed, else of the walking network."""
        ...
    def _connector_layer(self) -> list[tuple[str, float, float, float]]:
        """Per stop link of the walking network: (stop_id, connector_m, longitude, latitude) of the link point."""
        ...

    # Walking access
    def access_stops(
        self,
        lat: float,
        lon: float,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> dict[str, int]:
        """The stops reachable on foot from a coordinate over the walking street network, as a dict of stop_id to walking seconds.

        The coordinate snaps to the nearest walkable street within max_snap_distance metres; a coordinate farther away raises ValueError.
        """
        ...
    def _link_walking_stops(
        self,
        points: Sequence[tuple[float, float]],
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> list[list[tuple[str, int, float]] | None]:
        """Per (lat, lon) point, the stops reachable on foot as (stop_id, seconds, meters) tuples, or None for a point that does not snap to the walking network."""
        ...
    def _walk_matrix(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> list[list[tuple[int, float] | None]]:
        """Walking (seconds, meters) from every origin to every destination (lat, lon) point, or None where a point does not snap or the walk exceeds max_walking_time."""
        ...

    # Multimodal streets
    def set_multimodal_streets(
        self,
        modes: Sequence[str],
        vertex_count: int,
        edges: Sequence[tuple[int, int, float]],
        coordinate_offsets: Sequence[int],
        longitudes: Sequence[float],
        latitudes: Sequence[float],
        edge_highway: Sequence[int],
        edge_surface: Sequence[int],
        edge_smoothness: Sequence[int],
        edge_flags: Sequence[int],
        access_forward: Sequence[int],
        access_reverse: Sequence[int],
        facility_forward: Sequence[int],
        facility_reverse: Sequence[int],
        coordinate_elevations: Sequence[float] | None = None,
        elevation_metadata: tuple[str, float, str, float, int] | None = None,
        car_attributes: tuple[Sequence[float], Sequence[float], Sequence[int], Sequence[int]] | None = None,
    ) -> None:
        """Install the multimodal street network (walking, cycling, e-scooter, wheelchair and car), replacing the installed one with its elevations and modes.

        `modes` names the modes the payload was extracted for; it is stored and returned by street_modes. `edges` lists (from_vertex, to_vertex, length_m); the geometry of edge i is longitudes/latitudes[coordinate_offsets[i]:coordinate_offsets[i + 1]] in degrees (EPSG:4326). Per edge: highway (below 27), surface (below 17) and smoothness (below 9) class codes, flags, the mode bits allowed from->to and to->from (1 walk, 2 cycle, 4 e-scooter, 8 car, 16 wheelchair) and the facility bytes of both directions. `coordinate_elevations` (one per coordinate, NaN where unknown) and `elevation_metadata` (source, sampling_interval, nodata_policy, coverage, inferred_edges) come together; `car_attributes` is (speeds_forward_kmph, speeds_reverse_kmph, junctions_forward, junctions_reverse) per edge. Stops link to the network per mode on first use; mode and carriage transfer sets are dropped. Build the payload with tarnio.streets.multimodal_streets.
        """
        ...
    @property
    def has_multimodal_streets(self) -> bool:
        """Whether a multimodal street network is installed."""
        ...
    @property
    def street_modes(self) -> list[str] | None:
        """The modes the multimodal street network was extracted for, or None before it is installed."""
        ...
    @property
    def _multimodal_checksum(self) -> int | None:
        """CRC-32 of the multimodal street network as saving encodes it, or None without one."""
        ...
    @property
    def _multimodal_car_attributes(self) -> tuple[list[float], bytes] | None:
        """(speeds_kmph per adjacency slot, junction codes as bytes) of the multimodal street network, or None without one or without car attributes."""
        ...
    @property
    def multimodal_elevation_metadata(self) -> dict[str, str | float | int] | None:
        """The provenance of the multimodal street network's elevations as a dict (source, sampling_interval, nodata_policy, coverage, inferred_edges), or None."""
        ...
    def _street_access_seconds(
        self, latitude: float, longitude: float, mode: str, max_seconds: float
    ) -> list[tuple[str, int, int, float, float]]:
        """The stops reachable from a coordinate over the multimodal street network under one mode ('walk', 'bicycle', 'e_bike', 'e_scooter' or 'wheelchair') within max_seconds, as (stop_id, seconds, link_edge, link_fraction, connector_meters) tuples in stop order; the link is the stop's point on the network for that mode.

        A coordinate farther than 1,600 m from every street the mode may use raises ValueError.
        """
        ...
    def _street_egress_seconds(
        self, latitude: float, longitude: float, mode: str, max_seconds: float
    ) -> list[tuple[str, int, int, float, float]]:
        """The stops from which a coordinate is reached over the multimodal street network under one mode within max_seconds, as (stop_id, seconds, link_edge, link_fraction, connector_meters) tuples in stop order.

        A coordinate farther than 1,600 m from every street the mode may use raises ValueError.
        """
        ...
    def _multimodal_direct_matrix(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        mode: str,
        max_seconds: float,
        workers: int | None = None,
    ) -> tuple[list[list[int | None]], list[int], list[int]]:
        """Street seconds under one mode from every origin to every destination (lat, lon) point over the multimodal street network, as (matrix, unsnapped_origins, unsnapped_destinations).

        A cell is None when no street trip fits max_seconds or either point did not snap within 1,600 m of a street the mode may use; the unsnapped lists give those points' indices in ascending order.
        """
        ...

    # Street policies and multimodal legs
    def _reduced_street_offsets(
        self,
        latitude: float,
        longitude: float,
        egress: bool,
        modes: Sequence[tuple[str, float, bool, Sequence[str] | None]],
        exclude_stops: Sequence[str] = ...,
        transfer_mode: tuple[str, float] | None = None,
    ) -> list[tuple[str, int, str, int, float, float, str | None]]:
        """The fastest street choice per stop from a coordinate (egress=True: from the stop to the coordinate) under a street policy, as (stop_id, seconds, winning_mode, link_edge, link_fraction, connector_meters, via_stop) tuples in stop order.

        modes is a list of (mode, max_seconds, paid_rental, eligible_stops) tuples in declared order; eligible_stops is a list of stop ids or None. Per stop the fewest seconds win, then fewer paid rentals, then the earlier declared mode; an exact tie keeps the choice already held. Every direct choice of a vehicle mode (not 'walk' or 'wheelchair') may go on over one edge of the installed transfers, or, with transfer_mode=(mode, budget), of the mode-transfer set computed for exactly that mode and budget, which then names the stop it rode to as via_stop; a rental edge counts one more paid rental. A negative or NaN max_seconds or an empty eligible_stops list gives the mode no choice, yet a coordinate that snaps for it counts as snapped.

        Raises ValueError when the coordinate is too far from the multimodal street network for every mode (also for an empty modes list) and when the transfer set does not match; KeyError for an unknown stop id.
        """
        ...
    def _reduced_street_rows(
        self,
        latitude: float,
        longitude: float,
        egress: bool,
        modes: Sequence[tuple[str, float, bool, Sequence[str] | None]],
        exclude_stops: Sequence[str] = ...,
        transfer_mode: tuple[str, float] | None = None,
    ) -> list[tuple[str, int, str, float, float, float, float, float, bool, int, int, str | None]]:
        """The same choices as _reduced_street_offsets with their metres, as (stop_id, seconds, winning_mode, vehicle_network_m, vehicle_connector_m, walk_m, transfer_network_m, transfer_total_m, transfer_rental, vehicle_seconds, transfer_seconds, via) tuples in stop order.

        A 'walk' or 'wheelchair' choice has no vehicle metres and carries its whole distance in walk_m. When the transfer edge carries a rental ride of the installed mode-transfer set, its ride metres and seconds fill the transfer columns and walk_m is the edge's metres less the ride's (at least 0); a 'wheelchair' set has no rental rides, so its columns stay 0.
        """
        ...
    def _pareto_street_rows(
        self,
        latitude: float,
        longitude: float,
        egress: bool,
        modes: Sequence[tuple[str, float, bool, Sequence[str] | None, float]],
        exclude_stops: Sequence[str] = ...,
        transfer_mode: tuple[str, float, float] | None = None,
    ) -> list[tuple[str, int, float, str, int, float, float, float, float, float, str | None, bool]]:
        """Every street choice per stop that no other beats on both seconds and grams of CO2e, as (stop_id, seconds, grams, mode, link_edge, link_fraction, connector_meters, vehicle_network_m, vehicle_connector_m, walk_m, via_stop, transfer_rental) tuples, stops in order and each stop's choices by ascending seconds.

        modes is a list of (mode, max_seconds, paid_rental, eligible_stops, factor) tuples, factor in grams per passenger-kilometre of the mode's street metres ('walk' and 'wheelchair' weigh nothing, nor does a choice of zero metres); transfer_mode is None or (mode, budget, factor), whose factor prices a rental ride per metre ridden. NaN grams compare as larger than any number and are returned as NaN. Choices equal in both criteria keep fewer paid rentals, then the earlier declared mode. With every factor 0 each stop holds the choice _reduced_street_offsets gives. Errors as _reduced_street_offsets.
        """
        ...
    def _multimodal_leg(
        self,
        latitude: float,
        longitude: float,
        mode: str,
        stop: str,
        edge: int,
        fraction: float,
        connector: float,
        egress: bool,
        max_seconds: float,
        geometries: bool,
    ) -> tuple[int, float, float, bytes | None] | None:
        """The street leg between a coordinate and a stop's link (edge, fraction, connector) under one mode, coordinate to stop or, with egress=True, stop to coordinate, as (seconds, network_m, connector_m, wkb or None), or None when no leg fits max_seconds (a negative, NaN or infinite cutoff admits none).

        A coordinate equal to the stop's gives (0, 0.0, 0.0, a two-point line). Raises KeyError for an unknown stop, ValueError for a stop without coordinates, an invalid link and a coordinate farther than 1,600 m from every street the mode may use.
        """
        ...
    def _multimodal_direct_leg(
        self,
        origin: tuple[float, float],
        destination: tuple[float, float],
        mode: str,
        max_seconds: float,
        geometries: bool,
    ) -> tuple[int, float, float, bytes | None] | None:
        """The street leg between two (lat, lon) points under one mode as (seconds, network_m, connector_m, wkb or None), or None when either point does not snap within 1,600 m or no leg fits max_seconds."""
        ...

    # Rental and carriage transfer sets
    def _compute_mode_transfers(self, mode: str, max_seconds: float) -> tuple[int, int]:
        """Compute the rental transfer set of a shared vehicle mode over the multimodal street network and install it bound to (mode, max_seconds), replacing the installed one; returns (edge_count, rental_token_count).

        Each transfer uses at most one rented vehicle: a walk over the installed footpaths, one ride between two stops' street links, a walk, all within floor(max_seconds) seconds; rides are searched within floor(max_seconds * 1000) milliseconds. A footpath that no rental movement beats strictly stays, whatever its length: walking wins ties. The footpaths are used as installed, so a set that is not transitively closed allows fewer movements. A "wheelchair" set holds the wheelchair rides alone, each with a token, but its per-edge rental flags and ride metres stay clear: it counts no paid rental and no ride emissions. max_seconds is kept as given; a query uses the set only with an equal mode and budget.
        """
        ...
    def _compute_carriage_transfers(self, mode: str, max_seconds: float) -> tuple[int, int]:
        """Compute the transfer set of a vehicle carried along (for example a bicycle) over the multimodal street network and install it bound to (mode, max_seconds), replacing the installed one; returns (edge_count, ride_edge_count).

        Per stop pair the set holds the faster of the installed footpath and one direct ride between the two stops' street links within floor(max_seconds * 1000) milliseconds, walking winning ties; walks and rides are never chained within one transfer. max_seconds is kept as given; a query uses the set only with an equal mode and budget.
        """
        ...
    @property
    def _mode_transfer_binding(self) -> tuple[str, float, int, int] | None:
        """(mode, budget, edge_count, rental_token_count) of the installed rental transfer set, or None."""
        ...
    @property
    def _carriage_transfer_binding(self) -> tuple[str, float, int, int] | None:
        """(mode, budget, edge_count, ride_edge_count) of the installed carriage transfer set, or None."""
        ...

    # Carriage queries
    def _carriage_route(
        self,
        carrying_access: Sequence[tuple[str, int, bool]],
        free_access: Sequence[tuple[str, int]],
        carrying_egress: Sequence[tuple[str, int]],
        free_egress: Sequence[tuple[str, int]],
        date: str,
        departure: str,
        max_transfers: int,
        unknown_rule: str,
        geometries: bool,
        park_stops: Sequence[str] | None = None,
        transfer_mode: tuple[str, float] | None = None,
    ) -> list[dict[str, object]]:
        """Carriage journeys on the (arrival, rides) frontier, as journey dictionaries.

        The traveller starts in the Carrying plane from the carrying_access rows (stop_id, seconds, no_park_walk) or without the vehicle from the free_access rows (stop_id, seconds), and ends through carrying_egress (from Carrying) or free_egress (from Free). Only trips whose bikes_allowed permits it take the vehicle (unknown_rule 'allow' or 'forbid' decides unknown ones); the vehicle may be parked at park_stops (None: every stop; an empty list: none), after which every trip may be ridden. transfer_mode (mode, budget) relaxes the installed carriage set in Carrying; None walks the footpaths with the vehicle. Per round the earliest egress is kept when strictly earlier than the last kept one; legs are access, transit (with bike_aboard), transfer (with ride), park and egress.
        """
        ...
    def _carriage_travel_times(
        self,
        carrying_access: Sequence[tuple[str, int, bool]],
        free_access: Sequence[tuple[str, int]],
        date: str,
        departure: str,
        max_transfers: int,
        unknown_rule: str,
        park_stops: Sequence[str] | None = None,
        transfer_mode: tuple[str, float] | None = None,
        workers: int | None = None,
    ) -> dict[str, int]:
        """Travel seconds from the departure to every stop either plane reaches, as {stop_id: seconds}.

        The seeds, rule, park stops and transfer mode are those of _carriage_route; the value is the earlier of the Carrying and Free arrivals. The search runs without the interpreter lock through the worker pool of the given size.
        """
        ...
    def _carriage_time_matrix(
        self,
        carrying_rows: Sequence[Sequence[tuple[str, int, bool]]],
        free_rows: Sequence[Sequence[tuple[str, int]]],
        carrying_egress_rows: Sequence[Sequence[tuple[str, int]]],
        free_egress_rows: Sequence[Sequence[tuple[str, int]]],
        date: str,
        departure: str,
        max_transfers: int,
        unknown_rule: str,
        park_stops: Sequence[str] | None = None,
        transfer_mode: tuple[str, float] | None = None,
        workers: int | None = None,
    ) -> list[list[int | None]]:
        """Carriage travel seconds from every origin to every destination, as a list of rows (None where unreached).

        Origin i seeds Carrying with carrying_rows[i] (stop_id, seconds, no_park_walk) and Free with free_rows[i]; destination j is reached through carrying_egress_rows[j] from Carrying and free_egress_rows[j] from Free. One carriage search per origin on the worker pool; the rule, park stops and transfer mode are those of _carriage_route.
        """
        ...

    # Walking legs and edge traces
    def _walk_between(
        self,
        from_latitude: float,
        from_longitude: float,
        to_latitude: float,
        to_longitude: float,
        max_snap_distance: float,
        geometries: bool,
    ) -> tuple[float, float, bytes | None] | None:
        """The walk between two coordinates as (network_m, connector_m, wkb or None), or None when an end does not snap within max_snap_distance or no path joins them."""
        ...
    def _direct_walk_edges(
        self,
        from_latitude: float,
        from_longitude: float,
        to_latitude: float,
        to_longitude: float,
        max_snap_distance: float,
    ) -> tuple[list[tuple[int, float]], float] | None:
        """The street edges of the walk between two coordinates as ([(edge, fraction), ...], total_m), or None."""
        ...
    def _coordinate_stop_walk_edges(
        self, latitude: float, longitude: float, stop_index: int, max_snap_distance: float
    ) -> tuple[list[tuple[int, float]], float] | None:
        """The street edges of the walk between a coordinate and a stop (by index) as ([(edge, fraction), ...], total_m), or None."""
        ...
    def _transfer_walk_edges(self, from_index: int, to_index: int) -> tuple[list[tuple[int, float]], float] | None:
        """The street edges of the walk between two stops (by index) as ([(edge, fraction), ...], total_m), or None."""
        ...

    # Transfer legs
    def _transfer_leg(
        self, from_stop: str, to_stop: str, geometries: bool, transfer_mode: tuple[str, float] | None = None
    ) -> tuple[int, float, bytes | None] | None:
        """The transfer edge from_stop -> to_stop as (seconds, meters, wkb or None), or None when the footpaths hold no such edge (even if a walk joins the stops).

        Without transfer_mode the footpaths are the installed transfers; with (mode, budget) they are the merged set computed by _compute_mode_transfers for exactly that binding, else ValueError. With geometries the path is the walk between the two stops over the walking street network, also for a rental edge (its ride is _mode_transfer_ride_leg's); it is None without a walking network, a stop link or coordinate, or a walking path.
        """
        ...
    def _mode_transfer_token(self, from_stop: str, to_stop: str) -> tuple[str, str, int, float, float, int, int] | None:
        """The rental behind the mode-transfer set's edge from_stop -> to_stop as (pickup_stop, drop_stop, ride_seconds, ride_network_m, ride_total_m, pre_walk_seconds, post_walk_seconds), or None without a set or for an edge walked all the way."""
        ...
    def _mode_transfer_ride_leg(self, from_stop: str, to_stop: str) -> tuple[int, float, float, bytes] | None:
        """The ride of the rental token behind from_stop -> to_stop, drawn over the multimodal street network under the set's mode from the pickup stop to the drop stop within the set's budget, as (seconds, network_m, connector_m, wkb), or None without a token, a stop link for the mode, stop coordinates or a ride within the budget.

        Only the drawn line is meant for use: the token's seconds and metres are the authoritative ones.
        """
        ...
    def _carriage_ride_leg(
        self, from_stop: str, to_stop: str, geometries: bool
    ) -> tuple[int, float, float, bytes | None] | None:
        """The carriage set's ride edge from_stop -> to_stop as (seconds, network_m, connector_m, wkb or None), or None without a carriage set or a ride edge for the pair.

        The seconds and metres are the set's. With geometries the ride is drawn under the set's mode within its budget (None when it cannot be); only then is the mode's street profile looked up, and its errors raised.
        """
        ...

    # Park-and-ride
    def _car_park_drive_seconds(
        self,
        latitude: float,
        longitude: float,
        facilities: Sequence[tuple[float, float]],
        car_model: tuple[Sequence[float], Sequence[int], float, float, float, float] | None,
        max_seconds: float,
        max_snap_distance: float,
        geometries: bool,
    ) -> list[tuple[int, float, float, bytes | None] | None]:
        """Drive rows from a coordinate to each car-park facility (lat, lon), in order, over the multimodal street network under the 'car' preset: (seconds, network_m, connector_m, wkb or None), or None for a facility that does not snap within max_snap_distance or is not reached within max_seconds.

        car_model is None or the delay model (group delays [3 floats], class groups [27 ints of 0 to 2], the delay share at a kind-4 junction on arcs of 70 km/h or more of the flagged classes, the same below 70 km/h, the travel-time multiplier of undelayed arcs of 70 km/h or more of the flagged classes, the same for the other classes); equal models share one compiled profile. A facility at exactly the origin's coordinate gives (0, 0.0, 0.0, a two-point line or None) whatever max_seconds is, NaN and infinity included; max_seconds is not validated otherwise, and a negative or non-finite one reaches no other facility.

        Raises ValueError without the multimodal car side, for a malformed car_model, and when the origin does not snap to a street the car may use within max_snap_distance.
        """
        ...
    def _car_park_walk_leg(
        self, latitude: float, longitude: float, stop: str, max_snap_distance: float, geometries: bool
    ) -> tuple[float, float, bytes | None] | None:
        """The walk from a car-park facility to a stop over the walking street network as (network_m, connector_m, wkb or None), taking the stop link with the shortest total walk, or None when the stop has no coordinates or links, the facility does not snap within max_snap_distance or no path joins them.

        Raises ValueError without a walking street network and KeyError for an unknown stop.
        """
        ...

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
    ) -> list[dict[str, object]]:
        """Route between two transit stops for a single departure.

        Returns the journeys as a list of dicts with departure_s, arrival_s, rides and legs. With window (seconds) every departure in [departure, departure + window) is profiled; with arrive_by, departure is the arrival deadline. Under a whole-day ULTRA shortcut set the route runs door-to-door between the two stops' coordinates, and only then are the walking arguments used.
        """
        ...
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
    ) -> list[dict[str, object]]:
        """Route door-to-door between two coordinates for a single departure.

        origin and destination are (lat, lon) tuples. Walking access and egress run over the walking street network; the walk straight from origin to destination competes as a journey with no rides.
        """
        ...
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
    ) -> dict[str, int]:
        """Earliest arrival at every reachable stop for a single departure.

        Returns a dict of stop_id to seconds. With arrive_by, departure is the deadline and the values are the travel times from each stop to from_stop.
        """
        ...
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
    ) -> dict[str, int]:
        """Earliest arrival at every reachable stop from a coordinate.

        origin is a (lat, lon) tuple. Returns a dict of stop_id to seconds. With arrive_by, departure is the deadline and the values are the travel times from each stop to the coordinate.
        """
        ...
    def _route_with_access(
        self,
        access: Sequence[tuple[str, int]],
        egress: Sequence[tuple[str, int]],
        date: str,
        departure: str,
        max_transfers: int,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        geometries: bool = True,
        transfer_mode: tuple[str, float] | None = None,
    ) -> list[dict[str, object]]:
        """Journeys at one departure between caller-built access and egress tables.

        access and egress are sequences of (stop_id, seconds) tuples: the street seconds from the origin to
        each stop and from each stop to the destination, kept in order with duplicates. One RAPTOR profile
        runs at the departure, without the interpreter lock, over the installed footpaths or, with
        transfer_mode=(mode, budget), over the merged mode-transfer set computed for exactly that binding;
        transfer legs report that set's metres. Returns journey dicts whose access and egress legs carry no
        distance or geometry; no walking-only journey is added, and a ride into a stop the origin also walks
        to is a journey like any other. Internal: the street-policy layer's entry.
        """
        ...
    def _reverse_route_with_access(
        self,
        access: Sequence[tuple[str, int]],
        egress: Sequence[tuple[str, int]],
        date: str,
        deadline: str,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        geometries: bool = False,
    ) -> list[dict[str, object]]:
        """Arrive-by journeys by one deadline between caller-built access and egress tables.

        The tables are as in _route_with_access; the search runs over the installed footpaths, holding the
        interpreter lock, and the journeys come latest departure first, each the forward route's at its
        departure. Access and egress legs carry no distance or geometry. Internal: the street-policy layer's
        entry.
        """
        ...
    def _time_matrix_with_access(
        self,
        access_rows: Sequence[Sequence[tuple[str, int]]],
        egress_rows: Sequence[Sequence[tuple[str, int]]],
        date: str,
        departure: str,
        max_transfers: int,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        transfer_mode: tuple[str, float] | None = None,
        router: str = "auto",
        workers: int | None = None,
    ) -> list[list[int | None]]:
        """Travel times between caller-built access and egress tables, as nested lists.

        access_rows holds one list of (stop_id, seconds) tuples per origin, egress_rows one per destination.
        One search per origin (RAPTOR or TBTR by router) over the installed footpaths or the merged
        mode-transfer set of transfer_mode=(mode, budget); a destination's cell is the least arrival plus
        egress seconds over its stops, minus the departure. Returns one list per origin of int seconds, None
        where unreachable. Internal: the street-policy layer's entry.
        """
        ...
    def _travel_times_with_access(
        self,
        access: Sequence[tuple[str, int]],
        date: str,
        departure: str,
        max_transfers: int,
        router: str = "auto",
        transfer_mode: tuple[str, float] | None = None,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        workers: int | None = None,
    ) -> dict[str, int]:
        """Earliest arrival at every stop from a caller-built access table.

        access is a list of (stop_id, seconds) tuples. One search (RAPTOR or TBTR by router; any exclusion
        asked for rules TBTR out) over the installed footpaths or the merged mode-transfer set of
        transfer_mode=(mode, budget). Returns a dict of stop_id to seconds from the departure. Internal: the
        street-policy layer's entry.
        """
        ...

    # Multicriteria routes, the Pareto oracle and frontiers
    def mc_route_between_stops(
        self,
        from_stop: str,
        to_stop: str,
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        window: int | None = None,
        max_transfers: int = 7,
        bucket: float = 25.0,
        router: str = "auto",
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = True,
        slack: float = 0.0,
        max_options: int | None = None,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        banned_routes: Sequence[str] = ...,
        route_penalties: Sequence[tuple[str, int]] = ...,
        max_slower: int | None = None,
    ) -> list[dict[str, object]]:
        """Pareto journeys between two stops over arrival time and emissions.

        factors is a list of (trip_id, grams of CO2e per passenger-km); trips without a factor are never boarded. Emissions are compared in buckets of bucket grams; with window (seconds) every departure in [departure, departure + window) is profiled. router is "auto", "raptor" (McRAPTOR) or "tbtr" (McTBTR, which serves no slack, bans, penalties or exclusions; max_options does not change its answer). max_slower keeps only journeys arriving at most that many seconds after the fastest one. Returns journey dicts sorted by departure, arrival and rides. Under a whole-day McULTRA set built with these factors the route runs door-to-door between the stops' coordinates, and only then are the walking arguments used.
        """
        ...
    def mc_route_between_coordinates(
        self,
        origin: tuple[float, float],
        destination: tuple[float, float],
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        window: int | None = None,
        max_transfers: int = 7,
        bucket: float = 25.0,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = True,
        slack: float = 0.0,
        max_options: int | None = None,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        banned_routes: Sequence[str] = ...,
        route_penalties: Sequence[tuple[str, int]] = ...,
        max_slower: int | None = None,
        router: str = "auto",
    ) -> list[dict[str, object]]:
        """Pareto journeys door-to-door between two coordinates over arrival time and emissions.

        origin and destination are (lat, lon) tuples. The walk straight from origin to destination leads the list as a zero-emission journey with no rides when walking is possible; a transit journey no faster than that walk is dropped. Other arguments as in mc_route_between_stops.
        """
        ...
    def _mc_route_with_access(
        self,
        access: Sequence[tuple[str, int, float, bool]],
        egress: Sequence[tuple[str, int, float]],
        date: str,
        departure: str,
        trip_factors: Sequence[tuple[str, float]],
        max_transfers: int,
        bucket: float,
        slack: float = 0.0,
        max_options: int | None = None,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        geometries: bool = True,
        transfer_mode: tuple[str, float, float] | None = None,
    ) -> list[dict[str, object]]:
        """Multicriteria journeys at one departure between caller-built (seconds, grams) tables.

        access holds (stop_id, seconds, grams, metered) tuples and egress (stop_id, seconds, grams) tuples:
        a street policy's Pareto reduction, whose seconds and grams seed and drain the search so that street
        emissions take part in the (arrival, emissions bucket) dominance. Runs McRAPTOR or McTBTR as router
        and mc_route_between_stops choose, over the installed footpaths; with transfer_mode=(mode, budget,
        grams per ride metre) always McRAPTOR over the merged mode-transfer set of that binding, its rental
        edges priced by the factor. Returns journey dicts whose access and egress legs carry no distance.
        Internal: the street-policy layer's entry.
        """
        ...
    def pareto_oracle(
        self,
        origin: str,
        destination: str,
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        max_transfers: int = 7,
    ) -> list[tuple[int, float, int]]:
        """The exact Pareto set of arrival and emissions between two stops, by exhaustive search.

        Returns a list of (arrival_s, grams, rides) sorted by arrival, then grams, each with its fewest rides; grams are kept to the microgram and trips without a finite factor are never boarded. Meant for checking the multicriteria routers on sampled pairs: it is far slower than they are.
        """
        ...
    def mc_frontier_matrix(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        window: int,
        max_transfers: int = 7,
        bucket: float = 25.0,
        geometries: bool = False,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        max_slower: int | None = None,
        router: str = "auto",
    ) -> list[list[list[dict[str, object]]]]:
        """Pareto journeys over arrival time and emissions for every pair of stops, over a departure window.

        Returns a list per origin of a list per destination of journey dicts, sorted by departure, arrival and rides: the Pareto set over departure, arrival and emissions (in buckets of bucket grams) across every departure in [departure, departure + window). factors is a list of (trip_id, grams of CO2e per passenger-km). One search per origin runs on the worker pool; boarding is at the stops themselves.
        """
        ...
    def mc_frontier_table(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        window: int,
        max_transfers: int = 7,
        bucket: float = 25.0,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        max_slower: int | None = None,
        router: str = "auto",
    ) -> dict[str, npt.NDArray[np.generic]]:
        """The journeys of mc_frontier_matrix as flat columns, marked on or off each pair's frontier.

        A dict of equal-length arrays, one row per journey: from_index, to_index, departure_s, arrival_s, travel_time_s, rides (uint32), emissions (float64 grams, NaN when a ridden trip has no factor) and frontier (bool). A pair's rows are sorted by travel time, then emissions; frontier marks the rows no other row of the pair beats on both travel time and exact emissions.
        """
        ...
    def mc_frontier_matrix_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        window: int,
        max_transfers: int = 7,
        bucket: float = 25.0,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = False,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        max_slower: int | None = None,
        router: str = "auto",
    ) -> dict[str, object]:
        """mc_frontier_matrix between (lat, lon) points, walking to and from the stops.

        Returns {"journeys": per origin, per destination, the journey dicts, "unsnapped_from", "unsnapped_to"} (uint32 positions of the points farther than max_snap_distance from the walking network). The walk straight from origin to destination leads a pair's list as a journey with no rides when walking is possible (and, with max_slower, it arrives in time); a transit journey no faster than that walk is dropped.
        """
        ...
    def mc_frontier_table_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        window: int,
        max_transfers: int = 7,
        bucket: float = 25.0,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        max_slower: int | None = None,
        router: str = "auto",
    ) -> dict[str, npt.NDArray[np.generic]]:
        """mc_frontier_table between (lat, lon) points, walking to and from the stops.

        The columns of mc_frontier_table (indices are point positions; the walking alternative is a row with no rides and 0.0 grams), then "unsnapped_from" and "unsnapped_to" as in mc_frontier_matrix_from_points.
        """
        ...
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
    ) -> npt.NDArray[np.uint32]:
        """Travel times from several stops to every stop, as a matrix.

        A uint32 array of shape (len(from_stops) x departure slots, stop_count), slot-major: seconds from the slot's departure to the arrival, 4294967295 where a stop is unreachable.

        With a whole-day ULTRA shortcut set and a walking street network installed, no exclusions and a router other than "tbtr", the matrix runs door to door as soon as one origin stop's coordinate snaps: such an origin starts at its coordinate and walks to any stop within max_walking_time, rides over the shortcuts, and a destination stop whose coordinate snaps is reached at that coordinate, by a walk from a stop a ride reached or by the direct walk from the origin's coordinate within max_walking_time, as travel_time_matrix_from_points answers it (unreached when neither reaches it, even if a ride arrives at the stop itself); a destination stop without a coordinate that snaps keeps its ride arrival. Other origins board at their stop over the installed footpaths. The walking arguments are checked and used only on this branch.
        """
        ...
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
    ) -> npt.NDArray[np.uint32]:
        """Travel-time percentiles over a departure window, as a matrix.

        A uint32 array of shape (len(from_stops), stop_count, len(percentiles)): percentiles of the travel times at every minute mark of the window, 4294967295 where unreachable. Percentile p of n marks is the value at index floor(p / 100 * (n - 1) + 0.5), at most n - 1, of the n times sorted ascending, unreached marks last: the 50th of 10 marks is the 6th value.
        """
        ...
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
    ) -> dict[str, npt.NDArray[np.uint32]]:
        """Travel times between coordinate points, as a matrix.

        origins and destinations are sequences of (latitude, longitude) tuples. Every point is linked to the
        walking street network once; a search per (departure slot, origin) starts from the origin's walked
        stops, a destination is reached through its walked stops, and the direct street walk competes in
        every cell. Returns {"matrix": uint32 array of shape (departure slots x len(origins),
        len(destinations)), slot-major, seconds from the slot's departure, 4294967295 where unreachable;
        "unsnapped_from" and "unsnapped_to": the ascending positions of the points farther than
        max_snap_distance from the walking network, whose rows or columns stay unreachable}.
        """
        ...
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
    ) -> dict[str, npt.NDArray[np.uint32]]:
        """Travel-time percentiles over a departure window between
        coordinate points.

        For every origin and destination point, percentiles of the travel time over the minute marks of
        [departure, departure + window), each capped by the direct street walk. Returns {"matrix":
        uint32 array of shape (len(origins), len(destinations), len(percentiles)), 4294967295 where a
        percentile is unreachable; "unsnapped_from" and "unsnapped_to" as in
        travel_time_matrix_from_points}. Percentile p of n marks is the value at index
        floor(p / 100 * (n - 1) + 0.5), at most n - 1, of the n times sorted ascending, unreached
        marks last: the 50th of 10 marks is the 6th value.
        """
        ...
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
    ) -> npt.NDArray[np.uint32]:
        """The arrive-by stop-matrix core: one reverse one-to-all per
        destination stop fills a column — per cell the latest-departure
        journey arriving by the deadline (fewest rides, then earliest
        arrival, breaking ties), holding its own duration; the
        destination itself at 0. The reverse rides the closure — a
        whole-day ULTRA set is never claimed — and the Python wrapper
        owns axis validation and destination chunking. Internal until
        the arrive-by surface stabilises.
        """
        ...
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
    ) -> npt.NDArray[np.uint32]:
        """The windowed arrive-by stop-matrix core: every minute mark of
        [arrival, arrival + window) is a deadline, and one reverse run per
        destination at the final mark profiles them all. Each cell holds
        nearest-rank percentiles of its per-mark durations — the own
        duration of the latest-departure journey arriving by the mark,
        4294967295 where a mark is unreachable. Internal until the
        arrive-by surface stabilises.
        """
        ...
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
    ) -> dict[str, npt.NDArray[np.uint32]]:
        """The arrive-by twin of `_time_matrix_with_access`: caller-supplied
        per-origin access tables and per-destination egress tables, one
        reverse run per destination at a single deadline. Returns, per
        cell, the complete-journey winner's departure clock
        (`departure`), its own duration (`matrix`), its round
        (`rounds`), and the access stop it composed through
        (`access_stop`), `2**32 - 1` where unreachable; the walking
        alternative is the caller's to fold, with the same
        latest-departure rule. Internal until the policy surface
        stabilises.
        """
        ...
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
    ) -> dict[str, npt.NDArray[np.uint32]]:
        """The arrive-by point-matrix core: each destination's street
        links seed one reverse run; a cell composes the origin's access
        links over the returned states beside the direct-walk candidate
        placed to arrive exactly at the deadline, and holds the
        complete-journey order winner's own duration. Internal until
        the arrive-by surface stabilises.
        """
        ...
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
    ) -> dict[str, npt.NDArray[np.uint32]]:
        """The windowed arrive-by point-matrix core: destination links
        seed the final-mark reverse run; each cell composes the
        origin's access links over the per-mark profile winners beside
        the per-mark direct-walk candidate, and holds nearest-rank
        percentiles of the winners' own durations. Internal.
        """
        ...
    def _arrive_by_reaches(
        self,
        egress: Sequence[tuple[str, int]],
        date: str,
        deadline: str,
        max_transfers: int,
        exclude_routes: Sequence[str],
        exclude_trips: Sequence[str],
        exclude_stops: Sequence[str],
        workers: int | None = None,
    ) -> list[tuple[int, int, int, int]]:
        """The arrive-by catchment's stop reaches: one reverse one-to-all
        search from the egress seeds, each origin stop reduced to the
        complete-journey order's winner, as (stop index, latest departure,
        rides, achieved arrival) in seconds past the service day's start.
        Internal.
        """
        ...
    def _arrive_by_percentile_reaches(
        self,
        egress: Sequence[tuple[str, int]],
        date: str,
        arrival: str,
        window: int,
        percentile: float,
        max_transfers: int,
        exclude_routes: Sequence[str],
        exclude_trips: Sequence[str],
        exclude_stops: Sequence[str],
        workers: int | None = None,
    ) -> list[tuple[int, int, int, int]]:
        """The windowed arrive-by stop reaches: per origin stop, the winner
        whose duration is the nearest-rank `percentile` of that stop's
        per-mark duration distribution, deadlines profiling at every
        minute mark of [arrival, arrival + window) from one final-mark
        reverse run; stops unreachable at the percentile are absent.
        Internal.
        """
        ...
    def _arrive_by_nearest(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        deadline: str,
        max_transfers: int,
        exclude_routes: Sequence[str],
        exclude_trips: Sequence[str],
        exclude_stops: Sequence[str],
        workers: int | None = None,
    ) -> list[tuple[int, int] | None]:
        """The nearest-of-set fast path, stop form: one tagged reverse search
        seeded with every destination stop answers, per origin stop, which
        destination its latest-departure journey reaches and at what
        duration, as `(duration, destination index)`, `None` where nothing
        is reachable; destinations answer themselves at zero. The result
        does not change from the per-destination fan-out; ties keep the
        incumbent, so attribution is deterministic. Internal.
        """
        ...
    def _stop_indices(self, stops: Sequence[str]) -> list[int]:
        """The canonical global stop index per id, through the same resolver
        every routing entry uses: qualified ids, ambiguity errors and
        unknown-id `KeyError`s included.
        """
        ...
    def _arrive_by_nearest_points(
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
    ) -> dict[str, list[int] | npt.NDArray[np.uint32]]:
        """The nearest-of-set fast path, point form: the union of every
        destination's street links seeds one tagged reverse search, each
        link tagged by its destination; per origin point the winner
        composes its access links over the tagged states beside every
        destination's direct-walk candidate placed to arrive exactly at
        the deadline. Returns per origin (duration, destination index),
        the largest 32-bit duration where nothing is reachable, plus the
        unsnapped indices. Internal.
        """
        ...
    def _catchment_walk_field(
        self,
        origin: tuple[float, float],
        stop_costs: Sequence[tuple[int, float]],
        walking_speed: float,
        cutoff_seconds: float,
        max_snap_distance: float,
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
        """The door-to-door walking field of a catchment: reached street
        vertices as `(latitudes, longitudes, seconds)` arrays, seeded from
        the snapped origin at zero seconds and every listed stop's street
        links at that stop's arrival seconds, spread to `cutoff_seconds`.
        Stops are global indices; an unsnappable origin still spreads from
        its reached stops.
        """
        ...
    def _arrive_by_catchment_walk_field(
        self,
        origin: tuple[float, float],
        stop_seeds: Sequence[tuple[int, float, int, float]],
        walking_speed: float,
        cutoff_seconds: float,
        max_snap_distance: float,
        workers: int | None = None,
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
        """The arrive-by walking field of a catchment: reached street vertices
        as `(latitudes, longitudes, durations)` arrays. Seeds carry the
        before-deadline key (deadline - departure), rides, and slack
        (deadline - achieved); the destination point seeds at zero on all
        three, since walking straight there arrives exactly at the
        deadline. `cutoff_seconds` is the extended bound, budget plus the
        maximum retained seed slack. The value per vertex is its winning
        label's own duration (key - slack), which the caller judges against
        the budgets. Internal.
        """
        ...
    def _catchment_directed_field(
        self,
        origin: tuple[float, float],
        stop_costs: Sequence[tuple[int, float]],
        mode: str,
        cutoff_seconds: float,
        max_snap_distance: float,
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
        """The profile-aware catchment field: the multi-seed directed spread
        over the multimodal graph under `mode`'s compiled profile, seeded at
        the origin (profile-aware snap) and at each stop's mode link with its
        transit arrival cost, as `(latitudes, longitudes, seconds)` arrays.
        The wheelchair arm of `_catchment_walk_field`. Internal.
        """
        ...
    def _accessibility_from_stops(
        self,
        from_stops: Sequence[str],
        destination_stops: Sequence[str],
        opportunities: Sequence[float],
        fields: int,
        budgets: Sequence[float],
        decay: str,
        decay_param: float | None,
        date: str,
        departure: str,
        max_transfers: int,
        router: str,
        exclude_routes: Sequence[str],
        exclude_trips: Sequence[str],
        exclude_stops: Sequence[str],
        walking_speed_kmph: float,
        max_walking_time: float,
        max_snap_distance: float,
        workers: int | None = None,
    ) -> npt.NDArray[np.float64]:
        """Decay-weighted opportunity sums from stops on the time axis. The
        costs are exactly those of `travel_time_matrix` (one shared engine
        dispatch) read at the destination stops; the result is row-major,
        one row per origin of budgets x fields sums, in seconds. Internal.
        """
        ...
    def travel_cost_matrix(
        self,
        from_stops: Sequence[str],
        date: str,
        departure: str | Sequence[str],
        factors: Sequence[tuple[str, float]],
        max_transfers: int = 7,
        to_stops: Sequence[str] | None = None,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = False,
        fares: dict[str, object] | None = None,
        pieces: bool = False,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """The fastest journey's aggregated costs per OD pair, long format.

        A dict of equal-length columns, one entry per (departure slot, origin, destination stop) whose stop is reached: "from" (uint32, slot index x len(from_stops) + origin position), "to" (uint32, the stop's index in the stops getter), "travel_time_s", "rides" (uint32), "transit_distance", "walk_distance" (float64, metres), "emissions" (float64, grams CO2e from factors, NaN when a ridden trip has no factor) and "fare" (float64, NaN without fares or when the journey cannot be priced); with geometries also "geometry" (WKB bytes of the ridden legs, or None); with pieces also "access_stop", "piece_offsets", "piece_kind", "piece_stop", "piece_other" and "piece_seconds". factors lists (trip_id, grams CO2e per passenger-km) pairs; fares is a fare-tables dict of tarnio.fares. Trip distances must be installed, and leg geometries for geometries=True.

        Each stop's row is the earliest arrival's journey with the fewest rides; a stop reached only on foot from the origin stop gets no row. pieces=True runs on RAPTOR whatever router says. Under "auto" the matrix runs on RAPTOR whenever the installed footpaths have an edge, even with a TBTR set cached for the date: an explicit "tbtr" walks footpaths only from stops a ride improved, so a stop reached only by a walk after a ride that did not improve its start stop gets no row there, while RAPTOR and travel_time_matrix reach it.
        """
        ...
    def _cost_matrix_with_access(
        self,
        access_rows: Sequence[Sequence[tuple[str, int, float, float, float, float, float, float, bool]]],
        egress_rows: Sequence[Sequence[tuple[str, int, float, float, float, float, float, float, bool]]],
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        factors: Sequence[tuple[str, float]],
        walk_budget: float,
        max_transfers: int,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        geometries: bool = False,
        transfer_mode: tuple[str, float, float] | None = None,
        direct_mode: str | None = None,
        fares: dict[str, object] | None = None,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """Priced fastest journeys between points from a street policy's reduced cells.

        access_rows holds one list per origin and egress_rows one per destination of (stop_id, seconds,
        vehicle_network_m, vehicle_connector_m, walk_m, emission_factor, transfer_network_m,
        transfer_total_m, transfer_rental) cells. One RAPTOR cost search per origin runs from the cells'
        seconds over the installed footpaths or the merged set of transfer_mode=(mode, budget, factor);
        the cell the journey used at each end (the fewest seconds of a stop's cells) then adds its walk
        metres to walk_distance, its vehicle and transfer metres to street_distance, and
        vehicle_network_m / 1000 x emission_factor plus transfer_network_m x the transfer factor (the
        caller's units) to emissions. With direct_mode the direct street trip between the points (snapped
        within 1600 m, limited to walk_budget seconds; its metres include both snap distances, its seconds
        no connector) competes as a row with no rides, its metres in walk_distance and emissions 0, whatever
        the mode. Returns long-format columns as policy rows, with "unsnapped_from" and "unsnapped_to".
        Internal: the street-policy layer's entry.
        """
        ...
    def travel_cost_matrix_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str | Sequence[str],
        factors: Sequence[tuple[str, float]],
        max_transfers: int = 7,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = False,
        fares: dict[str, object] | None = None,
        pieces: bool = False,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """The fastest journey's aggregated costs between coordinate points, long format.

        origins and destinations are sequences of (latitude, longitude) tuples, each linked to the walking street network once. A search per (departure slot, origin) starts from the origin's walked stops and reaches a destination through its walked stops; the direct street walk competes in every cell and wins at equal travel time against a journey that rides. The columns are those of travel_cost_matrix ("from": slot index x len(origins) + origin position; "to": the destination's position), the access and egress walks counted in "walk_distance"; a walking row has 0 rides, 0.0 emissions, fare 0.0 with fares (NaN without) and no pieces. Then "unsnapped_from" and "unsnapped_to": uint32 arrays of the ascending positions of the points farther than max_snap_distance from the walking network, which have no rows. A whole-day ULTRA set serves as the transfers when nothing is excluded, and such a call runs on RAPTOR, as pieces=True does.
        """
        ...
    def least_cost_matrix(
        self,
        from_stops: Sequence[str],
        date: str,
        departure: str,
        window: int,
        factors: Sequence[tuple[str, float]],
        objective: str = "emissions",
        fares: dict[str, object] | None = None,
        budget: int | None = None,
        max_transfers: int = 7,
        to_stops: Sequence[str] | None = None,
        candidates: str = "time",
        bucket: float = 25.0,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = False,
        workers: int | None = None,
        fare_workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """The objective-best journey's aggregated costs per OD pair over a departure window, long format.

        Per origin stop and destination stop, the journey departing in [departure, departure + window) with the least objective ("emissions": grams CO2e from factors; "fare": the fare of fares) whose travel time is at most budget seconds (no limit when None); equal values (emissions compared to 6 decimals) go to the shorter travel time. A pair without such a journey (none, NaN emissions, unpriceable fare, over budget) has no row. The columns are those of travel_cost_matrix without pieces: "from" (uint32, the origin's position in from_stops), "to" (uint32, the stop's index in the stops getter), "travel_time_s", "rides" (uint32), "transit_distance", "walk_distance", "emissions", "fare" (float64) and with geometries "geometry". Trip distances must be installed, and leg geometries for geometries=True.

        candidates="time" elects among the window's (departure, arrival, rides)-Pareto journeys of RAPTOR or TBTR; candidates="pareto" (objective "emissions" only) among the (departure, arrival, emissions bucket of bucket grams) Pareto journeys of McRAPTOR or McTBTR, which also hold cleaner, slower ones. Under "auto", "time" candidates run on RAPTOR whenever the installed footpaths have an edge, even with a TBTR set cached for the date: an explicit "tbtr" walks footpaths only from stops a ride improved, so a stop reached only by a walk after a ride that did not improve its start stop gets no row there. The "fare" objective on zone fares runs on RAPTOR and then searches every improvable cell's exact cheapest zone fare within the budget on a pool of fare_workers threads (default: the call's pool, at most 4). With a whole-day McULTRA set for these factors and a walking network, "pareto" candidates run door to door from and to the stops' coordinates, direct walks included; origins without a linked coordinate answer from their stop.
        """
        ...
    def least_cost_matrix_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        window: int,
        factors: Sequence[tuple[str, float]],
        objective: str = "emissions",
        fares: dict[str, object] | None = None,
        budget: int | None = None,
        max_transfers: int = 7,
        router: str = "auto",
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = False,
        workers: int | None = None,
        fare_workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """The objective-best journey's aggregated costs between coordinate points over a departure window, long format.

        least_cost_matrix between (latitude, longitude) points linked to the walking street network: per origin and destination point, the journey departing in [departure, departure + window) with the least objective whose travel time is at most budget seconds, equal values (emissions compared to 6 decimals) going to the shorter travel time. The direct street walk takes part with 0 emissions and fare 0.0 with fares (NaN without): within the budget it replaces a row whose objective value is above 0, or is 0 with a longer travel time. The columns are those of least_cost_matrix ("from": the origin's position; "to": the destination's position), then "unsnapped_from" and "unsnapped_to" as in travel_cost_matrix_from_points. The searches run over the installed footpaths; the "fare" objective on zone fares runs on RAPTOR and refines the rows, walking rows included, to the exact cheapest zone fare on a pool of fare_workers threads.
        """
        ...
    def _arrive_by_least_cost_matrix(
        self,
        from_stops: Sequence[str],
        date: str,
        arrival: str,
        window: int,
        factors: Sequence[tuple[str, float]],
        objective: str = "emissions",
        fares: dict[str, object] | None = None,
        budget: int | None = None,
        max_transfers: int = 7,
        to_stops: Sequence[str] | None = None,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        geometries: bool = False,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """The objective-best journey's costs per OD pair under an arrive-by deadline profile: least_cost_matrix on the arrival axis, long format.

        The deadlines are the minute marks arrival, arrival + 60, ... below arrival + window. Per origin stop and destination stop the candidates are, per mark, the latest-leaving journey of each ride count that boards at the origin and arrives by the mark, kept when no other leaves no earlier with no more rides; among them the one with the least objective ("emissions" or "fare") whose travel time is at most budget seconds wins, equal values (emissions compared to 6 decimals) going to the shorter travel time, then to the later departure. One backward search per destination at the last mark finds them; forward RAPTOR replays at their departures price them. An origin that is its own destination, unless that stop is excluded, answers itself at 0 s. Columns as least_cost_matrix. Internal: RAPTOR only, no router argument.
        """
        ...
    def _arrive_by_least_cost_matrix_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        arrival: str,
        window: int,
        factors: Sequence[tuple[str, float]],
        objective: str = "emissions",
        fares: dict[str, object] | None = None,
        budget: int | None = None,
        max_transfers: int = 7,
        exclude_routes: Sequence[str] = ...,
        exclude_trips: Sequence[str] = ...,
        exclude_stops: Sequence[str] = ...,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
        geometries: bool = False,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes | None]]:
        """The objective-best journey's costs between coordinate points under an arrive-by deadline profile, long format.

        _arrive_by_least_cost_matrix between (latitude, longitude) points linked to the walking street network once. Per mark of arrival, arrival + 60, ... below arrival + window, an origin's candidates leave its point, walk to a stop and ride to a stop the destination walks from, arriving by the mark; a journey the mark's own direct walk dominates (leaving no earlier, with rides) is no candidate. The least objective within budget seconds wins, equal values (emissions compared to 6 decimals) going to the shorter travel time; then the direct walk, when it is at most the last mark and the budget, replaces a row whose objective value is above 0, or is 0 with a longer travel time, and fills a cell without one (0 emissions, fare 0.0 with fares, NaN without). Columns as least_cost_matrix_from_points ("from": the origin's position, "to": the destination's position, then "unsnapped_from" and "unsnapped_to"). Internal: RAPTOR over the installed footpaths only, no router argument.
        """
        ...
    def _fare_probe(
        self,
        fares: dict[str, object],
        legs: Sequence[tuple[int, int]],
    ) -> float:
        """The fare of one boarding sequence under these fare tables.

        legs lists (route position, board time in seconds) pairs in ride order, route positions indexing the routes getter. Rule tables price the rides as the cost matrices do (0.0 without rides); zone tables price each boarding as a ride from stop 0 to stop 0. NaN when the sequence cannot be priced.
        """
        ...
    def _fare_frontier_table(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        departure: str,
        window: int,
        fares: dict[str, object],
        cutoffs: Sequence[float],
        max_transfers: int = 7,
        max_duration: int | None = None,
        exact: bool = True,
        departure_step: int | None = None,
    ) -> dict[str, list[int] | list[float]]:
        """The stop-to-stop (time, fare) frontier over a departure window:
        per (pair, cutoff) the minimum travel time with its exact fare
        and rides, flattened into columns. Rule-based fare tables only;
        each origin boards at its stop, and the direct walk joins each
        cell as the zero-fare candidate. Internal.
        """
        ...
    def _zone_fare_frontier_table(
        self,
        from_stops: Sequence[str],
        to_stops: Sequence[str],
        date: str,
        departure: str,
        window: int,
        fares: dict[str, object],
        cutoffs: Sequence[float],
        max_transfers: int = 7,
        max_duration: int | None = None,
        departure_step: int | None = None,
    ) -> dict[str, list[int] | list[float]]:
        """The stop-to-stop (time, fare) frontier under a zone fare
        structure: the exact zone-ticket state machine, the same
        product shape and departure disciplines as the rule-based
        frontier. Always exact — there is no fast discipline to trade
        down to. Internal.
        """
        ...
    def _fare_frontier_table_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        window: int,
        fares: dict[str, object],
        cutoffs: Sequence[float],
        max_transfers: int = 7,
        max_duration: int | None = None,
        exact: bool = True,
        departure_step: int | None = None,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> dict[str, list[int] | list[float]]:
        """The point-to-point (time, fare) frontier: walking access and
        egress over the street network, the direct walk joining each
        cell as the zero-fare candidate, unsnapped points reported.
        Internal.
        """
        ...
    def _zone_fare_frontier_table_from_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        date: str,
        departure: str,
        window: int,
        fares: dict[str, object],
        cutoffs: Sequence[float],
        max_transfers: int = 7,
        max_duration: int | None = None,
        departure_step: int | None = None,
        walking_speed_kmph: float = 3.6,
        max_walking_time: float = 7200.0,
        max_snap_distance: float = 1600.0,
    ) -> dict[str, list[int] | list[float]]:
        """The point-to-point (time, fare) frontier under a zone fare
        structure: street access and egress, the direct walk as the
        zero-fare candidate, unsnapped points reported — the zone
        engine with seed walks off, since the street rows arrive
        walk-complete. Internal.
        """
        ...

@final
class StreetNetwork:
    """A routable street network built from an OpenStreetMap extract."""

    def __init__(
        self,
        vertex_count: int,
        edges: Sequence[tuple[int, int, float]],
        coordinate_offsets: Sequence[int],
        longitudes: Sequence[float],
        latitudes: Sequence[float],
        edge_highway: Sequence[int],
        edge_surface: Sequence[int],
        edge_smoothness: Sequence[int],
        edge_flags: Sequence[int],
        access_forward: Sequence[int],
        access_reverse: Sequence[int],
        facility_forward: Sequence[int],
        facility_reverse: Sequence[int],
        coordinate_elevations: Sequence[float] | None = None,
        elevation_metadata: tuple[str, float, str, float, int] | None = None,
        car_attributes: tuple[Sequence[float], Sequence[float], Sequence[int], Sequence[int]] | None = None,
    ) -> None: ...
    @property
    def vertex_count(self) -> int:
        """The number of street vertices."""
        ...
    @property
    def edge_count(self) -> int:
        """The number of street edges."""
        ...
    @property
    def mapped(self) -> bool:
        """Whether the street arrays are memory-mapped views of the artifact."""
        ...
    @property
    def _streets_bytes_read(self) -> int:
        """How many bytes of the street section the load read."""
        ...
    @property
    def _coordinates(self) -> list[tuple[float, float]]:
        """The stored geometry coordinates as (longitude, latitude) pairs, in storage order."""
        ...
    @property
    def _coordinate_bounds(self) -> tuple[float, float, float, float] | None:
        """(west, south, east, north) over the stored coordinates, or None without coordinates."""
        ...
    @property
    def _coordinate_elevations(self) -> list[float] | None:
        """The elevations of the stored coordinates, or None without elevations."""
        ...
    @property
    def _car_attributes(self) -> tuple[list[float], bytes] | None:
        """(speeds_kmph per adjacency slot, junction codes as bytes), or None without car attributes."""
        ...
    @property
    def elevation_metadata(self) -> dict[str, str | float | int] | None:
        """The provenance of the elevations as a dict (source, sampling_interval, nodata_policy, coverage, inferred_edges), or None without elevations."""
        ...
    def _street_edge_layer(
        self,
    ) -> list[tuple[list[float], list[float], float, int | None, tuple[int, int] | None]]:
        """Per edge, in the graph's edge order: (longitudes, latitudes, length_m, highway or None, (forward_access, reverse_access) or None)."""
        ...
    def save(self, path: _Path) -> None:
        """Save the street network as a reusable artifact: the street graph, its geometry and the multimodal permission and attribute arrays behind a versioned, checksummed header.

        The file is staged beside the destination and renamed into place, so saving over an artifact never rewrites it under live mapped readers.
        """
        ...
    @staticmethod
    def load(path: _Path, mmap: str = "off", verify: bool | None = None) -> StreetNetwork:
        """Load a street network saved with save.

        mmap='auto' maps the file and uses the street arrays in place, falling back to the owned load where mapping is unavailable; 'require' errors instead of falling back. verify toggles the STREETS checksum (default on for owned loads, off for mapped loads). Artifacts are trusted input: load only files you created.
        """
        ...
    def _artifact_checksum(self) -> str:
        """A deterministic SHA-256 content digest of everything save would persist, without writing a file."""
        ...
    def travel_time_matrix(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        mode: str,
        max_seconds: float,
        max_snap_distance: float,
        car_model: tuple[Sequence[float], Sequence[int], float, float, float, float] | None = None,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.uint32]]:
        """The origins x destinations travel-time matrix under `mode` in whole seconds, 4294967295 for unreachable, alongside the index lists of the coordinates that did not snap, matching the dict the transit point matrices return: "matrix" (uint32), "unsnapped_from" and "unsnapped_to" (uint32 indices, ascending).

        Coordinates are (latitude, longitude) in EPSG:4326.
        """
        ...
    def _accessibility_to_points(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        opportunities: Sequence[float],
        fields: int,
        budgets: Sequence[float],
        decay: str,
        decay_param: float | None,
        mode: str,
        max_seconds: float,
        max_snap_distance: float,
        car_model: tuple[Sequence[float], Sequence[int], float, float, float, float] | None = None,
    ) -> dict[str, npt.NDArray[np.generic]]:
        """Decay-weighted opportunity sums between coordinate sets under a street mode, on the time axis (seconds).

        The costs are exactly the directed searches of travel_time_matrix. The dict carries "values" (float64, row-major, one row per origin of budgets x fields) plus "unsnapped_from" and "unsnapped_to", mirroring the matrix surface.
        """
        ...
    def cost_matrix(
        self,
        origins: Sequence[tuple[float, float]],
        destinations: Sequence[tuple[float, float]],
        mode: str,
        max_seconds: float,
        max_snap_distance: float,
        geometries: bool,
        car_model: tuple[Sequence[float], Sequence[int], float, float, float, float] | None = None,
        multipliers: Sequence[float] | None = None,
        street_edges: bool = False,
        workers: int | None = None,
    ) -> dict[str, npt.NDArray[np.generic] | list[bytes] | list[list[tuple[int, float, float]]]]:
        """The origins x destinations cost rows under `mode` in long format, only the reachable cells: "from", "to", "travel_time_s" (uint32), "network_distance", "connector_distance" (float64, metres), then "geometry" and "street_edges" when asked for, and "unsnapped_from" and "unsnapped_to". Coordinates are (latitude, longitude).

        `geometries` attaches each row's shape as WKB; without it the rows come from the metres-only search and the numbers are the reconstructed legs' cell for cell. `multipliers` are the exposure objective's per-edge cost multipliers (each finite, at least 1, one per physical edge): the search and the route choice run the weighted costs while every reported second stays the chosen route's true time, and max_seconds bounds the weighted (perceived) cost, which the true time can never exceed. `street_edges` attaches each cell's traversed (edge, fraction, true seconds) provenance, from the reconstructed legs with geometries and off the metres path's winning chain without.
        """
        ...
    def travel_time(
        self,
        origin: tuple[float, float],
        destination: tuple[float, float],
        mode: str,
        max_seconds: float,
        max_snap_distance: float,
        car_model: tuple[Sequence[float], Sequence[int], float, float, float, float] | None = None,
    ) -> int | None:
        """Whole seconds from origin to destination under `mode`, or None when the destination is not reachable within max_seconds. Coordinates are (latitude, longitude) tuples.

        A coordinate that does not snap raises ValueError, because unreachable and unsnappable are different answers.
        """
        ...
    def _reached_vertices(
        self,
        origin: tuple[float, float],
        mode: str,
        budget: float,
        axis: str,
        max_snap_distance: float,
        car_model: tuple[Sequence[float], Sequence[int], float, float, float, float] | None = None,
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
        """Every street vertex `mode` reaches from origin within `budget` (seconds on axis 'time', street metres on axis 'distance'), as (latitudes, longitudes, costs) float64 arrays in the order reached; empty when the origin does not snap."""
        ...
