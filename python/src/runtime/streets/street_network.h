#pragma once
// The street-only network: one multimodal street graph without stops, the
// profiles compiled for it, the provenance of its elevations and, for a
// loaded object, the artifact it came from. Interpreter-free; the binding
// borrows the object and converts the arguments.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/network/profile_cache.h"
#include "runtime/network/transport_network.h"
#include "runtime/streets/car_model.h"
#include "streets/elevation_meta.h"
#include "streets/street_network.h"

namespace tarnio::streets {

struct StreetNetwork {
    graph::StreetNetwork graph;
    // Only an exclusive borrower compiles into it; lookups never wait long.
    network::ProfileCache profile_cache;
    std::optional<network::ArtifactSource> source;
    std::optional<ElevationMeta> elevation;
    std::uint64_t streets_bytes_read = 0;
    // The map of a mapped load: a file rewritten in place under it is
    // refused before a method reads the graph.
    std::weak_ptr<const network::MappedFile> mapped_file;

    void check_mapped_file() const {
        if (const auto file = mapped_file.lock()) file->check_unchanged();
    }
};

// The compiled profile of `mode`, with its junction-delay model replaced by
// `car_model` when one is given, compiled on first use and then shared.
// ValueError for an unknown mode, a car model on another mode or of the
// wrong group count, and the profile's own compilation errors (nothing is
// cached then).
network::SharedProfile compiled(const StreetNetwork& net, std::string_view mode,
                                const std::optional<CarModelInput>& car_model);

// The point snapped onto an edge the profile may travel, or ValueError
// "the {name} ({lat}, {lon}) is farther than {max} m from any street '{mode}' can use".
Snap snap_endpoint(const StreetNetwork& net, std::string_view name, double latitude, double longitude,
                   double max_snap_distance, const graph::CompiledStreetProfile& profile);

}  // namespace tarnio::streets
