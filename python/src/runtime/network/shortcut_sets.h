#pragma once
// The ULTRA and McULTRA shortcut sets as the network installs them: the
// unrestricted stop-to-stop walks of the walking street graph become the
// footpath graph of the search, and the shortcuts found become a footpath
// set that RAPTOR relaxes from every stop a ride reached. The walks are
// dropped afterwards; the network's own footpaths stay as they are.
//
// The sets are calendar-free: built over every trip of every pattern,
// without overnight runs, so a witness journey may ride a trip that does
// not run on a query's date and suppress a shortcut that date needs.
#include <cstdint>
#include <span>

#include "geometry/trip_geometry.h"
#include "streets/street_network.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::network {

struct ShortcutWalks {
    double speed_mps = 1.0;         // walking speed, metres per second
    double max_transfer_time = 0.0; // longest single walk, seconds
    std::uint32_t min_departure = 0;
    std::uint32_t max_departure = 0;
};

// Both run their parallel parts on the caller's task arena; a failure of
// Transfers::from_edges surfaces as its ValueError.
Transfers ultra_shortcut_set(const Timetable& timetable, const graph::StreetNetwork& streets,
                             const ShortcutWalks& walks);
Transfers mcultra_shortcut_set(const Timetable& timetable, const graph::StreetNetwork& streets,
                               const ShortcutWalks& walks, const geometry::TripGeometry& distances,
                               std::span<const double> factors);

// Whether a shortcut window covers every source departure of the day.
constexpr bool whole_day(std::uint32_t min_departure, std::uint32_t max_departure) noexcept {
    return min_departure == 0 && max_departure >= 4294967294u;
}

}  // namespace tarnio::network
