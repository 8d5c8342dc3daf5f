// Compilation of street profiles into per-slot millisecond costs, partial
// arc prices at snapped points and re-weighting by per-edge multipliers.
#include "streets/compiled_profile.h"

#include <cmath>

#include "graph_search/millis_costs.h"
#include "streets/street_network.h"
#include "support/saturate.h"

namespace tarnio::graph {
namespace {

using graph_search::saturating_add;

// Forward and reverse slope factors of an edge, and its steepest gradient.
struct EdgeSlope {
    double forward = 1.0;
    double reverse = 1.0;
    double gradient = 0.0;
};

EdgeSlope edge_slope(const StreetNetwork& network, std::uint32_t edge, std::span<const float> elevations,
                     const StreetProfileDefinition& d) {
    const auto cum = network.cumulative_meters();
    const std::uint32_t first = network.coordinate_offsets()[edge];
    const std::uint32_t end = network.coordinate_offsets()[edge + 1];
    EdgeSlope slope;
    double total = 0.0;
    double forward = 0.0;
    double reverse = 0.0;
    for (std::uint32_t a = first; a + 1 < end; ++a) {
        const double u = double{cum[a + 1]} - double{cum[a]};
        if (!(u > 0.0)) continue;
        const double dz = double{elevations[a + 1]} - double{elevations[a]};
        double f = 1.0;
        double r = 1.0;
        if (!std::isnan(dz)) {
            const double g = std::clamp(dz / u, -1.0, 1.0);
            slope.gradient = std::max(slope.gradient, std::fabs(g));
            f = std::max(1.0 + g * (g > 0.0 ? d.uphill_factor : d.downhill_factor), 0.1);
            r = std::max(1.0 - g * (g < 0.0 ? d.uphill_factor : d.downhill_factor), 0.1);
        }
        total += u;
        forward += u * f;
        reverse += u * r;
    }
    if (total > 0.0) {
        slope.forward = forward / total;
        slope.reverse = reverse / total;
    }
    return slope;
}

// Per edge its slopes, when the profile uses slopes and the graph has them.
std::optional<std::vector<EdgeSlope>> slope_data(const StreetNetwork& network, const StreetProfileDefinition& d) {
    const bool wanted = d.uphill_factor != 0.0 || d.downhill_factor != 0.0 || d.max_gradient.has_value();
    if (!wanted || !network.elevations()) return std::nullopt;
    std::vector<EdgeSlope> slopes(network.edge_count());
    for (std::uint32_t e = 0; e < network.edge_count(); ++e) slopes[e] = edge_slope(network, e, *network.elevations(), d);
    return slopes;
}

// ceil(ms) as a slot cost, at least 1 ms on an arc of positive length. An
// arc of FORBIDDEN_ARC ms or more (an edge thousands of kilometres long, a
// crawling car speed) cannot be priced and is not taken, as the walking
// graph leaves an edge beyond every budget unreached: one such arc must not
// fail every query. ProfileError 7 for a NaN or negative cost (a NaN arc
// would otherwise become free).
std::uint32_t arc_cost(double millis, double slot_meters) {
    const double t = std::ceil(millis);
    if (!(t >= 0.0)) throw ProfileError(ProfileErrorCode::UnrepresentableCost);
    if (t >= double{FORBIDDEN_ARC}) return FORBIDDEN_ARC;
    const auto cost = static_cast<std::uint32_t>(t);
    return slot_meters > 0.0 && cost == 0 ? 1u : cost;
}

// The vertex whose row holds each slot.
std::vector<std::uint32_t> row_vertices(const StreetNetwork& network) {
    const auto offsets = network.adjacency_offsets();
    std::vector<std::uint32_t> rows(network.slot_count());
    for (std::uint32_t v = 0; v < network.vertex_count(); ++v)
        for (std::uint32_t f = offsets[v]; f < offsets[v + 1]; ++f) rows[f] = v;
    return rows;
}

std::vector<std::uint32_t> compile_travel_costs(const StreetNetwork& network, const StreetProfileDefinition& d) {
    const std::uint32_t slots = network.slot_count();
    std::vector<std::uint32_t> costs(slots, FORBIDDEN_ARC);
    const auto& attributes = network.attributes();
    if (!attributes && d.mode_kind != WALK_KIND) throw ProfileError(ProfileErrorCode::MissingAttributes);
    const auto slopes = slope_data(network, d);
    const std::vector<std::uint32_t> rows = slopes ? row_vertices(network) : std::vector<std::uint32_t>{};
    const auto meters = network.slot_meters();
    const auto slot_edges = network.slot_edges();
    const std::uint8_t bit = d.mode_bit();
    for (std::uint32_t f = 0; f < slots; ++f) {
        const std::uint32_t e = slot_edges[f];
        if (attributes && (attributes->adj_access[f] & bit) == 0) continue;
        double m = meters[f];
        if (slopes) {
            const EdgeSlope& slope = (*slopes)[e];
            if (d.max_gradient && slope.gradient > *d.max_gradient) continue;
            m *= rows[f] != network.edge_from(EdgeIdx(e)).value() ? slope.reverse : slope.forward;
        }
        double speed = d.base_speed;
        if (attributes) {
            if ((attributes->edge_flags[e] & 1u) != 0 && d.mode_kind != WALK_KIND) {
                speed = d.flag_speed;
            } else {
                speed = ((d.highway_multipliers[attributes->edge_highway[e]] * d.base_speed) *
                         d.surface_multipliers[attributes->edge_surface[e]]) *
                        d.smoothness_multipliers[attributes->edge_smoothness[e]];
            }
        }
        costs[f] = arc_cost(m / speed * 1000.0, meters[f]);
    }
    return costs;
}

bool is_marked_class(std::uint8_t highway) noexcept {
    return highway == 2 || highway == 4 || highway == 6 || highway == 8 || highway == 10;
}

constexpr double FAST_KMPH = 70.0;

// Share of the group delay a junction code adds at its end of an arc.
double junction_factor(std::uint8_t code, bool marked, double kmph, const CarCostModel& model) noexcept {
    if (code == 1 || code == 3) return 0.5;
    if (code == 4) {
        if (!marked) return 0.25;
        return kmph >= FAST_KMPH ? model.code4_marked_fast : model.code4_marked_slow;
    }
    return 0.0;
}

bool delays_at(std::uint8_t code) noexcept { return code == 1 || code == 3 || code == 4; }

// The other slot of each slot's edge.
std::vector<std::uint32_t> twin_slots(const StreetNetwork& network) {
    const auto slot_edges = network.slot_edges();
    std::vector<std::uint32_t> first(network.edge_count(), FORBIDDEN_ARC);
    std::vector<std::uint32_t> twins(network.slot_count(), FORBIDDEN_ARC);
    for (std::uint32_t f = 0; f < network.slot_count(); ++f) {
        const std::uint32_t e = slot_edges[f];
        if (first[e] == FORBIDDEN_ARC) {
            first[e] = f;
        } else {
            twins[f] = first[e];
            twins[first[e]] = f;
        }
    }
    return twins;
}

// Rounded half away from zero into [0, u32 max].
std::uint32_t rounded_millis(double seconds) noexcept { return saturating_u32(std::round(seconds * 1000.0)); }

CompiledStreetProfile compile_car(const StreetNetwork& network, const StreetProfileDefinition& d) {
    if (!network.attributes() || !network.car()) throw ProfileError(ProfileErrorCode::MissingAttributes);
    const StreetAttributes& attributes = *network.attributes();
    const CarAttributes& car = *network.car();
    const std::uint32_t slots = network.slot_count();
    std::vector<std::uint32_t> costs(slots, FORBIDDEN_ARC);
    std::optional<CarPartials> partials;
    if (d.car_model) {
        partials.emplace(CarPartials{std::vector<std::uint32_t>(slots, 0), std::vector<std::uint32_t>(slots, 0),
                                     std::vector<std::uint32_t>(slots, 0)});
    }
    const std::vector<std::uint32_t> twins = d.car_model ? twin_slots(network) : std::vector<std::uint32_t>{};
    const auto meters = network.slot_meters();
    const auto slot_edges = network.slot_edges();
    for (std::uint32_t f = 0; f < slots; ++f) {
        if ((attributes.adj_access[f] & mode_bit(CAR_KIND)) == 0) continue;
        const std::uint32_t e = slot_edges[f];
        const double v = double{car.speeds[f]};
        double s = meters[f] / (v / 3.6);
        double head = 0.0;
        double tail = 0.0;
        if (d.car_model) {
            const CarCostModel& model = *d.car_model;
            const std::uint8_t highway = attributes.edge_highway[e];
            const double delay = model.group_delays[model.class_groups[highway]];
            if ((attributes.edge_flags[e] & 128u) != 0) {
                s += 0.25 * delay;
            } else {
                const std::uint8_t own = car.junctions[f];
                const std::uint8_t twin = twins[f] == FORBIDDEN_ARC ? std::uint8_t{0} : car.junctions[twins[f]];
                const bool marked = is_marked_class(highway);
                if (!delays_at(own) && !delays_at(twin) && v >= FAST_KMPH)
                    s *= marked ? model.fast_factor_marked : model.fast_factor_other;
                head = junction_factor(own, marked, v, model) * delay;
                tail = junction_factor(twin, marked, v, model) * delay;
            }
        }
        const std::uint32_t cost = arc_cost(((s + head) + tail) * 1000.0, meters[f]);
        costs[f] = cost;
        if (partials && cost != FORBIDDEN_ARC) {
            const std::uint32_t end = std::min(rounded_millis(head), cost);
            const std::uint32_t start = std::min(rounded_millis(tail), cost - end);
            partials->end_junction[f] = end;
            partials->start_junction[f] = start;
            partials->travel_part[f] = cost - end - start;
        }
    }
    return CompiledStreetProfile(d.clone(), std::move(costs), std::move(partials));
}

// ceil(cost × w) of a re-weighted cost or part: FORBIDDEN_ARC when the
// product does not fit below it (the arc is not taken, as in compilation);
// ProfileError 7 when it is NaN or negative.
std::uint32_t reweighted(std::uint32_t cost, double w) {
    const double product = std::ceil(static_cast<double>(cost) * w);
    if (!(product >= 0.0)) throw ProfileError(ProfileErrorCode::UnrepresentableCost);
    if (product >= double{FORBIDDEN_ARC}) return FORBIDDEN_ARC;
    return static_cast<std::uint32_t>(product);
}

}  // namespace

CompiledStreetProfile::CompiledStreetProfile(StreetProfileDefinition definition, std::vector<std::uint32_t> costs,
                                             std::optional<CarPartials> car_partials)
    : definition_(std::move(definition)), costs_(std::move(costs)), car_partials_(std::move(car_partials)) {}

CompiledStreetProfile CompiledStreetProfile::clone() const {
    CompiledStreetProfile copy(definition_.clone(), costs_, car_partials_);
    if (speed_bound_.is_set()) {
        const double bound = speed_bound_.get_or_init([] { return 0.0; });
        copy.speed_bound_.get_or_init([bound] { return bound; });
    }
    if (island_edges_.is_set()) {
        const std::vector<bool>& islands = island_edges_.get_or_init([] { return std::vector<bool>{}; });
        copy.island_edges_.get_or_init([&islands] { return islands; });
    }
    return copy;
}

std::uint64_t CompiledStreetProfile::partial(std::uint32_t slot, double portion, bool from_tail) const noexcept {
    if (!car_partials_) return saturating_u64(std::ceil(portion * costs_[slot]));
    const CarPartials& p = *car_partials_;
    // The junction at the point's side of the stretch is always passed; the
    // far one only when the stretch is the whole arc.
    const std::uint32_t near = from_tail ? p.start_junction[slot] : p.end_junction[slot];
    const std::uint32_t far = from_tail ? p.end_junction[slot] : p.start_junction[slot];
    std::uint64_t millis = saturating_add(saturating_u64(std::ceil(p.travel_part[slot] * portion)), near);
    if (portion >= 1.0) millis = saturating_add(millis, far);
    return millis;
}

CompiledStreetProfile CompiledStreetProfile::weighted(std::span<const double> edge_multipliers,
                                                      std::span<const std::uint32_t> slot_edges) const {
    require(slot_edges.size() == costs_.size(), "internal error: re-weighting slots of another graph");
    std::vector<std::uint32_t> costs = costs_;
    std::optional<CarPartials> partials = car_partials_;
    for (std::size_t f = 0; f < costs.size(); ++f) {
        if (costs[f] == FORBIDDEN_ARC) continue;
        require(slot_edges[f] < edge_multipliers.size(), "internal error: an edge multiplier is missing");
        const double w = edge_multipliers[slot_edges[f]];
        costs[f] = reweighted(costs[f], w);
        if (!partials) continue;
        // A part is at most its whole cost, so it fits whenever the cost does;
        // the parts of an arc no longer taken are 0, as on every forbidden arc.
        const bool taken = costs[f] != FORBIDDEN_ARC;
        partials->travel_part[f] = taken ? reweighted(partials->travel_part[f], w) : 0;
        partials->end_junction[f] = taken ? reweighted(partials->end_junction[f], w) : 0;
        partials->start_junction[f] = taken ? reweighted(partials->start_junction[f], w) : 0;
    }
    return CompiledStreetProfile(definition_.clone(), std::move(costs), std::move(partials));
}

CompiledStreetProfile compile_profile(const StreetNetwork& network, const StreetProfileDefinition& definition) {
    if (const auto error = definition.validate()) throw ProfileError(*error);
    if (definition.mode_kind == CAR_KIND) return compile_car(network, definition);
    return CompiledStreetProfile(definition.clone(), compile_travel_costs(network, definition), std::nullopt);
}

}  // namespace tarnio::graph
