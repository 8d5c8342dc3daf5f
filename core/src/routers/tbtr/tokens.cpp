// Path keys of TBTR journeys: the same tokens RAPTOR writes for the same
// journey, so that both families settle equal arrivals alike.
#include "routers/tbtr/engine.h"

#include "routers/tbtr/segment_chain.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::tbtr {
namespace {

constexpr const char* SEGMENT_OUTSIDE = "internal error: segment index outside the search";

// Parent indices come from stored origins and the span's own operator is unchecked, so an index
// past the end is stopped here.
const Segment& segment_at(std::span<const Segment> segments, SegmentIdx index) {
    require(index.index() < segments.size(), SEGMENT_OUTSIDE);
    return segments[index.index()];
}

}  // namespace

// An absent footpath gives nullopt, which callers can tell from a footpath of 0 seconds.
std::optional<std::uint32_t> TbtrEngine::footpath_seconds(StopIdx from, StopIdx to) const {
    const Transfer* walk = footpaths_->find(from, to);
    if (walk == nullptr) return std::nullopt;
    return walk->seconds;
}

// Staying at the same stop writes no token. Two different stops without a footpath between them
// still get one, with 0 seconds, in line with origin_ready(), which adds no time for such a pair.
void TbtrEngine::append_walk_token(StopIdx from, StopIdx to, std::vector<PathToken>& tokens) const {
    if (from == to) return;
    tokens.push_back(PathToken::walk(from, to, footpath_seconds(from, to).value_or(0)));
}

// The time at which a rider from this origin stands at the boarding stop, on the date's clock. A
// start at 28800 with a walk of 120 and a footpath of 60 to the boarding stop gives 28980.
std::uint32_t TbtrEngine::origin_ready(std::span<const Segment> segments, const SegmentOrigin& origin,
                                       StopPosition position, ViewTrip slot) const {
    // The slot is tested before the position because stop_count() indexes by slot without a check.
    // NO_SLOT fails here, as no slot count exceeds its value.
    require(slot.value() < slots_.slot_count() && position < slots_.stop_count(slot),
            "internal error: boarding outside the day view");
    const StopIdx boarding_stop = slots_.stop(slot, position);
    StopIdx from;
    std::uint32_t ready = 0;
    // After a transfer the clock starts at the parent's arrival where the rider alights; otherwise
    // it starts at the origin's departure plus its walk.
    if (origin.kind() == SegmentOrigin::Kind::Transfer) {
        const ViewTrip parent = segment_at(segments, origin.parent()).trip;
        from = slots_.stop(parent, origin.alight_position());
        ready = slots_.arrival(parent, origin.alight_position());
    } else {
        from = origin.stop();
        ready = saturating_sum(origin.departure(), origin.walk());
    }
    // A change at the same stop costs nothing and needs no footpath look-up.
    if (from == boarding_stop) return ready;
    const auto walk = footpath_seconds(from, boarding_stop);
    return walk ? saturating_sum(ready, *walk) : ready;
}

// Appends the tokens of a whole chain of segments by handing walk_segments() a writer with one
// method for each kind of leg.
std::uint32_t TbtrEngine::segment_tokens_into(std::span<const Segment> segments, SegmentIdx segment,
                                              StopPosition alight_position, std::vector<PathToken>& tokens) const {
    // Holds references to the engine and to the caller's token list, so it must not outlive this
    // call.
    struct TokenWriter {
        const TbtrEngine& engine;
        std::span<const TripIdx> slot_trip;
        std::vector<PathToken>& tokens;

        // A slot number has meaning only within one view, so the token carries the trip instead.
        // The lane offset keeps today's run of a trip apart from the previous day's run of the
        // same trip.
        void ride(const SegmentRide& ride) {
            tokens.push_back(PathToken::ride(slot_trip[ride.slot.index()].value(),
                                             engine.slots_.offset(ride.slot), ride.segment.position,
                                             ride.alight_position));
        }
        void transfer(StopIdx from, StopIdx to) { engine.append_walk_token(from, to, tokens); }
        // Returns the origin's departure, the same value origin_tokens_into() returns for an
        // origin that is not a transfer.
        std::uint32_t access(const SegmentOrigin& origin, StopIdx) {
            tokens.push_back(PathToken::access(origin.stop(), origin.walk()));
            return origin.departure();
        }
    };
    return walk_segments(slots_, segments, segment, alight_position, TokenWriter{*this, view_->slot_trip(), tokens},
                         SEGMENT_OUTSIDE);
}

// Writes the tokens for a boarding whose own segment does not exist yet. They run backwards from
// the boarding: the walk to the boarding stop comes first, then the parent's chain or the access.
// The order matters, because these tokens form a key that is compared with others.
std::uint32_t TbtrEngine::origin_tokens_into(std::span<const Segment> segments, const SegmentOrigin& origin,
                                             StopPosition position, ViewTrip slot,
                                             std::vector<PathToken>& tokens) const {
    require(slot.value() < slots_.slot_count() && position < slots_.stop_count(slot),
            "internal error: boarding outside the day view");
    const StopIdx boarding_stop = slots_.stop(slot, position);
    if (origin.kind() == SegmentOrigin::Kind::Transfer) {
        const Segment& parent = segment_at(segments, origin.parent());
        append_walk_token(slots_.stop(parent.trip, origin.alight_position()), boarding_stop, tokens);
        return segment_tokens_into(segments, origin.parent(), origin.alight_position(), tokens);
    }
    append_walk_token(origin.stop(), boarding_stop, tokens);
    tokens.push_back(PathToken::access(origin.stop(), origin.walk()));
    return origin.departure();
}

}  // namespace tarnio::tbtr
