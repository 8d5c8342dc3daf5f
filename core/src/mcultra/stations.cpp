/*
 * Groups stops that reach each other over 0-second footpaths and names each group by its smallest
 * stop. The constructor of ZeroWalkGroups does the whole search, and take() then moves the result
 * out, so it is good for one call. Each search from a root keeps its own path in frames_, while
 * stack_ holds the visited stops whose group is still open.
 */
#include "mcultra/stations.h"

#include <algorithm>
#include <limits>

namespace tarnio::mcultra {
namespace {

constexpr std::uint32_t UNVISITED = std::numeric_limits<std::uint32_t>::max();

// Tarjan's strongly connected components over the 0-second footpaths,
// without recursion.
class ZeroWalkGroups {
public:
    // The footpaths may know fewer stops than stop_count; only those below covered_ can be asked
    // for edges. A stop that is never grouped stays its own representative.
    ZeroWalkGroups(const Transfers& footpaths, std::uint32_t stop_count)
        : footpaths_(footpaths),
          stop_count_(stop_count),
          covered_(std::min(stop_count, footpaths.stop_count())),
          index_(stop_count, UNVISITED),
          low_(stop_count, 0),
          on_stack_(stop_count, false),
          representative_(stop_count) {
        for (std::uint32_t stop = 0; stop < stop_count; ++stop) representative_[stop] = StopIdx(stop);
        for (std::uint32_t stop = 0; stop < covered_; ++stop)
            if (index_[stop] == UNVISITED) visit_from(stop);
    }

    std::vector<StopIdx> take() { return std::move(representative_); }

private:
    struct Frame {
        std::uint32_t stop;
        std::size_t next_edge;
    };

    // Targets at or beyond stop_count_ are ignored, as the arrays have no entry for them.
    bool zero_edge(const Transfer& t) const { return t.seconds == 0 && t.target.value() < stop_count_; }

    void open(std::uint32_t stop) {
        index_[stop] = low_[stop] = next_index_++;
        stack_.push_back(stop);
        on_stack_[stop] = true;
        frames_.push_back({stop, 0});
    }

    void visit_from(std::uint32_t root) {
        open(root);
        while (!frames_.empty()) {
            // This reference dies when open() grows frames_, so next_edge is advanced before that
            // and the stop is copied.
            Frame& frame = frames_.back();
            const std::uint32_t stop = frame.stop;
            const auto edges = footpaths_.from_stop(StopIdx(stop));
            if (frame.next_edge < edges.size()) {
                const Transfer& t = edges[frame.next_edge++];
                if (!zero_edge(t)) continue;
                const std::uint32_t target = t.target.value();
                if (index_[target] == UNVISITED) {
                    if (target < covered_) {
                        open(target);
                    } else {
                        // With no way out it can be in no cycle: it stays off stack_ and keeps
                        // itself as representative.
                        index_[target] = low_[target] = next_index_++;  // no footpaths of its own
                    }
                } else if (on_stack_[target]) {
                    low_[stop] = std::min(low_[stop], index_[target]);
                }
                continue;
            }
            frames_.pop_back();
            // The parent takes over the finished stop's low value. In the cycle 0 -> 1 -> 2 -> 0,
            // stop 2 gets low 0 and hands it up, so only stop 0 closes a group.
            if (!frames_.empty()) low_[frames_.back().stop] = std::min(low_[frames_.back().stop], low_[stop]);
            if (low_[stop] == index_[stop]) close_group(stop);
        }
    }

    // Pops the group rooted at `root` and gives it its smallest stop.
    void close_group(std::uint32_t root) {
        // Groups entered later are already popped, so the tail from the root is exactly its group.
        // The root need not be the smallest: with 0 -> 5 and 5 <-> 3, the root is 5 and the
        // representative 3.
        const auto first = std::find(stack_.begin(), stack_.end(), root);
        const std::uint32_t smallest = *std::min_element(first, stack_.end());
        for (auto member = first; member != stack_.end(); ++member) {
            representative_[*member] = StopIdx(smallest);
            on_stack_[*member] = false;
        }
        stack_.erase(first, stack_.end());
    }

    const Transfers& footpaths_;
    const std::uint32_t stop_count_;
    const std::uint32_t covered_;
    std::vector<std::uint32_t> index_;
    std::vector<std::uint32_t> low_;
    std::vector<bool> on_stack_;
    std::vector<std::uint32_t> stack_;
    std::vector<Frame> frames_;
    std::vector<StopIdx> representative_;
    std::uint32_t next_index_ = 0;
};

}  // namespace

std::vector<StopIdx> zero_walk_stations(const Transfers& footpaths, std::uint32_t stop_count) {
    return ZeroWalkGroups(footpaths, stop_count).take();
}

}  // namespace tarnio::mcultra
