/*
 * Checks how transfer sets are generated, reduced, packed and stored for the trip-based router.
 * Small hand-made networks pin exact lists, and seeded random networks compare production
 * look-ups, packings and engine answers with slower references. Most tests follow one path: a
 * timetable and its service days give a DayView, whose slots are single runs grouped in lanes, and
 * TransferSet keeps for a slot and alighting position the runs worth boarding. The last part
 * encodes sets and cache fields to bytes, checks their sizes and requires damaged records to be
 * refused.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "codec/codec.h"
#include "routers/tbtr/cached_sets.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/engine.h"
#include "routers/tbtr/set.h"
#include "support/errors.h"
#include "support/routing_kit.h"
#include "support/timetable_fixture.h"

namespace tarnio {
namespace {

using routing_kit::Network;
using routing_kit::NetworkSpec;
using tbtr::DayView;
using tbtr::TbtrEngine;
using tbtr::TransferSet;
using tbtr::TripTransfer;
using tbtr::ViewTrip;
using Times = std::vector<std::string>;

// Passes an empty footpath table sized to the timetable's stops, so a transfer here can only board
// at the stop where its source run alights.
TransferSet set_of(const Network& network, const DayView& view) {
    return TransferSet::for_view(view, network.timetable, Transfers::empty(network.timetable.stop_count()));
}

// The slot of `trip` in the lane with the given offset.
ViewTrip slot_of(const DayView& view, TripIdx trip, std::uint32_t offset = 0) {
    // The offset is part of the match because one trip may run both today and on the previous
    // service day: offset 0 picks today's lane, 86400 the overnight one. A trip that is not in the
    // view throws, so a wrong test setup cannot pass as slot 0.
    for (std::uint32_t s = 0; s < view.slot_count(); ++s)
        if (view.slot_trip()[s] == trip && view.lane_offset()[view.slot_lane()[s]] == offset) return ViewTrip(s);
    throw std::out_of_range("trip not in the view");
}

// Checks the smallest inputs. Both offset arrays carry a leading 0 even with no runs at all, so a
// set without slots still equals a default-constructed one.
TEST(TransferSet, EmptyViewAndOneStopPatterns) {
    const Timetable empty = fixture::timetable(2, {});
    const TransferSet none = TransferSet::for_view(DayView::universal(empty), empty, Transfers::empty(2));
    EXPECT_EQ(none, TransferSet());
    EXPECT_EQ(std::vector<std::uint32_t>(none.trip_offsets().begin(), none.trip_offsets().end()),
              std::vector<std::uint32_t>{0});
    EXPECT_EQ(std::vector<std::uint32_t>(none.position_offsets().begin(), none.position_offsets().end()),
              std::vector<std::uint32_t>{0});
    EXPECT_EQ(none.transfer_count(), 0u);

    // Two one-stop runs at stop 1 and one run 1 -> 0. Nothing can leave: the one-stop runs cannot
    // be boarded at their last stop, and no run departs from stop 0.
    const Timetable lone = fixture::timetable(2, {{fixture::stops({1}), 0, {fixture::row({100}), fixture::row({200})}},
                                                  {fixture::stops({1, 0}), 0, {fixture::row({100, 200})}}});
    // The runs have 1, 1 and 2 positions, so the trip offsets are the running sum 0, 1, 2, 4. The
    // position offsets need one entry for each of the 4 positions plus a closing one, all 0
    // because no transfer exists.
    const TransferSet set = TransferSet::for_view(DayView::universal(lone), lone, Transfers::empty(2));
    EXPECT_EQ(std::vector<std::uint32_t>(set.trip_offsets().begin(), set.trip_offsets().end()),
              (std::vector<std::uint32_t>{0, 1, 2, 4}));
    EXPECT_EQ(std::vector<std::uint32_t>(set.position_offsets().begin(), set.position_offsets().end()),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
}

// Stops: source S 0 -> 1 -> 2 -> 3 (08:00 .. 08:30).
//   X  1 -> 4 leaves exactly when S arrives at 1: the only way to 4, kept.
//   D  1 -> 2 -> 3 ties S at 2 and is later at 3: dropped.
//   D2 1 -> 2 only ties S at 2: dropped.
//   Y1, Y2 2 -> 5 (two patterns) both reach 5 at 08:40: both kept.
//   Z  3 -> 5 reaches 5 at 08:45, later than Y1 and Y2, but it leaves a
//      later position, whose list is final before position 2 competes: kept.
// Loop: source S2 10 -> 7 (08:35); loop L 7 -> 8 -> 7 -> 9 boarded at 7
//   twice; only the first boarding is kept.
// Lanes: source S3 14 -> 11 (01:00); pattern P 11 -> 12 -> 13 has a today
//   run T1 (fast to 12) and a previous-day run T2 (fast to 13): both kept.
struct ReductionNetwork {
    // The flags are indexed by service: service 0 runs today and service 2 ran the day before. T2
    // uses service 2, which lies past the end of `today`, and so appears only in the overnight
    // lane.
    Network network;
    std::vector<bool> today{true};
    std::vector<bool> previous{false, false, true};
};

// The number after each line is what network.trip() takes in the tests below, so a new line must
// go at the end or those numbers shift.
ReductionNetwork reduction_network() {
    NetworkSpec net(15);
    net.line({0, 1, 2, 3}, {"08:00", "08:10", "08:20", "08:30"});  // 0: S
    net.line({1, 4}, {"08:10", "08:50"});                          // 1: X
    net.line({1, 2, 3}, {"08:15", "08:20", "08:35"});              // 2: D
    net.line({1, 2}, {"08:12", "08:20"});                          // 3: D2
    net.line({2, 5}, {"08:25", "08:40"});                          // 4: Y1
    net.line({2, 5}, {"08:22", "08:40"});                          // 5: Y2
    net.line({3, 5}, {"08:30", "08:45"});                          // 6: Z
    net.line({10, 7}, {"08:25", "08:35"});                         // 7: S2
    net.line({7, 8, 7, 9}, {"08:40", "08:45", "08:50", "09:00"});  // 8: L
    net.line({14, 11}, {"00:50", "01:00"});                        // 9: S3
    // After S3 arrives at 01:00, T1 reaches 12 at 01:15 and 13 at 01:50. T2 is written on the
    // previous day's clock, so 25:10, 25:20 and 25:30 mean 01:10, 01:20 and 01:30. T2 is later at
    // 12 but earlier at 13, and neither run makes the other useless.
    const PatternIdx p = net.pattern({11, 12, 13});
    net.trip(p, Times{"01:05", "01:15", "01:50"}, 0);  // 10: T1
    net.trip(p, Times{"25:10", "25:20", "25:30"}, 2);  // 11: T2
    return {net.build()};
}

// Compares whole lists, order included, so an extra transfer fails as surely as a missing one.
TEST(TransferSet, ReductionKeepsExactlyTheUsefulTransfers) {
    const ReductionNetwork fixture = reduction_network();
    const Network& network = fixture.network;
    const DayView view = DayView::for_date(network.timetable, fixture.today, fixture.previous);
    const TransferSet set = set_of(network, view);
    const auto slot = [&](std::uint32_t source, std::uint32_t offset = 0) {
        return slot_of(view, network.trip(source), offset);
    };
    // Each case names a source run, the position where it is left, and the full list expected
    // there. At position 1 of S, for example, D and D2 can be boarded too, but they reach 2 at
    // 08:20, just as S does, so only X remains.
    const struct {
        const char* name;
        std::uint32_t source;
        StopPosition position;
        std::vector<TripTransfer> expected;
    } cases[] = {
        {"nothing leaves the boarding position", 0, 0, {}},
        {"exact connection kept, ties with the source dropped", 0, 1, {{slot(1), 0}}},
        {"equal arrivals of two runs both kept", 0, 2, {{slot(4), 0}, {slot(5), 0}}},
        {"a later position's list is final", 0, 3, {{slot(6), 0}}},
        {"a loop run keeps its first boarding only", 7, 1, {{slot(8), 0}}},
        {"a pattern's today and overnight lanes each yield one", 9, 1, {{slot(10), 0}, {slot(11, 86400), 0}}},
    };
    for (const auto& c : cases) {
        const auto got = set.from_trip_position(slot(c.source), c.position);
        EXPECT_EQ(std::vector<TripTransfer>(got.begin(), got.end()), c.expected) << c.name;
    }
    // Both arguments are one past the end: the slot count itself, and position 4 of S, whose four
    // stops are positions 0 to 3. The look-up must throw rather than read a neighbouring run's
    // list.
    EXPECT_THROW(set.from_trip_position(ViewTrip(view.slot_count()), 0), InternalError);
    EXPECT_THROW(set.from_trip_position(slot(0), 4), InternalError);
}

// Builds the set twice over the same view, with and without the footpaths, so the difference in
// A's list at position 1 comes from the walk alone.
TEST(TransferSet, FootpathsAddBoardingsAtTheirTargets) {
    // A 0 -> 1 -> 2 (08:00 ..), B 3 -> 4 -> 5 (08:15 ..), footpath 1 <-> 3
    // of 120 s: alighting A at 1 and walking boards B at 3.
    const Network crossing = routing_kit::fixtures::crossing();
    const DayView view = DayView::universal(crossing.timetable);
    const ViewTrip a = slot_of(view, crossing.trip(0));
    const ViewTrip b = slot_of(view, crossing.trip(1));
    const TransferSet walking = TransferSet::for_view(view, crossing.timetable, crossing.transfers);
    const auto targets = walking.from_trip_position(a, 1);
    EXPECT_EQ(std::vector<TripTransfer>(targets.begin(), targets.end()), (std::vector<TripTransfer>{{b, 0}}));
    EXPECT_TRUE(set_of(crossing, view).from_trip_position(a, 1).empty());
    // Only the set without footpaths joins its runs at one stop.
    const tbtr::SlotTable slots(view, crossing.timetable);
    EXPECT_FALSE(walking.joins_at_stops(slots));
    EXPECT_TRUE(set_of(crossing, view).joins_at_stops(slots));
}

// The time passed in is always on the clock of the queried date. A lane's stored departures are
// compared after taking off its offset: 25:10 is 90600 s, and 90600 - 86400 gives 4200, or 01:10.
TEST(TransferSet, EarliestBoardableFollowsTheLaneClock) {
    const ReductionNetwork fixture = reduction_network();
    const Network& network = fixture.network;
    const DayView view = DayView::for_date(network.timetable, fixture.today, fixture.previous);
    // T1 and T2 share one pattern, so looking it up through T1 gives both lanes. The assertion
    // must come before the table below, which dereferences both optionals.
    const auto lanes = view.pattern_lanes()[network.timetable.pattern_of(network.trip(10)).index()];
    ASSERT_TRUE(lanes.today && lanes.overnight);
    const ViewTrip t1 = slot_of(view, network.trip(10));
    const ViewTrip t2 = slot_of(view, network.trip(11), 86400);
    // The boundary is inclusive: T1 leaves at 01:05, which is 3900 s, so it is found at 3900 and
    // missed at 3901. T2 leaves position 1 at 01:20, so 4800 and 4801 test the same edge in the
    // shifted lane. Position 2 ends the pattern, and even time 0 finds nothing there.
    const struct {
        std::uint32_t lane;
        StopPosition position;
        std::uint32_t time;
        std::optional<ViewTrip> expected;
    } cases[] = {
        {*lanes.today, 0, 3900, t1},            // departs exactly then
        {*lanes.today, 0, 3901, std::nullopt},  // gone
        {*lanes.overnight, 0, 4200, t2},        // 25:10 is 01:10 on the date
        {*lanes.overnight, 1, 4800, t2},
        {*lanes.overnight, 1, 4801, std::nullopt},
        {*lanes.today, 2, 0, std::nullopt},  // never at the last stop
    };
    for (const auto& c : cases)
        EXPECT_EQ(tbtr::set::earliest_boardable(view, network.timetable, c.lane, c.position, c.time), c.expected)
            << "lane " << c.lane << " position " << c.position << " time " << c.time;
}

// Only the transitive option varies; the rest keep their defaults. The tests print the seed on
// failure so that the failing case can be drawn again.
routing_kit::RandomCase random_network(std::uint64_t seed, bool transitive = false) {
    routing_kit::RandomOptions options;
    options.transitive = transitive;
    return routing_kit::random_case(seed, options);
}

// The look-ups the searches make through a stop's lanes find the run the
// partition-point reference finds, at times just before, at and after
// every departure of the lane there and at both ends of the clock: lanes
// of 1 to 24 runs, equal departures, overnight lanes.
TEST(StopLanes, EarliestBoardableAgreesWithTheReferenceAtEveryDeparture) {
    // Runs the same seeds with and without the sparse calendar option, so that the look-ups are
    // checked on differently filled lanes.
    for (const bool sparse : {false, true}) {
        for (std::uint64_t seed = 0; seed < 300; ++seed) {
            routing_kit::RandomOptions options;
            options.sparse_calendar = sparse;
            const auto drawn = routing_kit::random_case(seed, options);
            const Network& network = drawn.network;
            const DayView view = DayView::for_date(network.timetable, drawn.request.services_today,
                                                   drawn.request.services_previous_day);
            const tbtr::SlotTable slots(view, network.timetable);
            const tbtr::StopBoardings boardings(view, network.timetable);
            const tbtr::StopLanes stop_lanes(slots, boardings, network.timetable.stop_count());
            for (std::uint32_t stop = 0; stop < network.timetable.stop_count(); ++stop) {
                for (const tbtr::StopLanes::Entry& entry : stop_lanes.at(StopIdx(stop))) {
                    // An entry covers a block of runs from first_slot on, and the lane of that
                    // first run is what the reference look-up needs.
                    const std::uint32_t lane = slots.lane(ViewTrip(entry.first_slot));
                    std::vector<std::uint32_t> times{0, 0xFFFFFFFF};
                    const std::uint32_t* row = slots.lane_departures(lane, entry.position);
                    for (std::uint32_t i = 0; i < entry.size; ++i) {
                        // The subtraction is done in signed 64 bits because an overnight departure
                        // smaller than the offset gives a negative date clock, which would wrap
                        // around in unsigned arithmetic. Negative times are then skipped. A
                        // departure of 90600 with offset 86400 adds the times 4199, 4200 and 4201.
                        const std::int64_t date_clock = std::int64_t{row[i]} - entry.offset;
                        for (std::int64_t t = date_clock - 1; t <= date_clock + 1; ++t)
                            if (t >= 0) times.push_back(static_cast<std::uint32_t>(t));
                    }
                    for (const std::uint32_t time : times) {
                        const auto expected =
                            tbtr::set::earliest_boardable(view, network.timetable, lane, entry.position, time);
                        // The fast look-up reports "no run" as NO_SLOT while the reference returns
                        // an empty optional, so the latter is mapped to NO_SLOT before comparing.
                        EXPECT_EQ(entry.earliest_boardable(slots.departure_rows(), stop_lanes.packed_rows(), time),
                                  expected.value_or(tbtr::NO_SLOT))
                            << "seed " << seed << " stop " << stop << " lane " << lane << " time " << time;
                    }
                }
            }
        }
    }
}

// These rules hold for any set built without footpaths, so they are checked on random networks
// with no expected lists to compare against.
TEST(TransferSet, RandomSetsKeepTheStructuralRules) {
    for (std::uint64_t seed = 0; seed < 150; ++seed) {
        const auto drawn = random_network(seed);
        const Network& network = drawn.network;
        const DayView view =
            DayView::for_date(network.timetable, drawn.request.services_today, drawn.request.services_previous_day);
        const TransferSet set = set_of(network, view);
        const tbtr::SlotTable slots(view, network.timetable);
        // A fatal check, since the loops below index the set with slots and positions taken from
        // this table and mean nothing if the two disagree in shape.
        ASSERT_TRUE(set.fits(slots));
        EXPECT_TRUE(set.joins_at_stops(slots)) << "seed " << seed;
        for (std::uint32_t t = 0; t < view.slot_count(); ++t) {
            for (std::uint32_t i = 0; i < slots.stop_count(ViewTrip(t)); ++i) {
                const auto targets = set.from_trip_position(ViewTrip(t), static_cast<StopPosition>(i));
                // No transfer may leave at or before the run's first position, because nobody can
                // have ridden the run to there yet. The first position that can hold a list is the
                // one after it.
                if (i <= slots.first_position(ViewTrip(t))) {
                    EXPECT_TRUE(targets.empty()) << "seed " << seed;
                }
                for (const TripTransfer& target : targets) {
                    const std::uint32_t u = target.trip.value();
                    // The boarded position must have a stop after it, since boarding at a run's
                    // last stop leads nowhere.
                    EXPECT_LT(target.position + 1u, slots.stop_count(target.trip)) << "seed " << seed;
                    EXPECT_EQ(slots.stop(target.trip, target.position),
                              slots.stop(ViewTrip(t), static_cast<StopPosition>(i)));
                    // Changing to the same or a later run of one's own lane, at the same or a
                    // later position, gains nothing over staying seated. An earlier run, or an
                    // earlier position of a looping pattern, is not excluded by this check.
                    EXPECT_FALSE(slots.lane(target.trip) == slots.lane(ViewTrip(t)) && u >= t && target.position >= i)
                        << "seed " << seed << ": a later run of the same lane";
                }
            }
        }
    }
}

// Every packed word reads back as the record at its offset, for generated
// sets, for sets decoded from their record (the words are not stored) and
// split elsewhere; a set without them is equal to the one with them.
TEST(TransferSet, PackedTargetsReadAsTheRecords) {
    // Even seeds use the transitive option and odd seeds do not, so one loop covers both kinds of
    // network.
    for (std::uint64_t seed = 0; seed < 150; ++seed) {
        const auto drawn = random_network(seed, seed % 2 == 0);
        const Network& network = drawn.network;
        const DayView view =
            DayView::for_date(network.timetable, drawn.request.services_today, drawn.request.services_previous_day);
        const TransferSet generated = set_of(network, view);
        ASSERT_EQ(generated.packed_targets().position_bits, TransferSet::HALF_WORD_POSITION_BITS);
        // Dropping the packed words leaves the records untouched. Equality must therefore ignore
        // the words, while bytes() must count them, which shows as soon as the set has one
        // transfer.
        const TransferSet unpacked = generated.repacked(std::nullopt);
        EXPECT_EQ(unpacked.packed_targets().words, nullptr);
        EXPECT_EQ(unpacked, generated);
        if (generated.transfer_count() > 0) EXPECT_LT(unpacked.bytes(), generated.bytes());
        // Twelve position bits leave 20 bits of the 32-bit word for the slot, so positions up to
        // 4095 and slots up to 1048575 can be held. Zero bits could express position 0 only, and a
        // set whose runs have more positions must refuse that split.
        const TransferSet narrow = generated.repacked(12);
        EXPECT_EQ(narrow.packed_targets().position_bits, 12u);
        EXPECT_THROW((void)generated.repacked(0), InternalError) << "seed " << seed;
        codec::ByteBuffer buffer;
        codec::Encoder out(buffer);
        generated.encode(out);
        const std::vector<std::uint8_t> bytes = std::move(buffer).take();
        codec::Decoder in(bytes);
        const TransferSet decoded_set = TransferSet::decode(in);
        // The decoded set is included because its words are rebuilt on decoding, and the narrow
        // one because target() must split by the set's own position_bits and not by a fixed half
        // word.
        for (const TransferSet* set : {&generated, &decoded_set, &narrow}) {
            const TransferSet::PackedTargets packed = set->packed_targets();
            ASSERT_NE(packed.words, nullptr) << "seed " << seed;
            const auto records = set->transfers();
            for (std::size_t i = 0; i < records.size(); ++i)
                ASSERT_EQ(packed.target(packed.words[i]), records[i]) << "seed " << seed << " target " << i;
        }
    }
}

// Where the slots' and positions' bits fit a word together, and where not.
TEST(TransferSet, PackedPositionBitsFitBothInOneWord) {
    // Slot and position share 32 bits. Up to 65536 slots the split is always 16 and 16. Above
    // that, the position gets just the bits its largest value needs, or nothing if the slot's bits
    // leave too few.
    struct Case {
        std::uint32_t slot_count;
        std::uint32_t positions;
        std::optional<std::uint32_t> bits;
    };
    // With 65537 slots the largest slot, 65536, needs 17 bits and leaves 15. Five positions, 0 to
    // 4, take 3 bits; 32768 positions take exactly 15, and 32769 would take 16, so there is no
    // packing. With 2^24 slots, 8 bits remain, enough for 256 positions but not for 257.
    const Case cases[] = {
        {0, 0, 16},
        {1, 1, 16},
        {5, 3, 16},
        {1u << 16, 65536, 16},
        {(1u << 16) + 1, 1, 0},
        {(1u << 16) + 1, 2, 1},
        {(1u << 16) + 1, 5, 3},
        {(1u << 16) + 1, 32768, 15},
        {(1u << 16) + 1, 32769, std::nullopt},
        {1u << 24, 256, 8},
        {1u << 24, 257, std::nullopt},
        {0xFFFFFFFF, 1, 0},
        {0xFFFFFFFF, 2, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferSet::packed_position_bits(c.slot_count, c.positions), c.bits)
            << c.slot_count << " slots of " << c.positions << " positions";
}

// The result must not depend on how the work is divided among threads, including the order inside
// each list.
TEST(TransferSet, SameSetWithOneAndEightWorkers) {
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        const auto drawn = random_network(seed);
        const Network& network = drawn.network;
        const auto build = [&](int workers) {
            // Parallel work started inside execute() runs in this arena, which caps its
            // concurrency at the given number. Calling the builder outside it would use the
            // default arena and make both builds alike.
            tbb::task_arena arena(workers);
            return arena.execute([&] {
                return TbtrEngine::transfers_for_date(network.timetable, drawn.request.services_today,
                                                      drawn.request.services_previous_day);
            });
        };
        EXPECT_EQ(build(1), build(8)) << "seed " << seed;
    }
}

// Every earliest boardable run of every lane at every alighting stop, with
// no rule applied: what the reduction starts from.
TransferSet unreduced(const Network& network, const DayView& view) {
    const tbtr::SlotTable slots(view, network.timetable);
    std::vector<TransferSet::SlotLists> lists(view.slot_count());
    for (std::uint32_t t = 0; t < view.slot_count(); ++t) {
        const ViewTrip slot(t);
        // Every position gets a list, even those that stay empty, because the position offsets are
        // built from the list sizes and each slot must have as many entries as it has stops.
        lists[t].resize(slots.stop_count(slot));
        for (std::uint32_t i = slots.first_position(slot) + 1u; i < slots.stop_count(slot); ++i) {
            const auto position = static_cast<StopPosition>(i);
            // A pattern that visits the stop twice occurs twice here, so a loop run can be added
            // once for each boarding position. The reduction later has to remove the useless ones.
            for (const PatternStop& occurrence : network.timetable.occurrences_of(slots.stop(slot, position))) {
                const auto lanes = view.pattern_lanes()[occurrence.pattern.index()];
                for (const auto& lane : {lanes.today, lanes.overnight}) {
                    if (!lane) continue;
                    // Boarding is tried from the arrival time on, with no change time added.
                    // Occurrences at a pattern's last stop give no run and add nothing.
                    const auto target = tbtr::set::earliest_boardable(
                        view, network.timetable, *lane, occurrence.position, slots.arrival(slot, position));
                    if (target) lists[t][i].push_back({*target, occurrence.position});
                }
            }
        }
    }
    return TransferSet::assemble(lists);
}

// The reduction may drop transfers but must not change any earliest arrival. The plain engine uses
// the unreduced set over the same day, so a difference in answers means a needed transfer was
// dropped.
TEST(TransferSet, ReducedSetAnswersLikeTheUnreducedOne) {
    for (const bool transitive : {false, true}) {
        for (std::uint64_t seed = 0; seed < 200; ++seed) {
            const auto drawn = random_network(seed, transitive);
            const Network& network = drawn.network;
            const Request& request = drawn.request;
            DayView view = DayView::for_date(network.timetable, request.services_today, request.services_previous_day);
            // Must be built before `view` is moved into the plain engine further down. The size
            // comparison likewise has to precede the move of `full`. The set holds only same-stop
            // transfers; footpaths reach both engines through network.transfers.
            TransferSet full = unreduced(network, view);
            const TbtrEngine reduced = TbtrEngine::for_date(network.timetable, network.transfers,
                                                            request.services_today, request.services_previous_day);
            ASSERT_LE(reduced.transfer_set().transfer_count(), full.transfer_count());
            const TbtrEngine plain =
                TbtrEngine::build_engine(network.timetable, network.transfers, std::move(view), std::move(full));
            // Small limits matter because a dropped transfer could be hidden when more changes are
            // allowed: a detour with an extra change may reach the same stop at the same time.
            for (std::uint8_t max_transfers : {0, 1, 3}) {
                EXPECT_EQ(reduced.one_to_all(request.departure, request.access, max_transfers),
                          plain.one_to_all(request.departure, request.access, max_transfers))
                    << "seed " << seed << " transitive " << transitive;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Records

template <class T>
std::vector<std::uint8_t> encoded(const T& value) {
    // Works for any type with an encode(Encoder&) member, so sets and cache fields share it.
    codec::ByteBuffer buffer;
    codec::Encoder out(buffer);
    value.encode(out);
    return std::move(buffer).take();
}

TransferSet decoded(const std::vector<std::uint8_t>& bytes) {
    codec::Decoder in(bytes);
    TransferSet set = TransferSet::decode(in);
    // Leftover bytes mean that the decoder and encoder disagree on the layout, even if the set
    // read so far looks right.
    EXPECT_EQ(in.remaining(), 0u);
    return set;
}

// The network and the view are destroyed on return while the set lives on, so the set has to own
// its arrays.
TransferSet sample_set() {
    const ReductionNetwork fixture = reduction_network();
    const DayView view = DayView::for_date(fixture.network.timetable, fixture.today, fixture.previous);
    return set_of(fixture.network, view);
}

TEST(TransferSetRecord, RoundTripsAndHasTheDocumentedLayout) {
    const TransferSet set = sample_set();
    ASSERT_GT(set.transfer_count(), 0u);
    const auto bytes = encoded(set);
    // The 24 bytes are three 8-byte counts, one before each array. Offsets take 4 bytes each, and
    // a transfer takes 6: a 4-byte slot and a 2-byte position.
    EXPECT_EQ(bytes.size(), 24 + 4 * (set.trip_offsets().size() + set.position_offsets().size()) +
                                6 * set.transfer_count());
    EXPECT_EQ(decoded(bytes), set);

    // A hand-made record: one slot of two positions, one transfer from
    // position 1 to itself at position 0.
    const std::vector<std::uint8_t> hand = {
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                     // trip_offsets: [0,
        2, 0, 0, 0,                                             // 2]  (count patched below)
        3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // position_offsets [0, 0, 1]
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // one transfer: slot 0, position 0
    };
    std::vector<std::uint8_t> fixed = hand;
    fixed[0] = 2;  // two trip offsets
    const TransferSet one = decoded(fixed);
    // Trip offsets [0, 2] give slot 0 two positions. Position 1 owns the records from
    // position_offsets[1] = 0 up to position_offsets[2] = 1, which is the single transfer;
    // position 0 has the range 0 to 0 and is empty.
    const auto targets = one.from_trip_position(ViewTrip(0), 1);
    EXPECT_EQ(std::vector<TripTransfer>(targets.begin(), targets.end()), (std::vector<TripTransfer>{{ViewTrip(0), 0}}));
    EXPECT_EQ(encoded(one), fixed);
}

// Each array's count is stored ahead of its data, so no proper prefix, the empty one included, can
// be read as a shorter valid record.
TEST(TransferSetRecord, TruncatedRecordsFailToDecode) {
    const auto bytes = encoded(sample_set());
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        codec::Decoder in(cut);
        EXPECT_THROW(TransferSet::decode(in), codec::DecodeError) << "length " << length;
    }
}

// Writes the arrays without any checks, which lets the next test form records that TransferSet
// itself would not produce. The order of the three writes and the 6 bytes per transfer must stay
// in step with TransferSet's own encoding.
std::vector<std::uint8_t> record(const std::vector<std::uint32_t>& trip_offsets,
                                 const std::vector<std::uint32_t>& position_offsets,
                                 const std::vector<std::pair<std::uint32_t, std::uint16_t>>& transfers) {
    codec::ByteBuffer buffer;
    codec::Encoder out(buffer);
    out.write_values(trip_offsets);
    out.write_values(position_offsets);
    out.write_records<6>(transfers, [](codec::RecordWriter& w, const std::pair<std::uint32_t, std::uint16_t>& t) {
        w.put(t.first);
        w.put(t.second);
    });
    return std::move(buffer).take();
}

// The record {0, 2}, {0, 0, 1} with one transfer describes slot 0 with positions 0 and 1. Naming
// slot 1 or position 2 as the target is therefore one past the end. An offset array may not be
// empty either, as even an empty set stores its leading 0.
TEST(TransferSetRecord, InconsistentRecordsFailToDecode) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"no trip offsets", record({}, {0}, {})},
        {"no position offsets", record({0}, {}, {})},
        {"trip offsets start above 0", record({1, 2}, {0, 0, 0}, {})},
        {"position offsets decrease", record({0, 2}, {0, 1, 0}, {{0, 0}})},
        {"position offsets end before the transfers", record({0, 2}, {0, 0, 0}, {{0, 0}})},
        {"position offsets end beyond the transfers", record({0, 2}, {0, 0, 2}, {{0, 0}})},
        {"trip offsets decrease", record({0, 2, 1}, {0, 0, 0}, {})},
        {"trip offsets end short of the entries", record({0, 1}, {0, 0, 0}, {})},
        {"a transfer to a slot beyond the set", record({0, 2}, {0, 0, 1}, {{1, 0}})},
        {"a transfer to a position beyond its slot", record({0, 2}, {0, 0, 1}, {{0, 2}})},
    };
    for (const auto& c : cases) {
        codec::Decoder in(c.bytes);
        EXPECT_THROW(TransferSet::decode(in), codec::DecodeError) << c.name;
    }
}

TEST(TransferSetRecord, CacheFieldsEncodeWithTheirDocumentedSizes) {
    // SizeCounter stands in for a buffer, so the same encoding code yields the size without
    // keeping the bytes.
    const auto size_of = [](const auto& maybe, auto encode_field) {
        codec::SizeCounter size;
        codec::Encoder out(size);
        out.write_optional(maybe, encode_field);
        return size.size();
    };
    const auto tbtr_field = [](codec::Encoder& e, const tbtr::TbtrTimeTransfers& c) { c.encode(e); };
    const auto mctbtr_field = [](codec::Encoder& e, const tbtr::MctbtrTransfers& c) { c.encode(e); };

    EXPECT_EQ(size_of(std::optional<tbtr::TbtrTimeTransfers>(), tbtr_field), 1u);
    EXPECT_EQ(size_of(std::optional<tbtr::MctbtrTransfers>(), mctbtr_field), 1u);
    const std::optional<tbtr::TbtrTimeTransfers> empty_cache = tbtr::TbtrTimeTransfers{"2019-05-13", TransferSet()};
    // The 33 fixed bytes are 1 for the optional's tag, 8 for the date's length and 24 for the
    // set's three counts. The date text adds 10, and the two leading zero offsets of an empty set
    // add 8.
    EXPECT_EQ(size_of(empty_cache, tbtr_field), 33u + 10 + 8);

    const TransferSet set = sample_set();
    const std::size_t set_part = 4 * (set.trip_offsets().size() + set.position_offsets().size()) +
                                 6 * set.transfer_count();
    const std::optional<tbtr::TbtrTimeTransfers> tbtr_cache = tbtr::TbtrTimeTransfers{"2019-05-13", set};
    EXPECT_EQ(size_of(tbtr_cache, tbtr_field), 33u + 10 + set_part);
    // The list of factors adds its own 8-byte count, turning 33 into 41, and 16 bytes for two
    // doubles. The date is stored as written, so this unpadded one takes 9 bytes. The NaN checks
    // that factors survive bit for bit.
    const std::optional<tbtr::MctbtrTransfers> mctbtr_cache =
        tbtr::MctbtrTransfers{"2019-5-13", {1.5, std::nan("")}, set};
    EXPECT_EQ(size_of(mctbtr_cache, mctbtr_field), 41u + 9 + 16 + set_part);

    // Round trips through the optional helpers, and a bad tag fails.
    codec::ByteBuffer buffer;
    {
        codec::Encoder out(buffer);
        out.write_optional(tbtr_cache, tbtr_field);
        out.write_optional(mctbtr_cache, mctbtr_field);
    }
    // Both fields lie back to back in one buffer, so the second can be read only if the first
    // consumed exactly its own bytes.
    codec::Decoder in(buffer.bytes());
    EXPECT_EQ(in.read_optional([](codec::Decoder& d) { return tbtr::TbtrTimeTransfers::decode(d); }), tbtr_cache);
    const auto mctbtr = in.read_optional([](codec::Decoder& d) { return tbtr::MctbtrTransfers::decode(d); });
    ASSERT_TRUE(mctbtr);
    EXPECT_EQ(encoded(*mctbtr), encoded(*mctbtr_cache));  // NaN factors compare by bytes
    // An absent value is a tag alone and a present one is a tag followed by the value; 2 is
    // neither tag and must be rejected before any field is read.
    const std::vector<std::uint8_t> bad_tag = {2};
    codec::Decoder bad(bad_tag);
    EXPECT_THROW(bad.read_optional([](codec::Decoder& d) { return tbtr::TbtrTimeTransfers::decode(d); }),
                 codec::DecodeError);
}

}  // namespace
}  // namespace tarnio
