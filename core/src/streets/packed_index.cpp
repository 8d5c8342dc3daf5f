/*
 * Builds and searches a packed tree of segment boxes. Building turns each segment into an Item
 * keyed by its midpoint, sorts the items so that near ones tend to share a parent, writes them as
 * leaves and then appends parents over runs of up to NODE_CHILDREN nodes until one root is left.
 * No child pointers are stored: a query works out the children of a node from level_starts, so
 * building and searching must agree on that layout. Queries keep their stack and hits in the
 * caller's scratch and sort the hits, which hides the order of the traversal.
 */
#include "streets/packed_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include "streets/hilbert.h"
#include "streets/metric.h"
#include "support/cancellation.h"

namespace tarnio::index {
namespace {

struct Item {
    std::uint64_t key;
    std::uint32_t edge;
    std::uint32_t segment;
    Box box;
};

GridBounds bounds_of(std::span<const std::int32_t> longitudes, std::span<const std::int32_t> latitudes) {
    GridBounds bounds;
    // With no coordinates minmax_element returns end iterators, which must not be dereferenced.
    if (longitudes.empty()) return bounds;
    const auto [lon_lo, lon_hi] = std::minmax_element(longitudes.begin(), longitudes.end());
    const auto [lat_lo, lat_hi] = std::minmax_element(latitudes.begin(), latitudes.end());
    bounds.min_longitude = *lon_lo;
    bounds.max_longitude = *lon_hi;
    bounds.min_latitude = *lat_lo;
    bounds.max_latitude = *lat_hi;
    return bounds;
}

// A segment across the antimeridian runs the short way through +-180
// degrees, outside the box of its two stored longitudes: its box spans
// every longitude, so a query on either side of the antimeridian meets it
// (the foot of the point then measures it the short way).
bool crosses(std::int32_t lon_a, std::int32_t lon_b) { return geo::crosses_antimeridian(lon_a / 1e7, lon_b / 1e7); }

Box every_longitude(const Box& box) {
    // With the limits of the type as longitudes, both longitude tests in meets hold for any query,
    // and only the latitudes still decide.
    return Box{std::numeric_limits<std::int32_t>::min(), box[1], std::numeric_limits<std::int32_t>::max(), box[3]};
}

// Ties on the key fall to edge and segment, so the leaf order doesn't depend on how std::sort
// treats equal keys.
bool item_before(const Item& x, const Item& y) {
    if (x.key != y.key) return x.key < y.key;
    if (x.edge != y.edge) return x.edge < y.edge;
    return x.segment < y.segment;
}

// Millions of segments take most of a second to sort: the items are split
// around the middle of an evenly spaced sample, one pass each, until a part
// is small, and the parts sorted one by one, the stop flag looked at
// between steps of a tenth of that. The order is total (no two items share
// an edge and a segment), so it is the order of one sort. A split that
// leaves most items on one side sorts its part whole instead.
constexpr std::size_t SORT_PART = std::size_t{1} << 20;
constexpr std::size_t SAMPLE = 31;

void sort_items(std::span<Item> items, const std::atomic<bool>* stop) {
    stop_if_raised(stop);
    const std::size_t count = items.size();
    if (count > SORT_PART) {
        std::array<Item, SAMPLE> sample;
        // Takes the middle of each of 31 equal stretches: for 2,000,000 items the first index is
        // 32,258 and the last 1,967,741, so it stays below count.
        for (std::size_t k = 0; k < SAMPLE; ++k) sample[k] = items[(2 * k + 1) * count / (2 * SAMPLE)];
        const auto middle_of_sample = sample.begin() + SAMPLE / 2;
        std::nth_element(sample.begin(), middle_of_sample, sample.end(), item_before);
        const Item pivot = *middle_of_sample;
        // The pivot is not before itself, so it lands in the upper part.
        const auto split = std::partition(items.begin(), items.end(),
                                          [&pivot](const Item& item) { return item_before(item, pivot); });
        const auto below = static_cast<std::size_t>(split - items.begin());
        // Each side must hold at least an eighth, 200,000 of 1,600,000 items, so parts shrink
        // steadily and the recursion stays shallow.
        if (std::min(below, count - below) >= count / 8) {
            sort_items(items.first(below), stop);
            // Nothing in the lower part sorts after anything in the upper one, so sorting each in
            // place needs no merge.
            sort_items(items.subspan(below), stop);
            return;
        }
    }
    std::sort(items.begin(), items.end(), item_before);
}

std::vector<Item> segment_items(std::span<const std::uint32_t> offsets, std::span<const std::int32_t> longitudes,
                                std::span<const std::int32_t> latitudes, const std::atomic<bool>* stop) {
    const GridBounds bounds = bounds_of(longitudes, latitudes);
    std::vector<Item> items;
    // An edge of n coordinates has n - 1 segments: offsets {0, 3, 5} give 5 - 2 = 3. The count is
    // exact as long as each edge has at least one coordinate.
    items.reserve(offsets.empty() ? 0 : offsets.back() - (offsets.size() - 1));
    for (std::uint32_t edge = 0; edge + 1 < offsets.size(); ++edge) {
        stop_if_raised(stop);
        // Stops one short of the edge's end, so the last coordinate of one edge is never joined to
        // the first of the next.
        for (std::uint32_t a = offsets[edge]; a + 1 < offsets[edge + 1]; ++a) {
            // Summed in 64 bits: two longitudes near 180 degrees add up to about 3.6e9, beyond a
            // 32-bit integer.
            const std::int64_t mid_lon = (std::int64_t{longitudes[a]} + longitudes[a + 1]) / 2;
            const std::int64_t mid_lat = (std::int64_t{latitudes[a]} + latitudes[a + 1]) / 2;
            const Box box{std::min(longitudes[a], longitudes[a + 1]), std::min(latitudes[a], latitudes[a + 1]),
                          std::max(longitudes[a], longitudes[a + 1]), std::max(latitudes[a], latitudes[a + 1])};
            items.push_back(Item{bounds.key_of(mid_lon, mid_lat), edge, a,
                                 crosses(longitudes[a], longitudes[a + 1]) ? every_longitude(box) : box});
        }
    }
    sort_items(items, stop);
    return items;
}

void append_box(std::vector<std::int32_t>& boxes, const Box& box) { boxes.insert(boxes.end(), box.begin(), box.end()); }

Box union_of(std::span<const std::int32_t> boxes, std::uint32_t first, std::uint32_t end) {
    // Starts inside out, so the first node merged replaces all four values.
    Box box{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
            std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    for (std::uint32_t node = first; node < end; ++node) {
        const std::int32_t* b = &boxes[std::size_t{node} * 4];
        box[0] = std::min(box[0], b[0]);
        box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]);
        box[3] = std::max(box[3], b[3]);
    }
    return box;
}

// Bounds are inclusive, so boxes that only touch meet, and the flat box of a due north segment can
// still be found.
bool meets(const std::int32_t* node, const Box& query) {
    return query[2] >= node[0] && node[2] >= query[0] && query[3] >= node[1] && node[3] >= query[1];
}

}  // namespace

// For 40 leaves the result is {0, 40, 43, 44}: 40 leaves, 3 parents, 1 root. One leaf gives {0, 1}
// and is its own root; none gives {0, 0}.
std::vector<std::uint32_t> level_starts_for(std::uint32_t leaves) {
    std::vector<std::uint32_t> starts{0};
    // Kept in 64 bits so that the rounding up and the running sum can't wrap on the way.
    std::uint64_t b = leaves;
    std::uint64_t c = leaves;
    while (c > 1) {
        starts.push_back(static_cast<std::uint32_t>(b));
        c = (c + NODE_CHILDREN - 1) / NODE_CHILDREN;
        b += c;
    }
    starts.push_back(static_cast<std::uint32_t>(b));
    return starts;
}

PackedIndex build_index(std::span<const std::uint32_t> coordinate_offsets, std::span<const std::int32_t> longitudes,
                        std::span<const std::int32_t> latitudes) {
    // Stoppable throughout: a city's millions of segments take a second.
    const std::atomic<bool>* const stop = current_stop_flag();
    const std::vector<Item> items = segment_items(coordinate_offsets, longitudes, latitudes, stop);
    PackedIndex index;
    index.level_starts = level_starts_for(static_cast<std::uint32_t>(items.size()));
    index.boxes.reserve(std::size_t{index.level_starts.back()} * 4);
    index.payload.reserve(items.size() * 2);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % SORT_PART == 0) stop_if_raised(stop);
        const Item& item = items[i];
        append_box(index.boxes, item.box);
        index.payload.push_back(item.edge);
        index.payload.push_back(item.segment);
    }
    // The last entry is the node count, not a level, hence the `level + 1`. With {0, 40, 43, 44},
    // level 1 covers leaves 0-15, 16-31 and 32-39.
    for (std::size_t level = 1; level + 1 < index.level_starts.size(); ++level) {
        stop_if_raised(stop);
        const std::uint32_t below_start = index.level_starts[level - 1];
        const std::uint32_t below_end = index.level_starts[level];
        for (std::uint32_t first = below_start; first < below_end; first += NODE_CHILDREN) {
            const std::uint32_t end = std::min(below_end, first + NODE_CHILDREN);
            // union_of returns its box by value before the append, so growth of the vector can't
            // disturb the span it read.
            append_box(index.boxes, union_of(index.boxes, first, end));
        }
    }
    return index;
}

namespace {

// Appends every leaf whose box meets the query box to scratch.hits.
void collect_hits(std::span<const std::int32_t> boxes, std::span<const std::uint32_t> payload,
                  std::span<const std::uint32_t> level_starts, const Box& query, QueryScratch& scratch) {
    // Only the stack is cleared; hits are kept so that several query boxes can add to one list.
    scratch.stack.clear();
    // An empty index has no root, and node_count - 1 below would wrap around.
    if (payload.empty()) return;
    const auto node_count = static_cast<std::uint32_t>(boxes.size() / 4);
    // The root is the last node, and its level is two below the size of level_starts: node 43 at
    // level 2 for {0, 40, 43, 44}.
    scratch.stack.emplace_back(node_count - 1, static_cast<std::uint32_t>(level_starts.size() - 2));
    while (!scratch.stack.empty()) {
        const auto [node, level] = scratch.stack.back();
        scratch.stack.pop_back();
        // A parent's box encloses its children's, so a miss here rules out the whole subtree.
        if (!meets(&boxes[std::size_t{node} * 4], query)) continue;
        if (level == 0) {
            scratch.hits.push_back(IndexHit{payload[std::size_t{node} * 2], payload[std::size_t{node} * 2 + 1]});
            continue;
        }
        // Inverts the packing in build_index: with {0, 40, 43, 44}, node 42 at level 1 starts at
        // (42 - 40) * 16 + 0 = 32, and the level's end cuts its children off at 40.
        const std::uint32_t first = (node - level_starts[level]) * NODE_CHILDREN + level_starts[level - 1];
        const std::uint32_t end = std::min(first + NODE_CHILDREN, level_starts[level]);
        for (std::uint32_t child = first; child < end; ++child) scratch.stack.emplace_back(child, level - 1);
    }
}

}  // namespace

void query_packed_index(std::span<const std::int32_t> boxes, std::span<const std::uint32_t> payload,
                        std::span<const std::uint32_t> level_starts, const Box& query, QueryScratch& scratch) {
    scratch.hits.clear();
    collect_hits(boxes, payload, level_starts, query, scratch);
    // Each node has one parent, so a single query meets a leaf at most once and needs no removal
    // of duplicates.
    std::sort(scratch.hits.begin(), scratch.hits.end());
}

void query_packed_index(std::span<const std::int32_t> boxes, std::span<const std::uint32_t> payload,
                        std::span<const std::uint32_t> level_starts, std::span<const Box> queries,
                        QueryScratch& scratch) {
    scratch.hits.clear();
    for (const Box& query : queries) collect_hits(boxes, payload, level_starts, query, scratch);
    std::sort(scratch.hits.begin(), scratch.hits.end());
    // A leaf met by two query boxes was added twice; std::unique drops only neighbouring equals,
    // so the sort must come first.
    scratch.hits.erase(std::unique(scratch.hits.begin(), scratch.hits.end()), scratch.hits.end());
}

}  // namespace tarnio::index
