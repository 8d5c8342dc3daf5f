// A graph's exchange with the artifact layer: copy-out into owned parts,
// restoration from owned parts or from a memory-mapped artifact, and the
// late installation of the attribute group.
#include <cmath>
#include <limits>

#include "streets/network_assembly.h"

namespace tarnio::graph {
namespace {

[[noreturn]] void mapped_error() { throw StreetError(StreetErrorCode::MappedArray); }

// Both restore paths call this before building a network, so a bad group throws while nothing has
// been assembled. Absent groups are skipped.
void check_groups(const std::optional<StreetAttributes>& attributes, const std::optional<CarAttributes>& car,
                  const std::optional<std::vector<float>>& elevations, std::uint32_t edge_count,
                  std::size_t coordinate_count) {
    if (attributes) check_street_attributes(*attributes, edge_count);
    if (car) {
        // Car attributes are accepted only together with street attributes.
        if (!attributes) throw StreetError(StreetErrorCode::AttributeShape);
        check_car_attributes(*car, edge_count);
    }
    if (elevations) check_elevations(*elevations, coordinate_count);
}

// The index level starts must describe exactly the stored boxes.
void check_index_shape(std::uint64_t box_values, std::uint64_t payload_values,
                       const std::vector<std::uint32_t>& level_starts) {
    // A box takes four values and an index entry two payload values, so 10 payload values mean 5
    // entries.
    if (box_values % 4 != 0) mapped_error();
    // The entry count is narrowed to 32 bits on the next line; without this test a larger count
    // would wrap and could match the wrong level starts.
    if (payload_values / 2 > std::numeric_limits<std::uint32_t>::max()) mapped_error();
    if (level_starts != index::level_starts_for(static_cast<std::uint32_t>(payload_values / 2))) mapped_error();
    if (level_starts.back() != box_values / 4) mapped_error();
}

// Element size of each mapped kind: the f64 arrays (kinds 2 and 5) take 8
// bytes, every other kind 4.
constexpr std::array<std::uint64_t, MAPPED_ARRAY_KINDS> ELEMENT_SIZES{4, 4, 8, 4, 4, 8, 4, 4, 4, 4, 4, 4};

// Makes a view without copying. It does no checks itself: check_descriptor must already have
// accepted the descriptor with the size of T, and the bytes must outlive the column.
template <class T>
Column<T> mapped_column(std::span<const std::byte> bytes, const ArrayDescriptor& d) {
    const auto* first = reinterpret_cast<const T*>(bytes.data() + d.byte_offset);
    return Column<T>::view_of(std::span<const T>(first, d.count));
}

// Throws unless the array lies wholly inside the mapping and is aligned for its element. With
// count 3, size 8 and offset 16 the length is 24, so the mapping must hold at least 40 bytes.
void check_descriptor(std::span<const std::byte> bytes, const ArrayDescriptor& d, std::uint64_t size) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    // Dividing first keeps the product on the next line from overflowing to a small length that
    // would pass the bounds test.
    if (d.count > MAX / size) mapped_error();
    const std::uint64_t length = d.count * size;
    // The first half guards the addition in the second, which could otherwise wrap round and look
    // in range.
    if (d.byte_offset > MAX - length || d.byte_offset + length > bytes.size()) mapped_error();
    // Alignment is tested on the real address, since an aligned offset is not enough if the
    // mapping's base is not aligned too.
    const auto address = reinterpret_cast<std::uintptr_t>(bytes.data()) + d.byte_offset;
    if (address % size != 0) mapped_error();
}

}  // namespace

// Every array is copied, so the parts stay usable after the network, and any mapping behind its
// columns, is gone.
StreetNetworkParts StreetNetwork::to_parts() const {
    StreetNetworkParts parts;
    parts.adjacency_offsets = adjacency_offsets_.to_vector();
    parts.slot_targets = slot_targets_.to_vector();
    parts.slot_meters = slot_meters_.to_vector();
    parts.slot_edges = slot_edges_.to_vector();
    parts.edge_endpoints = edge_endpoints_.to_vector();
    parts.edge_lengths = edge_lengths_.to_vector();
    parts.coordinate_offsets = coordinate_offsets_.to_vector();
    parts.longitudes = longitudes_.to_vector();
    parts.latitudes = latitudes_.to_vector();
    parts.cumulative_meters = cumulative_meters_.to_vector();
    parts.index_boxes = index_boxes_.to_vector();
    parts.index_payload = index_payload_.to_vector();
    parts.index_level_starts = index_level_starts_;
    parts.links = stop_links_.links;
    parts.attributes = attributes_;
    parts.car = car_;
    parts.elevations = elevations_;
    parts.vertex_count = vertex_count();
    return parts;
}

StreetNetwork StreetNetwork::from_parts(StreetNetworkParts parts) {
    // The checks read the sizes while the vectors are still full; the moves below take their
    // contents, so this must stay ahead of them. Edge lengths give the edge count and longitudes
    // the coordinate count.
    check_groups(parts.attributes, parts.car, parts.elevations, static_cast<std::uint32_t>(parts.edge_lengths.size()),
                 parts.longitudes.size());
    check_index_shape(parts.index_boxes.size(), parts.index_payload.size(), parts.index_level_starts);
    using A = NetworkAssembly;
    StreetNetwork network = A::empty();
    A::adjacency_offsets(network) = Column(std::move(parts.adjacency_offsets));
    A::slot_targets(network) = Column(std::move(parts.slot_targets));
    A::slot_meters(network) = Column(std::move(parts.slot_meters));
    A::slot_edges(network) = Column(std::move(parts.slot_edges));
    A::edge_endpoints(network) = Column(std::move(parts.edge_endpoints));
    A::edge_lengths(network) = Column(std::move(parts.edge_lengths));
    A::coordinate_offsets(network) = Column(std::move(parts.coordinate_offsets));
    A::longitudes(network) = Column(std::move(parts.longitudes));
    A::latitudes(network) = Column(std::move(parts.latitudes));
    A::cumulative_meters(network) = Column(std::move(parts.cumulative_meters));
    A::index_boxes(network) = Column(std::move(parts.index_boxes));
    A::index_payload(network) = Column(std::move(parts.index_payload));
    A::index_level_starts(network) = std::move(parts.index_level_starts);
    A::attributes(network) = std::move(parts.attributes);
    A::car(network) = std::move(parts.car);
    A::elevations(network) = std::move(parts.elevations);
    A::set_links(network, std::move(parts.links));
    return network;
}

StreetNetwork StreetNetwork::from_mapped(MappedParts parts) {
    const std::span<const std::byte> bytes = parts.backing->bytes();
    const auto& d = parts.arrays;
    if (d[10].count % 4 != 0) mapped_error();
    // All descriptors are checked before the first view is made, so no column is ever formed over
    // an unchecked range.
    for (std::size_t kind = 0; kind < MAPPED_ARRAY_KINDS; ++kind) check_descriptor(bytes, d[kind], ELEMENT_SIZES[kind]);
    // Level starts are computed from the payload count instead of being viewed in the mapping, so
    // the network owns them as a vector.
    std::vector<std::uint32_t> level_starts = index::level_starts_for(static_cast<std::uint32_t>(d[11].count / 2));
    // The last level start is the total number of boxes, which ties the box array's length to the
    // payload's.
    if (d[11].count / 2 > std::numeric_limits<std::uint32_t>::max() || level_starts.back() != d[10].count / 4)
        mapped_error();
    check_groups(parts.attributes, parts.car, parts.elevations, static_cast<std::uint32_t>(d[5].count), d[7].count);

    using A = NetworkAssembly;
    StreetNetwork network = A::empty();
    // The element type given for each kind must agree with ELEMENT_SIZES, because the range and
    // alignment checks used those sizes: double for kinds 2 and 5, a four-byte type for the
    // others.
    A::adjacency_offsets(network) = mapped_column<std::uint32_t>(bytes, d[0]);
    A::slot_targets(network) = mapped_column<std::uint32_t>(bytes, d[1]);
    A::slot_meters(network) = mapped_column<double>(bytes, d[2]);
    A::slot_edges(network) = mapped_column<std::uint32_t>(bytes, d[3]);
    A::edge_endpoints(network) = mapped_column<std::uint32_t>(bytes, d[4]);
    A::edge_lengths(network) = mapped_column<double>(bytes, d[5]);
    A::coordinate_offsets(network) = mapped_column<std::uint32_t>(bytes, d[6]);
    A::longitudes(network) = mapped_column<std::int32_t>(bytes, d[7]);
    A::latitudes(network) = mapped_column<std::int32_t>(bytes, d[8]);
    A::cumulative_meters(network) = mapped_column<float>(bytes, d[9]);
    A::index_boxes(network) = mapped_column<std::int32_t>(bytes, d[10]);
    A::index_payload(network) = mapped_column<std::uint32_t>(bytes, d[11]);
    A::index_level_starts(network) = std::move(level_starts);
    // The columns above point into the backing's bytes, so the network takes it over; if it were
    // released with the parts, the views would dangle.
    A::backing(network) = std::move(parts.backing);
    A::attributes(network) = std::move(parts.attributes);
    A::car(network) = std::move(parts.car);
    A::elevations(network) = std::move(parts.elevations);
    A::set_links(network, std::move(parts.links));
    return network;
}

// Attributes are checked before the assignment, so a rejected group leaves the installed one
// untouched. Each edge has two endpoints, so 10 stored endpoints mean 5 edges.
void StreetNetwork::install_street_attributes(StreetAttributes attributes) {
    check_street_attributes(attributes, static_cast<std::uint32_t>(edge_endpoints().size() / 2));
    attributes_ = std::move(attributes);
}

}  // namespace tarnio::graph
