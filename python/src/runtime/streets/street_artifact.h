#pragma once
// The street artifact: a StreetNetwork's graph in the STREETS section and
// one StreetsMeta record, in the container both artifact kinds share
// (magic "RAZAREDI"). Save and load log nothing. Interpreter-free.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runtime/artifact/network_load.h"
#include "runtime/streets/street_network.h"

namespace tarnio::streets {

// What a load produced; the object is made from it with an empty profile cache.
struct LoadedStreets {
    graph::StreetNetwork graph;
    std::uint64_t streets_bytes_read = 0;
    std::optional<ElevationMeta> elevation;
    network::ArtifactSource source;  // the header this load parsed
    std::weak_ptr<const network::MappedFile> mapped_file;  // empty for an owned load
};

void save_street(const StreetNetwork& net, const std::string& path);

LoadedStreets load_street_owned(const std::string& path, bool verify_streets);
// The load over a read-only map, or the reason the file cannot be mapped.
std::variant<LoadedStreets, std::string> load_street_mapped(const std::string& path, bool verify_streets);
// Either, as the map policy and verify choose (artifact::load_by_policy).
LoadedStreets load_street(const std::string& path, artifact::MapPolicy policy, std::optional<bool> verify);

// The SHA-256 of the source file while it still carries the section CRCs
// the load recorded, otherwise of the sections a save would write.
std::string street_checksum(const StreetNetwork& net);

}  // namespace tarnio::streets
