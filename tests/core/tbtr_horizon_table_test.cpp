#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "routers/tbtr/engine.h"
#include "routers/tbtr/slots.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using tbtr::DayView;
using tbtr::HorizonTable;
using tbtr::ViewTrip;

struct Cover {
    std::uint32_t slot;
    std::uint32_t round;
    StopPosition position;
};

// What an entry must read after `covers`, straight from its definition:
// the lowest position queued at the slot or an earlier slot of its lane,
// in the round or (per round) an earlier one; the stop count otherwise.
StopPosition expected_entry(const tbtr::SlotTable& slots, const std::vector<Cover>& covers, std::uint32_t slot,
                            std::uint32_t round, bool per_round) {
    auto entry = static_cast<StopPosition>(slots.stop_count(ViewTrip(slot)));
    for (const Cover& cover : covers) {
        const bool same_lane = slots.lane(ViewTrip(cover.slot)) == slots.lane(ViewTrip(slot));
        if (same_lane && cover.slot <= slot && (!per_round || cover.round <= round))
            entry = std::min(entry, cover.position);
    }
    return entry;
}

// Every shape of the table (one entry per slot, one per round laid out by
// slot or by round) reads what the definition says, through both of its
// read paths, after random covers and after resets that leave it reused:
// requests of a few covers and of as many covers as slots, so that a reset
// finds few slots lowered or most of them.
TEST(TbtrHorizonTable, EveryLayoutReadsTheLowestCoverOfItsLaneAndRounds) {
    struct Shape {
        bool per_round;
        HorizonTable::Layout layout;
    };
    const Shape shapes[] = {{false, HorizonTable::Layout::by_slot},
                            {true, HorizonTable::Layout::by_slot},
                            {true, HorizonTable::Layout::by_round}};
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        const auto drawn = routing_kit::random_case(seed, {});
        const Timetable& timetable = drawn.network.timetable;
        const DayView view =
            DayView::for_date(timetable, drawn.request.services_today, drawn.request.services_previous_day);
        const tbtr::SlotTable slots(view, timetable);
        if (slots.slot_count() == 0) continue;
        for (const Shape& shape : shapes) {
            const std::uint32_t rows = 1 + static_cast<std::uint32_t>(seed % 4);
            HorizonTable table(slots, rows, shape.per_round, shape.layout);
            std::mt19937_64 random(seed);
            const std::uint32_t cover_counts[] = {12, slots.slot_count(), 2, 2 * slots.slot_count(), 12};
            for (const std::uint32_t cover_count : cover_counts) {
                std::vector<Cover> covers;
                for (std::uint32_t i = 0; i < cover_count; ++i) {
                    const auto slot = static_cast<std::uint32_t>(random() % slots.slot_count());
                    // A single search covers its rounds in order.
                    const auto round = shape.per_round ? static_cast<std::uint32_t>(random() % rows)
                                                       : std::min<std::uint32_t>(i * rows / cover_count, rows - 1);
                    const auto position =
                        static_cast<StopPosition>(random() % std::max(1u, slots.stop_count(ViewTrip(slot))));
                    covers.push_back({slot, round, position});
                    table.cover(ViewTrip(slot), round, position);
                }
                for (std::uint32_t round = 0; round < rows; ++round) {
                    const HorizonTable::Column column = table.round_column(round);
                    for (std::uint32_t slot = 0; slot < slots.slot_count(); ++slot) {
                        const StopPosition expected = expected_entry(slots, covers, slot, round, shape.per_round);
                        ASSERT_EQ(table.at(ViewTrip(slot), round), expected)
                            << "seed " << seed << " per_round " << shape.per_round << " slot " << slot;
                        ASSERT_EQ(column.at(ViewTrip(slot)), expected) << "seed " << seed << " slot " << slot;
                    }
                }
                table.reset();
            }
        }
    }
}

}  // namespace
}  // namespace tarnio
