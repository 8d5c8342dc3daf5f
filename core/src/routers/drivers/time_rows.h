#pragma once
// The earliest-arrival drivers of every router: one-to-all rows, window
// samples and percentile rows, over any search that plugs in through a
// small adapter:
//
//   struct Adapter {
//       using State = ...;                                  // a worker task's reusable search
//       State make_state() const;
//       void reset(State&, const Request&) const;           // before a request's runs, as if fresh
//       void run(State&, std::uint32_t departure) const;    // one request's runs come latest first
//       std::span<const std::uint32_t> arrivals(const State&) const;
//       // Optional: where a walk to a point may start, when that is not
//       // every arrival (a set of shortcuts: only where a ride alights).
//       std::span<const std::uint32_t> egress_arrivals(const State&) const;
//   };
//
// arrivals() is the best arrival at every stop with at most max_transfers
// + 1 rides after the last run (4294967295 unreached). Runs of one request
// without a reset in between keep what later departures found, so a
// window costs one incremental run per sample.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "routers/drivers/batch.h"
#include "routers/drivers/percentiles.h"
#include "routers/drivers/point_fold.h"
#include "routers/drivers/samples.h"
#include "routers/router/request.h"
#include "support/progress.h"

namespace tarnio::drivers {

// The arrivals a walk to a point may start from after the last run: the
// adapter's egress arrivals where it has them, else every arrival.
template <class Adapter>
std::span<const std::uint32_t> egress_arrivals(const Adapter& adapter, const typename Adapter::State& state) {
    if constexpr (requires { adapter.egress_arrivals(state); })
        return adapter.egress_arrivals(state);
    else
        return adapter.arrivals(state);
}

// What a window's samples keep: the arrivals at the stops, or those a walk
// to a point may start from.
enum class SampledArrivals : std::uint8_t { at_stops, for_points };

// The samples of the request's window (see sample_departures), run latest
// first on one state, ascending by departure.
template <class Adapter>
std::vector<WindowSample> window_samples(const Adapter& adapter, typename Adapter::State& state,
                                         const Request& request, std::uint32_t window,
                                         SampledArrivals kept = SampledArrivals::at_stops) {
    const std::vector<std::uint32_t> departures = sample_departures(request.departure, window);
    adapter.reset(state, request);
    std::vector<WindowSample> samples(departures.size());
    for (std::size_t k = 0; k < departures.size(); ++k) {
        adapter.run(state, departures[k]);
        const auto arrivals =
            kept == SampledArrivals::for_points ? egress_arrivals(adapter, state) : adapter.arrivals(state);
        WindowSample& sample = samples[departures.size() - 1 - k];
        sample.departure = departures[k];
        sample.arrivals.assign(arrivals.begin(), arrivals.end());
    }
    return samples;
}

// Per request, the arrival clock at every stop from one run at the
// request's departure, or with `kept` for_points the arrivals a walk on to
// a point may start from. Width: stop_count.
template <class Adapter>
FlatRows one_to_all_rows(const Adapter& adapter, std::span<const Request> requests, std::size_t stop_count,
                         ProgressSink* progress, SampledArrivals kept = SampledArrivals::at_stops) {
    return fixed_width_rows(
        requests.size(), stop_count, progress, [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i, std::span<std::uint32_t> out) {
            adapter.reset(state, requests[i]);
            adapter.run(state, requests[i].departure);
            const auto arrivals =
                kept == SampledArrivals::for_points ? egress_arrivals(adapter, state) : adapter.arrivals(state);
            require(arrivals.size() == out.size(), "search rows of another stop count");
            std::copy(arrivals.begin(), arrivals.end(), out.begin());
        });
}

// Per request, the travel time to every point through its links (stop,
// walking seconds) from one run at the request's departure: the egress
// arrivals are folded by the worker that computed them and never kept. A
// request from a point (Request::access_arrives unset) arrives by ride
// alone, so then every time has a ride. Width: points.
template <class Adapter>
FlatRows point_rows(const Adapter& adapter, std::span<const Request> requests, std::size_t stop_count,
                    std::span<const std::vector<StopWalk>> points, ProgressSink* progress) {
    return fixed_width_rows(
        requests.size(), points.size(), progress, [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i, std::span<std::uint32_t> out) {
            adapter.reset(state, requests[i]);
            adapter.run(state, requests[i].departure);
            const auto arrivals = egress_arrivals(adapter, state);
            require(arrivals.size() == stop_count, "search rows of another stop count");
            fold_point_arrivals(arrivals, requests[i].departure, points, out);
        });
}

// Per request, per stop and per percentile, the travel time over the
// window's samples, bounded by the stop's access walk: stop_count ×
// percentiles values, stop-major.
template <class Adapter>
FlatRows percentile_rows(const Adapter& adapter, std::span<const Request> requests, std::uint32_t window,
                         std::size_t stop_count, std::span<const double> percentiles, ProgressSink* progress) {
    require_window_memory(requests.size(), buffer_product(stop_count, percentiles.size()), window, stop_count, false);
    return fixed_width_rows(
        requests.size(), buffer_product(stop_count, percentiles.size()), progress,
        [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i, std::span<std::uint32_t> out) {
            const auto samples = window_samples(adapter, state, requests[i], window);
            const auto floor = access_floor(stop_count, requests[i].access);
            stop_percentiles_into(sample_views(samples), floor, percentiles, out);
        });
}

// The same for points reached through links (stop, walking seconds):
// points × percentiles values per request, point-major, the times as in
// point_rows.
template <class Adapter>
FlatRows point_percentile_rows(const Adapter& adapter, std::span<const Request> requests, std::uint32_t window,
                               std::size_t stop_count, std::span<const std::vector<StopWalk>> points,
                               std::span<const double> percentiles, ProgressSink* progress) {
    require_window_memory(requests.size(), buffer_product(points.size(), percentiles.size()), window, stop_count,
                          true);
    return fixed_width_rows(
        requests.size(), buffer_product(points.size(), percentiles.size()), progress,
        [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i, std::span<std::uint32_t> out) {
            const auto samples = window_samples(adapter, state, requests[i], window, SampledArrivals::for_points);
            propagate_point_percentiles_into(sample_views(samples), stop_count, points, percentiles, out);
        });
}

}  // namespace tarnio::drivers
