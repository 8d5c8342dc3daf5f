#include "runtime/cost_matrices/stop_cost_rows.h"

#include <algorithm>
#include <span>

#include "runtime/time_matrices/time_engine.h"

namespace tarnio::cost_matrices {
namespace {

// Requests per block of travel_cost_columns: enough to keep every worker
// busy, few enough that a block's rows stay small beside the columns.
constexpr std::size_t REQUESTS_PER_BLOCK = 256;

// product(engine, requests) on the call's engine and requests.
template <class Product>
auto on_call_engine(const StopCostCall& call, Product&& product) {
    const std::vector<Request> requests = time_matrices::slot_requests(call.slots, call.origins, call.basis);
    const time_matrices::TimeEngine engine =
        time_matrices::time_engine(call.network, call.router, call.network.transfers, call.date, call.basis);
    return product(engine, std::span<const Request>(requests));
}

}  // namespace

network::TimeRouter cost_router(const network::TransportNetwork& network, std::string_view router_text,
                                std::string_view date, bool has_exclusions, bool pieces) {
    const std::string_view effective = pieces ? std::string_view("raptor") : router_text;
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
        CostColumns columns;
        for (std::size_t first = 0; first < requests.size(); first += REQUESTS_PER_BLOCK) {
            const std::span<const Request> block =
                requests.subspan(first, std::min(REQUESTS_PER_BLOCK, requests.size() - first));
            drivers::CellRows rows = time_matrices::on_engine(engine, [&](const auto& e) {
                return e.cost_cells_with_progress(block, call.targets, call.inputs, progress);
            });
            append_cost_columns(columns, rows, first);
            // The first block's rows per request foretell the rest closely
            // enough that the columns rarely grow, and so rarely copy, again.
            if (first == 0 && block.size() < requests.size())
                columns.reserve(columns.size() / block.size() * requests.size() + columns.size() / 8);
        }
        return columns;
    });
}

}  // namespace tarnio::cost_matrices
