/*
 * Turns journeys into rows of times, ride count and emissions, and flattens rows cell by cell into
 * parallel columns. Rows come from a journey's legs or from a plain walk; appending a cell sorts
 * its rows and flags those that no other row of the cell dominates on travel time and emissions. A
 * ride with an unknown emission factor makes its row's emissions NaN, which sorts last within its
 * travel time and stays off the frontier.
 */
#include "runtime/frontiers/frontier_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::frontiers {
namespace {

// Unsigned subtraction: an arrival before the departure would wrap to a huge time.
std::uint32_t travel_time(const FrontierRow& row) noexcept { return row.arrival - row.departure; }

// Travel time, then emissions with NaN after every number.
bool sorts_before(const FrontierRow& a, const FrontierRow& b) noexcept {
    const std::uint32_t ta = travel_time(a);
    const std::uint32_t tb = travel_time(b);
    if (ta != tb) return ta < tb;
    // Two NaN rows compare as equal, which keeps this a strict weak ordering, as the sort
    // requires.
    if (std::isnan(a.emissions)) return false;
    if (std::isnan(b.emissions)) return true;
    return a.emissions < b.emissions;
}

bool dominates(const FrontierRow& o, const FrontierRow& r) noexcept {
    if (std::isnan(o.emissions)) return false;
    const std::uint32_t to = travel_time(o);
    const std::uint32_t tr = travel_time(r);
    // One value must be strictly better, so identical rows don't dominate each other and can both
    // stay on the frontier.
    return o.emissions <= r.emissions && to <= tr && (o.emissions < r.emissions || to < tr);
}

}  // namespace

FrontierRow frontier_row(const geometry::TripGeometry& geometry, std::span<const double> factors,
                         const Journey& journey) {
    FrontierRow row{journey.departure, journey.arrival, 0, 0.0};
    bool unresolved = false;
    for (const Leg& leg : journey.legs) {
        const auto* ride = std::get_if<leg::Ride>(&leg);
        if (ride == nullptr) continue;
        ++row.rides;
        const double factor = factors[ride->trip.index()];
        if (std::isnan(factor)) {
            // The loop goes on after an unknown factor so that the ride count still covers the
            // whole journey.
            unresolved = true;
            continue;
        }
        const float metres = geometry.leg_distance(ride->trip, ride->board_position, ride->alight_position);
        // Metres become kilometres before the factor applies: 2500 m at factor 40 adds 100.
        row.emissions += static_cast<double>(metres) / 1000.0 * factor;
    }
    if (unresolved) row.emissions = std::numeric_limits<double>::quiet_NaN();
    return row;
}

std::vector<FrontierRow> cell_rows(const geometry::TripGeometry& geometry, std::span<const double> factors,
                                   std::span<const Journey> journeys) {
    std::vector<FrontierRow> rows;
    rows.reserve(journeys.size());
    for (const Journey& journey : journeys) rows.push_back(frontier_row(geometry, factors, journey));
    return rows;
}

FrontierRow walk_row(std::uint32_t departure, std::uint32_t walk_seconds) {
    // The sum is empty when it passes the end of the clock, and the call then fails instead of
    // storing a wrapped arrival.
    const std::optional<std::uint32_t> arrival = arrival_sum(departure, walk_seconds);
    require(arrival.has_value(), "a walking-only row arriving past the end of the router clock");
    return FrontierRow{departure, *arrival, 0, 0.0};
}

void FrontierColumns::push_cell(std::uint32_t from, std::uint32_t to, std::vector<FrontierRow> rows) {
    // For example, (600 s, 50), (600 s, 80), (900 s, 20), (900 s, 50) is in sorted order and gets
    // the flags 1, 0, 1, 0. Full ties keep their input order.
    std::stable_sort(rows.begin(), rows.end(), sorts_before);
    // Sorted, no later row can dominate an earlier one: comparing with the
    // earlier rows alone gives the flags of the all-pairs rule.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FrontierRow& row = rows[i];
        bool on_frontier = !std::isnan(row.emissions);
        for (std::size_t k = 0; on_frontier && k < i; ++k) on_frontier = !dominates(rows[k], row);
        // Each column grows by one entry per row, so one index reads the same row in all of them.
        from_index.push_back(from);
        to_index.push_back(to);
        departure_s.push_back(row.departure);
        arrival_s.push_back(row.arrival);
        travel_time_s.push_back(travel_time(row));
        this->rides.push_back(row.rides);
        emissions.push_back(row.emissions);
        frontier.push_back(on_frontier ? 1 : 0);
    }
}

// The count is the total capacity across cells, not an addition to the rows already held.
void FrontierColumns::reserve(std::size_t rows) {
    from_index.reserve(rows);
    to_index.reserve(rows);
    departure_s.reserve(rows);
    arrival_s.reserve(rows);
    travel_time_s.reserve(rows);
    this->rides.reserve(rows);
    emissions.reserve(rows);
    frontier.reserve(rows);
}

void FrontierColumns::shrink_to_fit() {
    from_index.shrink_to_fit();
    to_index.shrink_to_fit();
    departure_s.shrink_to_fit();
    arrival_s.shrink_to_fit();
    travel_time_s.shrink_to_fit();
    this->rides.shrink_to_fit();
    emissions.shrink_to_fit();
    frontier.shrink_to_fit();
}

}  // namespace tarnio::frontiers
