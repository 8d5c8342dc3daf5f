#pragma once
// Loading a network artifact, owned or over a read-only memory map, and
// rebuilding the network from what the load produced. Every check runs on
// both kinds of load, so no later search reads outside what was loaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/artifact/record.h"
#include "runtime/network/transport_network.h"
#include "streets/street_network.h"

namespace tarnio::artifact {

struct LoadedNetwork {
    Artifact record;
    std::optional<graph::StreetNetwork> walking;
    std::optional<graph::StreetNetwork> multimodal;
    std::uint64_t streets_bytes_read = 0;
    network::ArtifactSource source;
    std::weak_ptr<const network::MappedFile> mapped_file;  // empty for an owned load
};

// Reads the whole file; verify_streets checks the STREETS CRC as well.
LoadedNetwork load_owned(const std::string& path, bool verify_streets);
// The load over a map, or the reason the file cannot be mapped.
std::variant<LoadedNetwork, std::string> load_mapped(const std::string& path, bool verify_streets);

// The network of a load: persisted fields moved into place, the indexes,
// token map and hierarchy buckets derived again (timed phase
// "artifact.load.rebuild").
network::TransportNetwork rebuilt(LoadedNetwork loaded);

// A cached TBTR or McTBTR set must fit the day view of its date, or a
// search over it would stop with an internal error: the corruption error
// with the reason "record consistency" otherwise. A set whose date text
// does not parse is never used and passes.
void check_cached_sets(std::string_view path, const network::TransportNetwork& net);

enum class MapPolicy { Off, Auto, Require };

// The whole load as TransportNetwork.load runs it without the interpreter
// lock (timed phase "artifact.load.decode"); the rebuild is left to the
// caller.
LoadedNetwork load_network(const std::string& path, MapPolicy policy, std::optional<bool> verify);

}  // namespace tarnio::artifact
