#pragma once
// Parsing and validation of the arguments that many query methods share:
// clocks, departure slots, arrival windows, percentiles, coordinates and
// router names. Every failure is a ValueError with a fixed text, raised
// before any routing work starts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "geometry/trip_geometry.h"

namespace tarnio::options {

// A clock: seconds after midnight of the service day; may exceed 86400.
using Clock = std::uint32_t;

// "H:M:S" with unbounded hours (each piece an optional '+' and digits),
// minutes and seconds at most 59, the total within 32 bits.
Clock parse_time(std::string_view text);

// The start of a departure window [departure, departure + window), parsed
// as parse_time does; fails when departure + window passes the 32-bit
// clock, so that every second the window profiles, up to departure +
// window - 1, stays below the 4294967295 that means "never". Without a
// window the departure alone is parsed.
Clock parse_window_start(std::string_view departure, std::optional<std::uint32_t> window);

// One departure, or a list of departure slots in the caller's order.
struct Departures {
    std::variant<std::string, std::vector<std::string>> value;

    // The clocks, at least one; a list keeps order and duplicates.
    std::vector<Clock> parsed() const;
};

// The minute marks of an arrival window without listing them: arrival,
// arrival + 60, ... strictly below arrival + window, ceil(window / 60) of
// them (0 for an empty window).
struct ArrivalWindow {
    Clock first = 0;
    std::uint32_t count = 0;

    // The last mark; only for a window with at least one mark.
    Clock final_mark() const noexcept { return first + 60 * (count - 1); }
};

// Fails when arrival + window passes the 32-bit clock.
ArrivalWindow arrival_window(Clock arrival, std::uint32_t window);

// The marks of arrival_window(arrival, window), listed.
std::vector<Clock> arrival_marks(Clock arrival, std::uint32_t window);

// The window and percentile checks of the percentile methods, in order.
void validate_window(std::uint32_t window, const std::vector<double>& percentiles);

// The first (latitude, longitude) pair holding a non-finite number fails.
void validate_points(const std::vector<std::pair<double, double>>& points);

enum class RouterChoice { Auto, Raptor, Tbtr };

// Exact, case-sensitive "auto", "raptor" or "tbtr".
RouterChoice parse_router(std::string_view text);

// The error for a router text that is none of the accepted names.
[[noreturn]] void invalid_router(std::string_view text);

// Exact, case-sensitive provenance names ("shape_dist", ..., "crow_fly").
geometry::DistanceProvenance parse_provenance(std::string_view text);

}  // namespace tarnio::options
