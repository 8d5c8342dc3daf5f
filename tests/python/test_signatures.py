"""Published call shapes: every function and method carries its text
signature, documentation after it, and binds arguments like a Python
function (by position or keyword, defaults, the interpreter's own errors)."""

import ast
import importlib.resources
import inspect
import pydoc

import pytest

import tarnio
from tarnio import _tarnio
from tarnio._tarnio import StreetNetwork, TransportNetwork

from conftest import write_feed_dir
from feeds import line_feed

SIGNATURES = [
    "aggregate_opportunity_sums(matrix, opportunities, fields, budgets, decay, decay_param, workers=None)",
    "aggregate_opportunity_sums_f64(matrix, opportunities, fields, budgets, decay, decay_param, workers=None)",
    "aggregate_nearest(matrix, k, max_cost=None, workers=None)",
    "aggregate_nearest_f64(matrix, k, max_cost=None, workers=None)",
    "street_footpaths(vertex_count, edges, coordinate_offsets, longitudes, latitudes, stop_links, walking_speed, "
    "max_seconds)",
    "set_log_level(level)",
    "install_log_dispatch(dispatch)",
    "_install_default_log_dispatch(dispatch, level)",
    "_probe_workers(workers=None)",
    "from_gtfs(paths)",
    "_trip_bikes_allowed($self)",
    "_service_calendar($self)",
    "_route_geometries($self)",
    "set_transfers($self, footpaths)",
    "set_transfer_arrays($self, stop_ids, from_index, to_index, seconds, meters)",
    "_transfer_edges($self)",
    "set_trip_distances($self, distances)",
    "set_leg_geometries($self, polylines, trips)",
    "compute_tbtr_transfers($self, date)",
    "compute_mctbtr_transfers($self, date, factors)",
    "save($self, path)",
    'load(path, mmap="off", verify=None)',
    "_artifact_checksum($self)",
    "compute_ultra_shortcuts($self, walking_speed_kmph=3.6, max_transfer_time=1800.0, min_departure=0, "
    "max_departure=4294967294)",
    "compute_mcultra_shortcuts($self, walking_speed_kmph, max_transfer_time, factors, min_departure, "
    "max_departure)",
    "mcultra_active_for($self, factors)",
    "ultra_shortcuts($self)",
    "set_street_network($self, vertex_count, edges, coordinate_offsets, longitudes, latitudes, stop_links)",
    "_install_elevations($self, elevations)",
    "_install_street_attributes($self, adj_access, adj_facility, edge_highway, edge_surface, edge_smoothness, "
    "edge_flags)",
    "install_walking_hierarchy($self)",
    "_street_descriptor_count($self)",
    "_street_attribute_shape($self)",
    "_street_attributes($self)",
    "_street_elevations($self)",
    "_walking_edge_layer($self)",
    "_street_edge_layer($self)",
    "_connector_layer($self)",
    "set_multimodal_streets($self, modes, vertex_count, edges, coordinate_offsets, longitudes, latitudes, "
    "edge_highway, edge_surface, edge_smoothness, edge_flags, access_forward, access_reverse, facility_forward, "
    "facility_reverse, coordinate_elevations=None, elevation_metadata=None, car_attributes=None)",
    "_street_access_seconds($self, latitude, longitude, mode, max_seconds)",
    "_street_egress_seconds($self, latitude, longitude, mode, max_seconds)",
    "_multimodal_direct_matrix($self, origins, destinations, mode, max_seconds, workers=None)",
    "_reduced_street_offsets($self, latitude, longitude, egress, modes, exclude_stops=..., transfer_mode=None)",
    "_reduced_street_rows($self, latitude, longitude, egress, modes, exclude_stops=..., transfer_mode=None)",
    "_pareto_street_rows($self, latitude, longitude, egress, modes, exclude_stops=..., transfer_mode=None)",
    "_multimodal_leg($self, latitude, longitude, mode, stop, edge, fraction, connector, egress, max_seconds, "
    "geometries)",
    "_multimodal_direct_leg($self, origin, destination, mode, max_seconds, geometries)",
    "_compute_mode_transfers($self, mode, max_seconds)",
    "_compute_carriage_transfers($self, mode, max_seconds)",
    "_carriage_route($self, carrying_access, free_access, carrying_egress, free_egress, date, departure, "
    "max_transfers, unknown_rule, geometries, park_stops=None, transfer_mode=None)",
    "_carriage_travel_times($self, carrying_access, free_access, date, departure, max_transfers, unknown_rule, "
    "park_stops=None, transfer_mode=None, workers=None)",
    "_carriage_time_matrix($self, carrying_rows, free_rows, carrying_egress_rows, free_egress_rows, date, "
    "departure, max_transfers, unknown_rule, park_stops=None, transfer_mode=None, workers=None)",
    "access_stops($self, lat, lon, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0)",
    "_link_walking_stops($self, points, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0)",
    "_walk_matrix($self, origins, destinations, walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0)",
    "_walk_between($self, from_latitude, from_longitude, to_latitude, to_longitude, max_snap_distance, "
    "geometries)",
    "_direct_walk_edges($self, from_latitude, from_longitude, to_latitude, to_longitude, max_snap_distance)",
    "_coordinate_stop_walk_edges($self, latitude, longitude, stop_index, max_snap_distance)",
    "_transfer_walk_edges($self, from_index, to_index)",
    "_transfer_leg($self, from_stop, to_stop, geometries, transfer_mode=None)",
    "_mode_transfer_token($self, from_stop, to_stop)",
    "_mode_transfer_ride_leg($self, from_stop, to_stop)",
    "_carriage_ride_leg($self, from_stop, to_stop, geometries)",
    "_car_park_drive_seconds($self, latitude, longitude, facilities, car_model, max_seconds, max_snap_distance, "
    "geometries)",
    "_car_park_walk_leg($self, latitude, longitude, stop, max_snap_distance, geometries)",
    "route_between_stops($self, from_stop, to_stop, date, departure, max_transfers=7, window=None, "
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, geometries=True, arrive_by=False)",
    "route_between_coordinates($self, origin, destination, date, departure, max_transfers=7, window=None, "
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, geometries=True, arrive_by=False)",
    "travel_times_from_stop($self, from_stop, date, departure, max_transfers=7, exclude_routes=..., "
    "exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, arrive_by=False)",
    "travel_times_from_coordinate($self, origin, date, departure, max_transfers=7, exclude_routes=..., "
    "exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, arrive_by=False)",
    "_route_with_access($self, access, egress, date, departure, max_transfers, exclude_routes=..., "
    "exclude_trips=..., exclude_stops=..., geometries=True, transfer_mode=None)",
    "_reverse_route_with_access($self, access, egress, date, deadline, max_transfers=7, exclude_routes=..., "
    "exclude_trips=..., exclude_stops=..., geometries=False)",
    "_time_matrix_with_access($self, access_rows, egress_rows, date, departure, max_transfers, exclude_routes=..., "
    'exclude_trips=..., exclude_stops=..., transfer_mode=None, router="auto", workers=None)',
    '_travel_times_with_access($self, access, date, departure, max_transfers, router="auto", transfer_mode=None, '
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)",
    "mc_route_between_stops($self, from_stop, to_stop, date, departure, factors, window=None, max_transfers=7, "
    'bucket=25.0, router="auto", walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, '
    "geometries=True, slack=0.0, max_options=None, exclude_routes=..., exclude_trips=..., exclude_stops=..., "
    "banned_routes=..., route_penalties=..., max_slower=None)",
    "mc_route_between_coordinates($self, origin, destination, date, departure, factors, window=None, "
    "max_transfers=7, bucket=25.0, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
    "geometries=True, slack=0.0, max_options=None, exclude_routes=..., exclude_trips=..., exclude_stops=..., "
    'banned_routes=..., route_penalties=..., max_slower=None, router="auto")',
    "_mc_route_with_access($self, access, egress, date, departure, trip_factors, max_transfers, bucket, "
    'slack=0.0, max_options=None, router="auto", exclude_routes=..., exclude_trips=..., exclude_stops=..., '
    "geometries=True, transfer_mode=None)",
    "pareto_oracle($self, origin, destination, date, departure, factors, max_transfers=7)",
    "mc_frontier_matrix($self, from_stops, to_stops, date, departure, factors, window, max_transfers=7, "
    "bucket=25.0, geometries=False, exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, "
    'router="auto")',
    "mc_frontier_table($self, from_stops, to_stops, date, departure, factors, window, max_transfers=7, "
    'bucket=25.0, exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, router="auto")',
    "mc_frontier_matrix_from_points($self, origins, destinations, date, departure, factors, window, "
    "max_transfers=7, bucket=25.0, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
    "geometries=False, exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, "
    'router="auto")',
    "mc_frontier_table_from_points($self, origins, destinations, date, departure, factors, window, "
    "max_transfers=7, bucket=25.0, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
    'exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, router="auto")',
    'travel_time_matrix($self, from_stops, date, departure, max_transfers=7, router="auto", '
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
    "max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)",
    "travel_time_percentiles($self, from_stops, date, departure, window, percentiles, max_transfers=7, "
    'router="auto", exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)',
    'travel_time_matrix_from_points($self, origins, destinations, date, departure, max_transfers=7, router="auto", '
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, workers=None)",
    "travel_time_percentiles_from_points($self, origins, destinations, date, departure, window, percentiles, "
    'max_transfers=7, router="auto", exclude_routes=..., exclude_trips=..., exclude_stops=..., '
    "walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)",
    "_arrive_by_time_matrix($self, from_stops, to_stops, date, deadline, max_transfers=7, exclude_routes=..., "
    "exclude_trips=..., exclude_stops=..., workers=None)",
    "_arrive_by_time_percentiles($self, from_stops, to_stops, date, arrival, window, percentiles, "
    "max_transfers=7, exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)",
    "_arrive_by_time_matrix_with_access($self, access_rows, egress_rows, date, deadline, max_transfers=7, "
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)",
    "_arrive_by_time_matrix_from_points($self, origins, destinations, date, deadline, max_transfers=7, "
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, workers=None)",
    "_arrive_by_time_percentiles_from_points($self, origins, destinations, date, arrival, window, percentiles, "
    "max_transfers=7, exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
    "max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)",
    "_arrive_by_reaches($self, egress, date, deadline, max_transfers, exclude_routes, exclude_trips, "
    "exclude_stops, workers=None)",
    "_arrive_by_percentile_reaches($self, egress, date, arrival, window, percentile, max_transfers, "
    "exclude_routes, exclude_trips, exclude_stops, workers=None)",
    "_arrive_by_nearest($self, from_stops, to_stops, date, deadline, max_transfers, exclude_routes, "
    "exclude_trips, exclude_stops, workers=None)",
    "_stop_indices($self, stops)",
    "_arrive_by_nearest_points($self, origins, destinations, date, deadline, max_transfers=7, "
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, workers=None)",
    "_catchment_walk_field($self, origin, stop_costs, walking_speed, cutoff_seconds, max_snap_distance)",
    "_arrive_by_catchment_walk_field($self, origin, stop_seeds, walking_speed, cutoff_seconds, "
    "max_snap_distance, workers=None)",
    "_catchment_directed_field($self, origin, stop_costs, mode, cutoff_seconds, max_snap_distance)",
    "_accessibility_from_stops($self, from_stops, destination_stops, opportunities, fields, budgets, decay, "
    "decay_param, date, departure, max_transfers, router, exclude_routes, exclude_trips, exclude_stops, "
    "walking_speed_kmph, max_walking_time, max_snap_distance, workers=None)",
    'travel_cost_matrix($self, from_stops, date, departure, factors, max_transfers=7, to_stops=None, router="auto", '
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, geometries=False, fares=None, pieces=False, workers=None)",
    "_cost_matrix_with_access($self, access_rows, egress_rows, origins, destinations, date, departure, factors, "
    "walk_budget, max_transfers, exclude_routes=..., exclude_trips=..., exclude_stops=..., geometries=False, "
    "transfer_mode=None, direct_mode=None, fares=None, workers=None)",
    'travel_cost_matrix_from_points($self, origins, destinations, date, departure, factors, max_transfers=7, '
    'router="auto", exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, '
    "max_walking_time=7200.0, max_snap_distance=1600.0, geometries=False, fares=None, pieces=False, workers=None)",
    'least_cost_matrix($self, from_stops, date, departure, window, factors, objective="emissions", fares=None, '
    'budget=None, max_transfers=7, to_stops=None, candidates="time", bucket=25.0, router="auto", '
    "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, geometries=False, workers=None, fare_workers=None)",
    'least_cost_matrix_from_points($self, origins, destinations, date, departure, window, factors, '
    'objective="emissions", fares=None, budget=None, max_transfers=7, router="auto", exclude_routes=..., '
    "exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0, geometries=False, workers=None, fare_workers=None)",
    '_arrive_by_least_cost_matrix($self, from_stops, date, arrival, window, factors, objective="emissions", '
    "fares=None, budget=None, max_transfers=7, to_stops=None, exclude_routes=..., exclude_trips=..., "
    "exclude_stops=..., geometries=False, workers=None)",
    '_arrive_by_least_cost_matrix_from_points($self, origins, destinations, date, arrival, window, factors, '
    'objective="emissions", fares=None, budget=None, max_transfers=7, exclude_routes=..., exclude_trips=..., '
    "exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
    "geometries=False, workers=None)",
    "_fare_probe($self, fares, legs)",
    "_fare_frontier_table($self, from_stops, to_stops, date, departure, window, fares, cutoffs, max_transfers=7, "
    "max_duration=None, exact=True, departure_step=None)",
    "_zone_fare_frontier_table($self, from_stops, to_stops, date, departure, window, fares, cutoffs, "
    "max_transfers=7, max_duration=None, departure_step=None)",
    "_fare_frontier_table_from_points($self, origins, destinations, date, departure, window, fares, cutoffs, "
    "max_transfers=7, max_duration=None, exact=True, departure_step=None, walking_speed_kmph=3.6, "
    "max_walking_time=7200.0, max_snap_distance=1600.0)",
    "_zone_fare_frontier_table_from_points($self, origins, destinations, date, departure, window, fares, cutoffs, "
    "max_transfers=7, max_duration=None, departure_step=None, walking_speed_kmph=3.6, max_walking_time=7200.0, "
    "max_snap_distance=1600.0)",
]

STREET_SIGNATURES = [
    "_street_edge_layer($self)",
    "save($self, path)",
    'load(path, mmap="off", verify=None)',
    "_artifact_checksum($self)",
    "travel_time_matrix($self, origins, destinations, mode, max_seconds, max_snap_distance, car_model=None, "
    "workers=None)",
    "_accessibility_to_points($self, origins, destinations, opportunities, fields, budgets, decay, decay_param, "
    "mode, max_seconds, max_snap_distance, car_model=None)",
    "cost_matrix($self, origins, destinations, mode, max_seconds, max_snap_distance, geometries, car_model=None, "
    "multipliers=None, street_edges=False, workers=None)",
    "travel_time($self, origin, destination, mode, max_seconds, max_snap_distance, car_model=None)",
    "_reached_vertices($self, origin, mode, budget, axis, max_snap_distance, car_model=None)",
]
STREET_CONSTRUCTOR = (
    "(vertex_count, edges, coordinate_offsets, longitudes, latitudes, edge_highway, edge_surface, edge_smoothness, "
    "edge_flags, access_forward, access_reverse, facility_forward, facility_reverse, coordinate_elevations=None, "
    "elevation_metadata=None, car_attributes=None)"
)


@pytest.fixture
def network(tmp_path):
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path, line_feed()))])


def published(name):
    if hasattr(TransportNetwork, name):
        return getattr(TransportNetwork, name)
    return getattr(_tarnio, name)


@pytest.mark.parametrize("line", SIGNATURES, ids=lambda line: line.split("(")[0])
def test_text_signature_and_doc(line):
    name, _, rest = line.partition("(")
    function = published(name)
    assert function.__name__ == name
    assert function.__text_signature__ == "(" + rest
    assert function.__doc__ and not function.__doc__.startswith(name)
    inspect.signature(function)  # parses


@pytest.mark.parametrize("line", STREET_SIGNATURES, ids=lambda line: "StreetNetwork." + line.split("(")[0])
def test_street_text_signature_and_doc(line):
    name, _, rest = line.partition("(")
    function = getattr(StreetNetwork, name)
    assert function.__name__ == name
    assert function.__text_signature__ == "(" + rest
    assert function.__doc__ and not function.__doc__.startswith(name)
    inspect.signature(function)


def test_street_constructor_signature_binds_like_a_function():
    assert StreetNetwork.__text_signature__ == STREET_CONSTRUCTOR
    assert StreetNetwork.__doc__ == "A routable street network built from an OpenStreetMap extract."
    assert list(inspect.signature(StreetNetwork).parameters)[:2] == ["vertex_count", "edges"]
    with pytest.raises(TypeError, match=r"^StreetNetwork\(\) missing 12 required positional arguments"):
        StreetNetwork(0)
    with pytest.raises(TypeError, match=r"^StreetNetwork\(\) got an unexpected keyword argument 'vertices'$"):
        StreetNetwork(vertices=0)


def test_every_street_method_is_in_the_table():
    names = {line.split("(")[0] for line in STREET_SIGNATURES}
    found = {name for name, value in vars(StreetNetwork).items()
             if not name.startswith("__") and not isinstance(value, property)}
    assert found == names


def test_every_public_callable_is_in_the_table():
    names = {line.split("(")[0] for line in SIGNATURES}
    found = {name for name, value in vars(_tarnio).items() if callable(value) and not isinstance(value, type)}
    for name, value in vars(TransportNetwork).items():
        if not name.startswith("__") and not isinstance(value, property):
            found.add(name)
    assert found - names == set(), "add their signature lines to SIGNATURES"
    assert names - found == set(), "SIGNATURES lists callables the module does not have"


def test_bound_method_signature_lists_the_parameters(network):
    parameters = inspect.signature(network.travel_time_matrix).parameters
    assert list(parameters)[:4] == ["from_stops", "date", "departure", "max_transfers"]
    assert parameters["max_transfers"].default == 7
    assert parameters["router"].default == "auto"
    assert parameters["workers"].default is None


def test_arguments_bind_by_position_and_keyword(network):
    stops = [stop for stop, _, _ in network.stops]
    by_position = network.travel_time_matrix(stops, "2024-05-06", "08:00:00", 7, "raptor", [], [], [], 3.6, 7200.0, 1600.0, 1)
    by_keyword = network.travel_time_matrix(departure="08:00:00", date="2024-05-06", from_stops=stops, workers=1)
    assert (by_position == by_keyword).all()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda n: n.travel_time_matrix(["a"]), r"^travel_time_matrix\(\) missing 2 required positional arguments: 'date' and 'departure'$"),
        (lambda n: n.travel_time_matrix(), r"^travel_time_matrix\(\) missing 3 required positional arguments: 'from_stops', 'date', and 'departure'$"),
        (lambda n: n.compute_tbtr_transfers("2024-05-06", "x"), r"^compute_tbtr_transfers\(\) takes 1 positional argument but 2 were given$"),
        (lambda n: n.travel_time_matrix([], "d", "t", 7, "auto", [], [], [], 1.0, 1.0, 1.0, None, 1), r"^travel_time_matrix\(\) takes from 3 to 12 positional arguments but 13 were given$"),
        (lambda n: n.set_transfers(footpath=[]), r"^set_transfers\(\) got an unexpected keyword argument 'footpath'$"),
        (lambda n: n.set_transfers([], footpaths=[]), r"^set_transfers\(\) got multiple values for argument 'footpaths'$"),
        (lambda n: TransportNetwork.travel_time_matrix(object(), [], "d", "t"), "TransportNetwork"),
    ],
)
def test_call_shape_errors(network, call, message):
    with pytest.raises(TypeError, match=message):
        call(network)


def test_module_functions_accept_keywords(log_records):
    _tarnio.set_log_level(level=10)
    assert _tarnio._probe_workers(workers=2) == 2
    assert log_records[-1][2] == "probe on 2 workers"


def stub_tree():
    stub = importlib.resources.files("tarnio") / "_tarnio.pyi"
    assert (importlib.resources.files("tarnio") / "py.typed").is_file()
    return ast.parse(stub.read_text())


def stub_parameters(function):
    """(name, default) of a stub's parameters; a default is its literal value."""
    arguments = function.args
    names = [a.arg for a in arguments.args]
    defaults = [ast.literal_eval(d) for d in arguments.defaults]
    padded = [inspect.Parameter.empty] * (len(names) - len(defaults)) + defaults
    return [(name, default) for name, default in zip(names, padded) if name != "self"]


def test_stubs_match_the_runtime():
    tree = stub_tree()
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    for line in SIGNATURES:
        name = line.split("(")[0]
        owner = functions if hasattr(_tarnio, name) else {
            node.name: node for node in classes["TransportNetwork"].body if isinstance(node, ast.FunctionDef)}
        assert name in owner, f"{name} has no declaration in src/tarnio/_tarnio.pyi"
        runtime = inspect.signature(published(name)).parameters.values()
        assert stub_parameters(owner[name]) == [(p.name, p.default) for p in runtime if p.name != "self"], name
    stub_properties = {node.name for node in classes["TransportNetwork"].body
                       if isinstance(node, ast.FunctionDef)
                       and any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)}
    assert stub_properties == {name for name, value in vars(TransportNetwork).items() if isinstance(value, property)}
    assert {"TransportNetwork", "StreetNetwork"} <= set(classes)
    street = {node.name: node for node in classes["StreetNetwork"].body if isinstance(node, ast.FunctionDef)}
    for line in STREET_SIGNATURES:
        name = line.split("(")[0]
        assert name in street, f"StreetNetwork.{name} has no declaration in src/tarnio/_tarnio.pyi"
        runtime = inspect.signature(getattr(StreetNetwork, name)).parameters.values()
        assert stub_parameters(street[name]) == [(p.name, p.default) for p in runtime if p.name != "self"], name
    runtime = inspect.signature(StreetNetwork).parameters.values()
    assert stub_parameters(street["__init__"]) == [(p.name, p.default) for p in runtime]
    street_properties = {name for name, node in street.items()
                         if any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)}
    assert street_properties == {name for name, value in vars(StreetNetwork).items() if isinstance(value, property)}


def test_both_classes_type_their_artifact_paths_alike():
    # save and load take str, bytes and os.PathLike on both classes, so a
    # type checker must accept the same paths for both.
    classes = {node.name: node for node in stub_tree().body if isinstance(node, ast.ClassDef)}
    for name in ("save", "load"):
        path_types = set()
        for cls in ("TransportNetwork", "StreetNetwork"):
            function = next(node for node in classes[cls].body
                            if isinstance(node, ast.FunctionDef) and node.name == name)
            path = next(a for a in function.args.args if a.arg == "path")
            path_types.add(ast.unparse(path.annotation))
        assert path_types == {"_Path"}, name


def test_package_exports_and_help_list_the_public_names():
    public = {name for name in vars(_tarnio) if not name.startswith("_")}
    assert set(tarnio.__all__) == public
    text = pydoc.render_doc(tarnio, renderer=pydoc.plaintext)
    assert "class TransportNetwork" in text and "class StreetNetwork" in text
    assert "set_log_level(level)" in text and "install_log_dispatch(dispatch)" in text
    assert "travel_time_matrix(self, /, from_stops, date, departure, max_transfers=7" in text
