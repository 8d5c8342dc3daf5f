/*
 * Turns the text and number arguments of queries into checked values, throwing ValueError at the
 * first broken rule. Clock parsing is layered: a piece parser feeds a whole-text parser that
 * reports failure as nullopt, and parse_time turns that into an error; departure lists and windows
 * build on it. Sums that could pass 32 bits are formed in 64 bits and compared with the largest
 * clock before they are narrowed. The functions share no state.
 */
#include "runtime/options/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "support/errors.h"
#include "support/text.h"

namespace tarnio::options {
namespace {

constexpr Clock MAX_CLOCK = std::numeric_limits<Clock>::max();

// One piece of a clock: an optional single '+', then at least one ASCII
// digit and nothing else, within 32 bits.
std::optional<std::uint32_t> parse_clock_piece(std::string_view piece) {
    // One '+' is stripped by hand because from_chars takes none, so "++5" still fails; "-5" fails
    // because the target is unsigned.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // "4294967296" sets error, while "12x" parses 12 but leaves end short of the piece; both are
    // refused.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

std::optional<Clock> try_parse_time(std::string_view text) {
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos)
        return std::nullopt;
    const auto hours = parse_clock_piece(text.substr(0, first));
    // For "8:05:30", first is 1 and second is 4, so this piece starts at 2 and is 2 characters
    // long.
    const auto minutes = parse_clock_piece(text.substr(first + 1, second - first - 1));
    const auto seconds = parse_clock_piece(text.substr(second + 1));
    // The emptiness tests come first, so no missing piece is dereferenced.
    if (!hours || !minutes || !seconds || *minutes > 59 || *seconds > 59) return std::nullopt;
    // Hours may be any 32-bit number, so the product needs 64 bits. 1193046:28:15 gives exactly
    // 4294967295 and is accepted; one second more is refused.
    const std::uint64_t total = std::uint64_t{*hours} * 3600 + *minutes * 60 + *seconds;
    if (total > MAX_CLOCK) return std::nullopt;
    return static_cast<Clock>(total);
}

}  // namespace

Clock parse_time(std::string_view text) {
    if (const auto clock = try_parse_time(text)) return *clock;
    throw ValueError("invalid time '" + std::string(text) + "': expected HH:MM:SS");
}

Clock parse_window_start(std::string_view departure, std::optional<std::uint32_t> window) {
    const Clock clock = parse_time(departure);
    // Widening before the addition keeps the sum from wrapping to a small number; a sum equal to
    // MAX_CLOCK passes.
    if (window && std::uint64_t{clock} + *window > MAX_CLOCK)
        throw ValueError("departure + window overflows the router clock; narrow the window");
    return clock;
}

std::vector<Clock> Departures::parsed() const {
    if (const auto* one = std::get_if<std::string>(&value)) return {parse_time(*one)};
    const auto& many = std::get<std::vector<std::string>>(value);
    if (many.empty()) throw ValueError("departure names no moments");
    std::vector<Clock> clocks;
    clocks.reserve(many.size());
    // One bad text throws out of the loop, so the caller never gets a partial list.
    for (const std::string& text : many) clocks.push_back(parse_time(text));
    return clocks;
}

ArrivalWindow arrival_window(Clock arrival, std::uint32_t window) {
    if (std::uint64_t{arrival} + window > MAX_CLOCK)
        throw ValueError("the arrival window overflows the router clock; narrow it");
    // Rounds up: 60 seconds give 1 mark, 61 give (61 + 59) / 60 = 2. With arrival 0 the window may
    // be near the 32-bit limit, where adding 59 would wrap without the widening.
    return {arrival, static_cast<std::uint32_t>((std::uint64_t{window} + 59) / 60)};
}

std::vector<Clock> arrival_marks(Clock arrival, std::uint32_t window) {
    const ArrivalWindow marks_of = arrival_window(arrival, window);
    std::vector<Clock> marks;
    marks.reserve(marks_of.count);
    // This 32-bit arithmetic cannot wrap, because the last mark lies below arrival + window, which
    // arrival_window has checked.
    for (std::uint32_t k = 0; k < marks_of.count; ++k) marks.push_back(arrival + 60 * k);
    return marks;
}

void validate_window(std::uint32_t window, const std::vector<double>& percentiles) {
    if (window == 0) throw ValueError("window must be at least 1 second");
    if (percentiles.empty()) throw ValueError("percentiles must not be empty");
    // NaN compares false with both bounds, so the isfinite test is what refuses it.
    for (const double p : percentiles)
        if (!std::isfinite(p) || p < 0.0 || p > 100.0)
            throw ValueError("percentiles must be finite and within [0, 100]");
}

void validate_points(const std::vector<std::pair<double, double>>& points) {
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i].first) || !std::isfinite(points[i].second))
            throw ValueError("point " + std::to_string(i) + " has non-finite coordinates");
}

RouterChoice parse_router(std::string_view text) {
    if (text == "auto") return RouterChoice::Auto;
    if (text == "raptor") return RouterChoice::Raptor;
    if (text == "tbtr") return RouterChoice::Tbtr;
    invalid_router(text);
}

void invalid_router(std::string_view text) {
    throw ValueError("router must be 'auto', 'raptor', or 'tbtr', not " + debug_quote(text));
}

geometry::DistanceProvenance parse_provenance(std::string_view text) {
    if (const auto provenance = geometry::provenance_from_name(text)) return *provenance;
    throw ValueError("unknown distance provenance '" + std::string(text) + "'");
}

}  // namespace tarnio::options
