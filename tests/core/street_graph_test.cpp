// Street graph construction: checks and their first-failure order, the
// renumbering along the Hilbert curve, adjacency, links and the derived
// values.
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "streets/hilbert.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

using test::StreetFixture;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Runs the call and hands back two results: the error's text as the return value and its code
// through the reference. The code is written only when a StreetError is caught, so after a call
// that succeeds it still holds what the caller put there. Other exception types pass through. The
// text "no error" equals none of the expected messages, so a build that wrongly succeeds fails the
// text comparison.
std::string message_of(const std::function<void()>& call, StreetErrorCode& code) {
    try {
        call();
    } catch (const StreetError& error) {
        code = error.code();
        return error.what();
    }
    return "no error";
}

TEST(StreetError, MessagesOfEveryCode) {
    // Each row holds a code, the two numbers given to the constructor and the finished text. Codes
    // whose text names no edge, link or stop get 0, 0. Where both numbers appear, the first is the
    // offending index and the second the size or limit: 6 and 3 give "edge 6 ... (3 vertices)".
    const std::vector<std::tuple<StreetErrorCode, std::uint64_t, std::uint64_t, std::string>> cases{
        {StreetErrorCode::CoordinateOffsets, 0, 0, "coordinate offsets do not match the coordinate arrays"},
        {StreetErrorCode::TooFewCoordinates, 4, 0, "edge 4 has fewer than two geometry coordinates"},
        {StreetErrorCode::NonFiniteCoordinate, 5, 0, "edge 5 has a non-finite coordinate"},
        {StreetErrorCode::EndpointOutOfRange, 6, 3, "edge 6 has an endpoint out of range (3 vertices)"},
        {StreetErrorCode::BadLength, 7, 0, "edge 7 has a negative or non-finite length"},
        {StreetErrorCode::LinkEdgeOutOfRange, 1, 2, "stop link 1 references an edge out of range (2 edges)"},
        {StreetErrorCode::StopOutOfRange, 9, 4, "stop index 9 is out of range (4 stops)"},
        {StreetErrorCode::BadLinkPosition, 2, 0, "stop link 2 has a fraction outside [0, 1] or an invalid connector"},
        {StreetErrorCode::MappedArray, 0, 0, "a mapped street array is out of bounds or misaligned"},
        {StreetErrorCode::AttributeShape, 0, 0,
         "a multimodal attribute or elevation array does not match the graph shape, or a class code is outside its "
         "table"},
        {StreetErrorCode::EdgeTooLong, 3, 4294967,
         "edge 3 is longer than 4294967 m, the longest street edge a walk can be timed over"},
    };
    for (const auto& [code, first, second, text] : cases) {
        const StreetError error(code, first, second);
        EXPECT_EQ(std::string(error.what()), text);
        // Code that catches ValueError must also catch every StreetError, so the base class is
        // part of what is checked here.
        EXPECT_NE(dynamic_cast<const ValueError*>(&error), nullptr);
    }
}

// Three vertices on a line, two edges, one stop.
StreetFixture line() {
    // The failure cases below index straight into this fixture, so its shape matters: two
    // coordinates per edge make four in all, with offsets {0, 2, 4}. Coordinates 0 and 1 belong to
    // edge 0, 2 and 3 to edge 1. Changing the number of vertices, edges or links would shift what
    // those cases spoil.
    StreetFixture f;
    f.add_vertex(-30.0, -51.0);
    f.add_vertex(-30.0, -50.999);
    f.add_vertex(-30.0, -50.998);
    f.add_straight(0, 1, 96.0);
    f.add_straight(1, 2, 96.0);
    f.add_link(0, 0, 0.5, 3.0);
    return f;
}

// One way to break the line() fixture. The spoil function may break several things at once; code
// and text then name the one failure that must be reported, which is how the order of the checks
// is pinned down.
struct FailureCase {
    std::string name;
    std::function<void(StreetFixture&)> spoil;
    StreetErrorCode code;
    std::string text;
};

TEST(BuildNetwork, FirstFailureDecides) {
    // The cases run in the order of the checks: offsets, then coordinates, endpoints and lengths,
    // then links. Out-of-range indexes use the first invalid value, such as vertex 3 of 3 or stop
    // 1 of 1, so that an off-by-one comparison would show.
    const std::vector<FailureCase> cases{
        {"last offset differs, before any edge", [](StreetFixture& f) {
             // Four coordinates exist but the last offset says 3. The NaN sits in edge 0, the
             // first edge to be looked at, so the offsets error can win only if the totals are
             // compared before any coordinate is read.
             f.offsets.back() = 3;
             f.longitudes[0] = NaN;
         }, StreetErrorCode::CoordinateOffsets, "coordinate offsets do not match the coordinate arrays"},
        {"offsets of the wrong length", [](StreetFixture& f) { f.offsets.pop_back(); },
         StreetErrorCode::CoordinateOffsets, "coordinate offsets do not match the coordinate arrays"},
        {"first offset not 0", [](StreetFixture& f) { f.offsets[0] = 1; }, StreetErrorCode::CoordinateOffsets,
         "coordinate offsets do not match the coordinate arrays"},
        {"latitudes shorter", [](StreetFixture& f) { f.latitudes.pop_back(); }, StreetErrorCode::CoordinateOffsets,
         "coordinate offsets do not match the coordinate arrays"},
        {"an edge beyond the coordinates", [](StreetFixture& f) { f.offsets[1] = 5; }, StreetErrorCode::CoordinateOffsets,
         "coordinate offsets do not match the coordinate arrays"},
        {"one coordinate before a later NaN", [](StreetFixture& f) {
             // The offsets become {0, 1, 4}: the total still matches, edge 0 keeps one coordinate,
             // and edge 1 takes the other three, the last of them NaN.
             f.offsets[1] = 1;
             f.longitudes[3] = NaN;
         }, StreetErrorCode::TooFewCoordinates, "edge 0 has fewer than two geometry coordinates"},
        {"infinite latitude", [](StreetFixture& f) { f.latitudes[2] = INF; }, StreetErrorCode::NonFiniteCoordinate,
         "edge 1 has a non-finite coordinate"},
        {"endpoint out of range", [](StreetFixture& f) { f.edges[1].to = 3; }, StreetErrorCode::EndpointOutOfRange,
         "edge 1 has an endpoint out of range (3 vertices)"},
        {"negative length", [](StreetFixture& f) { f.edges[0].length = -1.0; }, StreetErrorCode::BadLength,
         "edge 0 has a negative or non-finite length"},
        {"NaN length", [](StreetFixture& f) { f.edges[1].length = NaN; }, StreetErrorCode::BadLength,
         "edge 1 has a negative or non-finite length"},
        {"a length past the longest edge",
         [](StreetFixture& f) { f.edges[1].length = std::nextafter(double{MAX_EDGE_METERS}, INF); },
         StreetErrorCode::EdgeTooLong,
         "edge 1 is longer than 4294967 m, the longest street edge a walk can be timed over"},
        {"an over-long edge before a later bad length", [](StreetFixture& f) {
             // Both length checks are made on one edge before the next is looked at. If all
             // lengths were first tested for being finite and not negative, edge 1 would be
             // reported instead of edge 0.
             f.edges[0].length = 1e300;
             f.edges[1].length = NaN;
         }, StreetErrorCode::EdgeTooLong,
         "edge 0 is longer than 4294967 m, the longest street edge a walk can be timed over"},
        {"link edge equal to E with a bad stop too", [](StreetFixture& f) {
             // Edge 2 is the first index past the two edges. The stop is out of range as well, so
             // this also fixes that a link's edge is checked before its stop.
             f.links[0].edge = 2;
             f.links[0].stop = StopIdx(7);
         }, StreetErrorCode::LinkEdgeOutOfRange, "stop link 0 references an edge out of range (2 edges)"},
        {"stop out of range", [](StreetFixture& f) { f.links[0].stop = StopIdx(1); }, StreetErrorCode::StopOutOfRange,
         "stop index 1 is out of range (1 stops)"},
        {"NaN fraction", [](StreetFixture& f) { f.links[0].fraction = NaN; }, StreetErrorCode::BadLinkPosition,
         "stop link 0 has a fraction outside [0, 1] or an invalid connector"},
        {"fraction above 1", [](StreetFixture& f) { f.links[0].fraction = 1.0000001; },
         StreetErrorCode::BadLinkPosition, "stop link 0 has a fraction outside [0, 1] or an invalid connector"},
        {"negative connector", [](StreetFixture& f) { f.links[0].connector = -1e-9; },
         StreetErrorCode::BadLinkPosition, "stop link 0 has a fraction outside [0, 1] or an invalid connector"},
        {"infinite connector", [](StreetFixture& f) { f.links[0].connector = INF; }, StreetErrorCode::BadLinkPosition,
         "stop link 0 has a fraction outside [0, 1] or an invalid connector"},
    };
    for (const FailureCase& c : cases) {
        // Each case needs a fresh fixture, since spoil changes it in place and damage from one
        // case would otherwise decide the next.
        StreetFixture f = line();
        c.spoil(f);
        StreetErrorCode code{};
        EXPECT_EQ(message_of([&] { (void)f.build(); }, code), c.text) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
}

TEST(BuildNetwork, NoEdgeBelowTwoCoordinatesWinsOverALaterNaN) {
    StreetFixture f;
    // Five vertices joined by four two-coordinate edges give eight coordinates, with edge 2
    // holding indexes 4 and 5 and edge 3 holding 6 and 7.
    for (int v = 0; v < 5; ++v) f.add_vertex(-30.0, -51.0 + v * 0.001);
    for (int e = 0; e < 4; ++e) f.add_straight(e, e + 1, 10.0);
    // Edge 2 keeps one coordinate, edge 3 gets a NaN.
    f.longitudes.erase(f.longitudes.begin() + 5);
    f.latitudes.erase(f.latitudes.begin() + 5);
    // With coordinate 5 gone, edge 2 covers only index 4 and edge 3 covers 5 and 6. The offsets
    // are rewritten to end at 7, the new array size; otherwise the offsets check would fail first
    // and the two faults under test would not be reached.
    f.offsets = {0, 2, 4, 5, 7};
    f.latitudes[6] = NaN;
    StreetErrorCode code{};
    EXPECT_EQ(message_of([&] { (void)f.build(); }, code), "edge 2 has fewer than two geometry coordinates");
}

TEST(BuildNetwork, AcceptedEdgeCases) {
    StreetFixture f = line();
    // Negative zero compares equal to zero, so it must pass a check that rejects lengths below 0.
    // The same goes for the connector of the first link below.
    f.edges[0].length = -0.0;
    // The limit itself is allowed; the failure case with std::nextafter shows that the very next
    // double above it is not.
    f.edges[1].length = MAX_EDGE_METERS;
    f.links[0] = StopLink{StopIdx(0), 0, 0.0, -0.0};
    // Together with the first link this covers both ends of the closed range [0, 1], and shows
    // that one stop may have links on several edges.
    f.add_link(0, 1, 1.0, 0.0);
    // A zero-length edge of two identical coordinates.
    f.add_edge(2, 2, 0.0, {{-30.0, -50.998}, {-30.0, -50.998}});
    const StreetNetwork network = f.build();
    EXPECT_EQ(network.edge_count(), 3u);
    for (std::uint32_t s = 0; s < network.slot_count(); ++s)
        EXPECT_EQ(network.slot_meters()[s], network.edge_lengths()[network.slot_edges()[s]]);
}

TEST(BuildNetwork, ElevationsAreCheckedAfterTheLinks) {
    StreetFixture f = line();
    StreetErrorCode code{};
    // Three elevations for four coordinates do not match the graph's shape. As everything else in
    // the fixture is valid, the shape error is reported.
    const std::string text = message_of(
        [&] {
            (void)StreetNetwork::build_network(f.vertex_count, f.stop_count, f.edges, f.offsets, f.longitudes,
                                               f.latitudes, f.links, std::nullopt, std::vector<float>(3, 1.0f));
        },
        code);
    EXPECT_EQ(code, StreetErrorCode::AttributeShape);
    // Now the link is bad too, and its error must replace the shape error. The code variable still
    // holds AttributeShape from the first call, so the last check passes only if the second call
    // throws and overwrites it.
    f.links[0].fraction = 2.0;
    (void)message_of(
        [&] {
            (void)StreetNetwork::build_network(f.vertex_count, f.stop_count, f.edges, f.offsets, f.longitudes,
                                               f.latitudes, f.links, std::nullopt, std::vector<float>(3, 1.0f));
        },
        code);
    EXPECT_EQ(code, StreetErrorCode::BadLinkPosition);
}

// Fills every array with one valid entry per edge. Forward and reverse values differ on purpose
// (0x1f and 0x0f, 4 and 5, 50 and 30, 1 and 2), so a test can tell which direction a slot's value
// came from. Without with_car the car group stays empty.
MultimodalEdgeInput multimodal_for(std::size_t edges, bool with_car) {
    MultimodalEdgeInput m;
    m.edge_highway.assign(edges, 3);
    m.edge_surface.assign(edges, 1);
    m.edge_smoothness.assign(edges, 2);
    m.edge_flags.assign(edges, 0x81);
    m.access_forward.assign(edges, 0x1f);
    m.access_reverse.assign(edges, 0x0f);
    m.facility_forward.assign(edges, 4);
    m.facility_reverse.assign(edges, 5);
    if (with_car) m.car = MultimodalCarInput{std::vector<float>(edges, 50.0f), std::vector<float>(edges, 30.0f),
                                             std::vector<std::uint8_t>(edges, 1), std::vector<std::uint8_t>(edges, 2)};
    return m;
}

TEST(NewMultimodal, ChecksAndGroups) {
    const StreetFixture base = line();
    // Takes the attributes and elevations by value and moves them into the network, so each call
    // consumes its own copies while the base fixture can be used again.
    const auto build = [&](const StreetFixture& f, MultimodalEdgeInput m, std::optional<std::vector<float>> elevations) {
        return StreetNetwork::new_multimodal(f.vertex_count, f.stop_count, f.edges, f.offsets, f.longitudes,
                                             f.latitudes, f.links, std::move(m), std::move(elevations));
    };
    struct Case {
        std::string name;
        std::function<void(StreetFixture&, MultimodalEdgeInput&, std::optional<std::vector<float>>&)> spoil;
        StreetErrorCode code;
    };
    const std::vector<Case> cases{
        {"class 27 and a NaN longitude", [](auto& f, auto& m, auto&) {
             // The array has the right length but a class outside its table, and the NaN is the
             // error reported: class codes are looked at after the geometry.
             m.edge_highway[0] = 27;
             f.longitudes[1] = NaN;
         }, StreetErrorCode::NonFiniteCoordinate},
        {"class 27 only", [](auto&, auto& m, auto&) { m.edge_highway[0] = 27; }, StreetErrorCode::AttributeShape},
        {"surface 17", [](auto&, auto& m, auto&) { m.edge_surface[1] = 17; }, StreetErrorCode::AttributeShape},
        {"smoothness 9", [](auto&, auto& m, auto&) { m.edge_smoothness[1] = 9; }, StreetErrorCode::AttributeShape},
        {"short access array before a NaN", [](auto& f, auto& m, auto&) {
             // Here the attribute array is too short and wins over the same NaN: array lengths are
             // compared before the geometry is checked. Read with the first case, this puts the
             // geometry checks between the length checks and the value checks.
             m.access_reverse.pop_back();
             f.longitudes[1] = NaN;
         }, StreetErrorCode::AttributeShape},
        {"speed 0", [](auto&, auto& m, auto&) { m.car->speeds_forward[0] = 0.0f; }, StreetErrorCode::AttributeShape},
        {"NaN speed", [](auto&, auto& m, auto&) { m.car->speeds_reverse[1] = NAN; }, StreetErrorCode::AttributeShape},
        {"junction 5", [](auto&, auto& m, auto&) { m.car->junctions_reverse[0] = 5; },
         StreetErrorCode::AttributeShape},
        {"infinite elevation", [](auto&, auto&, auto& e) { e = std::vector<float>{0, INFINITY, 0, 0}; },
         StreetErrorCode::AttributeShape},
        {"short elevations", [](auto&, auto&, auto& e) { e = std::vector<float>{0, 0, 0}; },
         StreetErrorCode::AttributeShape},
    };
    for (const Case& c : cases) {
        StreetFixture f = base;
        // The car group must be present, because several cases write through m.car without testing
        // it.
        MultimodalEdgeInput m = multimodal_for(2, true);
        std::optional<std::vector<float>> elevations;
        c.spoil(f, m, elevations);
        StreetErrorCode code{};
        message_of([&] { (void)build(f, std::move(m), std::move(elevations)); }, code);
        EXPECT_EQ(code, c.code) << c.name;
    }
    // A NaN elevation is accepted and kept, unlike the infinite one above. It belongs to the first
    // coordinate of input edge 0, and finding it at index 0 relies on that edge, the western one,
    // also coming first after the renumbering.
    const StreetNetwork with_nan = build(base, multimodal_for(2, true), std::vector<float>{NAN, 1, 2, 3});
    ASSERT_TRUE(with_nan.elevations().has_value());
    EXPECT_TRUE(std::isnan((*with_nan.elevations())[0]));
    ASSERT_TRUE(with_nan.car().has_value());
    const StreetNetwork no_car = build(base, multimodal_for(2, false), std::nullopt);
    EXPECT_TRUE(no_car.attributes().has_value());
    EXPECT_FALSE(no_car.car().has_value());
    EXPECT_FALSE(no_car.elevations().has_value());
}

TEST(NewMultimodal, ForwardValuesGoToTheSlotLeavingTheFromVertex) {
    const StreetFixture f = line();
    MultimodalEdgeInput m = multimodal_for(2, true);
    m.edge_highway = {7, 8};
    const StreetNetwork n = StreetNetwork::new_multimodal(f.vertex_count, f.stop_count, f.edges, f.offsets,
                                                          f.longitudes, f.latitudes, f.links, m);
    const auto& a = *n.attributes();
    const auto& car = *n.car();
    for (std::uint32_t u = 0; u < n.vertex_count(); ++u) {
        for (std::uint32_t s = n.adjacency_offsets()[u]; s < n.adjacency_offsets()[u + 1]; ++s) {
            // A slot is forward when the row it lies in is the edge's from vertex. This is enough
            // here because the fixture has no loop edge; for a loop both slots would look forward.
            const bool forward = n.edge_from(EdgeIdx(n.slot_edges()[s])).value() == u;
            EXPECT_EQ(a.adj_access[s], forward ? 0x1f : 0x0f);
            EXPECT_EQ(a.adj_facility[s], forward ? 4 : 5);
            EXPECT_EQ(car.speeds[s], forward ? 50.0f : 30.0f);
            EXPECT_EQ(car.junctions[s], forward ? 1 : 2);
        }
    }
    // Per-edge classes follow the renumbering: each edge keeps its own class.
    for (std::uint32_t e = 0; e < 2; ++e) {
        // Both edges are 96 m long, so the length cannot tell them apart; the start longitude
        // does. Input edge 0 starts at -51.0 and carries class 7, the other starts at -50.999 and
        // carries class 8.
        const bool first_input_edge = n.edge_lengths()[e] == 96.0 &&
                                      n.vertex_coordinates()[n.edge_from(EdgeIdx(e)).value()].first == -51.0;
        EXPECT_EQ(a.edge_highway[e], first_input_edge ? 7 : 8);
    }
}

TEST(BuildNetwork, RenumberingExample) {
    // Input edge 1 (2 -> 7) starts at the lowest corner (Hilbert key 0), so it
    // sorts before input edge 0 (5 -> 2).
    StreetFixture f;
    // The counts are set by hand because the edges name vertices 5, 2 and 7 directly; the other
    // five ids are used by no edge.
    f.vertex_count = 8;
    f.stop_count = 1;
    f.add_edge(5, 2, 10.0, {{0.001, 0.001}, {0.0005, 0.0005}});
    f.add_edge(2, 7, 10.0, {{0.0, 0.0}, {0.0, 0.001}});
    f.add_link(0, 0, 0.25, 1.0);
    const StreetNetwork n = f.build();
    // Input edge 1 comes first, so its ends 2 and 7 become 0 and 1. Input edge 0 follows: 5
    // becomes 2, and 2 already is 0. The endpoint pairs are therefore 0, 1 and 2, 0.
    EXPECT_EQ(std::vector<std::uint32_t>(n.edge_endpoints().begin(), n.edge_endpoints().end()),
              (std::vector<std::uint32_t>{0, 1, 2, 0}));
    EXPECT_EQ(n.longitudes()[0], 0);
    // The link was given on input edge 0 and must follow it to its new index 1, taking the
    // renumbered ends 2 and 0 with it.
    const StoredLink& link = n.stop_links().links[0];
    EXPECT_EQ(link.edge, 1u);
    EXPECT_EQ(link.from, 2u);
    EXPECT_EQ(link.to, 0u);
    EXPECT_EQ(n.vertex_count(), 8u);
    // Vertices that no edge touches are numbered after the others and have empty adjacency rows.
    for (std::uint32_t v = 3; v < 8; ++v) EXPECT_EQ(n.adjacency_offsets()[v], n.adjacency_offsets()[v + 1]);
    // The link is listed under each end of its edge, in ascending order of vertex rather than in
    // the edge's from and to order.
    const std::vector<VertexLink> expected{{0, 0}, {2, 0}};
    EXPECT_EQ(n.stop_links().vertex_links, expected);
}

TEST(BuildNetwork, LoopEdgeSlotsShareOneRow) {
    StreetFixture f;
    f.add_vertex(-30.0, -51.0);
    f.add_edge(0, 0, 120.0, {{-30.0, -51.0}, {-30.0004, -51.0004}, {-30.0, -51.0008}, {-30.0, -51.0}});
    f.add_link(0, 0, 0.3, 2.0);
    const StreetNetwork n = f.build();
    EXPECT_EQ(n.adjacency_offsets()[0], 0u);
    EXPECT_EQ(n.adjacency_offsets()[1], 2u);
    EXPECT_EQ(n.slot_targets()[0], 0u);
    EXPECT_EQ(n.slot_targets()[1], 0u);
    // Both ends of the loop are the same vertex, so the link is listed once, not twice.
    EXPECT_EQ(n.stop_links().vertex_links.size(), 1u);
    EXPECT_TRUE(n.is_symmetric());
}

TEST(BuildNetwork, GraphWithoutEdges) {
    StreetFixture f;
    f.vertex_count = 3;
    const StreetNetwork n = f.build();
    EXPECT_EQ(n.vertex_count(), 3u);
    EXPECT_EQ(n.edge_count(), 0u);
    // The offsets keep one entry more than there are vertices even without edges, so reading a row
    // through offsets[v] and offsets[v + 1] stays valid.
    EXPECT_EQ(std::vector<std::uint32_t>(n.adjacency_offsets().begin(), n.adjacency_offsets().end()),
              (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(n.coordinate_offsets().size(), 1u);
    EXPECT_EQ(n.coordinate_count(), 0u);
    EXPECT_EQ(n.index_boxes().size(), 0u);
    EXPECT_EQ(n.index_payload().size(), 0u);
    EXPECT_EQ(std::vector<std::uint32_t>(n.index_level_starts().begin(), n.index_level_starts().end()),
              (std::vector<std::uint32_t>{0, 0}));
    // A vertex takes its coordinates from an edge that touches it. With no edge there is nothing
    // to take, and NaN marks that.
    for (const auto& [lon, lat] : n.vertex_coordinates()) EXPECT_TRUE(std::isnan(lon) && std::isnan(lat));
    EXPECT_TRUE(n.is_symmetric());
    EXPECT_FALSE(n.snap(-30.0, -51.0, 1600.0).has_value());
}

TEST(BuildNetwork, EqualCoordinatesKeepEveryEdge) {
    StreetFixture f;
    f.vertex_count = 2;
    // Parallel edges with the same ends, length and geometry must not be merged. The shorter edge
    // is added last, so finding it first below shows that the order came from sorting and not from
    // the input.
    for (int e = 0; e < 3; ++e) f.add_edge(0, 1, 5.0, {{-30.0, -51.0}, {-30.0, -51.0}});
    f.add_edge(1, 0, 4.0, {{-30.0, -51.0}, {-30.0, -51.0}});
    const StreetNetwork n = f.build();
    EXPECT_EQ(n.edge_count(), 4u);
    // All Hilbert keys are 0; the first longitude ties; the length decides.
    EXPECT_EQ(n.edge_lengths()[0], 4.0);
}

TEST(BuildNetwork, AdjacencyInvariantsAndDerivedValuesOnRandomGraphs) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const StreetNetwork n = test::random_street_graph(seed, 9, 6).build();
        const auto offsets = n.adjacency_offsets();
        std::vector<int> forward(n.edge_count()), reverse(n.edge_count());
        for (std::uint32_t u = 0; u < n.vertex_count(); ++u) {
            for (std::uint32_t s = offsets[u]; s < offsets[u + 1]; ++s) {
                const std::uint32_t e = n.slot_edges()[s];
                // Slots in a row ascend by edge. Equal neighbours are allowed because a loop edge
                // puts both its slots in the same row.
                if (s > offsets[u]) EXPECT_LE(n.slot_edges()[s - 1], e);
                // Both slots of a loop edge match the from and to test, so the count decides: the
                // first is taken as forward and the second as reverse. Without that condition a
                // loop would count as two forward slots and fail the check after the loops.
                if (n.edge_from(EdgeIdx(e)).value() == u && n.slot_targets()[s] == n.edge_to(EdgeIdx(e)).value() && forward[e] == 0)
                    ++forward[e];
                else
                    ++reverse[e];
                EXPECT_EQ(n.slot_meters()[s], n.edge_lengths()[e]);
            }
        }
        for (std::uint32_t e = 0; e < n.edge_count(); ++e) EXPECT_TRUE(forward[e] == 1 && reverse[e] == 1) << e;
        // Vertex ids follow first appearance along the edge order.
        std::uint32_t next = 0;
        std::vector<bool> seen(n.vertex_count());
        for (std::uint32_t e = 0; e < n.edge_count(); ++e) {
            // The from vertex is visited before the to vertex, which is the order in which new ids
            // are handed out; swapping them would expect the wrong numbers.
            for (const std::uint32_t v : {n.edge_from(EdgeIdx(e)).value(), n.edge_to(EdgeIdx(e)).value()}) {
                if (!seen[v]) {
                    EXPECT_EQ(v, next);
                    seen[v] = true;
                    ++next;
                }
            }
        }
        // The reverse adjacency lists each arc under its head.
        const ReverseAdjacency& r = n.reverse_adjacency();
        for (std::uint32_t v = 0; v < n.vertex_count(); ++v) {
            for (std::uint32_t k = r.offsets[v]; k < r.offsets[v + 1]; ++k) {
                // Row v of the reverse adjacency holds the arcs that end at v. Each entry gives
                // the arc's slot in the forward arrays and its source vertex, so the slot must
                // target v and lie inside the source's forward row.
                EXPECT_EQ(n.slot_targets()[r.forward_slots[k]], v);
                EXPECT_GE(r.forward_slots[k], offsets[r.sources[k]]);
                EXPECT_LT(r.forward_slots[k], offsets[r.sources[k] + 1]);
                // Sources ascend within a row; equal ones occur when parallel edges or the two
                // slots of a loop arrive from the same vertex.
                if (k > r.offsets[v]) EXPECT_LE(r.sources[k - 1], r.sources[k]);
            }
        }
        EXPECT_TRUE(n.is_symmetric());
        // Vertex coordinates are the end coordinates of an incident edge.
        const auto& coordinates = n.vertex_coordinates();
        for (std::uint32_t e = 0; e < n.edge_count(); ++e) {
            const std::uint32_t first = n.coordinate_offsets()[e];
            const std::uint32_t last = n.coordinate_offsets()[e + 1] - 1;
            // Stored coordinates are integers in units of 1e-7 degree, hence the division. Exact
            // equality is expected even where the vertex took its position from another of its
            // edges, since edges that meet share the same end coordinate.
            EXPECT_EQ(coordinates[n.edge_from(EdgeIdx(e)).value()].first, n.longitudes()[first] / 1e7);
            EXPECT_EQ(coordinates[n.edge_to(EdgeIdx(e)).value()].second, n.latitudes()[last] / 1e7);
        }
    }
}

TEST(BuildNetwork, DerivedValuesBuiltOnceUnderConcurrentCallers) {
    const StreetNetwork n = test::random_street_graph(3, 20, 5).build();
    std::vector<const void*> coordinates(8), reverse(8);
    // A vector<int>, because vector<bool> packs several flags into one word and threads writing
    // neighbouring flags would race.
    std::vector<int> symmetric(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value, as the loop variable changes while threads start. Each
        // thread writes only its own elements, so no lock is needed, and the results are read only
        // after every join.
        threads.emplace_back([&, t] {
            coordinates[t] = &n.vertex_coordinates();
            reverse[t] = &n.reverse_adjacency();
            symmetric[t] = n.is_symmetric();
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < 8; ++t) {
        // Equal addresses show that all callers received one shared object, which equal contents
        // alone would not.
        EXPECT_EQ(coordinates[t], coordinates[0]);
        EXPECT_EQ(reverse[t], reverse[0]);
        EXPECT_EQ(symmetric[t], 1);
    }
}

TEST(Hilbert, KeysOfGridPoints) {
    // The curve starts at the origin, steps to (1, 0) and reaches (0, 1) with key 3. Two 16-bit
    // axes give 2^32 cells, so the last one, at (65535, 0), has the largest 32-bit key,
    // 4294967295.
    EXPECT_EQ(index::hilbert_key(0, 0), 0u);
    EXPECT_EQ(index::hilbert_key(1, 0), 1u);
    EXPECT_EQ(index::hilbert_key(0, 1), 3u);
    EXPECT_EQ(index::hilbert_key(65535, 0), 4294967295u);
    EXPECT_EQ(index::hilbert_key(0, 65535), 1431655765u);
    // The arguments are the value, the minimum and the maximum. An empty range gives 0 instead of
    // dividing by zero, and a value below the minimum is clamped to 0. The midpoint shows
    // truncation: 5 * 65535 / 10 is 32767.5, which becomes 32767.
    EXPECT_EQ(index::grid_coordinate(5, 5, 5), 0u);
    EXPECT_EQ(index::grid_coordinate(10, 0, 10), 65535u);
    EXPECT_EQ(index::grid_coordinate(-3, 0, 10), 0u);
    EXPECT_EQ(index::grid_coordinate(5, 0, 10), 32767u);
    // Exact integer differences across the whole i32 range.
    EXPECT_EQ(index::grid_coordinate(2147483647, -2147483648LL, 2147483647), 65535u);
}

}  // namespace
}  // namespace tarnio::graph
