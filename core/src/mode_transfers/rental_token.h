#pragma once
// The rental ride behind one footpath edge of a rental transfer set: how the
// edge splits into a walk to the vehicle, the ride and a walk from it.
// Tokens are kept in a map keyed by the (from stop, to stop) pair of their
// edge, so that whoever prices a journey can tell a rental footpath apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "codec/codec.h"
#include "support/arena_allocator.h"
#include "timetable/ids.h"

namespace tarnio::mode_transfers {

struct RentalToken {
    std::uint32_t pickup_stop = 0;       // stop whose street link the vehicle is taken at
    std::uint32_t drop_stop = 0;         // stop whose street link the vehicle is left at
    std::uint32_t ride_seconds = 0;      // seconds ridden on the vehicle
    double ride_network_m = 0.0;         // metres ridden on the street network
    double ride_total_m = 0.0;           // ride metres including both connectors
    std::uint32_t pre_walk_seconds = 0;  // walk from the edge's from stop to the pickup
    std::uint32_t post_walk_seconds = 0; // walk from the drop to the edge's to stop

    // The seven fields in order, fixed width, no count: 36 bytes.
    static constexpr std::size_t ENCODED_SIZE = 36;
    void encode(codec::Encoder& out) const {
        out.write_u32(pickup_stop);
        out.write_u32(drop_stop);
        out.write_u32(ride_seconds);
        out.write_f64(ride_network_m);
        out.write_f64(ride_total_m);
        out.write_u32(pre_walk_seconds);
        out.write_u32(post_walk_seconds);
    }
    static RentalToken decode(codec::Decoder& in) {
        RentalToken token;
        token.pickup_stop = in.read_u32();
        token.drop_stop = in.read_u32();
        token.ride_seconds = in.read_u32();
        token.ride_network_m = in.read_f64();
        token.ride_total_m = in.read_f64();
        token.pre_walk_seconds = in.read_u32();
        token.post_walk_seconds = in.read_u32();
        return token;
    }

    friend bool operator==(const RentalToken&, const RentalToken&) = default;
};

// The (from stop, to stop) pair of a footpath edge.
struct EdgeKey {
    StopIdx from;
    StopIdx to;

    friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& key) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{key.from.value()} << 32) | key.to.value());
    }
};

// Millions of tokens, built once and dropped whole: their nodes come from
// one arena.
template <class Value>
using EdgeMap = std::unordered_map<EdgeKey, Value, EdgeKeyHash, std::equal_to<EdgeKey>,
                                   ArenaAllocator<std::pair<const EdgeKey, Value>>>;

using RentalTokens = EdgeMap<RentalToken>;

}  // namespace tarnio::mode_transfers
