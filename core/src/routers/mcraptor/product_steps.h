#pragma once
// The steps the multicriteria products share: the bucket check, arrival
// cutoffs from the per-departure bounds, the filter that drops journeys
// too much slower than the fastest of their departure, and turning
// destination entries into sorted journeys.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "journey/journey.h"
#include "routers/mcraptor/products.h"
#include "routers/mcraptor/search.h"
#include "routers/mcraptor/slots.h"
#include "routers/time_sums.h"
#include "routers/router/request.h"

namespace tarnio::mcraptor::products {

// InternalError "the emissions bucket must be positive" unless the bucket
// is positive and finite (subnormals pass).
void require_bucket(double bucket);

// The position of `departure` in the descending list; InternalError (with
// `missing` as its message) when it is not there.
std::size_t departure_position(std::span<const std::uint32_t> departures, std::uint32_t departure,
                               const char* missing = "every entry comes from a pass departure");

// Per departure, the earliest arrival at the destination the bounds allow:
// the least bound plus egress walk over the request's egress; UNREACHED
// without egress.
std::vector<std::uint32_t> fastest_arrivals(const std::vector<std::vector<std::uint32_t>>& bounds,
                                            const Request& request);

// Per stop: no cutoff (UNREACHED) where the bound is unreached, else the
// later of bound + max_slower and `fastest` (saturating).
void fill_arrival_cutoffs(std::span<const std::uint32_t> bounds, std::uint32_t max_slower, std::uint32_t fastest,
                          std::vector<std::uint32_t>& cutoffs);

// The entries that arrive no later than the fastest arrival of their
// departure plus max_slower; fastest[i] belongs to departures[i]. Any
// destination record with `departure` and `arrival` fields.
template <class Entry>
std::vector<Entry> within_max_slower(std::span<const Entry> entries, std::span<const std::uint32_t> departures,
                                     std::span<const std::uint32_t> fastest, std::uint32_t max_slower,
                                     const char* missing = "every entry comes from a pass departure") {
    std::vector<Entry> kept;
    for (const Entry& entry : entries) {
        const std::size_t i = departure_position(departures, entry.departure, missing);
        if (saturating_sum(fastest[i], max_slower) >= entry.arrival) kept.push_back(entry);
    }
    return kept;
}

// Per departure and destination slot, the fastest arrival the bounds allow
// over the egress triples.
std::vector<std::vector<std::uint32_t>> fastest_slot_arrivals(std::span<const EgressTriple> triples,
                                                              std::uint32_t slot_count,
                                                              const std::vector<std::vector<std::uint32_t>>& bounds);

// The latest of the slots' fastest arrivals that is reachable (UNREACHED
// when none is): one cutoff list serves every slot.
std::uint32_t latest_reachable(std::span<const std::uint32_t> fastest);

// The slots of a frontier matrix's destinations: checks the destinations'
// shape ("the egress map must be per stop", "stop mode takes one slot per
// destination stop"), numbers the destination stops, and with
// `with_triples` lists the egress triples the bounds are read through.
struct FrontierLayout {
    DestinationSlots slots;
    std::uint32_t slot_count = 0;
    std::vector<EgressTriple> triples;
};
FrontierLayout frontier_layout(std::uint32_t stop_count, const Destinations& destinations, bool with_triples);

// The slot that answers destination `k`: its own in egress mode, its stop's
// in stop mode (a stop listed twice shares one).
std::uint32_t destination_slot(const Destinations& destinations, const FrontierLayout& layout, std::size_t k);

// The whole matrix gathered from a frontier run: per origin, per
// destination, its journeys.
class CollectedFrontiers final : public FrontierSink {
public:
    CollectedFrontiers(std::size_t origins, std::uint32_t destinations);
    void cell(std::size_t origin, std::uint32_t destination, std::vector<Journey>& journeys) override;
    void origin_done(std::size_t, std::uint64_t) override {}
    FrontierRows take() && { return std::move(rows_); }

private:
    FrontierRows rows_;
};

// Sorts stably by departure, arrival and rides.
void sort_journeys(std::vector<Journey>& journeys);

// The journeys of the entries, sorted stably by departure, arrival and
// rides.
std::vector<Journey> sorted_journeys(const search::Search& search, std::span<const search::Arrived> entries);

}  // namespace tarnio::mcraptor::products
