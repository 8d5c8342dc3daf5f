// Restoration of street graphs from owned parts and from mapped bytes, late
// attributes and the export rows.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "support/street_compare.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A Backing over page-aligned memory of the test's own.
class MemoryBacking : public Backing {
public:
    // aligned_alloc takes whole multiples of the alignment only.
    explicit MemoryBacking(std::size_t size)
        : size_(size), data_(static_cast<std::byte*>(std::aligned_alloc(4096, padded(size)))) {
        // aligned_alloc leaves its memory indeterminate, so the whole padded block is cleared,
        // including the tail behind size_ that no array fills.
        std::memset(data_.get(), 0, padded(size));
    }
    // The span ends at the requested size, not at the padded one. A descriptor running a few bytes
    // past size_ is therefore out of range for the graph although the memory behind it exists,
    // which the range cases below rely on.
    std::span<const std::byte> bytes() const override { return {data_.get(), size_}; }
    std::byte* data() { return data_.get(); }

private:
    // Rounds up to whole pages and adds one more page: 0 gives 4096, 1 gives 8192, 4096 gives 8192
    // and 4097 gives 12288. The result is a multiple of the alignment and not zero even for an
    // empty layout.
    static std::size_t padded(std::size_t size) { return (size + 2 * 4096 - 1) / 4096 * 4096; }
    // Memory from aligned_alloc must go back through std::free; the default deleter of unique_ptr
    // would call delete on it.
    struct Free {
        void operator()(std::byte* p) const { std::free(p); }
    };
    std::size_t size_;
    std::unique_ptr<std::byte, Free> data_;
};

// Lays the twelve core arrays of a graph out in memory, each at an 8-byte
// aligned offset (plus `shift` for kind `shifted`).
struct Layout {
    // Shared with the MappedParts made from this layout, so a graph built from those parts can
    // outlive the Layout.
    std::shared_ptr<MemoryBacking> backing;
    // Indexed by array kind, in the order in which lay_out places the arrays; the tests below use
    // these positions as bare numbers.
    std::array<ArrayDescriptor, MAPPED_ARRAY_KINDS> arrays{};
};

// Appends one array and records where it landed, with the count in elements rather than bytes.
// Padding to a multiple of 8 comes before the shift, so a shift moves this array alone: from 20
// bytes with shift 4, padding gives 24 and the array starts at 28, while the next call pads again.
// Elements are copied as raw bytes, so T must be trivially copyable. An empty vector still gets an
// offset, with count 0.
template <class T>
void place(std::vector<std::byte>& bytes, ArrayDescriptor& d, const std::vector<T>& values, std::size_t shift) {
    while (bytes.size() % 8 != 0) bytes.push_back(std::byte{0});
    for (std::size_t k = 0; k < shift; ++k) bytes.push_back(std::byte{0});
    d.byte_offset = bytes.size();
    d.count = values.size();
    const auto* raw = reinterpret_cast<const std::byte*>(values.data());
    bytes.insert(bytes.end(), raw, raw + values.size() * sizeof(T));
}

// Builds the image in a growing vector first, because the total size is known only after the last
// array, then copies it into page-aligned memory. With a page-aligned base, an offset modulo 8
// equals the address modulo 8, so a shift of 4 really misaligns the data. The default kind 99
// matches none of the indices 0 to 11, so a plain call shifts nothing.
Layout lay_out(const StreetNetworkParts& p, std::size_t shifted = 99, std::size_t shift = 0) {
    std::vector<std::byte> bytes;
    Layout layout;
    auto& d = layout.arrays;
    const auto s = [&](std::size_t kind) { return kind == shifted ? shift : 0; };
    place(bytes, d[0], p.adjacency_offsets, s(0));
    place(bytes, d[1], p.slot_targets, s(1));
    place(bytes, d[2], p.slot_meters, s(2));
    place(bytes, d[3], p.slot_edges, s(3));
    place(bytes, d[4], p.edge_endpoints, s(4));
    place(bytes, d[5], p.edge_lengths, s(5));
    place(bytes, d[6], p.coordinate_offsets, s(6));
    place(bytes, d[7], p.longitudes, s(7));
    place(bytes, d[8], p.latitudes, s(8));
    place(bytes, d[9], p.cumulative_meters, s(9));
    place(bytes, d[10], p.index_boxes, s(10));
    place(bytes, d[11], p.index_payload, s(11));
    layout.backing = std::make_shared<MemoryBacking>(bytes.size());
    std::memcpy(layout.backing->data(), bytes.data(), bytes.size());
    return layout;
}

// Shares the backing but copies the descriptors, so a test can spoil one array of the result and
// keep the layout for the next case. The groups outside the twelve arrays are taken from the owned
// parts. Neither the index level starts nor the vertex count is passed on.
MappedParts mapped_parts(const Layout& layout, const StreetNetworkParts& p) {
    MappedParts m;
    m.backing = layout.backing;
    m.arrays = layout.arrays;
    m.links = p.links;
    m.attributes = p.attributes;
    m.car = p.car;
    m.elevations = p.elevations;
    return m;
}

// Compares floating-point arrays with plain equality and no tolerance: restoring must hand the
// values over unchanged, not recompute them approximately. EXPECT rather than ASSERT lets one run
// report every array that differs.
void expect_same_arrays(const StreetNetworkParts& a, const StreetNetworkParts& b) {
    EXPECT_EQ(a.adjacency_offsets, b.adjacency_offsets);
    EXPECT_EQ(a.slot_targets, b.slot_targets);
    EXPECT_EQ(a.slot_meters, b.slot_meters);
    EXPECT_EQ(a.slot_edges, b.slot_edges);
    EXPECT_EQ(a.edge_endpoints, b.edge_endpoints);
    EXPECT_EQ(a.edge_lengths, b.edge_lengths);
    EXPECT_EQ(a.coordinate_offsets, b.coordinate_offsets);
    EXPECT_EQ(a.longitudes, b.longitudes);
    EXPECT_EQ(a.latitudes, b.latitudes);
    EXPECT_EQ(a.cumulative_meters, b.cumulative_meters);
    EXPECT_EQ(a.index_boxes, b.index_boxes);
    EXPECT_EQ(a.index_payload, b.index_payload);
    EXPECT_EQ(a.index_level_starts, b.index_level_starts);
    EXPECT_EQ(a.links, b.links);
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.car, b.car);
    EXPECT_EQ(a.vertex_count, b.vertex_count);
}

void expect_same_searches(const StreetNetwork& a, const StreetNetwork& b) {
    std::vector<LatLon> points;
    // Latitude climbs in equal steps while longitude jumps by 7 modulo 40. As 7 and 40 share no
    // factor, each of the 40 longitude steps occurs once, which scatters the points over the area
    // instead of along a diagonal: i = 6 gives 42 % 40 = 2, so -51.0 + 0.0006.
    for (int i = 0; i < 40; ++i) points.emplace_back(-30.0 + i * 0.0003, -51.0 + (i * 7 % 40) * 0.0003);
    EXPECT_TRUE(test::same_linked(a.link_many(points, 1.0, 600.0, 300.0), b.link_many(points, 1.0, 600.0, 300.0)));
    const auto ta = a.stop_transfers(1.0, 600.0);
    const auto tb = b.stop_transfers(1.0, 600.0);
    EXPECT_EQ(ta, tb);
    // Snapping is also compared point by point, so a point that snaps to nothing must do so in
    // both graphs.
    for (const auto& point : points) EXPECT_EQ(a.snap(point.first, point.second, 300.0), b.snap(point.first, point.second, 300.0));
}

TEST(Restore, PartsRoundTripGivesEqualArraysAndSearches) {
    const StreetNetwork built = test::random_street_graph(5, 12, 10).build();
    const StreetNetworkParts parts = built.to_parts();
    // from_parts gets a second to_parts() result of its own, so `parts` stays untouched as the
    // reference for the comparison.
    const StreetNetwork restored = StreetNetwork::from_parts(built.to_parts());
    expect_same_arrays(parts, restored.to_parts());
    // expect_same_arrays compares the links themselves; the per-vertex table is checked here
    // through the accessor.
    EXPECT_EQ(restored.stop_links().vertex_links, built.stop_links().vertex_links);
    expect_same_searches(built, restored);
}

TEST(Restore, MappedGraphUsesTheBytesInPlace) {
    const StreetNetwork built = test::random_street_graph(6, 12, 10).build();
    const StreetNetworkParts parts = built.to_parts();
    const Layout layout = lay_out(parts);
    std::weak_ptr<MemoryBacking> watch = layout.backing;
    {
        const StreetNetwork mapped = StreetNetwork::from_mapped(mapped_parts(layout, parts));
        EXPECT_TRUE(mapped.is_mapped());
        // Equal values would also hold for a copy, so the addresses are compared: slot_meters is
        // array 2 in lay_out, and its view must start exactly at that descriptor's offset in the
        // backing.
        EXPECT_EQ(static_cast<const void*>(mapped.slot_meters().data()),
                  static_cast<const void*>(layout.backing->data() + layout.arrays[2].byte_offset));
        // The mapped parts carried no level starts and no vertex count, so equality here means
        // that from_mapped worked both out from what it was given.
        expect_same_arrays(parts, mapped.to_parts());
        expect_same_searches(built, mapped);
        StreetNetwork moved = StreetNetwork::from_mapped(mapped_parts(layout, parts));
        // Moving the graph must carry both the views and the hold on the backing; the searches
        // then run on the target alone.
        const StreetNetwork target = std::move(moved);
        expect_same_searches(built, target);
    }
    EXPECT_FALSE(watch.expired());  // the layout still holds it

    // The graph alone keeps the bytes alive once every other holder is gone.
    Layout own = lay_out(parts);
    // A weak_ptr does not count as an owner, so it can report the release without delaying it.
    std::weak_ptr<MemoryBacking> own_watch = own.backing;
    std::optional<StreetNetwork> alone = StreetNetwork::from_mapped(mapped_parts(own, parts));
    // The temporary MappedParts ended with the previous statement, so after this reset the graph
    // is the last owner, and the searches below read memory that it alone keeps alive.
    own.backing.reset();
    EXPECT_FALSE(own_watch.expired());
    expect_same_searches(built, *alone);
    alone.reset();
    // Expiry right after the graph is destroyed shows that no other owner of the backing was left
    // behind.
    EXPECT_TRUE(own_watch.expired());
}

TEST(Restore, MappedDescriptorChecks) {
    const StreetNetwork built = test::random_street_graph(7, 6, 3).build();
    const StreetNetworkParts parts = built.to_parts();
    // Turns the outcome into a number: the StreetError code on refusal, -1 on acceptance. An
    // exception of another type passes through and fails the test. In the cases below, 8 answers
    // faults of descriptors and index sizes, 9 faults of the optional groups.
    const auto code_of = [&](MappedParts m) {
        try {
            (void)StreetNetwork::from_mapped(std::move(m));
        } catch (const StreetError& error) {
            return static_cast<int>(error.code());
        }
        return -1;
    };
    // Offset 4 mod 8: refused for an f64 array, accepted for a u32 one.
    EXPECT_EQ(code_of(mapped_parts(lay_out(parts, 2, 4), parts)), 8);
    EXPECT_EQ(code_of(mapped_parts(lay_out(parts, 5, 4), parts)), 8);
    EXPECT_EQ(code_of(mapped_parts(lay_out(parts, 0, 4), parts)), -1);
    // cumulative_meters passes at 4 modulo 8 although the two metre arrays above do not, so its
    // elements are held to the smaller alignment.
    EXPECT_EQ(code_of(mapped_parts(lay_out(parts, 9, 4), parts)), -1);
    const Layout layout = lay_out(parts);
    {
        MappedParts m = mapped_parts(layout, parts);
        m.arrays[10].count = 6;  // not a multiple of four, before any descriptor
        // An offset of 1 GiB lies far behind the end of this small backing, so the first
        // descriptor is out of range as well.
        m.arrays[0].byte_offset = 1u << 30;
        EXPECT_EQ(code_of(std::move(m)), 8);
    }
    {
        MappedParts m = mapped_parts(layout, parts);
        // Puts the end of the longitudes exactly one 4-byte element behind the backing: with 1000
        // bytes and 50 values the offset is 804 and the end 1004. The offset stays a multiple of
        // 4, so alignment is not what gets it refused.
        m.arrays[7].byte_offset = layout.backing->bytes().size() - 4 * m.arrays[7].count + 4;
        EXPECT_EQ(code_of(std::move(m)), 8);
    }
    {
        MappedParts m = mapped_parts(layout, parts);
        // The count is 2^63 - 1. For 4-byte elements the byte length wraps in 64 bits to 2^64 - 4,
        // and adding the offset wraps again to offset - 4, which looks in range. The check must
        // therefore catch the overflow before comparing with the size.
        m.arrays[3].count = std::numeric_limits<std::uint64_t>::max() / 2;
        EXPECT_EQ(code_of(std::move(m)), 8);
    }
    {
        MappedParts m = mapped_parts(layout, parts);
        // A node takes four box values, so the count is still a multiple of four and only the
        // comparison with the expected node total can refuse it.
        m.arrays[10].count -= 4;  // one node short of the level starts
        EXPECT_EQ(code_of(std::move(m)), 8);
    }
    {
        MappedParts m = mapped_parts(layout, parts);
        // A group that is present but empty does not count as absent; it is checked and refused.
        m.car = CarAttributes{};
        EXPECT_EQ(code_of(std::move(m)), 9);
    }
    {
        MappedParts m = mapped_parts(layout, parts);
        // Elevations go with coordinates one to one, so a single missing value refuses the group.
        m.elevations = std::vector<float>(parts.longitudes.size() - 1, 0.0f);
        EXPECT_EQ(code_of(std::move(m)), 9);
    }
}

TEST(Restore, SeventeenLeavesNeedTwentyNodes) {
    // 34 payload values (17 leaves) and a box count of 80.
    std::vector<std::uint32_t> payload(34, 0);
    std::vector<std::int32_t> boxes(80, 0);
    StreetNetworkParts parts = test::random_street_graph(1, 2, 0).build().to_parts();
    // Only the box count varies: payload and level starts both stand for 17 leaves. The contents
    // are zeros, and the accepted case shows that they do not affect the outcome.
    const auto code_of = [&](std::size_t box_values) {
        StreetNetworkParts copy = parts;
        copy.index_payload = payload;
        copy.index_boxes.assign(box_values, 0);
        copy.index_level_starts = index::level_starts_for(17);
        try {
            (void)StreetNetwork::from_parts(std::move(copy));
        } catch (const StreetError& error) {
            return static_cast<int>(error.code());
        }
        return -1;
    };
    // Two payload values per leaf make 17 leaves, and three nodes above them give 20 nodes of four
    // values, 80 in all. The refused counts are 19 nodes, 21 nodes and a number that is no
    // multiple of four.
    EXPECT_EQ(code_of(80), -1);
    EXPECT_EQ(code_of(76), 8);
    EXPECT_EQ(code_of(84), 8);
    EXPECT_EQ(code_of(81), 8);

    const Layout layout = lay_out(parts);
    for (const std::uint64_t box_values : {80u, 76u, 84u}) {
        MappedParts copy = mapped_parts(layout, parts);
        // Both index descriptors point at offset 0 and so overlap each other and the adjacency
        // offsets. Mapping accepts this when the counts agree, which saves laying out a fake
        // index.
        copy.arrays[11] = ArrayDescriptor{0, 34};
        copy.arrays[10] = ArrayDescriptor{0, box_values};
        int code = -1;
        try {
            (void)StreetNetwork::from_mapped(std::move(copy));
        } catch (const StreetError& error) {
            code = static_cast<int>(error.code());
        }
        EXPECT_EQ(code, box_values == 80 ? -1 : 8) << box_values;
    }
}

TEST(Restore, GroupChecksOfParts) {
    const StreetNetworkParts base = test::random_street_graph(8, 5, 2).build().to_parts();
    const std::size_t edges = base.edge_lengths.size();
    // The first two columns have one entry per adjacency slot, two for each edge; the other four
    // have one per edge.
    const StreetAttributes attributes{std::vector<std::uint8_t>(2 * edges, 1), std::vector<std::uint8_t>(2 * edges, 0),
                                      std::vector<std::uint8_t>(edges, 26),    std::vector<std::uint8_t>(edges, 16),
                                      std::vector<std::uint8_t>(edges, 8),     std::vector<std::uint16_t>(edges, 0xffff)};
    // Each case spoils a fresh copy of the base, so no change leaks into the next one.
    const auto code_of = [&](const std::function<void(StreetNetworkParts&)>& spoil) {
        StreetNetworkParts parts = base;
        spoil(parts);
        try {
            (void)StreetNetwork::from_parts(std::move(parts));
        } catch (const StreetError& error) {
            return static_cast<int>(error.code());
        }
        return -1;
    };
    EXPECT_EQ(code_of([&](auto& p) { p.attributes = attributes; }), -1);
    // The car columns have the right lengths and the same values as in the next case, which
    // passes, so the missing street attributes alone cause the refusal.
    EXPECT_EQ(code_of([&](auto& p) { p.car = CarAttributes{std::vector<float>(2 * edges, 30.0f), std::vector<std::uint8_t>(2 * edges, 4)}; }), 9);
    EXPECT_EQ(code_of([&](auto& p) {
                  p.attributes = attributes;
                  p.car = CarAttributes{std::vector<float>(2 * edges, 30.0f), std::vector<std::uint8_t>(2 * edges, 4)};
              }), -1);
    EXPECT_EQ(code_of([&](auto& p) {
                  p.attributes = attributes;
                  p.car = CarAttributes{std::vector<float>(2 * edges, -1.0f), std::vector<std::uint8_t>(2 * edges, 4)};
              }), 9);
    EXPECT_EQ(code_of([&](auto& p) { p.elevations = std::vector<float>(p.longitudes.size() - 1, 0.0f); }), 9);
    EXPECT_EQ(code_of([&](auto& p) {
                  p.elevations = std::vector<float>(p.longitudes.size(), 0.0f);
                  // One infinite value at the end is enough to refuse the group, while the case
                  // below accepts elevations that are all NaN. The check is thus narrower than a
                  // test for finite numbers.
                  p.elevations->back() = -INFINITY;
              }), 9);
    EXPECT_EQ(code_of([&](auto& p) { p.elevations = std::vector<float>(p.longitudes.size(), NAN); }), -1);
    EXPECT_EQ(code_of([&](auto& p) {
                  p.attributes = attributes;
                  // This byte is the one difference from the attributes accepted in the first
                  // case.
                  p.attributes->edge_surface[0] = 17;
              }), 9);
}

TEST(InstallStreetAttributes, RefusedGroupKeepsTheOldOne) {
    test::StreetFixture f;
    for (int v = 0; v < 4; ++v) f.add_vertex(0.0, v * 0.001);
    for (int e = 0; e < 3; ++e) f.add_straight(e, e + 1, 100.0);
    StreetNetwork n = f.build();
    // Three edges make six slots, hence the lengths 6 and 3.
    const StreetAttributes good{std::vector<std::uint8_t>(6, 3), std::vector<std::uint8_t>(6, 0),
                                std::vector<std::uint8_t>(3, 1), std::vector<std::uint8_t>(3, 2),
                                std::vector<std::uint8_t>(3, 8), std::vector<std::uint16_t>(3, 7)};
    n.install_street_attributes(good);
    StreetAttributes bad = good;
    bad.edge_smoothness[1] = 9;
    EXPECT_THROW(n.install_street_attributes(bad), StreetError);
    // A refused install must leave the earlier group whole, so validation has to finish before
    // anything is replaced. The first refusal comes from a value, the second from a column with 5
    // entries instead of 6.
    EXPECT_EQ(n.attributes(), good);
    bad = good;
    bad.adj_access.pop_back();
    EXPECT_THROW(n.install_street_attributes(bad), StreetError);
    EXPECT_EQ(n.attributes(), good);
}

TEST(ExportRows, EdgeAndConnectorLayers) {
    test::StreetFixture f;
    // The two vertices lie 0.0002 degrees apart across the 180 degree meridian, about 22 m, so
    // interpolating along the edge has to cope with the jump in sign.
    f.add_vertex(0.0, 179.9999);
    f.add_vertex(0.0, -179.9999);
    f.add_straight(0, 1, 22.0);
    f.add_edge(0, 0, 30.0, {{0.0, 179.9999}, {0.0001, 179.9999}, {0.0, 179.9999}});
    // The arguments are stop, edge, fraction along the edge and connector length. The links sit in
    // the middle and at both ends of the crossing edge.
    f.add_link(0, 0, 0.5, 4.0);
    f.add_link(1, 0, 0.0, 1.0);
    f.add_link(1, 0, 1.0, 2.0);
    StreetNetwork n = f.build();
    for (const EdgeRow& row : n.edge_layer()) {
        EXPECT_FALSE(row.highway.has_value());
        EXPECT_FALSE(row.access.has_value());
    }
    const auto connectors = n.connector_layer();
    ASSERT_EQ(connectors.size(), 3u);
    EXPECT_EQ(connectors[0].stop, StopIdx(0));
    EXPECT_EQ(connectors[0].connector, 4.0);
    EXPECT_LE(std::fabs(connectors[0].longitude), 180.0);
    // A plain mean of 179.9999 and -179.9999 would be 0; the midpoint has to come out next to the
    // meridian.
    EXPECT_GT(std::fabs(connectors[0].longitude), 179.9999);
    // Edges are looked up through a link because their index in the built graph need not follow
    // the order of insertion.
    const std::uint32_t straight = n.stop_links().links[1].edge;
    const std::uint32_t first = n.coordinate_offsets()[straight];
    const std::uint32_t last = n.coordinate_offsets()[straight + 1] - 1;
    // Fractions 0 and 1 must give the stored end coordinates exactly, without interpolation error,
    // so the comparison has no tolerance.
    EXPECT_EQ(connectors[1].longitude, n.longitudes()[first] * 1e-7);
    EXPECT_EQ(connectors[2].longitude, n.longitudes()[last] * 1e-7);

    // The loop edge reports its first slot's access byte as forward.
    const std::uint32_t loop = 1 - straight;
    StreetAttributes attributes{std::vector<std::uint8_t>(4, 0), std::vector<std::uint8_t>(4, 0),
                                std::vector<std::uint8_t>(2, 5), std::vector<std::uint8_t>(2, 0),
                                std::vector<std::uint8_t>(2, 0), std::vector<std::uint16_t>(2, 0)};
    const std::uint32_t v = n.edge_from(EdgeIdx(loop)).value();
    // Both slots of the loop are in the list of the same vertex, next to the slot of the straight
    // edge. k advances on loop slots alone, so they get 10 and 11 in slot order and the expected
    // pair below tells the first from the second.
    for (std::uint32_t s = n.adjacency_offsets()[v], k = 0; s < n.adjacency_offsets()[v + 1]; ++s) {
        if (n.slot_edges()[s] == loop) attributes.adj_access[s] = static_cast<std::uint8_t>(10 + k++);
    }
    n.install_street_attributes(attributes);
    const auto rows = n.edge_layer();
    EXPECT_EQ(rows[loop].access, (std::pair<std::uint8_t, std::uint8_t>{10, 11}));
    EXPECT_EQ(rows[loop].highway, 5);
    // The length is the one given to the fixture, not one measured from the coordinates.
    EXPECT_EQ(rows[loop].length, 30.0);
    EXPECT_EQ(rows[loop].longitudes.size(), 3u);
}

}  // namespace
}  // namespace tarnio::graph
