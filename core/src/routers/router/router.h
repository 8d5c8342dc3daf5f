#pragma once
// The interface of single-query transit routers: one request in, the
// journeys that answer it out. Everything is borrowed read-only, so one
// timetable and footpath set serve any number of concurrent queries.
#include <vector>

#include "journey/journey.h"
#include "routers/router/request.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio {

class TransitRouter {
public:
    virtual ~TransitRouter() = default;

    virtual std::vector<Journey> route(const Timetable& timetable, const Transfers& transfers,
                                       const Request& request) const = 0;

protected:
    TransitRouter() = default;
    TransitRouter(const TransitRouter&) = default;
    TransitRouter& operator=(const TransitRouter&) = default;
};

}  // namespace tarnio
