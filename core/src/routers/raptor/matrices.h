#pragma once
// RAPTOR entry points: single journeys, departure windows and one-to-all
// rows, and the departures at which a window's answer can change.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "journey/journey.h"
#include "routers/router/request.h"
#include "routers/router/router.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio {

namespace tbtr {
class DayTimetable;
}

// The RAPTOR router. Stateless: each call builds its own search. Every
// entry point boards on `day` when it is given and was laid out for the
// request's service masks (a caller's shared, read-only day timetable),
// and on a day timetable of its own otherwise: the answers are the same.
class Raptor final : public TransitRouter {
public:
    // The profile over the request's single departure.
    std::vector<Journey> route(const Timetable& timetable, const Transfers& transfers,
                               const Request& request) const override;
    std::vector<Journey> route(const Timetable& timetable, const Transfers& transfers, const Request& request,
                               std::shared_ptr<const tbtr::DayTimetable> day) const;

    // The profile over every departure in [departure, departure + window)
    // at which the answer can change; sorted by departure, then rides.
    static std::vector<Journey> route_range(const Timetable& timetable, const Transfers& transfers,
                                            const Request& request, std::uint32_t window,
                                            std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

    // The earliest arrival at every stop with at most max_transfers + 1
    // rides (the access walk alone included); absent when unreached.
    static std::vector<std::optional<std::uint32_t>> one_to_all(
        const Timetable& timetable, const Transfers& transfers, const Request& request,
        std::shared_ptr<const tbtr::DayTimetable> day = nullptr);
    // The same with the arrivals a walk on may start from: over a set of
    // shortcuts (Transfers::walks_between_rides) the earliest ride arrival
    // at every stop, since a journey's last walk starts where a ride
    // alights; over any other set the same as one_to_all.
    static std::vector<std::optional<std::uint32_t>> egress_arrivals(
        const Timetable& timetable, const Transfers& transfers, const Request& request,
        std::shared_ptr<const tbtr::DayTimetable> day = nullptr);
};

namespace raptor::matrices {

// The departures in [request.departure, request.departure + window) at
// which a profile can change, distinct and descending: every departure of
// a running trip from an access stop minus the walk there (previous-day
// trips shifted back a day), plus the window's last second. Empty for a
// window of 0. Exclusions are left to the search.
std::vector<std::uint32_t> departure_candidates(const Timetable& timetable, const Request& request,
                                                std::uint32_t window);

}  // namespace raptor::matrices
}  // namespace tarnio
