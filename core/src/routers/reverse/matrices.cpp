#include "routers/reverse/matrices.h"

#include <algorithm>
#include <optional>

#include "routers/reverse/profile.h"
#include "routers/reverse/winners.h"
#include "support/errors.h"

namespace tarnio::reverse::matrices {

namespace {

using drivers::buffer_product;
using PerStopStates = std::vector<std::vector<search::StopState>>;

// A request's own destination reaches itself unless it is excluded.
bool reaches_itself(const Request& request, StopIdx destination) noexcept {
    return !request.excludes_stop(destination);
}

void check_stops(const Timetable& timetable, std::span<const StopIdx> stops) {
    for (const StopIdx stop : stops) require(stop.index() < timetable.stop_count(), "stop outside the timetable");
}

// The origin-major result of `run` values per (origin, destination), all
// 4294967295: sized before any search runs, so that a result too large to
// hold fails at once rather than after the searches.
FlatRows unreached_rows(std::size_t origin_count, std::size_t destination_count, std::size_t run) {
    FlatRows rows = drivers::flat_rows(origin_count, buffer_product(destination_count, run));
    std::fill(rows.values.begin(), rows.values.end(), UNREACHED);
    return rows;
}

// Lays per-destination columns of `run` values per origin out origin-major:
// origin i's run from column j lands at (i × destinations + j) × run. Each
// column is released once copied.
void place_columns(FlatRows& rows, std::vector<std::vector<std::uint32_t>>&& columns, std::size_t run) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const std::vector<std::uint32_t> column = std::move(columns[j]);
        require(column.size() == rows.count * run, "arrive-by column of another length");
        for (std::size_t i = 0; i < rows.count; ++i)
            std::copy_n(column.begin() + static_cast<std::ptrdiff_t>(i * run), run,
                        rows.values.begin() + static_cast<std::ptrdiff_t>(i * rows.width + j * run));
    }
}

// Origin i's direct walks, one per request: the entries i × destinations onwards.
DirectWalks walks_of(DirectWalks direct_walks, std::size_t origin, std::size_t destinations) {
    return direct_walks.subspan(origin * destinations, destinations);
}

void check_point_inputs(std::span<const Request> requests, std::span<const std::vector<StopWalk>> access_tables,
                        DirectWalks direct_walks) {
    require(direct_walks.size() == buffer_product(access_tables.size(), requests.size()),
            "one direct walk per origin and destination");
}

// The percentile forms search once, at the window's final mark.
void check_window(std::span<const Request> requests, std::span<const std::uint32_t> marks,
                  std::span<const double> percentiles) {
    require(!marks.empty() && !percentiles.empty(), "percentiles need marks and percentile values");
    for (const Request& request : requests) require(request.departure == marks.back(), "request not at the final mark");
}

// The earliest of the (checked, so not empty) marks: no earlier deadline is read.
std::uint32_t earliest(std::span<const std::uint32_t> marks) { return *std::min_element(marks.begin(), marks.end()); }

// The stops of the access tables, whose winners the point forms read.
std::vector<StopIdx> access_stops(std::span<const std::vector<StopWalk>> access_tables) {
    std::vector<StopIdx> stops;
    for (const auto& table : access_tables)
        for (const StopWalk& entry : table) stops.push_back(entry.stop);
    return stops;
}

// One backward search per request, column(j, states) giving destination
// j's column of `run` values per origin, laid out origin-major in a result
// sized before the searches, which keep the labels `kept` says (for the
// deadlines from `first_deadline` on; of the winners `reads` names).
template <class Column>
FlatRows column_matrix(const Timetable& timetable, const ReversedTransfers& reversed,
                       std::span<const Request> requests, std::size_t origin_count, std::size_t run,
                       Column&& column, ProgressSink* progress, search::Keep kept,
                       std::uint32_t first_deadline = 0, const search::WinnerReads* reads = nullptr) {
    FlatRows rows = unreached_rows(origin_count, requests.size(), run);
    auto columns = search::reverse_one_to_all_fold_with_progress(timetable, reversed, requests, column, progress,
                                                                 kept, first_deadline, reads);
    place_columns(rows, std::move(columns), run);
    return rows;
}

}  // namespace

FlatRows arrive_by_time_matrix_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                             std::span<const Request> requests,
                                             std::span<const StopIdx> destinations,
                                             std::span<const StopIdx> origins, ProgressSink* progress) {
    require(requests.size() == destinations.size(), "one request per destination");
    check_stops(timetable, origins);
    check_stops(timetable, destinations);
    const search::WinnerReads reads(reversed, origins);
    return column_matrix(
        timetable, reversed, requests, origins.size(), 1,
        [&](std::size_t j, const PerStopStates& states) {
            const Request& request = requests[j];
            const StopIdx destination = destinations[j];
            const bool own = reaches_itself(request, destination);
            std::vector<std::uint32_t> column;
            column.reserve(origins.size());
            for (const StopIdx origin : origins) {
                const bool at_destination = own && origin == destination;
                column.push_back(winners::stop_cell(states[origin.index()],
                                                    at_destination ? std::optional(request.departure) : std::nullopt));
            }
            return column;
        },
        progress, search::Keep::winners, 0, &reads);
}

FlatRows arrive_by_time_percentiles_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                  std::span<const Request> requests,
                                                  std::span<const StopIdx> destinations,
                                                  std::span<const StopIdx> origins,
                                                  std::span<const std::uint32_t> marks,
                                                  std::span<const double> percentiles, ProgressSink* progress) {
    require(requests.size() == destinations.size(), "one request per destination");
    check_window(requests, marks, percentiles);
    check_stops(timetable, origins);
    check_stops(timetable, destinations);
    const std::size_t run = percentiles.size();
    return column_matrix(
        timetable, reversed, requests, origins.size(), run,
        [&](std::size_t j, const PerStopStates& states) {
            const StopIdx destination = destinations[j];
            const bool own = reaches_itself(requests[j], destination);
            std::vector<std::uint32_t> column(buffer_product(origins.size(), run));
            std::vector<std::uint32_t> durations;
            for (std::size_t i = 0; i < origins.size(); ++i)
                winners::stop_percentiles_into(states[origins[i].index()], marks, own && origins[i] == destination,
                                               percentiles, durations, std::span(column).subspan(i * run, run));
            return column;
        },
        progress, search::Keep::winners_by_arrival, earliest(marks));
}

FlatRows arrive_by_point_matrix_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                              std::span<const Request> requests,
                                              std::span<const std::vector<StopWalk>> access_tables,
                                              DirectWalks direct_walks, ProgressSink* progress) {
    check_point_inputs(requests, access_tables, direct_walks);
    const std::size_t destinations = requests.size();
    const search::WinnerReads reads(reversed, access_stops(access_tables));
    return column_matrix(
        timetable, reversed, requests, access_tables.size(), 1,
        [&](std::size_t j, const PerStopStates& states) {
            std::vector<std::uint32_t> column;
            column.reserve(access_tables.size());
            for (std::size_t i = 0; i < access_tables.size(); ++i)
                column.push_back(winners::point_cell(states, access_tables[i],
                                                     walks_of(direct_walks, i, destinations)[j],
                                                     requests[j].departure));
            return column;
        },
        progress, search::Keep::winners, 0, &reads);
}

FlatRows arrive_by_point_percentiles_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                   std::span<const Request> requests,
                                                   std::span<const std::vector<StopWalk>> access_tables,
                                                   DirectWalks direct_walks, std::span<const std::uint32_t> marks,
                                                   std::span<const double> percentiles, ProgressSink* progress) {
    check_point_inputs(requests, access_tables, direct_walks);
    check_window(requests, marks, percentiles);
    const std::size_t destinations = requests.size();
    const std::size_t run = percentiles.size();
    return column_matrix(
        timetable, reversed, requests, access_tables.size(), run,
        [&](std::size_t j, const PerStopStates& states) {
            std::vector<std::optional<std::uint32_t>> walks;
            walks.reserve(access_tables.size());
            for (std::size_t i = 0; i < access_tables.size(); ++i)
                walks.push_back(walks_of(direct_walks, i, destinations)[j]);
            std::vector<std::uint32_t> column(buffer_product(access_tables.size(), run));
            winners::PointPercentiles(marks, percentiles).fill(states, access_tables, walks, column);
            return column;
        },
        progress, search::Keep::winners_by_arrival, earliest(marks));
}

AccessMatrix arrive_by_matrix_with_access_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                        std::span<const Request> requests,
                                                        std::span<const std::vector<StopWalk>> access_tables,
                                                        ProgressSink* progress) {
    const std::size_t destination_count = requests.size();
    AccessMatrix matrix;
    for (auto* values : {&matrix.departure, &matrix.duration, &matrix.rounds, &matrix.access_stop})
        *values = unreached_rows(access_tables.size(), destination_count, 1).values;
    std::vector<winners::EgressSeconds> egress;
    egress.reserve(requests.size());
    for (const Request& request : requests) egress.emplace_back(request.egress);
    const search::WinnerReads reads(reversed, access_stops(access_tables));
    auto columns = search::reverse_one_to_all_fold_with_progress(
        timetable, reversed, requests,
        [&](std::size_t j, const PerStopStates& states) {
            std::vector<std::optional<winners::AccessWinner>> column;
            column.reserve(access_tables.size());
            for (const auto& access : access_tables)
                column.push_back(winners::access_winner(states, access, egress[j], requests[j].departure));
            return column;
        },
        progress, search::Keep::winners, 0, &reads);
    for (std::size_t j = 0; j < destination_count; ++j) {
        const auto column = std::move(columns[j]);
        for (std::size_t i = 0; i < column.size(); ++i) {
            if (!column[i]) continue;
            const auto& [journey, access_stop] = *column[i];
            const std::size_t at = i * destination_count + j;
            matrix.departure[at] = journey.departure;
            matrix.duration[at] = journey.arrival - journey.departure;
            matrix.rounds[at] = static_cast<std::uint32_t>(journey.rounds);
            matrix.access_stop[at] = access_stop;
        }
    }
    return matrix;
}

}  // namespace tarnio::reverse::matrices
