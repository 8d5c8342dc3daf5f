/*
 * Decides whether the stored street graphs can be used, and throws the corruption error with a
 * short reason when they cannot. validate_street_shape comes first and works from descriptors and
 * link records alone, returning where the arrays end and which index levels to expect.
 * check_street_content then reads the array values, in an order where each step proves the indexes
 * the next one follows. The last functions work on built graphs and compare them with the walking
 * hierarchy and the elevation metadata. The helpers at the top only answer yes or no, and the
 * public functions choose the reason.
 */
#include "runtime/artifact/street_checks.h"

#include <cmath>
#include <limits>

#include "ch/fingerprint.h"
#include "runtime/artifact/container.h"
#include "streets/array_kinds.h"
#include "streets/street_error.h"

namespace tarnio::artifact {
namespace {

// Limits to test against before adding or multiplying, since unsigned arithmetic wraps without any
// sign.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// One optional array kind, with the element type it must have and the core count its length must
// equal.
struct OptionalEntry {
    std::uint32_t kind;
    ElementType element;
    // The enumerators' order is used as an index into the counts array in validate_street_shape,
    // so both must change together.
    enum class Count { Slots, Edges, Coordinates } count;
};

// Rows must stay in rising order of kind, because descriptor_table_fits goes through them once and
// never steps back.
constexpr OptionalEntry OPTIONAL_TABLE[] = {
    {13, ElementType::U8, OptionalEntry::Count::Slots},        {14, ElementType::U8, OptionalEntry::Count::Slots},
    {15, ElementType::U8, OptionalEntry::Count::Edges},        {16, ElementType::U8, OptionalEntry::Count::Edges},
    {17, ElementType::U8, OptionalEntry::Count::Edges},        {18, ElementType::U16, OptionalEntry::Count::Edges},
    {19, ElementType::F32, OptionalEntry::Count::Coordinates}, {20, ElementType::F32, OptionalEntry::Count::Slots},
    {21, ElementType::U8, OptionalEntry::Count::Slots},
};

bool descriptor_table_fits(std::span<const ArrayDescriptor> d) {
    if (d.size() < graph::CORE_ARRAY_KINDS) return false;
    const auto& table = graph::street_array_table();
    for (std::size_t i = 0; i < graph::CORE_ARRAY_KINDS; ++i)
        if (d[i].kind != table[i].kind || d[i].element != table[i].element) return false;
    // Optional kinds may be left out but must come in table order without repeats. The position
    // only moves forward, so a late or repeated kind runs off the end and fails: 19 then 20
    // passes, 20 then 19 does not.
    std::size_t next = 0;
    for (std::size_t i = graph::CORE_ARRAY_KINDS; i < d.size(); ++i) {
        while (next < std::size(OPTIONAL_TABLE) && OPTIONAL_TABLE[next].kind != d[i].kind) ++next;
        if (next == std::size(OPTIONAL_TABLE) || OPTIONAL_TABLE[next].element != d[i].element) return false;
        ++next;
    }
    return true;
}

// Accepts only arrays laid end to end, each starting at the next multiple of 8. From start 0, five
// U16 elements end at 10, so the next offset must be 16. The end handed back is that of the last
// array without padding, and has meaning only when the result is true.
bool bounds_fit(std::span<const ArrayDescriptor> d, std::uint64_t start, std::uint64_t section_length,
                std::uint64_t& end) {
    std::uint64_t cursor = start;
    for (const auto& descriptor : d) {
        const std::uint64_t size = element_size(descriptor.element);
        // Tested by division, because the product itself could wrap: 2^61 elements of 8 bytes
        // would come out as 0 bytes.
        if (descriptor.count > U64_MAX / size) return false;
        const std::uint64_t bytes = descriptor.count * size;
        if (descriptor.offset > U64_MAX - bytes) return false;
        end = descriptor.offset + bytes;
        // Demanding the exact cursor position rules out both gaps and overlaps between arrays.
        if (end > section_length || descriptor.offset != cursor) return false;
        // Leaves room for the 7 that the rounding below adds.
        if (end > U64_MAX - 7) return false;
        cursor = (end + 7) / 8 * 8;
    }
    return true;
}

// Descriptors are addressed by position, which holds only after descriptor_table_fits has passed.
// Every edge takes two slots, and a line of n points has n - 1 pieces, so the index holds c - e
// items. With 3 edges and 10 coordinates there are 6 slots and 7 items, d[11] counts 14, the
// levels are 0, 7, 8 and d[10] counts 32.
bool counts_consistent(std::span<const ArrayDescriptor> d, std::uint32_t vertex_count,
                       const std::vector<std::uint32_t>& levels) {
    const std::uint64_t a = d[1].count;
    const std::uint64_t e = d[5].count;
    const std::uint64_t c = d[7].count;
    // The limit on e is tested before e is doubled, and e <= c before the subtraction, so neither
    // result can wrap into a match.
    return d[0].count == std::uint64_t{vertex_count} + 1 && d[2].count == a && d[3].count == a &&
           e < (std::uint64_t{1} << 63) && a == 2 * e && d[4].count == a && d[6].count == e + 1 &&
           d[8].count == c && d[9].count == c && d[11].count % 2 == 0 && e <= c && d[11].count / 2 == c - e &&
           d[12].count == levels.size() && d[10].count / 4 == levels.back() && d[10].count % 4 == 0;
}

// A NaN fraction fails both comparisons. The connector needs the finite test as well, because
// infinity is not below zero. Endpoints are only checked for range here; links_match_edges
// compares them with the edge.
bool link_fits(const graph::StoredLink& link, std::uint64_t edges, std::uint32_t stops, std::uint32_t vertices) {
    return link.edge < edges && link.stop.value() < stops && link.fraction >= 0.0 && link.fraction <= 1.0 &&
           std::isfinite(link.connector) && link.connector >= 0.0 && link.from < vertices && link.to < vertices;
}

template <class T>
bool finite_non_negative(std::span<const T> values) {
    for (const T v : values)
        if (!std::isfinite(v) || v < T{0}) return false;
    return true;
}

// Edge lengths as a build accepts them: finite, not negative and no longer
// than the longest edge a graph holds (the slots repeat them exactly).
bool buildable_edge_lengths(std::span<const double> lengths) {
    if (!finite_non_negative(lengths)) return false;
    for (const double v : lengths)
        if (v > graph::MAX_EDGE_METERS) return false;
    return true;
}

// The offsets must run from 0 to total and rise by at least least_step. With a step of 2 and a
// total of 5, the list 0, 2, 5 passes and 0, 1, 5 fails. Adjacency uses 0, as a vertex may have no
// slots; coordinates use 2, as a line needs two points.
bool offsets_fit(std::span<const std::uint32_t> offsets, std::uint64_t total, std::uint32_t least_step) {
    if (offsets.empty() || offsets.front() != 0 || offsets.back() != total || total > U32_MAX) return false;
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1] || offsets[i] - offsets[i - 1] < least_step) return false;
    return true;
}

// Afterwards every slot's edge and every endpoint can be used as an index, which
// adjacency_rows_fit does without further tests.
bool references_fit(const StreetArraysView& g) {
    const std::uint64_t v = g.vertex_count;
    const std::uint64_t e = g.edge_lengths.size();
    for (const auto t : g.slot_targets)
        if (t >= v) return false;
    for (const auto s : g.slot_edges)
        if (s >= e) return false;
    for (const auto p : g.edge_endpoints)
        if (p >= v) return false;
    return true;
}

// Each edge must appear exactly once from each of its ends. An edge from 2 to 7 needs a slot in
// row 2 leading to 7, which sets bit 1, and one in row 7 leading to 2, which sets bit 2. The final
// value must be 3.
bool adjacency_rows_fit(const StreetArraysView& g) {
    const std::size_t edges = g.edge_lengths.size();
    std::vector<std::uint8_t> marks(edges, 0);  // bit 1 forward, bit 2 reverse
    for (std::uint32_t v = 0; v + 1 < g.adjacency_offsets.size(); ++v) {
        for (std::uint32_t s = g.adjacency_offsets[v]; s < g.adjacency_offsets[v + 1]; ++s) {
            const std::uint32_t e = g.slot_edges[s];
            const std::uint32_t a = g.edge_endpoints[std::size_t{e} * 2];
            const std::uint32_t b = g.edge_endpoints[std::size_t{e} * 2 + 1];
            const std::uint32_t t = g.slot_targets[s];
            const bool forward = v == a && t == b;
            const bool reverse = v == b && t == a;
            if (!forward && !reverse) return false;
            // The lengths must be exactly equal, with no tolerance, and a NaN on either side
            // fails.
            if (!(g.slot_meters[s] == g.edge_lengths[e])) return false;
            if (forward && (marks[e] & 1) == 0) {
                marks[e] |= 1;
            } else if (reverse && (marks[e] & 2) == 0) {
                marks[e] |= 2;
            } else {
                return false;
            }
        }
    }
    for (const auto m : marks)
        if (m != 3) return false;
    return true;
}

// Each payload is an edge and the coordinate j where one of its pieces starts, so j + 1 must
// belong to the same edge. Offsets 10 and 14 allow j from 10 to 12. The marks refuse repeats, and
// as counts_consistent fixed the number of pairs at the number of pieces, every piece is covered
// exactly once.
bool index_payloads_fit(const StreetArraysView& g) {
    const auto& o = g.coordinate_offsets;
    const std::uint64_t edges = g.edge_lengths.size();
    std::vector<bool> marks(g.longitudes.size(), false);
    for (std::size_t i = 0; i + 1 < g.index_payload.size(); i += 2) {
        const std::uint32_t edge = g.index_payload[i];
        const std::uint64_t j = g.index_payload[i + 1];
        if (edge >= edges || o[edge] > j || j + 1 >= o[edge + 1] || marks[j]) return false;
        marks[j] = true;
    }
    return true;
}

// Uses link.edge as an index without a test, which relies on link_fits having passed for each
// link.
bool links_match_edges(const StreetArraysView& g) {
    for (const auto& link : g.links) {
        if (link.from != g.edge_endpoints[std::size_t{link.edge} * 2] ||
            link.to != g.edge_endpoints[std::size_t{link.edge} * 2 + 1])
            return false;
    }
    return true;
}

}  // namespace

// Gives the running start of each index level, where a level has one entry for every 16 of the
// level below, rounded up, until one is left. For 100 items the levels hold 100, 7 and 1, so the
// result is 0, 100, 107, 108. The caller must keep items within 32 bits.
std::vector<std::uint32_t> expected_level_starts(std::uint64_t items) {
    if (items == 0) return {0, 0};
    if (items == 1) return {0, 1};
    std::vector<std::uint32_t> starts{0, static_cast<std::uint32_t>(items)};
    std::uint64_t size = items;
    while (size > 1) {
        size = (size + 15) / 16;
        starts.push_back(static_cast<std::uint32_t>(starts.back() + size));
    }
    return starts;
}

// The order of the tests matters: the table shape makes fixed positions meaningful, the bounds
// come next, and only then are counts compared. No array contents are needed.
StreetShape validate_street_shape(std::string_view path, const StreetsMeta& meta, std::uint64_t start,
                                  std::uint64_t section_length, std::uint32_t stop_count) {
    const auto& d = meta.descriptors;
    if (!descriptor_table_fits(d)) throw corrupted(path, "street descriptor table shape");
    StreetShape shape;
    if (!bounds_fit(d, start, section_length, shape.end)) throw corrupted(path, "street array bounds");
    // Index items beyond u32 cannot be a consistent graph; keep the level
    // computation from wrapping before the consistency check says so.
    const std::uint64_t items = d[11].count / 2;
    if (items > U32_MAX) throw corrupted(path, "street array consistency");
    shape.level_starts = expected_level_starts(items);
    if (!counts_consistent(d, meta.vertex_count, shape.level_starts)) throw corrupted(path, "street array consistency");
    int attribute_kinds = 0;
    int car_kinds = 0;
    for (std::size_t i = graph::CORE_ARRAY_KINDS; i < d.size(); ++i) {
        // Kinds cannot repeat after the table check, so a count of 6 means that all of 13 to 18
        // are there. They come together or not at all. Kinds 20 and 21 come as a pair and only
        // along with those six, while 19 may stand alone.
        attribute_kinds += d[i].kind >= 13 && d[i].kind <= 18;
        car_kinds += d[i].kind == 20 || d[i].kind == 21;
    }
    if (attribute_kinds != 0 && attribute_kinds != 6) throw corrupted(path, "street attribute group");
    if (!(car_kinds == 0 || (car_kinds == 2 && attribute_kinds == 6))) throw corrupted(path, "street car group");
    const std::uint64_t counts[] = {d[1].count, d[5].count, d[7].count};
    for (std::size_t i = graph::CORE_ARRAY_KINDS; i < d.size(); ++i) {
        for (const auto& entry : OPTIONAL_TABLE) {
            if (entry.kind == d[i].kind && d[i].count != counts[static_cast<int>(entry.count)])
                throw corrupted(path, "street array consistency");
        }
    }
    for (const auto& link : meta.links)
        if (!link_fits(link, d[5].count, stop_count, meta.vertex_count)) throw corrupted(path, "street link records");
    return shape;
}

// The second block may begin right at the walking end or at the next multiple of 8: after an end
// of 20, both 20 and 24 pass. Without a second block the walking arrays must fill the section to
// its last byte.
void check_block_boundary(std::string_view path, std::uint64_t walking_end, bool multimodal_present,
                          std::uint64_t multimodal_start, std::uint64_t section_length) {
    const bool ok = multimodal_present
                        ? (walking_end == multimodal_start || (walking_end + 7) / 8 * 8 == multimodal_start)
                        : walking_end == section_length;
    if (!ok) throw corrupted(path, "street array bounds");
}

void check_street_content(std::string_view path, const StreetArraysView& g,
                          std::span<const std::uint32_t> expected_level_starts) {
    if (!offsets_fit(g.adjacency_offsets, g.slot_targets.size(), 0)) throw corrupted(path, "street adjacency offsets");
    if (!offsets_fit(g.coordinate_offsets, g.longitudes.size(), 2)) throw corrupted(path, "street coordinate offsets");
    if (!references_fit(g)) throw corrupted(path, "street graph references");
    if (!adjacency_rows_fit(g)) throw corrupted(path, "street adjacency rows");
    if (!finite_non_negative(g.slot_meters) || !buildable_edge_lengths(g.edge_lengths) ||
        !finite_non_negative(g.cumulative_meters))
        throw corrupted(path, "street costs");
    // This form of std::equal takes both ends, so lists of different length compare as unequal.
    if (!std::equal(g.index_level_starts.begin(), g.index_level_starts.end(), expected_level_starts.begin(),
                    expected_level_starts.end()))
        throw corrupted(path, "street index shape");
    // Depends on the coordinate offsets having passed above, since they are used here to find each
    // edge's points.
    if (!index_payloads_fit(g)) throw corrupted(path, "street index payloads");
    if (!links_match_edges(g)) throw corrupted(path, "street link records");
}

void validate_walking_hierarchy(std::string_view path, const Artifact& record, const graph::StreetNetwork* walking) {
    if (!record.walking_hierarchy) return;
    const auto& h = *record.walking_hierarchy;
    // A hierarchy without a walking graph has nothing to describe and is refused, while a missing
    // hierarchy has already passed.
    if (walking == nullptr) throw corrupted(path, "walking hierarchy shape");
    // The cast could turn a size of 2^32 + 5 into 5 and match a graph of 5 vertices, so the full
    // size is tested as well.
    if (static_cast<std::uint32_t>(h.rank.size()) != walking->vertex_count() || h.rank.size() > U32_MAX ||
        !h.is_consistent())
        throw corrupted(path, "walking hierarchy shape");
    // Computed afresh from the loaded graph's offsets, targets and lengths, so a hierarchy built
    // for other lengths on the same streets is refused too.
    if (ch::graph_fingerprint(walking->adjacency_offsets(), walking->slot_targets(),
                                      walking->slot_meters()) != h.graph_fingerprint)
        throw corrupted(path, "walking hierarchy shape");
}

// Metadata and elevations must be both present or both absent. A result from check_elevation_meta
// that tests true counts as a failure. The caller passes the reason, so the error can say which
// graph was meant.
void check_elevation_pairing(std::string_view path, const graph::StreetNetwork& graph, const StreetsMeta& meta,
                             std::string_view reason) {
    if (meta.elevation.has_value() != graph.elevations().has_value()) throw corrupted(path, reason);
    if (meta.elevation && streets::check_elevation_meta(*meta.elevation, graph.edge_count()))
        throw corrupted(path, reason);
}

void check_multimodal_elevation(std::string_view path, const graph::StreetNetwork& graph, const StreetsMeta& meta) {
    check_elevation_pairing(path, graph, meta, "multimodal elevation metadata");
}

graph::StreetNetwork adopt_multimodal(std::string_view path, graph::StreetNetworkParts parts, const StreetsMeta& meta) {
    // Held in an optional so that it can be declared before the try block and filled inside it.
    std::optional<graph::StreetNetwork> graph;
    try {
        graph = graph::StreetNetwork::from_parts(std::move(parts));
    } catch (const graph::StreetError&) {
        throw corrupted(path, "multimodal street attributes");
    }
    check_multimodal_elevation(path, *graph, meta);
    return std::move(*graph);
}

}  // namespace tarnio::artifact
