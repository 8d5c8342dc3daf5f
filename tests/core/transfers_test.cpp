/*
 * Exercises the footpaths between stops: how an edge list becomes a Transfers set, how that set is
 * reversed, grouped, searched and recorded, and how walks that improve arrival times are picked
 * out. Edges are deduplicated and laid out in slices per stop, and walks repeat them without the
 * metres. Where a faster path exists, such as WalkGroups, FoundWalks or for_each_walk_below_bests,
 * random trials compare it with a plain scan in slice order, using fixed seeds so that a failure
 * repeats. Decoded sets are tested apart from built ones because their slices may be unsorted or
 * repeat a target.
 */
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "support/cancellation.h"
#include "transfers/found_walks.h"
#include "transfers/improving_walks.h"
#include "transfers/transfers.h"

namespace tarnio {
namespace {

TransferEdge edge(std::uint32_t from, std::uint32_t to, std::uint32_t seconds, double meters) {
    return {StopIdx(from), StopIdx(to), seconds, meters};
}

// (target, seconds, metre bits) so that NaN compares by its bits.
using EdgeView = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>;

std::vector<EdgeView> view(std::span<const Transfer> transfers) {
    std::vector<EdgeView> result;
    for (const Transfer& t : transfers)
        result.emplace_back(t.target.value(), t.seconds, std::bit_cast<std::uint64_t>(t.meters));
    return result;
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(Transfers, DuplicatesKeepTheFastestThenShortestEdge) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Negating a NaN flips its sign bit. The expected order is a total one over bit patterns, with
    // negative NaN below the numbers and positive NaN above them, so the choice among duplicates
    // never hangs on an unordered comparison.
    const double negative_nan = -nan;
    const std::vector<TransferEdge> edges = {
        edge(0, 1, 120, 100.0), edge(0, 1, 90, 300.0),            // faster wins over shorter
        edge(2, 3, 90, 150.0),  edge(2, 3, 90, 140.0),            // equally fast: shorter wins
        edge(3, 0, 60, nan),    edge(3, 0, 60, 500.0),            // NaN sorts after every number
        edge(3, 2, 60, 1.0),    edge(3, 2, 60, negative_nan),     // negative NaN before them
        edge(1, 1, 30, 0.0),                                      // a stop to itself is kept
        edge(2, 3, 95, 1.0),
    };
    const std::vector<TransferEdge> copy = edges;
    const Transfers t = Transfers::from_edges(4, edges);

    // Sets built from edges report themselves as transitive; decoded ones do not, as the record
    // tests show.
    EXPECT_TRUE(t.transitive());
    EXPECT_EQ(view(t.from_stop(StopIdx(0))), (std::vector<EdgeView>{{1, 90, bits(300.0)}}));
    EXPECT_EQ(view(t.from_stop(StopIdx(1))), (std::vector<EdgeView>{{1, 30, bits(0.0)}}));
    // Of the three edges from 2 to 3, the one of 95 seconds loses although it is a single metre
    // long: time decides first, and metres only between equal times.
    EXPECT_EQ(view(t.from_stop(StopIdx(2))), (std::vector<EdgeView>{{3, 90, bits(140.0)}}));
    EXPECT_EQ(view(t.from_stop(StopIdx(3))),
              (std::vector<EdgeView>{{0, 60, bits(500.0)}, {2, 60, bits(negative_nan)}}));
    // Ten edges shrink to five. Stop 3 keeps two, entries 3 and 4, and the closing entry is the
    // total.
    EXPECT_EQ(std::vector<std::uint32_t>(t.offsets().begin(), t.offsets().end()),
              (std::vector<std::uint32_t>{0, 1, 2, 3, 5}));
    // The caller's list is left as it was.
    for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(bits(edges[i].meters), bits(copy[i].meters));
}

TEST(Transfers, OutOfRangeStopsAreNamedInInputOrder) {
    const struct {
        const char* name;
        std::vector<TransferEdge> edges;
        const char* message;
    } cases[] = {
        {"valid from, to at the count", {edge(0, 1, 1, 1), edge(1, 3, 1, 1)}, "stop index 3 is out of range (3 stops)"},
        {"both ends out: from is named", {edge(7, 9, 1, 1)}, "stop index 7 is out of range (3 stops)"},
        {"first bad edge wins", {edge(0, 5, 1, 1), edge(4, 0, 1, 1)}, "stop index 5 is out of range (3 stops)"},
    };
    // The stop count is 3, so index 3 is the first invalid one. Within an edge the from end is
    // looked at before the to end, and edges are judged in the order given.
    for (const auto& c : cases) {
        try {
            Transfers::from_edges(3, c.edges);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const TimetableError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
            // The error also carries its cause as a typed alternative, so callers can tell it
            // apart without reading the message.
            EXPECT_TRUE(std::holds_alternative<timetable_error::StopOutOfRange>(error.detail())) << c.name;
        }
    }
}

TEST(Transfers, EmptySetsCoverEveryStop) {
    for (const Transfers& t : {Transfers::empty(3), Transfers::from_edges(3, {})}) {
        EXPECT_EQ(t.stop_count(), 3u);
        EXPECT_TRUE(t.transitive());
        // Stop count plus one entries, even with no edges, so that each stop has a slice to look
        // up.
        EXPECT_EQ(std::vector<std::uint32_t>(t.offsets().begin(), t.offsets().end()),
                  (std::vector<std::uint32_t>{0, 0, 0, 0}));
        EXPECT_TRUE(t.from_stop(StopIdx(2)).empty());
        // from_stop throws for a stop outside the set, in contrast to edges_from and walks_from,
        // which answer with an empty slice.
        EXPECT_THROW(t.from_stop(StopIdx(3)), InternalError);
    }
}

TEST(ReversedTransfers, IncomingEdgesAreOrderedBySource) {
    // Given in an order unlike the result's, and with a stop (1) that has no
    // incoming edges between two that do.
    const Transfers t = Transfers::from_edges(
        4, std::vector{edge(3, 2, 40, 1), edge(1, 2, 20, 1), edge(0, 2, 10, 1), edge(2, 0, 5, 1), edge(2, 3, 7, 1)});
    const ReversedTransfers r = ReversedTransfers::build(t);
    EXPECT_EQ(r.stop_count(), 4u);
    using In = IncomingTransfer;
    // The sources come out as 0, 1, 3 although the edges were given in the order 3, 1, 0. An
    // incoming entry keeps the source and the seconds.
    EXPECT_EQ(std::vector<In>(r.incoming_to(StopIdx(2)).begin(), r.incoming_to(StopIdx(2)).end()),
              (std::vector<In>{{StopIdx(0), 10}, {StopIdx(1), 20}, {StopIdx(3), 40}}));
    EXPECT_EQ(std::vector<In>(r.incoming_to(StopIdx(0)).begin(), r.incoming_to(StopIdx(0)).end()),
              (std::vector<In>{{StopIdx(2), 5}}));
    EXPECT_TRUE(r.incoming_to(StopIdx(1)).empty());
    // Stop 0 has one incoming edge, stop 1 none, stop 2 three and stop 3 one. The repeated 1 is
    // the empty slice of stop 1.
    EXPECT_EQ(std::vector<std::uint32_t>(r.offsets().begin(), r.offsets().end()),
              (std::vector<std::uint32_t>{0, 1, 1, 4, 5}));
    EXPECT_THROW(r.incoming_to(StopIdx(4)), InternalError);
}

// ----------------------------------------------------------------------------
// Record

codec::ByteBuffer encode(const Transfers& t) {
    // Hands back the buffer rather than its bytes, so that callers can ask it for both its size
    // and its contents.
    codec::ByteBuffer buffer;
    codec::Encoder encoder(buffer);
    t.encode(encoder);
    return buffer;
}

Transfers decode(std::span<const std::uint8_t> bytes) {
    codec::Decoder decoder(bytes);
    return Transfers::decode(decoder);
}

TEST(TransfersRecord, RoundTripIsBitExactAndNotTransitive) {
    // A quiet NaN with extra bits in its low half. Any step that replaced it with a standard NaN
    // would lose those bits. The -0.0 and the 4000000000 seconds below likewise check the sign of
    // a zero and the top bit of the time.
    const double payload_nan = std::bit_cast<double>(std::uint64_t{0x7FF80000DEADBEEF});
    const Transfers original =
        Transfers::from_edges(3, std::vector{edge(0, 2, 60, payload_nan), edge(2, 1, 4000000000u, -0.0)});
    const codec::ByteBuffer buffer = encode(original);

    codec::SizeCounter size;
    codec::Encoder counting(size);
    original.encode(counting);
    EXPECT_EQ(size.size(), buffer.size());
    // The offset count, four offsets, the edge count and two edges of 16 bytes: 8 + 16 + 8 + 32 =
    // 64.
    EXPECT_EQ(buffer.size(), 8 + 4 * 4 + 8 + 16 * 2);
    // The first edge: target 2, 60 s, then the NaN's exact bits.
    const std::vector<std::uint8_t> first_edge = {2, 0, 0, 0, 60, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0xF8, 0x7F};
    // Skips the first three of those parts, 32 bytes, to land on the first edge.
    EXPECT_TRUE(std::equal(first_edge.begin(), first_edge.end(), buffer.bytes().begin() + 8 + 16 + 8));

    const Transfers decoded = decode(buffer.bytes());
    // The 64 bytes are used up by offsets and edges, so the record has no room to say whether the
    // set was transitive, and a decoded set must not claim it.
    EXPECT_FALSE(decoded.transitive());
    EXPECT_EQ(decoded.stop_count(), 3u);
    EXPECT_TRUE(std::ranges::equal(decoded.offsets(), original.offsets()));
    EXPECT_EQ(view(decoded.transfers()), view(original.transfers()));
}

// The searches relax walks_from, the rest of the system reads edges_from:
// both must list the same edges, whether a set was built or decoded.
void expect_walks_mirror_edges(const Transfers& transfers) {
    // Runs one stop past the end on purpose: both lookups must give an empty slice there instead
    // of throwing.
    for (std::uint32_t stop = 0; stop <= transfers.stop_count(); ++stop) {
        const auto edges = transfers.edges_from(StopIdx(stop));
        const auto walks = transfers.walks_from(StopIdx(stop));
        // Must stop here on a mismatch, because the loop below indexes both slices by the length
        // of one. The assertion leaves this helper, not the calling test.
        ASSERT_EQ(walks.size(), edges.size()) << "stop " << stop;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            EXPECT_EQ(walks[k].target, edges[k].target) << "stop " << stop;
            EXPECT_EQ(walks[k].seconds, edges[k].seconds) << "stop " << stop;
        }
    }
}

TEST(Transfers, WalksMirrorTheEdgesOfBuiltAndDecodedSets) {
    // Unsorted, and with 0 to 2 given twice, so the walks are checked after sorting and after the
    // 60-second duplicate has been dropped.
    const Transfers built = Transfers::from_edges(
        4, std::vector{edge(3, 0, 5, 1.0), edge(0, 2, 60, 2.0), edge(0, 1, 30, 3.0), edge(0, 2, 50, 9.0)});
    expect_walks_mirror_edges(built);
    expect_walks_mirror_edges(decode(encode(built).bytes()));
    expect_walks_mirror_edges(Transfers::empty(3));
    // A stop beyond the set has no walks, as it has no edges.
    EXPECT_TRUE(built.walks_from(StopIdx(9)).empty());
}

// A set of millions of edges is built over seconds inside a stoppable
// install: a raised stop flag ends the build, the walk grouping included,
// and no flag or a lowered one leaves it alone.
TEST(Transfers, BuildingADenseSetStopsAtARaisedFlag) {
    // Joining every pair of distinct stops gives 200 * 199 = 39800 edges, dense enough for the set
    // to be grouped as it is built.
    constexpr std::uint32_t STOPS = 200;
    std::vector<TransferEdge> edges;
    for (std::uint32_t from = 0; from < STOPS; ++from)
        for (std::uint32_t to = 0; to < STOPS; ++to)
            if (to != from) edges.push_back(edge(from, to, 60 + (from * 7 + to) % 300, 80.0));
    const Transfers unflagged = Transfers::from_edges(STOPS, edges);
    // The comparisons below rely on this set having groups; otherwise the test would say nothing
    // about the grouping.
    ASSERT_NE(unflagged.walk_groups(), nullptr);
    std::vector<Walk> walks;
    // WalkGroups::build takes walks, not transfers, so the same slices are rebuilt here without
    // their metres and share the set's offsets.
    for (const Transfer& transfer : unflagged.transfers()) walks.push_back({transfer.target, transfer.seconds});

    // Declared outside the block so that it outlives the scope object that is given its address.
    std::atomic<bool> stop{true};
    {
        const StopFlagScope scope(&stop);
        EXPECT_THROW((void)Transfers::from_edges(STOPS, edges), Cancelled);
        // Grouping is also called directly, since from_edges may give up at an earlier step and
        // never reach it.
        EXPECT_THROW((void)WalkGroups::build(unflagged.offsets(), walks, Transfers::WALK_GROUP_SIZE),
                     Cancelled);
        // Lowered while the scope is still in place: a raised flag must not be remembered, and the
        // next build must give the same set as one without a flag.
        stop = false;
        const Transfers lowered = Transfers::from_edges(STOPS, edges);
        EXPECT_EQ(view(lowered.transfers()), view(unflagged.transfers()));
        EXPECT_NE(lowered.walk_groups(), nullptr);
    }
}

TEST(WalkGroups, RunsHoldEachSliceGroupByGroupWithItsFastestWalk) {
    // Random sets, dense enough to be grouped as they are built, and sparse
    // ones grouped on request: every stop lies in one group of at most the
    // size asked for, each stop's runs hold its slice's walks (the same
    // multiset), one group a run and in target order within it, and each
    // run names its least seconds.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        // Every pair joined, self-loops included, over 64 stops or more: a
        // dense set, grouped as built.
        const bool dense = trial % 3 == 0;
        // Dense sets have 64 to 79 stops, sparse ones 1 to 40 with about a quarter of the pairs
        // joined.
        const auto stop_count = static_cast<std::uint32_t>(dense ? 64 + rng() % 16 : 1 + rng() % 40);
        std::vector<TransferEdge> edges;
        for (std::uint32_t from = 0; from < stop_count; ++from)
            for (std::uint32_t to = 0; to < stop_count; ++to)
                if (dense || rng() % 4 == 0) edges.push_back(edge(from, to, static_cast<std::uint32_t>(rng() % 900), 1.0));
        Transfers set = Transfers::from_edges(stop_count, edges);
        const std::uint32_t group_size = 1 + trial % 5;
        // A dense set keeps the groups it was built with, so its size limit is the library's
        // constant. A sparse one has none until group_walks is called with a size from 1 to 5.
        if (dense) {
            ASSERT_NE(set.walk_groups(), nullptr);
        } else {
            ASSERT_EQ(set.walk_groups(), nullptr);
            set.group_walks(group_size);
        }
        const WalkGroups& groups = *set.walk_groups();
        const std::uint32_t size_limit = dense ? Transfers::WALK_GROUP_SIZE : group_size;
        ASSERT_EQ(groups.group_of().size(), stop_count);
        std::vector<std::uint32_t> members(groups.group_count(), 0);
        // The checked access throws if a stop is assigned to a group beyond the group count.
        for (const std::uint32_t group : groups.group_of()) ++members.at(group);
        for (const std::uint32_t count : members) {
            EXPECT_GE(count, 1u);
            EXPECT_LE(count, size_limit);
        }
        for (std::uint32_t stop = 0; stop < stop_count; ++stop) {
            const auto slice = set.walks_from(StopIdx(stop));
            // A run stores its end but not its start. The first run begins at the stop's offset
            // and each later one where the run before it ended, so begin has to be carried along.
            std::uint32_t begin = set.offsets()[stop];
            std::vector<std::pair<std::uint32_t, std::uint32_t>> regrouped;
            for (const WalkGroups::Run& run : groups.runs_from(StopIdx(stop))) {
                // No run may be empty; an empty one would have no fastest walk to name.
                ASSERT_LT(begin, run.end);
                std::uint32_t fastest = std::numeric_limits<std::uint32_t>::max();
                for (std::uint32_t k = begin; k < run.end; ++k) {
                    const Walk& walk = groups.walks()[k];
                    EXPECT_EQ(groups.group_of()[walk.target.index()], run.group);
                    // Strictly ascending, so a target cannot occur twice within a run.
                    if (k > begin) EXPECT_LT(groups.walks()[k - 1].target, walk.target);
                    fastest = std::min(fastest, walk.seconds);
                    regrouped.emplace_back(walk.target.value(), walk.seconds);
                }
                EXPECT_EQ(run.min_seconds, fastest);
                begin = run.end;
            }
            // The last run must end exactly where the stop's slice ends, otherwise walks would be
            // lost or taken from the next stop.
            ASSERT_EQ(begin, set.offsets()[stop + 1]);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> original;
            for (const Walk& walk : slice) original.emplace_back(walk.target.value(), walk.seconds);
            // The regrouped walks are sorted, the slice is not. Equality therefore also shows that
            // the slice itself ascends by target.
            std::sort(regrouped.begin(), regrouped.end());
            EXPECT_EQ(regrouped, original) << "stop " << stop;
        }
    }
}

TEST(WalkGroups, WalksToTryAreTheSliceWalksBeatingTheirTargetsInSliceOrder) {
    // A step keeps the walks that beat (or, with ties, reach) their
    // target's arrival: what it gets must be exactly those walks of the
    // slice, in the slice's order, call after call on one scratch. The
    // bounds are taken now and then; in between the arrivals only fall, by
    // the walks found (whose groups are then bounded again) and by other
    // means (rides) that leave the bounds as they were.
    std::mt19937_64 rng(11);
    constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();
    for (int trial = 0; trial < 30; ++trial) {
        const auto stop_count = static_cast<std::uint32_t>(64 + rng() % 80);
        std::vector<TransferEdge> edges;
        for (std::uint32_t from = 0; from < stop_count; ++from)
            for (std::uint32_t to = 0; to < stop_count; ++to)
                if (rng() % 8 != 0) edges.push_back(edge(from, to, static_cast<std::uint32_t>(rng() % 900), 1.0));
        Transfers set = Transfers::from_edges(stop_count, edges);
        // Groups of 1 to 20 stops, so that bounds are tried both for single stops and for wide
        // groups.
        set.group_walks(1 + static_cast<std::uint32_t>(rng() % 20));
        const WalkGroups& groups = *set.walk_groups();
        FoundWalks found;
        // Reserved once and then reused for all 60 calls of the trial, so anything left over from
        // one call would spoil the next.
        groups.reserve_found(found);
        std::vector<std::uint32_t> bounds(groups.group_count());
        std::vector<std::uint32_t> arrivals(stop_count);
        for (int call = 0; call < 60; ++call) {
            // Arrivals and bounds are renewed at calls 0, 15, 30 and 45. Between those calls
            // arrivals must not rise, since the bounds were taken from them.
            if (call % 15 == 0) {
                for (std::uint32_t& arrival : arrivals) arrival = rng() % 5 == 0 ? UNREACHED : 1000 + rng() % 1500;
                groups.bound_groups(arrivals, bounds);
            }
            std::uint32_t& ridden = arrivals[rng() % stop_count];
            // Lowers one arrival by up to 200 without wrapping below zero. The bounds are not
            // told, and the result must be exact all the same.
            ridden -= std::min<std::uint32_t>(ridden, 200);
            const StopIdx stop(static_cast<std::uint32_t>(rng() % stop_count));
            const auto time = static_cast<std::uint32_t>(rng() % 2000);
            const bool ties = rng() % 2 == 0;
            // The sum is taken in 64 bits so that it cannot wrap. With ties, a walk of 200 seconds
            // from time 1000 counts against an arrival of 1200; without ties it does not.
            const auto beats = [&](const Walk& walk) {
                const std::uint64_t arrival = std::uint64_t{time} + walk.seconds;
                return ties ? arrival <= arrivals[walk.target.index()] : arrival < arrivals[walk.target.index()];
            };
            std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, got;
            for (const Walk& walk : set.walks_from(stop))
                if (beats(walk)) expected.emplace_back(walk.target.value(), walk.seconds);
            const auto walks = groups.walks_to_try(stop, time, bounds.data(), ties, beats, found);
            for (const Walk& walk : walks) got.emplace_back(walk.target.value(), walk.seconds);
            // Neither list is sorted first, so the order of the walks is compared as well as their
            // choice.
            ASSERT_EQ(got, expected) << "trial " << trial << " call " << call;
            // Stores the new arrivals before the touched groups are bounded again, because
            // rebound_groups reads them. A built slice names a target once, so no entry is written
            // twice, and the sum fits in 32 bits since it is at most 1999 + 899.
            for (const Walk& walk : walks) arrivals[walk.target.index()] = time + walk.seconds;
            groups.rebound_groups(found.groups(), arrivals, bounds.data());
        }
    }
}

TEST(FoundWalks, ReadsBackWhatWasAddedByTargetAndForgetsIt) {
    // Targets spread over several summary words (a bit per 64 targets,
    // 4096 targets a summary word), the first and last target included.
    std::mt19937_64 rng(5);
    FoundWalks found;
    // The sizes lie on and beside the edges of a 64-target word and a 4096-target summary word.
    // 20000 targets take 313 words and so five summary words. One object serves all sizes and has
    // to grow from one to the next.
    for (const std::uint32_t target_count : {1u, 63u, 64u, 65u, 4096u, 4097u, 20000u}) {
        found.reserve(target_count, target_count, 0);
        for (int read = 0; read < 6; ++read) {
            std::vector<std::uint32_t> targets(target_count);
            for (std::uint32_t t = 0; t < target_count; ++t) targets[t] = t;
            std::shuffle(targets.begin(), targets.end(), rng);
            // Cutting a shuffled list short gives distinct targets in random order. The first read
            // adds nothing, so an empty structure is read as well.
            targets.resize(read == 0 ? 0 : rng() % (target_count + 1));
            // The last read adds the last target before the first, the two ends of the range. With
            // a single target they are the same, so it is added once to keep the targets distinct.
            if (read == 5) targets = target_count == 1 ? std::vector<std::uint32_t>{0} : std::vector{target_count - 1, 0u};
            std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, got;
            for (const std::uint32_t target : targets) {
                const auto seconds = static_cast<std::uint32_t>(rng());
                found.add(Walk{StopIdx(target), seconds});
                expected.emplace_back(target, seconds);
            }
            std::sort(expected.begin(), expected.end());
            for (const Walk& walk : found.read_in_target_order()) got.emplace_back(walk.target.value(), walk.seconds);
            ASSERT_EQ(got, expected) << target_count << " targets, read " << read;
            // Reading also clears, so a second read finds nothing and the next round can start
            // without a reset.
            EXPECT_TRUE(found.read_in_target_order().empty());
        }
    }
}

TEST(ImprovingWalks, VisitEveryWalkThatImprovesInSliceOrderAndNoneThatCannot) {
    // Slices around the chunk size, arrivals a second either side of their
    // targets' bests and at them, times whose sums pass 32 bits, and
    // repeated targets, whose first walk lowers the best a later one meets.
    // The visits apply the rule every search applies (a strict improvement)
    // and must end as applying it to every walk in order does.
    std::mt19937_64 rng(11);
    // With 40 targets, slices of 63 walks or more must repeat some, which makes a later walk meet
    // a best lowered by an earlier one.
    constexpr std::uint32_t TARGETS = 40;
    constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();
    for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 129u, 300u}) {
        for (int trial = 0; trial < 40; ++trial) {
            // In one trial out of four, time lies 5 below the 32-bit maximum, so a walk of 6
            // seconds or more passes 32 bits and would look early if the sum wrapped.
            const std::uint32_t time = trial % 4 == 0 ? UNREACHED - 5 : static_cast<std::uint32_t>(rng() % 50000);
            std::vector<std::uint32_t> bests(TARGETS);
            // The stored best may wrap when time is near the maximum: 4294967290 + 10 is kept as
            // 4. Such a best lies before time, and no walk can improve on it.
            for (std::uint32_t& best : bests) best = rng() % 8 == 0 ? UNREACHED : time + rng() % 3000;
            std::vector<Walk> walks(size);
            for (Walk& walk : walks) {
                walk.target = StopIdx(static_cast<std::uint32_t>(rng() % TARGETS));
                const std::uint32_t best = bests[walk.target.index()];
                // The number of seconds that would reach the target exactly at its best, or 0
                // where there is no such number to aim for.
                const std::uint32_t near = best == UNREACHED || best < time ? 0 : best - time;
                // Half of the walks arrive one second before the best, at it, or one second after,
                // and of these just the first improves. With near at 0, subtracting 1 wraps to the
                // largest 32-bit value, which gives another sum past 32 bits.
                walk.seconds = rng() % 2 == 0 ? near + static_cast<std::uint32_t>(rng() % 3) - 1 : rng() % 4000;
            }
            // The reference rule: it lowers the best and reports success on a strict improvement.
            // The narrowing is exact because the arrival is then below a 32-bit value.
            const auto improve = [&](std::vector<std::uint32_t>& at, const Walk& walk) {
                const std::uint64_t arrival = std::uint64_t{time} + walk.seconds;
                if (arrival >= at[walk.target.index()]) return false;
                at[walk.target.index()] = static_cast<std::uint32_t>(arrival);
                return true;
            };
            std::vector<std::uint32_t> expected_bests = bests;
            std::vector<std::size_t> expected;
            for (std::size_t k = 0; k < size; ++k)
                if (improve(expected_bests, walks[k])) expected.push_back(k);

            // Keeps the bests as they were before the visits, since the visitor changes them as it
            // goes.
            const std::vector<std::uint32_t> before = bests;
            std::vector<std::size_t> improved;
            std::size_t last_visited = 0;
            bool visited_any = false;
            for_each_walk_below_bests(walks, time, bests.data(), [&](const Walk& walk) {
                // The index is worked out from the walk's address, so the visitor must be handed a
                // reference into walks and not a copy.
                const auto k = static_cast<std::size_t>(&walk - walks.data());
                EXPECT_TRUE(!visited_any || k > last_visited) << "out of slice order";
                // A visited walk must beat the best its target had at the start. It need not beat
                // the present one, as an earlier walk to the same target may have lowered it,
                // which is why the visitor applies the rule again.
                EXPECT_LT(std::uint64_t{time} + walk.seconds, before[walk.target.index()]) << "walk " << k;
                last_visited = k;
                visited_any = true;
                if (improve(bests, walk)) improved.push_back(k);
            });
            ASSERT_EQ(improved, expected) << size << " walks, trial " << trial;
            ASSERT_EQ(bests, expected_bests) << size << " walks, trial " << trial;
        }
    }
}

// The first edge from -> to in the slice, as a reader walking it would
// find it.
const Transfer* first_edge_to(const Transfers& transfers, StopIdx from, StopIdx to) {
    // Returns the address of the edge and not its values, so that find can be compared by identity
    // and two equal edges to one target stay distinct. The pointer is valid only while the set
    // lives.
    for (const Transfer& edge : transfers.edges_from(from))
        if (edge.target == to) return &edge;
    return nullptr;
}

TEST(Transfers, FindGivesTheFirstEdgeToItsTargetInBuiltAndDecodedSets) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 200; ++trial) {
        const std::uint32_t stops = 1 + random() % 40;
        std::vector<TransferEdge> edges;
        // From no edges up to the square of the stop count, drawn with repeats, so that duplicates
        // and empty slices both occur.
        const std::uint32_t count = random() % (stops * stops + 1);
        for (std::uint32_t k = 0; k < count; ++k)
            edges.push_back(edge(random() % stops, random() % stops, random() % 300, 1.0 + k));
        const Transfers built = Transfers::from_edges(stops, edges);
        // Both ends run one past the last stop, where the scan finds nothing and find must return
        // null.
        for (std::uint32_t from = 0; from <= stops; ++from)
            for (std::uint32_t to = 0; to <= stops; ++to)
                ASSERT_EQ(built.find(StopIdx(from), StopIdx(to)), first_edge_to(built, StopIdx(from), StopIdx(to)))
                    << "trial " << trial << ", " << from << " -> " << to;
    }
    // A decoded slice out of order, naming target 1 twice: the first wins.
    codec::ByteBuffer buffer;
    codec::Encoder e(buffer);
    // Three stops, with the four edges below belonging to stop 0. Their targets 2, 1, 0, 1 are out
    // of order, so find cannot count on sorted targets here.
    e.write_values(std::vector<std::uint32_t>{0, 4, 4, 4});
    e.write_list(std::vector<std::uint32_t>{2, 1, 0, 1}, [](codec::Encoder& out, std::uint32_t target) {
        out.write_u32(target);
        out.write_u32(60 + target);
        out.write_f64(1.0);
    });
    const Transfers decoded = decode(buffer.bytes());
    for (const std::uint32_t to : {0u, 1u, 2u})
        EXPECT_EQ(decoded.find(StopIdx(0), StopIdx(to)), first_edge_to(decoded, StopIdx(0), StopIdx(to)));
    // Both edges to stop 1 carry the same 61 seconds and 1.0 metres, so the address alone shows
    // that the entry at index 1 was found and not the one at index 3.
    EXPECT_EQ(decoded.find(StopIdx(0), StopIdx(1)), &decoded.edges_from(StopIdx(0))[1]);
    EXPECT_EQ(decoded.find(StopIdx(1), StopIdx(0)), nullptr);
}

TEST(WalkGroups, SlicesNotAscendingByTargetAreNotGrouped) {
    // A decoded record's slices are not checked for order: one that
    // repeats or reorders a target keeps every walk of the set.
    codec::ByteBuffer buffer;
    codec::Encoder e(buffer);
    // Two stops, with both edges going from stop 0 to stop 1.
    e.write_values(std::vector<std::uint32_t>{0, 2, 2});
    e.write_list(std::vector<std::uint32_t>{1, 1}, [](codec::Encoder& out, std::uint32_t target) {
        out.write_u32(target);
        out.write_u32(60);
        out.write_f64(1.0);
    });
    Transfers repeated = decode(buffer.bytes());
    // Asking for groups is not an error here: the request is declined, and the pointer stays null.
    // Callers therefore have to test walk_groups even after calling group_walks.
    repeated.group_walks(2);
    EXPECT_EQ(repeated.walk_groups(), nullptr);
}

TEST(Transfers, SearchesRefuseOnlySetsLeadingBeyondTheirTimetable) {
    // A set over fewer, as many or more stops than the timetable: only a
    // walk to a stop the timetable lacks fails, built or decoded alike.
    struct Case {
        std::uint32_t set_stops;
        std::vector<TransferEdge> edges;
        std::uint32_t timetable_stops;
        bool fails;
    };
    // The fourth case has an edge that leaves stop 7 in a timetable of 5 stops, which is accepted
    // because only targets count. In the fifth, target 5 equals the stop count and is the first
    // one refused.
    const std::vector<Case> cases = {
        {3, {edge(0, 2, 60, 70.0)}, 5, false},
        {5, {edge(0, 4, 60, 70.0)}, 5, false},
        {0, {}, 0, false},
        {8, {edge(7, 1, 60, 70.0), edge(1, 4, 60, 70.0)}, 5, false},
        {8, {edge(1, 4, 60, 70.0), edge(2, 5, 60, 70.0)}, 5, true},
        {8, {edge(0, 7, 60, 70.0)}, 1, true},
    };
    for (const Case& c : cases) {
        const Transfers built = Transfers::from_edges(c.set_stops, c.edges);
        // A decoded set is held to the same rule as a built one, so each case runs once on either.
        for (const Transfers& set : {built, decode(encode(built).bytes())}) {
            if (c.fails)
                EXPECT_THROW(require_targets_within(set, c.timetable_stops), InternalError) << c.set_stops;
            else
                EXPECT_NO_THROW(require_targets_within(set, c.timetable_stops)) << c.set_stops;
        }
    }
}

TEST(TransfersRecord, OptionalSetTakesATagByte) {
    const std::optional<Transfers> present = Transfers::empty(1), absent;
    codec::ByteBuffer buffer;
    codec::Encoder encoder(buffer);
    for (const auto* maybe : {&present, &absent})
        encoder.write_optional(*maybe, [](codec::Encoder& e, const Transfers& t) { t.encode(e); });
    // A tag byte, then an empty one-stop set of offset count, two offsets and edge count, 24 bytes
    // in all; the absent set is a tag byte alone.
    EXPECT_EQ(buffer.size(), 1 + (8 + 8 + 8) + 1);

    codec::Decoder decoder(buffer.bytes());
    auto read = [](codec::Decoder& d) { return Transfers::decode(d); };
    // The values must be read in the order written. The second read finds its tag only if the
    // first has consumed exactly its 25 bytes.
    EXPECT_EQ(decoder.read_optional(read)->stop_count(), 1u);
    EXPECT_FALSE(decoder.read_optional(read).has_value());
}

TEST(TransfersRecord, DamagedRecordsFailToDecode) {
    // Builds a record from chosen offsets and targets, with fixed seconds and metres, so that a
    // case can break the structure and nothing else.
    auto record = [](std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> targets) {
        codec::ByteBuffer buffer;
        codec::Encoder e(buffer);
        e.write_values(offsets);
        e.write_list(targets, [](codec::Encoder& out, std::uint32_t target) {
            out.write_u32(target);
            out.write_u32(1);
            out.write_f64(1.0);
        });
        return std::move(buffer).take();
    };
    // Most cases break a single rule. In "offsets decreasing" the list still ends at 1, the true
    // edge count, and just the step from 2 down to 1 is wrong. In "target beyond the stops" three
    // offsets make two stops, so target 2 is the first invalid one.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        codec::DecodeError::Kind kind;
    } cases[] = {
        {"no offsets at all", record({}, {}), codec::DecodeError::Kind::InvalidData},
        {"offsets not starting at 0", record({1, 1}, {0}), codec::DecodeError::Kind::InvalidData},
        {"offsets decreasing", record({0, 2, 1}, {0}), codec::DecodeError::Kind::InvalidData},
        {"offsets ending past the edges", record({0, 1, 2}, {0}), codec::DecodeError::Kind::InvalidData},
        {"target beyond the stops", record({0, 1, 1}, {2}), codec::DecodeError::Kind::InvalidData},
        {"cut inside an edge", [&] {
             auto bytes = record({0, 1}, {0});
             // Takes the last byte of the metres away. The offsets and the target are valid, so
             // the fault is that the data ends, and the kind differs from the other cases.
             bytes.pop_back();
             return bytes;
         }(), codec::DecodeError::Kind::EndOfData},
    };
    for (const auto& c : cases) {
        try {
            decode(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const codec::DecodeError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace tarnio
