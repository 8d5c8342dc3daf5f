#include "streets/array_kinds.h"

#include "streets/street_network.h"

namespace tarnio::graph {

const std::vector<StreetArrayKind>& street_array_table() {
    using enum ElementType;
    static const std::vector<StreetArrayKind> table{
        {0, U32},   // adjacency offsets
        {1, U32},   // slot targets
        {2, F64},   // slot metres
        {3, U32},   // slot edges
        {4, U32},   // edge endpoints
        {5, F64},   // edge lengths
        {6, U32},   // coordinate offsets
        {7, I32},   // longitudes
        {8, I32},   // latitudes
        {9, F32},   // cumulative metres
        {10, I32},  // index boxes
        {11, U32},  // index payload
        {12, U32},  // index level starts
        {13, U8},   // adjacency access
        {14, U8},   // adjacency facility
        {15, U8},   // edge highway
        {16, U8},   // edge surface
        {17, U8},   // edge smoothness
        {18, U16},  // edge flags
        {19, F32},  // elevations
        {20, F32},  // car speeds
        {21, U8},   // car junctions
    };
    return table;
}

std::vector<StreetArrayKind> street_arrays_of(const StreetNetwork& graph) {
    return street_arrays_with(graph.attributes().has_value(), graph.elevations().has_value(), graph.car().has_value());
}

std::vector<StreetArrayKind> street_arrays_with(bool attributes, bool elevations, bool car) {
    const auto& table = street_array_table();
    std::vector<StreetArrayKind> kinds(table.begin(), table.begin() + CORE_ARRAY_KINDS);
    const auto add_range = [&](std::uint8_t first, std::uint8_t end) {
        kinds.insert(kinds.end(), table.begin() + first, table.begin() + end);
    };
    if (attributes) add_range(13, 19);
    if (elevations) add_range(19, 20);
    if (car) add_range(20, 22);
    return kinds;
}

}  // namespace tarnio::graph
