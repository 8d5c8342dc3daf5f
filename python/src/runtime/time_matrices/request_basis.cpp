/*
 * Turns the values one call shares into the requests its searches run. The builders all end in
 * basis_request, which copies the service lists, shares the exclusions and moves in the legs;
 * point_request then changes one flag, and slot_requests stacks one origin_stop_requests batch per
 * slot.
 */
#include "runtime/time_matrices/request_basis.h"

#include <iterator>
#include <utility>

namespace tarnio::time_matrices {

Request basis_request(const RequestBasis& basis, std::vector<StopWalk> access, std::vector<StopWalk> egress,
                      std::uint32_t departure) {
    Request request;
    request.access = std::move(access);
    request.egress = std::move(egress);
    request.services_today = basis.services_today;
    request.services_previous_day = basis.services_previous_day;
    // Copying the shared pointer gives the requests one const object between them, which stays
    // alive as long as a request holds it.
    request.exclusions = basis.exclusions;
    request.departure = departure;
    request.max_transfers = basis.max_transfers;
    return request;
}

Request point_request(const RequestBasis& basis, std::vector<StopWalk> access, std::uint32_t departure) {
    Request request = basis_request(basis, std::move(access), {}, departure);
    request.access_arrives = false;
    return request;
}

std::vector<Request> origin_stop_requests(std::span<const StopIdx> origins, std::uint32_t departure,
                                          const RequestBasis& basis) {
    std::vector<Request> requests;
    requests.reserve(origins.size());
    for (const StopIdx origin : origins) requests.push_back(basis_request(basis, {StopWalk{origin, 0}}, {}, departure));
    return requests;
}

std::vector<Request> slot_requests(const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                                   const RequestBasis& basis) {
    std::vector<Request> requests;
    requests.reserve(slots.size() * origins.size());
    // Slots must stay the outer loop, because readers find a row's slot by division: with 3
    // origins, request 7 is slot 7 / 3 = 2, origin 7 % 3 = 1.
    for (const std::uint32_t slot : slots) {
        auto slot_rows = origin_stop_requests(origins, slot, basis);
        std::move(slot_rows.begin(), slot_rows.end(), std::back_inserter(requests));
    }
    return requests;
}

}  // namespace tarnio::time_matrices
