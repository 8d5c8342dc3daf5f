#pragma once
// The error of street graph construction, restoration and late attributes:
// a code 0..10 and up to two numbers that fill the code's message. Callers
// surface it as ValueError with its message.
#include <cstdint>

#include "support/errors.h"

namespace tarnio::graph {

enum class StreetErrorCode : std::uint8_t {
    CoordinateOffsets = 0,
    TooFewCoordinates = 1,
    NonFiniteCoordinate = 2,
    EndpointOutOfRange = 3,
    BadLength = 4,
    LinkEdgeOutOfRange = 5,
    StopOutOfRange = 6,
    BadLinkPosition = 7,
    MappedArray = 8,
    AttributeShape = 9,
    EdgeTooLong = 10,
};

class StreetError : public ValueError {
public:
    explicit StreetError(StreetErrorCode code, std::uint64_t first = 0, std::uint64_t second = 0);
    StreetErrorCode code() const noexcept { return code_; }

private:
    StreetErrorCode code_;
};

}  // namespace tarnio::graph
