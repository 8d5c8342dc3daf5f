// The backward (arrive-by) search on timetables where most trips of every
// pattern do not run on the query date (several services, overnight runs
// of the day before, exclusions): it alights only the day's running trips,
// and every label list of every (round, stop) must equal, entry for entry
// and in order, the one of a naive reference that reads every trip of
// every pattern and asks the calendar and the exclusions about each.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/reverse/search.h"
#include "routers/tbtr/day_timetable.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using reverse::search::NO_ARRIVAL;
using reverse::search::ReverseSearch;
using reverse::search::ReverseState;
using reverse::search::RLabel;
using routing_kit::RandomCase;

constexpr std::uint32_t PREVIOUS_DAY = 86400;

// The backward search by its plain rules. Round 0 walks back from the
// targets (and one footpath further). Round k scans every pattern through a
// stop marked in round k - 1 from its latest such position down: at each
// position it first boards the trips ridden so far (alighted at a later
// position), then alights, for every label the round before left at the
// stop, each trip that runs on the day, is not excluded and reaches the
// stop by the label's time on that day's clock (and, for a previous-day
// trip, after midnight of the query date): the latest such trip only when
// the label has an arrival, all of them, latest first, when it has none.
// Boarding labels then walk one footpath back. Each label list is a
// Pareto list in insertion order.
class Reference {
public:
    Reference(const RandomCase& c, const ReversedTransfers& reversed, std::span<const std::uint32_t> tags, bool tagged)
        : timetable_(c.network.timetable),
          reversed_(reversed),
          request_(c.request),
          tags_(tags),
          tagged_(tagged),
          rounds_(std::uint32_t{c.request.max_transfers} + 2),
          lists_(static_cast<std::size_t>(rounds_) * timetable_.stop_count()) {
        run();
    }

    const std::vector<RLabel>& at(std::uint32_t round, std::uint32_t stop) const {
        return lists_[static_cast<std::size_t>(round) * timetable_.stop_count() + stop];
    }
    // Boarding labels made from previous-day trips: the cases where the
    // overnight lanes matter.
    int previous_day_boardings() const { return previous_day_boardings_; }

private:
    struct Riding {
        TripIdx trip;
        std::uint32_t day_offset;
        std::uint32_t arrival;
        StopPosition alight_position;
        std::uint32_t tag;
    };

    static bool dominates(bool tagged, const RLabel& entry, const RLabel& challenger) {
        if (tagged && entry.tag != challenger.tag) return false;
        if (challenger.by_ride && !entry.by_ride) return false;
        if (entry.time < challenger.time) return false;
        if (entry.has_arrival() != challenger.has_arrival()) return false;
        return entry.has_arrival() ? entry.arrival <= challenger.arrival : entry.walk <= challenger.walk;
    }

    bool insert(std::uint32_t round, const RLabel& label) {
        std::vector<RLabel>& list = lists_[static_cast<std::size_t>(round) * timetable_.stop_count() +
                                           label.stop.index()];
        for (const RLabel& entry : list)
            if (dominates(tagged_, entry, label)) return false;
        std::erase_if(list, [&](const RLabel& entry) { return dominates(tagged_, label, entry); });
        list.push_back(label);
        if (std::find(marked_.begin(), marked_.end(), label.stop.value()) == marked_.end())
            marked_.push_back(label.stop.value());
        return true;
    }

    bool runs(TripIdx trip, std::uint32_t day_offset) const {
        const std::uint32_t service = timetable_.service_of(trip);
        return day_offset == 0 ? request_.runs_today(service) : request_.runs_previous_day(service);
    }

    void run() {
        const std::uint32_t deadline = request_.departure;
        for (std::size_t i = 0; i < request_.egress.size(); ++i) {
            const auto [stop, walk] = request_.egress[i];
            if (deadline < walk || request_.excludes_stop(stop)) continue;
            const std::uint32_t tag = tags_.empty() ? static_cast<std::uint32_t>(i) : tags_[i];
            insert(0, {stop, deadline - walk, NO_ARRIVAL, walk, tag, false});
            for (const IncomingTransfer& edge : reversed_.incoming_to(stop))
                if (!request_.excludes_stop(edge.source) && deadline - walk >= edge.seconds)
                    insert(0, {edge.source, deadline - walk - edge.seconds, NO_ARRIVAL, walk + edge.seconds, tag,
                               false});
        }
        for (std::uint32_t round = 1; round < rounds_ && !marked_.empty(); ++round) {
            std::vector<std::optional<StopPosition>> start(timetable_.pattern_count());
            for (const std::uint32_t stop : marked_)
                for (const PatternStop& occurrence : timetable_.occurrences_of(StopIdx(stop)))
                    start[occurrence.pattern.index()] =
                        std::max(start[occurrence.pattern.index()].value_or(0), occurrence.position);
            marked_.clear();
            ride_labels_.clear();
            for (std::uint32_t p = 0; p < timetable_.pattern_count(); ++p)
                if (start[p] && !request_.excludes_route(timetable_.route_of(PatternIdx(p))))
                    scan(round, PatternIdx(p), *start[p]);
            for (const RLabel& boarded : ride_labels_)
                for (const IncomingTransfer& edge : reversed_.incoming_to(boarded.stop))
                    if (!request_.excludes_stop(edge.source) && boarded.time >= edge.seconds)
                        insert(round, {edge.source, boarded.time - edge.seconds, boarded.arrival, 0, boarded.tag, false});
        }
    }

    void scan(std::uint32_t round, PatternIdx pattern, StopPosition start) {
        const auto stops = timetable_.stops_of(pattern);
        std::vector<Riding> riding;
        for (std::uint32_t i = start + 1; i-- > 0;) {
            const auto position = static_cast<StopPosition>(i);
            if (request_.excludes_stop(stops[i])) continue;
            for (const Riding& record : riding) {
                if (record.alight_position <= position) continue;
                const std::uint32_t departure = timetable_.trip_stop_times(record.trip)[i].departure;
                if (departure < record.day_offset) continue;
                const RLabel label{stops[i], departure - record.day_offset, record.arrival, 0, record.tag, true};
                if (!insert(round, label)) continue;
                ride_labels_.push_back(label);
                if (record.day_offset != 0) ++previous_day_boardings_;
            }
            const std::vector<RLabel> reached = at(round - 1, stops[i].value());
            for (const RLabel& label : reached) {
                alight(riding, pattern, position, label, 0);
                if (request_.any_previous_day_service() && label.time <= UNREACHED - PREVIOUS_DAY)
                    alight(riding, pattern, position, label, PREVIOUS_DAY);
            }
        }
    }

    void alight(std::vector<Riding>& riding, PatternIdx pattern, StopPosition position, const RLabel& label,
                std::uint32_t day_offset) const {
        const TripRange trips = timetable_.trips_of(pattern);
        for (std::uint32_t t = trips.end; t-- > trips.first;) {
            const TripIdx trip(t);
            const std::uint32_t at_stop = timetable_.trip_stop_times(trip)[position].arrival;
            if (!runs(trip, day_offset) || request_.excludes_trip(trip) || at_stop > label.time + day_offset ||
                at_stop < day_offset)
                continue;
            // A destination arrival on the end of the clock is no journey.
            const std::uint64_t arrival =
                label.has_arrival() ? label.arrival : std::uint64_t{at_stop - day_offset} + label.walk;
            if (arrival >= UNREACHED) continue;
            offer(riding, {trip, day_offset, static_cast<std::uint32_t>(arrival), position, label.tag});
            if (label.has_arrival()) return;
        }
    }

    void offer(std::vector<Riding>& riding, const Riding& candidate) const {
        for (Riding& record : riding) {
            if (record.trip != candidate.trip || record.day_offset != candidate.day_offset) continue;
            if (tagged_ && record.tag != candidate.tag) continue;
            if (candidate.arrival < record.arrival) {
                record.arrival = candidate.arrival;
                record.alight_position = candidate.alight_position;
                record.tag = candidate.tag;
            }
            return;
        }
        riding.push_back(candidate);
    }

    const Timetable& timetable_;
    const ReversedTransfers& reversed_;
    const Request& request_;
    std::span<const std::uint32_t> tags_;
    bool tagged_;
    std::uint32_t rounds_;
    std::vector<std::vector<RLabel>> lists_;
    std::vector<std::uint32_t> marked_;
    std::vector<RLabel> ride_labels_;
    int previous_day_boardings_ = 0;
};

RandomCase draw(std::uint64_t seed, bool transitive, bool exclusions, bool previous_day) {
    RandomCase c = routing_kit::sparse_case(seed, transitive, exclusions, previous_day);
    c.request = reverse_kit::arrive_by_request(c, seed);
    // Deadlines up to about 30:00: late enough for the day before's
    // overnight runs and the query date's own to meet.
    c.request.departure += static_cast<std::uint32_t>(seed % 3) * 3 * 3600;
    return c;
}

void expect_same_lists(const Reference& reference, const ReverseState& state, const std::string& what) {
    for (std::uint32_t round = 0; round < state.rounds(); ++round)
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop) {
            const auto found = state.labels(round, StopIdx(stop));
            ASSERT_EQ(std::vector<RLabel>(found.begin(), found.end()), reference.at(round, stop))
                << what << ", round " << round << ", stop " << stop;
        }
}

TEST(SparseCalendarReverse, EveryLabelListMatchesTheReferenceOnOwnSharedAndForeignDayTimetables) {
    int compared = 0;
    int previous_day_boardings = 0;
    int with_labels = 0;
    ReverseState reused;  // one state across all cases, as a worker keeps it
    for (const bool transitive : {true, false})
        for (const bool exclusions : {false, true})
            for (const bool previous_day : {false, true})
                for (std::uint64_t seed = 1; seed <= 100; ++seed) {
                    const RandomCase c = draw(seed, transitive, exclusions, previous_day);
                    const Timetable& timetable = c.network.timetable;
                    const ReversedTransfers reversed = ReversedTransfers::build(c.network.transfers);
                    // Every third case tags its targets (two tags) and
                    // keeps the tags apart.
                    const bool tagged = seed % 3 == 0;
                    std::vector<std::uint32_t> tags;
                    for (std::size_t i = 0; i < c.request.egress.size(); ++i)
                        tags.push_back(static_cast<std::uint32_t>(i % 2));
                    const std::span<const std::uint32_t> tag_span =
                        tagged ? std::span<const std::uint32_t>(tags) : std::span<const std::uint32_t>();
                    const std::optional<std::span<const std::uint32_t>> search_tags =
                        tagged ? std::optional(tag_span) : std::nullopt;
                    const Reference reference(c, reversed, tag_span, tagged);
                    const std::string what = "seed " + std::to_string(seed) + ", transitive " +
                                             std::to_string(transitive) + ", exclusions " +
                                             std::to_string(exclusions) + ", previous day " +
                                             std::to_string(previous_day);

                    ReverseState own;
                    ReverseSearch(timetable, reversed, c.request, search_tags, tagged).run(own);
                    expect_same_lists(reference, own, what + ", own day timetable");

                    const auto shared = tbtr::DayTimetable::for_date(timetable, c.request.services_today,
                                                                     c.request.services_previous_day);
                    const ReverseSearch on_shared(timetable, reversed, c.request, shared, search_tags, tagged);
                    EXPECT_EQ(on_shared.day(), shared);
                    on_shared.run(reused);
                    expect_same_lists(reference, reused, what + ", shared day timetable, reused state");

                    // A day timetable of other masks is not used.
                    const std::vector<bool> every_service(8, true);
                    const auto foreign = tbtr::DayTimetable::for_date(timetable, every_service, every_service);
                    const ReverseSearch on_foreign(timetable, reversed, c.request, foreign, search_tags, tagged);
                    EXPECT_NE(on_foreign.day(), foreign);
                    on_foreign.run(reused);
                    expect_same_lists(reference, reused, what + ", foreign day timetable");

                    previous_day_boardings += reference.previous_day_boardings();
                    for (std::uint32_t stop = 0; stop < timetable.stop_count(); ++stop)
                        if (!reference.at(1, stop).empty()) {
                            ++with_labels;
                            break;
                        }
                    ++compared;
                }
    EXPECT_EQ(compared, 800);
    // The cases bite: rides are found, and previous-day runs board.
    EXPECT_GT(with_labels, 400);
    EXPECT_GT(previous_day_boardings, 100);
}

}  // namespace
}  // namespace tarnio
