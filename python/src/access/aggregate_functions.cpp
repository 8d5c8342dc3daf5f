// The accessibility aggregates as module functions. Arguments convert in
// parameter order, the matrix first (copied with the interpreter lock
// held); the checks run with the lock held; the per-origin pass runs on the
// worker pool without it; the results take over the pass's buffers without
// a copy.
#include "access/aggregate_functions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/matrix_copy.h"
#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/methods.h"
#include "runtime/access/aggregation.h"
#include "runtime/access/nearest_rows.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// One body serves both matrix kinds; Cell is the type of a cost cell, std::uint32_t or double, and
// the sums are doubles either way.
template <class Cell>
OwnedArray<double> opportunity_sums(const MatrixCopy<Cell>& matrix, const std::vector<double>& opportunities,
                                    std::uint64_t fields, const std::vector<double>& budgets,
                                    const std::string& decay, std::optional<double> decay_param,
                                    std::optional<std::uint64_t> workers) {
    access::SumRows sums = access::aggregated_rows(matrix.rows(), opportunities, fields, budgets, decay,
                                                   decay_param, workers, Unlocked{});
    // Moving the values out leaves origins and width readable for the shape. Two budgets and three
    // fields give six columns per origin.
    return owned_array(std::move(sums.values), {sums.origins, sums.width});
}

template <class Cell>
nb::tuple nearest(const MatrixCopy<Cell>& matrix, std::uint64_t k, std::optional<double> max_cost,
                  std::optional<std::uint64_t> workers) {
    access::NearestRows ranked = access::nearest_rows(matrix.rows(), k, max_cost, workers, Unlocked{});
    // Both arrays get the same shape, so position [origin, rank] in one describes the same
    // destination as in the other.
    auto indices = owned_array(std::move(ranked.indices), {ranked.origins, ranked.ranks});
    auto costs = owned_array(std::move(ranked.costs), {ranked.origins, ranked.ranks});
    return nb::make_tuple(indices, costs);
}

// The text up to the "--" line is the signature form CPython reads, and it lists the parameters in
// the order opportunity_sums takes them. As a worked case for "linear", G = 600 and width = 200
// give weight 1 up to v = 500, 0.5 at 600 and 0 at 700. For "exponential", a half-life of 300
// gives 0.25 at v = 600, provided G is at least 600.
constexpr const char* SUMS_DOC =
    "aggregate_opportunity_sums(matrix, opportunities, fields, budgets, decay, decay_param, workers=None)\n--\n\n"
    "Decay-weighted opportunity sums over an already computed time matrix (uint32 cost cells, "
    "4294967295 = unreached), row-major [origin][budget * fields].\n\n"
    "Every resolution path that produces a cost matrix is served by this one function, so the weight "
    "formulas exist once.\n\n"
    "For a reached cost v under a budget G, decay gives the weight and where counting stops (decay_param in "
    "the matrix's unit): \"step\" (decay_param None) 1 while v <= G; \"linear\" (the width) "
    "min(1, max(0, (G - v) / width + 0.5)) while v <= G + width / 2, 0.5 at G; \"linear_cutoff\" (None) "
    "1 - v / G while v <= G; \"exponential\" (the half-life) exp(-ln 2 * v / half_life) while v <= G; "
    "\"logistic\" (the scale) 1 / (1 + exp((v - G) / scale)) while v <= G, 0.5 at G.";

// The unreached marker differs from the integer form: 4294967295 stored as a double is finite, so
// here it counts as a very large cost, and unreached cells need infinity or NaN.
constexpr const char* SUMS_F64_DOC =
    "aggregate_opportunity_sums_f64(matrix, opportunities, fields, budgets, decay, decay_param, workers=None)\n"
    "--\n\n"
    "Float twin of aggregate_opportunity_sums for cost axes whose cells are doubles (grams CO2e, currency "
    "units, metres); a non-finite cell is unreached.";

// With three ranks and only column 4 reached at cost 90, the row reads 4, -1, -1 in the indices
// and 90, NaN, NaN in the costs. If columns 1 and 3 both cost 50, column 1 ranks first.
constexpr const char* NEAREST_DOC =
    "aggregate_nearest(matrix, k, max_cost=None, workers=None)\n--\n\n"
    "The k nearest destinations per origin over an already computed time matrix (uint32 cost cells, "
    "4294967295 = unreached) within the max_cost horizon.\n\n"
    "Returns padded [origin, rank] twins: destination column indices (-1 = absent rank) and costs "
    "(NaN = absent); ties break deterministically by (cost, column index).";

constexpr const char* NEAREST_F64_DOC =
    "aggregate_nearest_f64(matrix, k, max_cost=None, workers=None)\n--\n\n"
    "Float twin of aggregate_nearest for cost axes whose cells are doubles (grams CO2e, currency units, "
    "metres); a non-finite cell is unreached.";

}  // namespace

// Each instantiation is registered under its own Python name, so the caller picks the cell type by
// choosing the function. The cell type in the template argument has to agree with the docstring
// beside it, since the two forms mark unreached cells differently.
void register_aggregate_functions(nb::module_& module) {
    def_function<&opportunity_sums<std::uint32_t>>(module, SUMS_DOC);
    def_function<&opportunity_sums<double>>(module, SUMS_F64_DOC);
    def_function<&nearest<std::uint32_t>>(module, NEAREST_DOC);
    def_function<&nearest<double>>(module, NEAREST_F64_DOC);
}

}  // namespace tarnio::binding
