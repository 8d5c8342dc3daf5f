#include "runtime/cost_matrices/stop_cost_rows.h"

#include <algorithm>
#include <span>

#include "runtime/time_matrices/time_engine.h"

namespace tarnio::cost_matrices {
namespace {

// Requests per block of travel_cost_columns: enough to keep every worker
// busy, few enough that a block's rows stay small beside the columns.
constexpr std::size_t REQUESTS_PER_BLOCK = 256;

}  // namespace

network::TimeRouter cost_router(const network::TransportNetwork& network, std::string_view router_text,
                                std::string_view date, bool has_exclusions, bool pieces) {
    const std::string_view effective = pieces ? std::string_view("raptor") : router_text;
    if (effective == "auto" && !network.transfers.transfers().empty()) return network::TimeRouter::Raptor;
    return network::resolve_time_router(effective, date, network.cached_tbtr_date(), has_exclusions);
}

CostRows travel_cost_rows(const network::TransportNetwork& network, network::TimeRouter router,
                          const std::string& date, const std::vector<std::uint32_t>& slots,
                          const std::vector<StopIdx>& origins, const std::vector<StopIdx>& targets,
                          const time_matrices::RequestBasis& basis, const costs::CostInputs& inputs,
                          ProgressSink* progress) {
    const std::vector<Request> requests = time_matrices::slot_requests(slots, origins, basis);
    const time_matrices::TimeEngine engine = time_matrices::time_engine(network, router, network.transfers, date, basis);
    return time_matrices::on_engine(
        engine, [&](const auto& e) { return e.cost_matrix_with_progress(requests, targets, inputs, progress); });
}

CostColumns travel_cost_columns(const network::TransportNetwork& network, network::TimeRouter router,
                                const std::string& date, const std::vector<std::uint32_t>& slots,
                                const std::vector<StopIdx>& origins, const std::vector<StopIdx>& targets,
                                const time_matrices::RequestBasis& basis, const costs::CostInputs& inputs,
                                ProgressSink* progress) {
    const std::vector<Request> requests = time_matrices::slot_requests(slots, origins, basis);
    const time_matrices::TimeEngine engine = time_matrices::time_engine(network, router, network.transfers, date, basis);
    CostColumns columns;
    for (std::size_t first = 0; first < requests.size(); first += REQUESTS_PER_BLOCK) {
        const std::span<const Request> block =
            std::span(requests).subspan(first, std::min(REQUESTS_PER_BLOCK, requests.size() - first));
        drivers::CellRows rows = time_matrices::on_engine(
            engine, [&](const auto& e) { return e.cost_cells_with_progress(block, targets, inputs, progress); });
        append_cost_columns(columns, rows, first);
        // The first block's rows per request foretell the rest closely
        // enough that the columns rarely grow, and so rarely copy, again.
        if (first == 0 && block.size() < requests.size())
            columns.reserve(columns.size() / block.size() * requests.size() + columns.size() / 8);
    }
    return columns;
}

}  // namespace tarnio::cost_matrices
