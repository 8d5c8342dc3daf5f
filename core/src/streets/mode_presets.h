#pragma once
// The street modes a query names by a short string, as profile definitions
// with fixed numbers: the presets every multimodal query and the street-only
// network compile.
#include <string_view>

#include "streets/profile_definition.h"

namespace tarnio::streets {

// The preset of "walk", "bicycle", "e_bike", "e_scooter", "wheelchair" or
// "car", compared byte for byte; ValueError naming any other string.
graph::StreetProfileDefinition profile_definition(std::string_view mode);

}  // namespace tarnio::streets
