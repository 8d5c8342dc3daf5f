"""The accessibility aggregates: decay-weighted opportunity sums and the k
nearest destinations over a cost matrix the caller already holds."""

import csv
import math
import struct
import warnings

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import shared_data

UNREACHED = 4294967295
sums = _tarnio.aggregate_opportunity_sums
sums_f64 = _tarnio.aggregate_opportunity_sums_f64
nearest = _tarnio.aggregate_nearest
nearest_f64 = _tarnio.aggregate_nearest_f64


def u32(rows):
    return np.array(rows, dtype=np.uint32)


# --- decay functions -------------------------------------------------------

G = 600.0
WIDTH = 60.0
HALF_LIFE = 300.0
SCALE = 30.0
PARAMS = {"step": None, "linear": WIDTH, "linear_cutoff": None, "exponential": HALF_LIFE, "logistic": SCALE}
# One origin per row, one destination worth 8.0: cost at the budget, at the
# budget plus half the linear width, and one second above the budget.
EDGE_COSTS = [[600], [630], [601]]
EDGE_SUMS = {
    "step": [8.0, 0.0, 0.0],
    "linear": [4.0, 0.0, 8.0 * ((G - 601.0) / WIDTH + 0.5)],
    "linear_cutoff": [0.0, 0.0, 0.0],
    "exponential": [8.0 * math.exp((600.0 * -0.6931471805599453) / HALF_LIFE), 0.0, 0.0],
    "logistic": [4.0, 0.0, 0.0],
}


@pytest.mark.parametrize("decay", list(PARAMS))
def test_decay_at_the_budget_edges(decay):
    result = sums(u32(EDGE_COSTS), [8.0], 1, [G], decay, PARAMS[decay])
    assert result.dtype == np.float64 and result.shape == (3, 1)
    assert result[:, 0].tolist() == EDGE_SUMS[decay]
    assert EDGE_SUMS["exponential"][0] == pytest.approx(2.0)


NEGATIVE_WEIGHTS = {
    "step": 1.0,
    "linear": 1.0,
    "linear_cutoff": 1.0,
    "exponential": math.exp((-60.0 * -0.6931471805599453) / HALF_LIFE),  # above 1
    "logistic": 1.0 / (math.exp((-60.0 - G) / SCALE) + 1.0),  # below 1
}


@pytest.mark.parametrize("decay", list(PARAMS))
def test_f64_negative_costs_count_under_every_budget(decay):
    matrix = np.array([[-60.0, -math.inf, math.nan, math.inf]])
    result = sums_f64(matrix, [1.0, 100.0, 1000.0, 10000.0], 1, [G, 1.0], decay, PARAMS[decay])
    w = NEGATIVE_WEIGHTS[decay]
    if decay == "logistic":  # the second budget moves the logistic centre
        second = 1.0 / (math.exp((-60.0 - 1.0) / SCALE) + 1.0)
    elif decay == "linear_cutoff":
        second = min(1.0, max(0.0, 1.0 - -60.0 / 1.0))
    else:
        second = w
    assert result.tolist() == [[w, second]]
    assert (w > 1.0) == (decay == "exponential") and (w < 1.0) == (decay == "logistic")


def test_product_is_rounded_before_the_addition():
    # 1.0 + 1.1 * (1/3 + 0.5): a fused multiply-add gives the next double up.
    result = sums(u32([[0, 599]]), [1.0, 1.1], 1, [600.0], "linear", 3.0)
    assert result[0, 0] == float.fromhex("0x1.eaaaaaaaaaaaap+0")


# --- checks, in their order ------------------------------------------------

ONE = u32([[10, 20]])
DECAY_LIST = "the decay functions are step, linear, linear_cutoff, exponential, logistic"


@pytest.mark.parametrize(
    "args, message",
    [
        ((ONE, [1, 1], 1, [600.0], "Step", None), 'unknown decay "Step": ' + DECAY_LIST),
        ((ONE, [1, 1], 1, [600.0], "", None), 'unknown decay "": ' + DECAY_LIST),
        ((ONE, [1, 1], 1, [600.0], "step", 60.0), "decay='step' takes no decay_param"),
        ((ONE, [1, 1], 1, [600.0], "linear_cutoff", -1.0), "decay='linear_cutoff' takes no decay_param"),
        ((ONE, [1, 1], 1, [600.0], "linear", None),
         'decay="linear" requires decay_param (width), a positive finite number'),
        ((ONE, [1, 1], 1, [600.0], "exponential", None),
         'decay="exponential" requires decay_param (half_life), a positive finite number'),
        ((ONE, [1, 1], 1, [600.0], "linear", 0.0), "decay_param (width) must be a positive finite number, not 0.0"),
        ((ONE, [1, 1], 1, [600.0], "linear", -0.0), "decay_param (width) must be a positive finite number, not -0.0"),
        ((ONE, [1, 1], 1, [600.0], "linear", math.nan),
         "decay_param (width) must be a positive finite number, not NaN"),
        ((ONE, [1, 1], 1, [600.0], "linear", math.inf), "decay_param (width) must be a positive finite number, not inf"),
        ((ONE, [1, 1], 1, [600.0], "logistic", -math.inf),
         "decay_param (scale) must be a positive finite number, not -inf"),
        # The decay comes before everything else.
        ((ONE, [], 0, [], "logistic", -2.5), "decay_param (scale) must be a positive finite number, not -2.5"),
        ((ONE, [], 0, [], "step", None), "fields must be at least 1"),
        ((ONE, [1, 1, 1], 1, [], "step", None), "opportunities carries 3 values, expected destinations * fields = 2"),
        ((ONE, [1, 1], 1, [], "step", None), "budgets must name at least one cutoff"),
        ((ONE, [1, 1], 1, [600.0, 0.0], "step", None), "budgets must be positive finite numbers, not 0.0"),
        ((ONE, [1, 1], 1, [math.inf, -1.0], "step", None), "budgets must be positive finite numbers, not inf"),
        ((ONE, [-1e-300, math.nan], 1, [600.0, 1e-7], "step", None),
         "opportunity values must be finite and non-negative, not -1e-300"),
        ((ONE, [0.0, math.inf], 1, [600.0], "step", None),
         "opportunity values must be finite and non-negative, not inf"),
        ((ONE, [], 2**63, [], "step", None), "destinations * fields overflows"),
        ((u32([[1]]), [], 2**63, [1.0, 1.0], "step", None), "budgets * fields overflows"),
    ],
)
def test_sum_errors(args, message, log_records):
    _tarnio.set_log_level(10)
    with pytest.raises(ValueError) as error:
        sums(*args)
    assert str(error.value) == message
    assert log_records == [], "no pool is started when a check fails"


def test_negative_zero_opportunity_and_subnormal_parameters_pass():
    result = sums(ONE, [-0.0, 5e-324], 1, [600.0], "exponential", 5e-324)
    assert result.tolist() == [[0.0]]  # the weights underflow to zero: nothing adds


@pytest.mark.parametrize(
    "function, kwargs, error, message",
    [
        (sums, dict(matrix=ONE.astype(np.float64)), TypeError, "argument 'matrix': "),
        (sums, dict(matrix=np.array([10, 20], dtype=np.uint32)), TypeError, "argument 'matrix': "),
        (sums, dict(matrix=ONE.astype(">u4")), TypeError, "argument 'matrix': "),
        (sums, dict(matrix=ONE.astype(np.int64)), TypeError, "argument 'matrix': "),
        (sums, dict(matrix=[[10, 20]]), TypeError, "argument 'matrix': "),
        (sums_f64, dict(matrix=ONE), TypeError, "argument 'matrix': "),
        (sums_f64, dict(matrix=ONE.astype(">f8")), TypeError, "argument 'matrix': "),
        (sums, dict(opportunities="abc"), TypeError, "argument 'opportunities': "),
        (sums, dict(opportunities=[1, "x"]), TypeError, "argument 'opportunities': "),
        (sums, dict(fields=1.0), TypeError, "argument 'fields': "),
        (sums, dict(fields=-1), OverflowError, ""),
        (sums, dict(fields=2**64), OverflowError, ""),
        (sums, dict(budgets=None), TypeError, "argument 'budgets': "),
        (sums, dict(decay=1), TypeError, "argument 'decay': "),
        (sums, dict(decay_param="60"), TypeError, "argument 'decay_param': "),
        (sums, dict(workers=-1), OverflowError, ""),
        (nearest, dict(matrix=ONE.astype(np.float64)), TypeError, "argument 'matrix': "),
        (nearest_f64, dict(matrix=np.zeros((2, 2, 2))), TypeError, "argument 'matrix': "),
        (nearest, dict(k=1.0), TypeError, "argument 'k': "),
        (nearest, dict(k=-1), OverflowError, ""),
        (nearest, dict(max_cost="600"), TypeError, "argument 'max_cost': "),
    ],
)
def test_argument_conversion(function, kwargs, error, message):
    if function in (sums, sums_f64):
        base = dict(matrix=ONE, opportunities=[1, 1], fields=1, budgets=[600.0], decay="step", decay_param=None)
    else:
        base = dict(matrix=ONE, k=1)
    if function in (sums_f64, nearest_f64) and "matrix" not in kwargs:
        base["matrix"] = ONE.astype(np.float64)
    with pytest.raises(error) as raised:
        function(**{**base, **kwargs})
    assert str(raised.value).startswith(message)
    assert type(raised.value) is error


def test_decay_param_is_required_and_numpy_integers_are_accepted():
    with pytest.raises(TypeError):
        sums(ONE, [1, 1], 1, [600.0], "step")
    with pytest.raises(TypeError):
        nearest(ONE)
    result = sums(ONE, np.array([1.0, 2.0, 3.0, 4.0]), np.int64(2), (600.0,), decay="step", decay_param=None)
    assert result.tolist() == [[4.0, 6.0]]
    assert nearest(ONE, np.int64(2))[0].tolist() == [[0, 1]]


# --- shapes ------------------------------------------------------------------


def test_shapes_and_the_unreached_cell():
    assert sums(np.zeros((0, 2), np.uint32), [1, 1, 1, 1], 2, [1.0, 2.0, 3.0], "step", None).shape == (0, 6)
    no_columns = sums(np.zeros((3, 0), np.uint32), [], 2, [1.0], "step", None)
    assert no_columns.shape == (3, 2) and not no_columns.any()
    edge = sums(u32([[UNREACHED - 1, UNREACHED]]), [1.0, 2.0], 1, [4294967295.0], "step", None)
    assert edge.tolist() == [[1.0]]
    order = sums(u32([[100, 1000]]), [1.0, 10.0, 2.0, 20.0], 2, [1800.0, 600.0], "step", None)
    assert order.tolist() == [[3.0, 30.0, 1.0, 10.0]]


def test_strided_and_read_only_matrices_give_their_copies_results():
    rng = np.random.default_rng(7)
    wide = rng.integers(0, 4000, size=(9, 40), dtype=np.uint32)
    wide[rng.random(wide.shape) < 0.2] = UNREACHED
    frozen = wide.copy()
    frozen.flags.writeable = False
    opportunities = rng.random(20 * 3).tolist()
    for view in (wide[:, ::2], wide.T[::2].T, wide[::-1, 1::2], np.asfortranarray(wide)[:, ::2], frozen[:, ::2]):
        contiguous = np.ascontiguousarray(view)
        expected = sums(contiguous, opportunities, 3, [1200.0, 3000.0], "logistic", 300.0)
        np.testing.assert_array_equal(sums(view, opportunities, 3, [1200.0, 3000.0], "logistic", 300.0), expected)
        for got, want in zip(nearest(view, 4, 2000.0), nearest(contiguous, 4, 2000.0)):
            np.testing.assert_array_equal(got, want)


# --- nearest destinations --------------------------------------------------


def test_nearest_ranks_ties_and_padding():
    indices, costs = nearest(u32([[5, 3, 3, 3], [UNREACHED, 7, UNREACHED, UNREACHED], [UNREACHED] * 4]), 2)
    assert indices.dtype == np.int64 and costs.dtype == np.float64
    assert indices.tolist() == [[1, 2], [1, -1], [-1, -1]]
    assert costs[0].tolist() == [3.0, 3.0] and costs[1, 0] == 7.0
    padding = costs[np.isnan(costs)]
    assert len(padding) == 3
    assert {struct.pack("<d", x) for x in padding} == {struct.pack("<Q", 0x7FF8000000000000)}


def test_nearest_shapes_and_horizon():
    indices, costs = nearest(u32([[600, 601, 4294967294]]), 10, 600.0)
    assert indices.tolist() == [[0, -1, -1]] and costs.shape == (1, 3)
    everything = nearest(u32([[601, 600, 4294967294, UNREACHED]]), 10)
    np.testing.assert_array_equal(everything[0], [[1, 0, 2, -1]])
    np.testing.assert_array_equal(everything[1], [[600.0, 601.0, 4294967294.0, math.nan]])
    assert nearest(np.zeros((0, 4), np.uint32), 3)[0].shape == (0, 3)
    for max_cost in (None, -1.0, math.nan, 0.0):
        indices, costs = nearest(np.zeros((2, 0), np.uint32), 5, max_cost)
        assert indices.shape == costs.shape == (2, 0)
        assert indices.dtype == np.int64 and costs.dtype == np.float64


@pytest.mark.parametrize("matrix", [ONE, np.zeros((2, 0), np.uint32)])
def test_nearest_k_zero_fails(matrix, log_records):
    _tarnio.set_log_level(10)
    with pytest.raises(ValueError, match="^k must be at least 1$"):
        nearest(matrix, 0)
    assert log_records == []


@pytest.mark.parametrize("max_cost, shown", [(0.0, "0.0"), (-0.0, "-0.0"), (-1.0, "-1.0"), (math.nan, "NaN"),
                                             (math.inf, "inf"), (-math.inf, "-inf")])
def test_nearest_horizon_errors(max_cost, shown, log_records):
    _tarnio.set_log_level(10)
    with pytest.raises(ValueError) as error:
        nearest(ONE, 1, max_cost)
    assert str(error.value) == "max_cost must be a positive finite number, not " + shown
    assert log_records == []
    assert nearest(ONE, 1, 5e-324)[0].tolist() == [[-1]]


def test_nearest_f64_negative_costs_and_signed_zeros():
    indices, costs = nearest_f64(np.array([[0.0, -0.0, -2.0, math.inf, -math.inf, math.nan, 0.0]]), 3)
    assert indices.tolist() == [[2, 0, 1]]
    assert costs.tolist() == [[-2.0, 0.0, -0.0]]
    assert math.copysign(1.0, costs[0, 2]) == -1.0


# --- workers and logging ---------------------------------------------------


def test_results_do_not_depend_on_workers(log_records):
    rng = np.random.default_rng(11)
    matrix = rng.integers(0, 5000, size=(157, 300), dtype=np.uint32)
    matrix[rng.random(matrix.shape) < 0.3] = UNREACHED
    opportunities = (rng.random(300 * 4) * 100).tolist()
    _tarnio.set_log_level(10)
    for decay in PARAMS:
        runs = [sums(matrix, opportunities, 4, [900.0, 2700.0, 1800.0], decay, PARAMS[decay], workers=w).tobytes()
                for w in (None, 1, 3)]
        assert runs[0] == runs[1] == runs[2]
    ranked = [tuple(a.tobytes() for a in nearest(matrix, 7, 3000.0, w)) for w in (None, 1, 3)]
    assert ranked[0] == ranked[1] == ranked[2]

    log_records.clear()
    sums(matrix, opportunities, 4, [900.0], "step", None, workers=3)
    assert log_records == [("tarnio.matrix", 10, "accessibility aggregation on 3 workers", None, None, None)]
    log_records.clear()
    nearest_f64(matrix.astype(np.float64), 2, workers=3)
    assert log_records == [("tarnio.matrix", 10, "nearest aggregation on 3 workers", None, None, None)]


# --- Porto Alegre ----------------------------------------------------------

BUDGETS = [900.0, 1800.0, 3600.0]
FIELDS = ("population", "schools", "jobs", "healthcare")
REFERENCE_PARAMS = {"step": None, "linear": 600.0, "linear_cutoff": None, "exponential": 900.0, "logistic": 300.0}


def stop_opportunities(stops, hexgrid_path):
    """Each hexagon's opportunities added to its nearest stop."""
    lat = np.array([s[1] for s in stops])
    lon = np.array([s[2] for s in stops])
    values = np.zeros((len(stops), len(FIELDS)))
    with open(hexgrid_path, newline="") as f:
        for row in csv.DictReader(f):
            hex_lat, hex_lon = float(row["lat"]), float(row["lon"])
            dx = (lon - hex_lon) * math.cos(math.radians(hex_lat))
            nearest_stop = int(np.argmin(dx * dx + (lat - hex_lat) ** 2))
            values[nearest_stop] += [float(row[name] or 0) for name in FIELDS]  # a few cells leave some blank
    return values


def reference_weights(costs, reached, budget, decay, param):
    """Per cell, the weight under one budget (0 where it does not count),
    from math.exp on the exact expressions for the exponential kinds."""
    counted = reached & (costs <= (0.5 * param + budget if decay == "linear" else budget))
    if decay == "step":
        weights = np.ones_like(costs)
    elif decay == "linear":
        weights = np.minimum(1.0, np.maximum(0.0, (budget - costs) / param + 0.5))
    elif decay == "linear_cutoff":
        weights = np.minimum(1.0, np.maximum(0.0, 1.0 - costs / budget))
    else:
        unique, inverse = np.unique(costs[counted], return_inverse=True)
        if decay == "exponential":
            table = [math.exp((v * -0.6931471805599453) / param) for v in unique]
        else:
            table = [1.0 / (math.exp((v - budget) / param) + 1.0) for v in unique]
        weights = np.zeros_like(costs)
        weights[counted] = np.array(table)[inverse]
    return np.where(counted, weights, 0.0)


def reference_sums(matrix, opportunities, decay, param):
    """Destination by destination, vectorised over origins: the order the
    sums must accumulate in (never np.sum, whose pairwise order differs)."""
    reached = matrix != UNREACHED
    costs = matrix.astype(np.float64)
    fields = opportunities.shape[1]
    result = np.zeros((matrix.shape[0], len(BUDGETS) * fields))
    for b, budget in enumerate(BUDGETS):
        weights = reference_weights(costs, reached, budget, decay, param)
        block = result[:, b * fields:(b + 1) * fields]
        for d in range(matrix.shape[1]):
            block += opportunities[d][None, :] * weights[:, d][:, None]
    return result


def reference_nearest(matrix, k):
    costs = np.where(matrix == UNREACHED, np.inf, matrix.astype(np.float64))
    order = np.argsort(costs, axis=1, kind="stable")[:, :k]
    ranked = np.take_along_axis(costs, order, axis=1)
    absent = np.isinf(ranked)
    return np.where(absent, -1, order).astype(np.int64), np.where(absent, np.nan, ranked)


@pytest.fixture(scope="module")
def porto_alegre():
    paths = [str(shared_data("porto-alegre", name)) for name in ("poa_eptc.zip", "poa_trensurb.zip")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = _tarnio.TransportNetwork.from_gtfs(paths)
    stops = net.stops
    origins = [s[0] for s in stops][::20][:200]
    matrix = net.travel_time_matrix(origins, "2019-05-13", "13:00:00")
    opportunities = stop_opportunities(stops, shared_data("porto-alegre", "poa_hexgrid.csv"))
    return matrix, opportunities


@pytest.mark.parametrize("decay", list(REFERENCE_PARAMS))
def test_porto_alegre_sums_equal_the_reference(porto_alegre, decay):
    matrix, opportunities = porto_alegre
    assert matrix.shape[0] == 200 and (matrix != UNREACHED).mean() > 0.3
    param = REFERENCE_PARAMS[decay]
    flat = opportunities.ravel()
    result = sums(matrix, flat, 4, BUDGETS, decay, param)
    expected = reference_sums(matrix, opportunities, decay, param)
    assert result.tobytes() == expected.tobytes()
    assert result[:, -4:].sum() > 0
    floats = np.where(matrix == UNREACHED, np.inf, matrix.astype(np.float64))
    assert sums_f64(floats, flat, 4, BUDGETS, decay, param).tobytes() == result.tobytes()


def test_porto_alegre_nearest_equals_a_stable_sort(porto_alegre):
    matrix, _ = porto_alegre
    indices, costs = nearest(matrix, 5)
    expected_indices, expected_costs = reference_nearest(matrix, 5)
    np.testing.assert_array_equal(indices, expected_indices)
    np.testing.assert_array_equal(costs, expected_costs)
    floats = np.where(matrix == UNREACHED, np.inf, matrix.astype(np.float64))
    twin_indices, twin_costs = nearest_f64(floats, 5)
    assert twin_indices.tobytes() == indices.tobytes() and twin_costs.tobytes() == costs.tobytes()


def test_results_too_large_to_hold_are_memory_errors(log_records):
    _tarnio.set_log_level(10)
    # 2**20 origins x 2**40 sums each: the sizes pass their checks, the
    # buffer cannot exist.
    with pytest.raises(MemoryError):
        sums(np.zeros((2**20, 0), np.uint32), [], 2**40, [1.0], "step", None)
    # A broadcast view of 2**46 cells: its copy would not fit the address
    # space, whatever the machine's overcommit policy.
    with pytest.raises(MemoryError):
        nearest(np.broadcast_to(np.uint32(1), (2**23, 2**23)), 1)
    assert log_records == []
