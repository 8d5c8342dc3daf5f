/*
 * Stores rounds as consecutive rows of stop_count cells and carries bests from row to row. A
 * search writes round 0, opens each later round before improving it and closes the remaining ones
 * at its end; reset() then relies on the recorded cells and the last opened round to know what to
 * clear.
 */
#include "routers/carriage/plane.h"

#include <algorithm>

#include "support/errors.h"

namespace tarnio::carriage {

Plane::Plane(std::uint32_t stop_count, std::uint32_t rounds)
    : stop_count_(stop_count),
      row_count_(rounds + 1),
      arrivals_(static_cast<std::size_t>(row_count_) * stop_count, UNREACHED_TIME),
      best_(arrivals_.size(), UNREACHED_TIME),
      labels_(arrivals_.size()),
      marked_flags_(stop_count, 0) {
    marked_.reserve(stop_count);
}

void Plane::open_round(std::uint32_t round) {
    // Round 0 has no row before it and must not be opened. With 100 stops, round 2 copies cells
    // 100..199 to 200..299.
    const std::size_t start = static_cast<std::size_t>(round) * stop_count_;
    std::copy_n(best_.begin() + static_cast<std::ptrdiff_t>(start - stop_count_), stop_count_,
                best_.begin() + static_cast<std::ptrdiff_t>(start));
    opened_ = round;
}

void Plane::close_rounds() {
    for (std::uint32_t round = opened_ + 1; round < row_count_; ++round) open_round(round);
}

void Plane::reset() {
    for (const std::size_t here : written_) {
        arrivals_[here] = UNREACHED_TIME;
        labels_[here] = CarriageLabel{};
    }
    // Opened rows were copied whole; a search that wrote nothing left them
    // unreached.
    if (!written_.empty())
        std::fill_n(best_.begin(), static_cast<std::size_t>(opened_ + 1) * stop_count_, UNREACHED_TIME);
    written_.clear();
    opened_ = 0;
    for (const StopIdx stop : marked_) marked_flags_[stop.index()] = 0;
    marked_.clear();
}

const CarriageLabel& Plane::label_at(std::uint32_t round, StopIdx stop) const {
    require(round < row_count_ && stop.value() < stop_count_, "carriage label outside the search's rows");
    return labels_[cell(round, stop)];
}

void Plane::take_marked(std::vector<StopIdx>& into) {
    into.clear();
    std::swap(into, marked_);
    // A flag left set would keep improve() from listing the stop again.
    for (const StopIdx stop : into) marked_flags_[stop.index()] = 0;
}

}  // namespace tarnio::carriage
