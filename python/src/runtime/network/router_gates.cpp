/*
 * Chooses between the RAPTOR and TBTR engines for time-only and multicriteria queries, and builds
 * the McTBTR engine. A router named outright is followed or refused, while auto takes TBTR only
 * when a transfer set for the same date, and for multicriteria the same factors, is already there.
 * The multicriteria gate and the engine builder apply the same date and factor test, so a set that
 * made auto pick TBTR is also the one the engine uses.
 */
#include "runtime/network/router_gates.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "runtime/network/transport_network.h"
#include "runtime/options/options.h"
#include "support/errors.h"

namespace tarnio::network {

TimeRouter resolve_time_router(std::string_view router, std::string_view date, const std::string* cached_tbtr_date,
                               bool has_exclusions) {
    switch (options::parse_router(router)) {
        case options::RouterChoice::Raptor:
            return TimeRouter::Raptor;
        case options::RouterChoice::Tbtr:
            if (has_exclusions) throw ValueError("route/trip/stop exclusions require router='raptor'");
            return TimeRouter::Tbtr;
        case options::RouterChoice::Auto:
            // The null test must come before the date is dereferenced. With exclusions, auto falls
            // through to RAPTOR where an explicit tbtr throws.
            if (cached_tbtr_date != nullptr && !has_exclusions && *cached_tbtr_date == date) return TimeRouter::Tbtr;
            return TimeRouter::Raptor;
    }
    unreachable("router choice");
}

bool same_factors(const std::vector<double>& a, const std::vector<double>& b) noexcept {
    // Plain == would never match NaN with itself, so a vector with one trip lacking a factor could
    // not match its own copy.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    });
}


McRouter TransportNetwork::resolve_mc_router(std::string_view router, std::string_view date,
                                                      const std::vector<double>& factors, bool raptor_only) const {
    switch (options::parse_router(router)) {
        case options::RouterChoice::Raptor:
            return McRouter::Raptor;
        case options::RouterChoice::Tbtr:
            return McRouter::Tbtr;
        case options::RouterChoice::Auto:
            // raptor_only steers auto alone; the explicit choices above return without looking at
            // it.
            if (mctbtr_transfers && !raptor_only && mctbtr_transfers->date == date &&
                same_factors(mctbtr_transfers->factors, factors))
                return McRouter::Tbtr;
            return McRouter::Raptor;
    }
    unreachable("router choice");
}

mctbtr::McTbtrEngine TransportNetwork::mctbtr_engine(const Transfers& footpaths, const geometry::TripGeometry& geometry,
                                                     const std::vector<double>& factors, std::string_view date,
                                                     const std::vector<bool>& services_today,
                                                     const std::vector<bool>& services_previous_day) const {
    if (mctbtr_transfers && mctbtr_transfers->date == date && same_factors(mctbtr_transfers->factors, factors)) {
        SharedDayTimetable day = day_timetable(services_today, services_previous_day);
        // The chains read the day's view, so they are built before the day is moved into the
        // engine.
        mctbtr::CleanerChains chains = mctbtr::CleanerChains::build(day->view(), factors, &geometry);
        return mctbtr::McTbtrEngine(std::move(day), std::move(chains), &mctbtr_transfers->set, footpaths, geometry,
                                    factors);
    }
    // Without a matching set, the engine is built from the timetable and the date's services.
    return mctbtr::McTbtrEngine::for_date(timetable(), footpaths, geometry, factors, services_today,
                                          services_previous_day, day_timetable(services_today, services_previous_day));
}

}  // namespace tarnio::network
