// Percentile matrices over departure windows on the batched time drivers,
// with the percentile steps RAPTOR's matrices use, so both routers give the
// same cells for the same samples.
#include "routers/drivers/time_rows.h"
#include "routers/tbtr/engine.h"

namespace tarnio::tbtr {

drivers::FlatRows TbtrEngine::percentile_matrix_with_progress(std::span<const Request> requests,
                                                              std::uint32_t window, std::size_t stop_count,
                                                              std::span<const double> percentiles,
                                                              ProgressSink* progress) const {
    return drivers::percentile_rows(SearchTimes{*this}, requests, window, stop_count, percentiles, progress);
}

drivers::FlatRows TbtrEngine::percentile_matrix_to_points_with_progress(
    std::span<const Request> requests, std::uint32_t window, std::size_t stop_count,
    std::span<const std::vector<StopWalk>> points, std::span<const double> percentiles, ProgressSink* progress) const {
    return drivers::point_percentile_rows(SearchTimes{*this}, requests, window, stop_count, points, percentiles,
                                          progress);
}

}  // namespace tarnio::tbtr
