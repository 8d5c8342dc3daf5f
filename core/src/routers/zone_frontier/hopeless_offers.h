#pragma once
// Boardings the cheapest fold can skip: a riding whose every continuation
// reaches each destination dearer than its row, or at the row's fare but
// too late to beat its time.
//
// To reach a destination, a journey's last ride must alight in a zone
// from which the destination's stop is at most one footpath away (its
// reach), on a ticket covering that zone. So a riding on product p at
// fare f ends there at no less than f when p covers a zone of the reach,
// else at no less than f plus the cheapest offered price that does; and
// whatever it reaches it reaches no earlier than it boarded. With no
// price negative, fares only grow along a journey.
//
// Why skipping such a riding leaves every row, journey included, as it
// was. Call a label or riding dead when that bound puts every
// destination out of its reach as above. A row changes only on a journey
// cheaper than it, or as cheap and faster (or as fast with fewer rides),
// so a dead label never changes one; rows only get cheaper or faster and
// later passes start earlier, so a dead label stays dead, and so do its
// continuations. Whatever a dead label beats (in a bag, in a riding list
// from the stop where it is beaten on, or as a boarder that need not buy)
// pays no less, covers no more zones and moves no earlier, so it is dead
// too. Hence the labels by which the
// search with and without the skip differ are all dead, the live ones
// come in the same order, and the rows are the same. "Pays no less" needs
// the dominance test's 1e-9 fare tolerance to compare fares exactly, so
// the skip is on only when every fare a label can carry (each sum of
// offered prices, bought one after another, up to the ceiling) lies more
// than 1e-9 from every other; with a negative price, too many such sums
// or an infinite ceiling it is off.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fares/fare_tables.h"
#include "routers/router/request.h"
#include "transfers/transfers.h"

namespace tarnio::zone_frontier {

// The stop's zone, or fares::NO_ZONE when it has none.
inline std::uint32_t zone_of(const fares::ZoneFares& fares, StopIdx stop) noexcept {
    const auto zones = fares.stop_zone();
    if (stop.index() >= zones.size() || zones[stop.index()] >= fares::ZONE_COUNT) return fares::NO_ZONE;
    return zones[stop.index()];
}

class HopelessOffers {
public:
    // Off: nothing is hopeless.
    HopelessOffers() = default;
    // `most` is the largest fare a label may carry (the ceiling with its
    // tolerance), `tolerance` how far apart the dominance test still takes
    // fares for equal; `rows` gives each exit's row (fare, travel time), if
    // any.
    HopelessOffers(const fares::ZoneFares& fares, const Transfers& transfers, std::span<const StopWalk> exits,
                   std::span<const std::uint32_t> offered, double most, double tolerance,
                   std::span<const std::optional<std::pair<double, std::uint32_t>>> rows);

    bool on() const noexcept { return !groups_.empty(); }
    // The exit's row is now (fare, travel_time): no dearer nor slower at
    // its fare than before.
    void update(std::size_t exit, double fare, std::uint32_t travel_time);
    // Whether a riding on `product` at `fare`, boarded at `boarding` in the
    // pass of `departure`, can improve no exit's row.
    bool hopeless(double fare, std::uint32_t product, std::uint32_t boarding, std::uint32_t departure) const;

private:
    // The exits for which a ticket of one product needs the same extra
    // fare; their dearest row's fare and the latest time at that fare.
    struct Group {
        double extra = 0.0;
        std::vector<std::uint32_t> exits;
        double fare = 0.0;
        std::uint32_t time = 0;
    };
    void refresh(Group& group) const;

    std::vector<std::uint32_t> offered_;                // the products a label may hold, ascending
    std::vector<double> fare_;                          // per exit: its row's fare
    std::vector<std::uint32_t> time_;                   // per exit: its row's travel time
    std::vector<std::vector<Group>> groups_;            // per offered product, as in offered_
    std::vector<std::vector<std::uint32_t>> group_of_;  // per offered product, per exit
};

}  // namespace tarnio::zone_frontier
