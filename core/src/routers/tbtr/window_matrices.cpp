// Percentile matrices over departure windows, on TBTR window samples with
// the percentile steps RAPTOR's matrices use, so both routers give the same
// cells for the same samples.
#include "routers/raptor/matrix_steps.h"
#include "routers/tbtr/engine.h"
#include "support/parallel.h"

namespace tarnio::tbtr {

template <class Fill>
raptor::drivers::FlatRows TbtrEngine::window_rows(std::span<const Request> requests, std::uint32_t window,
                                                  std::size_t stop_count, std::size_t width, ProgressSink* progress,
                                                  Fill&& fill) const {
    raptor::drivers::FlatRows rows = raptor::drivers::flat_rows(requests.size(), width);
    for_each_with_state(
        requests.size(), [this] { return SearchState(*this); },
        [&](SearchState& state, std::size_t i) {
            const auto samples = window_samples(state, requests[i], window);
            const auto floor = raptor::matrices::access_floor(stop_count, requests[i].access);
            fill(raptor::matrices::sample_views(samples), floor, std::span(rows.values).subspan(i * width, width));
            if (progress != nullptr) progress->tick();
        });
    return rows;
}

raptor::drivers::FlatRows TbtrEngine::percentile_matrix_with_progress(std::span<const Request> requests,
                                                                      std::uint32_t window, std::size_t stop_count,
                                                                      std::span<const double> percentiles,
                                                                      ProgressSink* progress) const {
    return window_rows(requests, window, stop_count, raptor::drivers::buffer_product(stop_count, percentiles.size()), progress,
                       [&](const auto& samples, const auto& floor, std::span<std::uint32_t> out) {
                           raptor::matrices::stop_percentiles_into(samples, floor, percentiles, out);
                       });
}

raptor::drivers::FlatRows TbtrEngine::percentile_matrix_to_points_with_progress(
    std::span<const Request> requests, std::uint32_t window, std::size_t stop_count,
    std::span<const std::vector<StopWalk>> points, std::span<const double> percentiles, ProgressSink* progress) const {
    return window_rows(requests, window, stop_count, raptor::drivers::buffer_product(points.size(), percentiles.size()), progress,
                       [&](const auto& samples, const auto& floor, std::span<std::uint32_t> out) {
                           raptor::matrices::propagate_point_percentiles_into(samples, floor, stop_count, points,
                                                                              percentiles, out);
                       });
}

}  // namespace tarnio::tbtr
