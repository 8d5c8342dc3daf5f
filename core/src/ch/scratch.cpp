/*
 * Hands the calling thread its own scratch, constructed on first use.
 */
#include "ch/scratch.h"

namespace tarnio::ch {

ChScratch& ch_scratch() {
    thread_local ChScratch CH_SCRATCH;
    return CH_SCRATCH;
}

}  // namespace tarnio::ch
