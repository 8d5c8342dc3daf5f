#pragma once
// The one backward search behind every arrive-by analysis over stops and
// points: the network's footpaths turned around for the call, one search
// from the request's targets, and its boarding states per stop. Called
// inside the worker job, without the interpreter lock.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "routers/router/request.h"
#include "runtime/network/transport_network.h"

namespace tarnio::access {

using reverse::search::FlatBoardingStates;
using reverse::search::StopState;
using reverse::search::TaggedStopState;
using TaggedStatesByStop = std::vector<std::vector<TaggedStopState>>;

// Per stop, the boarding states with a destination arrival of one search
// at the request's deadline, gathered into one flat buffer. `kept` prunes
// labels that cannot lead to what the caller reads (ReverseSearch::keep),
// from `first_deadline` on (ReverseSearch::first_deadline).
FlatBoardingStates boarding_states(const network::TransportNetwork& network, const Request& request,
                                   reverse::search::Keep kept, std::uint32_t first_deadline = 0);

// The same for a search whose targets compete apart, by the tag of their
// egress entry (one tag per entry). Only the winners of `read_stops` are
// read: the other stops' states may be fewer.
TaggedStatesByStop tagged_boarding_states(const network::TransportNetwork& network, const Request& request,
                                          std::span<const std::uint32_t> tags, std::span<const StopIdx> read_stops);

}  // namespace tarnio::access
