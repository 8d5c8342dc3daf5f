#pragma once
// The arrays a saved street graph consists of, in the order they are
// written: thirteen core arrays (kinds 0 to 12), then the optional groups
// the graph carries (the six attribute arrays, the elevations, the two car
// arrays). The artifact writer walks this table, and the count the network
// reports comes from it, so both always agree.
#include <cstdint>
#include <vector>

namespace tarnio::graph {

class StreetNetwork;

enum class ElementType : std::uint8_t { U8, U16, U32, I32, F32, F64 };

struct StreetArrayKind {
    std::uint8_t kind = 0;
    ElementType element = ElementType::U32;
};

inline constexpr std::uint8_t CORE_ARRAY_KINDS = 13;
inline constexpr std::uint8_t STREET_ARRAY_KINDS = 22;

// Kind 0 to 21 with their element types, in kind order.
const std::vector<StreetArrayKind>& street_array_table();

// The kinds written for this graph, ascending.
std::vector<StreetArrayKind> street_arrays_of(const StreetNetwork& graph);
// The kinds written for a graph with these optional groups, ascending.
std::vector<StreetArrayKind> street_arrays_with(bool attributes, bool elevations, bool car);

}  // namespace tarnio::graph
