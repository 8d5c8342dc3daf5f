// The one-rental merge and the carriage set: the worked cases, the tie and
// budget rules, and random networks against a brute-force reference.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "mode_transfers/carriage_merge.h"
#include "mode_transfers/rental_merge.h"
#include "support/cancellation.h"
#include "support/errors.h"
#include "support/progress.h"

namespace tarnio::mode_transfers {
namespace {

// Checks the merges that fold rides into a set of walking transfers. Small hand-made networks of
// three or four stops pin exact edges, tokens, ties and budget limits, and seeded random networks
// are compared with a plain enumeration of walk, ride, walk. The helpers build walks and ride
// rows, a merge turns them into edges plus a map of tokens or ride metres, and edge_map or tuples
// makes the edges comparable. Ride rows are indexed by pickup stop, so their number has to match
// the stop count handed to the merge.
constexpr std::uint32_t A = 0, B = 1, C = 2, D = 3;

TransferEdge walk(std::uint32_t from, std::uint32_t to, std::uint32_t seconds, double meters) {
    return {StopIdx(from), StopIdx(to), seconds, meters};
}

// The parameters follow the reading order of the cases, target and seconds first, while the
// aggregate starts with its two distances. Both distances are doubles, so swapping them would
// still compile.
RentalEdge ride(std::uint32_t to, std::uint32_t seconds, double network_m, double total_m) {
    return {network_m, total_m, StopIdx(to), seconds};
}

Transfers walking_set(std::uint32_t stops, const std::vector<TransferEdge>& edges) {
    return Transfers::from_edges(stops, edges);
}

// (from, to) -> (seconds, metres) of an edge list, one edge per pair.
using EdgeMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, double>>;

// Doubles as a uniqueness check on the merge output: emplace keeps the first edge of a repeated
// pair and the expectation reports the second. Order is lost here, so tests that care about it use
// tuples instead.
EdgeMap edge_map(const std::vector<TransferEdge>& edges) {
    EdgeMap map;
    for (const TransferEdge& e : edges) {
        const bool fresh = map.emplace(std::pair(e.from.value(), e.to.value()), std::pair(e.seconds, e.meters)).second;
        EXPECT_TRUE(fresh) << "a pair occurs twice";
    }
    return map;
}

using EdgeTuple = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, double>;

// Keeps the order of the list, so comparing two results also compares the order in which the merge
// emitted its edges.
std::vector<EdgeTuple> tuples(const std::vector<TransferEdge>& edges) {
    std::vector<EdgeTuple> out;
    for (const TransferEdge& e : edges) out.emplace_back(e.from.value(), e.to.value(), e.seconds, e.meters);
    return out;
}

// Returns the empty string when the call does not throw, which cannot equal the message a test
// expects. An exception that is not an InternalError passes through and fails the test by itself.
std::string internal_error_of(const auto& call) {
    try {
        call();
    } catch (const InternalError& error) {
        return error.what();
    }
    return "";
}

// Stops A, B, C: walks A->B 120 s 150 m and A->C 900 s 1100 m, a ride
// B->C of 300 s over 1000 m (1040 m with the connectors).
struct WorkedExample {
    Transfers walking = walking_set(3, {walk(A, B, 120, 150.0), walk(A, C, 900, 1100.0)});
    // The position of a row is the pickup stop: the ride sits in the second row, so it starts at
    // B, and the empty rows of A and C must still be there.
    RentalRows rows{{}, {ride(C, 300, 1000.0, 1040.0)}, {}};
};

TEST(RentalMerge, WorkedExample) {
    const WorkedExample x;
    // The search from A lists only stops reached with a ride. B is reached on foot alone and is
    // missing, which leaves C at 120 + 300 = 420 s.
    const auto reached = close_from(x.walking, x.rows, 3, 900, StopIdx(A));
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].stop, StopIdx(C));
    EXPECT_EQ(reached[0].seconds, 420u);
    // The metres add the walk to the ride's total including connectors, 150 + 1040 = 1190, not to
    // the 1000 m on the network.
    EXPECT_EQ(reached[0].metres, 1190.0);

    const MergedTransfers merged = merge_mode_transfers(x.walking, x.rows, 3, 900);
    EXPECT_EQ(tuples(merged.edges), (std::vector<EdgeTuple>{{A, B, 120, 150.0}, {A, C, 420, 1190.0},
                                                              {B, C, 300, 1040.0}}));
    // The token keeps the ride's own figures apart from the walks around it, so the edge's 420 s
    // can be split again into 120 + 300 + 0.
    const RentalToken expected{.pickup_stop = B,
                               .drop_stop = C,
                               .ride_seconds = 300,
                               .ride_network_m = 1000.0,
                               .ride_total_m = 1040.0,
                               .pre_walk_seconds = 120,
                               .post_walk_seconds = 0};
    EXPECT_EQ(merged.tokens.at({StopIdx(A), StopIdx(C)}), expected);
    // An edge won by walking has no token; its absence is what tells a walk from a movement with a
    // ride.
    EXPECT_FALSE(merged.tokens.contains({StopIdx(A), StopIdx(B)}));
    EXPECT_EQ(merged.tokens.size(), 2u);  // A->C and the bare ride B->C

    // One second short of the movement: the walk stays, untokened.
    const MergedTransfers short_budget = merge_mode_transfers(x.walking, x.rows, 3, 419);
    EXPECT_EQ(edge_map(short_budget.edges).at({A, C}), std::pair(900u, 1100.0));
    EXPECT_FALSE(short_budget.tokens.contains({StopIdx(A), StopIdx(C)}));
}

TEST(RentalMerge, BudgetTiesAndOrder) {
    struct Case {
        const char* name;
        std::vector<TransferEdge> walks;
        RentalRows rows;
        std::uint32_t budget;
        // The A->C edge (seconds, metres) and its token, if any.
        std::optional<std::pair<std::uint32_t, double>> edge;
        std::optional<RentalToken> token;
    };
    // The budget is inclusive and bounds the whole movement with a ride: 100 + 200 = 300 s passes
    // at 300 and fails at 299. It does not touch plain walks, so one of 5000 s survives a budget
    // of 10. The last case adds up all three parts, 10 + 20 + 30 = 60 s and 1 + 2.5 + 3 = 6.5 m.
    const std::vector<Case> cases = {
        {"the budget used exactly", {walk(A, B, 100, 10.0)}, {{}, {ride(C, 200, 20.0, 25.0)}, {}, {}}, 300,
         std::pair(300u, 35.0), RentalToken{B, C, 200, 20.0, 25.0, 100, 0}},
        {"one second over the budget", {walk(A, B, 100, 10.0)}, {{}, {ride(C, 200, 20.0, 25.0)}, {}, {}}, 299,
         std::nullopt, std::nullopt},
        {"a walk as fast as the rental wins", {walk(A, B, 100, 10.0), walk(A, C, 300, 900.0)},
         {{}, {ride(C, 200, 20.0, 25.0)}, {}, {}}, 1000, std::pair(300u, 900.0), std::nullopt},
        {"a walk longer than the budget stays", {walk(A, C, 5000, 4000.0)}, {{}, {}, {}, {}}, 10,
         std::pair(5000u, 4000.0), std::nullopt},
        // Ride A->C drops at C at 300 s; ride A->D then walk D->C also
        // arrives at 300 s: the movement without the trailing walk.
        {"dropping at the stop beats walking on at equal seconds", {walk(D, C, 100, 1.0)},
         {{ride(D, 200, 2.0, 3.0), ride(C, 300, 50.0, 60.0)}, {}, {}, {}}, 1000, std::pair(300u, 60.0),
         RentalToken{A, C, 300, 50.0, 60.0, 0, 0}},
        // Two rides end at C at 300 s: via B (expanded at 100 s, node B*4+1)
        // and via D (expanded at 100 s, node D*4+1, later). B's is kept
        // although D's is shorter.
        {"of equal seconds the first expanded stays", {walk(A, B, 100, 50.0), walk(A, D, 100, 1.0)},
         {{}, {ride(C, 200, 500.0, 500.0)}, {}, {ride(C, 200, 1.0, 1.0)}}, 1000, std::pair(300u, 550.0),
         RentalToken{B, C, 200, 500.0, 500.0, 100, 0}},
        {"no walking: direct rides only, no walks in the token", {}, {{ride(C, 70, 7.0, 8.0)}, {}, {}, {}}, 70,
         std::pair(70u, 8.0), RentalToken{A, C, 70, 7.0, 8.0, 0, 0}},
        {"walk, ride, walk", {walk(A, B, 10, 1.0), walk(D, C, 30, 3.0)}, {{}, {ride(D, 20, 2.0, 2.5)}, {}, {}}, 60,
         std::pair(60u, 6.5), RentalToken{B, D, 20, 2.0, 2.5, 10, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case carries four ride rows, some of them empty, because the merge is told there
        // are four stops.
        const MergedTransfers merged = merge_mode_transfers(walking_set(4, c.walks), c.rows, 4, c.budget);
        const EdgeMap edges = edge_map(merged.edges);
        const auto found = edges.find({A, C});
        // Comparing optionals lets one check cover both a missing edge that was expected and an
        // edge that should not exist. The token below is compared the same way.
        EXPECT_EQ(found == edges.end() ? std::nullopt : std::optional(found->second), c.edge);
        const auto token = merged.tokens.find({StopIdx(A), StopIdx(C)});
        EXPECT_EQ(token == merged.tokens.end() ? std::nullopt : std::optional(token->second), c.token);
    }
}

TEST(RentalMerge, OriginsWithNothingContributeNothing) {
    // D has neither a walk nor a ride; C only rides; nothing leaves B.
    const Transfers walking = walking_set(4, {walk(A, B, 60, 1.0)});
    const RentalRows rows{{}, {}, {ride(A, 30, 3.0, 4.0)}, {}};
    const MergedTransfers merged = merge_mode_transfers(walking, rows, 4, 600);
    // From C the ride reaches A in 30 s and the walk A->B adds 60 s, giving 90 s and 4 + 1 = 5 m.
    // B and D yield no edges, yet the remaining edges still come out ordered by origin.
    EXPECT_EQ(tuples(merged.edges), (std::vector<EdgeTuple>{{A, B, 60, 1.0}, {C, A, 30, 4.0}, {C, B, 90, 5.0}}));
    EXPECT_EQ(merged.tokens.size(), 2u);
    EXPECT_EQ(merged.tokens.at({StopIdx(C), StopIdx(B)}), (RentalToken{C, A, 30, 3.0, 4.0, 0, 60}));
}

TEST(RentalMerge, PureRidesAndTheInternalChecks) {
    const RentalRows rows{{ride(B, 10, 1.0, 2.0), ride(B, 20, 3.0, 4.0)}, {}, {ride(A, 5, 0.5, 0.75)}};
    const MergedTransfers pure = pure_mode_transfers(rows);
    // Without a merge the rides are passed on one for one, so both A->B rides remain as edges. The
    // tokens are keyed by pair and hold one entry for the two, hence three edges but two tokens.
    EXPECT_EQ(tuples(pure.edges), (std::vector<EdgeTuple>{{A, B, 10, 2.0}, {A, B, 20, 4.0}, {C, A, 5, 0.75}}));
    EXPECT_EQ(pure.tokens.size(), 2u);
    EXPECT_EQ(pure.tokens.at({StopIdx(A), StopIdx(B)}), (RentalToken{A, B, 20, 3.0, 4.0, 0, 0}));  // the last
    EXPECT_EQ(pure.tokens.at({StopIdx(C), StopIdx(A)}), (RentalToken{C, A, 5, 0.5, 0.75, 0, 0}));
    const MergedTransfers none = pure_mode_transfers(RentalRows(3));
    EXPECT_TRUE(none.edges.empty() && none.tokens.empty());

    const Transfers walking = Transfers::empty(3);
    // The row count is compared with the stop count in both directions across these two calls: two
    // rows are too few for three stops, and four are too many.
    EXPECT_EQ(internal_error_of([&] { merge_mode_transfers(walking, RentalRows(2), 3, 10); }),
              "rental rows must cover every stop");
    EXPECT_EQ(internal_error_of([&] { merge_carriage_transfers(walking, RentalRows(4), 3); }),
              "ride rows must cover every stop");
}

// Covers the direct comparison of a walk and a ride between the same two stops, where the ride has
// to be strictly faster: 600 s beats 900 s, but against a walk of 600 s the walk stays. There is
// no budget and no chaining of walk and ride here.
TEST(CarriageMerge, WorkedExampleAndTies) {
    const RentalRows rows{{ride(C, 600, 2000.0, 2050.0)}, {}, {}};
    const CarriageTransfers rode = merge_carriage_transfers(walking_set(3, {walk(A, C, 900, 1100.0)}), rows, 3);
    EXPECT_EQ(tuples(rode.edges), (std::vector<EdgeTuple>{{A, C, 600, 2050.0}}));
    // The edge carries the total of 2050 m, while the rides map records the 2000 m on the network.
    // An entry in that map also marks the edge as ridden.
    EXPECT_EQ(rode.rides, (RideMetres{{{StopIdx(A), StopIdx(C)}, 2000.0}}));
    const CarriageTransfers walked = merge_carriage_transfers(walking_set(3, {walk(A, C, 600, 1100.0)}), rows, 3);
    EXPECT_EQ(tuples(walked.edges), (std::vector<EdgeTuple>{{A, C, 600, 1100.0}}));
    EXPECT_TRUE(walked.rides.empty());
    // One second faster on foot keeps the walk although the ride is shorter.
    const RentalRows short_ride{{ride(C, 601, 10.0, 20.0)}, {}, {}};
    EXPECT_TRUE(merge_carriage_transfers(walking_set(3, {walk(A, C, 600, 1100.0)}), short_ride, 3).rides.empty());
    // A row naming a target twice: the faster ride, the first of equal ones.
    const RentalRows twice{{ride(B, 50, 1.0, 1.0), ride(C, 40, 2.0, 2.0), ride(B, 50, 3.0, 3.0),
                            ride(B, 45, 4.0, 4.0)},
                           {},
                           {}};
    const CarriageTransfers picked = merge_carriage_transfers(Transfers::empty(3), twice, 3);
    // B is offered at 50, 50 and 45 s, and the 45 s ride wins although it comes last in the row.
    // The output is ordered by target, not by the row's order of B, C, B, B.
    EXPECT_EQ(tuples(picked.edges), (std::vector<EdgeTuple>{{A, B, 45, 4.0}, {A, C, 40, 2.0}}));
    // A stop without rides keeps its walks, none flagged; no walking: rides only.
    const CarriageTransfers mixed =
        merge_carriage_transfers(walking_set(3, {walk(B, A, 30, 3.0), walk(B, C, 40, 4.0)}), rows, 3);
    EXPECT_EQ(tuples(mixed.edges), (std::vector<EdgeTuple>{{A, C, 600, 2050.0}, {B, A, 30, 3.0}, {B, C, 40, 4.0}}));
    EXPECT_EQ(mixed.rides.size(), 1u);
}

// Raises a stop flag at the tick that reports the last of `units` units:
// every origin's search has run by then, only the sequential fold is left.
class StopAtLastTick final : public ProgressSink {
public:
    StopAtLastTick(std::atomic<bool>& flag, std::size_t units) : flag_(flag), units_(units) {}
    void tick() override {
        // fetch_add returns the count before this tick, so adding one gives the tick's own number.
        // Exactly one tick can match units_, even when several workers report at once. The flag
        // then stays up until the test lowers it.
        if (ticks_.fetch_add(1) + 1 == units_) flag_ = true;
    }

private:
    // Held by reference, so the flag must outlive the sink; the test declares it outside the arena
    // call.
    std::atomic<bool>& flag_;
    std::size_t units_;
    std::atomic<std::size_t> ticks_{0};
};

// The sequential loops over millions of edges stop at the call's stop flag
// between origins, as the parallel searches do between items; with the flag
// down the answers are those of a call without any flag.
TEST(VehicleMerges, StopBetweenOriginsWhenTheFlagIsRaised) {
    const WorkedExample x;
    // The reference answers are computed before the scope installs the flag, so they come from
    // calls that have none.
    const MergedTransfers merged = merge_mode_transfers(x.walking, x.rows, 3, 900);
    const MergedTransfers pure = pure_mode_transfers(x.rows);
    const CarriageTransfers carried = merge_carriage_transfers(x.walking, x.rows, 3);
    std::atomic<bool> stop{false};
    const StopFlagScope scope(&stop);
    EXPECT_EQ(tuples(merge_mode_transfers(x.walking, x.rows, 3, 900).edges), tuples(merged.edges));
    EXPECT_EQ(tuples(pure_mode_transfers(x.rows).edges), tuples(pure.edges));
    EXPECT_EQ(merge_carriage_transfers(x.walking, x.rows, 3).rides, carried.rides);
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        tbb::task_arena(workers).execute([&] {
            // The previous worker count left the flag raised; without this reset the next merge
            // could stop before its searches had run, and the sequential fold would go untested.
            stop = false;
            // Three units because the worked example has three stops and each origin counts as
            // one.
            StopAtLastTick last(stop, 3);
            EXPECT_THROW(merge_mode_transfers(x.walking, x.rows, 3, 900, &last), Cancelled);
            // Shows that the sink did raise the flag. It is still up for the next two calls, which
            // take no sink here and have to notice it on their own.
            EXPECT_TRUE(stop);
            EXPECT_THROW(pure_mode_transfers(x.rows), Cancelled);
            EXPECT_THROW(merge_carriage_transfers(x.walking, x.rows, 3), Cancelled);
        });
    }
}

// A random network: stops, a walking set (closed by shortest paths, or an
// arbitrary sparse one), ride rows with many equal seconds.
struct RandomNetwork {
    std::uint32_t stops = 0;
    std::vector<TransferEdge> walks;
    RentalRows rows;
};

// Draws times from a few coarse steps so that equal sums are common: walks take 0 to 180 s in
// steps of 30 before closing, rides 30 to 390 s in steps of 60. A walk may take zero seconds, a
// ride may not.
RandomNetwork random_network(std::mt19937& rng, bool closed) {
    RandomNetwork net;
    net.stops = std::uniform_int_distribution<std::uint32_t>(2, 14)(rng);
    const std::uint32_t n = net.stops;
    std::uniform_int_distribution<int> coin(0, 99);
    std::uniform_int_distribution<std::uint32_t> step(0, 6);
    constexpr std::uint32_t NONE = UINT32_MAX;
    std::vector<std::vector<std::uint32_t>> seconds(n, std::vector<std::uint32_t>(n, NONE));
    std::vector<std::vector<double>> metres(n, std::vector<double>(n, 0.0));
    for (std::uint32_t a = 0; a < n; ++a)
        for (std::uint32_t b = 0; b < n; ++b)
            if (a != b && coin(rng) < 30) {
                seconds[a][b] = 30 * step(rng);
                // Distances are multiples of a quarter metre and ride distances of a half, which
                // doubles hold exactly at this size. Sums therefore do not depend on the order of
                // addition, and the tests can compare metres with plain equality.
                metres[a][b] = 0.25 * std::uniform_int_distribution<int>(0, 4000)(rng);
            }
    if (closed) {
        // Shortest paths over all pairs; the intermediate stop k has to be the outermost loop. The
        // checks against NONE come before the addition, which would otherwise wrap around and look
        // like a very short walk. Metres follow whichever path gave the seconds.
        for (std::uint32_t k = 0; k < n; ++k)
            for (std::uint32_t a = 0; a < n; ++a)
                for (std::uint32_t b = 0; b < n; ++b)
                    if (a != b && seconds[a][k] != NONE && seconds[k][b] != NONE &&
                        seconds[a][k] + seconds[k][b] < seconds[a][b]) {
                        seconds[a][b] = seconds[a][k] + seconds[k][b];
                        metres[a][b] = metres[a][k] + metres[k][b];
                    }
    }
    for (std::uint32_t a = 0; a < n; ++a)
        for (std::uint32_t b = 0; b < n; ++b)
            if (seconds[a][b] != NONE) net.walks.push_back(walk(a, b, seconds[a][b], metres[a][b]));
    // Gives every stop a row, even if it stays empty, since the merges reject a row count that
    // differs from the stop count.
    net.rows.resize(n);
    // At most one ride is drawn per pair, so the searches by target further down find the only
    // candidate and need no tie rule.
    for (std::uint32_t a = 0; a < n; ++a)
        for (std::uint32_t b = 0; b < n; ++b)
            if (a != b && coin(rng) < 35) {
                const double network = std::uniform_int_distribution<int>(0, 9000)(rng) * 0.5;
                net.rows[a].push_back(ride(b, 60 * step(rng) + 30, network, network + coin(rng)));
            }
    return net;
}

// The least seconds of a movement with one ride from o to d within the
// budget: ride, walk + ride, ride + walk, walk + ride + walk.
std::optional<std::uint32_t> least_rental(const RandomNetwork& net, const EdgeMap& walks, std::uint32_t o,
                                          std::uint32_t d, std::uint32_t budget) {
    const auto walk_seconds = [&](std::uint32_t a, std::uint32_t b) -> std::optional<std::uint64_t> {
        // Staying at a stop costs nothing and needs no edge; this lets one sum stand for all four
        // shapes of movement.
        if (a == b) return 0;
        const auto found = walks.find({a, b});
        if (found == walks.end()) return std::nullopt;
        return found->second.first;
    };
    std::optional<std::uint64_t> best;
    for (std::uint32_t pickup = 0; pickup < net.stops; ++pickup) {
        const auto before = walk_seconds(o, pickup);
        if (!before) continue;
        for (const RentalEdge& r : net.rows[pickup]) {
            const auto after = walk_seconds(r.stop.value(), d);
            if (!after) continue;
            // Summed in 64 bits so that a large total cannot wrap and slip under the budget. The
            // cast at the end is lossless because a kept total is no greater than the 32-bit
            // budget.
            const std::uint64_t total = *before + r.seconds + *after;
            if (total <= budget && (!best || total < *best)) best = total;
        }
    }
    if (!best) return std::nullopt;
    return static_cast<std::uint32_t>(*best);
}

// Puts each edge beside its token in emission order, so two runs that differ in order, edge or
// token compare unequal.
std::vector<std::pair<EdgeTuple, std::optional<RentalToken>>> merged_view(const MergedTransfers& merged) {
    std::vector<std::pair<EdgeTuple, std::optional<RentalToken>>> view;
    for (const TransferEdge& e : merged.edges) {
        const auto token = merged.tokens.find({e.from, e.to});
        view.emplace_back(EdgeTuple{e.from.value(), e.to.value(), e.seconds, e.meters},
                          token == merged.tokens.end() ? std::nullopt : std::optional(token->second));
    }
    return view;
}

TEST(RentalMerge, RandomNetworksAgainstBruteForce) {
    std::mt19937 rng(20261213);
    for (int round = 0; round < 300; ++round) {
        // Even rounds use a closed walking set and odd rounds an arbitrary one, so the merge is
        // also held to single walk edges where a chain of two would be faster.
        const bool closed = round % 2 == 0;
        const RandomNetwork net = random_network(rng, closed);
        const Transfers walking = walking_set(net.stops, net.walks);
        const EdgeMap walks = edge_map(net.walks);
        // Budgets below 30 s rule out every ride, as the shortest takes 30 s. Larger ones cut off
        // some movements and leave others.
        const std::uint32_t budget = std::uniform_int_distribution<std::uint32_t>(0, 1200)(rng);
        SCOPED_TRACE(::testing::Message() << "round " << round << " budget " << budget);

        MergedTransfers one;
        MergedTransfers eight;
        // The same merge runs with one slot and with eight; edges, their order and tokens must not
        // depend on how the origins are shared out.
        tbb::task_arena(1).execute([&] { one = merge_mode_transfers(walking, net.rows, net.stops, budget); });
        tbb::task_arena(8).execute([&] { eight = merge_mode_transfers(walking, net.rows, net.stops, budget); });
        EXPECT_EQ(merged_view(one), merged_view(eight));
        // The view looks tokens up by edge, so a token without an edge would not appear there;
        // comparing the whole maps covers that.
        EXPECT_EQ(one.tokens, eight.tokens);

        const EdgeMap merged = edge_map(one.edges);
        for (std::uint32_t o = 0; o < net.stops; ++o) {
            for (std::uint32_t d = 0; d < net.stops; ++d) {
                if (o == d) continue;
                const auto walked = walks.find({o, d});
                const auto rental = least_rental(net, walks, o, d, budget);
                std::optional<std::uint32_t> expected;
                if (walked != walks.end()) expected = walked->second.first;
                if (rental && (!expected || *rental < *expected)) expected = rental;
                const auto found = merged.find({o, d});
                // Only seconds are compared with the reference, because several movements can
                // share the least time. The loop over the tokens checks that the movement actually
                // chosen is a real one.
                ASSERT_EQ(found == merged.end() ? std::nullopt : std::optional(found->second.first), expected)
                    << o << "->" << d;
            }
        }
        for (const auto& [key, token] : one.tokens) {
            const auto [seconds, metres] = merged.at({key.from.value(), key.to.value()});
            EXPECT_EQ(token.pre_walk_seconds + token.ride_seconds + token.post_walk_seconds, seconds);
            const auto ride_it = std::find_if(net.rows[token.pickup_stop].begin(), net.rows[token.pickup_stop].end(),
                                              [&](const RentalEdge& r) { return r.stop.value() == token.drop_stop; });
            ASSERT_NE(ride_it, net.rows[token.pickup_stop].end());
            EXPECT_EQ(std::tuple(ride_it->seconds, ride_it->network_m, ride_it->total_m),
                      std::tuple(token.ride_seconds, token.ride_network_m, token.ride_total_m));
            double expected_metres = 0.0;
            // Whether there was a walk is decided by the stops, not by the seconds: a walk of zero
            // seconds can still have metres that belong in the sum.
            if (token.pickup_stop != key.from.value()) {
                EXPECT_EQ(walks.at({key.from.value(), token.pickup_stop}).first, token.pre_walk_seconds);
                expected_metres += walks.at({key.from.value(), token.pickup_stop}).second;
            } else {
                EXPECT_EQ(token.pre_walk_seconds, 0u);
            }
            expected_metres += token.ride_total_m;
            if (token.drop_stop != key.to.value()) {
                EXPECT_EQ(walks.at({token.drop_stop, key.to.value()}).first, token.post_walk_seconds);
                expected_metres += walks.at({token.drop_stop, key.to.value()}).second;
            } else {
                EXPECT_EQ(token.post_walk_seconds, 0u);
            }
            EXPECT_EQ(metres, expected_metres);
        }

        // One search object serves all origins in turn and must answer like a fresh search each
        // time, so nothing from an earlier origin may remain in it.
        PhaseSearch reused(net.stops);
        for (std::uint32_t o = 0; o < net.stops; ++o)
            ASSERT_EQ(reused.close_from(walking, net.rows, budget, StopIdx(o)),
                      close_from(walking, net.rows, net.stops, budget, StopIdx(o)));

        const CarriageTransfers carriage = merge_carriage_transfers(walking, net.rows, net.stops);
        const EdgeMap carried = edge_map(carriage.edges);
        for (std::uint32_t o = 0; o < net.stops; ++o) {
            for (std::uint32_t d = 0; d < net.stops; ++d) {
                const auto walked = walks.find({o, d});
                const auto r = std::find_if(net.rows[o].begin(), net.rows[o].end(),
                                            [&](const RentalEdge& e) { return e.stop.value() == d; });
                std::optional<std::pair<std::uint32_t, double>> expected;
                if (walked != walks.end()) expected = walked->second;
                // A ride replaces a walk only when strictly faster, and is taken regardless when
                // there is no walk.
                const bool rides = r != net.rows[o].end() && (!expected || r->seconds < expected->first);
                if (rides) expected = std::pair(r->seconds, r->total_m);
                const auto found = carried.find({o, d});
                ASSERT_EQ(found == carried.end() ? std::nullopt : std::optional(found->second), expected);
                const auto metres = carriage.rides.find({StopIdx(o), StopIdx(d)});
                // When the walk wins, the map must have no entry for the pair, even though a ride
                // between the two stops exists.
                ASSERT_EQ(metres == carriage.rides.end() ? std::nullopt : std::optional(metres->second),
                          rides ? std::optional(r->network_m) : std::nullopt);
            }
        }
    }
}

}  // namespace
}  // namespace tarnio::mode_transfers
