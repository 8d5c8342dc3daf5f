/*
 * Gives the matrix code one engine value per call, whichever router was asked for. time_engine
 * switches on the router and constructs the matching alternative; the Raptor one hands its
 * timetable, transfers and day timetable to the raptor drivers with each batch, while tbtr_engine
 * assembles the other from a day layout and a transfer set. Callers run a generic lambda through
 * on_engine, so a method they use there needs the same name and compatible parameters on both
 * engines.
 */
#include "runtime/time_matrices/time_engine.h"

#include "routers/raptor/drivers.h"

#include <utility>

namespace tarnio::time_matrices {

// The day timetable was fixed when the engine was made, from the service lists of a basis. The
// requests should come from that same basis, or their own service lists would disagree with the
// day searched.
FlatRows RaptorEngine::one_to_all_many_with_progress(std::span<const Request> requests,
                                                     ProgressSink* progress) const {
    return raptor::drivers::one_to_all_many_with_progress(timetable, transfers, requests, progress, day);
}

// Each entry of points is one destination's list of stops with walks, so a row has one value per
// destination instead of one per stop.
FlatRows RaptorEngine::one_to_points_many_with_progress(std::span<const Request> requests,
                                                        std::span<const std::vector<StopWalk>> points,
                                                        ProgressSink* progress) const {
    return raptor::drivers::one_to_points_many_with_progress(timetable, transfers, requests, points, progress, day);
}

// A row holds stop_count times percentiles.size() values, with the percentiles of one stop side by
// side: 100 stops and 3 percentiles make 300 values.
FlatRows RaptorEngine::percentile_matrix_with_progress(std::span<const Request> requests, std::uint32_t window,
                                                       std::size_t stop_count, std::span<const double> percentiles,
                                                       ProgressSink* progress) const {
    return raptor::drivers::percentile_matrix_with_progress(timetable, transfers, requests, window, stop_count,
                                                            percentiles, progress, day);
}

// The values of one destination lie side by side, which the later cap by direct walks counts on:
// with 3 percentiles, destination 2 at percentile index 1 sits at 2 * 3 + 1 = 7.
FlatRows RaptorEngine::percentile_matrix_to_points_with_progress(std::span<const Request> requests,
                                                                 std::uint32_t window, std::size_t stop_count,
                                                                 std::span<const std::vector<StopWalk>> points,
                                                                 std::span<const double> percentiles,
                                                                 ProgressSink* progress) const {
    return raptor::drivers::percentile_matrix_to_points_with_progress(timetable, transfers, requests, window,
                                                                      stop_count, points, percentiles, progress, day);
}

// Costs are asked for at the listed targets only, unlike the time rows above, which cover every
// stop.
CostRows RaptorEngine::cost_matrix_with_progress(std::span<const Request> requests, std::span<const StopIdx> targets,
                                                 const costs::CostInputs& inputs, ProgressSink* progress) const {
    return raptor::drivers::cost_matrix_with_progress(timetable, transfers, requests, targets, inputs, progress, day);
}

drivers::CellRows RaptorEngine::cost_cells_with_progress(std::span<const Request> requests,
                                                         std::span<const StopIdx> targets,
                                                         const costs::CostInputs& inputs,
                                                         ProgressSink* progress) const {
    return raptor::drivers::cost_cells_with_progress(timetable, transfers, requests, targets, inputs, progress, day);
}

// A budget without a value is passed on as it is; no default is filled in here.
CostRows RaptorEngine::least_cost_matrix_with_progress(std::span<const Request> requests, std::uint32_t window,
                                                      std::span<const StopIdx> targets,
                                                      std::optional<std::uint32_t> budget,
                                                      const costs::CostInputs& inputs, costs::Objective objective,
                                                      ProgressSink* progress) const {
    return raptor::drivers::least_cost_matrix_with_progress(timetable, transfers, requests, window, targets, budget,
                                                            inputs, objective, progress, day);
}

CostRows RaptorEngine::cost_matrix_to_points_with_progress(std::span<const Request> requests,
                                                           std::span<const costs::AccessMetres> access_metres,
                                                           drivers::EgressLists points,
                                                           const costs::CostInputs& inputs,
                                                           ProgressSink* progress) const {
    return raptor::drivers::cost_matrix_to_points_with_progress(timetable, transfers, requests, access_metres,
                                                                points, inputs, progress, day);
}

// The parameter order differs from the driver's: inputs comes first here and window follows
// points, so the call below rearranges them. Keep this in mind when adding an argument to either
// side.
CostRows RaptorEngine::least_cost_matrix_to_points_with_progress(
    const costs::CostInputs& inputs, std::span<const Request> requests,
    std::span<const costs::AccessMetres> access_metres, drivers::EgressLists points, std::uint32_t window,
    std::optional<std::uint32_t> budget, costs::Objective objective, ProgressSink* progress) const {
    return raptor::drivers::least_cost_matrix_to_points_with_progress(timetable, transfers, requests, access_metres,
                                                                      window, points, budget, inputs, objective,
                                                                      progress, day);
}

// Joins the caller's transfers with two parts that depend on the day: the layout, taken from the
// day cache, and the transfer set, taken from the network when it holds one for this date and
// otherwise from the cache. Of the basis only the two service lists are read; the exclusions and
// the transfer limit reach the search through each request.
tbtr::TbtrEngine tbtr_engine(const network::TransportNetwork& network, const Transfers& transfers,
                             const std::string& date, const RequestBasis& basis) {
    const network::DayTimetableCache& kept = network.day_timetable_cache();
    network::SharedEngineLayout layout =
        kept.find_or_build_engine_layout(network.timetable(), basis.services_today, basis.services_previous_day);
    // The set kept on the network is matched by the exact date string. A call for another date
    // goes to the cache below even if the same services run on both days.
    const auto& cached = network.tbtr_time_transfers;
    if (cached && cached->date == date)
        return tbtr::TbtrEngine::build_engine(transfers, std::move(layout), cached->set);
    // The layout is still intact here, since the branch above returns whenever it moves it.
    return tbtr::TbtrEngine::build_engine(
        transfers, std::move(layout),
        kept.find_or_build_transfer_set(network.timetable(), basis.services_today, basis.services_previous_day));
}

// The caller picks the transfers: the stop rows pass the network's footpaths, the point rows
// whatever point_transfers selects. Build the requests from the same basis as the engine, so that
// both describe the same two service days.
TimeEngine time_engine(const network::TransportNetwork& network, network::TimeRouter router,
                       const Transfers& transfers, const std::string& date, const RequestBasis& basis) {
    switch (router) {
        case network::TimeRouter::Raptor:
            // The alternative is built directly inside the returned value, so no finished engine
            // has to be moved into it.
            return TimeEngine(std::in_place_type<RaptorEngine>, network.timetable(), transfers,
                              network.day_timetable(basis.services_today, basis.services_previous_day));
        case network::TimeRouter::Tbtr:
            return TimeEngine(std::in_place_type<tbtr::TbtrEngine>, tbtr_engine(network, transfers, date, basis));
    }
    // Both routers return from the switch, so control gets here only with a value outside the
    // handled cases. A new router needs its own case above.
    unreachable("time router");
}

}  // namespace tarnio::time_matrices
