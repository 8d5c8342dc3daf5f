// A stop's lanes answer boarding look-ups from their packed 16-bit copy of
// the departure rows (or the slot table's row when a row spans too much):
// every look-up must find the slot the slot table's own row finds, at every
// time around every departure, on random networks, on rows whose span sits
// at and just past what a packed row holds, and on rows longer than the 16
// entries a look-up compares at once.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "routers/tbtr/day_timetable.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::NetworkSpec;
using tbtr::DayTimetable;
using tbtr::SlotTable;
using tbtr::StopLanes;

struct Checked {
    std::size_t packed = 0;
    std::size_t wide = 0;
    std::size_t longer_than_16 = 0;
};

// Every entry of every stop, at the times around each of its departures
// (date clock) and at the clock's ends, against a bisection of the slot
// table's row.
void expect_packed_look_ups_match(const Timetable& timetable, const std::vector<bool>& today,
                                  const std::vector<bool>& yesterday, Checked& checked) {
    const DayTimetable day(timetable, today, yesterday);
    const SlotTable& slots = day.slots();
    const StopLanes lanes(slots, day.boardings(), timetable.stop_count());
    const std::uint32_t* rows = slots.departure_rows();
    for (std::uint32_t stop = 0; stop < timetable.stop_count(); ++stop) {
        for (const StopLanes::Entry& entry : lanes.at(StopIdx(stop))) {
            ++(entry.packed_row == StopLanes::WIDE_ROW ? checked.wide : checked.packed);
            checked.longer_than_16 += entry.packed_row != StopLanes::WIDE_ROW && entry.size > 16 ? 1 : 0;
            std::vector<std::uint64_t> times = {0, 1, std::numeric_limits<std::uint32_t>::max()};
            for (std::uint32_t s = 0; s < entry.size; ++s) {
                const std::uint64_t departure = rows[entry.row + s];
                for (const std::int64_t delta : {-65537, -65536, -1, 0, 1, 65535, 65536, 65537}) {
                    const std::int64_t own = static_cast<std::int64_t>(departure) + delta;
                    const std::int64_t date = own - entry.offset;
                    if (date >= 0 && date <= std::numeric_limits<std::uint32_t>::max())
                        times.push_back(static_cast<std::uint64_t>(date));
                }
            }
            for (const std::uint64_t time : times) {
                const auto t = static_cast<std::uint32_t>(time);
                const std::uint32_t expected =
                    SlotTable::first_at_or_after(rows + entry.row, entry.size, std::uint64_t{t} + entry.offset);
                ASSERT_EQ(entry.first_departing(rows, lanes.packed_rows(), t), expected)
                    << "stop " << stop << " position " << entry.position << " time " << t;
            }
        }
    }
}

TEST(TbtrStopLanes, PackedLookUpsFindWhatTheSlotTableRowsFind) {
    Checked checked;
    // Random networks: previous-day runs, sparse calendars, equal departures.
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        routing_kit::RandomOptions options;
        options.sparse_calendar = seed % 2 == 1;
        options.twin_lines = seed % 3 == 2;
        const auto drawn = routing_kit::random_case(seed, options);
        expect_packed_look_ups_match(drawn.network.timetable, drawn.request.services_today,
                                     drawn.request.services_previous_day, checked);
    }
    // Rows spanning just below, exactly and just past 65535 seconds, with
    // equal departures, and the same again the day before (an overnight
    // lane on a clock shifted by a day).
    for (const std::uint32_t span : {65534u, 65535u, 65536u, 65537u, 100000u}) {
        NetworkSpec net(3);
        const PatternIdx pattern = net.pattern({0, 1, 2});
        for (const std::uint32_t start : {3600u, 3600u, 3600u + span / 2, 3600u + span - 1, 3600u + span}) {
            for (const std::uint32_t service : {0u, 1u})
                net.trip(pattern,
                         std::vector<StopTime>{{start, start}, {start + 60, start + 60}, {start + 120, start + 120}},
                         service);
        }
        const auto network = net.build(false);
        expect_packed_look_ups_match(network.timetable, {true, false}, {false, true}, checked);
    }
    // Long rows (compared 16 entries at a time): 40 runs a few minutes
    // apart, some leaving together.
    {
        NetworkSpec net(3);
        const PatternIdx pattern = net.pattern({0, 1, 2});
        for (std::uint32_t t = 0; t < 40; ++t) {
            const std::uint32_t start = 3600 + (t - t % 3 / 2) * 240;
            net.trip(pattern,
                     std::vector<StopTime>{{start, start}, {start + 60, start + 60}, {start + 120, start + 120}});
        }
        const auto network = net.build(false);
        expect_packed_look_ups_match(network.timetable, {true}, {}, checked);
    }
    // Both kinds of rows were looked up in.
    EXPECT_GT(checked.packed, 1000u);
    EXPECT_GT(checked.wide, 4u);
    EXPECT_GT(checked.longer_than_16, 1u);
}

}  // namespace
}  // namespace tarnio
