#pragma once
// The engine choice of time-only queries: RAPTOR, or TBTR over a transfer
// set computed for one service date.
#include <string>
#include <string_view>
#include <vector>

namespace tarnio::network {

enum class TimeRouter { Raptor, Tbtr };

// The engine of a multicriteria query: McRAPTOR ("raptor") or McTBTR
// ("tbtr").
enum class McRouter { Raptor, Tbtr };

// "raptor" -> RAPTOR. "tbtr" -> TBTR (refused with exclusions; the caller
// builds a set for the call when none is cached for the date). "auto" ->
// TBTR only when a set is cached for the byte-identical date text and
// nothing is excluded. Other texts are refused.
TimeRouter resolve_time_router(std::string_view router, std::string_view date, const std::string* cached_tbtr_date,
                               bool has_exclusions);

// Factor vectors match when they have the same length and every element
// the same 64-bit pattern: NaN matches NaN, 0.0 does not match -0.0. Caches
// and gates compare factors only this way.
bool same_factors(const std::vector<double>& a, const std::vector<double>& b) noexcept;

}  // namespace tarnio::network
