#pragma once
// Whether the trips of each lane of a day view ride the same installed
// distances. Where they do, a later trip of the lane adds fewer grams than
// an earlier one over every ride exactly when its factor is smaller, so the
// multicriteria searches board a later trip only when it is cleaner by
// factor. Where per-trip distances differ (per-trip shapes), a later trip
// with a higher factor may still be the cleaner ride, and every later trip
// is worth boarding.
#include <cstdint>
#include <vector>

#include "geometry/trip_geometry.h"
#include "routers/tbtr/view.h"

namespace tarnio::mcraptor {

// Per lane: 1 when every trip of the lane has bit-identical cumulative
// distances, else 0.
std::vector<std::uint8_t> lanes_with_shared_distances(const tbtr::DayView& view,
                                                      const geometry::TripGeometry& geometry);

}  // namespace tarnio::mcraptor
