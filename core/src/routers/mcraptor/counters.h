#pragma once
// What one McRAPTOR search counts while it runs: its profiling record,
// zeroed when the search starts. The search counts always; the probed bag
// insertions behind `count_ops` (TARNIO_MCRAPTOR_PROF_OPS) feed the
// examined-entry counters and the two histograms.
#include "routers/mcraptor/stats.h"

namespace tarnio::mcraptor::search {

using Counters = McRaptorStats;

}  // namespace tarnio::mcraptor::search
