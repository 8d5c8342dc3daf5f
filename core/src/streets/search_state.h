#pragma once
// The walking search state each thread keeps (SEARCH_STATE): the metre
// metric's search state, with the names the street code reads it by.
#include "graph_search/meter_costs.h"
#include "graph_search/search_state.h"
#include "support/thread_scratch.h"

namespace tarnio::streets {

using graph_search::heap_key;
using graph_search::HeapEntry;
using graph_search::MinHeap;
using graph_search::NO_VERTEX;
using graph_search::Predecessor;
using graph_search::Seed;
using graph_search::UNREACHED_METERS;

using SearchState = graph_search::SearchStateOf<graph_search::MeterCosts>;

// The per-thread walking search state.
inline constexpr ThreadScratch<SearchState> SEARCH_STATE{};

}  // namespace tarnio::streets
