/*
 * Keeps compiled street profiles in a list behind one mutex and finds them again by comparing
 * definitions.
 */
#include "runtime/network/profile_cache.h"

#include <utility>

namespace tarnio::network {

SharedProfile ProfileCache::get_or_compile(const graph::StreetNetwork& graph,
                                           graph::StreetProfileDefinition definition) const {
    const std::lock_guard lock(state_->mutex);
    // The graph is not compared, so one cache must serve a single graph.
    for (const Entry& entry : state_->entries)
        if (entry.definition == definition) return entry.profile;
    auto compiled = std::make_shared<const graph::CompiledStreetProfile>(graph::compile_profile(graph, definition));
    // Stored only once compiling has succeeded; the definition is moved last because compiling
    // reads it.
    state_->entries.push_back(Entry{std::move(definition), compiled});
    return compiled;
}

std::size_t ProfileCache::size() const {
    const std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

}  // namespace tarnio::network
