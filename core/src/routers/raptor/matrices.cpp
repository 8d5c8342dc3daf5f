#include "routers/raptor/matrices.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "routers/drivers/departures.h"
#include "routers/raptor/search.h"
#include "support/errors.h"

namespace tarnio {

std::vector<Journey> Raptor::route(const Timetable& timetable, const Transfers& transfers,
                                   const Request& request) const {
    return route(timetable, transfers, request, nullptr);
}

std::vector<Journey> Raptor::route(const Timetable& timetable, const Transfers& transfers, const Request& request,
                                   std::shared_ptr<const tbtr::DayTimetable> day) const {
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    const std::uint32_t departures[] = {request.departure};
    return search.profile(departures);
}

std::vector<Journey> Raptor::route_range(const Timetable& timetable, const Transfers& transfers,
                                         const Request& request, std::uint32_t window,
                                         std::shared_ptr<const tbtr::DayTimetable> day) {
    const auto departures = raptor::matrices::departure_candidates(timetable, request, window);
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    return search.profile(departures);
}

std::vector<std::optional<std::uint32_t>> Raptor::one_to_all(const Timetable& timetable, const Transfers& transfers,
                                                             const Request& request,
                                                             std::shared_ptr<const tbtr::DayTimetable> day) {
    raptor::search::Search search(timetable, transfers, request, std::move(day));
    search.run(request.departure);
    const auto bests = search.bests(search.rounds());
    std::vector<std::optional<std::uint32_t>> row(bests.size());
    for (std::size_t stop = 0; stop < bests.size(); ++stop)
        if (bests[stop] != UNREACHED) row[stop] = bests[stop];
    return row;
}

namespace raptor::matrices {

std::vector<std::uint32_t> departure_candidates(const Timetable& timetable, const Request& request,
                                                std::uint32_t window) {
    return tarnio::drivers::departure_candidates(timetable, request, window);
}

}  // namespace raptor::matrices
}  // namespace tarnio
