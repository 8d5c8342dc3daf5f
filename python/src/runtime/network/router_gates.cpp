#include "runtime/network/router_gates.h"

#include <algorithm>
#include <bit>
#include <cstdint>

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

bool same_factors(const std::vector<double>& a, const std::vector<double>& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    });
}

}  // namespace tarnio::network
