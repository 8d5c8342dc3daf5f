#pragma once
// A closed footpath set for the benchmarks: every stop joined to every stop
// a chain of footpaths reaches, at the chain's least walking time. Closing
// Porto Alegre's 400 m straight-line set this way gives millions of edges,
// the load a walk step meets with a transitive closure of real streets.
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "transfers/transfers.h"

namespace tarnio::bench {

// From every stop a search over `footpaths` by (seconds, metres), each
// summed along the chain, so that of equally fast chains the shortest wins.
// One edge per stop reached other than the source itself, installed
// (non-transitive) like the benchmarks' other sets.
inline Transfers closed_footpaths(const Transfers& footpaths) {
    const std::uint32_t stop_count = footpaths.stop_count();
    using Key = std::pair<std::uint64_t, double>;  // seconds, metres
    using Entry = std::pair<Key, std::uint32_t>;
    constexpr Key UNSEEN{std::numeric_limits<std::uint64_t>::max(), 0.0};
    std::vector<Key> best(stop_count, UNSEEN);
    std::vector<std::uint32_t> reached;
    std::vector<TransferEdge> edges;
    for (std::uint32_t source = 0; source < stop_count; ++source) {
        for (const std::uint32_t stop : reached) best[stop] = UNSEEN;
        reached.clear();
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        best[source] = Key{0, 0.0};
        reached.push_back(source);
        queue.push({best[source], source});
        while (!queue.empty()) {
            const auto [key, stop] = queue.top();
            queue.pop();
            if (key != best[stop]) continue;
            if (stop != source)
                edges.push_back({StopIdx(source), StopIdx(stop), static_cast<std::uint32_t>(key.first), key.second});
            for (const Transfer& edge : footpaths.from_stop(StopIdx(stop))) {
                const Key next{key.first + edge.seconds, key.second + edge.meters};
                Key& known = best[edge.target.index()];
                if (!(next < known)) continue;
                if (known == UNSEEN) reached.push_back(edge.target.value());
                known = next;
                queue.push({next, edge.target.value()});
            }
        }
    }
    Transfers closed = Transfers::from_edges(stop_count, edges);
    closed.set_transitive(false);
    return closed;
}

}  // namespace tarnio::bench
