#pragma once
// Indices into a street graph: a vertex (a junction or an edge's end) and
// an edge (one way between two vertices, with its geometry). Each is its own
// type, so a vertex cannot be passed where an edge is expected. The hot
// arrays (adjacency, distances, heaps, touched lists) hold raw integers; an
// index is wrapped where it crosses a signature.
#include <cstdint>

#include "support/strong_index.h"

namespace tarnio {

using VertexIdx = StrongIndex<struct VertexIdxTag>;
using EdgeIdx = StrongIndex<struct EdgeIdxTag>;

}  // namespace tarnio
