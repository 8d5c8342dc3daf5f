#pragma once
// The election the arrive-by least-cost brute forces share: from the
// forward journeys found at every departure clock, per deadline mark and
// ride bound the latest departure arriving by the mark (a bound counts when
// it leaves later than every smaller one, and later than the mark's own
// floor, such as a direct walk), then the least emissions among the priced
// candidates within the budget (grams by the least-cost key of their plain
// sum: snapped to 1e-10 g, rounded to 6 decimals), the shorter travel time
// on a tie.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "emissions/least_cost_key.h"
#include "routers/cost_row/cost_row.h"

namespace tarnio::testing {

struct Candidate {
    std::uint32_t departure;
    std::uint32_t arrival;
    std::uint32_t rides;
    auto key() const { return std::tuple(-static_cast<std::int64_t>(departure), rides, arrival); }
    bool operator<(const Candidate& other) const { return key() < other.key(); }
};

// A forward journey found: (departure, rides bound, arrival).
using FoundJourney = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// The departure a candidate of `mark` must leave after, if any.
using MarkFloor = std::function<std::optional<std::uint32_t>(std::uint32_t mark)>;

inline std::set<Candidate> mark_candidates(std::span<const FoundJourney> found, std::span<const std::uint32_t> marks,
                                           std::uint32_t max_rides, const MarkFloor& floor) {
    std::set<Candidate> candidates;
    for (const std::uint32_t mark : marks) {
        std::optional<std::uint32_t> previous = floor(mark);
        for (std::uint32_t rides = 1; rides <= max_rides; ++rides) {
            std::optional<std::pair<std::uint32_t, std::uint32_t>> latest;
            for (const auto& [departure, r, arrival] : found)
                if (r == rides && arrival <= mark && (!latest || departure > latest->first))
                    latest = {{departure, arrival}};
            if (latest && (!previous || latest->first > *previous)) {
                candidates.insert({latest->first, latest->second, rides});
                previous = latest->first;
            }
        }
    }
    return candidates;
}

// The candidate's priced row, or none when it cannot be priced as found.
using PriceCandidate = std::function<std::optional<costs::CostRow>(const Candidate&)>;

inline std::optional<costs::CostRow> least_emissions(const std::set<Candidate>& candidates,
                                                     std::optional<std::uint32_t> budget,
                                                     const PriceCandidate& price) {
    std::optional<costs::CostRow> best;
    for (const Candidate& candidate : candidates) {
        std::optional<costs::CostRow> row = price(candidate);
        if (!row || (budget && row->travel_time > *budget) || std::isnan(row->emissions)) continue;
        // grams compare by the least-cost key of the plain sum the row reports
        const double grams = emissions::least_cost_key(row->emissions);
        const double best_grams = best ? emissions::least_cost_key(best->emissions) : 0.0;
        if (!best || grams < best_grams || (grams == best_grams && row->travel_time < best->travel_time))
            best = row;
    }
    return best;
}

}  // namespace tarnio::testing
