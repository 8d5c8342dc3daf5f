// Prices one boarding sequence with the fare model the cost matrices use,
// so that the package's own fare arithmetic can be checked against it.
// Synchronous, on the calling thread, the interpreter lock held.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/methods.h"
#include "cost_matrices/cost_matrix_methods.h"
#include "cost_matrices/fare_tables.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

// A boarding: (route position, board time).
using Boarding = std::pair<std::uint32_t, std::uint32_t>;

namespace {

double fare_probe(const SharedNetwork& net, FaresDict fares, const std::vector<Boarding>& legs) {
    const std::size_t route_count = net->feed().routes.size();
    const fares::FareTables tables = cost_matrices::fare_tables(fares, route_count, net->stop_count());
    // The tables hold one entry per route (and the zone form one per stop):
    // a position past them, or a zone lookup on a network without stops,
    // is refused rather than read.
    for (const auto& [route, _] : legs)
        if (route >= route_count) throw ValueError("route position " + std::to_string(route) + " is out of range");
    if (tables.zones() != nullptr && net->stop_count() == 0)
        throw ValueError("zone fares need at least one stop");
    std::vector<fares::FareLeg> fare_legs;
    fare_legs.reserve(legs.size());
    for (const auto& [route, board_time] : legs)
        fare_legs.push_back(fares::FareLeg{route, StopIdx(0), StopIdx(0), board_time});
    return tables.price(fare_legs);
}

}  // namespace

void register_fare_probe(NetworkClass& cls) {
    def_method<&fare_probe>(
        cls,
        "_fare_probe($self, fares, legs)\n--\n\n"
        "The fare of one boarding sequence under these fare tables.\n\n"
        "legs lists (route position, board time in seconds) pairs in ride order, route positions indexing the "
        "routes getter. Rule tables price the rides as the cost matrices do (0.0 without rides); zone tables "
        "price each boarding as a ride from stop 0 to stop 0. NaN when the sequence cannot be priced.");
}

}  // namespace tarnio::binding
