#pragma once
// The street graph: vertices joined by undirected edges, each edge stored
// once per direction in a compressed adjacency, with its polyline geometry,
// a packed spatial index over that geometry and the links of timetable
// stops onto the edges. Every array is a flat list of fixed-width numbers
// (owned, or a view into a memory-mapped artifact), so a saved graph is used
// without conversion. Immutable once built, apart from the late attribute
// group and the derived values that fill in once on first use.
// The walking searches over it are free functions (streets/walking_search.h,
// streets/walking.h) over its arcs and a metric.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ch/hierarchy.h"
#include "graph_search/graph_ids.h"
#include "streets/column.h"
#include "streets/packed_index.h"
#include "streets/street_error.h"
#include "streets/street_types.h"
#include "streets/walked_stop.h"
#include "support/once_cell.h"

namespace tarnio::graph {

using streets::Snap;
using streets::WalkedStop;

// (latitude, longitude) degrees: how points enter.
using LatLon = std::pair<double, double>;
// (longitude, latitude) degrees: how geometry leaves.
using LonLat = std::pair<double, double>;

// The bytes of a memory-mapped artifact; a mapped graph keeps its Backing
// alive through a shared handle.
class Backing {
public:
    virtual ~Backing() = default;
    virtual std::span<const std::byte> bytes() const = 0;
};

// The stored stop links and, per distinct endpoint vertex of each link's
// edge, a (vertex, link) pair sorted by vertex then link; with a walking
// hierarchy installed, its buckets towards those vertices.
struct StopLinks {
    std::vector<StoredLink> links;
    std::vector<VertexLink> vertex_links;
    // Where each vertex's run of vertex_links starts, one entry per vertex
    // and one more, so a join finds a vertex's links without a search.
    std::vector<std::uint32_t> vertex_starts{0};

    std::span<const VertexLink> links_at(VertexIdx vertex) const noexcept {
        const std::size_t v = vertex.index();
        if (v + 1 >= vertex_starts.size()) return {};
        return std::span(vertex_links).subspan(vertex_starts[v], vertex_starts[v + 1] - vertex_starts[v]);
    }
    std::optional<ch::HierarchyBuckets> buckets;
};

struct ReverseAdjacency {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> sources;
    std::vector<std::uint32_t> forward_slots;
};

// Every array of a graph as owned lists, in the order of their kinds.
struct StreetNetworkParts {
    std::vector<std::uint32_t> adjacency_offsets;
    std::vector<std::uint32_t> slot_targets;
    std::vector<double> slot_meters;
    std::vector<std::uint32_t> slot_edges;
    std::vector<std::uint32_t> edge_endpoints;
    std::vector<double> edge_lengths;
    std::vector<std::uint32_t> coordinate_offsets;
    std::vector<std::int32_t> longitudes;
    std::vector<std::int32_t> latitudes;
    std::vector<float> cumulative_meters;
    std::vector<std::int32_t> index_boxes;
    std::vector<std::uint32_t> index_payload;
    std::vector<std::uint32_t> index_level_starts;
    std::vector<StoredLink> links;
    std::optional<StreetAttributes> attributes;
    std::optional<CarAttributes> car;
    std::optional<std::vector<float>> elevations;
    std::uint32_t vertex_count = 0;
};

// Position of one core array inside a Backing's bytes.
struct ArrayDescriptor {
    std::uint64_t byte_offset = 0;
    std::uint64_t count = 0;
};

// Number of core arrays a mapped graph views (kinds 0 to 11); the index
// level starts are derived from the payload length.
inline constexpr std::size_t MAPPED_ARRAY_KINDS = 12;

struct MappedParts {
    std::shared_ptr<const Backing> backing;
    std::array<ArrayDescriptor, MAPPED_ARRAY_KINDS> arrays{};
    std::vector<StoredLink> links;
    std::optional<StreetAttributes> attributes;
    std::optional<CarAttributes> car;
    std::optional<std::vector<float>> elevations;
};

struct EdgeRow {
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    double length = 0.0;
    std::optional<std::uint8_t> highway;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> access;
};

struct ConnectorRow {
    StopIdx stop;
    double connector = 0.0;
    double longitude = 0.0;
    double latitude = 0.0;
};

// A foot point on a segment: metres from the point, fraction along the edge.
struct Foot {
    double meters = 0.0;
    double fraction = 0.0;
};

struct StopTransfer {
    StopIdx from;
    StopIdx to;
    std::uint32_t seconds = 0;
    double meters = 0.0;

    friend bool operator==(const StopTransfer&, const StopTransfer&) = default;
};

// Stop-to-stop footpaths as four parallel columns, sorted by (from, to).
struct TransferColumns {
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;
    std::vector<std::uint32_t> seconds;
    std::vector<double> meters;

    std::size_t size() const noexcept { return from.size(); }
};

// Per point, the stops it reaches on foot, or none when it was not linked.
using LinkedStops = std::optional<std::vector<WalkedStop>>;

// Accepts or rejects an edge during a filtered snap.
using EdgeFilter = std::function<bool(EdgeIdx edge)>;

class StreetNetwork {
public:
    StreetNetwork(StreetNetwork&&) noexcept = default;
    StreetNetwork& operator=(StreetNetwork&&) noexcept = default;

    // Construction from the street payload; throws StreetError, and
    // Cancelled between passes once this thread's stop flag is raised.
    static StreetNetwork build_network(std::uint32_t vertex_count, std::uint32_t stop_count,
                                       std::span<const EdgeInput> edges,
                                       std::span<const std::uint32_t> coordinate_offsets,
                                       std::span<const double> longitudes, std::span<const double> latitudes,
                                       std::vector<StopLink> stop_links,
                                       std::optional<MultimodalEdgeInput> multimodal = std::nullopt,
                                       std::optional<std::vector<float>> elevations = std::nullopt);
    static StreetNetwork new_multimodal(std::uint32_t vertex_count, std::uint32_t stop_count,
                                        std::span<const EdgeInput> edges,
                                        std::span<const std::uint32_t> coordinate_offsets,
                                        std::span<const double> longitudes, std::span<const double> latitudes,
                                        std::vector<StopLink> stop_links, MultimodalEdgeInput multimodal,
                                        std::optional<std::vector<float>> elevations = std::nullopt);
    static StreetNetwork from_parts(StreetNetworkParts parts);
    static StreetNetwork from_mapped(MappedParts parts);

    // Counts.
    std::uint32_t vertex_count() const noexcept { return static_cast<std::uint32_t>(adjacency_offsets_.size() - 1); }
    std::uint32_t edge_count() const noexcept { return static_cast<std::uint32_t>(edge_lengths_.size()); }
    std::uint32_t slot_count() const noexcept { return static_cast<std::uint32_t>(slot_targets_.size()); }
    std::uint32_t coordinate_count() const noexcept { return static_cast<std::uint32_t>(longitudes_.size()); }

    // Arrays.
    std::span<const std::uint32_t> adjacency_offsets() const noexcept { return adjacency_offsets_.span(); }
    std::span<const std::uint32_t> slot_targets() const noexcept { return slot_targets_.span(); }
    std::span<const double> slot_meters() const noexcept { return slot_meters_.span(); }
    std::span<const std::uint32_t> slot_edges() const noexcept { return slot_edges_.span(); }
    std::span<const std::uint32_t> edge_endpoints() const noexcept { return edge_endpoints_.span(); }
    std::span<const double> edge_lengths() const noexcept { return edge_lengths_.span(); }
    std::span<const std::uint32_t> coordinate_offsets() const noexcept { return coordinate_offsets_.span(); }
    std::span<const std::int32_t> longitudes() const noexcept { return longitudes_.span(); }
    std::span<const std::int32_t> latitudes() const noexcept { return latitudes_.span(); }
    std::span<const float> cumulative_meters() const noexcept { return cumulative_meters_.span(); }
    std::span<const std::int32_t> index_boxes() const noexcept { return index_boxes_.span(); }
    std::span<const std::uint32_t> index_payload() const noexcept { return index_payload_.span(); }
    std::span<const std::uint32_t> index_level_starts() const noexcept { return index_level_starts_; }
    const std::optional<StreetAttributes>& attributes() const noexcept { return attributes_; }
    const std::optional<CarAttributes>& car() const noexcept { return car_; }
    const std::optional<std::vector<float>>& elevations() const noexcept { return elevations_; }
    const StopLinks& stop_links() const noexcept { return stop_links_; }
    const std::optional<ch::ContractionHierarchy>& hierarchy() const noexcept { return hierarchy_; }
    bool is_mapped() const noexcept { return backing_ != nullptr; }

    VertexIdx edge_from(EdgeIdx edge) const noexcept { return VertexIdx(edge_endpoints_[edge.index() * 2]); }
    VertexIdx edge_to(EdgeIdx edge) const noexcept { return VertexIdx(edge_endpoints_[edge.index() * 2 + 1]); }

    // Derived values, computed once on first use.
    const std::vector<LonLat>& vertex_coordinates() const;
    const ReverseAdjacency& reverse_adjacency() const;
    bool is_symmetric() const;

    // Snapping and edge geometry.
    std::optional<Snap> snap(double latitude, double longitude, double max_distance) const;
    std::optional<Snap> snap_filtered(double latitude, double longitude, double max_distance,
                                      const EdgeFilter& accepts) const;
    // `segment`: the coordinate where the edge's straight piece starts.
    Foot foot_on_segment(EdgeIdx edge, std::uint32_t segment, double latitude, double longitude) const;
    LonLat interpolate(std::uint32_t first, std::uint32_t end, double meters) const;
    LonLat point_at(EdgeIdx edge, double fraction) const;
    std::vector<LonLat> edge_slice(EdgeIdx edge, double from_fraction, double to_fraction) const;

    // Linking points and stops: the stops reachable on foot, through the
    // installed hierarchy when there is one.
    std::vector<WalkedStop> reachable_from_snaps(std::span<const Snap> snaps, double speed, double max_seconds) const;
    std::vector<LinkedStops> link_many(std::span<const LatLon> points, double speed, double max_seconds,
                                       double max_snap_distance) const;
    // The footpaths between linked stops, sorted by (from, to): one bounded
    // walk from each stop's links at once, in parallel. The columns hold
    // 20 bytes a footpath, and the call at most 24 (while its last column
    // is gathered); a set whose columns are on course past half of memory
    // stops early with a MemoryError saying how large it was heading.
    TransferColumns stop_transfer_columns(double speed, double max_seconds) const;
    // The same as records.
    std::vector<StopTransfer> stop_transfers(double speed, double max_seconds) const;
    std::optional<Snap> stop_snap(StopIdx stop) const;
    std::vector<Snap> stop_snaps(StopIdx stop) const;
    std::vector<std::vector<LinkedStops>> link_pointsets(std::span<const std::vector<LatLon>> sets, double speed,
                                                         double max_seconds, double max_snap_distance) const;

    // Installs a walking hierarchy of this graph with its buckets towards the
    // stop links' endpoint vertices (unlimited cutoff), replacing any previous
    // one. Needs exclusive access; InternalError for a hierarchy that does not
    // fit the graph.
    void install_hierarchy_from(ch::ContractionHierarchy hierarchy);

    // Restoration, export rows and late attributes.
    StreetNetworkParts to_parts() const;
    void install_street_attributes(StreetAttributes attributes);
    // One elevation per stored coordinate, none infinite (NaN allowed);
    // replaces earlier ones. StreetError 9 on a wrong shape.
    void install_elevations(std::vector<float> elevations);
    std::vector<EdgeRow> edge_layer() const;
    std::vector<ConnectorRow> connector_layer() const;

private:
    StreetNetwork() = default;
    friend struct NetworkAssembly;

    Column<std::uint32_t> adjacency_offsets_;
    Column<std::uint32_t> slot_targets_;
    Column<double> slot_meters_;
    Column<std::uint32_t> slot_edges_;
    Column<std::uint32_t> edge_endpoints_;
    Column<double> edge_lengths_;
    Column<std::uint32_t> coordinate_offsets_;
    Column<std::int32_t> longitudes_;
    Column<std::int32_t> latitudes_;
    Column<float> cumulative_meters_;
    Column<std::int32_t> index_boxes_;
    Column<std::uint32_t> index_payload_;
    std::vector<std::uint32_t> index_level_starts_;
    std::shared_ptr<const Backing> backing_;

    std::optional<StreetAttributes> attributes_;
    std::optional<CarAttributes> car_;
    std::optional<std::vector<float>> elevations_;
    StopLinks stop_links_;
    std::optional<ch::ContractionHierarchy> hierarchy_;

    OnceCell<std::vector<LonLat>> vertex_coordinates_;
    OnceCell<ReverseAdjacency> reverse_adjacency_;
    OnceCell<bool> symmetric_;
};

// The (vertex, link) table of a link list.
std::vector<VertexLink> build_vertex_links(std::span<const StoredLink> links);
// Start of each vertex's run in sorted vertex links, over at least
// vertex_count vertices.
std::vector<std::uint32_t> vertex_link_starts(std::span<const VertexLink> vertex_links, std::uint32_t vertex_count);

// Shape and class checks of the attribute groups; StreetError 9 on failure.
void check_street_attributes(const StreetAttributes& attributes, std::uint32_t edge_count);
void check_car_attributes(const CarAttributes& car, std::uint32_t edge_count);
// Elevations: one per coordinate, none infinite (NaN allowed).
void check_elevations(std::span<const float> elevations, std::size_t coordinate_count);

}  // namespace tarnio::graph

