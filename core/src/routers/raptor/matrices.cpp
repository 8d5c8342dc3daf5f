/*
 * Answers one request at a time: each entry point builds a Search, runs it and turns its result
 * into journeys or a row per stop. The journey methods go through Search::profile with a list of
 * departures, while the row methods make a single run and then read its arrivals. As the search is
 * local to the call, calls share only what the caller passes in.
 */
#include "routers/raptor/matrices.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "routers/drivers/departures.h"
#include "routers/raptor/search.h"
#include "support/errors.h"

namespace tarnio {
namespace {

// Per stop its arrival, absent where unreached.
std::vector<std::optional<std::uint32_t>> present_arrivals(std::span<const std::uint32_t> arrivals) {
    // Entries start out absent, so only reached stops are written: {500, UNREACHED} becomes {500,
    // absent}.
    std::vector<std::optional<std::uint32_t>> row(arrivals.size());
    for (std::size_t stop = 0; stop < arrivals.size(); ++stop)
        if (arrivals[stop] != UNREACHED) row[stop] = arrivals[stop];
    return row;
}

}  // namespace

std::vector<Journey> Raptor::route(const Timetable& timetable, const Transfers& transfers,
                                   const Request& request) const {
    // With a null day the search lays out its own day timetable.
    return route(timetable, transfers, request, nullptr);
}

std::vector<Journey> Raptor::route(const Timetable& timetable, const Transfers& transfers, const Request& request,
                                   std::shared_ptr<const tbtr::DayTimetable> day) const {
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    // profile takes a list, so a single departure is a list of one.
    const std::uint32_t departures[] = {request.departure};
    return search.profile(departures);
}

std::vector<Journey> Raptor::route_range(const Timetable& timetable, const Transfers& transfers,
                                         const Request& request, std::uint32_t window,
                                         std::shared_ptr<const tbtr::DayTimetable> day) {
    // Candidates come distinct and latest first. A trip leaving an access stop at 29000 after a
    // walk of 120 seconds gives 28880; a window of 0 gives an empty list.
    const auto departures = raptor::matrices::departure_candidates(timetable, request, window);
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    return search.profile(departures);
}

std::vector<std::optional<std::uint32_t>> Raptor::one_to_all(const Timetable& timetable, const Transfers& transfers,
                                                             const Request& request,
                                                             std::shared_ptr<const tbtr::DayTimetable> day) {
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    search.run(request.departure);
    // Reading the last round covers journeys with fewer rides too: with max_transfers 2, that is
    // up to 3 rides. The run has to come first.
    return present_arrivals(search.bests(search.rounds()));
}

std::vector<std::optional<std::uint32_t>> Raptor::egress_arrivals(const Timetable& timetable,
                                                                  const Transfers& transfers, const Request& request,
                                                                  std::shared_ptr<const tbtr::DayTimetable> day) {
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    search.run(request.departure);
    // Only this read differs from one_to_all; the run before it is the same.
    return present_arrivals(search.egress_bests());
}

namespace raptor::matrices {

std::vector<std::uint32_t> departure_candidates(const Timetable& timetable, const Request& request,
                                                std::uint32_t window) {
    // The full qualification matters: an unqualified call would find this function itself and
    // recurse without end.
    return tarnio::drivers::departure_candidates(timetable, request, window);
}

}  // namespace raptor::matrices
}  // namespace tarnio
