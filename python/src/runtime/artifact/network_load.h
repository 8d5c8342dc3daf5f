#pragma once
// Loading a network artifact, owned or over a read-only memory map, and
// rebuilding the network from what the load produced. Every check runs on
// both kinds of load, so no later search reads outside what was loaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "runtime/artifact/container.h"
#include "runtime/artifact/record.h"
#include "runtime/artifact/street_checks.h"
#include "runtime/network/transport_network.h"
#include "streets/street_network.h"
#include "support/errors.h"

namespace tarnio::artifact {

struct LoadedNetwork {
    Artifact record;
    std::optional<graph::StreetNetwork> walking;
    std::optional<graph::StreetNetwork> multimodal;
    std::uint64_t streets_bytes_read = 0;
    network::ArtifactSource source;
    std::weak_ptr<const network::MappedFile> mapped_file;  // empty for an owned load
};

// Where a graph's arrays lie in a mapped file: the map (null for an owned
// load) and the file offset of the STREETS section.
struct MappedSection {
    std::shared_ptr<const MappedArtifact> map;
    std::uint64_t streets_file_offset = 0;
};

// The bytes of a graph's optional arrays (attribute group, elevations, car
// group), which a mapped load copies into owned memory.
std::uint64_t optional_bytes(const StreetsMeta& meta);

// A graph over the map's core arrays with its optional arrays copied out,
// after the same content checks as an owned decode; a graph the mapped
// views cannot form is the corruption error with bounds_reason.
graph::StreetNetwork mapped_street_graph(std::string_view path, const StreetsMeta& meta,
                                         std::span<const std::uint8_t> section, const MappedSection& source,
                                         const StreetShape& shape, std::string_view bounds_reason);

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

// The `mmap` argument of both artifact kinds' loads: ValueError for a word
// other than "off", "auto" and "require".
MapPolicy map_policy(const std::string& mmap);

// The mapped load under "auto" and "require" (verifying the STREETS section
// only when verify is True), the owned one under "off" or after "auto"
// found the file unmappable (verifying unless verify is False). `mapped`
// returns the load or the reason the file cannot be mapped.
template <class Mapped, class Owned>
auto load_by_policy(const std::string& path, MapPolicy policy, std::optional<bool> verify, Mapped&& mapped,
                    Owned&& owned) -> std::invoke_result_t<Owned&, bool> {
    if (policy != MapPolicy::Off) {
        auto result = mapped(verify == true);
        if (auto* reason = std::get_if<std::string>(&result)) {
            if (policy == MapPolicy::Require)
                throw ValueError("'" + path + "' cannot be memory-mapped (" + *reason +
                                 ") and mmap='require' forbids the owned fallback");
        } else {
            return std::get<0>(std::move(result));
        }
    }
    return owned(verify != false);
}

// The whole load as TransportNetwork.load runs it without the interpreter
// lock (timed phase "artifact.load.decode"); the rebuild is left to the
// caller.
LoadedNetwork load_network(const std::string& path, MapPolicy policy, std::optional<bool> verify);

}  // namespace tarnio::artifact
