#pragma once
// One array of the street graph: either owned or a read-only view into
// memory someone else keeps alive (a mapped artifact). Searches read it only
// through span(), which is the same for both, so no hot loop branches on how
// the graph was made.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tarnio::graph {

template <class T>
class Column {
public:
    Column() = default;
    explicit Column(std::vector<T> owned) : owned_(std::move(owned)), view_(owned_) {}
    // A view; the caller keeps the memory alive for the column's lifetime.
    static Column view_of(std::span<const T> view) {
        Column column;
        column.view_ = view;
        return column;
    }

    // Moving a std::vector keeps its buffer, so the view stays valid.
    Column(Column&& other) noexcept : owned_(std::move(other.owned_)), view_(other.view_) { other.view_ = {}; }
    Column& operator=(Column&& other) noexcept {
        owned_ = std::move(other.owned_);
        view_ = other.view_;
        other.view_ = {};
        return *this;
    }
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    std::span<const T> span() const noexcept { return view_; }
    std::size_t size() const noexcept { return view_.size(); }
    const T& operator[](std::size_t i) const noexcept { return view_[i]; }
    bool is_view() const noexcept { return owned_.empty() && !view_.empty(); }
    std::vector<T> to_vector() const { return std::vector<T>(view_.begin(), view_.end()); }

private:
    std::vector<T> owned_;
    std::span<const T> view_;
};

}  // namespace tarnio::graph
