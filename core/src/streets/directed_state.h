#pragma once
// The directed search state each thread keeps (DIRECTED_STATE): the
// millisecond metric's search state over the endpoints of snapped points,
// with the A* queue beside the Dijkstra one. An operation borrows it from
// its search until it has read the results; a nested borrow on the same
// thread is an internal error.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "graph_search/astar.h"
#include "graph_search/millis_costs.h"
#include "graph_search/search_state.h"
#include "support/thread_scratch.h"

namespace tarnio::directed {

using graph_search::UNREACHED_MILLIS;

// One end of a search at a snapped point: the millis between the point and
// the vertex (connector included) and where the vertex lies on the snapped
// edge (0 its first endpoint, 1 its second).
struct Endpoint {
    std::uint64_t millis = 0;
    double fraction = 0.0;
    std::uint32_t vertex = 0;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// At most two endpoints, the first endpoint's before the second's; never
// allocates.
class Endpoints {
public:
    void push_back(const Endpoint& endpoint) {
        require(count_ < 2, "internal error: an endpoint list holds at most two entries");
        items_[count_++] = endpoint;
    }
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const Endpoint& operator[](std::size_t i) const noexcept { return items_[i]; }
    const Endpoint* begin() const noexcept { return items_.data(); }
    const Endpoint* end() const noexcept { return items_.data() + count_; }
    operator std::span<const Endpoint>() const noexcept { return {items_.data(), count_}; }

private:
    std::array<Endpoint, 2> items_{};
    std::uint8_t count_ = 0;
};

using ProfileMillis = graph_search::MillisCosts<Endpoint>;

class DirectedState : public graph_search::SearchStateOf<ProfileMillis> {
public:
    using Base = graph_search::SearchStateOf<ProfileMillis>;
    graph_search::AstarHeap astar_heap;

    void prepare(std::uint32_t vertex_count) {
        Base::prepare(vertex_count);
        astar_heap.clear();
    }
    void prepare_with_previous(std::uint32_t vertex_count) {
        Base::prepare_with_previous(vertex_count);
        astar_heap.clear();
    }
    // The least millis found for a vertex, UNREACHED_MILLIS when unreached.
    std::uint64_t best(std::uint32_t vertex) const noexcept { return dist[vertex]; }
    // visit(vertex, millis) for every reached vertex, in the order it was
    // first reached.
    template <class Visit>
    void settled(Visit&& visit) const {
        for (const std::uint32_t v : touched)
            if (dist[v] != UNREACHED_MILLIS) visit(v, dist[v]);
    }
};

// The per-thread directed search state.
inline constexpr ThreadScratch<DirectedState> DIRECTED_STATE{};

}  // namespace tarnio::directed
