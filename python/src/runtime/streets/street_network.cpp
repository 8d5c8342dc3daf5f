/*
 * Turns a mode name into a shared compiled profile, and a coordinate into a point on a street that
 * profile may use. The profile has to come first, because it decides which edges a point may snap
 * to.
 */
#include "runtime/streets/street_network.h"

#include <string>

#include "streets/directed_search.h"
#include "streets/mode_presets.h"
#include "support/errors.h"
#include "support/text.h"

namespace tarnio::streets {

network::SharedProfile compiled(const StreetNetwork& net, std::string_view mode,
                                const std::optional<CarModelInput>& car_model) {
    graph::StreetProfileDefinition definition = profile_definition(mode);
    if (car_model) {
        // Thrown before the cache is asked, so a rejected model compiles nothing.
        if (mode != "car") throw ValueError("the intersection-delay model applies to mode='car' only");
        definition.car_model = car_cost_model(*car_model);
    }
    // The car model must already be in the definition here, since the cache sees nothing else of
    // it.
    return net.profile_cache.get_or_compile(net.graph, std::move(definition));
}

Snap snap_endpoint(const StreetNetwork& net, std::string_view name, double latitude, double longitude,
                   double max_snap_distance, const graph::CompiledStreetProfile& profile) {
    if (auto snap = graph::snap_for_profile(net.graph, profile, latitude, longitude, max_snap_distance)) return *snap;
    throw ValueError("the " + std::string(name) + " (" + format_number(latitude) + ", " + format_number(longitude) +
                     ") is farther than " + format_number(max_snap_distance) + " m from any street '" +
                     profile.definition().name + "' can use");
}

}  // namespace tarnio::streets
