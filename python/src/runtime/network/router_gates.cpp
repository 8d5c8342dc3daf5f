#include "runtime/network/router_gates.h"

#include "runtime/options/options.h"
#include "support/errors.h"

namespace tarnio::network {

TimeRouter resolve_time_router(std::string_view router, std::string_view date, const std::string* cached_tbtr_date,
                               bool has_exclusions) {
    switch (options::parse_router(router)) {
        case options::RouterChoice::Raptor:
            return TimeRouter::Raptor;
        case options::RouterChoice::Tbtr:
            if (has_exclusions) throw ValueError("route/trip/stop exclusions require router='raptor'");
            return TimeRouter::Tbtr;
        case options::RouterChoice::Auto:
            if (cached_tbtr_date != nullptr && !has_exclusions && *cached_tbtr_date == date) return TimeRouter::Tbtr;
            return TimeRouter::Raptor;
    }
    unreachable("router choice");
}

}  // namespace tarnio::network
