#include "routers/raptor/matrix_steps.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "routers/drivers/batch.h"
#include "routers/drivers/departures.h"
#include "routers/drivers/time_rows.h"
#include "support/errors.h"

namespace tarnio::raptor::matrices {

search::Search& prepare_slot(SearchSlot& slot, const Timetable& timetable, const Transfers& transfers,
                             const Request& request, std::shared_ptr<const tbtr::DayTimetable> day) {
    return tarnio::drivers::prepared_state(
        slot, slot && slot->rounds() == request.max_rides(),
        [&](SearchSlot& empty) { empty.emplace(timetable, transfers, request, std::move(day)); },
        [&](search::Search& search) { search.reset(request); });
}

std::shared_ptr<const tbtr::DayTimetable> shared_day(const Timetable& timetable, std::span<const Request> requests,
                                                     std::shared_ptr<const tbtr::DayTimetable> kept) {
    if (requests.empty()) return nullptr;
    return tbtr::day_timetable_for(std::move(kept), timetable, requests.front().services_today,
                                   requests.front().services_previous_day);
}

namespace {

// The most rides among the states that leave no later than `departure`.
// Runs come latest departure first, so from run to run this never rises.
std::uint32_t most_rides_leaving_by(std::span<const std::vector<costs::ArriveByState>> lists,
                                   std::uint32_t departure) {
    std::uint32_t most = 0;
    for (const auto& list : lists)
        for (const costs::ArriveByState& state : list)
            if (state.departure <= departure) most = std::max<std::uint32_t>(most, state.round);
    return most;
}

}  // namespace

std::span<const std::vector<costs::ArriveByState>> ArriveByCosts::states_of(const Request& request) const {
    const std::less<const Request*> before;
    require(!before(&request, requests.data()) && before(&request, requests.data() + requests.size()),
            "arrive-by request outside the driver's requests");
    const auto index = static_cast<std::size_t>(&request - requests.data());
    require(index < states.size(), "arrive-by states missing for a request");
    return states[index];
}

// A run at `departure` prices the states leaving then, and its rows serve
// the runs at earlier departures, which price states leaving earlier: no
// state of these reads a round beyond the most rides among the states
// leaving no later than `departure`, and each round's rows depend on the
// rounds before it alone, so the runs stop there (the bound never rises
// from run to run). The rounds beyond hold no state to price, and the
// frontier entries they lower are read by no state either.
void ArriveByCosts::run(Slot& slot, const Request& request, std::uint32_t departure) const {
    const std::span<const std::vector<costs::ArriveByState>> lists = states_of(request);
    slot.search->stop_after_round(std::min(most_rides_leaving_by(lists, departure), slot.search->rounds()));
    costs.run(slot, request, departure);
}

std::vector<tarnio::drivers::WindowSample> window_samples(SearchSlot& slot, const Timetable& timetable,
                                                  const Transfers& transfers, const Request& request,
                                                  std::uint32_t window) {
    return tarnio::drivers::window_samples(SearchTimes{timetable, transfers}, slot, request, window);
}

std::vector<std::uint32_t> candidate_departures(std::span<const std::vector<costs::ArriveByState>> states) {
    return tarnio::drivers::candidate_departures(states);
}

}  // namespace tarnio::raptor::matrices
