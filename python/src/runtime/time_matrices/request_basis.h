#pragma once
// What every request of one call shares, held once per call: the services
// of the date and of the day before, the exclusion masks and the transfer
// limit. Each request is built from it with only its own legs and
// departure; a request owns copies of the service lists, so a worker reads
// nothing another worker writes.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "timetable/ids.h"

namespace tarnio::time_matrices {

struct RequestBasis {
    std::vector<bool> services_today;
    std::vector<bool> services_previous_day;
    std::shared_ptr<const Exclusions> exclusions;
    std::uint8_t max_transfers = 0;
};

// A request of the call: the basis with these access and egress lists and
// this departure (the deadline of an arrive-by request).
Request basis_request(const RequestBasis& basis, std::vector<StopWalk> access, std::vector<StopWalk> egress,
                      std::uint32_t departure);

// A request of the call from a coordinate: the basis with the walks from
// the coordinate to its stops (the access walk boards there but arrives
// nowhere: Request::access_arrives) and this departure. A walk from the
// coordinate to another one is the direct walk's to answer.
Request point_request(const RequestBasis& basis, std::vector<StopWalk> access, std::uint32_t departure);

// One request per origin stop, in order (duplicates included), each
// starting at its stop with no walk and no egress.
std::vector<Request> origin_stop_requests(std::span<const StopIdx> origins, std::uint32_t departure,
                                          const RequestBasis& basis);

// One request per (slot, origin), slot-major, each starting at its origin
// with no walk.
std::vector<Request> slot_requests(const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                                   const RequestBasis& basis);

}  // namespace tarnio::time_matrices
