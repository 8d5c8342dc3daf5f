/*
 * Runs a stop-to-stop cost call in either of two output shapes, rows or columns. Both go through
 * on_call_engine, which builds the requests and the engine, and then on_engine, which hands the
 * concrete engine to a generic lambda. cost_router stands apart and yields the router value that a
 * StopCostCall carries.
 */
#include "runtime/cost_matrices/stop_cost_rows.h"

#include <span>
#include <utility>

#include "runtime/time_matrices/time_engine.h"

namespace tarnio::cost_matrices {
namespace {

// product(engine, requests) on the call's engine and requests.
template <class Product>
auto on_call_engine(const StopCostCall& call, Product&& product) {
    // Requests and engine live only until product returns, so its result must not refer to them.
    const std::vector<Request> requests = time_matrices::slot_requests(call.slots, call.origins, call.basis);
    const time_matrices::TimeEngine engine =
        time_matrices::time_engine(call.network, call.router, call.network.transfers, call.date, call.basis);
    return product(engine, std::span<const Request>(requests));
}

}  // namespace

network::TimeRouter cost_router(const network::TransportNetwork& network, std::string_view router_text,
                                std::string_view date, bool has_exclusions, bool pieces) {
    const std::string_view effective = pieces ? std::string_view("raptor") : router_text;
    // Only "auto" is diverted: an explicit "tbtr" goes on to resolve_time_router even with
    // footpaths, and pieces have already turned the text into "raptor".
    if (effective == "auto" && !network.transfers.transfers().empty()) return network::TimeRouter::Raptor;
    return network::resolve_time_router(effective, date, network.cached_tbtr_date(), has_exclusions);
}

CostRows travel_cost_rows(const StopCostCall& call, ProgressSink* progress) {
    return on_call_engine(call, [&](const time_matrices::TimeEngine& engine, std::span<const Request> requests) {
        return time_matrices::on_engine(engine, [&](const auto& e) {
            return e.cost_matrix_with_progress(requests, call.targets, call.inputs, progress);
        });
    });
}

CostColumns travel_cost_columns(const StopCostCall& call, ProgressSink* progress) {
    return on_call_engine(call, [&](const time_matrices::TimeEngine& engine, std::span<const Request> requests) {
        return time_matrices::on_engine(engine, [&](const auto& e) {
            // The lambda returns by value, so the columns are moved out and the rest of the result
            // is left behind.
            return std::move(e.cost_cells_with_progress(requests, call.targets, call.inputs, progress).columns);
        });
    });
}

}  // namespace tarnio::cost_matrices
