#pragma once
// The argument checks the multicriteria queries share, each with its one
// message.
#include <cstdint>
#include <optional>

namespace tarnio::frontiers {

// ValueError unless the bucket is finite and positive (subnormals pass).
void check_bucket(double bucket);
// ValueError for a window of 0 seconds.
void check_window(std::uint32_t window);
// ValueError unless the slack is finite and not negative (-0.0 passes).
void check_slack(double slack);
// ValueError for a cap of 0 options.
void check_max_options(std::optional<std::uint64_t> max_options);

}  // namespace tarnio::frontiers
