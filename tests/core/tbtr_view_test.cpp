/*
 * Checks the numbering of slots and lanes that a day view builds from a timetable and two service
 * masks, one for the day itself and one for the day before. A slot is one trip in one lane, and a
 * lane's slots are contiguous, so a trip running on both days can hold two slots. Most cases share
 * one small network whose times sit on either side of midnight and whose services fall inside or
 * beyond the masks. Expected trips are named by the order they were added, then translated to the
 * built timetable's indexes before comparison.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/tbtr/view.h"
#include "support/routing_kit.h"
#include "support/timetable_fixture.h"

namespace tarnio {
namespace {

using routing_kit::Network;
using routing_kit::NetworkSpec;
using tbtr::DayView;
using tbtr::PatternLanes;
using Times = std::vector<std::string>;

// Sources count the trips from 0 in the order they were added, across all patterns, so 7 is the
// single morning trip.
std::vector<TripIdx> trips(const Network& network, std::initializer_list<std::uint32_t> sources) {
    std::vector<TripIdx> result;
    for (std::uint32_t source : sources) result.push_back(network.trip(source));
    return result;
}

TEST(DayView, EmptyTimetableHasOnlyTheLeadingLaneOffset) {
    const Timetable empty = fixture::timetable(3, {});
    for (const DayView& view : {DayView::for_date(empty, {true}, {true}), DayView::universal(empty)}) {
        EXPECT_EQ(view.slot_count(), 0u);
        EXPECT_EQ(view.lane_count(), 0u);
        EXPECT_TRUE(view.slot_lane().empty());
        EXPECT_TRUE(view.slot_first_position().empty());
        EXPECT_TRUE(view.lane_offset().empty());
        EXPECT_TRUE(view.pattern_lanes().empty());
        // The offsets hold one entry more than there are lanes, so with no lanes the closing 0
        // remains and back() can still be read.
        EXPECT_EQ(std::vector<std::uint32_t>(view.lane_slot_offsets().begin(), view.lane_slot_offsets().end()),
                  std::vector<std::uint32_t>{0});
    }
}

// Services: 0 runs today only, 1 on both days, 2 the day before only, 5 lies
// beyond both masks.
struct OvernightNetwork {
    Network network;
    // These pattern indexes are read back from the built timetable through a trip of each pattern,
    // so they can index pattern_lanes() directly.
    PatternIdx main;
    PatternIdx idle;
    PatternIdx morning;
};

OvernightNetwork overnight_network() {
    NetworkSpec net(5);
    const PatternIdx main = net.pattern({0, 1, 2, 3});
    net.trip(main, Times{"08:00", "08:10", "08:20", "08:30"}, 0);  // 0: today only
    net.trip(main, Times{"22:00", "22:10", "22:20", "22:30"}, 2);  // 1: all before midnight
    // 24:00 falls on the last position, where nobody can ride further, so this trip earns no
    // overnight slot although its service ran the day before.
    net.trip(main, Times{"23:00", "23:30", "23:55", "24:00"}, 2);  // 2: only its last stop after midnight
    net.trip(main, Times{"23:10", "23:40", "24:00", "24:10"}, 1);  // 3: both days; 86400 exactly at position 2
    net.trip(main, Times{"23:20", "24:05", "24:15", "24:25"}, 2);  // 4: after midnight from position 1
    net.trip(main, Times{"23:30", "24:10", "24:20", "24:30"}, 5);  // 5: service beyond the masks
    const PatternIdx idle = net.pattern({3, 4});
    net.trip(idle, Times{"09:00", "09:10"}, 5);  // 6
    const PatternIdx morning = net.pattern({4, 0});
    net.trip(morning, Times{"09:00", "09:10"}, 1);  // 7: runs both days, never after midnight
    // The network must be in place before the pattern indexes are filled in, because the lambda
    // below looks trips up through it.
    OvernightNetwork fixture{net.build(), {}, {}, {}};
    const auto pattern_of = [&](std::uint32_t source) {
        return fixture.network.timetable.pattern_of(fixture.network.trip(source));
    };
    fixture.main = pattern_of(0);
    fixture.idle = pattern_of(6);
    fixture.morning = pattern_of(7);
    return fixture;
}

TEST(DayView, ForDateLaysOutTodayAndOvernightLanes) {
    const OvernightNetwork fixture = overnight_network();
    const Network& network = fixture.network;
    // The expected lanes below are written in the order main, idle, morning, so another pattern
    // numbering would make those literals meaningless.
    ASSERT_LT(fixture.main, fixture.idle);
    ASSERT_LT(fixture.idle, fixture.morning);
    const DayView view = DayView::for_date(network.timetable, {true, true, false}, {false, true, true});

    // main: today lane {0, 3}; overnight lane {3 from position 2, 4 from
    // position 1}; idle: nothing; morning: today lane {7} only.
    EXPECT_EQ(std::vector<TripIdx>(view.slot_trip().begin(), view.slot_trip().end()),
              trips(network, {0, 3, 3, 4, 7}));
    EXPECT_EQ(std::vector<std::uint32_t>(view.slot_lane().begin(), view.slot_lane().end()),
              (std::vector<std::uint32_t>{0, 0, 1, 1, 2}));
    // An overnight slot starts at the first position timed 86400 or later: trip 3 reaches 24:00 at
    // position 2, trip 4 reaches 24:05 at position 1. First positions therefore need not rise
    // within a lane.
    EXPECT_EQ(std::vector<StopPosition>(view.slot_first_position().begin(), view.slot_first_position().end()),
              (std::vector<StopPosition>{0, 0, 2, 1, 0}));
    EXPECT_EQ(std::vector<PatternIdx>(view.lane_pattern().begin(), view.lane_pattern().end()),
              (std::vector<PatternIdx>{fixture.main, fixture.main, fixture.morning}));
    // The offset takes a time on the date's clock to the lane's own clock: 00:05 is 300, and 300 +
    // 86400 = 86700 is the 24:05 of trip 4.
    EXPECT_EQ(std::vector<std::uint32_t>(view.lane_offset().begin(), view.lane_offset().end()),
              (std::vector<std::uint32_t>{0, 86400, 0}));
    // Lane i holds the slots from entry i up to, but not including, entry i + 1: lane 1 holds
    // slots 2 and 3.
    EXPECT_EQ(std::vector<std::uint32_t>(view.lane_slot_offsets().begin(), view.lane_slot_offsets().end()),
              (std::vector<std::uint32_t>{0, 2, 4, 5}));
    // Checked first because the lines below index by pattern; idle keeps an entry even though it
    // opens no lane.
    ASSERT_EQ(view.pattern_lanes().size(), network.timetable.pattern_count());
    EXPECT_EQ(view.pattern_lanes()[fixture.main.index()], (PatternLanes{0, 1}));
    EXPECT_EQ(view.pattern_lanes()[fixture.idle.index()], (PatternLanes{std::nullopt, std::nullopt}));
    EXPECT_EQ(view.pattern_lanes()[fixture.morning.index()], (PatternLanes{2, std::nullopt}));

    // The numbering depends on nothing but the inputs.
    EXPECT_EQ(view, DayView::for_date(network.timetable, {true, true, false}, {false, true, true}));
}

TEST(DayView, MasksDecideWhichLanesOpen) {
    const OvernightNetwork fixture = overnight_network();
    const Timetable& timetable = fixture.network.timetable;
    const struct {
        const char* name;
        std::vector<bool> today;
        std::vector<bool> previous;
        std::uint32_t slots;
        PatternLanes main;
    } cases[] = {
        {"nothing runs", {}, {}, 0, {}},
        {"today only", {true, true, true}, {}, 6, {0, std::nullopt}},
        {"previous day only", {}, {false, true, true}, 2, {std::nullopt, 0}},
        {"short masks leave later services out", {true}, {false, true}, 2, {0, 1}},
    };
    // Today only gives six slots, trips 0 to 4 and 7, since service 5 lies past the mask. Previous
    // day only gives trips 3 and 4, and their overnight lane takes number 0 because no today lane
    // precedes it. With the short masks, trip 0 runs today and trip 3 overnight, while service 2
    // counts as not running.
    for (const auto& c : cases) {
        const DayView view = DayView::for_date(timetable, c.today, c.previous);
        EXPECT_EQ(view.slot_count(), c.slots) << c.name;
        EXPECT_EQ(view.pattern_lanes()[fixture.main.index()], c.main) << c.name;
        EXPECT_EQ(view.lane_slot_offsets().back(), view.slot_count()) << c.name;
    }
}

TEST(DayView, UniversalPutsEveryTripInOneLanePerPattern) {
    const OvernightNetwork fixture = overnight_network();
    const Timetable& timetable = fixture.network.timetable;
    const DayView view = DayView::universal(timetable);
    // All eight trips get a slot here, including 5 and 6, whose service no mask above reaches. The
    // counts are asserted first because the loops index by them.
    ASSERT_EQ(view.slot_count(), timetable.trip_count());
    ASSERT_EQ(view.lane_count(), timetable.pattern_count());
    for (std::uint32_t slot = 0; slot < view.slot_count(); ++slot) {
        EXPECT_EQ(view.slot_trip()[slot], TripIdx(slot));
        EXPECT_EQ(view.slot_first_position()[slot], 0);
        EXPECT_EQ(view.lane_pattern()[view.slot_lane()[slot]], timetable.pattern_of(TripIdx(slot)));
    }
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        // No lane is shifted by a day, so a trip past midnight keeps its own times and is boarded
        // from position 0.
        EXPECT_EQ(view.lane_offset()[lane], 0u);
        EXPECT_EQ(view.pattern_lanes()[view.lane_pattern()[lane].index()], (PatternLanes{lane, std::nullopt}));
    }
}

}  // namespace
}  // namespace tarnio
