#include "runtime/cost_matrices/stop_cost_rows.h"

#include "runtime/time_matrices/time_engine.h"

namespace tarnio::cost_matrices {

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

}  // namespace tarnio::cost_matrices
