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

bool Plane::improve(std::uint32_t round, StopIdx stop, std::uint32_t time, const CarriageLabel& label) {
    const std::size_t here = cell(round, stop);
    if (time >= best_[here]) return false;
    if (arrivals_[here] == UNREACHED_TIME) written_.push_back(here);
    arrivals_[here] = time;
    for (std::size_t at = here; at < best_.size(); at += stop_count_) best_[at] = std::min(best_[at], time);
    labels_[here] = label;
    if (marked_flags_[stop.index()] == 0) {
        marked_flags_[stop.index()] = 1;
        marked_.push_back(stop);
    }
    return true;
}

void Plane::reset() {
    for (const std::size_t here : written_) {
        arrivals_[here] = UNREACHED_TIME;
        labels_[here] = CarriageLabel{};
        for (std::size_t at = here; at < best_.size() && best_[at] != UNREACHED_TIME; at += stop_count_)
            best_[at] = UNREACHED_TIME;
    }
    written_.clear();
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
    for (const StopIdx stop : into) marked_flags_[stop.index()] = 0;
}

}  // namespace tarnio::carriage
