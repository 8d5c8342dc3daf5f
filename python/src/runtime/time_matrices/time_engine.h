#pragma once
// The engine of one time-matrix call, chosen once where the call knows its
// router: RAPTOR over the network's timetable, or a TBTR engine over the
// service date. Every product visits the chosen engine through the same
// member names, so a further engine is one more alternative of TimeEngine
// and one more branch of time_engine, not a branch per product.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/drivers/flat_rows.h"
#include "routers/router/request.h"
#include "routers/tbtr/engine.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"
#include "support/progress.h"

namespace tarnio::time_matrices {

using drivers::CostRows;
using drivers::FlatRows;

// RAPTOR's batched time and cost products over a timetable and transfers (both
// borrowed), under the names the TBTR engine gives them, boarding on the
// network's kept day timetable of the call's date.
struct RaptorEngine {
    const Timetable& timetable;
    const Transfers& transfers;
    network::SharedDayTimetable day;

    FlatRows one_to_all_many_with_progress(std::span<const Request> requests, ProgressSink* progress) const;
    FlatRows one_to_points_many_with_progress(std::span<const Request> requests,
                                              std::span<const std::vector<StopWalk>> points,
                                              ProgressSink* progress) const;
    FlatRows percentile_matrix_with_progress(std::span<const Request> requests, std::uint32_t window,
                                             std::size_t stop_count, std::span<const double> percentiles,
                                             ProgressSink* progress) const;
    FlatRows percentile_matrix_to_points_with_progress(std::span<const Request> requests, std::uint32_t window,
                                                       std::size_t stop_count,
                                                       std::span<const std::vector<StopWalk>> points,
                                                       std::span<const double> percentiles,
                                                       ProgressSink* progress) const;
    CostRows cost_matrix_with_progress(std::span<const Request> requests, std::span<const StopIdx> targets,
                                       const costs::CostInputs& inputs, ProgressSink* progress) const;
    drivers::CellRows cost_cells_with_progress(std::span<const Request> requests, std::span<const StopIdx> targets,
                                               const costs::CostInputs& inputs, ProgressSink* progress) const;
    CostRows least_cost_matrix_with_progress(std::span<const Request> requests, std::uint32_t window,
                                             std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                                             const costs::CostInputs& inputs, costs::Objective objective,
                                             ProgressSink* progress) const;
    CostRows cost_matrix_to_points_with_progress(std::span<const Request> requests,
                                                 std::span<const costs::AccessMetres> access_metres,
                                                 drivers::EgressLists points, const costs::CostInputs& inputs,
                                                 ProgressSink* progress) const;
    CostRows least_cost_matrix_to_points_with_progress(const costs::CostInputs& inputs,
                                                       std::span<const Request> requests,
                                                       std::span<const costs::AccessMetres> access_metres,
                                                       drivers::EgressLists points, std::uint32_t window,
                                                       std::optional<std::uint32_t> budget,
                                                       costs::Objective objective, ProgressSink* progress) const;
};

// A TBTR engine is bound to by the search states of its workers: the
// variant is built in place and never moved while a product runs.
using TimeEngine = std::variant<RaptorEngine, tbtr::TbtrEngine>;

// The TBTR engine of a call over these transfers, on the network's kept
// layout of the basis' date: with the trip-transfer set cached for this
// very date text when there is one (borrowed), else with the date's
// same-stop set the network keeps beside its day timetables.
tbtr::TbtrEngine tbtr_engine(const network::TransportNetwork& network, const Transfers& transfers,
                             const std::string& date, const RequestBasis& basis);

// The engine of `router` over these transfers (borrowed, like the network).
TimeEngine time_engine(const network::TransportNetwork& network, network::TimeRouter router,
                       const Transfers& transfers, const std::string& date, const RequestBasis& basis);

// Runs `product(engine)` on the chosen engine and returns its result.
template <class Product>
decltype(auto) on_engine(const TimeEngine& engine, Product&& product) {
    return std::visit(std::forward<Product>(product), engine);
}

}  // namespace tarnio::time_matrices
