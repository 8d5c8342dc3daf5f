/*
 * Reports arrival at supposedly impossible code as an InternalError carrying the text.
 */
#include "support/errors.h"

namespace tarnio {

void unreachable(std::string_view what) {
    throw InternalError("internal error: entered unreachable code: " + std::string(what));
}

}  // namespace tarnio
