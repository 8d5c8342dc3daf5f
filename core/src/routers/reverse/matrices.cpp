#include "routers/reverse/matrices.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <tbb/enumerable_thread_specific.h>

#include "routers/reverse/profile.h"
#include "routers/reverse/winners.h"
#include "support/errors.h"

namespace tarnio::reverse::matrices {

namespace {

using drivers::buffer_product;
using search::BoardingStates;
using search::FlatBoardingStates;

// Per worker, a search's states gathered for folds over access tables,
// which read the same stops once per origin.
using GatheredStates = tbb::enumerable_thread_specific<FlatBoardingStates>;

const FlatBoardingStates& gathered(GatheredStates& per_worker, const BoardingStates& states) {
    FlatBoardingStates& flat = per_worker.local();
    flat.gather(states);
    return flat;
}

// A request's own destination reaches itself unless it is excluded.
bool reaches_itself(const Request& request, StopIdx destination) noexcept {
    return !request.excludes_stop(destination);
}

void check_stops(const Timetable& timetable, std::span<const StopIdx> stops) {
    for (const StopIdx stop : stops) require(stop.index() < timetable.stop_count(), "stop outside the timetable");
}

// `count` rows of `width` values that the caller writes whole, sized
// before any search runs, so that a result too large to hold fails at once
// rather than after the searches.
FlatRows rows_written_whole(std::size_t count, std::size_t width) { return drivers::unset_flat_rows(count, width); }

// Lays destination-major columns (one row of `columns` per destination,
// `run` values per origin) out origin-major: origin i's run from column j
// lands at (i × destinations + j) × run. Blocks of destinations keep the
// columns read and the rows written within the caches.
void place_columns(FlatRows& rows, const FlatRows& columns, std::size_t run) {
    constexpr std::size_t BLOCK = 64;
    require(columns.width == rows.count * run && rows.width == columns.count * run,
            "arrive-by columns of another shape");
    for (std::size_t first = 0; first < columns.count; first += BLOCK) {
        const std::size_t last = std::min(columns.count, first + BLOCK);
        for (std::size_t i = 0; i < rows.count; ++i)
            for (std::size_t j = first; j < last; ++j)
                std::copy_n(columns.values.begin() + static_cast<std::ptrdiff_t>(j * columns.width + i * run), run,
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

// One backward search per request, column(j, states, out) writing
// destination j's column of `run` values per origin into `out`, read in
// place from the search's states on the worker that ran it; the columns,
// one flat buffer sized with the result before the searches, are then laid
// out origin-major. The searches keep the labels `kept` says (for the
// deadlines from `first_deadline` on; of the winners `reads` names).
template <class Column>
FlatRows column_matrix(const Timetable& timetable, const ReversedTransfers& reversed,
                       std::span<const Request> requests, std::size_t origin_count, std::size_t run,
                       Column&& column, ProgressSink* progress, SharedDay day, search::Keep kept,
                       std::uint32_t first_deadline = 0, const search::WinnerReads* reads = nullptr) {
    FlatRows rows = rows_written_whole(origin_count, buffer_product(requests.size(), run));
    FlatRows columns = rows_written_whole(requests.size(), buffer_product(origin_count, run));
    search::reverse_one_to_all_fold_in_place(
        timetable, reversed, requests,
        [&](std::size_t j, const BoardingStates& states) {
            column(j, states, std::span(columns.values).subspan(j * columns.width, columns.width));
        },
        progress, kept, first_deadline, reads, std::move(day));
    place_columns(rows, columns, run);
    return rows;
}

}  // namespace

FlatRows arrive_by_time_matrix_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                             std::span<const Request> requests,
                                             std::span<const StopIdx> destinations,
                                             std::span<const StopIdx> origins, ProgressSink* progress, SharedDay day) {
    require(requests.size() == destinations.size(), "one request per destination");
    check_stops(timetable, origins);
    check_stops(timetable, destinations);
    const search::WinnerReads reads(reversed, origins);
    return column_matrix(
        timetable, reversed, requests, origins.size(), 1,
        [&](std::size_t j, const BoardingStates& states, std::span<std::uint32_t> column) {
            const Request& request = requests[j];
            const StopIdx destination = destinations[j];
            const bool own = reaches_itself(request, destination);
            for (std::size_t i = 0; i < origins.size(); ++i) {
                const bool at_destination = own && origins[i] == destination;
                column[i] = winners::stop_cell(states, origins[i],
                                               at_destination ? std::optional(request.departure) : std::nullopt);
            }
        },
        progress, std::move(day), search::Keep::winners, 0, &reads);
}

FlatRows arrive_by_time_percentiles_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                  std::span<const Request> requests,
                                                  std::span<const StopIdx> destinations,
                                                  std::span<const StopIdx> origins,
                                                  std::span<const std::uint32_t> marks,
                                                  std::span<const double> percentiles, ProgressSink* progress,
                                                  SharedDay day) {
    require(requests.size() == destinations.size(), "one request per destination");
    check_window(requests, marks, percentiles);
    check_stops(timetable, origins);
    check_stops(timetable, destinations);
    const std::size_t run = percentiles.size();
    // Per worker, the scratch space of the percentile cells.
    tbb::enumerable_thread_specific<winners::StopPercentiles> scratch(marks, percentiles);
    return column_matrix(
        timetable, reversed, requests, origins.size(), run,
        [&](std::size_t j, const BoardingStates& states, std::span<std::uint32_t> column) {
            const StopIdx destination = destinations[j];
            const bool own = reaches_itself(requests[j], destination);
            winners::StopPercentiles& cells = scratch.local();
            for (std::size_t i = 0; i < origins.size(); ++i)
                cells.fill(states, origins[i], own && origins[i] == destination, column.subspan(i * run, run));
        },
        progress, std::move(day), search::Keep::winners_by_arrival, earliest(marks));
}

FlatRows arrive_by_point_matrix_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                              std::span<const Request> requests,
                                              std::span<const std::vector<StopWalk>> access_tables,
                                              DirectWalks direct_walks, ProgressSink* progress, SharedDay day) {
    check_point_inputs(requests, access_tables, direct_walks);
    const std::size_t destinations = requests.size();
    const search::WinnerReads reads(reversed, access_stops(access_tables));
    GatheredStates per_worker;
    return column_matrix(
        timetable, reversed, requests, access_tables.size(), 1,
        [&](std::size_t j, const BoardingStates& states, std::span<std::uint32_t> column) {
            const FlatBoardingStates& flat = gathered(per_worker, states);
            for (std::size_t i = 0; i < access_tables.size(); ++i)
                column[i] = winners::point_cell(flat, access_tables[i], walks_of(direct_walks, i, destinations)[j],
                                                requests[j].departure);
        },
        progress, std::move(day), search::Keep::winners, 0, &reads);
}

FlatRows arrive_by_point_percentiles_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                   std::span<const Request> requests,
                                                   std::span<const std::vector<StopWalk>> access_tables,
                                                   DirectWalks direct_walks, std::span<const std::uint32_t> marks,
                                                   std::span<const double> percentiles, ProgressSink* progress,
                                                   SharedDay day) {
    check_point_inputs(requests, access_tables, direct_walks);
    check_window(requests, marks, percentiles);
    const std::size_t destinations = requests.size();
    const std::size_t run = percentiles.size();
    // Per worker, the percentile cells' scratch space and one destination's
    // direct walks, one per origin.
    struct Scratch {
        winners::PointPercentiles cells;
        std::vector<std::optional<std::uint32_t>> walks;
    };
    tbb::enumerable_thread_specific<Scratch> scratch([&] { return Scratch{{marks, percentiles}, {}}; });
    GatheredStates per_worker;
    return column_matrix(
        timetable, reversed, requests, access_tables.size(), run,
        [&](std::size_t j, const BoardingStates& states, std::span<std::uint32_t> column) {
            Scratch& local = scratch.local();
            local.walks.clear();
            for (std::size_t i = 0; i < access_tables.size(); ++i)
                local.walks.push_back(walks_of(direct_walks, i, destinations)[j]);
            local.cells.fill(gathered(per_worker, states), access_tables, local.walks, column);
        },
        progress, std::move(day), search::Keep::winners_by_arrival, earliest(marks));
}

AccessMatrix arrive_by_matrix_with_access_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                        std::span<const Request> requests,
                                                        std::span<const std::vector<StopWalk>> access_tables,
                                                        ProgressSink* progress, SharedDay day) {
    // Each origin's cell of a destination is a run of four values
    // (departure, duration, rounds, access stop), all 4294967295 without a
    // winner, laid out as one origin-major matrix and then split.
    constexpr std::size_t RUN = 4;
    std::vector<winners::EgressSeconds> egress;
    egress.reserve(requests.size());
    for (const Request& request : requests) egress.emplace_back(request.egress);
    const search::WinnerReads reads(reversed, access_stops(access_tables));
    AccessMatrix matrix;
    const std::size_t cells = buffer_product(access_tables.size(), requests.size());
    for (auto* values : {&matrix.departure, &matrix.duration, &matrix.rounds, &matrix.access_stop})
        values->resize(cells);
    GatheredStates per_worker;
    const FlatRows runs = column_matrix(
        timetable, reversed, requests, access_tables.size(), RUN,
        [&](std::size_t j, const BoardingStates& states, std::span<std::uint32_t> column) {
            const FlatBoardingStates& flat = gathered(per_worker, states);
            for (std::size_t i = 0; i < access_tables.size(); ++i) {
                const auto winner = winners::access_winner(flat, access_tables[i], egress[j], requests[j].departure);
                const std::span<std::uint32_t> run = column.subspan(i * RUN, RUN);
                if (!winner) {
                    std::fill(run.begin(), run.end(), UNREACHED);
                    continue;
                }
                const auto& [journey, access_stop] = *winner;
                run[0] = journey.departure;
                run[1] = journey.arrival - journey.departure;
                run[2] = static_cast<std::uint32_t>(journey.rounds);
                run[3] = access_stop;
            }
        },
        progress, std::move(day), search::Keep::winners, 0, &reads);
    for (std::size_t at = 0; at < cells; ++at) {
        matrix.departure[at] = runs.values[at * RUN];
        matrix.duration[at] = runs.values[at * RUN + 1];
        matrix.rounds[at] = runs.values[at * RUN + 2];
        matrix.access_stop[at] = runs.values[at * RUN + 3];
    }
    return matrix;
}

}  // namespace tarnio::reverse::matrices
