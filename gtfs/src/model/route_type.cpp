#include "model/feed.h"

namespace tarnio::gtfs {

std::int16_t normalize_route_type(std::int16_t code) noexcept {
    // Each extended range folds onto the basic type it refines; the tram,
    // subway and rail blocks keep their own order (0 tram, 1 subway, 2 rail).
    struct Fold {
        std::int16_t first;
        std::int16_t last;
        std::int16_t basic;
    };
    static constexpr Fold folds[] = {
        {900, 999, 0},   {400, 499, 1},   {100, 199, 2},   {700, 899, 3},     {1000, 1099, 4},
        {1200, 1299, 4}, {1300, 1399, 6}, {1400, 1499, 7}, {200, 299, 200},   {1100, 1199, 1100},
        {1500, 1599, 1500},
    };
    for (const Fold& fold : folds) {
        if (code >= fold.first && code <= fold.last) return fold.basic;
    }
    return code;
}

}  // namespace tarnio::gtfs
