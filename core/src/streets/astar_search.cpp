// The A* speed bound, heuristic and search over the directed state.
#include "streets/astar_search.h"

#include <cmath>

#include "graph_search/astar.h"
#include "streets/metric.h"
#include "streets/street_arcs.h"
#include "support/rounding.h"
#include "support/saturate.h"

namespace tarnio::graph {
namespace {

using graph_search::saturating_add;

constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;
// Degrees of latitude per metre for widening the band (a round lower bound
// of the metres per degree, so the band errs wide).
constexpr double BAND_METERS_PER_DEGREE = 110000.0;
// Slightly under 1000 ms per second, so rounding in the metric never makes
// the bound exceed the true remaining time.
constexpr double BOUND_MILLIS_PER_SECOND = 995.0;

// Takes the latitude in radians. The value grows from about 110574 at the equator to about 111694
// at the poles, so the edge of a band nearest the equator gives its smallest metres per degree.
double meters_per_degree_latitude_rad(double p) noexcept {
    return 111132.954 - 559.822 * std::cos(2.0 * p) + 1.175 * std::cos(4.0 * p);
}
// Shrinks the other way, from about 111319 at the equator to practically zero at the poles, so
// here the edge of a band nearest a pole gives the lower bound.
double meters_per_degree_longitude_rad(double p) noexcept {
    return 111412.84 * std::cos(p) - 93.5 * std::cos(3.0 * p) + 0.118 * std::cos(5.0 * p);
}

// Ends the search once the least f exceeds the best arrival so far, and
// offers every settled endpoint vertex's arrival.
class ArrivalGoal {
public:
    // The candidate may start with a time already known, so the search can end before it settles
    // any endpoint. The endpoints are only viewed, so their vector must outlive the goal.
    ArrivalGoal(std::span<const Endpoint> endpoints, std::optional<std::uint64_t> candidate, std::uint64_t budget)
        : endpoints_(endpoints), candidate_(candidate), budget_(budget) {}
    // The comparison is strict: with a candidate of 900 the search goes on at f = 900 and ends at
    // 901. Without a candidate it is never done by this test.
    bool done(std::uint64_t f) const noexcept { return candidate_ && f > *candidate_; }
    void settle(std::uint32_t vertex, std::uint64_t g) noexcept {
        // The loop does not stop at the first match, because two endpoints may name the same
        // vertex with different millis.
        for (const Endpoint& e : endpoints_) {
            if (e.vertex != vertex) continue;
            const std::uint64_t a = saturating_add(g, e.millis);
            // With a candidate of 900, settling at g = 700 with 150 ms left to the destination
            // gives 850 and replaces it; with 250 ms left, 950 is ignored. Arrivals over the
            // budget never become candidates.
            if (a <= budget_ && (!candidate_ || a < *candidate_)) candidate_ = a;
        }
    }
    std::optional<std::uint64_t> candidate() const noexcept { return candidate_; }

private:
    std::span<const Endpoint> endpoints_;
    std::optional<std::uint64_t> candidate_;
    std::uint64_t budget_;
};

template <bool WithPaths>
std::optional<std::uint64_t> astar(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                   std::span<const Endpoint> seeds, const Snap& destination,
                                   std::optional<std::uint64_t> initial, std::uint64_t budget, DirectedState& state) {
    // An initial time over the budget must go before the goal is built, or it could be returned as
    // an answer although it breaks the limit.
    if (initial && *initial > budget) initial.reset();
    const Endpoints endpoints = directed_egress(network, destination, profile);
    // Without egress only the initial time can be the answer. Returning here also keeps the
    // heuristic from reading a first destination that does not exist; the state is then left
    // unprepared, still holding whatever it held before.
    if (endpoints.empty()) return initial;
    const double bound = profile.speed_bound([&] { return chord_speed_bound(network, profile); });
    const std::vector<LonLat>& coordinates = network.vertex_coordinates();
    const AstarHeuristic heuristic = AstarHeuristic::make(coordinates, seeds, endpoints, bound, budget);
    const auto h = [&](std::uint32_t v) { return heuristic(coordinates[v]); };
    ArrivalGoal goal(endpoints, initial, budget);
    const directed::ProfileMillis metric(profile.costs());
    // Both branches run the same search and differ only in recording predecessors. Each prepares
    // the state for the vertex count before the search uses it, and the heap is part of that state
    // too.
    if constexpr (WithPaths) {
        state.prepare_with_previous(network.vertex_count());
        graph_search::run_astar(forward_arcs(network), metric, seeds, state, state.astar_heap, budget, h, goal,
                                graph_search::TieBreakingPathRecorder<DirectedState, directed::ProfileMillis>(
                                    state, metric, network.slot_edges()));
    } else {
        state.prepare(network.vertex_count());
        graph_search::run_astar(forward_arcs(network), metric, seeds, state, state.astar_heap, budget, h, goal);
    }
    // The answer is the best arrival the goal collected, which may still be the initial time if no
    // endpoint vertex gave a smaller one.
    return goal.candidate();
}

}  // namespace

// A NaN longitude marks a vertex without a position. The index is not range-checked, so it must
// belong to this network.
std::optional<LonLat> vertex_coordinate(const StreetNetwork& network, VertexIdx vertex) {
    const LonLat at = network.vertex_coordinates()[vertex.index()];
    if (std::isnan(at.first)) return std::nullopt;
    return at;
}

// Walks the slots, so both directions of an edge count with their own cost. Speed is taken over
// the straight chord between the end vertices, not the stored length, because the heuristic also
// measures straight lines: a chord of 50 m at a cost of 5000 ms gives 10 m/s.
double chord_speed_bound(const StreetNetwork& network, const CompiledStreetProfile& profile) {
    const std::vector<LonLat>& coordinates = network.vertex_coordinates();
    const auto costs = profile.costs();
    const auto slot_edges = network.slot_edges();
    double bound = 0.0;
    for (std::uint32_t s = 0; s < costs.size(); ++s) {
        const std::uint32_t k = costs[s];
        if (k == FORBIDDEN_ARC) continue;
        const std::uint32_t e = slot_edges[s];
        const auto [lon_u, lat_u] = coordinates[network.edge_from(EdgeIdx(e)).value()];
        const auto [lon_w, lat_w] = coordinates[network.edge_to(EdgeIdx(e)).value()];
        const double dlon = geo::wrap_longitude_difference(lon_w - lon_u);
        const double p = (lat_u + lat_w) / 2.0 * RADIANS_PER_DEGREE;
        const double dy = (lat_w - lat_u) * meters_per_degree_latitude_rad(p);
        const double dx = dlon * meters_per_degree_longitude_rad(p);
        const double chord2 = dy * dy + dx * dx;
        // Written as a negation so that a NaN chord, from a vertex without a position, is skipped
        // together with chords of zero length.
        if (!(chord2 > 0.0)) continue;
        // No finite speed covers a free arc between distinct points. The infinite bound later
        // makes the cost per metre zero, which leaves only the offset as the estimate.
        if (k == 0) return std::numeric_limits<double>::infinity();
        const double speed = std::sqrt(chord2) / (k / 1000.0);
        bound = nan_max(bound, speed);
    }
    return bound > 0.0 ? bound : profile.definition().max_speed;
}

// Needs at least one destination and considers no more than the first two. It first finds the
// latitude band, then the scales at its edges, then the circle around the destinations.
AstarHeuristic AstarHeuristic::make(const std::vector<LonLat>& coordinates, std::span<const Endpoint> seeds,
                                    std::span<const Endpoint> destinations, double speed_bound, std::uint64_t budget) {
    double lo = 90.0;
    double hi = -90.0;
    for (const Endpoint& s : seeds) {
        double lat = coordinates[s.vertex].second;
        // A seed without a latitude counts as lying on the equator, which can only widen the band;
        // a destination without one is left out below.
        if (std::isnan(lat)) lat = 0.0;
        lo = std::min(lo, lat);
        hi = std::max(hi, lat);
    }
    const std::size_t targets = std::min<std::size_t>(destinations.size(), 2);
    for (std::size_t i = 0; i < targets; ++i) {
        const double lat = coordinates[destinations[i].vertex].second;
        if (std::isnan(lat)) continue;
        lo = std::min(lo, lat);
        hi = std::max(hi, lat);
    }
    // A NaN pad (no budget at an infinite bound) leaves the band at the poles.
    const double pad = (static_cast<double>(budget) / 1000.0) * speed_bound / BAND_METERS_PER_DEGREE;
    lo = nan_max(lo - pad, -90.0);
    hi = nan_min(hi + pad, 90.0);
    const double poleward = std::max(std::fabs(lo), std::fabs(hi)) * RADIANS_PER_DEGREE;
    // For a band from 40 to 50 degrees the poleward edge is 50 and the equatorward edge 40. A band
    // from -10 to 20 contains the equator, so its equatorward edge is 0.
    const double equatorward = lo <= 0.0 && 0.0 <= hi ? 0.0 : std::min(std::fabs(lo), std::fabs(hi)) * RADIANS_PER_DEGREE;
    AstarHeuristic h;
    const double scale_lon = std::max(0.0, meters_per_degree_longitude_rad(poleward));
    const double scale_lat = meters_per_degree_latitude_rad(equatorward);
    h.meters_per_degree = {scale_lon, scale_lat};
    const LonLat first = coordinates[destinations[0].vertex];
    if (targets == 1) {
        h.center = first;
        h.radius = 1.0;
        h.offset = destinations[0].millis;
    } else {
        const LonLat second = coordinates[destinations[1].vertex];
        // Across the antimeridian the midpoint lies the short way round.
        const bool crosses = geo::crosses_antimeridian(first.first, second.first);
        const double span = geo::short_way_difference(first.first, second.first);
        const double middle = crosses ? geo::normalize_longitude(first.first + span / 2.0)
                                      : (first.first + second.first) / 2.0;
        h.center = {middle, (first.second + second.second) / 2.0};
        const double dx = span * scale_lon;
        const double dy = (second.second - first.second) * scale_lat;
        // Half the distance between the endpoints puts both on the circle, and the extra metre is
        // slack. Endpoints 80 m apart give a radius of 41 m. Taking the smaller of the two millis
        // as offset keeps the estimate a lower bound for either.
        h.radius = 0.5 * std::sqrt(dx * dx + dy * dy) + 1.0;
        h.offset = std::min(destinations[0].millis, destinations[1].millis);
    }
    h.millis_per_meter = std::isinf(speed_bound) ? 0.0 : BOUND_MILLIS_PER_SECOND / speed_bound;
    return h;
}

// Inside the circle only the offset remains. At 1000 m from the centre, with a radius of 41 m, 15
// m/s and an offset of 2000 ms, 959 m at about 66.3 ms each give roughly 65.6 seconds.
std::uint64_t AstarHeuristic::operator()(LonLat at) const noexcept {
    const double dx = geo::short_way_difference(center.first, at.first) * meters_per_degree.first;
    const double dy = (at.second - center.second) * meters_per_degree.second;
    const double d = std::sqrt(dx * dx + dy * dy) - radius;
    if (d <= 0.0) return offset;
    return saturating_add(offset, saturating_u64(d * millis_per_meter));
}

std::optional<std::uint64_t> directed_astar(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                            std::span<const Endpoint> seeds, const Snap& destination,
                                            std::optional<std::uint64_t> initial, std::uint64_t budget,
                                            DirectedState& state) {
    return astar<false>(network, profile, seeds, destination, initial, budget, state);
}

std::optional<std::uint64_t> directed_astar_with_paths(const StreetNetwork& network,
                                                       const CompiledStreetProfile& profile,
                                                       std::span<const Endpoint> seeds, const Snap& destination,
                                                       std::optional<std::uint64_t> initial, std::uint64_t budget,
                                                       DirectedState& state) {
    return astar<true>(network, profile, seeds, destination, initial, budget, state);
}

}  // namespace tarnio::graph
