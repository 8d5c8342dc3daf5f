// The accessibility aggregates as module functions. Arguments convert in
// parameter order; the matrix is copied and the checks run with the
// interpreter lock held; the per-origin pass runs on the worker pool
// without it; the results take over the pass's buffers without a copy.
#include "access/aggregate_functions.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "access/matrix_copy.h"
#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/convert.h"
#include "runtime/access/aggregation.h"
#include "runtime/access/nearest_rows.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// Runs the pass through run_batched: without the interpreter lock, on the
// pool the caller asked for.
struct Unlocked {
    template <class Job>
    auto operator()(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) const {
        return run_batched(label, workers, std::forward<Job>(job));
    }
};

std::optional<double> to_optional_f64(nb::handle value) {
    if (value.is_none()) return std::nullopt;
    return to_f64(value);
}

template <class Cell>
OwnedArray<double> opportunity_sums(nb::handle matrix_arg, nb::handle opportunities_arg, nb::handle fields_arg,
                                    nb::handle budgets_arg, nb::handle decay_arg, nb::handle decay_param_arg,
                                    nb::handle workers_arg) {
    const auto matrix = copied_matrix<Cell>("matrix", matrix_arg);
    const auto opportunities = argument("opportunities", opportunities_arg, to_f64_list);
    const auto fields = argument("fields", fields_arg, to_u64);
    const auto budgets = argument("budgets", budgets_arg, to_f64_list);
    const auto decay = argument("decay", decay_arg, to_text);
    const auto decay_param = argument("decay_param", decay_param_arg, to_optional_f64);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    access::SumRows sums = access::aggregated_rows(matrix.rows(), opportunities, fields, budgets, decay,
                                                   decay_param, workers, Unlocked{});
    return owned_array(std::move(sums.values), {sums.origins, sums.width});
}

template <class Cell>
nb::tuple nearest(nb::handle matrix_arg, nb::handle k_arg, nb::handle max_cost_arg, nb::handle workers_arg) {
    const auto matrix = copied_matrix<Cell>("matrix", matrix_arg);
    const auto k = argument("k", k_arg, to_u64);
    const auto max_cost = argument("max_cost", max_cost_arg, to_optional_f64);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    access::NearestRows ranked = access::nearest_rows(matrix.rows(), k, max_cost, workers, Unlocked{});
    auto indices = owned_array(std::move(ranked.indices), {ranked.origins, ranked.ranks});
    auto costs = owned_array(std::move(ranked.costs), {ranked.origins, ranked.ranks});
    return nb::make_tuple(indices, costs);
}

constexpr const char* SUMS_DOC =
    "Decay-weighted opportunity sums over an already computed time matrix (uint32 cost cells, "
    "4294967295 = unreached), row-major [origin][budget * fields].\n\n"
    "Every resolution path that produces a cost matrix is served by this one function, so the weight "
    "formulas exist once.";

constexpr const char* SUMS_F64_DOC =
    "Float twin of aggregate_opportunity_sums for cost axes whose cells are doubles (grams CO2e, currency "
    "units, metres); a non-finite cell is unreached.";

constexpr const char* NEAREST_DOC =
    "The k nearest destinations per origin over an already computed time matrix (uint32 cost cells, "
    "4294967295 = unreached) within the max_cost horizon.\n\n"
    "Returns padded [origin, rank] twins: destination column indices (-1 = absent rank) and costs "
    "(NaN = absent); ties break deterministically by (cost, column index).";

constexpr const char* NEAREST_F64_DOC =
    "Float twin of aggregate_nearest for cost axes whose cells are doubles (grams CO2e, currency units, "
    "metres); a non-finite cell is unreached.";

// Every parameter lets None through to its converter, so that a TypeError
// names the parameter.
void register_opportunity_sums(nb::module_& module, const char* name, auto function, const char* sig,
                               const char* doc) {
    module.def(name, function, nb::arg("matrix").none(), nb::arg("opportunities").none(), nb::arg("fields").none(),
               nb::arg("budgets").none(), nb::arg("decay").none(), nb::arg("decay_param").none(),
               nb::arg("workers").none() = nb::none(), nb::sig(sig), doc);
}

void register_nearest(nb::module_& module, const char* name, auto function, const char* sig, const char* doc) {
    module.def(name, function, nb::arg("matrix").none(), nb::arg("k").none(), nb::arg("max_cost").none() = nb::none(),
               nb::arg("workers").none() = nb::none(), nb::sig(sig), doc);
}

}  // namespace

void register_aggregate_functions(nb::module_& module) {
    register_opportunity_sums(
        module, "aggregate_opportunity_sums", &opportunity_sums<std::uint32_t>,
        "def aggregate_opportunity_sums(matrix, opportunities, fields, budgets, decay, decay_param, workers=None)",
        SUMS_DOC);
    register_opportunity_sums(module, "aggregate_opportunity_sums_f64", &opportunity_sums<double>,
                              "def aggregate_opportunity_sums_f64(matrix, opportunities, fields, budgets, decay, "
                              "decay_param, workers=None)",
                              SUMS_F64_DOC);
    register_nearest(module, "aggregate_nearest", &nearest<std::uint32_t>,
                     "def aggregate_nearest(matrix, k, max_cost=None, workers=None)", NEAREST_DOC);
    register_nearest(module, "aggregate_nearest_f64", &nearest<double>,
                     "def aggregate_nearest_f64(matrix, k, max_cost=None, workers=None)", NEAREST_F64_DOC);
}

}  // namespace tarnio::binding
