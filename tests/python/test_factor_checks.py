"""Emission factors as every call that takes them reads them: a negative
factor is refused the same way everywhere, naming the trip, before any
search or precomputation; NaN stays "no factor" and -0.0 is zero."""

import math

import pytest

from mc_fixture import A, B, DATE, FACTORS, mc_network

RULE = "emission factors must not be negative (NaN means no factor)"
CELL = (0.0, 0.0, 0.0, 0.0, 0.0, 0.0, False)

# Every call that takes factors, as its docstring shows it, with the factor
# rows `f`.
CALLS = {
    "compute_mctbtr_transfers": lambda net, f: net.compute_mctbtr_transfers(DATE, f),
    "compute_mcultra_shortcuts": lambda net, f: net.compute_mcultra_shortcuts(3.6, 1800.0, f, 0, 86400),
    "mcultra_active_for": lambda net, f: net.mcultra_active_for(f),
    "mc_route_between_stops": lambda net, f: net.mc_route_between_stops("A", "B", DATE, "08:00:00", f),
    "mc_route_between_stops excluding its origin": lambda net, f: net.mc_route_between_stops(
        "A", "B", DATE, "08:00:00", f, exclude_stops=["A"]),
    "mc_route_between_coordinates": lambda net, f: net.mc_route_between_coordinates(A, B, DATE, "08:00:00", f),
    "_mc_route_with_access": lambda net, f: net._mc_route_with_access(
        [("A", 0, 0.0, False)], [("B", 0, 0.0)], DATE, "08:00:00", f, 7, 25.0),
    "pareto_oracle": lambda net, f: net.pareto_oracle("A", "B", DATE, "08:00:00", f),
    "mc_frontier_matrix": lambda net, f: net.mc_frontier_matrix(["A"], ["B"], DATE, "08:00:00", f, 1800),
    "mc_frontier_table": lambda net, f: net.mc_frontier_table(["A"], ["B"], DATE, "08:00:00", f, 1800),
    "mc_frontier_matrix_from_points": lambda net, f: net.mc_frontier_matrix_from_points(
        [A], [B], DATE, "08:00:00", f, 1800),
    "mc_frontier_table_from_points": lambda net, f: net.mc_frontier_table_from_points(
        [A], [B], DATE, "08:00:00", f, 1800),
    "travel_cost_matrix": lambda net, f: net.travel_cost_matrix(["A"], DATE, "08:00:00", f),
    "travel_cost_matrix_from_points": lambda net, f: net.travel_cost_matrix_from_points(
        [A], [B], DATE, "08:00:00", f),
    "least_cost_matrix": lambda net, f: net.least_cost_matrix(["A"], DATE, "08:00:00", 1800, f),
    "least_cost_matrix_from_points": lambda net, f: net.least_cost_matrix_from_points(
        [A], [B], DATE, "08:00:00", 1800, f),
    "_arrive_by_least_cost_matrix": lambda net, f: net._arrive_by_least_cost_matrix(
        ["A"], DATE, "09:00:00", 1800, f),
    "_arrive_by_least_cost_matrix_from_points": lambda net, f: net._arrive_by_least_cost_matrix_from_points(
        [A], [B], DATE, "09:00:00", 1800, f),
    "_cost_matrix_with_access": lambda net, f: net._cost_matrix_with_access(
        [[("A", 0, *CELL)]], [[("B", 0, *CELL)]], [A], [B], DATE, "08:00:00", f, 1800.0, 7),
}


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    return mc_network(tmp_path_factory.mktemp("factors"), streets=True)


def with_factor(trip, factor):
    return [row for row in FACTORS if row[0] != trip] + [(trip, factor)]


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("trip, factor, shown", [
    ("F0", -1.0, "-1.0"),
    ("S1", -1e307, "-1e307"),
    ("N0", -math.inf, "-inf"),
    ("N0", -5e-324, "-5e-324"),
    # A row of a trip the network does not have is refused all the same.
    ("nope", -2.5, "-2.5"),
])
def test_a_negative_factor_is_refused_by_every_call(net, name, trip, factor, shown):
    with pytest.raises(ValueError) as raised:
        CALLS[name](net, with_factor(trip, factor))
    assert str(raised.value) == f"trip '{trip}' has an emission factor of '{shown}'; {RULE}"


@pytest.mark.parametrize("name", CALLS)
def test_nan_and_negative_zero_are_accepted_by_every_call(net, name):
    CALLS[name](net, with_factor("F0", math.nan))
    CALLS[name](net, with_factor("F0", -0.0))


def test_negative_zero_answers_as_zero_and_grams_never_fall(net):
    zero = with_factor("S0", 0.0)
    assert net.pareto_oracle("A", "B", DATE, "08:00:00", with_factor("S0", -0.0)) == net.pareto_oracle(
        "A", "B", DATE, "08:00:00", zero)
    for factors in (zero, FACTORS):
        table = net.mc_frontier_table(["A"], ["B", "M"], DATE, "08:00:00", factors, 3600)
        assert len(table["emissions"]) > 0 and (table["emissions"] >= 0.0).all()


def test_a_refused_factor_leaves_the_precomputed_sets_as_they_were(tmp_path):
    net = mc_network(tmp_path, streets=True)
    net.compute_mctbtr_transfers(DATE, FACTORS)
    net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, 4294967295)
    before = (net.mctbtr_transfer_count, net.mcultra_shortcut_count, net._mcultra_factor, net.mcultra_window)
    for name in ("compute_mctbtr_transfers", "compute_mcultra_shortcuts"):
        with pytest.raises(ValueError, match="^trip 'F0' has an emission factor of '-1.0'; "):
            CALLS[name](net, with_factor("F0", -1.0))
    assert (net.mctbtr_transfer_count, net.mcultra_shortcut_count, net._mcultra_factor,
            net.mcultra_window) == before
    assert net.mcultra_active_for(FACTORS)
