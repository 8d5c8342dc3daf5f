#include "runtime/time_matrices/point_rows.h"

#include <algorithm>

#include "runtime/network/shortcut_sets.h"
#include "runtime/points/points.h"
#include "runtime/time_matrices/time_engine.h"

namespace tarnio::time_matrices {
namespace {

using network::TransportNetwork;

// Origins are linked, searched and capped by their direct walks a chunk at
// a time, so what a call holds per origin (its links, seed lists, requests
// and walks) is one chunk's, however many origins it has. Each chunk is
// linked together with the destinations, and when there is more than one,
// each holds at least as many origins as the network has stops: the
// linking then takes the strategy a single pass over all points would take
// (one search per stop), and every link and row is the one it would give.
constexpr std::size_t MIN_ORIGINS_PER_CHUNK = 8192;

struct ChunkLinks {
    std::vector<graph::LinkedStops> origins;
    std::vector<graph::LinkedStops> destinations;
};

ChunkLinks link_chunk(const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                      std::span<const graph::LatLon> destinations, const WalkingLimits& limits) {
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    auto links = walking.link_pointsets(sets, limits.speed, limits.max_walking_time, limits.max_snap_distance);
    return {std::move(links[0]), std::move(links[1])};
}

// [first, end) of each chunk: one chunk for fewer than two chunks' worth of
// origins, else equal shares of at least `least` origins each.
std::vector<std::pair<std::size_t, std::size_t>> origin_chunks(std::size_t origins, std::size_t least) {
    const std::size_t count = std::max<std::size_t>(1, origins / least);
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    for (std::size_t c = 0; c < count; ++c) chunks.emplace_back(origins * c / count, origins * (c + 1) / count);
    return chunks;
}

// Caps every value of origin o's block of `per_pair` values for destination
// d by the direct walk between them; rows are block-major over the origins.
void cap_by_direct_walks(FlatRows& matrix, const graph::StreetNetwork& walking,
                         std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                         const WalkingLimits& limits, std::size_t per_pair) {
    if (origins.empty() || destinations.empty()) return;
    const auto walks = graph::walk_matrix(walking, origins, destinations, limits.speed, limits.max_walking_time,
                                           limits.max_snap_distance);
    for (std::size_t r = 0; r < matrix.count; ++r) {
        const std::vector<graph::WalkCell>& row_walks = walks[r % origins.size()];
        std::uint32_t* row = matrix.values.data() + r * matrix.width;
        for (std::size_t d = 0; d < destinations.size(); ++d) {
            if (!row_walks[d]) continue;
            const std::uint32_t seconds = row_walks[d]->first;
            for (std::size_t k = 0; k < per_pair; ++k) {
                std::uint32_t& value = row[d * per_pair + k];
                value = std::min(value, seconds);
            }
        }
    }
}

// The point rows of `blocks` blocks of one row per origin (block-major),
// `per_pair` values per destination. search(access, egress) runs one chunk:
// its requests are the chunk's seed lists, block by block, and its rows
// come back in that order.
template <class Search>
PointRows chunked_point_rows(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                             std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                             const WalkingLimits& limits, std::size_t blocks, std::size_t per_pair,
                             Search&& search) {
    const std::size_t width = drivers::buffer_product(destinations.size(), per_pair);
    PointRows result{drivers::unset_flat_rows(drivers::buffer_product(blocks, origins.size()), width), {}, {}};
    std::vector<std::vector<StopWalk>> egress;
    const std::size_t least = std::max<std::size_t>(MIN_ORIGINS_PER_CHUNK, network.stop_count());
    for (const auto& [first, end] : origin_chunks(origins.size(), least)) {
        const auto chunk = origins.subspan(first, end - first);
        std::vector<std::vector<StopWalk>> access;
        {
            const ChunkLinks links = link_chunk(walking, chunk, destinations, limits);
            for (const std::uint32_t unsnapped : points::unsnapped(links.origins))
                result.unsnapped_from.push_back(static_cast<std::uint32_t>(first + unsnapped));
            // Every chunk links the destinations alike; the first one's serve.
            if (first == 0) {
                result.unsnapped_to = points::unsnapped(links.destinations);
                egress = TransportNetwork::point_seed_lists(links.destinations);
            }
            access = TransportNetwork::point_seed_lists(links.origins);
        }
        FlatRows rows = search(std::move(access), egress);
        cap_by_direct_walks(rows, walking, chunk, destinations, limits, per_pair);
        for (std::size_t block = 0; block < blocks; ++block)
            for (std::size_t o = 0; o < chunk.size(); ++o) {
                const auto row = rows.row(block * chunk.size() + o);
                std::copy(row.begin(), row.end(),
                          result.matrix.values.begin() + (block * origins.size() + first + o) * width);
            }
    }
    return result;
}

}  // namespace

bool has_whole_day_ultra(const TransportNetwork& network) {
    return network.ultra_transfers && network.ultra_window &&
           network::whole_day(network.ultra_window->first, network.ultra_window->second);
}

const Transfers& point_transfers(const TransportNetwork& network, bool has_exclusions) {
    if (!has_exclusions && has_whole_day_ultra(network)) return *network.ultra_transfers;
    return network.transfers;
}

PointRows point_time_rows(const TransportNetwork& network, const graph::StreetNetwork& walking,
                          network::TimeRouter router, const std::string& date,
                          const std::vector<std::uint32_t>& slots, std::span<const graph::LatLon> origins,
                          std::span<const graph::LatLon> destinations, const WalkingLimits& limits,
                          const RequestBasis& basis, ProgressSink* progress) {
    const Transfers& transfers = point_transfers(network, basis.exclusions != nullptr);
    const TimeEngine engine = time_engine(network, router, transfers, date, basis);
    return chunked_point_rows(
        network, walking, origins, destinations, limits, slots.size(), 1,
        [&](std::vector<std::vector<StopWalk>> access, const std::vector<std::vector<StopWalk>>& egress) {
            std::vector<Request> requests;
            requests.reserve(drivers::buffer_product(slots.size(), access.size()));
            for (const std::uint32_t slot : slots)
                for (const std::vector<StopWalk>& seeds : access)
                    requests.push_back(point_request(basis, seeds, slot));
            access = {};
            return on_engine(engine, [&](const auto& e) {
                return e.one_to_points_many_with_progress(requests, egress, progress);
            });
        });
}

PointRows point_percentile_rows(const TransportNetwork& network, const graph::StreetNetwork& walking,
                                network::TimeRouter router, const std::string& date, std::uint32_t departure,
                                std::uint32_t window, std::span<const double> percentiles,
                                std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                                const WalkingLimits& limits, const RequestBasis& basis, ProgressSink* progress) {
    const Transfers& transfers = point_transfers(network, basis.exclusions != nullptr);
    const TimeEngine engine = time_engine(network, router, transfers, date, basis);
    const std::size_t stop_count = network.stop_count();
    return chunked_point_rows(
        network, walking, origins, destinations, limits, 1, percentiles.size(),
        [&](std::vector<std::vector<StopWalk>> access, const std::vector<std::vector<StopWalk>>& egress) {
            std::vector<Request> requests;
            requests.reserve(access.size());
            for (std::vector<StopWalk>& seeds : access)
                requests.push_back(point_request(basis, std::move(seeds), departure));
            return on_engine(engine, [&](const auto& e) {
                return e.percentile_matrix_to_points_with_progress(requests, window, stop_count, egress,
                                                                   percentiles, progress);
            });
        });
}

}  // namespace tarnio::time_matrices
