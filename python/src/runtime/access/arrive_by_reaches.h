#pragma once
// Arrive-by reaches over stops: per stop from which a vehicle can still be
// boarded in time, the latest such boarding, read off one backward search.
// At one deadline a stop reports its winner in the arrive-by order (latest
// departure, then fewest rides, then earliest arrival); over a window of
// minute marks it reports the winner whose duration is a nearest-rank
// percentile of its per-mark winners' durations. Interpreter-free.
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/access/arrive_by_runs.h"
#include "runtime/options/options.h"

namespace tarnio::access {

// One stop's reach: the boarding's departure, its rides and the arrival
// it achieves at the destination.
struct Reach {
    std::uint32_t stop = 0;
    std::uint32_t departure = 0;
    std::uint32_t rides = 0;
    std::uint32_t arrival = 0;
    friend bool operator==(const Reach&, const Reach&) = default;
};

// The winner of every stop with boarding states, stops ascending.
std::vector<Reach> stop_reaches(std::span<const std::vector<StopState>> states);
std::vector<Reach> stop_reaches(const FlatBoardingStates& states);

// Per stop over the window's marks: its winner among the states arriving
// by each mark, the winners' durations (4294967295 for a mark without one)
// ranked at `percentile` (nearest rank), and the winner of the earliest
// mark with the selected duration; stops unreachable at the percentile are
// left out. The states must come from a search at the window's final
// mark. Each stop costs a sort of its states; nothing depends on the
// number of marks.
std::vector<Reach> percentile_reaches(std::span<const std::vector<StopState>> states,
                                      const options::ArrivalWindow& window, double percentile);
std::vector<Reach> percentile_reaches(const FlatBoardingStates& states, const options::ArrivalWindow& window,
                                      double percentile);

}  // namespace tarnio::access
