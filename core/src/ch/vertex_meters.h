#pragma once
// Metres per vertex with sparse reset: a vertex-sized array that holds
// +infinity for every vertex not in the touched list, so that clearing costs
// the vertices the last search set, not the graph's size.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tarnio::ch {

class VertexMeters {
public:
    static constexpr double UNREACHED = std::numeric_limits<double>::infinity();

    // Resets the touched entries and makes room for vertex_count vertices;
    // allocates only when the array has to grow.
    void prepare(std::size_t vertex_count) {
        for (const std::uint32_t v : touched_) meters_[v] = UNREACHED;
        touched_.clear();
        if (meters_.size() < vertex_count) meters_.resize(vertex_count, UNREACHED);
    }

    // The metres of a vertex, +infinity when unset.
    double at(std::uint32_t vertex) const noexcept { return meters_[vertex]; }

    // Sets a finite value; the vertex joins the touched list on its first set.
    void set(std::uint32_t vertex, double meters) {
        if (meters_[vertex] == UNREACHED) touched_.push_back(vertex);
        meters_[vertex] = meters;
    }

    bool empty() const noexcept { return touched_.empty(); }
    // The set vertices, once each, in the order they were first set.
    std::span<const std::uint32_t> touched() const noexcept { return touched_; }
    // How many vertices the array covers.
    std::size_t capacity() const noexcept { return meters_.size(); }

private:
    std::vector<double> meters_;
    std::vector<std::uint32_t> touched_;
};

}  // namespace tarnio::ch
