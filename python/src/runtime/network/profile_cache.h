#pragma once
// The street profiles compiled for a network's multimodal graph, one entry
// per distinct definition. Compiling prices every adjacency slot of the
// graph, so it happens once; every later request for the same definition
// shares the compiled profile read-only (with its speed bound, computed once).
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "streets/compiled_profile.h"
#include "streets/street_network.h"

namespace tarnio::network {

using SharedProfile = std::shared_ptr<const graph::CompiledStreetProfile>;

class ProfileCache {
public:
    ProfileCache() : state_(std::make_unique<State>()) {}

    // The cached profile equal to `definition` field by field, or the one
    // compiled for it on `graph` and then kept. The lock is held for the
    // whole lookup, a compilation included (on the calling thread, no pool
    // wait), so concurrent first requests compile once. A definition that
    // fails to compile throws its ProfileError and leaves the cache as it was.
    SharedProfile get_or_compile(const graph::StreetNetwork& graph, graph::StreetProfileDefinition definition) const;

    std::size_t size() const;

private:
    struct Entry {
        graph::StreetProfileDefinition definition;
        SharedProfile profile;
    };
    struct State {
        std::mutex mutex;
        std::vector<Entry> entries;
    };
    std::unique_ptr<State> state_;
};

}  // namespace tarnio::network
