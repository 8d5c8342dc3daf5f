/*
 * Builds and throws the ValueError for an emission input below zero, using one message pattern
 * whose wording switches between factors and grams by the input's kind.
 */
#include "runtime/network/negative_emissions.h"

#include "support/errors.h"
#include "support/text.h"

namespace tarnio::network {

void refuse_negative(EmissionInput kind, std::string_view owner, double value) {
    const bool factor = kind == EmissionInput::Factor;
    throw ValueError(fmt::format("{} has {} of '{}'; {} must not be negative (NaN means no factor)", owner,
                                 factor ? "an emission factor" : "grams", debug_float(value),
                                 factor ? "emission factors" : "grams"));
}

}  // namespace tarnio::network
