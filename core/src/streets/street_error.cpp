/*
 * Builds the text of a street graph error at the moment the error is created. The constructor
 * formats the code and its numbers into one string for the base class and keeps only the code, so
 * afterwards the numbers can be read from the text alone.
 */
#include "streets/street_error.h"

#include <string>

#include <fmt/format.h>

namespace tarnio::graph {
namespace {

// What the numbers mean depends on the code: first names the offending edge, link or stop, and
// second, where used, the limit it broke. EndpointOutOfRange with 12 and 10 gives "edge 12 has an
// endpoint out of range (10 vertices)". Codes with a fixed text ignore both.
std::string message_of(StreetErrorCode code, std::uint64_t first, std::uint64_t second) {
    switch (code) {
        case StreetErrorCode::CoordinateOffsets: return "coordinate offsets do not match the coordinate arrays";
        case StreetErrorCode::TooFewCoordinates:
            return fmt::format("edge {} has fewer than two geometry coordinates", first);
        case StreetErrorCode::NonFiniteCoordinate: return fmt::format("edge {} has a non-finite coordinate", first);
        case StreetErrorCode::EndpointOutOfRange:
            return fmt::format("edge {} has an endpoint out of range ({} vertices)", first, second);
        case StreetErrorCode::BadLength: return fmt::format("edge {} has a negative or non-finite length", first);
        case StreetErrorCode::LinkEdgeOutOfRange:
            return fmt::format("stop link {} references an edge out of range ({} edges)", first, second);
        case StreetErrorCode::StopOutOfRange:
            return fmt::format("stop index {} is out of range ({} stops)", first, second);
        case StreetErrorCode::BadLinkPosition:
            return fmt::format("stop link {} has a fraction outside [0, 1] or an invalid connector", first);
        case StreetErrorCode::MappedArray: return "a mapped street array is out of bounds or misaligned";
        case StreetErrorCode::AttributeShape:
            return "a multimodal attribute or elevation array does not match the graph shape, or a class code is "
                   "outside its table";
        case StreetErrorCode::EdgeTooLong:
            return fmt::format("edge {} is longer than {} m, the longest street edge a walk can be timed over", first,
                               second);
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here; a new
    // code needs its own case.
    unreachable("street error code");
}

}  // namespace

StreetError::StreetError(StreetErrorCode code, std::uint64_t first, std::uint64_t second)
    : ValueError(message_of(code, first, second)), code_(code) {}

}  // namespace tarnio::graph
