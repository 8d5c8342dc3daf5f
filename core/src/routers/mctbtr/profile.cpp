// Single-origin profiles of the McTBTR engine and the journeys of its
// destination labels.
#include <algorithm>

#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mctbtr/engine.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mctbtr {

using tbtr::ViewTrip;

std::vector<Journey> McTbtrEngine::profile(const Request& request, std::span<const std::uint32_t> departures,
                                           std::optional<std::uint32_t> max_slower, double bucket,
                                           LeastEmissionsFold* fold, const StreetLegs* street_legs) const {
    // Checked before any search work, with or without a fold.
    require(!(max_slower && street_legs != nullptr), "max_slower is unsupported beside a street policy");
    std::vector<std::vector<std::uint32_t>> bounds;
    std::vector<std::uint32_t> fastest;
    if (max_slower) {
        // The bounds are rows indexed by stop, so an egress stop beyond the timetable must be
        // refused before the fastest arrivals are taken from them.
        for (const StopWalk& egress : request.egress)
            require(egress.stop.value() < timetable().stop_count(), "internal error: egress stop outside the timetable");
        bounds = mc_bounds::resolved_bounds(*day_, timetable(), *footpaths_, factors_, request, departures);
        // Taken before the loop below turns the bounds into cutoffs, and used again to filter the
        // labels.
        fastest = mcraptor::products::fastest_arrivals(bounds, request);
        std::vector<std::uint32_t> cutoffs;
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            // A single destination is searched here, so each departure's cutoffs can use its own
            // fastest arrival.
            mcraptor::products::fill_arrival_cutoffs(bounds[i], *max_slower, fastest[i], cutoffs);
            bounds[i].swap(cutoffs);
        }
    }
    // Local to the call, which keeps concurrent profiles apart. It must outlive the assembly
    // below, since `labels` and the segments are views into it.
    PassState state = new_state();
    SearchStats stats;
    passes(state, request, departures, PassInputs{bounds, bucket, fold, nullptr, street_legs}, stats);

    std::span<const scan::Arrived> labels = state.labels();
    std::vector<scan::Arrived> within;
    if (max_slower) {
        // With max_slower 600 and a fastest arrival of 36000, labels of that departure arriving
        // after 36600 are dropped.
        within = mcraptor::products::within_max_slower(labels, departures, fastest, *max_slower,
                                                       "every destination entry comes from a pass departure");
        labels = within;
    }
    std::vector<Journey> journeys;
    for (const scan::Arrived& label : labels) journeys.push_back(assemble(label, state.segments()));
    mcraptor::products::sort_journeys(journeys);
    return journeys;
}

// Follows the segments from the destination back to the access, pushing legs in reverse, and turns
// the list round at the end. The label must come from the same passes call as the segments, since
// it refers to them by index.
Journey McTbtrEngine::assemble(const scan::Arrived& label, std::span<const Segment> segments) const {
    Journey journey;
    journey.departure = label.departure;
    journey.arrival = label.arrival;
    // No ride was taken: the journey reaches one stop and leaves from it at once. Departing at
    // 28800 with a 300 second seed, the access leg ends and the egress leg starts at 29100.
    if (label.segment == NONE) {
        require(label.walk.has_value(), "an access-floor arrival carries its seed in `walk`");
        const StopIdx stop(label.walk->stop);
        const std::uint32_t at_stop = saturating_sum(label.departure, label.walk->seconds);
        journey.legs.push_back(leg::Access{stop, label.departure, at_stop});
        journey.legs.push_back(leg::Egress{stop, at_stop, label.arrival});
        return journey;
    }
    const tbtr::SlotTable& slots = day_->slots();
    std::vector<Leg>& legs = journey.legs;
    std::uint32_t index = label.segment;
    StopPosition alight = label.alight_position;
    const std::uint32_t alighted = slots.arrival(ViewTrip(segments[index].slot), alight);
    const StopIdx last_stop = slots.stop(ViewTrip(segments[index].slot), alight);
    // With a final walk, the egress starts when the walk ends. Alighting at 36000 and walking 120
    // seconds gives a transfer from 36000 to 36120 and an egress from 36120. The egress is pushed
    // first because the list is still backwards.
    if (label.walk) {
        const std::uint32_t walked = saturating_sum(alighted, label.walk->seconds);
        legs.push_back(leg::Egress{StopIdx(label.walk->stop), walked, label.arrival});
        legs.push_back(leg::Transfer{last_stop, StopIdx(label.walk->stop), alighted, walked});
    } else {
        legs.push_back(leg::Egress{last_stop, alighted, label.arrival});
    }
    while (true) {
        const Segment& segment = segments[index];
        const ViewTrip slot(segment.slot);
        const StopIdx board_stop = slots.stop(slot, segment.board_position);
        // `alight` comes from the label for the last ride and from the following segment for
        // earlier ones. A boarding before midnight is shown as 0.
        legs.push_back(leg::Ride{segment.board_position, alight, day_->view().slot_trip()[slot.index()], board_stop,
                                 slots.stop(slot, alight),
                                 static_cast<std::uint32_t>(std::max<std::int64_t>(
                                     0, slots.signed_departure(slot, segment.board_position))),
                                 slots.arrival(slot, alight)});
        // Here `from` is the access stop and `seconds` the time to reach it; in other segments
        // `from` is the index of the previous ride's segment.
        if (segment.origin == Segment::Origin::Access) {
            legs.push_back(leg::Access{StopIdx(segment.from), segment.departure,
                                       saturating_sum(segment.departure, segment.seconds)});
            break;
        }
        const ViewTrip parent(segments[segment.from].slot);
        const StopIdx parent_stop = slots.stop(parent, segment.parent_position);
        // A change at one stop gets no transfer leg, so two ride legs then follow each other
        // directly.
        if (parent_stop != board_stop) {
            const std::uint32_t left = slots.arrival(parent, segment.parent_position);
            std::uint32_t seconds = segment.seconds;
            // A change from the transfer set takes its walking time from the footpaths, not from
            // `segment.seconds`; other origins use the segment's own value. The first footpath to
            // the boarding stop counts, and if there is none the time stays 0.
            if (segment.origin == Segment::Origin::Transfer) {
                seconds = 0;
                for (const Walk& walk : footpaths_->walks_from(parent_stop))
                    if (walk.target == board_stop) {
                        seconds = walk.seconds;
                        break;
                    }
            }
            // The leg ends when the walk does, not when the next ride departs, so waiting shows as
            // a gap between the legs.
            legs.push_back(leg::Transfer{parent_stop, board_stop, left, saturating_sum(left, seconds)});
        }
        index = segment.from;
        // `segment` still refers to the later ride here, so this is the position at which the
        // earlier one was left.
        alight = segment.parent_position;
    }
    std::reverse(legs.begin(), legs.end());
    return journey;
}

}  // namespace tarnio::mctbtr
