/*
 * Packs a street graph's arrays into one block of little-endian bytes with a descriptor per array,
 * and unpacks such a block into owned parts. Encoding reads through a StreetArraysView, so parts
 * and a built graph share one path: the table of present kinds is walked in order, and push_kind
 * hands each array to a BlockWriter that pads, records and copies. Decoding finds the thirteen
 * core arrays by descriptor position and the optional ones by kind, then runs the content checks
 * on the assembled result. Both directions look at the stop flag during long copies and end by
 * throwing once it is raised.
 */
#include "runtime/artifact/street_section.h"

#include <algorithm>
#include <atomic>

#include "runtime/artifact/street_checks.h"
#include "streets/array_kinds.h"
#include "support/cancellation.h"

namespace tarnio::artifact {

// The view borrows: its spans and pointers refer into `p`, which must outlive it and keep its
// vectors unresized meanwhile. An absent optional becomes a null pointer, which encode_streets
// takes as the sign to leave that group's kinds out.
StreetArraysView StreetArraysView::of(const graph::StreetNetworkParts& p) {
    StreetArraysView v;
    v.adjacency_offsets = p.adjacency_offsets;
    v.slot_targets = p.slot_targets;
    v.slot_meters = p.slot_meters;
    v.slot_edges = p.slot_edges;
    v.edge_endpoints = p.edge_endpoints;
    v.edge_lengths = p.edge_lengths;
    v.coordinate_offsets = p.coordinate_offsets;
    v.longitudes = p.longitudes;
    v.latitudes = p.latitudes;
    v.cumulative_meters = p.cumulative_meters;
    v.index_boxes = p.index_boxes;
    v.index_payload = p.index_payload;
    v.index_level_starts = p.index_level_starts;
    v.links = p.links;
    v.attributes = p.attributes ? &*p.attributes : nullptr;
    v.car = p.car ? &*p.car : nullptr;
    v.elevations = p.elevations ? &*p.elevations : nullptr;
    v.vertex_count = p.vertex_count;
    return v;
}

// Equal arrays give an equal view whichever overload made it, so a built graph encodes to the same
// block as its parts would.
StreetArraysView StreetArraysView::of(const graph::StreetNetwork& g) {
    StreetArraysView v;
    v.adjacency_offsets = g.adjacency_offsets();
    v.slot_targets = g.slot_targets();
    v.slot_meters = g.slot_meters();
    v.slot_edges = g.slot_edges();
    v.edge_endpoints = g.edge_endpoints();
    v.edge_lengths = g.edge_lengths();
    v.coordinate_offsets = g.coordinate_offsets();
    v.longitudes = g.longitudes();
    v.latitudes = g.latitudes();
    v.cumulative_meters = g.cumulative_meters();
    v.index_boxes = g.index_boxes();
    v.index_payload = g.index_payload();
    v.index_level_starts = g.index_level_starts();
    v.links = g.stop_links().links;
    v.attributes = g.attributes() ? &*g.attributes() : nullptr;
    v.car = g.car() ? &*g.car() : nullptr;
    v.elevations = g.elevations() ? &*g.elevations() : nullptr;
    v.vertex_count = g.vertex_count();
    return v;
}

namespace {

class BlockWriter {
public:
    // Counted in elements, not bytes: between two looks at the stop flag, 1 MiB of bytes is
    // copied, or 8 MiB of doubles.
    static constexpr std::size_t PIECE_ELEMENTS = std::size_t{1} << 20;

    template <class T>
    void push(std::uint32_t kind, ElementType element, std::span<const T> values) {
        // The element type comes from the kind table and T from the view's field, so a
        // disagreement in width is caught here, before a descriptor with the wrong byte length is
        // recorded.
        require(element_size(element) == sizeof(T), "internal error: street array of the wrong element type");
        while (bytes_.size() % 8 != 0) bytes_.push_back(0);
        // Recorded after the padding and before the array's own bytes. With 12 bytes written,
        // padding brings the size to 16; three uint32 values then end at 28, and the next array
        // starts at 32. Nothing is padded after the last array, so a block may end off the 8-byte
        // grid.
        descriptors_.push_back({kind, element, values.size(), bytes_.size()});
        // Kept as an index, since the resize may move the buffer and leave an earlier pointer
        // dangling.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + values.size() * sizeof(T));
        // One array of a large graph takes a while to copy: a save or a
        // checksum stops between pieces of it once interrupted.
        const std::atomic<bool>* const stop = current_stop_flag();
        // 2,500,000 values go in pieces of 1,048,576, 1,048,576 and 402,848. An empty array skips
        // the loop but still has its descriptor, with a count of zero.
        for (std::size_t begin = 0; begin < values.size(); begin += PIECE_ELEMENTS) {
            stop_if_raised(stop);
            const std::size_t end = std::min(values.size(), begin + PIECE_ELEMENTS);
            for (std::size_t i = begin; i < end; ++i) codec::detail::store_le(values[i], bytes_.data() + at + i * sizeof(T));
        }
    }

    // Callable only on an rvalue because it empties the writer; it has to be the last use.
    std::pair<std::vector<ArrayDescriptor>, std::vector<std::uint8_t>> take() && {
        return {std::move(descriptors_), std::move(bytes_)};
    }

private:
    std::vector<ArrayDescriptor> descriptors_;
    std::vector<std::uint8_t> bytes_;
};

// Template deduction does not look through the conversion from vector to span, so push could not
// find T from a vector argument without this step.
template <class T>
std::span<const T> span_of(const std::vector<T>& values) {
    return values;
}

// The numbers are written into the descriptors and looked up again on decode, so a case and its
// decoding line must change together. Kinds 13 to 18 dereference `attributes`, 19 `elevations`,
// and 20 and 21 `car` without a null test: the caller passes such a kind only when its group is
// present.
void push_kind(BlockWriter& out, const graph::StreetArrayKind& kind, const StreetArraysView& g) {
    const std::uint32_t k = kind.kind;
    const ElementType e = kind.element;
    switch (k) {
        case 0: return out.push(k, e, g.adjacency_offsets);
        case 1: return out.push(k, e, g.slot_targets);
        case 2: return out.push(k, e, g.slot_meters);
        case 3: return out.push(k, e, g.slot_edges);
        case 4: return out.push(k, e, g.edge_endpoints);
        case 5: return out.push(k, e, g.edge_lengths);
        case 6: return out.push(k, e, g.coordinate_offsets);
        case 7: return out.push(k, e, g.longitudes);
        case 8: return out.push(k, e, g.latitudes);
        case 9: return out.push(k, e, g.cumulative_meters);
        case 10: return out.push(k, e, g.index_boxes);
        case 11: return out.push(k, e, g.index_payload);
        case 12: return out.push(k, e, g.index_level_starts);
        case 13: return out.push(k, e, span_of(g.attributes->adj_access));
        case 14: return out.push(k, e, span_of(g.attributes->adj_facility));
        case 15: return out.push(k, e, span_of(g.attributes->edge_highway));
        case 16: return out.push(k, e, span_of(g.attributes->edge_surface));
        case 17: return out.push(k, e, span_of(g.attributes->edge_smoothness));
        case 18: return out.push(k, e, span_of(g.attributes->edge_flags));
        case 19: return out.push(k, e, span_of(*g.elevations));
        case 20: return out.push(k, e, span_of(g.car->speeds));
        case 21: return out.push(k, e, span_of(g.car->junctions));
        default: unreachable("street array kind beyond the table");
    }
}

// A load stops between arrays once interrupted: the arrays of a large
// graph take a while to copy.
template <class T>
std::vector<T> typed_copy(std::span<const std::uint8_t> section, const ArrayDescriptor& d) {
    stop_if_requested();
    std::vector<T> values(d.count);
    // The offset counts from the start of the graph's block, so `section` has to begin there, and
    // `count` elements from the offset must already be known to fit.
    const std::uint8_t* in = section.data() + d.offset;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = codec::detail::load_le<T>(in + i * sizeof(T));
    return values;
}

// Returns a pointer into the caller's list, valid only as long as that list; if a kind occurs
// twice, the first one wins.
const ArrayDescriptor* first_of_kind(std::span<const ArrayDescriptor> descriptors, std::uint32_t kind) {
    for (const auto& d : descriptors)
        if (d.kind == kind) return &d;
    return nullptr;
}

}  // namespace

// The block holds neither the stop links nor the vertex count; decode_streets takes both from the
// meta, so a save has to store them there.
std::pair<std::vector<ArrayDescriptor>, std::vector<std::uint8_t>> encode_streets(const StreetArraysView& graph) {
    BlockWriter out;
    // A large graph's arrays take a while to copy: a save stops between
    // them once interrupted.
    for (const auto& kind : graph::street_arrays_with(graph.attributes != nullptr, graph.elevations != nullptr,
                                                      graph.car != nullptr)) {
        stop_if_requested();
        push_kind(out, kind, graph);
    }
    return std::move(out).take();
}

OptionalStreetArrays decode_optional_street_arrays(std::span<const std::uint8_t> section,
                                                   std::span<const ArrayDescriptor> descriptors) {
    const auto find = [&](std::uint32_t kind) { return first_of_kind(descriptors, kind); };
    OptionalStreetArrays out;
    const ArrayDescriptor* group[6];
    bool complete = true;
    // After the first missing kind the short circuit skips the remaining lookups and leaves those
    // slots of `group` unset, so they are read only when all six were found. Kind 13 lands in slot
    // 0 and kind 18 in slot 5.
    for (std::uint32_t k = 13; k <= 18; ++k) complete = complete && (group[k - 13] = find(k)) != nullptr;
    if (complete) {
        // Filled by position, so the struct's member order has to follow kinds 13 to 18; only the
        // last array has 16-bit elements.
        out.attributes = graph::StreetAttributes{
            typed_copy<std::uint8_t>(section, *group[0]), typed_copy<std::uint8_t>(section, *group[1]),
            typed_copy<std::uint8_t>(section, *group[2]), typed_copy<std::uint8_t>(section, *group[3]),
            typed_copy<std::uint8_t>(section, *group[4]), typed_copy<std::uint16_t>(section, *group[5])};
    }
    if (const auto* d = find(19)) out.elevations = typed_copy<float>(section, *d);
    const auto* speeds = find(20);
    const auto* junctions = find(21);
    // Speeds without junctions, or the reverse, leave `car` empty.
    if (speeds && junctions)
        out.car = graph::CarAttributes{typed_copy<float>(section, *speeds), typed_copy<std::uint8_t>(section, *junctions)};
    return out;
}

graph::StreetNetworkParts decode_streets(std::string_view path, StreetsMeta meta, std::span<const std::uint8_t> section,
                                         const std::vector<std::uint32_t>& expected_level_starts) {
    // Searched by kind because a position past the core arrays depends on which groups were saved.
    auto optional = decode_optional_street_arrays(section, meta.descriptors);
    const auto& d = meta.descriptors;
    graph::StreetNetworkParts parts;
    // Indexing by position holds only if the list starts with kinds 0 to 12 in order, which is why
    // the shape check has to come first.
    parts.adjacency_offsets = typed_copy<std::uint32_t>(section, d[0]);
    parts.slot_targets = typed_copy<std::uint32_t>(section, d[1]);
    parts.slot_meters = typed_copy<double>(section, d[2]);
    parts.slot_edges = typed_copy<std::uint32_t>(section, d[3]);
    parts.edge_endpoints = typed_copy<std::uint32_t>(section, d[4]);
    parts.edge_lengths = typed_copy<double>(section, d[5]);
    parts.coordinate_offsets = typed_copy<std::uint32_t>(section, d[6]);
    parts.longitudes = typed_copy<std::int32_t>(section, d[7]);
    parts.latitudes = typed_copy<std::int32_t>(section, d[8]);
    parts.cumulative_meters = typed_copy<float>(section, d[9]);
    parts.index_boxes = typed_copy<std::int32_t>(section, d[10]);
    parts.index_payload = typed_copy<std::uint32_t>(section, d[11]);
    parts.index_level_starts = typed_copy<std::uint32_t>(section, d[12]);
    // `d` still refers into `meta`, so just this member is moved out, not the whole meta.
    parts.links = std::move(meta.links);
    parts.attributes = std::move(optional.attributes);
    parts.car = std::move(optional.car);
    parts.elevations = std::move(optional.elevations);
    parts.vertex_count = meta.vertex_count;
    check_street_content(path, StreetArraysView::of(parts), expected_level_starts);
    return parts;
}

}  // namespace tarnio::artifact
